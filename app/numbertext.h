// Numbers as message text: the one number-to-text rule of the workbook library, in 8-bit form.
#pragma once

#include <string>

namespace lumatick {

// The number as the workbook library turns numbers into text (15 significant digits, fixed
// notation for exponents -3..15, else scientific, the locale's decimal separator), in
// Windows-1252.
std::string NumberToMessageText(double value);

} // namespace lumatick
