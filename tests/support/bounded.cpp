// The fork-and-watch runner behind the bounded-cost tests.
#include "tests/support/bounded.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumatick::test {
namespace {

// VmRSS or VmHWM of this process in kB (0 when /proc cannot tell).
long ProcStatusKb(const char* field) {
    // Scans the status lines for the field name followed directly by a colon, so a longer name
    // that starts with the same letters never matches. For "VmHWM:    5120 kB", stol skips the
    // spaces and stops at the blank before "kB", giving 5120.
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
            return std::stol(line.substr(n + 1));
        }
    }
    return 0;
}

// Repeats write until every byte has gone out, since a pipe write may take only part of the text.
// It stops at the first write that returns zero or fails, and the parent then sees a shortened
// report.
void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Decided at compile time: __SANITIZE_ADDRESS__ is the GCC macro, and
// __has_feature(address_sanitizer) is the Clang test.
bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Processor time this process has used so far.
double CpuSecondsUsed() {
    // Adds user and system time from getrusage. A timeval of 1 s and 250000 µs counts as 1.25 s.
    // Callers take the difference of two readings to get the cost of one piece of work.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

bool SanitizerBuild() {
    return Sanitized();
}

double BudgetMegabytes(std::size_t fileBytes) {
    // Memory counts in MiB. A file of 10 × 1048576 bytes gets 64 + 320 = 384 MB. Under the
    // sanitizer the budget is raised to at least the memory bound, 1024 MB.
    const double budget = 64.0 + 32.0 * static_cast<double>(fileBytes) / (1024.0 * 1024.0);
    return Sanitized() ? std::max(budget, MemoryBoundMegabytes()) : budget;
}

double BudgetCpuSeconds(std::size_t fileBytes) {
    // Bytes count in decimal MB here. A file of 4,000,000 bytes gets 2 + 2 = 4 s, and a sanitizer
    // build gets 80 s.
    const double budget = 2.0 + 0.5 * static_cast<double>(fileBytes) / 1e6;
    return Sanitized() ? 20.0 * budget : budget;
}

std::string OverBudget(const TCost& cost, std::size_t fileBytes) {
    std::ostringstream out;
    out.precision(3);
    // Only the first broken limit is reported, in the order unfinished, memory, then processor
    // time. Wall time is never checked, and a finished run within both budgets leaves the string
    // empty.
    if (!cost.Finished) {
        out << "did not finish: " << Describe(cost);
    } else if (cost.PeakMegabytes > BudgetMegabytes(fileBytes)) {
        out << "peak +" << cost.PeakMegabytes << " MB over the budget of "
            << BudgetMegabytes(fileBytes) << " MB";
    } else if (cost.CpuSeconds > BudgetCpuSeconds(fileBytes)) {
        out << cost.CpuSeconds << " s of processor time over the budget of "
            << BudgetCpuSeconds(fileBytes) << " s";
    }
    return out.str();
}

double MemoryBoundMegabytes() {
    return Sanitized() ? 1024.0 : 384.0;
}

int WallClockBoundSeconds() {
    return Sanitized() ? 90 : 30;
}

TCost RunBounded(const std::function<std::string()>& work, int timeoutSeconds) {
    TCost cost;
    // Any zero or negative timeout falls back to the build's guard: 30 s, or 90 s with the
    // sanitizer.
    if (timeoutSeconds <= 0) {
        timeoutSeconds = WallClockBoundSeconds();
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        cost.Error = "pipe failed";
        return cost;
    }
    // Buffered stdio output is flushed before forking, so the child cannot write a copy of the
    // same unflushed text a second time.
    std::fflush(nullptr);
    // The clock starts before the fork, so the deadline also covers the time spent starting the
    // child.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        cost.Error = "fork failed";
        ::close(fds[0]);
        ::close(fds[1]);
        return cost;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // Free heap pages inherited from the parent would be reused without showing as growth.
        ::malloc_trim(0);
        // The new process's high-water mark starts at what it inherited; reset it where the kernel
        // allows, and measure from the resident size at the start either way.
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        // The child measures itself from here. The report holds the peak resident size minus the
        // resident size at the start, in kB.
        const long before = ProcStatusKb("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = CpuSecondsUsed();
        const std::string error = work();
        const double cpu = CpuSecondsUsed() - cpu0;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const long peak = ProcStatusKb("VmHWM");
        std::ostringstream out;
        // The report is one line, "seconds cpu peakKb", followed by the work's error text, for
        // example "0.42 0.4 5120\n". The added memory is clamped to 0 when the peak does not
        // exceed the starting size.
        out << seconds << ' ' << cpu << ' ' << (peak > before ? peak - before : 0) << '\n' << error;
        // The child closes its write end and ends with _exit. This skips exit handlers and static
        // destructors in the copied process, and it gives the parent its end of file.
        WriteAll(fds[1], out.str());
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent closed its own write end first. Without that, read would never return 0, because
    // a writer would stay open.
    std::string report;
    const auto deadline = start + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // The time left is worked out again each round from the fixed deadline. Interrupted polls
        // and partial reads therefore never stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            cost.TimedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        // An interrupted poll is simply retried.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            // A zero return means the deadline passed. Any other poll error stops the wait with
            // TimedOut still false.
            cost.TimedOut = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // A zero read is end of file: every write end is closed because the child finished or
        // died.
        if (n <= 0) {
            break; // the child closed its end: done or dead
        }
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // The child is killed only after a timeout. In the other cases it has already closed the pipe
    // on its way out.
    if (cost.TimedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // Waiting is retried through interruptions, so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal is recorded only when the kill did not come from the timeout. A timed-out child
    // shows as TimedOut, not as SIGKILL.
    if (WIFSIGNALED(status) && !cost.TimedOut) {
        cost.Signal = WTERMSIG(status);
    }
    // This is the parent's wall time, including fork and wait. It is replaced by the child's own
    // figure when a report parses.
    cost.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::istringstream in(report);
    double seconds = 0;
    double cpu = 0;
    long peakKb = 0;
    // A run counts as finished only if it did not time out, exited normally, and sent three
    // numbers that parse.
    if (!cost.TimedOut && WIFEXITED(status) && (in >> seconds >> cpu >> peakKb)) {
        cost.Finished = true;
        cost.Seconds = seconds;
        cost.CpuSeconds = cpu;
        cost.PeakMegabytes = static_cast<double>(peakKb) / 1024.0;
        // Skips the newline after the numbers. Then the rest of the report, newlines included,
        // becomes the error text; reading with '\0' as delimiter stops only at a NUL byte.
        in.get();
        std::getline(in, cost.Error, '\0');
    } else if (!cost.TimedOut && cost.Signal == 0) {
        cost.Error = "the child ended without a report (exit status " +
                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    }
    return cost;
}

std::string Describe(const TCost& cost) {
    std::ostringstream out;
    // Precision 3 means three significant digits, so 0.12345 s prints as "0.123".
    out.precision(3);
    // Only one of timeout, signal or figures is shown, in that order. Any error text is appended
    // after it.
    if (cost.TimedOut) {
        out << "timed out after " << cost.Seconds << " s";
    } else if (cost.Signal != 0) {
        out << "killed by signal " << cost.Signal << " (" << ::strsignal(cost.Signal) << ")";
    } else {
        out << cost.Seconds << " s (" << cost.CpuSeconds << " s cpu), peak +" << cost.PeakMegabytes
            << " MB";
    }
    if (!cost.Error.empty()) {
        out << "; " << cost.Error;
    }
    return out.str();
}

void KeepHostileFile(const std::string& name, const std::string& bytes) {
    const char* folder = std::getenv("LUMATICK_HOSTILE_DIR");
    // An unset or empty variable turns this off. Failures to open or write the file are not
    // reported.
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace lumatick::test
