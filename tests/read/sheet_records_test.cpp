// Worksheet records: cells, texts, notes, hyperlinks, rows and columns, view and print settings.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"

#include <gtest/gtest.h>

namespace xls::test {
namespace {

// Builds the row, column and XF words that open every cell record body; it returns the bytes so a
// test can chain the record's own fields after them.
TBytes CellHead(int row, int col, int xf) {
    TBytes b;
    b.U16(static_cast<unsigned>(row))
        .U16(static_cast<unsigned>(col))
        .U16(static_cast<unsigned>(xf));
    return b;
}

// Looks the cell up by 0-based row and column on sheet 1 and returns -1 when nothing is stored
// there, so an absent cell can be told apart from one with XF 0.
int CellXF(const TReadResult& r, int row, int col) {
    const TXLSCellRef* cell = r.Sheet(1)->CellHeap().FindCell(row, col);
    return cell != nullptr ? cell->XF : -1;
}

TEST(CellRecordsTest, ValuesAndFormats) {
    TBiffBuilder s;
    s.Number(0, 0, 21, 2.5);
    // RK 0xFFFFFF9E has its low two bits set to 2, meaning an integer that is not divided by 100;
    // shifting the signed value right by two gives -98 >> 2 = -25.
    s.Rk(1, 0, 22, 0xFFFFFF9Eu);
    s.Blank(2, 0, 23);
    // A LABEL whose text starts with "=" stays text: the expected value below is a text cell, not
    // a formula.
    s.Label(3, 0, 24, "=A1+1", true);
    s.Label(4, 0, 25, "'quoted", true);
    // RSTRING: the text, then formatting runs that are not read.
    s.Record(rtRString, CellHead(5, 0, 26).Str16("rich", true).U16(1).U32(0x00050000).Data());
    // MULRK: three numbers from column 2, each with its own XF; the last-column word closes it.
    s.Record(rtMulRk, CellHead(6, 2, 30)
                          .U32(0x00000192u)
                          .U16(31)
                          .U32(0x3FF00001u)
                          .U16(32)
                          .U32(0xFFFFFFFEu)
                          .U16(4)
                          .Data());
    // MULBLANK: two blanks from column 1.
    s.Record(rtMulBlank, CellHead(7, 1, 40).U16(41).U16(2).Data());
    const TReadResult r = ReadOneSheet(s.Stream());
    ASSERT_EQ(r.Result, xrOk);

    struct Case {
        int row, col; // 0-based
        TXLSValue value;
        int xf;
    };
    // Rows and columns here are 0-based, while r.Value takes 1-based ones, hence the +1 in the
    // loop.
    const Case cases[] = {
        {0, 0, TXLSValue::Number(2.5), 21},
        {1, 0, TXLSValue::Number(-25), 22},
        {2, 0, TXLSValue(), 23},
        {3, 0, TXLSValue::Text(u"=A1+1"), 24},
        {4, 0, TXLSValue::Text(u"'quoted"), 25},
        {5, 0, TXLSValue::Text(u"rich"), 26},
        {6, 2, TXLSValue::Number(100), 30},
        {6, 3, TXLSValue::Number(0.01), 31},
        {6, 4, TXLSValue::Number(-1), 32},
        {7, 1, TXLSValue(), 40},
        {7, 2, TXLSValue(), 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
        const TXLSValue v = r.Value(1, c.row + 1, c.col + 1);
        EXPECT_EQ(v.Kind(), c.value.Kind());
        // Numbers are compared with EXPECT_DOUBLE_EQ because 0.01 comes from a division by 100 and
        // need not equal the literal bit for bit; every other kind is compared whole.
        if (c.value.Kind() == TXLSValueKind::vkNumber && v.Kind() == TXLSValueKind::vkNumber) {
            EXPECT_DOUBLE_EQ(v.AsNumber(), c.value.AsNumber());
        } else {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(CellXF(r, c.row, c.col), c.xf);
    }
    // The MULRK ends at column 4, so column 5 of row 6 must have no cell at all.
    EXPECT_EQ(CellXF(r, 6, 5), -1); // MULRK stores exactly its entries
    // The MULBLANK ends at column 2, so column 3 of row 7 stays empty.
    EXPECT_EQ(CellXF(r, 7, 3), -1);
}

TEST(CellRecordsTest, LabelFlagsAndVersions) {
    struct Case {
        const char* name;
        std::uint16_t version;
        std::string body;
        std::u16string text;
    };
    // Each body is a complete LABEL record. In BIFF8 an 8-bit character is the low byte of its
    // UTF-16 code, so 0xE9 reads as U+00E9. BIFF5 text has no flags byte and goes through a code
    // page in which 0x80 reads as the euro sign. When the count runs past the record, only whole
    // characters are kept: the lone trailing byte "z" after "xy" is dropped.
    const Case cases[] = {
        {"BIFF8 8-bit", 0x0600, CellHead(0, 0, 0).Str16("caf\xE9", true).Data(), u"caf\u00e9"},
        {"BIFF8 UTF-16", 0x0600, CellHead(0, 0, 0).Str16Wide(u"\u4e2d\u6587").Data(),
         u"\u4e2d\u6587"},
        {"BIFF8 flags 2 gives an empty text", 0x0600,
         CellHead(0, 0, 0).U16(2).U8(2).Raw("ab").Data(), u""},
        {"BIFF5 without flags byte", 0x0500, CellHead(0, 0, 0).Str16("\x80uro", false).Data(),
         u"\u20acuro"},
        {"count beyond the record keeps the characters present", 0x0600,
         CellHead(0, 0, 0).U16(200).U8(0).Raw("abc").Data(), u"abc"},
        {"count beyond the record, UTF-16", 0x0600,
         CellHead(0, 0, 0).U16(9).U8(1).Wide(u"xy").Raw("z").Data(), u"xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TReadResult r =
            ReadOneSheet(TBiffBuilder().Record(rtLabel, c.body).Stream(), c.version);
        ASSERT_EQ(r.Result, xrOk);
        EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Text(c.text));
    }
}

// The sequence is built so that a buffer reused between records would show through. A long text
// comes first, then shorter ones, then an empty one, and the cut-short record in row 6 is followed
// by one more label.
TEST(CellRecordsTest, EachLabelOfASheetKeepsItsOwnText) {
    // Long, shorter, empty, unusable, UTF-16 and cut-short texts one after another: nothing of a
    // text read before may show in the next one.
    for (const std::uint16_t version : {std::uint16_t{0x0500}, std::uint16_t{0x0600}}) {
        const bool biff8 = version == 0x0600;
        SCOPED_TRACE(version);
        TBiffBuilder s;
        s.Label(0, 0, 0, "a rather long label text", biff8);
        s.Label(1, 0, 0, "short", biff8);
        s.Label(2, 0, 0, "", biff8);
        s.Label(3, 0, 0, "caf\xE9", biff8);
        if (biff8) {
            s.Record(rtLabel, CellHead(4, 0, 0).Str16Wide(u"\u4e2d\u6587").Data());
            s.Record(rtLabel, CellHead(5, 0, 0).U16(2).U8(2).Raw("ab").Data()); // flags 2
        } else {
            s.Label(4, 0, 0, "x", false);
            s.Label(5, 0, 0, "", false);
        }
        // The count of 200 is far past the record: BIFF8 gets a flags byte of 0 before "ab", BIFF5
        // gets the bytes alone, and both must read as "ab".
        s.Record(rtLabel,
                 CellHead(6, 0, 0).U16(200).Raw(biff8 ? std::string("\0ab", 3) : "ab").Data());
        s.Label(7, 0, 0, "z", biff8);
        const TReadResult r = ReadOneSheet(s.Stream(), version);
        ASSERT_EQ(r.Result, xrOk);
        const std::u16string expected[] = {
            u"a rather long label text",    u"short", u"",   u"caf\u00e9",
            biff8 ? u"\u4e2d\u6587" : u"x", u"",      u"ab", u"z"};
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(r.Value(1, row + 1, 1), TXLSValue::Text(expected[row])) << row;
        }
    }
}

// Each malformed record in rows 0 to 6 must be dropped without a cell, and the read must still
// succeed.
TEST(CellRecordsTest, ShortAndOutOfSheetRecordsStoreNothing) {
    TBiffBuilder s;
    s.Record(rtNumber, CellHead(0, 0, 0).U32(0).Data());  // 10 of 14 bytes
    s.Record(rtRK, CellHead(1, 0, 0).U16(0).Data());      // 8 of 10 bytes
    s.Record(rtLabelSST, CellHead(2, 0, 0).Data());       // no string number
    s.Record(rtBlank, TBytes().U16(3).U16(0).Data());     // no XF
    s.Record(rtMulRk, TBytes().U16(4).U16(0).Data());     // below 6 bytes
    s.Record(rtFormula, CellHead(5, 0, 0).F64(0).Data()); // no token length
    // Column 256 lies past the last column, 255.
    s.Number(6, 256, 0, 1);                               // column 256
    // A MULRK from column 254 to 256 holds RK values 2, 6 and 10, that is 0, 1 and 2. Only columns
    // 254 and 255 lie inside the sheet.
    s.Record(rtMulRk, CellHead(7, 254, 0).U32(2).U16(0).U32(6).U16(0).U32(10).U16(256).Data());
    // Row 65535, column 255 is the last valid cell, so it must be kept, unlike column 256.
    s.Number(65535, 255, 0, 9); // last cell of the sheet
    const TReadResult r = ReadOneSheet(s.Stream());
    ASSERT_EQ(r.Result, xrOk);
    for (int row = 0; row <= 6; ++row) {
        EXPECT_EQ(r.Sheet(1)->CellHeap().FindCell(row, 0), nullptr) << row;
    }
    // The MULRK entries past column 255 are left out; those inside the sheet are stored.
    EXPECT_EQ(r.Value(1, 8, 255), TXLSValue::Number(0));
    EXPECT_EQ(r.Value(1, 8, 256), TXLSValue::Number(1));
    EXPECT_EQ(r.Value(1, 65536, 256), TXLSValue::Number(9));
    // The three stored cells are the two MULRK entries inside the sheet and the last cell of the
    // sheet.
    EXPECT_EQ(r.Sheet(1)->CellHeap().CellCount(), 3u);
}

// A BIFF8 NOTE carries only an object id; its text comes from the TXO that follows the OBJ with
// that id. The TXO text is its second piece after a flags byte (0 for 8-bit, 1 for UTF-16), and
// its 18-byte head and trailing 16 bytes add nothing to the text.
TEST(NoteTest, Biff8NoteTextComesFromTheTextBoxBeforeIt) {
    TBiffBuilder s;
    s.Number(1, 1, 0, 3);
    s.Record(rtMsoDrawing, TBytes().U32(0xF004000Fu).U32(0).Data());
    // OBJ: first sub-record ftCmo (id 0x15, size 0x12), object type, object id 7.
    s.Record(rtObj, TBytes().U16(0x15).U16(0x12).U16(0x19).U16(7).Zeros(14).Data());
    s.Record(rtMsoDrawing, TBytes().U32(0xF00D0000u).U32(0).Data());
    s.Pieces(rtTxo, {TBytes().Zeros(18).Data(), TBytes().U8(0).Raw("Remember").Data(),
                     TBytes().Zeros(16).Data()});
    // A second text box in UTF-16.
    s.Record(rtMsoDrawing, TBytes().U32(0xF004000Fu).Data());
    s.Record(rtObj, TBytes().U16(0x15).U16(0x12).U16(0x19).U16(8).Zeros(14).Data());
    s.Record(rtMsoDrawing, TBytes().U32(0xF00D0000u).U8(0).Data());
    s.Pieces(rtTxo, {TBytes().Zeros(18).Data(), TBytes().U8(1).Wide(u"\u00fcber").Data()});
    // This note at row 1, column 1 names object 7, the first text box, and also carries an author.
    s.Record(rtNote, TBytes().U16(1).U16(1).U16(0).U16(7).Str16("author", true).Data());
    // This note names object 8, the UTF-16 text box.
    s.Record(rtNote, TBytes().U16(4).U16(2).U16(0).U16(8).Data());
    // No text box has id 99, yet the note is still stored, with an empty text.
    s.Record(rtNote, TBytes().U16(5).U16(2).U16(0).U16(99).Data()); // no text collected
    const TReadResult r = ReadOneSheet(s.Stream());
    ASSERT_EQ(r.Result, xrOk);
    TXLSCellHeap& heap = r.Sheet(1)->CellHeap();
    ASSERT_NE(heap.FindComment(1, 1), nullptr);
    EXPECT_EQ(heap.FindComment(1, 1)->Text, u"Remember");
    EXPECT_EQ(r.Value(1, 2, 2), TXLSValue::Number(3)); // the note leaves the value alone
    ASSERT_NE(heap.FindComment(4, 2), nullptr);
    EXPECT_EQ(heap.FindComment(4, 2)->Text, u"\u00fcber");
    ASSERT_NE(heap.FindComment(5, 2), nullptr);
    EXPECT_EQ(heap.FindComment(5, 2)->Text, u"");
}

// A NUMBER record between the OBJ and the TXO breaks the link between them. The note for object 7
// is still created but gets no text, and "lost" is never attached.
TEST(NoteTest, TrackerResetsOnAnyOtherRecord) {
    TBiffBuilder s;
    s.Record(rtMsoDrawing, TBytes().U32(0xF004000Fu).Data());
    s.Record(rtObj, TBytes().U16(0x15).U16(0x12).U16(0x19).U16(7).Zeros(14).Data());
    s.Number(0, 0, 0, 1); // breaks the sequence
    s.Record(rtMsoDrawing, TBytes().U32(0xF00D0000u).U8(0).Data());
    s.Pieces(rtTxo, {TBytes().Zeros(18).Data(), TBytes().U8(0).Raw("lost").Data()});
    s.Record(rtNote, TBytes().U16(1).U16(1).U16(0).U16(7).Data());
    const TReadResult r = ReadOneSheet(s.Stream());
    ASSERT_NE(r.Sheet(1)->CellHeap().FindComment(1, 1), nullptr);
    EXPECT_EQ(r.Sheet(1)->CellHeap().FindComment(1, 1)->Text, u"");
}

// In BIFF5 the NOTE record itself holds the text, as a 16-bit count and bytes without a flags
// byte, after the row and column.
TEST(NoteTest, Biff5NoteHoldsItsText) {
    TBiffBuilder s;
    s.Record(rtNote, TBytes().U16(2).U16(3).Str16("Old style", false).Data());
    const TReadResult r = ReadOneSheet(s.Stream(), 0x0500);
    ASSERT_NE(r.Sheet(1)->CellHeap().FindComment(2, 3), nullptr);
    EXPECT_EQ(r.Sheet(1)->CellHeap().FindComment(2, 3)->Text, u"Old style");
}

// HLINK record bodies.
TBytes HLinkHead(int row, int col, std::uint32_t flags) {
    // The area is written as first row, last row, first column, last column, so each link covers
    // one cell; the class id and the words 2 and flags follow it.
    TBytes b;
    b.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(row));
    b.U16(static_cast<unsigned>(col)).U16(static_cast<unsigned>(col));
    b.U32(0x79EAC9D0u).U32(0x11CEBAF9u).U32(0xAA00828Cu).U32(0x0BA94B00u); // StdLink class id
    b.U32(2).U32(flags);
    return b;
}
// Writes a character count that includes the closing NUL, then the UTF-16 characters and the NUL,
// so "Example" is counted as 8.
TBytes& Counted(TBytes& b, std::u16string_view text) {
    return b.U32(static_cast<std::uint32_t>(text.size() + 1)).Wide(text).U16(0);
}

TEST(HyperlinkTest, KindsAndTooltip) {
    // With flags 0x17, a description and a URL moniker, this link must read as kind 0.
    TBytes url = HLinkHead(0, 0, 0x17);
    Counted(url, u"Example");
    url.U32(0x79EAC9E0u).U32(0x11CEBAF9u).U32(0xAA00828Cu).U32(0x0BA94B00u);
    url.U32(2 * 20).Wide(u"http://example.com/").U16(0);
    // With flags 0x01, a file moniker with an 8-bit path and a UTF-16 copy of it reads as kind 2,
    // with "book.xls" as its address.
    TBytes file = HLinkHead(1, 0, 0x01);
    file.U32(0x00000303u).U32(0).U32(0xC0).U32(0x46000000u).U16(0);
    file.U32(9).Raw("book.xls").U8(0).Zeros(24).U32(4 + 2 + 16).U32(16).U16(3).Wide(u"book.xls");
    // Flag 0x100 with a counted UNC path reads as kind 1.
    TBytes plain = HLinkHead(2, 0, 0x100);
    Counted(plain, u"\\\\server\\share");
    // Flag 0x08 with a counted text mark reads as kind 3, the text going to Location.
    TBytes location = HLinkHead(3, 0, 0x08);
    Counted(location, u"Sheet2!A1");
    TBytes tip;
    // This tooltip's cell range is row 3, column 0, the cell of the location link, which is where
    // the test expects it to land.
    tip.U16(0x0800).U16(3).U16(3).U16(0).U16(0).Wide(u"Go there").U16(0);

    TBiffBuilder s;
    s.Record(rtHLink, url).Record(rtHLink, file).Record(rtHLink, plain);
    s.Record(rtHLink, location).Record(rtHLinkTooltip, tip);
    // An HLINK followed by a CONTINUE record is dropped whole, although its first piece is a valid
    // link.
    s.Pieces(rtHLink, {location.Data(), "x"}); // with a CONTINUE record: ignored
    // A text count of 0x7FFFFFFF cannot fit in the record, so this link is not stored either; only
    // the first four links remain.
    s.Record(rtHLink, HLinkHead(4, 0, 0x08).U32(0x7FFFFFFF).Data()); // count beyond the record
    const TReadResult r = ReadOneSheet(s.Stream());
    ASSERT_EQ(r.Result, xrOk);
    const auto& links = r.Sheet(1)->Hyperlinks();
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0].LinkKind, 0);
    EXPECT_EQ(links[0].Description, u"Example");
    EXPECT_EQ(links[0].Address, u"http://example.com/");
    EXPECT_EQ(links[1].LinkKind, 2);
    EXPECT_EQ(links[1].Address, u"book.xls");
    EXPECT_EQ(links[1].FirstRow, 1);
    EXPECT_EQ(links[2].LinkKind, 1);
    EXPECT_EQ(links[2].Address, u"\\\\server\\share");
    EXPECT_EQ(links[3].LinkKind, 3);
    EXPECT_EQ(links[3].Location, u"Sheet2!A1");
    EXPECT_EQ(links[3].Tooltip, u"Go there");
    EXPECT_EQ(links[3].Index, 4);
}

