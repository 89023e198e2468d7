// The number-format renderer: tables of (code, value, shown text). The expected texts are what a
// spreadsheet shows in a cell of standard width; where the peer programs we compare with disagree,
// the comment beside the case says which one the text follows and why.
#include "xls/format/numformat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace xls;

// Encodes each UTF-16 code unit on its own into one, two or three UTF-8 bytes, so expected texts
// can be written as narrow string literals; U+20AC, the euro sign, becomes E2 82 AC, the bytes the
// Windows-1252 case below expects.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes for U+0080 to U+07FF: the top five bits after 110, then the low six after
            // 10; U+00E9 gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Three bytes for the rest of the 16-bit range: four bits, then six, then six.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// One table row: a format code, the cell value, and the text expected, in UTF-8.
struct TNumberCase {
    const char16_t* Code;
    double Value;
    const char* Shown;
};

// Parses every code afresh and compares only the rendered text; colours are checked separately.
// The date system defaults to the 1900 one, which every table but the 1904 one uses.
void CheckNumbers(const TNumberCase* cases, std::size_t count,
                  TXLSDateSystem system = TXLSDateSystem::ds1900) {
    for (std::size_t i = 0; i < count; ++i) {
        const TNumberCase& c = cases[i];
        // std::to_string prints six decimals, so a tiny value such as 0.00001234 appears as
        // 0.000012 in a failure message; the code next to it still tells the case apart.
        SCOPED_TRACE(Utf8(c.Code) + " with " + std::to_string(c.Value));
        const TXLSNumberFormat format(c.Code);
        EXPECT_EQ(Utf8(format.FormatNumber(c.Value, system).Text), c.Shown);
    }
}

