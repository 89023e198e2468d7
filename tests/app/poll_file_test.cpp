// PollWorkbook against message workbooks written by a spreadsheet program (tests/data/app).
#include "app/poll.h"

#include "tests/app/loopback.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

namespace lumatick {
namespace {

using test::TRecordingStatus;

class PollFileTest : public ::testing::Test {
protected:
    void SetUp() override { locale.ApplyToLibrary(); }
    void Poll(const char* name) {
        // Files are read by path from the "app" folder of the test data.
        PollMessages((test::TestDataDir() / "app" / name).string(), locale, table, state, status);
    }
    std::string Message(int sheet, int m) const {
        return table.MessageText[static_cast<std::size_t>(sheet)][static_cast<std::size_t>(m)];
    }

    TLocaleInfo locale = TLocaleInfo::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TMessageTable table;
    TScheduleState state;
    TRecordingStatus status;
};

TEST_F(PollFileTest, ConversionsOfARealWorkbook) {
    Poll("poll-conversions.xls");
    ASSERT_EQ(status.Last(), "Poll Complete.");
    // The count includes the hidden worksheet, so hidden sheets take part in the rotation.
    ASSERT_EQ(state.SheetCount, 5);
    struct Sheet {
        int count;
        int seconds;
        std::vector<std::string> texts;
    } const expected[] = {
        {3, 4, {"12.5", "1000000", "1E-5"}},    // count as text "3", 3.5 seconds
        {2, 31, {"12/31/2024 3:45:00 PM", ""}}, // 2.5 messages, "$1F" seconds
        {1, 2, {"hidden but read"}},            // a hidden worksheet
        {4, 1, {}},                             // formulas: see below
        {2, -12, {"Caf\xE9 \x80", "?"}},        // "(12)" seconds; texts to Windows-1252
    };
    // Sheets and messages are numbered from 1 in the table.
    for (int s = 1; s <= 5; ++s) {
        SCOPED_TRACE(s);
        const Sheet& e = expected[s - 1];
        EXPECT_EQ(table.MessageCount[static_cast<std::size_t>(s)], e.count);
        EXPECT_EQ(table.DisplaySeconds[static_cast<std::size_t>(s)], e.seconds);
        for (std::size_t m = 0; m < e.texts.size(); ++m) {
            EXPECT_EQ(Message(s, static_cast<int>(m + 1)), e.texts[m]) << "message " << m + 1;
        }
    }
}

TEST_F(PollFileTest, FormulaMessagesGiveTheirComputedValues) {
    Poll("poll-conversions.xls");
    ASSERT_EQ(status.Last(), "Poll Complete.");
    // A product, a division by zero (no value: an empty text), a concatenation and a comparison.
    EXPECT_EQ(Message(4, 1), "42");
    // A formula with no value gives an empty message rather than failing the poll.
    EXPECT_EQ(Message(4, 2), "");
    EXPECT_EQ(Message(4, 3), "6-7");
    EXPECT_EQ(Message(4, 4), "False");
}

TEST_F(PollFileTest, FailuresOfRealWorkbooks) {
    struct Case {
        const char* file;
        std::string outcome;
        int sheetCount;
    } const cases[] = {
        {"poll-null-a1.xls", "Error: Could not convert variant of type (Null) into type (Integer)",
         1},
        {"poll-overflow.xls",
         "Error: Overflow while converting variant of type (Double) into type (Integer)", 1},
        {"poll-256-sheets.xls", "Error: Could not open file or invalid # of sheets.", 0},
        {"does-not-exist.xls", "Error: Could not open file or invalid # of sheets.", 0},
        {"make_workbooks.py", "Error: Could not open file or invalid # of sheets.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Non-zero starting values show that every failure still sets the sheet count and restarts
        // the rotation.
        state = {9, 3, 4, 100};
        Poll(c.file);
        EXPECT_EQ(status.Last(), c.outcome);
        // A bad A1 fails after the sheet count is set, so those files keep 1; files that cannot be
        // opened give 0.
        EXPECT_EQ(state.SheetCount, c.sheetCount);
        EXPECT_EQ(state.CurrentSheet, 0);
        EXPECT_EQ(state.DisplayCountdown, 0);
    }
}

TEST_F(PollFileTest, FailureOnTheThirdOfFiveSheets) {
    for (std::size_t s = 1; s <= 5; ++s) {
        // Old values on all five sheets show which sheets the failing poll replaced.
        table.MessageCount[s] = 1;
        table.DisplaySeconds[s] = 100;
        table.MessageText[s][1] = "old " + std::to_string(s);
    }
    Poll("poll-fail-third.xls");
    EXPECT_EQ(status.Last(),
              "Error: Could not convert variant of type (String) into type (Integer)");
    EXPECT_EQ(state.SheetCount, 5);
    EXPECT_EQ(Message(1, 1), "new 1");
    EXPECT_EQ(table.DisplaySeconds[2], 2);
    EXPECT_EQ(Message(2, 1), "new 2");
    // The third sheet fails while reading its display time, so its old time and text stay, and
    // later sheets keep theirs too.
    EXPECT_EQ(table.DisplaySeconds[3], 100);
    EXPECT_EQ(Message(3, 1), "old 3");
    EXPECT_EQ(Message(5, 1), "old 5");
}

} // namespace
} // namespace lumatick