TEST(HeaderFooterTest, SplitIntoSections) {
    struct Case {
        std::u16string text;
        std::u16string left, centre, right;
    };
    // "&&" escapes an ampersand and so does not start a section. Once &R is seen the right section
    // takes everything after it, and an &R with nothing after it leaves the whole text in the left
    // section.
    const Case cases[] = {
        {u"&LLeft&CCentre&RRight", u"Left", u"Centre", u"Right"},
        {u"No codes at all", u"", u"", u""},
        {u"&LA&&RB", u"A&&RB", u"", u""}, // "&&R" is an ampersand and an R
        {u"&CPage &P of &N", u"", u"Page &P of &N", u""},
        {u"&LFirst&R&D", u"First", u"", u"&D"},
        {u"&R&D&LFirst", u"", u"", u"&D&LFirst"}, // the right section takes the rest
        {u"&Lx&R", u"x&R", u"", u""},             // an empty right section leaves the text whole
    };
    for (const Case& c : cases) {
        // Narrowing each UTF-16 unit to a char is enough for the trace, because every case text is
        // ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const auto s = TXLSReader::SplitHeaderFooter(c.text);
        EXPECT_EQ(s.Left, c.left);
        EXPECT_EQ(s.Centre, c.centre);
        EXPECT_EQ(s.Right, c.right);
    }
}