// The examples every peer was tried on, with the spreadsheet's text where they part.
TEST(NumberFormatTest, TestedExamples) {
    // Worked cases: 0.00125 as a percentage is 0.125, rounded half away to 0.13; 0.00001234 days
    // is 1.066 seconds, shown to tenths as 00:01.1; 0.123456789 days is 10666.667 seconds, that is
    // 2 hours 57 minutes 46.667 seconds; 0.5125 days is 12:18:00, and an m before ss or after h
    // means minutes, so m:ss gives 18:00 and h:m gives 12:18. _( and _) leave a space as wide as
    // the bracket, hence the leading and trailing spaces.
    const TNumberCase cases[] = {
        {u"0.00%", 0.00125, "0.13%"},
        {u"0.0E+0", 0.5, "5.0E-1"},
        {u"# ?/?", 0.75, " 3/4"},
        {u"\"$\"#,##0.00_);(\"$\"#,##0.00)", -1234.5, "($1,234.50)"},
        {u"\"$\"#,##0.00_);(\"$\"#,##0.00)", 1234.5, "$1,234.50 "},
        {u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", 0, " - "},
        {u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", 1234, " 1,234 "},
        {u"0;-0;\"zero\";\"text:\"@", 0, "zero"},
        {u"[$-409]mmmm d, yyyy", 45000, "March 15, 2023"},
        {u"[$\u20AC-407] #,##0.00", 1234.5, "\u20AC 1,234.50"},
        {u"d-mmm-yy", 45000, "15-Mar-23"},
        {u"mmm-yy", 45000, "Mar-23"},
        {u"mm:ss.0", 0.00001234, "00:01.1"},
        {u"h:mm:ss.000", 0.123456789, "2:57:46.667"},
        {u"m:ss", 0.5125, "18:00"},
        {u"h:m", 0.5125, "12:18"},
        {u"A/P h", 0.5, "P 12"},
        {u"000-00-0000", 123456789, "123-45-6789"},
        {u"\\A0", 5, "A5"},
        {u"#.##", 0.5, ".5"},
        {u"00.00", -3.14159, "-03.14"},
        // Closest fraction with two-digit denominators (one peer gives 1/7, farther away).
        {u"# ?\?/??", 3.14159, "3 14/99"},
    };
    // std::size of the local array gives the row count, so rows can be added without keeping a
    // count.
    CheckNumbers(cases, std::size(cases));
}

TEST(NumberFormatTest, DigitPlacesGroupingAndScaling) {
    // Worked cases: each comma after the last digit place divides by a thousand, so 12345 under
    // 0.0, is 12.345, shown 12.3, and 123456789 under two commas is 123.456789, shown 123M. Each %
    // multiplies by a hundred, so 0.5 under 0.0%% is 5000.0%%. ? pads an unused place with a
    // space, giving " 1.5 ". A code with no digit places still gets the minus sign. An empty third
    // section shows zero as nothing, and an empty code behaves as General.
    const TNumberCase cases[] = {
        {u"0", 0, "0"},
        {u"#", 0, ""},
        {u"#,###", 0, ""},
        {u"#,##0", 0, "0"},
        {u"#,##0", 1234567.891, "1,234,568"},
        {u"#,##0.00", 1234567.891, "1,234,567.89"},
        {u"0,000", 5, "0,005"},
        {u"0.0,", 12345, "12.3"},
        {u"#,##0,,\"M\"", 123456789, "123M"},
        {u"#,##0.0,,", 1234567, "1.2"},
        {u"??.??", 1.5, " 1.5 "},
        {u"0.0#", 2, "2.0"},
        {u"0.0#", 2.25, "2.25"},
        {u"#.##", 5, "5."},
        {u".00", 0.5, ".50"},
        {u"00000", 42, "00042"},
        {u"0", 1234567890123.0, "1234567890123"},
        {u"0%", 0.5, "50%"},
        {u"0.0%%", 0.5, "5000.0%%"},
        {u"\"x\"", -5, "-x"},
        {u"0 \"days\"", 3, "3 days"},
        {u"0_);(0)", 7, "7 "},
        {u"0_);(0)", -7, "(7)"},
        {u"0.00*-", 1.5, "1.50"},
        {u"0;;;", 0, ""},
        {u"0;-0;;@", 0, ""},
        {u"General\" x\"", 5, "5 x"},
        {u"General", -5.5, "-5.5"},
        {u"", 12, "12"},
    };
    CheckNumbers(cases, std::size(cases));
}

// Half away from zero on the 15-digit decimal value: 1.005 is stored a little below 1.005, yet a
// spreadsheet shows 1.01.
TEST(NumberFormatTest, RoundsHalfAwayFromZeroOnTheDecimalValue) {
    // 2.675 is also stored just below itself; on its 15-digit decimal form it is a tie and goes up
    // to 2.68. 9.995 carries into a new integer digit, 10.00, and 999.5 rounds to 1000 before
    // grouping, giving 1,000.
    const TNumberCase cases[] = {
        {u"0.00", 1.005, "1.01"},
        {u"0.00", 2.675, "2.68"},
        {u"0", 2.5, "3"},
        {u"0", -2.5, "-3"},
        {u"0", 0.5, "1"},
        {u"0.0", 0.05, "0.1"},
        {u"0.00", 9.995, "10.00"},
        {u"#,##0", 999.5, "1,000"},
        // A negative number rounding to zero keeps its sign in a one-section format, as the
        // spreadsheet shows it (two peers drop it).
        {u"0", -0.4, "-0"},
    };
    CheckNumbers(cases, std::size(cases));
}

TEST(NumberFormatTest, Scientific) {
    // With ##0 before the point the exponent is kept a multiple of three: 12345 is 12.345E+3,
    // shown 12.3E+3, and 1234567 is 1.234567E+6. E- shows a sign only for negative exponents, so
    // 12345 gives 1.23E04. 9.999 rounds its mantissa to 10.00 and is renormalised to 1.00E+01.
    const TNumberCase cases[] = {
        {u"0.00E+00", 12345, "1.23E+04"},   {u"0.00E+00", 0.000123, "1.23E-04"},
        {u"0.00E+00", 0, "0.00E+00"},       {u"0.00E-00", 12345, "1.23E04"},
        {u"##0.0E+0", 12345, "12.3E+3"},    {u"##0.0E+0", 1234567, "1.2E+6"},
        {u"##0.0E+0", 0.001234, "1.2E-3"},  {u"0.00E+00", 9.999, "1.00E+01"},
        {u"0.00E+00", -12345, "-1.23E+04"}, {u"0E+0", 1e100, "1E+100"},
    };
    CheckNumbers(cases, std::size(cases));
}

TEST(NumberFormatTest, Fractions) {
    // A value with no fraction part to show gets blanks as wide as " ?/?" instead, so 5 gives "5
    // ", and so does 0.99, whose nearest one-digit fraction is 1. A fixed denominator rounds only
    // the numerator: 0.3 is 2.4/8, shown 2/8. Without # the whole number joins the numerator, 1.5
    // becoming 3/2.
    const TNumberCase cases[] = {
        {u"# ?/?", 1.5, "1 1/2"},     {u"# ?/?", 0.333, " 1/3"}, {u"# ?/?", 5, "5    "},
        {u"# ?/?", 0, "0    "},       {u"?/?", 1.5, "3/2"},      {u"# ?\?/16", 2.5, "2  8/16"},
        {u"# ?/8", 0.3, " 2/8"},      {u"# ?/?", 0.99, "1    "}, {u"# ?/?", -1.25, "-1 1/4"},
        {u"# ?\?/??", 0.5, "  1/2 "},
    };
    CheckNumbers(cases, std::size(cases));
}

TEST(NumberFormatTest, SectionsConditionsAndColours) {
    // A second section takes the absolute value, so -5 under 0;(0) shows (5); -0.0001 is not zero,
    // so it goes to the second section and rounds to -0 with the literal minus. Conditions are
    // tried in order, and the last section takes values matching none: 50 is neither above 100 nor
    // below 0. 1500 under [>=1000]#,##0,"K" is 1.5 thousands, rounded half away to 2K. A negative
    // date shows #######.
    const TNumberCase cases[] = {
        {u"0;(0)", -5, "(5)"},
        {u"0;(0);\"zero\"", 0, "zero"},
        {u"0;-0;\"zero\"", -0.0001, "-0"},
        {u"[>100]\"big\";[<0]\"neg\";\"small\"", 500, "big"},
        {u"[>100]\"big\";[<0]\"neg\";\"small\"", -3, "neg"},
        {u"[>100]\"big\";[<0]\"neg\";\"small\"", 50, "small"},
        {u"[<=-1]0.0;0", -2, "-2.0"},
        // A text section in second place leaves every number to the first.
        {u"0.0;@", -2, "-2.0"},
        {u"m/d/yy;@", -1.2, "#######"},
        {u"[>=1000]#,##0,\"K\";0", 1500, "2K"},
        {u"[>=1000]#,##0,\"K\";0", 999, "999"},
        {u"[Red]0;[Blue]-0", -1, "-1"},
    };
    CheckNumbers(cases, std::size(cases));

    // The section a value is routed to decides Color: a positive number takes the first section's
    // tag, a negative the second's, zero the third's and text the fourth's.
    const TXLSNumberFormat format(u"[Green]0.00;[Red]-0.00;[Color12]0;[Magenta]@");
    EXPECT_EQ(format.FormatNumber(1, TXLSDateSystem::ds1900).Color, 11);
    EXPECT_EQ(format.FormatNumber(-1, TXLSDateSystem::ds1900).Color, 10);
    EXPECT_EQ(format.FormatNumber(0, TXLSDateSystem::ds1900).Color, 19);
    EXPECT_EQ(format.FormatText(u"a").Color, 14);
    // A code without a colour tag reports -1.
    EXPECT_EQ(TXLSNumberFormat(u"0").FormatNumber(1, TXLSDateSystem::ds1900).Color, -1);
}

// Serial 45000 is 15 March 2023 in the 1900 system. Bracketed units count elapsed time without
// wrapping: 1.5 days is 36 hours, 0.5 days 720 minutes, one day 86400 seconds. 0.0423 days is
// 3654.72 seconds, rounded to 3655, that is 60 minutes 55 seconds, and mm:ss without hours shows
// 00:55. 0.99999999 days is 86399.999 seconds, which round to a whole day and show 0:00:00. Serial
// 2958465 is the last day shown, 31 December 9999.
TEST(NumberFormatTest, DatesAndTimes) {
    const TNumberCase cases[] = {
        {u"yyyy-mm-dd", 45000, "2023-03-15"},
        {u"d/m/yy", 45000, "15/3/23"},
        {u"dddd, mmmm d, yyyy", 45000, "Wednesday, March 15, 2023"},
        {u"ddd mmmmm", 45000, "Wed M"},
        {u"m/d/yyyy h:mm", 45000.75, "3/15/2023 18:00"},
        {u"h:mm AM/PM", 0.75, "6:00 PM"},
        {u"h:mm am/pm", 0, "12:00 am"},
        {u"hh:mm:ss", 0.5 + 1.0 / 86400, "12:00:01"},
        {u"[h]:mm:ss", 1.5, "36:00:00"},
        {u"[mm]:ss", 0.5, "720:00"},
        {u"[ss]", 1, "86400"},
        {u"mm:ss", 0.0423, "00:55"},
        // Seconds round to what is shown and carry into the minutes, hours and day.
        {u"h:mm:ss", 0.99999999, "0:00:00"},
        {u"yyyy-mm-dd hh:mm", 45000.9999999, "2023-03-16 00:00"},
        {u"[$-F800]", 45000, "Wednesday, March 15, 2023"},
        {u"[$-F400]", 0.75, "6:00:00 PM"},
        {u"\"on\" d mmm", 45000, "on 15 Mar"},
        {u"hh\"h\"mm", 0.5125, "12h18"},
        // The 1900 system's day count: serial 60 is 29 February 1900, serial 0 is 0 January.
        {u"yyyy-mm-dd", 60, "1900-02-29"},
        {u"yyyy-mm-dd", 61, "1900-03-01"},
        {u"yyyy-mm-dd", 59, "1900-02-28"},
        {u"yyyy-mm-dd", 1, "1900-01-01"},
        {u"yyyy-mm-dd", 0, "1900-01-00"},
        {u"dddd", 1, "Sunday"},
        {u"dddd", 61, "Thursday"},
        // No dates before the first day or after 9999.
        {u"yyyy-mm-dd", -1, "#######"},
        {u"hh:mm:ss", -0.25, "#######"},
        {u"yyyy-mm-dd", 2958466, "#######"},
        {u"yyyy-mm-dd", 2958465, "9999-12-31"},
    };
    CheckNumbers(cases, std::size(cases));
}

TEST(NumberFormatTest, The1904DateSystem) {
    // The 1904 system counts 1 January 1904 as serial 0, which is serial 1462 in the 1900 system,
    // so 43538 here is the same day as 45000 there.
    const TNumberCase cases[] = {
        {u"yyyy-mm-dd", 0, "1904-01-01"},
        {u"yyyy-mm-dd dddd", 43538, "2023-03-15 Wednesday"},
        {u"yyyy-mm-dd", 1, "1904-01-02"},
        {u"h:mm", 0.25, "6:00"},
    };
    CheckNumbers(cases, std::size(cases), TXLSDateSystem::ds1904);
}

// General in a cell of standard width: eleven characters besides the sign.
TEST(NumberFormatTest, General) {
    // Worked cases for the eleven characters: 1/3 fills them as 0.333333333; 123456789012 has
    // twelve digits and goes to scientific form, 1.23457E+11; 1234567890.5 leaves no room for a
    // decimal after ten digits and rounds to 1234567891; 99999999999.6 rounds to twelve digits and
    // becomes 1E+11; 1.23e-7 fits as 0.000000123, but 1.234567e-7 would not.
    const struct {
        double Value;
        const char* Shown;
    } cases[] = {
        {0, "0"},
        {1.0 / 3, "0.333333333"},
        {2.0 / 3, "0.666666667"},
        {-2.0 / 3, "-0.666666667"},
        {123456789012.0, "1.23457E+11"},
        {12345678901.0, "12345678901"},
        {-12345678901.0, "-12345678901"},
        {1234567890.5, "1234567891"},
        {123456.7890123, "123456.789"},
        {0.00001234, "0.00001234"},
        {1.23e-7, "0.000000123"},
        {1.234567e-7, "1.23457E-07"},
        {1e15, "1E+15"},
        {1e-10, "1E-10"},
        {0.1 + 0.2, "0.3"},
        {99999999999.6, "1E+11"},
        {1.5e300, "1.5E+300"},
        {0.0001, "0.0001"},
        {9.99999999999999e-6, "0.00001"},
        {1.2345678e-5, "1.23457E-05"},
    };
    // Each value goes through both GeneralText and a parsed General code, and both must give the
    // same text.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Value));
        EXPECT_EQ(Utf8(GeneralText(c.Value)), c.Shown);
        EXPECT_EQ(
            Utf8(TXLSNumberFormat(u"General").FormatNumber(c.Value, TXLSDateSystem::ds1900).Text),
            c.Shown);
    }
    // A locale under which the expected texts show a comma as the decimal sign and a dot for
    // grouping; the code #,##0.00 is still written with the usual signs.
    const TXLSNumberLocale comma{u',', u'.'};
    EXPECT_EQ(Utf8(GeneralText(1.5, comma)), "1,5");
    EXPECT_EQ(
        Utf8(
            TXLSNumberFormat(u"#,##0.00", comma).FormatNumber(1234.5, TXLSDateSystem::ds1900).Text),
        "1.234,50");
}

TEST(NumberFormatTest, TextsBooleansAndOtherValues) {
    const TXLSDateSystem ds = TXLSDateSystem::ds1900;
    // A code with no text section shows text unchanged; with a fourth section, or a text-only
    // second section after a date section, the text goes through that section's literals and
    // padding.
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"0.00").Format(TXLSValue::Text(u"abc"), ds).Text), "abc");
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"\"<\"@\">\"").Format(TXLSValue::Text(u"abc"), ds).Text),
              "<abc>");
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"0;-0;0;_(@_)").Format(TXLSValue::Text(u"abc"), ds).Text),
              " abc ");
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"m/d/yy;\"<\"@").Format(TXLSValue::Text(u"abc"), ds).Text),
              "<abc");
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"0;-0;0;\"text:\"@").Format(TXLSValue::Text(u"abc"), ds).Text),
              "text:abc");
    // A number under a text-only code shows in General.
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"@").FormatNumber(2.5, ds).Text), "2.5");
    // Booleans show TRUE or FALSE whatever the code, Null shows nothing, an Integer is formatted
    // as a number and a Date by its serial.
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"0.00").Format(TXLSValue::Boolean(true), ds).Text), "TRUE");
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"General").Format(TXLSValue::Boolean(false), ds).Text),
              "FALSE");
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"0.00").Format(TXLSValue::Null(), ds).Text), "");
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"0.00").Format(TXLSValue::Integer(3), ds).Text), "3.00");
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"yyyy").Format(TXLSValue::Date(45000), ds).Text), "2023");
    // An 8-bit text is converted to UTF-16 first; 0xE9 becomes U+00E9, encoded as C3 A9.
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"@").Format(TXLSValue::AnsiText("caf\xE9"), ds).Text),
              "caf\xC3\xA9");
    // 8-bit texts are Windows-1252, not Latin-1: 0x80 is the euro sign, 0x93/0x94 curly quotes.
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"@").Format(TXLSValue::AnsiText("\x80 \x93x\x94"), ds).Text),
              "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
    // ErrorText maps a BIFF error code to its shown text; the code 1 gives an empty view.
    EXPECT_EQ(Utf8(std::u16string(ErrorText(7))), "#DIV/0!");
    EXPECT_EQ(Utf8(std::u16string(ErrorText(15))), "#VALUE!");
    EXPECT_TRUE(ErrorText(1).empty());
}

