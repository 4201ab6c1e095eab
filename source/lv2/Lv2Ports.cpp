/*
 * Turns parameter IDs into LV2 port symbols and the floats a host writes to control ports into
 * values a parameter accepts; the wrapper and the bundle description both rely on these staying
 * stable.
 */
#include "lv2/Lv2Ports.h"

#include <algorithm>
#include <cmath>

namespace Lv2Ports
{
std::string lowerCaseWords(const char* text, char separator)
{
    std::string out;
    bool gap = false;
    for (const char* c = text; *c != '\0'; ++c)
    {
        const char ch = *c;
        const bool upper = ch >= 'A' && ch <= 'Z';
        if (!upper && !(ch >= 'a' && ch <= 'z') && !(ch >= '0' && ch <= '9'))
        {
            // A gap is remembered only after some output exists, so leading and trailing
            // non-alphanumerics vanish: " Input  Gain!" gives "input_gain".
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += separator;
        gap = false;
        out += upper ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    return out;
}

std::string symbol(const VTParam::Spec& row)
{
    auto out = lowerCaseWords(row.id, '_');
    if (!out.empty() && out[0] >= '0' && out[0] <= '9')
        out.insert(out.begin(), '_');
    return out;
}

float portToPlain(const VTParam::Spec& row, float portValue)
{
    // A NaN or infinite value falls back to the default rather than being clamped.
    if (!std::isfinite(portValue))
        return row.defaultValue;
    const float value = std::clamp(portValue, row.minimum, row.maximum);
    switch (row.kind)
    {
    case VTParam::Kind::toggle:
        return value > 0.0f ? 1.0f : 0.0f;
    case VTParam::Kind::choice:
    case VTParam::Kind::whole:
        // std::round takes halves away from zero, so 2.5 selects 3.
        return std::round(value);
    case VTParam::Kind::real:
        break;
    }
    return value;
}
} // namespace Lv2Ports