TEST(PageSetupTest, PrintRecordsReachThePageSetup) {
    for (const std::uint16_t version : {std::uint16_t{0x0500}, std::uint16_t{0x0600}}) {
        SCOPED_TRACE(version);
        const bool biff8 = version == 0x0600;
        TBiffBuilder s;
        // BIFF8 strings carry a 16-bit count and a flags byte, while BIFF5 strings here use an
        // 8-bit count and no flags byte.
        s.Record(rtHeader, biff8 ? TBytes().Str16("&LLeft&CCentre&RRight", true).Data()
                                 : TBytes().Str8("&LLeft&CCentre&RRight", false).Data());
        s.Record(rtFooter, biff8 ? TBytes().Str16("&CPage", true).Data()
                                 : TBytes().Str8("&CPage", false).Data());
        s.Record(rtLeftMargin, TBytes().F64(0.25).Data());
        s.Record(rtBottomMargin, TBytes().F64(1.5).Data());
        s.Record(rtHCenter, TBytes().U16(1).Data());
        s.Record(rtPrintGridlines, TBytes().U16(1).Data());
        // WSBOOL 0x0100 is the word that the check below reads back as FitToPages.
        s.Record(rtWsBool, TBytes().U16(0x0100).Data());
        // SETUP fields in order: paper size 9, scale 85, first page 1, fit to 2 pages wide and 3
        // tall, options 0x0002, two resolutions, header margin 0.3, footer margin 0.4, copies 1.
        // The assertions pair each value with its field.
        s.Record(rtSetup, TBytes()
                              .U16(9)
                              .U16(85)
                              .U16(1)
                              .U16(2)
                              .U16(3)
                              .U16(0x0002)
                              .U16(600)
                              .U16(600)
                              .F64(0.3)
                              .F64(0.4)
                              .U16(1)
                              .Data());
        const std::size_t entry = biff8 ? 6 : 2;
        TBytes breaks;
        // BIFF8 entries carry the row plus a column range 0 to 255, and BIFF5 entries only the
        // row. The announced count of 3 exceeds the two entries, and only the two present entries
        // may be read.
        breaks.U16(3); // announces 3, holds 2
        for (unsigned row : {10u, 20u}) {
            breaks.U16(row);
            if (biff8) {
                breaks.U16(0).U16(255);
            }
        }
        s.Record(rtHorizontalPageBreaks, breaks);
        (void)entry;
        const TReadResult r = ReadOneSheet(s.Stream(), version);
        ASSERT_EQ(r.Result, xrOk);
        const TXLSPageSetup& p = r.Sheet(1)->PageSetup();
        EXPECT_EQ(p.LeftHeader, u"Left");
        EXPECT_EQ(p.CenterHeader, u"Centre");
        EXPECT_EQ(p.RightHeader, u"Right");
        EXPECT_EQ(p.CenterFooter, u"Page");
        EXPECT_EQ(p.LeftMargin, 0.25);
        EXPECT_EQ(p.BottomMargin, 1.5);
        EXPECT_TRUE(p.CenterHorizontally);
        EXPECT_FALSE(p.CenterVertically);
        EXPECT_TRUE(p.PrintGridlines);
        EXPECT_EQ(p.PaperSize, 9);
        EXPECT_EQ(p.Zoom, 85);
        EXPECT_EQ(p.FitToPagesWide, 2);
        EXPECT_EQ(p.FitToPagesTall, 3);
        EXPECT_EQ(p.Orientation, 1);
        EXPECT_EQ(p.HeaderMargin, 0.3);
        EXPECT_EQ(p.FooterMargin, 0.4);
        EXPECT_TRUE(p.FitToPages);
        EXPECT_EQ(p.RowBreaks, (std::vector<int>{10, 20}));
    }
}

