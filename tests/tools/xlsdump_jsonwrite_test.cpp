// The pieces of xlsdump's lines and their format rules: cell names; numbers as the shortest
// decimal that reads back as the same double, laid out fixed or scientific ("1e+20", "-2.5e-07"),
// whichever is shorter; JSON texts with their escapes. The numbers are checked against a model
// of those rules built on the C library's printf and strtod, across every scale and the shapes
// where a shortest-digits search goes wrong (powers of two, exact ties, 15 to 17 digits).
#include "tools/xlsdump/jsonwrite.h"

#include "xls/base/codepage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The writers' texts, each written into exactly the room the writer names.
std::string Number(double value) {
    std::string room(xlsdump::NumberRoom, '#');
    return {room.data(), xlsdump::WriteNumber(room.data(), value)};
}

std::string Json(std::u16string_view text) {
    std::string room(xlsdump::JsonRoom(text.size()), '#');
    return {room.data(), xlsdump::WriteJson(room.data(), text)};
}

std::string CellName(int row, int col) {
    std::string room(xlsdump::CellNameRoom, '#');
    return {room.data(), xlsdump::WriteCellName(room.data(), row, col)};
}

// A decimal digits x 10^exponent.
struct TDecimal {
    std::uint64_t Digits = 0;
    int Exponent = 0;
};

double ReadBack(const TDecimal& d) {
    return std::strtod((std::to_string(d.Digits) + "e" + std::to_string(d.Exponent)).c_str(),
                       nullptr);
}

// The decimal of `count` significant digits that reads back as v > 0 and lies nearest to it, if
// any. printf rounds correctly, which gives the nearest one; at a power of two the interval that
// reads back is lopsided (the double below is half as far away as the one above), so when the
// nearest lies outside on the narrow side, the next one up may still lie inside on the wide side.
bool DecimalOfCount(double v, int count, TDecimal& decimal) {
    char text[64]; // "d.ddde+XX"
    std::snprintf(text, sizeof text, "%.*e", count - 1, v);
    std::string digits(text, 1);
    const char* e = std::strchr(text, 'e');
    if (count > 1) {
        digits.append(text + 2, static_cast<std::size_t>(e - text - 2));
    }
    const TDecimal nearest{std::stoull(digits), std::atoi(e + 1) - (count - 1)};
    const TDecimal candidates[] = {
        nearest, {nearest.Digits + 1, nearest.Exponent}, {nearest.Digits - 1, nearest.Exponent}};
    for (const TDecimal& candidate : candidates) {
        if (ReadBack(candidate) == v) {
            decimal = candidate;
            return true;
        }
    }
    return false;
}

