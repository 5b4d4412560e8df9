#include "formats/TmPlayer.h"

#include "text/Digits.h"

namespace marlune {

bool IsTmPlayerLine(std::string_view line)
{
    const std::size_t hours = DigitsAt(line, 0);
    if (hours == 0 || hours > 2 || !FitsAt(line, hours, ":dd:dd"))
        return false;
    return line.size() > hours + 6 && (line[hours + 6] == ':' || line[hours + 6] == '=');
}

} // namespace marlune
