// Runs a piece of work in a child process under a watchdog and measures what it cost: wall time and
// the peak resident memory it added. A hostile input that hangs, crashes or balloons then fails its
// test with a figure instead of stalling or killing the whole test run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace lumatick::test {

struct TCost {
    bool Finished = false;    // the work returned (no crash, no timeout)
    bool TimedOut = false;    // killed at the wall-clock bound
    int Signal = 0;           // the signal that ended the child, if any
    double Seconds = 0;       // wall time of the work
    double CpuSeconds = 0;    // processor time of the work (user + system)
    double PeakMegabytes = 0; // peak resident memory above what the child started with
    std::string Error;        // what the work reported ("" when all its checks held)
};

// Forks; the child runs `work` (which answers "" or a description of a failed check) and reports
// back. The parent waits at most `timeoutSeconds` (a generous guard, not a speed goal; 0 means
// WallClockBoundSeconds()).
TCost RunBounded(const std::function<std::string()>& work, int timeoutSeconds = 0);

// The wall-clock guard for one hostile input: 30 s, three times that under the sanitizers, which
// slow the library down some twentyfold.
int WallClockBoundSeconds();

// The memory bound for one hostile input: a few hundred MB. Sanitizer builds get more room, since
// AddressSanitizer keeps freed memory in quarantine and shadows every allocation.
double MemoryBoundMegabytes();

// True in builds with AddressSanitizer, whose memory and time figures are far above a release
// build's.
bool SanitizerBuild();

// The cost budget of opening a file of `fileBytes` bytes and reading every value: 64 MB plus 32
// bytes per byte of peak memory, 2 s plus 0.5 s per MB of processor time. Sanitizer builds, which
// shadow and quarantine memory and run some twentyfold slower, get the guards above instead.
double BudgetMegabytes(std::size_t fileBytes);
double BudgetCpuSeconds(std::size_t fileBytes);
// "" when the cost is within the budget for `fileBytes`, else what broke it.
std::string OverBudget(const TCost& cost, std::size_t fileBytes);

std::string Describe(const TCost& cost);

// Keeps a hostile input as a file for measuring it outside the tests (the command-line dump, the
// window's poll): when LUMATICK_HOSTILE_DIR names a folder, `bytes` is written there as `name`.
// Does nothing otherwise.
void KeepHostileFile(const std::string& name, const std::string& bytes);

} // namespace lumatick::test
