// Numbers as texts and texts as numbers (general format with 15 significant digits).
#include "xls/formula/numtext.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "xls/base/codepage.h"
#include "xls/base/decimal.h"

namespace xls {

namespace {

template <class TString> TString Format(double value, typename TString::value_type separator) {
    using TChar = typename TString::value_type;
    // Widens an ASCII literal one char at a time, so the same literals serve both string types.
    const auto ascii = [](const char* s) {
        TString out;
        for (; *s != 0; ++s) {
            out.push_back(static_cast<TChar>(*s));
        }
        return out;
    };
    if (std::isnan(value)) {
        return ascii("NAN");
    }
    if (std::isinf(value)) {
        return ascii(value < 0 ? "-INF" : "INF");
    }
    if (value == 0) { // -0 too
        return ascii("0");
    }
    // Only the magnitude is rounded, so the sign never enters the digits; the minus is written
    // separately below.
    const TXLSDecimal d = RoundTo15(std::fabs(value));
    const auto digit = [&](int i) {
        return static_cast<TChar>(d.Digits[static_cast<std::size_t>(i)]);
    };
    TString out;
    if (value < 0) {
        out.push_back(static_cast<TChar>('-'));
    }
    const int e = d.Exponent;
    // Fixed notation covers exponents -3 to 15. Example: 0.001234 is 0.1234 x 10^-2, so e = -2
    // gives "0.", then two zeros, then "1234".
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            out.push_back(static_cast<TChar>('0'));
            out.push_back(separator);
            out.append(static_cast<std::size_t>(-e), static_cast<TChar>('0'));
            for (int i = 0; i < d.Count; ++i) {
                out.push_back(digit(i));
            }
        } else {
            // The integer part is the first e digits, padded with zeros when there are fewer
            // digits. Example: 1.2e5 has digits 12 and e = 6, which gives "120000" with no
            // separator.
            for (int i = 0; i < e; ++i) {
                out.push_back(i < d.Count ? digit(i) : static_cast<TChar>('0'));
            }
            if (d.Count > e) {
                out.push_back(separator);
                for (int i = e; i < d.Count; ++i) {
                    out.push_back(digit(i));
                }
            }
        }
        return out;
    }
    // Scientific form puts one digit before the separator, so the exponent shown is e - 1.
    // Example: 1e-5 is 0.1 x 10^-4, so e = -4 and the text is "1E-5".
    out.push_back(digit(0));
    if (d.Count > 1) {
        out.push_back(separator);
        for (int i = 1; i < d.Count; ++i) {
            out.push_back(digit(i));
        }
    }
    out.push_back(static_cast<TChar>('E'));
    int shown = e - 1;
    if (shown < 0) {
        out.push_back(static_cast<TChar>('-'));
        shown = -shown;
    }
    // A double's decimal exponent has at most three digits once made positive, so eight chars
    // leave to_chars enough room.
    std::array<char, 8> exp{};
    const auto res = std::to_chars(exp.data(), exp.data() + exp.size(), shown);
    for (const char* p = exp.data(); p < res.ptr; ++p) {
        out.push_back(static_cast<TChar>(*p));
    }
    return out;
}

// The one UTF-16 separator goes through the 8-bit conversion; an empty result becomes '?'.
char AnsiSeparator(char16_t separator) {
    const std::string ansi = WideToAnsi(std::u16string_view(&separator, 1));
    return ansi.empty() ? '?' : ansi[0];
}

} // namespace

// Only the separator is narrowed; every other character that Format writes is ASCII.
std::string NumberToText(double value, char16_t separator) {
    return Format<std::string>(value, AnsiSeparator(separator));
}

std::u16string NumberToWideText(double value, char16_t separator) {
    return Format<std::u16string>(value, separator);
}

std::string NumberToText(double value) {
    return NumberToText(value, DecimalSeparator());
}

std::u16string NumberToWideText(double value) {
    return NumberToWideText(value, DecimalSeparator());
}

// Scans once from left to right with index i. Any character the grammar does not expect ends the
// scan, and the later check that i reached the end turns leftovers into failure. `value` is
// written only on the two success returns.
bool TextToNumber(std::u16string_view text, char16_t separator, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    const auto isDigit = [&](std::size_t k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    // Only U+0020 counts as a space; a tab or any other blank makes the text fail.
    while (i < n && text[i] == u' ') {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The mantissa is copied as plain ASCII ("123.45") for std::from_chars; leading zeros are
    // dropped so that a long run of them cannot matter, and the exponent is kept apart.
    std::string mantissa;
    bool sawDigit = false;
    bool sawSeparator = false;
    for (;;) {
        if (isDigit(i)) {
            sawDigit = true;
            // Example: "007.5" is copied as "7.5". Zeros that follow a copied digit or the
            // separator are kept.
            if (!(text[i] == u'0' && mantissa.empty())) {
                mantissa.push_back(static_cast<char>(text[i]));
            }
            ++i;
        } else if (i < n && text[i] == separator && !sawSeparator) {
            sawSeparator = true;
            // A text that starts at the separator, such as ".5", gets a leading 0, so the copy
            // reads "0.5".
            if (mantissa.empty()) {
                mantissa.push_back('0');
            }
            mantissa.push_back('.');
            ++i;
        } else {
            break;
        }
    }
    // A sign or spaces alone are not a number. A lone separator is accepted and reads as 0.
    if (!sawDigit && !sawSeparator) {
        return false;
    }
    std::int64_t exponent = 0;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            ++i;
        }
        // An exponent marker needs at least one digit, so "1E" and "1E+" fail.
        if (!isDigit(i)) {
            return false;
        }
        for (; isDigit(i); ++i) {
            if (exponent < 100000) { // far beyond any double; keeps the sum bounded
                exponent = exponent * 10 + (text[i] - u'0');
            }
        }
        if (expNegative) {
            exponent = -exponent;
        }
    }
    while (i < n && text[i] == u' ') {
        ++i;
    }
    if (i != n) {
        return false;
    }
    // Only zeros (or nothing) before and after the separator: the value is zero.
    bool allZero = true;
    for (char c : mantissa) {
        if (c >= '1' && c <= '9') {
            allZero = false;
            break;
        }
    }
    // The sign of a negative zero is kept: "-0" gives -0.0.
    if (allZero) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    std::string ascii = mantissa;
    // A trailing point is completed, so "5." is parsed as "5.0e...".
    if (ascii.back() == '.') {
        ascii.push_back('0');
    }
    // The exponent is appended as e<n>; because its digits stop growing near 100000, the text
    // stays short.
    ascii.push_back('e');
    ascii += std::to_string(exponent);
    double parsed = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed,
                                     std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: the magnitude is 10^(digits before the point + exponent).
        std::int64_t intDigits = 0;
        for (char c : mantissa) {
            if (c == '.') {
                break;
            }
            ++intDigits;
        }
        // Example: "1E400" has 1 integer digit and exponent 400; the sum is positive, so the text
        // fails as too large. "1E-400" sums to -399 and reads as 0.
        if (intDigits + exponent > 0) {
            return false;
        }
        parsed = 0;
    } else if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size()) {
        return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

bool TextToNumber(std::u16string_view text, double& value) {
    return TextToNumber(text, DecimalSeparator(), value);
}

bool AnsiTextToNumber(std::string_view text, double& value) {
    // The 8-bit text is widened first, so it follows the same grammar with the user's separator.
    return TextToNumber(AnsiToWide(text), DecimalSeparator(), value);
}

} // namespace xls
