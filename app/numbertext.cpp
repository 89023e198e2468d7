// Numbers as message text.
#include "app/numbertext.h"

#include "xls/model/codepage.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace lumatick {
namespace {

// Interim copy of the library's number-to-text rule until the formula evaluator's version is on
// this branch; the poll calls only NumberToMessageText, so swapping it is a one-line change.
std::u16string NumberToText(double value) {
    if (std::isnan(value)) {
        return u"NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? u"-INF" : u"INF";
    }
    if (value == 0.0) {
        return u"0";
    }
    // The shortest text that reads back as the same double, then rounded to 15 significant
    // digits with ties away from zero.
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto ePos = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < ePos; ++i) {
        if (text[i] != '.') {
            digits += text[i];
        }
    }
    int exp10 = 0;
    (void)std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0),
                          text.data() + text.size(), exp10);
    int e = exp10 + 1; // value = 0.d1d2... x 10^e
    if (digits.size() > 15) {
        const bool up = digits[15] >= '5';
        digits.resize(15);
        if (up) {
            std::size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9') {
                digits[--i] = '0';
            }
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++e;
            } else {
                ++digits[i - 1];
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }

    const char16_t sep = xls::DecimalSeparator();
    std::u16string out;
    if (value < 0) {
        out += u'-';
    }
    const auto n = static_cast<int>(digits.size());
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            out += u'0';
            out += sep;
            out.append(static_cast<std::size_t>(-e), u'0');
            for (char c : digits) {
                out += static_cast<char16_t>(c);
            }
        } else {
            for (int i = 0; i < e; ++i) {
                out += i < n ? static_cast<char16_t>(digits[static_cast<std::size_t>(i)]) : u'0';
            }
            if (n > e) {
                out += sep;
                for (int i = e; i < n; ++i) {
                    out += static_cast<char16_t>(digits[static_cast<std::size_t>(i)]);
                }
            }
        }
        return out;
    }
    out += static_cast<char16_t>(digits[0]);
    if (n > 1) {
        out += sep;
        for (int i = 1; i < n; ++i) {
            out += static_cast<char16_t>(digits[static_cast<std::size_t>(i)]);
        }
    }
    out += u'E';
    const int shown = e - 1;
    if (shown < 0) {
        out += u'-';
    }
    for (char c : std::to_string(shown < 0 ? -shown : shown)) {
        out += static_cast<char16_t>(c);
    }
    return out;
}

} // namespace

std::string NumberToMessageText(double value) {
    return xls::WideToAnsi(NumberToText(value));
}

} // namespace lumatick
