// The one-second schedule, driven tick by tick against a recording host.
#include "app/schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumatick {
namespace {

// Fake host that stamps each poll and each send with the driver's current tick and counts how
// often the timer was off while they ran, so tests can check both the timing and that ScheduleTick
// disables the timer around polls and sends.
class TRecordingHost final : public TScheduleHost {
public:
    // Poll interval in minutes, as the tests show: 1 gives the first poll at tick 60, and the
    // default 20 gives it at tick 1200.
    int Interval = 20;
    bool TimerEnabled = true;
    bool ButtonEnabled = true;
    std::string Panels[3];
    int Tick = 0; // set by the driver before each tick
    std::vector<int> PollTicks;
    std::vector<std::pair<int, int>> Sends; // (tick, sheet)
    // What a poll does to the schedule (set by the test); none: a poll that fails at once.
    std::function<void()> OnPoll;
    // Raised once per poll that ran with the timer off; FirstPollComesOneIntervalAfterStart
    // expects exactly 1 after one poll.
    int TimerDisabledDuringPoll = 0;
    int TimerDisabledDuringSend = 0;

    int PollInterval() override { return Interval; }
    void SetTimerEnabled(bool enabled) override { TimerEnabled = enabled; }
    void SetPollButtonEnabled(bool enabled) override { ButtonEnabled = enabled; }
    void ShowStatus(TStatusPanel panel, const std::string& text) override {
        // The panel enum is used directly as the index, so its values must stay within the three
        // slots; the tests read panels 0 and 2.
        Panels[static_cast<int>(panel)] = text;
    }
    void PumpMessages() override {}
    void PollWorkbook() override {
        PollTicks.push_back(Tick);
        TimerDisabledDuringPoll += TimerEnabled ? 0 : 1;
        if (OnPoll) {
            OnPoll();
        }
    }
    void SendSheet(int sheet) override {
        Sends.emplace_back(Tick, sheet);
        TimerDisabledDuringSend += TimerEnabled ? 0 : 1;
    }
};

class ScheduleTest : public ::testing::Test {
protected:
    // Tick numbers start at 1 because the counter is pre-incremented. After every tick the timer
    // must be enabled again, whatever ScheduleTick did in between.
    void RunTicks(int count) {
        for (int i = 0; i < count; ++i) {
            host.Tick = ++tick;
            ScheduleTick(state, table, host);
            EXPECT_TRUE(host.TimerEnabled) << "tick " << tick;
        }
    }
    // A poll that leaves the given display times, as PollWorkbook does on success.
    void PollLeaves(std::vector<std::int32_t> displayTimes) {
        // Copies the display times into the lambda so the same values are written again at every
        // later poll.
        host.OnPoll = [this, displayTimes = std::move(displayTimes)] {
            state.SheetCount = static_cast<std::int32_t>(displayTimes.size());
            for (std::size_t i = 0; i < displayTimes.size(); ++i) {
                // Sheets are numbered from 1, so slot 0 of DisplaySeconds stays untouched.
                table.DisplaySeconds[i + 1] = displayTimes[i];
            }
            // With sheet 0 and countdown 0 the rotation restarts at sheet 1 as soon as the
            // schedule next sends.
            state.CurrentSheet = 0;
            state.DisplayCountdown = 0;
        };
    }

