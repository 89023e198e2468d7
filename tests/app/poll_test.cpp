// PollWorkbook: message workbooks into the message table.
#include "app/poll.h"

#include "tests/app/loopback.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumatick {
namespace {

using test::TRecordingStatus;
using xls::TXLSValue;

// Column A of one sheet, from A1 down; nullopt leaves the cell out.
using TColumn = std::vector<std::optional<TXLSValue>>;

// A nullopt cell is not stored at all, so it reads as a missing cell.
xls::TXLSRef<xls::TXLSWorkbook> MakeBook(const std::vector<TColumn>& sheets) {
    xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
    for (const TColumn& column : sheets) {
        xls::IXLSWorksheet* sheet = book->WorkSheets().Add();
        for (std::size_t row = 0; row < column.size(); ++row) {
            if (column[row]) {
                sheet->StoreValue(static_cast<int>(row), 0, *column[row], 0);
            }
        }
    }
    return book;
}

// A1 holds a number (an empty A1 fails the poll), A2 the message count, A3 the display time, and
// messages start at A4.
TColumn Sheet(TXLSValue count, TXLSValue seconds, std::vector<TXLSValue> messages = {}) {
    TColumn c = {TXLSValue::Number(1), std::move(count), std::move(seconds)};
    for (TXLSValue& m : messages) {
        c.emplace_back(std::move(m));
    }
    return c;
}

TXLSValue N(double v) {
    return TXLSValue::Number(v);
}
TXLSValue T(std::u16string v) {
    return TXLSValue::Text(std::move(v));
}

class PollTest : public ::testing::Test {
protected:
    void SetUp() override {
        locale.ApplyToLibrary();
        // Non-zero starting values make the restart of the rotation visible.
        state.CurrentSheet = 2;
        state.DisplayCountdown = 17;
    }
    void Poll(const std::vector<TColumn>& sheets) {
        PollMessagesFrom([&] { return MakeBook(sheets); }, locale, table, state, status);
    }
    std::string Message(int sheet, int m) const {
        return table.MessageText[static_cast<std::size_t>(sheet)][static_cast<std::size_t>(m)];
    }
    // The rotation restarts whatever the outcome.
    void ExpectRotationRestarted() const {
        EXPECT_EQ(state.CurrentSheet, 0);
        EXPECT_EQ(state.DisplayCountdown, 0);
    }

