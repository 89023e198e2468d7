// A cell's displayed text read from a file: the range's Text through the cell's number format
// (the workbook's own FORMAT texts and the built-in ids), the DATEMODE record's date system, and
// formula cells shown by their evaluated value or error text.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"

#include <gtest/gtest.h>

namespace xls::test {
namespace {

// Globals with FORMAT 164 and XF 0..15 plain, then one XF per entry of `formats` (XF 16 on),
// each setting its own number format.
std::string FormatGlobals(const std::vector<int>& formats, std::string_view extra = {}) {
    TBiffBuilder g;
    g.Raw(extra);
    g.Record(rtFormat, TBytes().U16(164).Str16("yyyy-mm-dd", true));
    g.Record(rtFormat, TBytes().U16(165).Str16Wide(u"[$\u20AC-407] #,##0.00;[Red]-#,##0.00"));
    // A workbook's own text for a built-in id replaces it: id 2 shows three decimals here.
    g.Record(rtFormat, TBytes().U16(2).Str16("0.000", true));
    for (int i = 0; i < 16; ++i) {
        g.Record(rtXF, TBytes().U16(0).U16(0).U16(i < 15 ? 0xFFF5 : 0).Zeros(3).U8(0).Zeros(10));
    }
    for (const int format : formats) {
        g.Record(rtXF, TBytes()
                           .U16(0)
                           .U16(static_cast<unsigned>(format))
                           .U16(0)
                           .Zeros(3)
                           .U8(0x04) // the XF sets its own number format
                           .Zeros(10));
    }
    return g.Stream();
}

// A FORMULA record at (row, col) with XF xf and the given tokens.
std::string Formula(int row, int col, int xf, const std::string& tokens) {
    TBytes b;
    b.U16(static_cast<unsigned>(row))
        .U16(static_cast<unsigned>(col))
        .U16(static_cast<unsigned>(xf));
    b.Zeros(8).U16(0).U32(0);
    b.U16(static_cast<unsigned>(tokens.size())).Raw(tokens);
    return TBiffBuilder().Record(rtFormula, b).Stream();
}

std::string Int(unsigned v) {
    return TBytes().U8(0x1E).U16(v).Data();
}

std::u16string TextAt(const TReadResult& r, int row, int col) {
    TXLSRef<IXLSRange> item = r.Sheet(1)->Cells()->Item(row, col);
    return item ? item->Text() : std::u16string(u"<no range>");
}

TEST(DisplayTextTest, CellsShowTheirValuesThroughTheirFormats) {
    // XF 16: 164 yyyy-mm-dd, 17: 165 euro, 18: 14 short date, 19: 15, 20: 2 (redefined),
    // 21: 10 percent, 22: 49 text.
    const std::string globals = FormatGlobals({164, 165, 14, 15, 2, 10, 49});
    TBiffBuilder s;
    s.Number(0, 0, 16, 45000);
    s.Number(0, 1, 17, -1234.5);
    s.Number(0, 2, 18, 45000);
    s.Number(0, 3, 19, 45000);
    s.Number(0, 4, 20, 1.5);
    s.Number(0, 5, 21, 0.125);
    s.Number(0, 6, 22, 7);
    s.Number(0, 7, 15, 1.0 / 3);
    s.Number(0, 8, 0, 2.5); // no format of its own: XF 15, General
    s.Label(1, 0, 22, "text", true);
    s.Label(1, 1, 15, "plain", true);
    s.Raw(Formula(2, 0, 20, Int(7) + Int(2) + "\x06"));     // 7/2 in 0.000
    s.Raw(Formula(2, 1, 15, Int(1) + Int(0) + "\x06"));     // 1/0
    s.Raw(Formula(2, 2, 16, Int(45000) + Int(1) + "\x03")); // a date by its format
    // Floating-point faults show #NUM!, as a spreadsheet shows LOG10(0) and an overflow.
    s.Raw(Formula(2, 3, 15, Int(0) + std::string("\x41\x17\x00", 3))); // LOG10(0)
    s.Raw(Formula(2, 4, 15, Int(10) + Int(300) + "\x07" + Int(10) + Int(300) + "\x07\x05"));
    const TReadResult r = ReadOneSheet(s.Stream(), 0x0600, globals);
    ASSERT_EQ(r.Result, xrOk);
    const struct {
        int Row, Col;
        std::u16string Shown;
    } cases[] = {
        {1, 1, u"2023-03-15"}, {1, 2, u"-1,234.50"},  {1, 3, u"3/15/2023"}, {1, 4, u"15-Mar-23"},
        {1, 5, u"1.500"},      {1, 6, u"12.50%"},     {1, 7, u"7"},         {1, 8, u"0.333333333"},
        {1, 9, u"2.5"},        {2, 1, u"text"},       {2, 2, u"plain"},     {3, 1, u"3.500"},
        {3, 2, u"#DIV/0!"},    {3, 3, u"2023-03-16"}, {3, 4, u"#NUM!"},     {3, 5, u"#NUM!"},
        {4, 1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Row) + "," + std::to_string(c.Col));
        EXPECT_EQ(TextAt(r, c.Row, c.Col), c.Shown);
    }
    // The colour of the section that showed the value.
    EXPECT_EQ(r.Sheet(1)->CellDisplay(0, 1).Color, 10);
    EXPECT_EQ(r.Sheet(1)->CellDisplay(0, 0).Color, -1);
    // The built-in code shown for id 15 is not the built-in text the date decision reads.
    EXPECT_EQ(r.Book->DisplayFormatCode(19), u"d-mmm-yy");
    EXPECT_EQ(r.Book->XFList().GetNumberFormat(19), u"D-MM-YY");
}

TEST(DisplayTextTest, DateModeChoosesTheDateSystem) {
    const struct {
        const char* What;
        std::string Extra;
        TXLSDateSystem System;
        std::u16string Shown;
    } cases[] = {
        {"no DATEMODE", "", TXLSDateSystem::ds1900, u"2023-03-15"},
        {"DATEMODE 0", TBiffBuilder().Record(rtDateMode, TBytes().U16(0)).Stream(),
         TXLSDateSystem::ds1900, u"2023-03-15"},
        {"DATEMODE 1", TBiffBuilder().Record(rtDateMode, TBytes().U16(1)).Stream(),
         TXLSDateSystem::ds1904, u"2027-03-16"},
        {"short DATEMODE", TBiffBuilder().Record(rtDateMode, TBytes().U8(1)).Stream(),
         TXLSDateSystem::ds1900, u"2023-03-15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TReadResult r = ReadOneSheet(TBiffBuilder().Number(0, 0, 16, 45000).Stream(), 0x0600,
                                           FormatGlobals({164}, c.Extra));
        ASSERT_EQ(r.Result, xrOk);
        EXPECT_EQ(r.Book->DateSystem(), c.System);
        EXPECT_EQ(TextAt(r, 1, 1), c.Shown);
        // The value stays the stored serial either way.
        EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Date(45000));
    }
    // A workbook read again starts from the 1900 system.
    TReadResult r = ReadOneSheet(
        "", 0x0600, FormatGlobals({}, TBiffBuilder().Record(rtDateMode, TBytes().U16(1)).Stream()));
    ASSERT_EQ(r.Book->DateSystem(), TXLSDateSystem::ds1904);
    int format = 0;
    (void)ReadWorkbookStream(*r.Book, AsBytes(MakeWorkbookStream(0x0600, {"S"}, {""}, "")), format);
    EXPECT_EQ(r.Book->DateSystem(), TXLSDateSystem::ds1900);
}

} // namespace
} // namespace xls::test