    TScheduleState state;
    TMessageTable table;
    TRecordingHost host;
    int tick = 0;
};

// An interval of 1 minute means 60 one-second ticks to the first poll and 60 more to each later
// one.
TEST_F(ScheduleTest, FirstPollComesOneIntervalAfterStart) {
    host.Interval = 1;
    RunTicks(59);
    EXPECT_TRUE(host.PollTicks.empty());
    // One second is left after 59 ticks: 1 div 60 + 1 gives 1 minute.
    EXPECT_EQ(host.Panels[0], "Next Poll - 1 minutes");
    RunTicks(1);
    EXPECT_EQ(host.PollTicks, std::vector<int>{60});
    EXPECT_EQ(host.TimerDisabledDuringPoll, 1);
    RunTicks(60);
    EXPECT_EQ(host.PollTicks, (std::vector<int>{60, 120}));
    EXPECT_TRUE(host.Sends.empty()); // the polls left no sheets
}

// With the default 20 minutes the countdown starts at 1200; after one tick 1199 div 60 + 1 = 19 +
// 1 = 20 minutes.
TEST_F(ScheduleTest, PanelZeroAfterTheFirstTickAndAfterAPoll) {
    RunTicks(1);
    EXPECT_EQ(host.Panels[0], "Next Poll - 20 minutes"); // 1199 seconds left
    RunTicks(1199 - 1);
    EXPECT_EQ(host.Panels[0], "Next Poll - 1 minutes");
    EXPECT_TRUE(host.PollTicks.empty());
    RunTicks(1);
    EXPECT_EQ(host.PollTicks, std::vector<int>{1200});
    EXPECT_EQ(host.Panels[0], "Next Poll - 21 minutes"); // 1200 seconds left: 1200 div 60 + 1
}

// A display time n leaves n + 1 ticks between sends: sheet 1 with 3 goes out at 60 and sheet 2 at
// 64; sheet 2 with 0 is followed by sheet 1 at 65.
TEST_F(ScheduleTest, RotationFollowsDisplayTimesThreeAndZero) {
    host.Interval = 1;
    PollLeaves({3, 0});
    RunTicks(60 + 12);
    // The countdown was 0 in the polling tick, so sheet 1 goes out in that same tick (t = 60).
    const std::vector<std::pair<int, int>> expected = {{60, 1}, {64, 2}, {65, 1}, {69, 2}, {70, 1}};
    EXPECT_EQ(host.Sends, expected);
    // All five sends ran with the timer off.
    EXPECT_EQ(host.TimerDisabledDuringSend, 5);
    EXPECT_EQ(host.Panels[2], "1"); // ticks 71 and 72 counted 3 down to 1
}

// The poll at tick 120 lands while sheet 1 is counting (2 is left), so the countdown is reset to 0
// without a send in that tick, and sheet 1 goes out at 121.
TEST_F(ScheduleTest, PollWhileCountingSendsSheetOneOnTheNextTick) {
    host.Interval = 1;
    PollLeaves({6}); // sheet 1 goes out every 7 ticks: 60, 67, ..., 116, then counts 6..2
    RunTicks(120);
    ASSERT_EQ(host.PollTicks.back(), 120);
    EXPECT_EQ(host.Sends.back(), (std::pair<int, int>{116, 1}));
    EXPECT_EQ(state.DisplayCountdown, 0);
    RunTicks(1);
    EXPECT_EQ(host.Sends.back(), (std::pair<int, int>{121, 1}));
}

// -2 never counts down to zero: it goes -2, -3, -4, -5 over ticks 60 to 63 and -61 at 119. Only
// the poll resets it.
TEST_F(ScheduleTest, NegativeDisplayTimeHoldsTheSheetUntilTheNextPoll) {
    host.Interval = 1;
    PollLeaves({-2, 4});
    RunTicks(60);
    EXPECT_EQ(host.Sends, (std::vector<std::pair<int, int>>{{60, 1}}));
    RunTicks(3);
    EXPECT_EQ(host.Panels[2], "-5");
    RunTicks(56);
    EXPECT_EQ(host.Sends.size(), 1u);
    EXPECT_EQ(host.Panels[2], "-61");
    RunTicks(1); // tick 120 polls; the rotation restarts at sheet 1 on the next tick
    RunTicks(1);
    EXPECT_EQ(host.Sends.back(), (std::pair<int, int>{121, 1}));
}

// The sheet and count are set directly so the rotation runs without a poll. One decrement from the
// int32 minimum must give the maximum, and no send.
TEST_F(ScheduleTest, CountdownWrapsInsteadOfOverflowing) {
    state.SheetCount = 1;
    state.CurrentSheet = 1;
    state.DisplayCountdown = std::numeric_limits<std::int32_t>::min();
    RunTicks(1);
    EXPECT_EQ(state.DisplayCountdown, std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(host.Sends.empty());
}

// After a poll that left SheetCount 0 nothing more is sent, but the poll countdown goes on: 30
// ticks after the poll at 120, 30 div 60 + 1 = 1 minute.
TEST_F(ScheduleTest, FailedPollStopsTheRotationButNotTheTicks) {
    host.Interval = 1;
    PollLeaves({0});
    RunTicks(60);
    EXPECT_EQ(host.Sends.size(), 1u);
    host.OnPoll = [this] {
        state.SheetCount = 0; // failed before the sheet count
        state.CurrentSheet = 0;
        state.DisplayCountdown = 0;
    };
    RunTicks(60);
    const std::size_t sendsAtFailure = host.Sends.size();
    RunTicks(30);
    EXPECT_EQ(host.Sends.size(), sendsAtFailure);
    EXPECT_EQ(host.Panels[0], "Next Poll - 1 minutes");
    EXPECT_EQ(host.PollTicks, (std::vector<int>{60, 120}));
}

// After 30 ticks at 2 minutes no poll has run yet. The manual poll uses the new interval, 3 * 60 =
// 180 seconds. The next tick sends sheet 1 and leaves 179 div 60 + 1 = 3 minutes. Sheet 1's 10
// seconds then put sheet 2 at 31 + 11 = 42.
TEST_F(ScheduleTest, PollNowRestartsCountdownAndRotation) {
    host.Interval = 2;
    PollLeaves({10, 10});
    RunTicks(30);
    host.Interval = 3; // takes effect at the manual poll
    ScheduleManualPoll(state, host);
    // The manual poll runs inside ScheduleManualPoll itself, not at the next tick.
    EXPECT_EQ(host.PollTicks.size(), 1u);
    EXPECT_EQ(host.TimerDisabledDuringPoll, 1);
    EXPECT_TRUE(host.TimerEnabled);
    EXPECT_TRUE(host.ButtonEnabled);
    EXPECT_EQ(state.PollCountdown, 180);
    RunTicks(1);
    EXPECT_EQ(host.Sends, (std::vector<std::pair<int, int>>{{31, 1}}));
    EXPECT_EQ(host.Panels[0], "Next Poll - 3 minutes"); // 179 seconds left
    RunTicks(11);
    EXPECT_EQ(host.Sends.back(), (std::pair<int, int>{42, 2}));
}

// The lambda samples the button from inside PollWorkbook, so the test sees its state during the
// poll and afterwards.
TEST_F(ScheduleTest, ButtonIsDisabledDuringTheManualPollOnly) {
    bool buttonDuringPoll = true;
    host.OnPoll = [&] { buttonDuringPoll = host.ButtonEnabled; };
    ScheduleManualPoll(state, host);
    EXPECT_FALSE(buttonDuringPoll);
    EXPECT_TRUE(host.ButtonEnabled);
}

} // namespace
} // namespace lumatick
