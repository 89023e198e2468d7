// Cell values to integers and message texts, for en-US and a locale with other separators.
#include "app/conversions.h"

#include "app/numbertext.h"
#include "xls/base/codepage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

namespace lumatick {
namespace {

using xls::TXLSValue;

// Locale info as the tests' default: a period decimal separator, a comma for thousands and the
// dollar sign, the same values the C locale test below checks.
TLocaleInfo EnUs() {
    return TLocaleInfo::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}
// A locale whose separators are swapped: a comma for decimals and a period for thousands, so "2,5"
// is two and a half and "1.000" is one thousand.
TLocaleInfo DeDe() {
    return TLocaleInfo::FromLocale(QLocale(QLocale::German, QLocale::Germany));
}

// Both SetUp and TearDown apply en-US to the library, so a test that applies de-DE
// (NumbersUseTheLocaleDecimalSeparator) cannot leave its separators in place for later tests,
// whatever order they run in.
class ConversionsTest : public ::testing::Test {
protected:
    void SetUp() override { EnUs().ApplyToLibrary(); }
    void TearDown() override { EnUs().ApplyToLibrary(); }
};

TEST_F(ConversionsTest, CLocaleBehavesAsEnUs) {
    const TLocaleInfo c = TLocaleInfo::FromLocale(QLocale::c());
    EXPECT_EQ(c.Decimal, u".");
    EXPECT_EQ(c.Thousands, u",");
    EXPECT_EQ(c.Currency, u"$");
    EXPECT_EQ(c.DateFormat, QStringLiteral("M/d/yyyy"));
    EXPECT_EQ(c.TimeFormat, QStringLiteral("h:mm:ss AP"));
}

// The expected value is checked only when the expected result is prOk.
struct IntCase {
    const char* text;
    TParseResult result;
    std::int32_t value;
};

// Fractions round half to even, and overflow is judged after rounding: "2147483647.5" is a tie
// next to an odd number, so it rounds up to 2147483648 and overflows. Thousands separators must
// stand between digits (",1" and "1," fail), and the currency sign may come before or after the
// digits or the minus. Parentheses and a trailing minus both mean negative, and an exponent is
// applied before rounding ("25e-1" is 2.5, which rounds to 2). A hex prefix is not accepted here.
TEST_F(ConversionsTest, LocaleTextToIntegerEnUs) {
    const IntCase cases[] = {
        {"3", TParseResult::prOk, 3},
        {"  42  ", TParseResult::prOk, 42},
        {"2.5", TParseResult::prOk, 2}, // ties to even
        {"3.5", TParseResult::prOk, 4},
        {"-2.5", TParseResult::prOk, -2},
        {"2.51", TParseResult::prOk, 3},
        {"0.5", TParseResult::prOk, 0},
        {"0.500001", TParseResult::prOk, 1},
        {".7", TParseResult::prOk, 1},
        {"5.", TParseResult::prOk, 5},
        {"1,000", TParseResult::prOk, 1000},
        {"1,234,567", TParseResult::prOk, 1234567},
        {"$12", TParseResult::prOk, 12},
        {"12$", TParseResult::prOk, 12},
        {"-$12", TParseResult::prOk, -12},
        {"$-12", TParseResult::prOk, -12},
        {"(12)", TParseResult::prOk, -12},
        {"12-", TParseResult::prOk, -12},
        {"+7", TParseResult::prOk, 7},
        {"1e3", TParseResult::prOk, 1000},
        {"1.5E+2", TParseResult::prOk, 150},
        {"25e-1", TParseResult::prOk, 2},
        {"0000000000000000000012", TParseResult::prOk, 12},
        {"2147483647", TParseResult::prOk, 2147483647},
        {"-2147483648", TParseResult::prOk, std::numeric_limits<std::int32_t>::min()},
        {"2147483647.5", TParseResult::prOverflow, 0},
        {"2147483648", TParseResult::prOverflow, 0},
        {"99999999999", TParseResult::prOverflow, 0},
        {"1e400", TParseResult::prOverflow, 0},
        {"1e-400", TParseResult::prOk, 0},
        {"", TParseResult::prInvalid, 0},
        {"   ", TParseResult::prInvalid, 0},
        {"abc", TParseResult::prInvalid, 0},
        {"12abc", TParseResult::prInvalid, 0},
        {"1.2.3", TParseResult::prInvalid, 0},
        {",1", TParseResult::prInvalid, 0},
        {"1,", TParseResult::prInvalid, 0},
        {"(12", TParseResult::prInvalid, 0},
        {"--1", TParseResult::prInvalid, 0},
        {"0x10", TParseResult::prInvalid, 0},
    };
    const TLocaleInfo locale = EnUs();
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A sentinel that differs from every expected value, so a result left unwritten on success
        // would show up.
        std::int32_t value = -999;
        // The 8-bit test text is widened through the code page first; the euro case in the next
        // test relies on this.
        const TParseResult result = ParseLocaleInteger(xls::AnsiToWide(c.text), locale, value);
        EXPECT_EQ(result, c.result);
        if (c.result == TParseResult::prOk) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Under de-DE, "1.000,6" is 1000.6, which rounds to 1001. "1,000,5" fails because the comma is the
// decimal separator and occurs twice.
TEST_F(ConversionsTest, LocaleTextToIntegerUsesTheLocaleSeparators) {
    const IntCase cases[] = {
        {"2,5", TParseResult::prOk, 2},          {"3,5", TParseResult::prOk, 4},
        {"1.000", TParseResult::prOk, 1000},     {"1.000,6", TParseResult::prOk, 1001},
        {"12 \x80", TParseResult::prOk, 12}, // the euro sign of Windows-1252
        {"1,000,5", TParseResult::prInvalid, 0},
    };
    const TLocaleInfo locale = DeDe();
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t value = -999;
        EXPECT_EQ(ParseLocaleInteger(xls::AnsiToWide(c.text), locale, value), c.result);
        if (c.result == TParseResult::prOk) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// ParseIntegerLiteral takes no locale and returns nullopt on failure. It accepts "$", "x", "0x" or
// "0X" before hex digits, a leading minus and leading spaces, but not trailing spaces. A hex value
// may use all 32 bits as two's complement ("$FFFFFFFF" is -1), while decimal 2147483648 is
// rejected.
TEST_F(ConversionsTest, IntegerLiteralFallback) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } const cases[] = {
        {"12", 12},
        {"  -12", -12},
        {"$1F", 31},
        {"x1f", 31},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", 2147483647},
        {"$100000000", std::nullopt},
        {"12 ", std::nullopt},
        {"$", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"1G", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIntegerLiteral(c.text), c.value);
    }
}

// Every kind of value converts. Numbers and dates round half to even (Date 45000.75 gives 45001),
// true gives -1, and text is parsed with the locale first. "$1F" fails as currency text and then
// succeeds through the hex literal route.
TEST_F(ConversionsTest, ValueToIntegerConvertsEveryKind) {
    const TLocaleInfo locale = EnUs();
    struct Case {
        const char* what;
        TXLSValue value;
        std::int32_t expected;
    } const cases[] = {
        {"number", TXLSValue::Number(3.0), 3},
        {"half to even down", TXLSValue::Number(2.5), 2},
        {"half to even up", TXLSValue::Number(3.5), 4},
        {"negative half", TXLSValue::Number(-0.5), 0},
        {"integer", TXLSValue::Integer(-7), -7},
        {"date", TXLSValue::Date(45000.75), 45001},
        {"text", TXLSValue::Text(u"3"), 3},
        {"8-bit text", TXLSValue::AnsiText("  12  "), 12},
        {"hex text", TXLSValue::Text(u"0x1F"), 31},
        {"dollar hex", TXLSValue::Text(u"$1F"), 31}, // $ is the currency sign first, then hex
        {"true", TXLSValue::Boolean(true), -1},
        {"false", TXLSValue::Boolean(false), 0},
        {"most negative", TXLSValue::Number(-2147483648.0),
         std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ValueToInteger(c.value, locale), c.expected);
    }
}

// A failure throws EVariantError whose message names the source kind and Integer. Text that does
// not parse gives "Could not convert"; a value out of range gives "Overflow". NaN counts as
// overflow, and 2147483647.5 overflows because it rounds to 2147483648.
TEST_F(ConversionsTest, ValueToIntegerFailureMessagesNameBothTypes) {
    const TLocaleInfo locale = EnUs();
    struct Case {
        const char* what;
        TXLSValue value;
        const char* message;
    } const cases[] = {
        {"null", TXLSValue::Null(), "Could not convert variant of type (Null) into type (Integer)"},
        {"text", TXLSValue::Text(u"abc"),
         "Could not convert variant of type (String) into type (Integer)"},
        {"8-bit text", TXLSValue::AnsiText("1 2"),
         "Could not convert variant of type (String) into type (Integer)"},
        {"big text", TXLSValue::Text(u"3000000000"),
         "Overflow while converting variant of type (String) into type (Integer)"},
        {"big number", TXLSValue::Number(2147483647.5),
         "Overflow while converting variant of type (Double) into type (Integer)"},
        {"small number", TXLSValue::Number(-2147483649.0),
         "Overflow while converting variant of type (Double) into type (Integer)"},
        {"nan", TXLSValue::Number(std::nan("")),
         "Overflow while converting variant of type (Double) into type (Integer)"},
        {"big date", TXLSValue::Date(1e10),
         "Overflow while converting variant of type (Date) into type (Integer)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A call that returns instead of throwing is itself the failure.
        try {
            (void)ValueToInteger(c.value, locale);
            ADD_FAILURE() << "no failure";
        } catch (const EVariantError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(ConversionsTest, DatesAsThePlatformShowsThem) {
    const TLocaleInfo us = EnUs();
    const TLocaleInfo de = DeDe();
    // 45657 is 31 December 2024; 0.65625 is 15:45.
    struct Case {
        double date;
        const char* enUs;
        const char* deDe;
    } const cases[] = {
        {45657.0, "12/31/2024", "31.12.2024"},
        {45657.65625, "12/31/2024 3:45:00 PM", "31.12.2024 15:45:00"},
        {0.65625, "3:45:00 PM", "15:45:00"},
        {0.0, "12:00:00 AM", "00:00:00"},
        {1.0, "12/31/1899", "31.12.1899"},
        {2.5, "1/1/1900 12:00:00 PM", "01.01.1900 12:00:00"},
        {-1.25, "12/29/1899 6:00:00 AM", "29.12.1899 06:00:00"},
        {45657.999999, "1/1/2025", "01.01.2025"}, // the seconds round up into the next day
        {45657.5000057, "12/31/2024 12:00:00 PM", "31.12.2024 12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(DateToText(c.date, us).value_or(QStringLiteral("-")).toStdString(), c.enUs);
        EXPECT_EQ(DateToText(c.date, de).value_or(QStringLiteral("-")).toStdString(), c.deDe);
    }
    // Values beyond the range the formatter handles, in either direction, and NaN give no text at
    // all.
    EXPECT_FALSE(DateToText(3e6, us).has_value());
    EXPECT_FALSE(DateToText(-700000, us).has_value());
    EXPECT_FALSE(DateToText(std::nan(""), us).has_value());
}

// Before 30 December 1899 the whole-day part counts backwards but the fraction is still the time
// of day on that calendar day: -1.25 is 29 December at 6:00. A time that rounds up to midnight
// therefore moves to the next calendar day, which is one day nearer to zero, and that day's text
// follows the usual rules (day 0 shows as a time only).
TEST_F(ConversionsTest, DatesBeforeTheEpochRoundUpToTheNextCalendarDay) {
    const TLocaleInfo us = EnUs();
    // One second as a fraction of a day. 86399.6 s rounds up to midnight of the next calendar day,
    // while 86399.4 s stays at 23:59:59.
    constexpr double kSecond = 1.0 / 86400.0;
    struct Case {
        double date;
        const char* enUs;
    } const cases[] = {
        {-1.9999999, "12:00:00 AM"},                          // 12/29 23:59:59.99 -> 12/30 (day 0)
        {-1.0 - 86399.6 * kSecond, "12:00:00 AM"},            // just past the half second
        {-1.0 - 86399.4 * kSecond, "12/29/1899 11:59:59 PM"}, // just before it
        {-2.9999999, "12/29/1899"},                           // 12/28 23:59:59.99 -> 12/29
        {-2.0 - 86399.4 * kSecond, "12/28/1899 11:59:59 PM"},
        {-0.9999999, "12/31/1899"},  // 12/30 23:59:59.99 -> 12/31
        {-0.0000001, "12:00:00 AM"}, // 12/30 00:00:00.01 rounds down
        {-1.0000001, "12/29/1899"},  // 12/29 00:00:00.01 rounds down
        {-1.0 - 0.4 * kSecond, "12/29/1899"},
        {-1.0 - 0.6 * kSecond, "12/29/1899 12:00:01 AM"},
        {-1.5, "12/29/1899 12:00:00 PM"},
        {-657433.9999999, "1/3/0100"}, // 2 January of the year 100 rounds into the third
        {-657434.0, "1/1/0100"},
    };
    for (const Case& c : cases) {
        // Seventeen digits keep apart inputs that differ only in the seventh decimal place.
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.date);
        EXPECT_EQ(DateToText(c.date, us).value_or(QStringLiteral("-")).toStdString(), c.enUs);
    }
}

// Wide text is narrowed to the 8-bit code page, with "?" for a character it lacks; 8-bit text
// passes through byte for byte, control characters included. In the expected strings, literals are
// split after "\x12" and "\x80" so that the following character is not read as another hex digit
// of the escape. Numbers use the shortest form, with an E exponent for very small or very large
// values, dates use DateToText, and Booleans are "True" or "False".
TEST_F(ConversionsTest, MessageTextOfEveryKind) {
    const TLocaleInfo locale = EnUs();
    struct Case {
        const char* what;
        TXLSValue value;
        std::string expected;
    } const cases[] = {
        {"null", TXLSValue::Null(), ""},
        {"text", TXLSValue::Text(u"Caf\u00e9 \u20ac5"),
         "Caf\xE9 \x80"
         "5"},
        {"text outside the code page", TXLSValue::Text(u"\u4e2d"), "?"},
        {"8-bit text unchanged",
         TXLSValue::AnsiText("a\x12"
                             "b\n"),
         "a\x12"
         "b\n"},
        {"number", TXLSValue::Number(12.5), "12.5"},
        {"small", TXLSValue::Number(0.05), "0.05"},
        {"fraction", TXLSValue::Number(123.45), "123.45"},
        {"million", TXLSValue::Number(1000000), "1000000"},
        {"tiny", TXLSValue::Number(0.00001), "1E-5"},
        {"big", TXLSValue::Number(1e15), "1E15"},
        {"integer", TXLSValue::Integer(-42), "-42"},
        {"date", TXLSValue::Date(45657.65625), "12/31/2024 3:45:00 PM"},
        {"true", TXLSValue::Boolean(true), "True"},
        {"false", TXLSValue::Boolean(false), "False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ValueToMessageText(c.value, locale), c.expected);
    }
    // A date DateToText cannot show throws EVariantError rather than yielding empty text.
    EXPECT_THROW((void)ValueToMessageText(TXLSValue::Date(1e9), locale), EVariantError);
}

TEST_F(ConversionsTest, NumbersUseTheLocaleDecimalSeparator) {
    // The library must be switched as well, because NumberToMessageText takes no locale and
    // follows whatever locale was last applied; TearDown switches it back.
    DeDe().ApplyToLibrary();
    EXPECT_EQ(ValueToMessageText(TXLSValue::Number(12.5), DeDe()), "12,5");
    EXPECT_EQ(NumberToMessageText(1.5e-7), "1,5E-7");
}

} // namespace
} // namespace lumatick