// The codes a spreadsheet shows for built-in ids, rendered.
TEST(NumberFormatTest, BuiltInCodes) {
    // Each built-in id is turned into its code and then parsed like any other code. Ids 30 and 25
    // render here like 14 and a plain number, and 300 still renders its value as 5.
    const struct {
        int Id;
        double Value;
        const char* Shown;
    } cases[] = {
        {0, 1234.5, "1234.5"},
        {1, 1234.5, "1235"},
        {3, 1234.5, "1,235"},
        {4, -1234.5, "-1,234.50"},
        {9, 0.125, "13%"},
        {11, 1234.5, "1.23E+03"},
        {12, 0.5, " 1/2"},
        {14, 45000, "3/15/2023"},
        {15, 45000, "15-Mar-23"},
        {16, 45000, "15-Mar"},
        {17, 45000, "Mar-23"},
        {18, 0.75, "6:00 PM"},
        {19, 0.75, "6:00:00 PM"},
        {20, 0.75, "18:00"},
        {21, 0.75, "18:00:00"},
        {22, 45000.75, "3/15/2023 18:00"},
        {37, -1234, "(1,234)"},
        {38, 1234, "1,234 "},
        {39, -1234, "(1,234.00)"},
        {40, 1234, "1,234.00"},
        {45, 0.0423, "00:55"},
        {46, 1.25, "30:00:00"},
        {47, 0.00001234, "00:01.1"},
        {48, 12345, "12.3E+3"},
        {49, 12, "12"},
        {30, 45000, "3/15/2023"},
        {25, 12, "12"},
        {300, 5, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Id);
        const TXLSNumberFormat format(BuiltInFormatCode(c.Id));
        EXPECT_EQ(Utf8(format.FormatNumber(c.Value, TXLSDateSystem::ds1900).Text), c.Shown);
    }
}