    TLocaleInfo locale = TLocaleInfo::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TMessageTable table;
    TScheduleState state;
    TRecordingStatus status;
};

TEST_F(PollTest, ReadsEverySheetIntoTheTable) {
    // Only two of the first sheet's three messages are read, because its count is 2.
    Poll({Sheet(N(2), N(10), {T(u"HELLO"), T(u"WORLD"), T(u"not read")}),
          Sheet(N(1), N(0), {T(u"Caf\u00e9 \u20ac")})});
    EXPECT_EQ(status.Texts.front(), (std::pair<int, std::string>{1, "Polling workbook..."}));
    // One status text is shown before the single pump, so the "Polling workbook..." text is drawn
    // before the workbook is read.
    EXPECT_EQ(status.TextsBeforeFirstPump, 1);
    EXPECT_EQ(status.Pumps, 1);
    EXPECT_EQ(status.Last(), "Poll Complete.");
    EXPECT_EQ(state.SheetCount, 2);
    ExpectRotationRestarted();
    EXPECT_EQ(table.MessageCount[1], 2);
    EXPECT_EQ(table.DisplaySeconds[1], 10);
    EXPECT_EQ(Message(1, 1), "HELLO");
    EXPECT_EQ(Message(1, 2), "WORLD");
    EXPECT_EQ(Message(1, 3), "");
    EXPECT_EQ(table.MessageCount[2], 1);
    // Texts are converted to a single-byte code page: the e with an accent becomes 0xE9 and the
    // euro sign 0x80.
    EXPECT_EQ(Message(2, 1), "Caf\xE9 \x80");
}

TEST_F(PollTest, CountAndDisplayTimeConversions) {
    // Worked conversions: text "3" gives 3, " 1,000 " gives 1000, 0.4 gives 0, negatives are kept
    // as they are, and "$1F" is read as hexadecimal, 31.
    Poll({Sheet(T(u"3"), N(3.5), {N(1), N(2), N(3)}),
          Sheet(N(2.5), T(u" 1,000 "), {N(1), N(2), N(3)}), Sheet(N(0.4), N(-5)),
          Sheet(N(-3), T(u"$1F")), Sheet(N(0), N(0))});
    EXPECT_EQ(status.Last(), "Poll Complete.");
    EXPECT_EQ(table.MessageCount[1], 3);
    EXPECT_EQ(table.DisplaySeconds[1], 4);
    EXPECT_EQ(table.MessageCount[2], 2);
    EXPECT_EQ(table.DisplaySeconds[2], 1000);
    EXPECT_EQ(table.MessageCount[3], 0);
    EXPECT_EQ(table.DisplaySeconds[3], -5);
    EXPECT_EQ(table.MessageCount[4], -3);
    EXPECT_EQ(table.DisplaySeconds[4], 31);
    EXPECT_EQ(table.MessageCount[5], 0);
}

TEST_F(PollTest, MessageCellsOfEveryKind) {
    // A stale text is overwritten even though the new one comes from another kind of cell.
    table.MessageText[1][3] = "stale";
    Poll({Sheet(N(9), N(1),
                {N(12.5), N(1000000), N(0.00001), TXLSValue::Null(), TXLSValue::Date(45657.65625),
                 N(-0.5), T(u"\u4e2d"), TXLSValue::Date(1e9),
                 T(u"a\x12"
                   u"b")})});
    EXPECT_EQ(status.Last(), "Poll Complete.");
    // A small number is shown in exponent form, an empty cell and an out-of-range date give empty
    // texts, a character the code page lacks becomes "?", and control characters are kept.
    const char* expected[] = {"12.5", "1000000", "1E-5", "",      "12/31/2024 3:45:00 PM",
                              "-0.5", "?",       "",     "a\022b"};
    for (int m = 1; m <= 9; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(Message(1, m), expected[m - 1]);
    }
}

TEST_F(PollTest, MissingMessageCellsGiveEmptyTexts) {
    // Message cells past the end of the column overwrite old texts with empty ones.
    table.MessageText[1][2] = "stale";
    Poll({Sheet(N(3), N(1), {T(u"only one")})});
    EXPECT_EQ(Message(1, 1), "only one");
    EXPECT_EQ(Message(1, 2), "");
    EXPECT_EQ(Message(1, 3), "");
}

TEST_F(PollTest, CountsAboveNinetyNineAreCutToTheTable) {
    std::vector<TXLSValue> messages;
    for (int m = 1; m <= 120; ++m) {
        messages.push_back(N(m));
    }
    // A count of 500 is cut to 99, and message 99 comes from A102.
    Poll({Sheet(N(500), N(1), messages)});
    EXPECT_EQ(status.Last(), "Poll Complete.");
    EXPECT_EQ(table.MessageCount[1], 99);
    EXPECT_EQ(Message(1, 99), "99");
}

TEST_F(PollTest, EmptyA1FailsThePoll) {
    // The sheet count is already set when A1 fails, so it stays 1.
    Poll({{std::nullopt, N(1), N(1), T(u"x")}});
    EXPECT_EQ(status.Last(), "Error: Could not convert variant of type (Null) into type (Integer)");
    EXPECT_EQ(state.SheetCount, 1);
    ExpectRotationRestarted();
}

TEST_F(PollTest, FailureOnTheThirdOfFiveSheetsKeepsFiveSheetsInRotation) {
    for (std::size_t s = 1; s <= 5; ++s) {
        table.MessageCount[s] = 1;
        table.DisplaySeconds[s] = 100 + static_cast<int>(s);
        table.MessageText[s][1] = "old " + std::to_string(s);
    }
    // The third sheet's count of 2 is stored before its A3 text "abc" fails, and sheets 4 and 5
    // are never read.
    Poll({Sheet(N(1), N(1), {T(u"new 1")}), Sheet(N(1), N(2), {T(u"new 2")}),
          Sheet(N(2), T(u"abc"), {T(u"new 3")}), Sheet(N(1), N(4), {T(u"new 4")}),
          Sheet(N(1), N(5), {T(u"new 5")})});
    EXPECT_EQ(status.Last(),
              "Error: Could not convert variant of type (String) into type (Integer)");
    EXPECT_EQ(state.SheetCount, 5);
    ExpectRotationRestarted();
    EXPECT_EQ(Message(1, 1), "new 1");
    EXPECT_EQ(Message(2, 1), "new 2");
    EXPECT_EQ(table.DisplaySeconds[2], 2);
    EXPECT_EQ(table.MessageCount[3], 2); // stored before A3 failed
    EXPECT_EQ(table.DisplaySeconds[3], 103);
    EXPECT_EQ(Message(3, 1), "old 3");
    EXPECT_EQ(Message(4, 1), "old 4");
    EXPECT_EQ(table.DisplaySeconds[5], 105);
}

TEST_F(PollTest, OverflowingCountNamesDouble) {
    // 3e9 does not fit an int, and the message names the cell's type, Double.
    Poll({Sheet(N(3e9), N(1))});
    EXPECT_EQ(status.Last(),
              "Error: Overflow while converting variant of type (Double) into type (Integer)");
}

// 255 sheets is the most accepted; 0 and 256 both fail before any sheet is read.
TEST_F(PollTest, SheetCountOutsideOneTo255) {
    struct Case {
        int sheets;
        std::string outcome;
        int sheetCount;
    } const cases[] = {
        {0, "Error: Could not open file or invalid # of sheets.", 0},
        {256, "Error: Could not open file or invalid # of sheets.", 0},
        {255, "Poll Complete.", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheets);
        // The last starting value is the poll countdown, which a poll leaves alone whatever the
        // outcome.
        state = {7, 2, 17, 5};
        Poll(std::vector<TColumn>(static_cast<std::size_t>(c.sheets), Sheet(N(0), N(1))));
        EXPECT_EQ(status.Last(), c.outcome);
        EXPECT_EQ(state.SheetCount, c.sheetCount);
        ExpectRotationRestarted();
        EXPECT_EQ(state.PollCountdown, 5);
    }
}

TEST_F(PollTest, FileThatCannotBeOpened) {
    state.SheetCount = 3;
    // PollMessages opens the file by path; a file that cannot be opened sets the sheet count from
    // 3 to 0.
    PollMessages("/nonexistent/messages.xls", locale, table, state, status);
    EXPECT_EQ(status.Last(), "Error: Could not open file or invalid # of sheets.");
    EXPECT_EQ(state.SheetCount, 0);
    ExpectRotationRestarted();
}

} // namespace
} // namespace lumatick
