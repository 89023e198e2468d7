// The shortest-digits routine of xlsdump's number output: every text must be the one
// std::to_chars(first, last, double) writes, byte for byte, across the scales its table of powers
// of ten covers, at both ends of that table and beyond it, and for the shapes where the search is
// easy to get wrong (powers of two, exact ties, 15 to 17 digits, every layout).
#include "tools/xlsdump/shortest.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string LibraryText(double value) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

std::string OurText(double value) {
    char buf[80];
    std::memset(buf, '#', sizeof buf); // scratch bytes past the text must not matter
    return std::string(buf, xlsdump::WriteShortest(buf, value));
}

// Compares a batch, naming the first few differences.
void ExpectSameTexts(const std::vector<double>& values) {
    int mismatches = 0;
    for (const double v : values) {
        const std::string expected = LibraryText(v);
        const std::string got = OurText(v);
        if (got != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint64_t>(v) << ": expected "
                          << expected << ", got " << got;
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << values.size();
}

// The smallest positive double whose decimal scale k = floor(log10(spacing)) is `k`, found by
// walking the exponent: values of the table's first and last rows, and the first ones outside.
double FirstWithScale(int k) {
    for (int biased = 1; biased < 0x7FF; ++biased) {
        const double v = std::ldexp(1.5, biased - 1023);
        const int q = biased - 1075;
        if (static_cast<int>(std::floor(q * std::log10(2.0))) == k) {
            return v;
        }
    }
    return 0;
}

TEST(XlsdumpShortestTest, RandomBitPatternsAcrossAllScales) {
    std::mt19937_64 random(11);
    std::vector<double> values;
    for (int i = 0; i < 300000; ++i) {
        const double v = std::bit_cast<double>(random());
        if (!std::isnan(v)) {
            values.push_back(v);
        }
    }
    ExpectSameTexts(values);
}

// Dense where the table applies: random fractions with every exponent from 1e-50 to 1e50.
TEST(XlsdumpShortestTest, RandomValuesThroughTheTableRange) {
    std::mt19937_64 random(12);
    std::vector<double> values;
    for (int biased = 1023 - 170; biased <= 1023 + 170; ++biased) {
        for (int i = 0; i < 800; ++i) {
            const std::uint64_t bits =
                (random() & 0x800FFFFFFFFFFFFFull) | (static_cast<std::uint64_t>(biased) << 52);
            values.push_back(std::bit_cast<double>(bits));
        }
    }
    ExpectSameTexts(values);
}

// At a power of two the double below is half as far away as the one above, so the rounding
// interval is lopsided and its decimal scale can be one lower.
TEST(XlsdumpShortestTest, PowersOfTwoAndTheirNeighbours) {
    std::vector<double> values;
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        values.push_back(p);
        values.push_back(-p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, 2 * p));
    }
    ExpectSameTexts(values);
}

TEST(XlsdumpShortestTest, EndsOfTheTableAndJustBeyond) {
    const struct {
        int Scale;
        bool Covered;
    } cases[] = {{-65, false}, {-64, true}, {-63, true}, {0, true}, {31, true}, {32, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.Scale);
        const double first = FirstWithScale(c.Scale);
        ASSERT_NE(first, 0);
        std::vector<double> values;
        double v = first;
        for (int i = 0; i < 2000; ++i) { // the first doubles of the scale and the last below it
            values.push_back(v);
            v = std::nextafter(v, 2 * v);
        }
        v = first;
        for (int i = 0; i < 2000; ++i) {
            v = std::nextafter(v, 0.0);
            values.push_back(v);
        }
        xlsdump::TDecimal decimal;
        EXPECT_EQ(xlsdump::ShortestDecimal(first, decimal), c.Covered);
        ExpectSameTexts(values);
    }
}

// Texts of 15, 16 and 17 significant digits, exact halfway ties in the last place, whole numbers
// from 2^53 up (whose fixed text is their exact value, not the shortest digits padded), and every
// layout: digits then zeros, a point among the digits, "0.000" in front, scientific.
TEST(XlsdumpShortestTest, DigitCountsTiesAndLayouts) {
    const double values[] = {
        0.1,
        0.3,
        2.0 / 3,
        123456789012345.6,
        1234567890123456.7,
        0.12345678901234567,
        40475.67787037037,
        0.8530423062897784,
        9007199254740992.0,
        9007199254740994.0,
        18014398509481988.0,
        123456789012345678.0,
        1e21,
        1.2345678901234567e21,
        1e22,
        5e-324,
        2.2250738585072014e-308,
        1.7976931348623157e308,
        // Ties: v = (s + 1/2) x 10^k exactly, so the even digit must win.
        std::ldexp(9007199254740993.0 - 1, -1),
        std::ldexp(4503599627370497.0, -1),
        std::ldexp(4503599627370497.0, -2),
        std::ldexp(4503599627370499.0, -3),
        1e-5,
        1.5e-5,
        0.0001234,
        0.00012345678901234567,
        123456.0,
        1234567.0,
        9.999999999999999e22,
        1e23,
        8.41e21,
        -0.0,
        0.0,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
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
            for (int i = 0; i < 20; ++i) {
                std::string text = std::to_string(1 + random() % 9);
                for (int j = 1; j < digits; ++j) {
                    text += static_cast<char>('0' + random() % 10);
                }
                text += "e" + std::to_string(scale);
                all.push_back(std::stod(text));
            }
        }
    }
    ExpectSameTexts(all);
}

