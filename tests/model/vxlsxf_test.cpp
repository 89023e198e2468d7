// Cell formats: keys from record bytes, parent-style resolution, the date rule, defaults, palette.
#include "xls/base/xlsresult.h"
#include "xls/model/vxlsxf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xls {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits of v little-endian: 0x20C0 puts 0xC0 at at and 0x20 at at + 1, and higher
// bits are dropped.
void PutU16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// The low half goes first, so 0x12345678 is stored as bytes 78 56 34 12.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    PutU16(b, at, v & 0xFFFFu);
    PutU16(b, at + 2, v >> 16);
}

// A BIFF8 XF record body (20 bytes).
struct XfFields {
    std::uint32_t Font = 0;
    std::uint32_t Format = 0;
    std::uint32_t Parent = 0; // style-list position
    bool StyleXF = false;
    std::uint8_t Align = 0;
    std::uint8_t Used = 0; // used-attribute flags, bits 0-5
};
// Builds the 20-byte body from XfFields. Every byte the fields do not set stays zero, except the
// word at offset 18.
Bytes Biff8Xf(const XfFields& f) {
    Bytes b(20, 0);
    PutU16(b, 0, f.Font);
    PutU16(b, 2, f.Format);
    // Bit 0 is always set, bit 2 carries StyleXF and the parent position fills bits 4 to 15, so
    // Parent 1 with StyleXF gives 0x0015.
    PutU16(b, 4, (f.Parent << 4) | (f.StyleXF ? 4u : 0u) | 1u);
    b[6] = f.Align;
    // The used flags sit in the top six bits of byte 9, so Used 0x01 becomes 0x04 and 0x3F becomes
    // 0xFC.
    b[9] = static_cast<std::uint8_t>(f.Used << 2);
    PutU16(b, 18, 0x20C0);
    return b;
}

