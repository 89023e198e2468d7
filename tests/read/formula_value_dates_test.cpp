// The date decision for formula cells read through a range's Value: a result that is a 64-bit
// float in a cell whose format is a date format reads as a date; an integer result (COUNT, MOD)
// stays an integer, and texts stay texts, whatever the format.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace xls::test {
namespace {

using TTokens = std::vector<std::uint8_t>;

constexpr int kGeneralXF = 15;
constexpr int kDateXF = 16; // number format 14, the built-in short date

TTokens Num(double v) {
    TTokens t = {0x1F};
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
        t.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return t;
}
TTokens operator+(TTokens a, const TTokens& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
TTokens Int(int v) {
    return {0x1E, static_cast<std::uint8_t>(v), 0};
}
const TTokens kAdd = {0x03};
const TTokens kDivide = {0x06};
const TTokens kCountB1B3 = {0x25, 0, 0, 2, 0, 1, 0xC0, 1, 0xC0, 0x22, 1, 0, 0}; // COUNT(B1:B3)
const TTokens kMod = {0x21, 39, 0};                                             // MOD(a, b)
const TTokens kRefC1 = {0x24, 0, 0, 2, 0xC0};                                   // C1
const TTokens kTextAb = {0x17, 2, 0, 'a', 'b'};                                 // "ab"

// A BIFF8 FORMULA record: row, column, XF, a stored result (never used), flags, then the tokens.
std::string Formula(int row, int col, int xf, const TTokens& tokens) {
    TBytes body;
    body.U16(static_cast<unsigned>(row))
        .U16(static_cast<unsigned>(col))
        .U16(static_cast<unsigned>(xf));
    body.F64(0).U16(0).U32(0).U16(static_cast<unsigned>(tokens.size()));
    body.Raw(std::string(tokens.begin(), tokens.end()));
    return TBiffBuilder().Record(rtFormula, body).Stream();
}

// XF 0..15 as style and cell formats with the general format; XF 16 a cell format of its own
// with number format 14 (used-attribute bit for the number format set).
std::string Globals() {
    TBiffBuilder g;
    for (int i = 0; i <= kDateXF; ++i) {
        g.Record(rtXF, TBytes()
                           .U16(0)
                           .U16(i == kDateXF ? 14 : 0)
                           .U16(i < 16 ? 0xFFF5 : 0)
                           .Zeros(3)
                           .U8(i == kDateXF ? 0x04 : 0)
                           .Zeros(10));
    }
    return g.Stream();
}

TEST(FormulaValueDatesTest, FloatResultsInDateCellsAreDatesIntegersStayIntegers) {
    struct Case {
        const char* What;
        TTokens Tokens;
        TXLSValue InGeneral;
        TXLSValue InDate;
    } const cases[] = {
        {"1.5+1", Num(1.5) + Int(1) + kAdd, TXLSValue::Number(2.5), TXLSValue::Date(2.5)},
        {"a float constant", Num(45000), TXLSValue::Number(45000), TXLSValue::Date(45000)},
        {"7/2", Int(7) + Int(2) + kDivide, TXLSValue::Number(3.5), TXLSValue::Date(3.5)},
        // Number tokens, tInt included, compile to float constants.
        {"2+3", Int(2) + Int(3) + kAdd, TXLSValue::Number(5), TXLSValue::Date(5)},
        {"COUNT(B1:B3)", kCountB1B3, TXLSValue::Integer(2), TXLSValue::Integer(2)},
        {"MOD(7,4)", Int(7) + Int(4) + kMod, TXLSValue::Integer(3), TXLSValue::Integer(3)},
        {"a text", kTextAb, TXLSValue::AnsiText("ab"), TXLSValue::AnsiText("ab")},
        // C1 holds 40000 with the date format: a formula reads the cell's number, and the date
        // decision is the formula cell's own.
        {"C1", kRefC1, TXLSValue::Number(40000), TXLSValue::Date(40000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TBiffBuilder sheet;
        sheet.Number(0, 1, kGeneralXF, 1).Number(1, 1, kGeneralXF, 2); // B1, B2
        sheet.Number(0, 2, kDateXF, 40000);                            // C1
        sheet.Raw(Formula(0, 0, kGeneralXF, c.Tokens));                // A1
        sheet.Raw(Formula(1, 0, kDateXF, c.Tokens));                   // A2
        const TReadResult r = ReadOneSheet(sheet.Stream(), 0x0600, Globals());
        ASSERT_EQ(r.Result, xrOk);
        ASSERT_EQ(r.Value(1, 1, 3), TXLSValue::Date(40000)); // the format is a date format
        EXPECT_EQ(r.Value(1, 1, 1), c.InGeneral);
        EXPECT_EQ(r.Value(1, 2, 1), c.InDate);
    }
}

} // namespace
} // namespace xls::test