// The text the format rules give for v: the fewest significant digits that read back as v (of
// those, the nearest), without trailing zeros, laid out in fixed or scientific form, whichever is
// shorter, fixed on a tie. A whole number's fixed form is its exact value: from 2^53 on that is
// not its shortest digits padded with zeros.
std::string RuleText(double v) {
    if (std::isnan(v)) {
        return std::signbit(v) ? "-nan" : "nan";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-inf" : "inf";
    }
    if (v == 0) {
        return std::signbit(v) ? "-0" : "0";
    }
    // When some decimal of n digits reads back, one of n + 1 does too (the same padded with a
    // zero), so the count can be searched by halves.
    const double magnitude = std::fabs(v);
    TDecimal decimal;
    int low = 1;
    int high = 17;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (DecimalOfCount(magnitude, mid, decimal)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    EXPECT_TRUE(DecimalOfCount(magnitude, low, decimal)) << v;
    std::string digits = std::to_string(decimal.Digits);
    int exponent = decimal.Exponent + static_cast<int>(digits.size()) - 1; // of the first digit
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    const auto count = static_cast<int>(digits.size());

    std::string scientific = digits.substr(0, 1);
    if (count > 1) {
        scientific += "." + digits.substr(1);
    }
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    scientific += exponentText;

    std::string fixed;
    if (exponent < 0) {
        fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (exponent < count - 1) {
        fixed = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                digits.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
        char whole[400];
        std::snprintf(whole, sizeof whole, "%.0f", magnitude); // exact
        fixed = whole;
    }
    return (v < 0 ? "-" : "") + (fixed.size() <= scientific.size() ? fixed : scientific);
}

// Compares a batch with the rules, naming the first few differences.
void ExpectRuleTexts(const std::vector<double>& values) {
    int mismatches = 0;
    for (const double v : values) {
        const std::string expected = RuleText(v);
        const std::string got = Number(v);
        if (got != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint64_t>(v) << ": expected "
                          << expected << ", got " << got;
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << values.size();
}

TEST(XlsdumpJsonWriteTest, CellNames) {
    const struct {
        int Row, Col;
        const char* Name;
    } cases[] = {{0, 0, "A1"},      {9, 25, "Z10"}, {0, 26, "AA1"},
                 {99, 51, "AZ100"}, {0, 52, "BA1"}, {65535, 255, "IV65536"}};
    for (const auto& c : cases) {
        EXPECT_EQ(CellName(c.Row, c.Col), c.Name);
    }
}

// The rules by example: every layout, the exponent's sign and two digits at least, the fewest
// digits that read back (not the double's exact decimal), and the values with no digits.
TEST(XlsdumpJsonWriteTest, NumberLayouts) {
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {1, "1"},
        {-1, "-1"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e20, "1e+20"},
        {-2.5e-07, "-2.5e-07"},
        {1e-5, "1e-05"},
        {0.0001, "1e-04"},
        {0.001, "0.001"}, // as long as "1e-03": fixed
        {0.0012, "0.0012"},
        {10000, "10000"},
        {100000, "1e+05"},
        {123456, "123456"},
        {1200000, "1200000"},
        {1e15, "1e+15"},
        {1e16, "1e+16"},
        {1e100, "1e+100"},
        {123456789012345, "123456789012345"},
        {9007199254740993.0, "9007199254740992"},
        {5841.32, "5841.32"},
        {-485607.86, "-485607.86"},
        {40475.67787037037, "40475.67787037037"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Number(c.Value), c.Text);
        EXPECT_EQ(RuleText(c.Value), c.Text); // the model the bulk tests below trust
    }
}

// Whole numbers and hundredths, the commonest numbers of a workbook, both signs, whole parts of
// every length up to fifteen digits, and decimals that are two digits, one or a single hundredth.
TEST(XlsdumpJsonWriteTest, WholeNumbersAndHundredths) {
    std::vector<double> values;
    for (int m = -100000; m <= 100000; m += 7) {
        values.push_back(m);
    }
    for (int m = -30000; m <= 30000; ++m) {
        values.push_back(m / 100.0);
    }
    std::mt19937_64 random(16);
    for (int i = 0; i < 20000; ++i) {
        const auto hundredths = static_cast<double>(random() % 100000000000000000ull);
        values.push_back((i % 2 == 0 ? 1 : -1) * hundredths / std::pow(10.0, 2 + i % 3));
    }
    ExpectRuleTexts(values);
}

TEST(XlsdumpJsonWriteTest, RandomBitPatternsAcrossAllScales) {
    std::mt19937_64 random(11);
    std::vector<double> values;
    values.reserve(100000 + 341 * 200);
    for (int i = 0; i < 100000; ++i) {
        values.push_back(std::bit_cast<double>(random()));
    }
    // Dense where workbooks' numbers lie: random fractions with every exponent from 1e-50 to 1e50.
    for (int biased = 1023 - 170; biased <= 1023 + 170; ++biased) {
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t bits =
                (random() & 0x800FFFFFFFFFFFFFull) | (static_cast<std::uint64_t>(biased) << 52);
            values.push_back(std::bit_cast<double>(bits));
        }
    }
    ExpectRuleTexts(values);
}

// At a power of two the double below is half as far away as the one above, so the rounding
// interval is lopsided and its decimal scale can be one lower.
TEST(XlsdumpJsonWriteTest, PowersOfTwoAndTheirNeighbours) {
    std::vector<double> values;
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        values.push_back(p);
        values.push_back(-p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, 2 * p));
    }
    ExpectRuleTexts(values);
}

