// Numbers as texts and texts as numbers, the way cell values turn into one another: the general
// format with 15 significant digits, and the strict decimal reading of a text. Both use the
// user's decimal separator and never the C library's locale-dependent conversions.
#pragma once

#include <string>
#include <string_view>

namespace xls {

// The general format with 15 significant digits. The value is rounded to 15 significant digits,
// an exact decimal tie away from zero, and trailing zeros are dropped; with the digits d1..dn and
// the exponent E of 0.d1..dn x 10^E, -3 <= E <= 15 is written in fixed notation and everything
// else as d1[.d2..dn]E[-]x (never a plus sign, no leading zeros). 0 and -0 give "0"; infinities
// and NaN give "INF", "-INF" and "NAN". The separator is given as UTF-16; in the 8-bit form a
// separator outside Windows-1252 is written as '?'.
std::string NumberToText(double value, char16_t separator);
std::u16string NumberToWideText(double value, char16_t separator);
// The same with the user's decimal separator (DecimalSeparator()).
std::string NumberToText(double value);
std::u16string NumberToWideText(double value);

// Reads a whole text as a number: optional spaces, an optional sign, decimal digits with at most
// one decimal separator, an optional exponent ("E" or "e", an optional sign, digits), optional
// spaces, and nothing else; at least one digit or the separator must be there. No thousands
// separators. A number beyond the double range fails; one too small for it reads as 0.
// False (and `value` untouched) when the text is not such a number.
[[nodiscard]] bool TextToNumber(std::u16string_view text, char16_t separator, double& value);
[[nodiscard]] bool TextToNumber(std::u16string_view text, double& value);
// An 8-bit text in Windows-1252.
[[nodiscard]] bool AnsiTextToNumber(std::string_view text, double& value);

} // namespace xls