TEST(NumberFormatTest, CacheParsesEachCodeOnce) {
    TXLSFormatCache cache;
    // Looking up the same code as a pointer and as a std::u16string must return the same object,
    // so the cache keys on the text. a is still used after a later Get adds another code, so
    // stored entries must not move.
    const TXLSNumberFormat& a = cache.Get(u"0.00");
    const TXLSNumberFormat& b = cache.Get(std::u16string(u"0.00"));
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &cache.Get(u"0.0"));
    EXPECT_EQ(Utf8(a.FormatNumber(1, TXLSDateSystem::ds1900).Text), "1.00");
}

// Codes from hostile files: unclosed quotes and brackets, five sections, lone escapes, huge
// denominators; each renders something and never reads past the code.
TEST(NumberFormatTest, MalformedCodesStillRender) {
    // Nothing is checked about the text: each code must render through both date systems, with a
    // positive value, a negative one, zero and text, without failing.
    const char16_t* codes[] = {u"\"abc", u"[Red",      u"0;0;0;0;0;0", u"\\",
                               u"_",     u"*",         u"0/999999999", u"# ????????\?/?????????",
                               u"[<]0",  u"[>abc]0",   u"[h",          u"E+",
                               u"0E+",   u"[ColorX]0", u"[Color99]0",  u"/",
                               u";;;",   u"[$]0",      u"[$-]0",       u"#,",
                               u",0",    u"0.0.0",     u"yyyy.00",     u"..E-?,%"};
    for (const char16_t* code : codes) {
        SCOPED_TRACE(Utf8(code));
        const TXLSNumberFormat format(code);
        (void)format.FormatNumber(1234.5678, TXLSDateSystem::ds1900);
        (void)format.FormatNumber(-0.5, TXLSDateSystem::ds1904);
        (void)format.FormatNumber(0, TXLSDateSystem::ds1900);
        (void)format.FormatText(u"t");
    }
    // A fifth section is ignored: text still takes the fourth, which is @, and shows "t".
    EXPECT_EQ(Utf8(TXLSNumberFormat(u"0;0;0;@;0").FormatText(u"t").Text), "t");
}

} // namespace