// Texts of 15, 16 and 17 significant digits, exact halfway ties in the last place, whole numbers
// from 2^53 up, and every layout: digits then zeros, a point among the digits, "0.000" in front,
// scientific; each with its negative and both neighbours.
TEST(XlsdumpJsonWriteTest, DigitCountsTiesAndLayouts) {
    const double values[] = {
        0.3,
        2.0 / 3,
        123456789012345.6,
        1234567890123456.7,
        0.12345678901234567,
        0.8530423062897784,
        99999999999999.9,
        9999999999999.99,
        10000000000000.01,
        9999999.99999999,
        10000000.0000001,
        9007199254740992.0,
        9007199254740994.0,
        18014398509481988.0,
        123456789012345678.0,
        1e21,
        1.2345678901234567e21,
        1e22,
        9.999999999999999e22,
        1e23,
        8.41e21,
        2.2250738585072014e-308,
        // Ties: v = (s + 1/2) x 10^k exactly, so the even digit must win.
        std::ldexp(9007199254740993.0 - 1, -1),
        std::ldexp(4503599627370497.0, -1),
        std::ldexp(4503599627370497.0, -2),
        std::ldexp(4503599627370499.0, -3),
        2.675,
        99999.5,
        40475.5,
        0.001,
        1.5e-5,
        0.0001234,
        0.00012345678901234567,
        1e-8,
        1.5e-8,
        1e-9,
        1.23e-7,
        1234567.0,
        12345678.9,
    };
    std::vector<double> all;
    for (const double v : values) {
        all.push_back(v);
        all.push_back(-v);
        all.push_back(std::nextafter(v, 0.0));
        all.push_back(std::nextafter(v, std::numeric_limits<double>::infinity()));
    }
    // Decimals of 1 to 17 digits at scales from 1e-20 to 1e25, read back to the nearest double.
    std::mt19937_64 random(13);
    for (int digits = 1; digits <= 17; ++digits) {
        for (int scale = -20; scale <= 25; ++scale) {
            for (int i = 0; i < 10; ++i) {
                std::string text = std::to_string(1 + random() % 9);
                for (int j = 1; j < digits; ++j) {
                    text += static_cast<char>('0' + random() % 10);
                }
                text += "e" + std::to_string(scale);
                all.push_back(std::stod(text));
            }
        }
    }
    ExpectRuleTexts(all);
}

TEST(XlsdumpJsonWriteTest, JsonEscapes) {
    const struct {
        std::u16string Text;
        const char* Json;
    } cases[] = {
        {u"", "\"\""},
        {u"plain text", "\"plain text\""},
        {u"a\"b\\c", R"("a\"b\\c")"},
        {u"line\nnext\ttab", R"("line\nnext\ttab")"},
        // Other control characters as \u escapes, upper-case hex; DEL is printable for JSON.
        {std::u16string{0x01, 0x0D, 0x1F, 0x7F}, "\"\\u0001\\u000D\\u001F\x7F\""},
        // UTF-8 of two and three bytes, and a surrogate pair as one four-byte character.
        {u"\u00e9\u20ac\uffff", "\"\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF\""},
        {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
        // Lone surrogates have no UTF-8: a high one at the end or before a non-surrogate, a low
        // one alone, and two high ones in a row.
        {std::u16string(1, char16_t(0xD800)) + u"x", R"("\uD800x")"},
        {u"x" + std::u16string(1, char16_t(0xDBFF)), R"("x\uDBFF")"},
        {std::u16string(1, char16_t(0xDC00)), R"("\uDC00")"},
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\"\\uD83D\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Json(c.Text), c.Json);
    }
}

// 8-bit texts (atext) are Windows-1252: its 0x80-0x9F block holds letters and signs, not the C1
// controls of Latin-1, and the undefined codes map to those controls.
TEST(XlsdumpJsonWriteTest, Cp1252TextsAsJson) {
    EXPECT_EQ(Json(xls::AnsiToWide("\x80 \x9F \xC4\xE9 \x81")),
              "\"\xE2\x82\xAC \xC5\xB8 \xC3\x84\xC3\xA9 \xC2\x81\"");
}

// A unit that needs escaping or encoding must be caught at every position of a text, and the
// text after it must still come out whole.
TEST(XlsdumpJsonWriteTest, JsonCatchesSpecialUnitsAtEveryPosition) {
    const struct {
        char16_t Unit;
        const char* Written;
    } cases[] = {{u'"', "\\\""}, {u'\\', "\\\\"},    {u'\n', "\\n"},     {0x1F, "\\u001F"},
                 {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"},
                 {u' ', " "},    {u'~', "~"}};
    const std::string letters = "abcdefghijklmnopq";
    for (std::size_t length = 1; length <= letters.size(); ++length) {
        const std::string plain = letters.substr(0, length);
        EXPECT_EQ(Json(std::u16string(plain.begin(), plain.end())), "\"" + plain + "\"");
        for (const auto& c : cases) {
            for (std::size_t at = 0; at < length; ++at) {
                std::u16string text(plain.begin(), plain.end());
                text[at] = c.Unit;
                std::string expected = "\"" + plain + "\"";
                expected.replace(at + 1, 1, c.Written);
                SCOPED_TRACE(testing::Message()
                             << "unit " << int(c.Unit) << " at " << at << " of " << length);
                EXPECT_EQ(Json(text), expected);
            }
        }
    }
}

} // namespace
