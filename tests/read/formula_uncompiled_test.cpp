// A FORMULA record whose tokens do not compile: the cell is left empty (it reads Null, nothing
// is evaluated) but keeps the XF the record gave it, in BIFF5 and BIFF8 alike.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xls::test {
namespace {

// A FORMULA record: row, column, XF, a stored result, flags, then the token array with its
// 16-bit length (announced: its length field; the bytes that follow may be fewer).
std::string Formula(int row, int col, int xf, const std::vector<std::uint8_t>& tokens,
                    std::size_t announced) {
    TBytes body;
    body.U16(static_cast<unsigned>(row))
        .U16(static_cast<unsigned>(col))
        .U16(static_cast<unsigned>(xf));
    body.F64(42).U16(0).U32(0).U16(static_cast<unsigned>(announced));
    body.Raw(std::string(tokens.begin(), tokens.end()));
    return TBiffBuilder().Record(rtFormula, body).Stream();
}

// XF 0..16, all with the general format.
std::string Globals() {
    TBiffBuilder g;
    for (int i = 0; i <= 16; ++i) {
        g.Record(rtXF, TBytes().U16(0).U16(0).U16(i < 16 ? 0xFFF5 : 0).Zeros(14));
    }
    return g.Stream();
}

TEST(FormulaUncompiledTest, TokensThatDoNotCompileLeaveAnEmptyCellWithItsXF) {
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Tokens;
        std::size_t Announced;
    };
    const std::vector<std::uint8_t> onePlusTwo = {0x1E, 1, 0, 0x1E, 2, 0, 0x03};
    const Case cases[] = {
        {"an unknown token", {0xFF}, 1},
        {"no tokens", {}, 0},
        {"two operands, no operator", {0x1E, 1, 0, 0x1E, 2, 0}, 6},
        {"an operator without operands", {0x03}, 1},
        {"a shared formula (tExp)", {0x01, 0, 0, 0, 0}, 5},
        {"an operand cut off by the array's length", onePlusTwo, 5},
        {"an array longer than the record", onePlusTwo, 30},
        {"a fixed-count function that is not registered", {0x1E, 1, 0, 0x21, 0x55, 0}, 6},
    };
    for (const std::uint16_t version : {std::uint16_t{0x0500}, std::uint16_t{0x0600}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.What << " in " << std::hex << version);
            TBiffBuilder sheet;
            sheet.Raw(Formula(0, 0, 16, c.Tokens, c.Announced));
            sheet.Raw(Formula(1, 0, 16, onePlusTwo, onePlusTwo.size())); // compiles: A2 = 3
            const TReadResult r = ReadOneSheet(sheet.Stream(), version, Globals());
            ASSERT_EQ(r.Result, xrOk);
            const TXLSCellRef* cell = r.Sheet(1)->CellHeap().FindCell(0, 0);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->Kind(), TXLSCellKind::ckEmpty);
            EXPECT_EQ(cell->XF, 16);
            EXPECT_EQ(r.Value(1, 1, 1), TXLSValue()); // not the stored result 42
            EXPECT_EQ(r.Value(1, 2, 1), TXLSValue::Number(3));
        }
    }
}

} // namespace
} // namespace xls::test
