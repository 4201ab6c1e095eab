#include "plugin/DecimalText.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace DecimalText
{
namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

std::optional<double> readLeading(const char* text, const char** end)
{
    if (end != nullptr)
        *end = text;
    if (text == nullptr)
        return std::nullopt;

    const char* p = text;
    while (isSpace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;

    // The number without its sign, which std::from_chars reads without any locale.
    const char* const digits = p;
    // Where the first significant digit stands relative to the point, so that a number beyond the
    // range of a double can be told to be huge or tiny without reading it.
    long magnitude = 0;
    bool significant = false;
    bool anyDigit = false;
    for (; isDigit(*p); ++p)
    {
        anyDigit = true;
        significant = significant || *p != '0';
        magnitude += significant ? 1 : 0;
    }
    if (*p == '.')
    {
        for (++p; isDigit(*p); ++p)
        {
            anyDigit = true;
            if (!significant && *p == '0')
                --magnitude;
            significant = significant || *p != '0';
        }
    }
    if (!anyDigit)
        return std::nullopt;

    if (*p == 'e' || *p == 'E')
    {
        const char* q = p + 1;
        const bool negativeExponent = *q == '-';
        if (*q == '+' || *q == '-')
            ++q;
        if (isDigit(*q))
        {
            long exponent = 0;
            for (; isDigit(*q); ++q)
                exponent = exponent < 100000 ? exponent * 10 + (*q - '0') : exponent;
            magnitude += negativeExponent ? -exponent : exponent;
            p = q;
        }
        // An 'e' without digits after it is not part of the number.
    }

    double value = 0.0;
    const auto [stop, error] = std::from_chars(digits, p, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc() || stop != p)
        return std::nullopt;

    if (end != nullptr)
        *end = p;
    return negative ? -value : value;
}
} // namespace DecimalText