TEST(ViewTest, Window2PaneSelectionZoom) {
    TBiffBuilder s;
    // Options 0x020A, then first visible row 4 and first visible column 2, which the view must
    // report.
    s.Record(rtWindow2, TBytes().U16(0x020A).U16(4).U16(2).U32(0).Data()); // grid, frozen, selected
    // PANE splits after 1 column and 2 rows, which the frozen panes report as FrozenCols 1 and
    // FrozenRows 2.
    s.Record(rtPane, TBytes().U16(1).U16(2).U16(2).U16(1).U8(0).Data());
    // The active reference index 1 picks the second of the two areas, the one at column 2, as the
    // reported selection.
    s.Record(rtSelection, TBytes()
                              .U8(3)
                              .U16(0)
                              .U16(0)
                              .U16(1)
                              .U16(2)
                              .U16(0)
                              .U16(0)
                              .U8(0)
                              .U8(0)
                              .U16(0)
                              .U16(0x3FFF)
                              .U8(2)
                              .U8(2)
                              .Data());
    // SCL is a numerator over a denominator: 3 / 2 gives a zoom of 150.
    s.Record(rtScl, TBytes().U16(3).U16(2).Data());
    // 1 / 20 is 5 %, which is refused, so the zoom stays at 150 from the record before.
    s.Record(rtScl, TBytes().U16(1).U16(20).Data()); // 5 %: refused
    const TReadResult r = ReadOneSheet(s.Stream());
    ASSERT_EQ(r.Result, xrOk);
    IXLSWorksheet& sheet = *r.Sheet(1);
    EXPECT_TRUE(sheet.View().ShowGridlines);
    EXPECT_TRUE(sheet.Selected());
    EXPECT_EQ(sheet.View().FirstVisibleRow, 4);
    EXPECT_EQ(sheet.View().FirstVisibleCol, 2);
    EXPECT_TRUE(sheet.Panes().Frozen);
    EXPECT_EQ(sheet.Panes().FrozenRows, 2);
    EXPECT_EQ(sheet.Panes().FrozenCols, 1);
    EXPECT_EQ(sheet.View().Selection, (TXLSArea{0, 2, 65535, 2}));
    EXPECT_EQ(sheet.View().Zoom, 150);
}

