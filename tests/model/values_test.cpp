// The value variant and the library's text conversions.
#include "xls/base/codepage.h"
#include "xls/base/values.h"

#include <gtest/gtest.h>

namespace xls {
namespace {

// A default value has the null kind, and equality compares kind as well as content: 3 as a number,
// an integer or a date gives three unequal values, and wide and 8-bit texts differ. Two arrays
// built separately from the same TXLSValueArray compare equal.
TEST(ValuesTest, KindsStayDistinct) {
    EXPECT_EQ(TXLSValue().Kind(), TXLSValueKind::vkNull);
    EXPECT_NE(TXLSValue::Number(3), TXLSValue::Integer(3));
    EXPECT_NE(TXLSValue::Number(3), TXLSValue::Date(3));
    EXPECT_EQ(TXLSValue::Date(3).AsDate(), 3.0);
    EXPECT_NE(TXLSValue::Text(u"a"), TXLSValue::AnsiText("a"));
    TXLSValueArray arr{1, 2, {TXLSValue::Number(1), TXLSValue()}};
    const auto a = TXLSValue::Array(arr);
    EXPECT_EQ(a, TXLSValue::Array(arr));
    EXPECT_EQ(a.AsArray().Items.size(), 2u);
}

TEST(CodePageTest, Windows1252RoundTripsEveryByte) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    // Each of the 256 bytes becomes one UTF-16 unit, and converting back gives the same bytes,
    // including 0x81, which passes through as U+0081.
    const std::u16string wide = AnsiToWide(all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(wide[0x80], u'\u20AC');
    EXPECT_EQ(wide[0x81], u'\u0081');
    EXPECT_EQ(wide[0x9F], u'\u0178');
    EXPECT_EQ(wide[0xE9], u'\u00E9');
    EXPECT_EQ(WideToAnsi(wide), all);
}

TEST(CodePageTest, UnrepresentableCharactersBecomeQuestionMarks) {
    // Each unrepresentable character becomes one '?', and the surrogate pair for U+1F600 counts as
    // one character, so four characters give four bytes.
    EXPECT_EQ(WideToAnsi(u"\u4E2D\u00E9\U0001F600x"), "?\xE9?x");
}

TEST(CodePageTest, Utf8RoundTripAndRepair) {
    const std::u16string w = u"A\u00E9\u4E2D\U0001F600";
    EXPECT_EQ(WideToUtf8(w), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide(WideToUtf8(w)), w);
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));     // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // encoded surrogate
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));     // truncated
    EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9"));
    // The literal is split so the hex escape ends at FF; in one literal the following b would be
    // read as part of the escape.
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b"),
              u"a\uFFFDb");
}

} // namespace
} // namespace xls
