// The one-second schedule.
#include "app/schedule.h"

#include <string>

namespace lumatick {

std::int32_t WrappingDecrement(std::int32_t value) {
    // Done in unsigned arithmetic, where wrapping is defined: 0 becomes -1, and the most negative
    // value becomes the largest positive one.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - 1u);
}

std::int32_t WrappingIncrement(std::int32_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
}

namespace {

// The interval is 1..999 minutes, so the product always fits.
std::int32_t FullCountdown(TScheduleHost& host) {
    return host.PollInterval() * 60;
}

} // namespace

void ScheduleTick(TScheduleState& state, const TMessageTable& table, TScheduleHost& host) {
    // Taken before the decrement. A sheet is sent only in a tick that began with the countdown at
    // 0, so a display time D gives D counting ticks plus the sending tick.
    const bool wasCounting = state.DisplayCountdown != 0;
    if (wasCounting) {
        state.DisplayCountdown = WrappingDecrement(state.DisplayCountdown);
        host.ShowStatus(TStatusPanel::spCountdown, std::to_string(state.DisplayCountdown));
    }

    // At start the countdown is 0, so it is loaded here and decremented in the same tick. With
    // interval 20 it goes from 1200 to 1199, and the poll comes after 1200 ticks.
    if (state.PollCountdown == 0) {
        state.PollCountdown = FullCountdown(host);
    }
    state.PollCountdown = WrappingDecrement(state.PollCountdown);
    if (state.PollCountdown == 0) {
        state.PollCountdown = FullCountdown(host);
        // The timer is off during the poll so that events pumped by the poll cannot start another
        // tick inside this one.
        host.SetTimerEnabled(false);
        host.PollWorkbook();
        host.SetTimerEnabled(true);
    }

    host.ShowStatus(TStatusPanel::spNextPoll,
                    "Next Poll - " + std::to_string(state.PollCountdown / 60 + 1) + " minutes");

    if (state.SheetCount == 0) {
        return;
    }
    if (!wasCounting) {
        host.SetTimerEnabled(false);
        state.CurrentSheet = WrappingIncrement(state.CurrentSheet);
        // A CurrentSheet of 0, as after a poll, gives sheet 1. Stepping past the last sheet
        // returns to 1.
        if (state.CurrentSheet > state.SheetCount) {
            state.CurrentSheet = 1;
        }
        // The table holds 255 sheets; a sheet count is never larger (the poll refuses more).
        const auto sheet = static_cast<std::size_t>(state.CurrentSheet);
        state.DisplayCountdown =
            sheet < table.DisplaySeconds.size() ? table.DisplaySeconds[sheet] : 0;
        host.SendSheet(state.CurrentSheet);
    }
    // Re-enables the timer after a send. On a counting tick the timer was not disabled in this
    // branch.
    host.SetTimerEnabled(true);
}

void ScheduleManualPoll(TScheduleState& state, TScheduleHost& host) {
    host.SetTimerEnabled(false);
    host.SetPollButtonEnabled(false);
    host.PollWorkbook();
    // Loaded after the poll, so the next automatic poll comes one full interval after the manual
    // one ends, whatever was left of the old countdown.
    state.PollCountdown = FullCountdown(host);
    host.SetTimerEnabled(true);
    host.SetPollButtonEnabled(true);
}

} // namespace lumatick
