// The one-second schedule: when to poll the workbook and when to put the next sheet on the sign.
#pragma once

#include "app/messagetable.h"

namespace lumatick {

// The window as the schedule sees it.
class TScheduleHost : public TStatusSink {
public:
    // The poll interval in minutes, read each time the poll countdown is loaded.
    virtual int PollInterval() = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual void SetPollButtonEnabled(bool enabled) = 0;
    // Both report their own failures in the status bar and return normally.
    virtual void PollWorkbook() = 0;
    virtual void SendSheet(int sheet) = 0;

protected:
    ~TScheduleHost() = default;
};

// One timer tick. The order of the steps is what makes the schedule's observable behaviour:
// the first automatic poll comes one full interval after start, a sheet with display time D stays
// D + 1 ticks, and a poll in a tick whose countdown was already 0 sends sheet 1 in that tick.
void ScheduleTick(TScheduleState& state, const TMessageTable& table, TScheduleHost& host);

// "Poll Now": poll, then restart the poll countdown at the full interval.
void ScheduleManualPoll(TScheduleState& state, TScheduleHost& host);

// Counter steps that wrap instead of overflowing (a negative display time counts down for ever).
std::int32_t WrappingDecrement(std::int32_t value);
std::int32_t WrappingIncrement(std::int32_t value);

} // namespace lumatick