// Builds a BIFF8 font body: a 16-byte header with fixed fields, the name length at byte 14, the
// 8-bit or 16-bit flag at byte 15, then the name; extra adds that many zero bytes beyond what the
// name needs.
Bytes Biff8Font(std::u16string_view name, bool wide, std::size_t extra = 0) {
    Bytes b(16, 0);
    PutU16(b, 0, 0x00F0); // 12 points
    PutU16(b, 2, 0x003A); // italic, strikeout, outline, shadow
    PutU16(b, 4, 0x7FFF); // automatic colour
    PutU16(b, 6, 700);    // bold
    PutU16(b, 8, 2);      // subscript
    b[10] = 1;            // single underline
    b[11] = 2;            // family
    b[14] = static_cast<std::uint8_t>(name.size());
    b[15] = wide ? 1 : 0;
    // Wide names store each character low byte first, while narrow names keep only the low byte.
    for (char16_t c : name) {
        b.push_back(static_cast<std::uint8_t>(c));
        if (wide) {
            b.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    }
    b.resize(b.size() + extra, 0);
    return b;
}

// Version values passed to the record readers to pick the record layout.
constexpr int Biff8 = 0x600;
constexpr int Biff5 = 0x500;

// Each field holds its own byte pattern, so a field read from the wrong offset changes the key.
// The first eight digits show the mapping: file font 6 becomes 0005 and format 164 becomes 00A4.
TEST(XFKeyTest, Biff8RecordFillsEveryField) {
    Bytes b(20, 0);
    PutU16(b, 0, 6); // file font 6 is list position 5
    PutU16(b, 2, 164);
    PutU16(b, 4, 0xFFF5);
    b[6] = 0x23;
    b[7] = 0x5A;
    b[8] = 0x11;
    b[9] = 0xFC;
    PutU32(b, 10, 0x12345678);
    PutU32(b, 14, 0xABCDEF01);
    PutU16(b, 18, 0x20C0);
    const std::u16string key = XFKeyFromRecord(b, Biff8);
    EXPECT_EQ(key, u"000500A450FFF235A111234567803CDEF012A20C03F");
    // The key is a fixed-length string of hex digits, 43 of them here.
    EXPECT_EQ(key.size(), XFKeyLength);
}

// The 16-byte BIFF5 body packs its fields differently but yields a key of the same form. The
// expected key is split over three literals that the compiler joins.
TEST(XFKeyTest, Biff5RecordMapsItsOwnLayout) {
    Bytes b(16, 0);
    PutU16(b, 0, 2);
    PutU16(b, 2, 14);
    PutU16(b, 4, 1);
    b[6] = 0x08;
    b[7] = 0xFE; // rotation code 2 (90 degrees), used flags 0x3F
    PutU16(b, 8, 0x1234);
    PutU16(b, 10, 0xAAC1); // bottom colour 0x55, bottom style 3, pattern 1
    PutU16(b, 12, 0x2111); // top colour 0x10, right 4, left 2, top 1
    PutU16(b, 14, 0x0488); // right colour 9, left colour 8
    EXPECT_EQ(XFKeyFromRecord(b, Biff5), u"0002000E1000008"
                                         u"5A00048831420000"
                                         u"2A900112343F");
}

TEST(XFKeyTest, FontIndexSkipsFileIndexFourAndShortRecordsReadZeros) {
    struct Case {
        std::uint32_t FileFont;
        std::u16string_view Digits;
    };
    // File font indices up to 4 keep their number and those above 4 drop by one, so 4 and 5 both
    // give position 4 and 6 gives 5.
    const Case cases[] = {{0, u"0000"}, {3, u"0003"}, {4, u"0004"}, {5, u"0004"}, {6, u"0005"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FileFont);
        XfFields f;
        f.Font = c.FileFont;
        EXPECT_EQ(XFKeyFromRecord(Biff8Xf(f), Biff8).substr(0, 4), c.Digits);
    }
    // Three bytes give font 5, read as position 4, and a format whose missing high byte reads as
    // zero, 000E. Every later field reads as zeros.
    const Bytes shortXf = {0x05, 0x00, 0x0E};
    EXPECT_EQ(XFKeyFromRecord(shortXf, Biff8), u"0004000E" + std::u16string(35, u'0'));
    // An empty record still yields a full-length key in both layouts.
    EXPECT_EQ(XFKeyFromRecord({}, Biff8), std::u16string(43, u'0'));
    EXPECT_EQ(XFKeyFromRecord({}, Biff5).size(), XFKeyLength);
}

// Each case feeds one record body to FontKeyFromRecord and checks both the result code and the key
// it leaves.
TEST(FontKeyTest, RecordsBecomeKeysOrAreRejected) {
    struct Case {
        const char* Name;
        Bytes Body;
        int Version;
        int Result;
        std::u16string_view Key;
    };
    // The BIFF5 body is the BIFF8 header cut to 15 bytes, without the flag byte at 15, followed by
    // a three-byte 8-bit name whose length byte is 3.
    Bytes biff5 = Biff8Font(u"", false);
    biff5.resize(15);
    biff5[14] = 3;
    biff5.insert(biff5.end(), {'T', 'i', 0xE9}); // Windows-1252 e-acute
    // Dropping the last byte leaves the name one byte short of its length byte's count.
    Bytes narrowCut = Biff8Font(u"Arial", false);
    narrowCut.pop_back();
    // The 8-bit and 16-bit forms of Arial give the same key. The name must fill the bytes after
    // the header exactly, and a BIFF8 body needs at least 16 bytes. Every failure leaves an empty
    // key.
    const Case cases[] = {
        {"wide name", Biff8Font(u"Arial", true), Biff8, xrOk, u"00F07FFF1111101100200Arial"},
        {"8-bit name", Biff8Font(u"Arial", false), Biff8, xrOk, u"00F07FFF1111101100200Arial"},
        {"wide name one byte long", Biff8Font(u"Arial", true, 1), Biff8, xrFailed, u""},
        {"8-bit name one byte short", narrowCut, Biff8, xrFailed, u""},
        {"shorter than 15", Bytes(14, 0), Biff8, xrFailed, u""},
        {"15 bytes in BIFF8", Bytes(15, 0), Biff8, xrFailed, u""},
        {"empty name BIFF8", Biff8Font(u"", false), Biff8, xrOk, u"00F07FFF1111101100200"},
        {"BIFF5 name", biff5, Biff5, xrOk, u"00F07FFF1111101100200Ti\u00E9"},
        {"BIFF5 length off by one", Bytes(biff5.begin(), biff5.end() - 1), Biff5, xrFailed, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The key starts non-empty, so the cases show that failure empties it instead of leaving
        // the old text.
        std::u16string key = u"stale";
        EXPECT_EQ(FontKeyFromRecord(c.Body, c.Version, key), c.Result);
        EXPECT_EQ(key, c.Key);
    }
}

// A malformed record still takes its slot: the call reports xrFailed, yet the list grows to two
// and slot 1 holds DefaultFontKey.
TEST(FontKeyTest, FontListStoresDefaultForMalformedRecordAndDecodesKeys) {
    TXLSFontList fonts;
    EXPECT_EQ(fonts.SetFontFromRecord(0, Biff8Font(u"Arial", true), Biff8), xrOk);
    EXPECT_EQ(fonts.SetFontFromRecord(1, Bytes(3, 0xFF), Biff8), xrFailed);
    EXPECT_EQ(fonts.Count(), 2);
    EXPECT_EQ(fonts.KeyOf(1), DefaultFontKey);

    const TXLSFontInfo info = fonts.Describe(0);
    // Size 12.0 comes from the height word 0x00F0, which is 240, divided by 20. The colour word
    // 0x7FFF reads back as -4105.
    EXPECT_DOUBLE_EQ(info.Size, 12.0);
    EXPECT_EQ(info.Color, -4105);
    EXPECT_TRUE(info.Bold && info.Italic && info.Strikeout && info.Outline && info.Shadow);
    EXPECT_TRUE(info.Subscript);
    EXPECT_FALSE(info.Superscript);
    EXPECT_EQ(info.Underline, 1);
    EXPECT_EQ(info.Family, 2);
    EXPECT_EQ(info.Name, u"Arial");
    // Describing the default key gives size 10, colour 0, no bold and the name Arial.
    const TXLSFontInfo def = fonts.Describe(1);
    EXPECT_DOUBLE_EQ(def.Size, 10.0);
    EXPECT_EQ(def.Color, 0);
    EXPECT_FALSE(def.Bold);
    EXPECT_EQ(def.Name, u"Arial");
}

// Every true case contains a doubled y, m, h or s, in either case and even inside quotes. Single
// letters and "days" do not count.
TEST(DateFormatTest, SubstringRule) {
    struct Case {
        std::u16string_view Format;
        bool Date;
    };
    const Case cases[] = {
        {u"yyyy-mm-dd", true},      {u"0 \"days\"", false}, // no doubled letter of the five
        {u"[$-409]d/m/yyyy", true}, {u"d/m/y", false},      {u"", false},
        {u"General", false},        {u"hH", true}, // case-insensitive
        {u"\"SS\"0", true},                        // quoted text counts too
        {u"[Red]0", false},         {u"mM", true},          {u"dy", false},
        {u"\u00DF\u00DF", false}, // non-ASCII letters do not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Format.begin(), c.Format.end()));
        EXPECT_EQ(IsDateFormatText(c.Format), c.Date);
    }
}

// Every built-in index below FirstCustomFormat is checked, so a date text outside 14 to 22 and 45
// to 47 fails, and so does a non-date text inside them.
TEST(DateFormatTest, BuiltInDatesAreExactly14To22And45To47) {
    TXLSNumFormatList formats;
    for (int i = 0; i < FirstCustomFormat; ++i) {
        SCOPED_TRACE(i);
        const bool date = (i >= 14 && i <= 22) || (i >= 45 && i <= 47);
        EXPECT_EQ(IsDateFormatText(formats.GetString(i)), date);
    }
}

// The fixture list loads the defaults, resets them, then files XFs 0 to 15 from records built from
// default XfFields.
class XFListTest : public ::testing::Test {
protected:
    // A file's formats: XF 0..15 style-like, fonts 0..3; more XFs added by tests.
    void SetUp() override {
        List.LoadDefaults();
        List.ResetFormats();
        for (int i = 0; i < 16; ++i) {
            List.SetXFFromRecord(i, Biff8Xf({}), Biff8);
        }
    }
    // Files a record at the current Count and returns that index, so each call appends the next
    // XF.
    int AddXf(const XfFields& f) {
        const int index = List.Count();
        List.SetXFFromRecord(index, Biff8Xf(f), Biff8);
        return index;
    }
    TXLSXFList List;
};

// The date answers are remembered per XF index; every change of a list they derive from (the
// XF's key, the parent style, the number format text, a reset) must show in the next answer.
TEST_F(XFListTest, DateAnswersFollowEveryChangeOfTheFormats) {
    // Used bit 0 is set, so the XF's own format 164 decides the answer.
    const int xf = AddXf({.Format = 164, .Used = 0x01});
    EXPECT_FALSE(List.IsDateFormat(xf)); // no format 164 yet: the empty text
    List.NumberFormats().SetString(164, u"dd/mm/yyyy");
    EXPECT_TRUE(List.IsDateFormat(xf));
    List.NumberFormats().SetString(164, u"0.00");
    EXPECT_FALSE(List.IsDateFormat(xf));
    // Refiling the same index with built-in date format 14 must replace the remembered answer.
    List.SetXFFromRecord(xf, Biff8Xf({.Format = 14, .Used = 0x01}), Biff8);
    EXPECT_TRUE(List.IsDateFormat(xf));
    // SetNumberFormat answers with another XF index and leaves xf as it was, so xf is still a
    // date.
    const int changed = List.SetNumberFormat(xf, u"General", false);
    EXPECT_FALSE(List.IsDateFormat(changed));
    EXPECT_TRUE(List.IsDateFormat(xf));

    // Through the parent style: an XF without its own format bit reads its style's format.
    const int style = AddXf({.Format = 0, .StyleXF = true});
    List.Styles().AddBuiltInStyle(0, style); // position 0
    // Used bits are clear, so the number format comes from the parent and not from the XF's own
    // 14.
    const int child = AddXf({.Format = 14, .Parent = 0, .Used = 0x00});
    const bool before = List.IsDateFormat(child);
    List.SetXFFromRecord(0, Biff8Xf({.Format = 22}), Biff8); // the parent named by 0 is XF 0
    // XF 0 goes from format 0 to built-in date 22, so the child's answer has to change.
    EXPECT_NE(List.IsDateFormat(child), before);

    // The reset drops xf from the list, and the remembered true answer must not outlive it.
    List.ResetFormats();
    EXPECT_FALSE(List.IsDateFormat(xf)); // the default cell format: General
}

TEST_F(XFListTest, DateDecisionFollowsTheUsedBitAndTheParentStyle) {
    // Style at position 1 is XF 20 (format General, bit 0 clear).
    List.Styles().AddBuiltInStyle(0, 0);
    List.Styles().AddBuiltInStyle(3, 20);
    // XFs 16 to 19 are fillers, so the style XF lands on index 20.
    for (int i = 16; i < 20; ++i) {
        AddXf({});
    }
    const int style = AddXf({.Format = 0, .StyleXF = true});
    ASSERT_EQ(style, 20);
    const int own = AddXf({.Format = 14, .Parent = 1, .Used = 0x01});
    // Used bit clear: format 0 from XF 20 replaces the XF's own 14.
    const int inherits = AddXf({.Format = 14, .Parent = 1, .Used = 0x00});
    EXPECT_TRUE(List.IsDateFormat(own));
    EXPECT_EQ(List.GetNumberFormatIndex(inherits), 0);
    EXPECT_FALSE(List.IsDateFormat(inherits));

    // A parent style that sets the bit itself leaves the XF's own format in force.
    const int styleWithBit = AddXf({.Format = 0, .StyleXF = true, .Used = 0x01});
    List.Styles().AddNamedStyle(u"Dated", styleWithBit); // position 2
    // Parent position 2 is styleWithBit, whose used bit 0 is set, so the XF keeps format 14
    // although its own bit is clear.
    const int keeps = AddXf({.Format = 14, .Parent = 2});
    EXPECT_TRUE(List.IsDateFormat(keeps));

    // Parent 0 names XF 0 literally (not 15), and a missing style position reads XF 0 too.
    List.SetXFFromRecord(0, Biff8Xf({.Format = 22}), Biff8);
    // XF 15 gets non-date format 2, so a date answer below can only come from XF 0's format 22.
    List.SetXFFromRecord(15, Biff8Xf({.Format = 2, .Used = 0x01}), Biff8);
    const int parentZero = AddXf({.Format = 1, .Parent = 0});
    // No style sits at position 9.
    const int noSuchStyle = AddXf({.Format = 1, .Parent = 9});
    EXPECT_TRUE(List.IsDateFormat(parentZero));
    EXPECT_TRUE(List.IsDateFormat(noSuchStyle));
}

// Queries on XF 0 read XF 15's record. Used 0x05 sets bits 0 and 2, so XF 15's format 14 and
// alignment 3 apply, and XF 0's key is XF 15's key.
TEST_F(XFListTest, XFZeroIsAnsweredAsFifteen) {
    List.SetXFFromRecord(0, Biff8Xf({.Format = 0, .Align = 0x01, .Used = 0x05}), Biff8);
    List.SetXFFromRecord(15, Biff8Xf({.Format = 14, .Align = 0x03, .Used = 0x05}), Biff8);
    EXPECT_TRUE(List.IsDateFormat(0));
    EXPECT_EQ(List.GetNumberFormatIndex(0), 14);
    EXPECT_EQ(List.GetHorizontalAlign(0), 3);
    EXPECT_EQ(List.XFKey(0), List.KeyOf(15));
}

// In these cases the alignment byte holds horizontal in bits 0 to 2, wrap in bit 3 and vertical in
// bits 4 to 6, so 0x1E gives 6, wrap and 1. Used bit 0x04 makes the XF's own byte apply.
TEST_F(XFListTest, AlignmentGetters) {
    struct Case {
        std::uint8_t Align;
        std::uint8_t Used;
        int Horizontal;
        int Vertical;
        bool Wrap;
    };
    // Parent 0 is XF 0, whose alignment byte is 0x21 with no used bits.
    List.SetXFFromRecord(0, Biff8Xf({.Align = 0x21}), Biff8);
    const Case cases[] = {
        {0x23, 0x04, 3, 2, false},
        {0x1E, 0x04, 6, 1, true},
        {0x07, 0x04, 7, 0, false},
        {0x23, 0x00, 1, 2, false}, // bit clear: the parent's alignment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Align);
        const int xf = AddXf({.Align = c.Align, .Used = c.Used});
        EXPECT_EQ(List.GetHorizontalAlign(xf), c.Horizontal);
        EXPECT_EQ(List.GetVerticalAlign(xf), c.Vertical);
        EXPECT_EQ(List.GetWrapText(xf), c.Wrap);
    }
}

// Text set at a built-in index replaces the built-in text, so the date answer follows the text:
// index 14 stops being a date once its text is 0.0.
TEST_F(XFListTest, FormatRecordReplacesBuiltInText) {
    const int xf = AddXf({.Format = 14, .Used = 0x01});
    const int custom = AddXf({.Format = 164, .Used = 0x01});
    EXPECT_TRUE(List.IsDateFormat(xf));
    EXPECT_FALSE(List.IsDateFormat(custom)); // no text yet
    List.NumberFormats().SetString(14, u"0.0");
    List.NumberFormats().SetString(164, u"yyyy-mm-dd");
    EXPECT_FALSE(List.IsDateFormat(xf));
    EXPECT_TRUE(List.IsDateFormat(custom));
    EXPECT_EQ(List.GetNumberFormat(custom), u"yyyy-mm-dd");
}

// An empty list and indices past the end answer as the default cell format: General, alignment 0,
// font 0 and DefaultCellXFKey.
TEST_F(XFListTest, IndicesTheListLacksReadAsTheDefaultCellFormat) {
    TXLSXFList empty; // no defaults, no records
    EXPECT_FALSE(empty.IsDateFormat(0));
    EXPECT_EQ(empty.GetNumberFormatIndex(7), 0);
    EXPECT_EQ(empty.GetHorizontalAlign(400), 0);
    EXPECT_EQ(empty.XFKey(-1), DefaultCellXFKey);
    EXPECT_EQ(List.GetFontIndex(List.Count() + 5), 0);
}

// LoadDefaults files 16 XFs, six styles, four fonts and the built-in formats. ResetFormats empties
// the XFs, styles and fonts, while the fixed counts stay 16 and 4.
TEST(XFListDefaults, LoadDefaultsThenReset) {
    TXLSXFList list;
    list.LoadDefaults();
    EXPECT_EQ(list.Count(), 16);
    // Keys 0 and 7 differ only in their last two digits, and XF 15 holds the default cell key.
    EXPECT_EQ(list.KeyOf(0), u"000000001FFFF20000000000000000000000020C000");
    EXPECT_EQ(list.KeyOf(7), u"000000001FFFF20000000000000000000000020C0F4");
    EXPECT_EQ(list.KeyOf(15), DefaultCellXFKey);
    EXPECT_EQ(list.UsedCount(), 0);
    EXPECT_FALSE(list.IsDateFormat(0));
    EXPECT_EQ(list.GetHorizontalAlign(0), 0);

    const TXLSStyles& styles = list.Styles();
    const int expectXF[] = {10, 12, 11, 13, 14, 0};
    ASSERT_EQ(styles.Count(), 6);
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(styles.StyleXF(p), expectXF[p]) << p;
    }
    // A position past the six styles reads XF 0.
    EXPECT_EQ(styles.StyleXF(6), 0);
    EXPECT_EQ(styles.Item(0)->Key, u"03");

    const TXLSFontList& fonts = list.Fonts();
    EXPECT_EQ(fonts.Count(), 4);
    EXPECT_EQ(fonts.KeyOf(3), DefaultFontKey);
    // IndexOfKey answers 0 even though font 3 also holds the key.
    EXPECT_EQ(fonts.IndexOfKey(DefaultFontKey), 0);
    EXPECT_EQ(fonts.FixedCount(), 4);

    TXLSNumFormatList& formats = list.NumberFormats();
    EXPECT_EQ(formats.GetString(5), u"(\"$\"#,##0_);(\"$\"#,##0)");
    EXPECT_EQ(formats.GetString(9), u"0%");
    EXPECT_EQ(formats.GetString(30), u"");
    // Text that matches a built-in returns that index. A new text gets 164, and adding it again
    // returns 164 instead of a second entry.
    EXPECT_EQ(formats.Add(u"0.00"), 2);
    EXPECT_EQ(formats.Add(u"General"), 0);
    EXPECT_EQ(formats.Add(u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"), 42);
    EXPECT_EQ(formats.Add(u"0.0000"), 164);
    EXPECT_EQ(formats.Add(u"0.0000"), 164);

    list.ResetFormats();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Base(), 0);
    EXPECT_EQ(list.FixedCount(), 16);
    EXPECT_EQ(list.Styles().Count(), 0);
    EXPECT_EQ(list.Fonts().Count(), 0);
    EXPECT_EQ(list.Fonts().FixedCount(), 4);
    // After the reset, format 5 has a different text without the leading parenthesis. The custom
    // 0.0000 is gone, so it is filed at 164 anew.
    EXPECT_EQ(list.NumberFormats().GetString(5), u"\"$\"#,##0_);(\"$\"#,##0)");
    EXPECT_EQ(list.NumberFormats().Add(u"0.0000"), 164);
    // Records filed after the reset: counted from XF 16 and font 4.
    list.SetXFFromRecord(0, Biff8Xf({}), Biff8);
    list.SetXFFromRecord(16, Biff8Xf({}), Biff8);
    // Filing at XF 0 does not count as used, while filing at 16 does.
    EXPECT_EQ(list.UsedCount(), 1);
}

TEST(XFListSetters, SettersFileChangedKeysAndMoveUses) {
    TXLSXFList list;
    list.LoadDefaults();
    // Changing XF 0's format files a new key at 16, the first index after the defaults, with one
    // use. The new text gets format 164.
    const int dated = list.SetNumberFormat(0, u"yyyy-mm-dd", false);
    EXPECT_EQ(dated, 16);
    EXPECT_TRUE(list.IsDateFormat(dated));
    EXPECT_EQ(list.GetNumberFormat(dated), u"yyyy-mm-dd");
    EXPECT_EQ(list.GetNumberFormatIndex(dated), 164);
    EXPECT_EQ(list.EntryAt(16)->Usage, 1);

    // Same change again from XF 0: the key is found, one more use.
    EXPECT_EQ(list.SetNumberFormat(0, u"yyyy-mm-dd", false), 16);
    EXPECT_EQ(list.EntryAt(16)->Usage, 2);

    // The change moves one use from 16 to the new XF 17, which keeps the date format.
    const int right = list.SetHorizontalAlign(dated, 3, true);
    EXPECT_EQ(right, 17);
    EXPECT_EQ(list.GetHorizontalAlign(right), 3);
    EXPECT_TRUE(list.IsDateFormat(right)); // other groups carried over
    EXPECT_EQ(list.EntryAt(16)->Usage, 1);
    // Wrapping 17 gives XF 18, which carries both alignment 3 and the date.
    EXPECT_EQ(list.SetWrapText(right, true, true), 18);
    EXPECT_TRUE(list.GetWrapText(18));
    EXPECT_EQ(list.GetHorizontalAlign(18), 3);

    const std::u16string bold = u"00C800001000000000000Arial";
    // The font key is not in the list yet, so it is added after the four fixed fonts, at 4, and
    // reading it back shows bold.
    const int boldXF = list.SetFont(0, bold, false);
    EXPECT_EQ(list.GetFontIndex(boldXF), 4);
    EXPECT_TRUE(list.Fonts().Describe(list.GetFontIndex(boldXF)).Bold);
}

TEST(PaletteTest, DefaultsAndPaletteRecord) {
    TXLSPalette palette;
    // Entries hold red in the low byte. Index 64 lies past the table and reads 0.
    EXPECT_EQ(palette.Entry(0), 0x000000u);
    EXPECT_EQ(palette.Entry(2), 0x0000FFu);  // red, red in the low byte
    EXPECT_EQ(palette.Entry(12), 0xFF0000u); // blue
    EXPECT_EQ(palette.Entry(63), 0x333333u);
    EXPECT_EQ(palette.Entry(64), 0u);

    // The record is a 16-bit count followed by four bytes per colour. Colour i goes to entry 8 +
    // i: entry 8 gets red 1 and blue 0x80, giving 0x800001, and entry 63 gets red 0x38.
    Bytes rec(2 + 57 * 4, 0);
    PutU16(rec, 0, 57);
    for (std::size_t i = 0; i < 57; ++i) {
        rec[2 + 4 * i] = static_cast<std::uint8_t>(i + 1); // red
        rec[2 + 4 * i + 2] = 0x80;                         // blue
    }
    palette.ReadPaletteRecord(rec);
    EXPECT_EQ(palette.Entry(7), 0xFFFF00u); // cyan: entries below 8 unchanged
    EXPECT_EQ(palette.Entry(8), 0x800001u);
    EXPECT_EQ(palette.Entry(63), 0x800038u);

    // A count beyond the record's bytes reads only the colours present.
    palette.Reset();
    // Two full colours of 0xAA bytes follow the count, then three bytes, too few for a third.
    // Entries 8 and 9 become 0xAAAAAA without the fourth byte, and entry 10 keeps its default.
    Bytes cut(2 + 4 * 2 + 3, 0xAA);
    PutU16(cut, 0, 56);
    palette.ReadPaletteRecord(cut);
    EXPECT_EQ(palette.Entry(9), 0xAAAAAAu);
    EXPECT_EQ(palette.Entry(10), TXLSPalette::Defaults()[10]);
    // A one-byte record holds no full count and changes nothing.
    palette.ReadPaletteRecord(Bytes{1}); // not even a count
    EXPECT_EQ(palette.Entry(9), 0xAAAAAAu);
    // Index 0 maps to -4142 and 64 to -4105, the value Describe gives for colour 0x7FFF. Index 5
    // stays 5, while 10 becomes 3.
    EXPECT_EQ(BorderColorToRange(0), -4142);
    EXPECT_EQ(BorderColorToRange(64), -4105);
    EXPECT_EQ(BorderColorToRange(5), 5);
    EXPECT_EQ(BorderColorToRange(10), 3);
}

} // namespace
} // namespace xls
