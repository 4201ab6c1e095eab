#pragma once

#include <optional>

// Decimal numbers in the text the plug-in and its tools read: state blocks, preset files, text boxes
// and command lines. The decimal point is always '.', whatever language the user's system (or the
// framework, or the host) has switched the process to: the C library's readers follow that language,
// so under German settings they read "0.75" as 0.
namespace DecimalText
{
// The number at the start of the text, after white space: an optional sign, digits with an
// optional '.' and fraction (at least one digit in all), and an optional exponent ('e' or 'E',
// an optional sign, digits). Nothing when the text does not start with one. `end`, when given,
// receives the first character after the number; what follows is the caller's business.
// Magnitudes beyond a double read as infinity of that sign, those below it as zero.
std::optional<double> readLeading(const char* text, const char** end = nullptr);
} // namespace DecimalText
