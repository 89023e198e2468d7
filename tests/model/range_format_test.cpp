// TXLSFont and TXLSInterior over ranges: values read from the first cell, changes set through new
// XF entries that keep the other groups of each cell's format, exact usage counts, and whole
// columns and rows formatted without making their cells.
#include "xls/model/range_format.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace xls {
namespace {

class RangeFormatTest : public ::testing::Test {
protected:
    TXLSRef<IXLSRange> At(int row, int col) { return sheet.Range(row, col, row, col); }
    TXLSFont FontAt(int row, int col) { return TXLSFont(*At(row, col)); }
    int Usage(int xf) const {
        const TXLSKeyEntry* e = list.EntryAt(xf);
        return e != nullptr ? e->Usage : -1;
    }
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    IXLSWorksheet& sheet = *book->WorkSheets().Add();
    TXLSXFList& list = book->XFList();
};

TEST_F(RangeFormatTest, DefaultFontReads) {
    const TXLSFont font = FontAt(0, 0);
    EXPECT_EQ(font.Name(), u"Arial");
    EXPECT_EQ(font.Size(), 10);
    EXPECT_FALSE(font.Bold());
    EXPECT_FALSE(font.Italic());
    EXPECT_EQ(font.Underline(), 0);
    EXPECT_EQ(font.Color(), 0); // the default font key names palette position 0
    const TXLSInterior fill(*At(0, 0));
    EXPECT_EQ(fill.Pattern(), 0);
    EXPECT_EQ(fill.Color(), -4142);
}

TEST_F(RangeFormatTest, FontChangesKeepTheOtherGroupsAndSharedKeys) {
    // B2 shows dates, C2 is right-aligned; both get their own XF entries first.
    const int dated = list.SetNumberFormat(0, u"yyyy-mm-dd", false);
    const int right = list.SetHorizontalAlign(0, 3, false);
    sheet.SetCellXF(1, 1, dated);
    sheet.SetCellXF(1, 2, right);
    const std::u16string datedKey(list.KeyOf(dated));
    const std::u16string rightKey(list.KeyOf(right));
    const int datedUses = Usage(dated);
    const int rightUses = Usage(right);
    const int before = list.Count();

    TXLSRef<IXLSRange> range = sheet.Range(1, 1, 2, 2); // B2:C3
    TXLSFont font(*range);
    ASSERT_EQ(font.SetBold(true), xrOk);
    ASSERT_EQ(font.SetSize(12.5), xrOk);

    for (int row = 1; row <= 2; ++row) {
        for (int col = 1; col <= 2; ++col) {
            SCOPED_TRACE(row * 10 + col);
            const TXLSFont cell = FontAt(row, col);
            EXPECT_TRUE(cell.Bold());
            EXPECT_EQ(cell.Size(), 12.5);
            EXPECT_EQ(cell.Name(), u"Arial");
            EXPECT_FALSE(cell.Italic());
        }
    }
    EXPECT_FALSE(FontAt(0, 0).Bold()); // outside the range
    EXPECT_FALSE(FontAt(1, 3).Bold());

    // Each cell keeps the rest of its format: B2 is still a date, C2 still right-aligned.
    const int b2 = sheet.EffectiveXF(1, 1);
    const int c2 = sheet.EffectiveXF(1, 2);
    EXPECT_TRUE(book->IsDateXF(b2));
    EXPECT_EQ(list.GetHorizontalAlign(c2), 3);
    EXPECT_FALSE(book->IsDateXF(c2));
    // The old keys are untouched (others may share them); the cells moved to new entries.
    EXPECT_EQ(list.KeyOf(dated), datedKey);
    EXPECT_EQ(list.KeyOf(right), rightKey);
    EXPECT_NE(b2, dated);
    EXPECT_NE(c2, right);
    // B3 and C3 had no format: they share one new entry. Two steps made intermediate entries
    // (bold, then bold and 12.5 points): 3 + 3 new keys in all.
    EXPECT_EQ(sheet.EffectiveXF(2, 1), sheet.EffectiveXF(2, 2));
    EXPECT_EQ(list.Count(), before + 6);
    // Exact counts: every cell holds one use of its entry; the entries left behind hold none.
    EXPECT_EQ(Usage(b2), 1);
    EXPECT_EQ(Usage(c2), 1);
    EXPECT_EQ(Usage(sheet.EffectiveXF(2, 1)), 2);
    EXPECT_EQ(Usage(dated), datedUses - 1);
    EXPECT_EQ(Usage(right), rightUses - 1);
    for (int xf = before; xf < list.Count(); ++xf) {
        const bool held = xf == b2 || xf == c2 || xf == sheet.EffectiveXF(2, 1);
        EXPECT_EQ(Usage(xf) > 0, held) << xf;
    }
    // Setting what a cell has already reuses its entry.
    ASSERT_EQ(font.SetBold(true), xrOk);
    EXPECT_EQ(sheet.EffectiveXF(1, 1), b2);
    EXPECT_EQ(list.Count(), before + 6);
}

TEST_F(RangeFormatTest, FontValuesAndRefusals) {
    TXLSRef<IXLSRange> a1 = At(0, 0);
    TXLSFont font(*a1);
    ASSERT_EQ(font.SetName(u"Courier New"), xrOk);
    ASSERT_EQ(font.SetItalic(true), xrOk);
    ASSERT_EQ(font.SetUnderline(0x22), xrOk);
    ASSERT_EQ(font.SetColor(10), xrOk); // palette position 17
    EXPECT_EQ(font.Name(), u"Courier New");
    EXPECT_TRUE(font.Italic());
    EXPECT_EQ(font.Underline(), 0x22);
    EXPECT_EQ(font.Color(), 10);
    EXPECT_EQ(list.Fonts().Describe(list.GetFontIndex(sheet.EffectiveXF(0, 0))).Color, 17);
    ASSERT_EQ(font.SetColor(-4105), xrOk);
    EXPECT_EQ(font.Color(), -4105);
    EXPECT_EQ(list.Fonts().Describe(list.GetFontIndex(sheet.EffectiveXF(0, 0))).Color, -4105);

    const int xf = sheet.EffectiveXF(0, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(font.SetName(u""), xrFailed);
    EXPECT_EQ(font.SetName(std::u16string(32, u'x')), xrFailed);
    for (double size : {0.5, 409.5, nan}) {
        EXPECT_EQ(font.SetSize(size), xrFailed) << size;
    }
    for (int underline : {3, 0x20, -1}) {
        EXPECT_EQ(font.SetUnderline(underline), xrFailed) << underline;
    }
    for (int color : {0, 57, -4142, 64}) {
        EXPECT_EQ(font.SetColor(color), xrFailed) << color;
    }
    EXPECT_EQ(sheet.EffectiveXF(0, 0), xf); // nothing changed
    ASSERT_EQ(font.SetSize(409), xrOk);
    EXPECT_EQ(font.Size(), 409);
}

TEST_F(RangeFormatTest, InteriorColourAndPattern) {
    TXLSRef<IXLSRange> range = sheet.Range(0, 0, 0, 1);
    TXLSInterior fill(*range);
    ASSERT_EQ(fill.SetColor(3), xrOk); // a colour on no fill makes it solid
    EXPECT_EQ(fill.Pattern(), 1);
    EXPECT_EQ(fill.Color(), 3);
    // In the key: pattern 1, then pattern colour 10 (3 + 7) in bits 0-6 and the background 65
    // as before in bits 7-13: 10 + 65 * 128 = 0x208A.
    EXPECT_EQ(list.GetPattern(sheet.EffectiveXF(0, 1)), u"01208A");
    ASSERT_EQ(fill.SetPattern(2), xrOk);
    EXPECT_EQ(fill.Pattern(), 2);
    EXPECT_EQ(fill.Color(), 3);
    ASSERT_EQ(fill.SetColor(-4105), xrOk);
    EXPECT_EQ(fill.Color(), -4105);
    EXPECT_EQ(fill.Pattern(), 2);
    ASSERT_EQ(fill.SetColor(-4142), xrOk);
    EXPECT_EQ(fill.Pattern(), 0);
    EXPECT_EQ(fill.Color(), -4142);
    EXPECT_EQ(list.GetPattern(sheet.EffectiveXF(0, 0)), u"0020C0");
    ASSERT_EQ(fill.SetColor(56), xrOk);
    ASSERT_EQ(fill.SetColor(0), xrOk);
    EXPECT_EQ(fill.Color(), -4142);

    const int xf = sheet.EffectiveXF(0, 0);
    for (int color : {57, -1, -4141}) {
        EXPECT_EQ(fill.SetColor(color), xrFailed) << color;
    }
    for (int pattern : {-1, 19}) {
        EXPECT_EQ(fill.SetPattern(pattern), xrFailed) << pattern;
    }
    EXPECT_EQ(sheet.EffectiveXF(0, 0), xf);
    // The font group is untouched by fills.
    EXPECT_EQ(list.GetFontIndex(xf), 0);
}

TEST_F(RangeFormatTest, WholeColumnsTakeAColumnFormatWithoutMakingCells) {
    sheet.Range(4, 2, 4, 2)->SetValue(TXLSValue::Number(1)); // C5, no format of its own
    const int italic = list.SetFont(0, u"00C800000100000000000Arial", false);
    sheet.SetCellXF(9, 2, italic); // C10 with its own format
    const std::size_t cells = sheet.CellHeap().CellCount();

    TXLSRef<IXLSRange> columns = sheet.Range(0, 2, XLSMaxRow, 3); // C:D
    ASSERT_EQ(TXLSFont(*columns).SetBold(true), xrOk);
    EXPECT_EQ(sheet.CellHeap().CellCount(), cells);
    EXPECT_TRUE(FontAt(4, 2).Bold());
    EXPECT_TRUE(FontAt(60000, 3).Bold()); // through the column format
    EXPECT_TRUE(FontAt(9, 2).Bold());     // its own format changed too ...
    EXPECT_TRUE(FontAt(9, 2).Italic());   // ... keeping the rest
    EXPECT_FALSE(FontAt(4, 4).Bold());
    EXPECT_NE(sheet.Columns().ColumnXF(2), 0);
}

TEST_F(RangeFormatTest, WholeRowsTakeARowFormatAndWinOverColumnFormats) {
    const int dated = list.SetNumberFormat(0, u"d/m/yyyy", false);
    sheet.Columns().SetColumnXF(4, dated); // column E shows dates
    const std::size_t cells = sheet.CellHeap().CellCount();

    TXLSRef<IXLSRange> rows = sheet.Range(3, 0, 4, XLSMaxCol); // rows 4:5
    TXLSInterior fill(*rows);
    ASSERT_EQ(fill.SetColor(5), xrOk);
    for (int col : {0, 4, 200}) {
        for (int row : {3, 4}) {
            EXPECT_EQ(TXLSInterior(*At(row, col)).Color(), 5) << row << "," << col;
        }
    }
    // Only the cells where column E's format would have won were made; they keep its date.
    EXPECT_EQ(sheet.CellHeap().CellCount(), cells + 2);
    EXPECT_TRUE(book->IsDateXF(sheet.EffectiveXF(3, 4)));
    EXPECT_EQ(TXLSInterior(*At(5, 4)).Color(), -4142); // below the rows
    EXPECT_TRUE(book->IsDateXF(sheet.EffectiveXF(5, 4)));
}

} // namespace
} // namespace xls
