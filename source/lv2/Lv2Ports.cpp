#include "lv2/Lv2Ports.h"

#include <algorithm>
#include <cmath>

namespace Lv2Ports
{
std::string symbol(const VTParam::Spec& row)
{
    std::string out;
    bool gap = false;
    for (const char* c = row.id; *c != '\0'; ++c)
    {
        const char ch = *c;
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        const bool digit = ch >= '0' && ch <= '9';
        if (!letter && !digit)
        {
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += '_';
        gap = false;
        // A symbol may not start with a digit.
        if (out.empty() && digit)
            out += '_';
        out += letter && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    return out;
}

float portToPlain(const VTParam::Spec& row, float portValue)
{
    if (!std::isfinite(portValue))
        return row.defaultValue;
    const float value = std::clamp(portValue, row.minimum, row.maximum);
    switch (row.kind)
    {
    case VTParam::Kind::toggle:
        return value > 0.5f ? 1.0f : 0.0f;
    case VTParam::Kind::choice:
    case VTParam::Kind::whole:
        return std::round(value);
    case VTParam::Kind::real:
        break;
    }
    return value;
}
} // namespace Lv2Ports
