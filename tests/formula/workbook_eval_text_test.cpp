// A formula text evaluated on the workbook's active sheet: through the same evaluator as formula
// cells (so it reads formula cells and other sheets), Null with a reason when it does not compile
// or does not evaluate.
#include <gtest/gtest.h>

#include "calc_fixture.h"
#include "xls/formula/formula_compile.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"

namespace xls {
namespace {

using test::Num;
using test::TTokens;

class WorkbookEvalText : public ::testing::Test {
protected:
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    IXLSWorksheet* first = book->WorkSheets().Add();
    IXLSWorksheet* second = book->WorkSheets().Add();

    void SetUp() override {
        first->SetName(u"Data");
        second->SetName(u"Other sheet");
        first->StoreNumber(0, 0, 10, 0); // Data!A1
        first->StoreNumber(1, 0, 32, 0); // Data!A2
        second->StoreNumber(0, 0, 5, 0); // 'Other sheet'!A1
        // Data!B1 = A1*2, a formula cell the text reads.
        const auto record = TTokens().Ref(0, 0).Int(2).Mul().Record();
        first->SetCellFormula(0, 1,
                              book->EnsureCalculator()->CompileTokens(
                                  std::span<const std::uint8_t>(record), 0, 0x0600));
        book->WorkSheets().SetActive(first);
    }

    int Evaluate(const std::u16string& text, TXLSValue& value,
                 TXLSFormulaTextError* error = nullptr, TXLSMathFault* fault = nullptr) {
        value = Num(-999); // must be replaced, by Null at the least
        return book->EvaluateText(text, value, error, fault);
    }
};

TEST_F(WorkbookEvalText, EvaluatesOnTheActiveSheet) {
    struct TCase {
        const char16_t* Text;
        double Expected;
    };
    const TCase cases[] = {
        {u"=A1+A2", 42},
        {u"B1+1", 21}, // a formula cell, evaluated on the way
        {u"=SUM(A1:B2)", 62},
        {u"='Other sheet'!A1*A1", 50},
        {u"=SUM('Data:Other sheet'!A1)", 15},
        {u"=SUM('Other sheet:Data'!A1:A2)", 47},
        {u"=-2^2", 4},
        {u"=2^3^2", 64},
        {u"=50%+1", 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text)));
        TXLSValue value;
        EXPECT_EQ(Evaluate(c.Text, value), evOk);
        EXPECT_EQ(value, Num(c.Expected));
    }
    // Another active sheet, other cells.
    book->WorkSheets().SetActive(second);
    TXLSValue value;
    EXPECT_EQ(Evaluate(u"=A1*2", value), evOk);
    EXPECT_EQ(value, Num(10));
}

TEST_F(WorkbookEvalText, GivesNullWithTheReasonWhenItCannot) {
    TXLSValue value;
    TXLSFormulaTextError error;
    EXPECT_EQ(Evaluate(u"=A1+", value, &error), evBadItem);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(error.Kind, TXLSFormulaTextErrorKind::feSyntax);
    EXPECT_EQ(error.Position, 5);

    EXPECT_EQ(Evaluate(u"=Missing!A1", value, &error), evBadItem);
    EXPECT_EQ(error.Kind, TXLSFormulaTextErrorKind::feUnknownSheet);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(Evaluate(u"=Missing!A1", value), evBadItem); // no error asked for

    EXPECT_EQ(Evaluate(u"=A1/0", value), evDivZero);
    EXPECT_TRUE(value.IsNull());

    TXLSMathFault fault{};
    EXPECT_EQ(Evaluate(u"=10^400", value, nullptr, &fault), evMathFault);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(fault, TXLSMathFault::mfFloatOverflow);

    TXLSRef<TXLSWorkbook> empty = TXLSWorkbook::Create();
    EXPECT_EQ(empty->EvaluateText(u"=1", value), evNoCell);
    EXPECT_TRUE(value.IsNull());
}

} // namespace
} // namespace xls