// Digits and a decimal exponent as the dump's exact-decimal path hands them over.
TEST(XlsdumpShortestTest, DecimalsAreLaidOutLikeTheLibrary) {
    std::mt19937_64 random(14);
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t digits = random() % 100000000000000000ull;
        digits >>= random() % 56;
        digits += 1;
        const int exponent = static_cast<int>(random() % 60) - 40;
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        const std::string got(buf, xlsdump::WriteDecimal(buf, digits, exponent));
        const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
        const double v = std::stod(text);
        // Only decimals of up to 15 digits are what their double reads back as; from 2^53 on a
        // whole number's fixed text is its exact value. The dump hands over neither.
        if (digits >= 1000000000000000ull || v >= 0x1p53) {
            continue;
        }
        if (got != LibraryText(v) && ++mismatches <= 10) {
            ADD_FAILURE() << text << ": expected " << LibraryText(v) << ", got " << got;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The digits and exponent of the library's shortest text of v > 0, read from its scientific form.
xlsdump::TDecimal LibraryDigits(double v) {
    char buf[64];
    const std::string text(
        buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr);
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, e);
    if (digits.size() > 1) {
        digits.erase(1, 1); // the point
    }
    return {std::stoull(digits),
            std::stoi(text.substr(e + 1)) - static_cast<int>(digits.size()) + 1};
}

// Every count of significant digits from 1 to 17 with the point before, among and after them (and
// the layouts each brings: "0.00ddd", "dd.ddd", "ddd00", scientific), handed over with trailing
// zeros of every count that fits 17 digits. The digits are the library's own shortest ones, so
// the text must be the library's text of the same double.
TEST(XlsdumpShortestTest, DecimalsOfEveryLengthWithThePointAnywhere) {
    std::mt19937_64 random(15);
    int mismatches = 0;
    int checked = 0;
    for (int count = 1; count <= 17; ++count) {
        for (int point = -8; point <= 26; ++point) {
            for (int trial = 0; trial < 4; ++trial) {
                // A first digit 1 in one trial: doubles are densest there for their scale, so
                // all 17 digits are needed for them up to 10^22.
                std::string text = std::to_string(trial == 0 ? 1 : 1 + random() % 9);
                for (int j = 1; j < count; ++j) {
                    // The last digit is not a zero, so the count holds.
                    text += static_cast<char>('0' +
                                              (j + 1 == count ? 1 + random() % 9 : random() % 10));
                }
                const double v = std::stod(text + "e" + std::to_string(point - count));
                const xlsdump::TDecimal shortest = LibraryDigits(v);
                std::string expected = LibraryText(v);
                // From 2^53 on a whole number's fixed text is the double's exact value; the
                // decimal's own is its shortest digits padded with zeros (the writers' callers
                // send such numbers to the library).
                const bool wholeFrom2To53 = v >= 0x1p53 && expected.find('e') == std::string::npos;
                if (wholeFrom2To53) {
                    expected = std::to_string(shortest.Digits) +
                               std::string(static_cast<std::size_t>(shortest.Exponent), '0');
                }
                std::uint64_t digits = shortest.Digits;
                for (int zeros = 0; digits < 100000000000000000ull; ++zeros) {
                    char buf[80];
                    std::memset(buf, '#', sizeof buf);
                    const std::string got(
                        buf, xlsdump::WriteDecimal(buf, digits, shortest.Exponent - zeros));
                    ++checked;
                    if (got != expected && ++mismatches <= 10) {
                        ADD_FAILURE() << digits << "e" << shortest.Exponent - zeros << ": expected "
                                      << expected << ", got " << got;
                    }
                    digits *= 10;
                }
                // The same double and its negative through the whole writer.
                EXPECT_EQ(OurText(v), LibraryText(v));
                EXPECT_EQ(OurText(-v), LibraryText(-v));
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << checked;
}

// Hundredths with whole parts of every length from none ("0.05") to fifteen digits, and decimals
// that are two digits, one (a trailing zero dropped) or a single hundredth.
TEST(XlsdumpShortestTest, HundredthsOfEveryLength) {
    std::mt19937_64 random(16);
    const std::uint64_t cents[] = {1, 5, 9, 10, 50, 90, 11, 37, 99};
    int mismatches = 0;
    for (int length = 0; length <= 15; ++length) {
        for (int trial = 0; trial < 20; ++trial) {
            std::uint64_t whole = 0;
            for (int j = 0; j < length; ++j) {
                whole = whole * 10 + (j == 0 ? 1 + random() % 9 : random() % 10);
            }
            for (const std::uint64_t c : cents) {
                const std::uint64_t hundredths = whole * 100 + c;
                std::string expected =
                    std::to_string(whole) + "." + static_cast<char>('0' + c / 10);
                if (c % 10 != 0) {
                    expected += static_cast<char>('0' + c % 10);
                }
                char buf[40];
                std::memset(buf, '#', sizeof buf);
                const std::string got(buf, xlsdump::WriteHundredths(buf, hundredths));
                if (got != expected && ++mismatches <= 10) {
                    ADD_FAILURE() << hundredths << ": expected " << expected << ", got " << got;
                }
                // Up to 15 digits the text is also the library's for the nearest double.
                if (hundredths < 1000000000000000ull) {
                    EXPECT_EQ(LibraryText(static_cast<double>(hundredths) / 100), expected);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
