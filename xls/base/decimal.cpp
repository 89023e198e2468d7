// Decimal digits of a double rounded to 15 significant digits.
#include "xls/base/decimal.h"

#include <charconv>
#include <system_error>

namespace xls {

namespace {

// The significant digits of a positive finite double in scientific notation, as std::to_chars
// writes them with the given precision (correctly rounded from the exact binary value): the
// digits without the point go to `digits`, the power of ten of the first digit to `exp10`.
int ScientificDigits(double a, int precision, char* digits, int capacity, int& exp10) {
    std::array<char, 1200> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a,
                                   std::chars_format::scientific, precision);
    int count = 0;
    const char* p = buf.data();
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && count < capacity) {
            digits[count++] = *p;
        }
    }
    int exponent = 0;
    if (p < res.ptr) {
        ++p; // 'e'
        const bool negative = *p == '-';
        ++p; // sign, always written
        (void)std::from_chars(p, res.ptr, exponent);
        if (negative) {
            exponent = -exponent;
        }
    }
    exp10 = exponent;
    return count;
}

} // namespace

// Rounds a positive finite double to 15 significant digits. An exact decimal tie rounds away from
// zero, so the 16th digit of the exact expansion decides alone (>= 5 rounds up). Seventeen digits
// of to_chars settle that digit except when they end in "500", which may have been rounded up from
// ...4999; then the exact expansion (at most 767 significant digits for a double) is consulted.
TXLSDecimal RoundTo15(double a) {
    std::array<char, 800> digits{};
    int exp10 = 0;
    int count = ScientificDigits(a, 17, digits.data(), 18, exp10);
    if (count >= 18 && digits[15] == '5' && digits[16] == '0' && digits[17] == '0') {
        count = ScientificDigits(a, 780, digits.data(), static_cast<int>(digits.size()), exp10);
    }
    TXLSDecimal d;
    for (int i = 0; i < 15; ++i) {
        d.Digits[static_cast<std::size_t>(i)] =
            i < count ? digits[static_cast<std::size_t>(i)] : '0';
    }
    d.Exponent = exp10 + 1;
    if (count > 15 && digits[15] >= '5') {
        int i = 14;
        for (; i >= 0; --i) {
            char& c = d.Digits[static_cast<std::size_t>(i)];
            if (c == '9') {
                c = '0';
            } else {
                ++c;
                break;
            }
        }
        if (i < 0) { // 999..9 rounded up to 1000..0
            d.Digits[0] = '1';
            ++d.Exponent;
        }
    }
    d.Count = 15;
    while (d.Count > 1 && d.Digits[static_cast<std::size_t>(d.Count - 1)] == '0') {
        --d.Count;
    }
    return d;
}

} // namespace xls
