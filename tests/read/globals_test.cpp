// Workbook-globals records: sheets, fonts, formats, styles, colours, external sheet references.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"
#include "xls/model/vxlsxf.h"
#include "xls/read/xlsExtern.h"

#include <gtest/gtest.h>

namespace xls::test {
namespace {

// A FONT record body: height 200, no attributes, weight 400, then the name.
TBytes FontHead() {
    TBytes b;
    b.U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0);
    return b;
}

// Each case writes one BOUNDSHEET per pair and expects only the kind-0 sheets, in file order. A
// name that is not kept leaves the generated "SheetN", where N is the sheet's 1-based position. So
// a repeated "Data" in second place reads "Sheet2", and 32 characters are refused while 31 are
// kept.
TEST(GlobalsTest, BoundSheetKindsAndNames) {
    struct Case {
        const char* name;
        std::uint16_t version;
        std::vector<std::pair<std::string, int>> sheets; // name, kind
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {"chart and macro sheets add nothing",
         0x0600,
         {{"Data", 0}, {"Chart", 2}, {"Macro", 1}, {"VB", 6}},
         {u"Data"}},
        {"names compare exactly", 0x0600, {{"Data", 0}, {"data", 0}}, {u"Data", u"data"}},
        {"a repeated name keeps the generated one",
         0x0600,
         {{"Data", 0}, {"Data", 0}},
         {u"Data", u"Sheet2"}},
        {"invalid characters and length keep the generated name",
         0x0600,
         {{"a:b", 0}, {std::string(32, 'x'), 0}, {std::string(31, 'y'), 0}},
         {u"Sheet1", u"Sheet2", std::u16string(31, u'y')}},
        {"BIFF5 names have no flags byte", 0x0500, {{"Caf\xE9", 0}}, {u"Caf\u00e9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBiffBuilder b;
        b.Bof(c.version, bkGlobals);
        for (const auto& [name, kind] : c.sheets) {
            // The second argument adds the BIFF8 flags byte before the name only for version
            // 0x0600. BIFF5 names are single bytes, so 0xE9 must come back as U+00E9.
            b.BoundSheet(name, c.version == 0x0600, static_cast<std::uint8_t>(kind));
        }
        b.Eof();
        const TReadResult r = ReadBiff(b.Stream());
        ASSERT_EQ(r.Result, xrOk);
        // The chart, macro and VB kinds create no sheet, so the first case expects a count of 1
        // from four records.
        ASSERT_EQ(r.SheetCount(), static_cast<int>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(r.Sheet(static_cast<int>(i) + 1)->Name(), c.expected[i]);
        }
    }
}

TEST(GlobalsTest, Biff8SheetNameInUtf16) {
    TBiffBuilder b;
    b.Bof(0x0600, bkGlobals);
    // This BOUNDSHEET is written by hand: stream position 0, two zero bytes (a worksheet), then a
    // name whose characters are all above 0xFF, so it only survives if the UTF-16 form is decoded.
    b.Record(rtBoundSheet, TBytes().U32(0).U8(0).U8(0).Str8Wide(u"\u0394\u03b5\u03bb\u03c4\u03b1"));
    b.Eof();
    const TReadResult r = ReadBiff(b.Stream());
    ASSERT_EQ(r.SheetCount(), 1);
    EXPECT_EQ(r.Sheet(1)->Name(), u"\u0394\u03b5\u03bb\u03c4\u03b1");
}

// The first FONT is always valid, and the second comes from the case. A result of 1 means the read
// succeeded; -1 means the rejected font ended it, so the BOUNDSHEET after it is never reached.
TEST(GlobalsTest, FontRecordsFillPositionsAndAMalformedOneEndsTheRead) {
    struct Case {
        const char* name;
        std::uint16_t version;
        std::string body;
        int result;
    };
    const Case cases[] = {
        {"BIFF8 UTF-16 name of exact length", 0x0600, FontHead().Str8Wide(u"Arial").Data(), 1},
        {"BIFF8 8-bit name of exact length", 0x0600, FontHead().Str8("Arial", true).Data(), 1},
        {"BIFF8 UTF-16 name with one byte more", 0x0600, FontHead().Str8Wide(u"Arial").U8(0).Data(),
         -1},
        {"BIFF8 name shorter than announced", 0x0600, FontHead().U8(9).U8(0).Raw("Ari").Data(), -1},
        {"BIFF5 name of exact length", 0x0500, FontHead().Str8("Arial", false).Data(), 1},
        {"shorter than 15 bytes", 0x0600, TBytes().U16(200).U16(0).Data(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBiffBuilder globals;
        globals.Record(rtFont, FontHead().Str8("First", c.version == 0x0600));
        globals.Record(rtFont, c.body);
        // The read ends at a rejected font: the sheet after it is never created.
        globals.BoundSheet("After", c.version == 0x0600);
        const std::string stream =
            TBiffBuilder().Bof(c.version, bkGlobals).Raw(globals.Stream()).Eof().Stream();
        const TReadResult r = ReadBiff(stream);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.SheetCount(), c.result == 1 ? 1 : 0);
        const TXLSFontList& fonts = r.Book->XFList().Fonts();
        // Font 0 is read before the failure in every case, so its key holds the first record's
        // fields and the name "First".
        EXPECT_EQ(fonts.KeyOf(0), u"00C87FFF0000000000000First");
        if (c.result != 1) {
            // After a rejected record, position 1 holds the default font rather than any part of
            // the bad one.
            EXPECT_EQ(fonts.KeyOf(1), DefaultFontKey);
        }
    }
}

// Formats are stored under their file ids 164 and 165, not in order of arrival. Only XF 16 names
// 164 and sets the used-attribute bit, so its number format reads "0.000".
TEST(GlobalsTest, FormatsStylesAndXFKeepFileIndices) {
    TBiffBuilder g;
    g.Record(rtFormat, TBytes().U16(164).Str16("0.000", true));
    g.Record(rtFormat, TBytes().U16(165).Str16Wide(u"yyyy\u5e74"));
    for (int i = 0; i < 17; ++i) {
        // XF i: font 0, number format 164 for XF 16, otherwise 0.
        // XF 16 sets its own number format (used-attribute bit 0 = bit 2 of the byte at 9).
        g.Record(rtXF, TBytes()
                           .U16(0)
                           .U16(i == 16 ? 164 : 0)
                           .U16(i < 16 ? 0xFFF5 : 0)
                           .Zeros(3)
                           .U8(i == 16 ? 0x04 : 0)
                           .Zeros(10));
    }
    // The 0x8000 bit marks a built-in style for XF 16; the next two bytes (3, 0xFF) complete the
    // record without a name.
    g.Record(rtStyle, TBytes().U16(0x8000u | 16).U8(3).U8(0xFF));
    // A user style for XF 15: a 16-bit name length of 4, a flags byte, then "Mine". With the
    // built-in style above, the count is 2.
    g.Record(rtStyle, TBytes().U16(15).U16(4).U8(0).Raw("Mine"));
    // A zero length adds no style, which is why the count stays at 2.
    g.Record(rtStyle, TBytes().U16(15).U16(0).U8(0)); // empty name: nothing
    const TReadResult r =
        ReadOneSheet(TBiffBuilder().Number(0, 0, 16, 1.5).Stream(), 0x0600, g.Stream());
    ASSERT_EQ(r.Result, xrOk);
    TXLSXFList& xf = r.Book->XFList();
    EXPECT_EQ(xf.NumberFormats().GetString(164), u"0.000");
    EXPECT_EQ(xf.NumberFormats().GetString(165), u"yyyy\u5e74");
    EXPECT_EQ(xf.GetNumberFormat(16), u"0.000");
    EXPECT_EQ(xf.Styles().Count(), 2);
}

TEST(GlobalsTest, Biff5UserStyleName) {
    TBiffBuilder g;
    // A BIFF5 user style has an 8-bit length and no flags byte before the name, and it is still
    // counted as one style.
    g.Record(rtStyle, TBytes().U16(20).U8(4).Raw("Name"));
    const TReadResult r = ReadOneSheet("", 0x0500, g.Stream());
    ASSERT_EQ(r.Result, xrOk);
    ASSERT_EQ(r.Book->XFList().Styles().Count(), 1);
}

// PALETTE entries replace colours from index 8 on. Entry i is the bytes (i, 0x10, 0x20), which
// PaletteColor returns with the first byte lowest: entry 55 lands at index 63 as 0x201037.
TEST(GlobalsTest, PaletteReplacesEntriesFromEight) {
    TBytes palette;
    palette.U16(56);
    for (int i = 0; i < 56; ++i) {
        palette.U8(static_cast<unsigned>(i)).U8(0x10).U8(0x20).U8(0);
    }
    // A record that announces more colours than it holds is still read for the colours it has.
    // Here index 8 takes its one colour and later indices keep the first record's values.
    TBytes shortPalette; // announces 60 colours, holds 1
    shortPalette.U16(60).U8(1).U8(2).U8(3).U8(0);
    TBiffBuilder g;
    g.Record(rtPalette, palette).Record(rtPalette, shortPalette);
    const TReadResult r = ReadOneSheet("", 0x0600, g.Stream());
    ASSERT_EQ(r.Result, xrOk);
    EXPECT_EQ(r.Book->PaletteColor(8), 0x030201u); // the second record's only colour
    EXPECT_EQ(r.Book->PaletteColor(9), 0x201001u);
    EXPECT_EQ(r.Book->PaletteColor(63), 0x201037u);
}

TEST(GlobalsTest, ExternSheetResolvesThroughTheReader) {
    TBytes ext;
    // Four entries of three 16-bit fields each (book, first sheet, last sheet): (0,0,0), (0,1,2),
    // (1,0,0) and (0,2,0). Resolve takes a 1-based entry number and returns 1-based sheets.
    ext.U16(4).U16(0).U16(0).U16(0).U16(0).U16(1).U16(2).U16(1).U16(0).U16(0).U16(0).U16(2).U16(0);
    TBiffBuilder g;
    g.Record(rtExternSheet, ext);
    for (const std::uint16_t version : {std::uint16_t{0x0600}, std::uint16_t{0x0500}}) {
        SCOPED_TRACE(version);
        const TReadResult r =
            ReadBiff(MakeWorkbookStream(version, {"A", "B", "C"}, {"", "", ""}, g.Stream()));
        ASSERT_EQ(r.Result, xrOk);
        TXLSExternSheet* table = r.Book->ExternSheet();
        ASSERT_NE(table, nullptr);
        std::int32_t first = 0;
        std::int32_t last = 0;
        if (version == 0x0600) {
            ASSERT_EQ(table->Resolve(1, first, last), 1);
            EXPECT_EQ(first, 1);
            EXPECT_EQ(last, 1);
            ASSERT_EQ(table->Resolve(2, first, last), 1);
            EXPECT_EQ(first, 2);
            EXPECT_EQ(last, 3);
            EXPECT_EQ(table->Resolve(3, first, last), -1); // another workbook's sheet
            ASSERT_EQ(table->Resolve(4, first, last), 1);  // first > last: swapped
            EXPECT_EQ(first, 1);
            EXPECT_EQ(last, 3);
        } else {
            // In BIFF5 this record adds no resolvable entry, so even entry 1 gives -1.
            EXPECT_EQ(table->Resolve(1, first, last), -1); // BIFF5: the formulas add entries
        }
    }
}

TEST(GlobalsTest, EncryptedWorkbookIsRefused) {
    // FILEPASS (RC4 encryption header); the records after it would be ciphertext.
    TBiffBuilder g;
    // The FILEPASS body is three 16-bit ones followed by 48 zero bytes. The read fails at this
    // record, so the BOUNDSHEET after it creates no sheet.
    g.Record(rtFilePass, TBytes().U16(1).U16(1).U16(1).Zeros(48));
    g.BoundSheet("Secret", true);
    const std::string stream = TBiffBuilder().Bof(0x0600, bkGlobals).Raw(g.Stream()).Eof().Stream();
    const TReadResult r = ReadBiff(stream);
    EXPECT_EQ(r.Result, xrFailed);
    EXPECT_EQ(r.SheetCount(), 0);
}

} // namespace
} // namespace xls::test
