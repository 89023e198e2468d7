// Faults inside formula evaluation reaching the poll: the evaluator hands an arithmetic fault it
// has no result code for to whoever reads the value. In A1 to A3 the fault ends the poll with its
// message; in a message cell it only leaves that message empty.
#include "app/poll.h"

#include "tests/app/loopback.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumatick {
namespace {

using test::TRecordingStatus;
using xls::TXLSValue;

using TTokens = std::vector<std::uint8_t>;

// Formula tokens that fault: 1E308*10 overflows; 0^-1 has no value; A20<1 orders a blank cell.
TTokens Overflow() {
    // The first byte is followed by the eight bytes of the double 1e308, lowest first.
    TTokens t = {0x1F};
    const auto bits = std::bit_cast<std::uint64_t>(1e308);
    for (int i = 0; i < 8; ++i) {
        t.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    t.insert(t.end(), {0x1E, 10, 0, 0x05}); // tInt 10, tMul
    return t;
}
const TTokens kZeroToMinusOne = {0x1E, 0, 0, 0x1E, 1, 0, 0x13, 0x07}; // 0, 1, negate, power
const TTokens kBlankLessThanOne = {0x24, 19, 0, 0, 0xC0, 0x1E, 1, 0, 0x09};
const TTokens kSix = {0x1E, 6, 0}; // a formula that works: 6

// A cell of column A: a value, or formula tokens.
struct TCell {
    // A cell with a Value is stored as that value; otherwise Tokens are compiled into a formula.
    std::optional<TXLSValue> Value;
    TTokens Tokens;
};
TCell V(TXLSValue value) {
    return {std::move(value), {}};
}
TCell F(TTokens tokens) {
    return {std::nullopt, std::move(tokens)};
}

// Each inner vector becomes one worksheet, its cells filling column A from row 0 down.
xls::TXLSRef<xls::TXLSWorkbook> MakeBook(const std::vector<std::vector<TCell>>& sheets) {
    xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
    for (const auto& column : sheets) {
        xls::IXLSWorksheet* sheet = book->WorkSheets().Add();
        for (std::size_t row = 0; row < column.size(); ++row) {
            const TCell& cell = column[row];
            if (cell.Value) {
                sheet->StoreValue(static_cast<int>(row), 0, *cell.Value, 0);
                continue;
            }
            // The record passed to CompileTokens starts with the token count as one byte and a
            // zero byte, then the tokens; each token list here is shorter than 256 bytes.
            std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(cell.Tokens.size()), 0};
            record.insert(record.end(), cell.Tokens.begin(), cell.Tokens.end());
            sheet->SetCellFormula(static_cast<int>(row), 0,
                                  book->EnsureCalculator()->CompileTokens(
                                      std::span<const std::uint8_t>(record), 0, 0x600));
        }
    }
    return book;
}

class PollFaultsTest : public ::testing::Test {
protected:
    // Applying the en-US locale to the library fixes how numbers turn into message texts.
    void SetUp() override { locale.ApplyToLibrary(); }
    void Poll(const std::vector<std::vector<TCell>>& sheets) {
        // The factory builds a new workbook on every call, so each poll reads freshly compiled
        // formulas.
        PollMessagesFrom([&] { return MakeBook(sheets); }, locale, table, state, status);
    }
    std::string Message(int sheet, int m) const {
        return table.MessageText[static_cast<std::size_t>(sheet)][static_cast<std::size_t>(m)];
    }

    TLocaleInfo locale = TLocaleInfo::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TMessageTable table;
    TScheduleState state;
    TRecordingStatus status;
};

// The faulty sheet has A1 0, A2 one message, A3 three seconds and message "late"; each case puts
// the faulting formula into one of A1 to A3.
TEST_F(PollFaultsTest, FaultInTheFirstThreeCellsEndsThePollWithItsMessage) {
    struct Case {
        const char* What;
        int Row; // 0..2: A1..A3
        TTokens Tokens;
        xls::TXLSMathFault Fault;
    } const cases[] = {
        {"A1 overflows", 0, Overflow(), xls::TXLSMathFault::mfFloatOverflow},
        {"A2 overflows", 1, Overflow(), xls::TXLSMathFault::mfFloatOverflow},
        {"A3 overflows", 2, Overflow(), xls::TXLSMathFault::mfFloatOverflow},
        {"A2 is 0^-1", 1, kZeroToMinusOne, xls::TXLSMathFault::mfDivisionByZero},
        {"A3 orders a blank cell", 2, kBlankLessThanOne, xls::TXLSMathFault::mfInvalidVariantOp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<TCell> faulty = {V(TXLSValue::Number(0)), V(TXLSValue::Number(1)),
                                     V(TXLSValue::Number(3)), V(TXLSValue::Text(u"late"))};
        faulty[static_cast<std::size_t>(c.Row)] = F(c.Tokens);
        // A fresh table per case, so an earlier case cannot leave a second-sheet message behind.
        table = TMessageTable{};
        // The first sheet is read in full before the second one faults.
        Poll({{V(TXLSValue::Number(0)), V(TXLSValue::Number(1)), V(TXLSValue::Number(2)),
               V(TXLSValue::Text(u"first"))},
              faulty});
        // The status text is the evaluator's own message for the fault, after "Error: ".
        EXPECT_EQ(status.Last(), std::string("Error: ") + xls::MathFaultMessage(c.Fault));
        EXPECT_EQ(Message(1, 1), "first");
        // The fault stops the poll before the second sheet's message is read.
        EXPECT_EQ(Message(2, 1), "");
        // Even a failed poll restarts the rotation.
        EXPECT_EQ(state.CurrentSheet, 0);
        EXPECT_EQ(state.DisplayCountdown, 0);
    }
}

TEST_F(PollFaultsTest, FaultInAMessageCellLeavesThatMessageEmpty) {
    // Sheet 1 claims five messages lasting 2 seconds: "before", three faulting formulas and the
    // working 6; sheet 2 takes its count from the formula 6.
    Poll(
        {{V(TXLSValue::Number(0)), V(TXLSValue::Number(5)), V(TXLSValue::Number(2)),
          V(TXLSValue::Text(u"before")), F(Overflow()), F(kZeroToMinusOne), F(kBlankLessThanOne),
          F(kSix)},
         {V(TXLSValue::Number(0)), F(kSix), V(TXLSValue::Number(4)), V(TXLSValue::Text(u"next"))}});
    // Faults in message cells do not end the poll.
    EXPECT_EQ(status.Last(), "Poll Complete.");
    EXPECT_EQ(state.SheetCount, 2);
    // Each faulting message is left as an empty text, and the formula after them still gives "6".
    const std::vector<std::string> first = {"before", "", "", "", "6"};
    for (int m = 1; m <= 5; ++m) {
        EXPECT_EQ(Message(1, m), first[static_cast<std::size_t>(m - 1)]) << "message " << m;
    }
    EXPECT_EQ(table.MessageCount[2], 6);
    EXPECT_EQ(table.DisplaySeconds[2], 4);
    EXPECT_EQ(Message(2, 1), "next");
}

} // namespace
} // namespace lumatick
