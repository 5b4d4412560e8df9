#include "formats/Mpl2.h"

#include "text/Digits.h"

namespace marlune {

bool IsMpl2Line(std::string_view line)
{
    if (line.empty() || line[0] != '[')
        return false;
    const std::size_t start = DigitsAt(line, 1);
    if (start == 0 || !FitsAt(line, 1 + start, "]["))
        return false;
    const std::size_t end = DigitsAt(line, 3 + start);
    return end != 0 && FitsAt(line, 3 + start + end, "]");
}

} // namespace marlune