TEST(ViewTest, SelectionIndexBeyondTheRecordIsIgnored) {
    TBiffBuilder s;
    // The active reference index 500 is past the single area the record holds, so the selection
    // stays at its default.
    s.Record(rtSelection,
             TBytes().U8(3).U16(0).U16(0).U16(500).U16(1).U16(1).U16(1).U8(1).U8(1).Data());
    const TReadResult r = ReadOneSheet(s.Stream());
    EXPECT_EQ(r.Sheet(1)->View().Selection, TXLSArea{});
}

TEST(RowColumnTest, RecordsReachTheLists) {
    TBiffBuilder s;
    s.Record(rtDefColWidth, TBytes().U16(8).Data());
    // Flags 0 and height 255 twips; the row-height check below expects 12.75 pt from it.
    s.Record(rtDefaultRowHeight, TBytes().U16(0).U16(255).Data());
    // Columns 2..300: only 2..255 exist.
    s.Record(rtColInfo, TBytes().U16(2).U16(300).U16(4000).U16(17).U16(1).U16(0).Data());
    // Row 3: custom height 600, hidden, own format XF 18.
    s.Record(rtRow, TBytes()
                        .U16(3)
                        .U16(0)
                        .U16(10)
                        .U16(600)
                        .U16(0)
                        .U16(0)
                        .U32(0x00120000u | 0x20u | 0x80u)
                        .Data());
    // Row 4: default height flag.
    s.Record(rtRow, TBytes().U16(4).U16(0).U16(10).U16(0x8000u | 300).U16(0).U16(0).U32(0).Data());
    const TReadResult r = ReadOneSheet(s.Stream());
    ASSERT_EQ(r.Result, xrOk);
    IXLSWorksheet& sheet = *r.Sheet(1);
    EXPECT_EQ(sheet.Columns().ColumnXF(2), 17);
    EXPECT_EQ(sheet.Columns().ColumnXF(255), 17);
    EXPECT_TRUE(sheet.Columns().ColumnHidden(100));
    EXPECT_FALSE(sheet.Columns().ColumnHidden(1));
    // DEFCOLWIDTH 8: 8 x 296 = 2368 units, 8.54 characters; DEFAULTROWHEIGHT 255 twips: 12.75 pt.
    EXPECT_NEAR(sheet.Columns().ColumnWidth(0), 8.54, 1e-5);
    EXPECT_NEAR(sheet.Rows().RowHeight(0), 12.75, 1e-5);
    const TXLSRowInfo* row3 = sheet.Rows().FindRow(3);
    ASSERT_NE(row3, nullptr);
    EXPECT_EQ(row3->Height, 600);
    EXPECT_TRUE(row3->Hidden);
    EXPECT_TRUE(row3->HasXF);
    EXPECT_EQ(row3->XF, 18);
    EXPECT_TRUE(row3->CustomHeight);
    const TXLSRowInfo* row4 = sheet.Rows().FindRow(4);
    ASSERT_NE(row4, nullptr);
    EXPECT_EQ(row4->Height, 300);
    EXPECT_FALSE(row4->CustomHeight);
}

