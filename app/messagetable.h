// The message table that a poll fills and a send reads, the schedule state around it, and the
// window services that the schedule, the poll and the send call back into.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lumatick {

inline constexpr int MaxSheets = 255;
inline constexpr int MaxMessages = 99;

// Indexed by sheet number 1..255 and message number 1..99 (slot 0 unused). Rows beyond the last
// poll's sheet count keep what an earlier poll left there and are not read while SheetCount is
// smaller.
struct TMessageTable {
    std::array<std::int32_t, MaxSheets + 1> MessageCount{};
    std::array<std::int32_t, MaxSheets + 1> DisplaySeconds{};
    // Texts are 8-bit, in the ANSI code page (Windows-1252); an entry may be empty. No `{}`: the
    // strings start empty anyway, and clang 14 in C++20 crashes when it value-initialises a local
    // holding an array of arrays of std::string (it tries to evaluate the constexpr destructor).
    std::array<std::array<std::string, MaxMessages + 1>, MaxSheets + 1> MessageText;
};

// The four schedule integers, all 0 at start.
struct TScheduleState {
    std::int32_t SheetCount = 0;       // sheets in the table; 0: nothing to rotate
    std::int32_t CurrentSheet = 0;     // sheet last sent (1-based); 0: start again at sheet 1
    std::int32_t DisplayCountdown = 0; // seconds before the next sheet is sent
    std::int32_t PollCountdown = 0;    // seconds before the next poll; 0: not loaded yet
};

// Status panels of the window's status bar.
enum class TStatusPanel : std::uint8_t { spNextPoll = 0, spActivity = 1, spCountdown = 2 };

// What a poll and a send need from the window: show a status text and let the window paint it.
class TStatusSink {
public:
    virtual void ShowStatus(TStatusPanel panel, const std::string& text) = 0;
    // Repaints the status bar, then handles the pending window events once.
    virtual void PumpMessages() = 0;

protected:
    ~TStatusSink() = default;
};

} // namespace lumatick
