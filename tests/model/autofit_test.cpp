// Column autofit: text widths from the default font's table, the displayed text of each cell,
// which cells count, and the width stored as a column width.
#include "xls/formula/formula.h"
#include "xls/formula/formula_compile.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/autofit.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <string>

namespace xls {
namespace {

TEST(AutoFitTextTest, WidthsInUnitsOfTheZero) {
    // Expected values from the font's advance widths (2048 to the em): "0" 1139, "i" 455,
    // "W" 1933, "." 569, space 569; 256 units per "0", rounded up.
    const struct {
        std::u16string_view Text;
        int Width;
    } cases[] = {
        {u"", 0},
        {u"0", 256},
        {u"00000000", 2048},
        {u"i", 103},            // 455 * 256 / 1139 = 102.3
        {u"W", 435},            // 1933 * 256 / 1139 = 434.4
        {u"1234.5", 1408},      // (5 * 1139 + 569) * 256 / 1139 = 1407.9
        {u"ii\nWW\ni", 869},    // the widest line: 2 * 1933 * 256 / 1139 = 868.9
        {u"\u00E9\u00E9", 512}, // Latin-1 letters have their own widths (e acute = 1139)
        {u"\u4E2D", 461},       // other characters count as one em: 2048 * 256 / 1139 = 460.3
        {u"a\tb", 512},         // control characters take no room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
        EXPECT_EQ(TextWidth256(c.Text), c.Width);
    }
}

class AutoFitColumnTest : public ::testing::Test {
protected:
    void Put(int row, int col, const TXLSValue& value) {
        sheet.Range(row, col, row, col)->SetValue(value);
    }
    // A cell format that shows numbers with `code`.
    int Formatted(std::u16string_view code) {
        return book->XFList().SetNumberFormat(15, code, false);
    }
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    IXLSWorksheet& sheet = *book->WorkSheets().Add();
};

TEST_F(AutoFitColumnTest, WidestVisibleTextDecides) {
    Put(0, 1, TXLSValue::Text(u"00000000")); // 8 characters
    Put(1, 1, TXLSValue::Number(1234.5));
    Put(2, 1, TXLSValue::Text(u"WWWWWWWWWWWW")); // wider, but its row is hidden
    sheet.Rows().SetRowHidden(2, true);
    Put(3, 1, TXLSValue::Text(u"0000000000000000")); // wider, but merged over B4:C4
    Put(3, 2, TXLSValue::Text(u"x"));
    sheet.MergeArea(3, 1, 3, 2);
    Put(4, 2, TXLSValue::Text(u"0000000000")); // another column
    // Eight zeros are 8 characters: 8 * 256 and the margins of every stored width (182), as the
    // standard 8.43-character column is stored as 2340.
    EXPECT_EQ(AutoFitWidth(sheet, 1), 8 * 256 + 182);
    ASSERT_EQ(AutoFitColumn(sheet, 1), xrOk);
    EXPECT_EQ(sheet.Columns().Find(1)->Width, 8 * 256 + 182);
    EXPECT_NEAR(sheet.Columns().ColumnWidth(1), 8.0, 1e-6);
    // Unhiding the row lets its text count: 12 W = 12 * 1933 * 256 / 1139 = 5213.5 -> 5214/256.
    sheet.Rows().SetRowHidden(2, false);
    EXPECT_EQ(AutoFitWidth(sheet, 1), CharsToWidth(5214 / 256.0));
}

TEST_F(AutoFitColumnTest, ColumnsWithoutTextKeepTheirWidthAndSettings) {
    sheet.Columns().SetColumnWidth(4, 20);
    sheet.Columns().SetColumnHidden(4, true);
    Put(0, 4, TXLSValue()); // a blank cell
    EXPECT_EQ(AutoFitWidth(sheet, 4), 0);
    ASSERT_EQ(AutoFitColumn(sheet, 4), xrOk);
    EXPECT_EQ(sheet.Columns().Find(4)->Width, CharsToWidth(20));

    // A fitted column keeps its hidden flag and format.
    sheet.Columns().SetColumnXF(4, 15);
    Put(1, 4, TXLSValue::Text(u"0"));
    ASSERT_EQ(AutoFitColumn(sheet, 4), xrOk);
    EXPECT_EQ(sheet.Columns().Find(4)->Width, CharsToWidth(1));
    EXPECT_TRUE(sheet.Columns().ColumnHidden(4));
    EXPECT_EQ(sheet.Columns().ColumnXF(4), 15);

    EXPECT_EQ(AutoFitColumn(sheet, -1), xrFailed);
    EXPECT_EQ(AutoFitColumn(sheet, 256), xrFailed);
    EXPECT_EQ(AutoFitWidth(sheet, 256), 0);
}

TEST_F(AutoFitColumnTest, LongTextsStopAt255CharactersAndRangesFitEachColumn) {
    Put(0, 0, TXLSValue::Text(std::u16string(300, u'0')));
    Put(0, 1, TXLSValue::Text(u"00"));
    Put(0, 2, TXLSValue::Text(u"000"));
    AutoFitColumns(sheet, -5, 2);
    EXPECT_EQ(sheet.Columns().Find(0)->Width, 255 * 256 + 182);
    EXPECT_EQ(sheet.Columns().Find(1)->Width, 2 * 256 + 182);
    EXPECT_EQ(sheet.Columns().Find(2)->Width, 3 * 256 + 182);
}

TEST_F(AutoFitColumnTest, CellsCountByTheTextTheyShow) {
    // A date is as wide as its date, not its serial number; a number as its format shows it.
    Put(0, 5, TXLSValue::Number(45000)); // 15 March 2023
    sheet.SetCellXF(0, 5, Formatted(u"dddd, mmmm d, yyyy"));
    EXPECT_EQ(sheet.CellDisplay(0, 5).Text, u"Wednesday, March 15, 2023");
    EXPECT_EQ(AutoFitWidth(sheet, 5),
              CharsToWidth(TextWidth256(u"Wednesday, March 15, 2023") / 256.0));
    Put(0, 6, TXLSValue::Number(0.5));
    sheet.SetCellXF(0, 6, Formatted(u"0.000%"));
    EXPECT_EQ(AutoFitWidth(sheet, 6), CharsToWidth(TextWidth256(u"50.000%") / 256.0));
}

TEST_F(AutoFitColumnTest, FormulasCountByTheirValueOrTheirErrorText) {
    TXLSFormulaTextContext context;
    context.Functions = &book->EnsureCalculator()->FunctionTable();
    TXLSFormulaTextError error;
    TXLSFormulaPtr sum;
    TXLSFormulaPtr overflow;
    ASSERT_EQ(CompileFormulaText(u"123456789+1", context, sum, error), xrOk);
    ASSERT_EQ(CompileFormulaText(u"10^300*10^300", context, overflow, error), xrOk);
    sheet.SetCellFormula(0, 3, std::move(sum));
    sheet.SetCellFormula(1, 3, std::move(overflow));
    // The faulting formula really raises when read as a value.
    EXPECT_THROW((void)sheet.ReadValue(1, 3), TXLSMathError);
    // "123456790": 9 digits, wider than the fault's "#NUM!".
    EXPECT_EQ(AutoFitWidth(sheet, 3), 9 * 256 + 182);
    sheet.Range(0, 3, 0, 3)->SetValue(TXLSValue());
    EXPECT_EQ(sheet.CellDisplay(1, 3).Text, u"#NUM!");
    EXPECT_EQ(AutoFitWidth(sheet, 3), CharsToWidth(TextWidth256(u"#NUM!") / 256.0));
}

} // namespace
} // namespace xls