TEST(RowColumnTest, StandardWidth) {
    // No COLINFO is given, so column 7 takes the STANDARDWIDTH of 2340, read back as 8.43
    // characters.
    const TReadResult r =
        ReadOneSheet(TBiffBuilder().Record(rtStandardWidth, TBytes().U16(2340)).Stream());
    ASSERT_EQ(r.Result, xrOk);
    EXPECT_NEAR(r.Sheet(1)->Columns().ColumnWidth(7), 8.43, 1e-5);
}

TEST(MergedCellsTest, AreasAndBoundedCount) {
    TBiffBuilder s;
    s.Number(0, 0, 0, 1).Number(0, 1, 0, 2).Number(5, 5, 0, 3);
    TBytes merged;
    // The announced count of 50 is larger than what the record holds, so only the three areas
    // present may be read. Areas are written as first row, last row, first column, last column.
    merged.U16(50);                            // announces 50 areas, holds 3
    merged.U16(0).U16(1).U16(0).U16(1);        // A1:B2
    merged.U16(5).U16(5).U16(5).U16(300);      // column beyond the sheet: skipped
    // Covering nearly the whole sheet must not cost one entry per cell.
    merged.U16(0).U16(65535).U16(10).U16(255); // K1:IV65536: a big area stays cheap
    s.Record(rtMergedCells, merged);
    const TReadResult r = ReadOneSheet(s.Stream());
    ASSERT_EQ(r.Result, xrOk);
    EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Number(1));
    // B1 lies inside A1:B2, so its value is removed; only the top-left cell keeps its number.
    EXPECT_TRUE(r.Value(1, 1, 2).IsNull()); // merged away
    EXPECT_EQ(r.Value(1, 6, 6), TXLSValue::Number(3));
    // Two areas remain, because the one reaching column 300 is skipped.
    EXPECT_EQ(r.Sheet(1)->CellHeap().MergedAreas().size(), 2u);
}

TEST(ProtectionTest, SheetAndWorkbook) {
    TBiffBuilder globals;
    // PROTECT in the globals protects the workbook, which then reports no password.
    globals.Record(rtProtect, TBytes().U16(1).Data());
    TBiffBuilder s;
    // A PASSWORD record on its own marks the sheet protected and keeps the hash as given.
    s.Record(rtPassword, TBytes().U16(0xCE4B).Data());
    const TReadResult r = ReadOneSheet(s.Stream(), 0x0600, globals.Stream());
    ASSERT_EQ(r.Result, xrOk);
    EXPECT_TRUE(r.Book->Protection().Protected);
    EXPECT_FALSE(r.Book->Protection().HasPassword());
    EXPECT_TRUE(r.Sheet(1)->Protection().Protected);
    EXPECT_EQ(r.Sheet(1)->Protection().PasswordHash, 0xCE4B);
}

} // namespace
} // namespace xls::test
