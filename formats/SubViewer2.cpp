#include "formats/SubViewer2.h"

#include "text/Digits.h"

namespace marlune {

bool IsSubViewer2TimeLine(std::string_view line)
{
    return FitsAt(line, 0, "dd:dd:dd.dd,dd:dd:dd.dd");
}

} // namespace marlune
