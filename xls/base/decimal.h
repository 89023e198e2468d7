// A double as the decimal digits a spreadsheet works with: rounded to 15 significant digits, an
// exact decimal tie away from zero. Shared by the general number-to-text rule and the number-format
// renderer, which both start from these digits (so 1.005 is 1.005 there, not 1.00499999...).
#pragma once

#include <array>

namespace xls {

// |value| = 0.d1..dn x 10^Exponent with 1 <= n <= 15, d1 != 0 and dn != 0 (ASCII digits).
struct TXLSDecimal {
    std::array<char, 15> Digits{};
    int Count = 0;
    int Exponent = 0;
};

// Rounds a positive finite double to 15 significant digits; trailing zeros are dropped.
[[nodiscard]] TXLSDecimal RoundTo15(double a);

} // namespace xls
