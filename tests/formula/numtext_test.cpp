// Numbers as texts (general format, 15 significant digits) and texts as numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "xls/base/codepage.h"
#include "xls/formula/numtext.h"

namespace xls {
namespace {

// Restores the user's separators after a test changes them.
class SeparatorGuard {
public:
    SeparatorGuard() : FDecimal(DecimalSeparator()), FThousands(ThousandsSeparator()) {}
    ~SeparatorGuard() {
        SetDecimalSeparator(FDecimal);
        SetThousandsSeparator(FThousands);
    }

private:
    char16_t FDecimal;
    char16_t FThousands;
};

TEST(NumberToText, GeneralFormatWith15SignificantDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-1.0, "-1"},
        {100.0, "100"},
        {2.5, "2.5"},
        {0.1 + 0.2, "0.3"},
        {2.0 / 3.0, "0.666666666666667"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {0.15, "0.15"},
        {123.456, "123.456"},
        {12345.678, "12345.678"},
        // Fixed notation from E = -3 ...
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.000125, "0.000125"},
        // ... to E = 15.
        {1e14, "100000000000000"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        // Scientific outside it; no plus sign, no leading zeros in the exponent.
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {-1.5e-7, "-1.5E-7"},
        {1e15, "1E15"},
        {1e16, "1E16"},
        {1e100, "1E100"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {5e-324, "4.94065645841247E-324"},
        // An exact decimal tie rounds away from zero (nearest-even would keep ...344).
        {1234567890123445.0, "1.23456789012345E15"},
        {-1234567890123445.0, "-1.23456789012345E15"},
        {1234567890123444.25, "1.23456789012344E15"},
        // Rounding carries through every digit and moves the exponent.
        {999999999999999.5, "1E15"},
        {9.999999999999995e-5, "0.0001"},
        // The 16th digit of the exact binary value decides: ...4999 rounds down and
        // ...5000..01 up, although 17 rounded digits read ...500 in both.
        {1.170336558716025e-06, "1.17033655871602E-6"},
        {1.787439801986295e-06, "1.7874398019863E-6"},
        {inf, "INF"},
        {-inf, "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberToText(c.value, u'.'), c.text);
        EXPECT_EQ(NumberToWideText(c.value, u'.'), Utf8ToWide(c.text));
    }
}

TEST(NumberToText, UsesTheLocaleDecimalSeparator) {
    SeparatorGuard guard;
    SetDecimalSeparator(u',');
    EXPECT_EQ(NumberToText(1.5), "1,5");
    EXPECT_EQ(NumberToText(0.0001), "0,0001");
    EXPECT_EQ(NumberToText(-1.5e-7), "-1,5E-7");
    EXPECT_EQ(NumberToText(1234.0), "1234"); // no thousands separator
    EXPECT_EQ(NumberToWideText(2.25), u"2,25");

    // A separator outside Windows-1252 stays in the UTF-16 form only.
    EXPECT_EQ(NumberToWideText(1.5, u'\u066B'), u"1\u066B5");
    EXPECT_EQ(NumberToText(1.5, u'\u066B'), "1?5");
}

TEST(TextToNumber, AcceptsOnlyTheStrictDecimalForm) {
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {u"12", true, 12},
        {u" 12 ", true, 12},
        {u"+1.5", true, 1.5},
        {u"-1.5e3", true, -1500},
        {u"1E-2", true, 0.01},
        {u"2.5E+1", true, 25},
        {u".5", true, 0.5},
        {u"5.", true, 5},
        {u".", true, 0}, // the separator alone is enough
        {u"0000000000000000000000000000000000000001", true, 1},
        {u"0.1", true, 0.1},
        {u"123456789012345678901234567890", true, 1.2345678901234568e29},
        {u"1e-400", true, 0},
        {u"", false, 0},
        {u"   ", false, 0},
        {u"abc", false, 0},
        {u"1,000", false, 0},
        {u"1.2.3", false, 0},
        {u"1e", false, 0},
        {u"1e+", false, 0},
        {u"e5", false, 0},
        {u"--1", false, 0},
        {u"+-1", false, 0},
        {u"1 2", false, 0},
        {u"\t1", false, 0},
        {u"1-", false, 0},
        {u"0x10", false, 0},
        {u"$5", false, 0},
        {u"1e400", false, 0},
        {u"\uFF11", false, 0}, // a full-width digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        double value = -777;
        EXPECT_EQ(TextToNumber(c.text, u'.', value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -777);
    }
}

TEST(TextToNumber, UsesTheLocaleDecimalSeparatorAndReadsAnsiTexts) {
    SeparatorGuard guard;
    SetDecimalSeparator(u',');
    double value = 0;
    EXPECT_TRUE(TextToNumber(u"1,5", value));
    EXPECT_EQ(value, 1.5);
    EXPECT_FALSE(TextToNumber(u"1.5", value));
    EXPECT_TRUE(AnsiTextToNumber(" -2,25e1 ", value));
    EXPECT_EQ(value, -22.5);
}

TEST(NumberToText, RoundTripsThroughTextToNumberAt15Digits) {
    const double values[] = {1.0 / 3, 123456.789, 6.02214076e23, 1.602e-19, -98765.4321};
    for (double v : values) {
        double back = 0;
        ASSERT_TRUE(TextToNumber(NumberToWideText(v, u'.'), u'.', back));
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
    }
}

} // namespace
} // namespace xls
