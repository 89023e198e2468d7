// runbench: runs commands side by side and reports wall time and peak memory.
//
// Usage: runbench [--runs N] [--warmup N] [--timeout SECONDS] PLAN
// PLAN holds one command per line, fields separated by tabs:
//   FILE  TOOL  ROLE  PROGRAM  ARGUMENT...
// ROLE is "ours" (our tool's whole run, output included), "library" (the library's own read,
// nothing printed), "floor", "peer" or "info". A TOOL whose name ends in " (baseline)" is the same
// program of another build, measured in the same rounds for a before/after comparison. Consecutive
// lines with the same FILE form a group. A group runs interleaved: every command once to warm the
// caches, then N rounds of every command (ours, peer, ours, peer, ...), so that a drift of the
// machine during the session touches all of them alike; 10 N rounds when every command of the group
// took under 50 ms. Each round starts one command further along the plan, so that every command
// follows every other equally often: a run right after a heavy one (a Python interpreter) finds
// colder caches, and a fixed order would hand that to the same command every time. Each run is
// spawned directly (no shell), its output goes to /dev/null, its wall time is taken with a
// monotonic clock around spawn and wait, and its peak resident set size comes from wait4's resource
// usage.
//
// The table shows per (file, tool) the median wall time and peak RSS; then, per group, for each
// pair (ours vs peer, library vs floor, floor vs peer, a tool vs its baseline) the median of the
// run-by-run ratios, which cancels most of the noise that a ratio of medians would keep; then the
// library's read against the floor once more, beside its goal.
//
// Note on peak RSS: the kernel carries the spawning process's high-water mark into the child at
// exec, so every figure includes this runner's own few megabytes; the "info" line for /bin/true
// in the plan shows that base.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

enum TRole : std::uint8_t { roOurs, roLibrary, roFloor, roPeer, roInfo };

// The library's read may take at most this many times the floor's wall time.
constexpr double kLibraryGoal = 1.2;

struct TCommand {
    std::string file;
    std::string tool;
    TRole role = roPeer;
    std::vector<std::string> argv;
    std::vector<double> seconds; // one per measured run, in round order
    std::vector<double> cpuSeconds;
    std::vector<double> megabytes;
    std::string failure; // empty while every run succeeded
};

struct TRunResult {
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of the child
    double megabytes = 0;
    std::string failure;
};

struct TOptions {
    int runs = 5;
    int warmup = 1;
    int timeout = 600;
    std::string plan;
};

volatile sig_atomic_t gChild = 0;

void OnAlarm(int) {
    if (gChild > 0) {
        kill(static_cast<pid_t>(gChild), SIGKILL);
    }
}

std::optional<TRole> ParseRole(const std::string& text) {
    if (text == "ours") {
        return roOurs;
    }
    if (text == "library") {
        return roLibrary;
    }
    if (text == "floor") {
        return roFloor;
    }
    if (text == "peer") {
        return roPeer;
    }
    if (text == "info") {
        return roInfo;
    }
    return std::nullopt;
}

bool ReadPlan(const std::string& path, std::vector<TCommand>& commands) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "runbench: cannot open %s\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        const auto role = fields.size() >= 4 ? ParseRole(fields[2]) : std::nullopt;
        if (!role) {
            std::fprintf(stderr, "runbench: %s:%d: expected FILE TOOL ROLE PROGRAM [ARG...]\n",
                         path.c_str(), number);
            return false;
        }
        TCommand command;
        command.file = fields[0];
        command.tool = fields[1];
        command.role = *role;
        command.argv.assign(fields.begin() + 3, fields.end());
        commands.push_back(std::move(command));
    }
    return true;
}

std::string TailOf(const std::string& path) {
    std::ifstream in(path);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last.substr(0, 160);
}

TRunResult RunOnce(const TCommand& command, int timeout, const std::string& errorPath) {
    TRunResult result;
    std::vector<char*> argv;
    for (const auto& arg : command.argv) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.failure = std::string("cannot start: ") + std::strerror(spawned);
        return result;
    }
    gChild = pid;
    alarm(static_cast<unsigned>(timeout));
    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    const auto stop = std::chrono::steady_clock::now();
    const bool timedOut = alarm(0) == 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    gChild = 0;

    result.seconds = std::chrono::duration<double>(stop - start).count();
    result.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    const auto toSeconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    result.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    if (waited < 0) {
        result.failure = std::string("wait failed: ") + std::strerror(errno);
    } else if (timedOut) {
        result.failure = "timed out after " + std::to_string(timeout) + " s";
    } else if (WIFSIGNALED(status)) {
        result.failure = "killed by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        result.failure = "exit " + std::to_string(WEXITSTATUS(status));
    }
    if (!result.failure.empty()) {
        const std::string tail = TailOf(errorPath);
        if (!tail.empty()) {
            result.failure += ": " + tail;
        }
    }
    return result;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Commands this quick are mostly process start-up and scheduling noise; their group runs ten
// times as many rounds so that the medians settle.
constexpr double kShortSeconds = 0.05;
constexpr int kShortFactor = 10;

void RunGroup(std::vector<TCommand>& group, const TOptions& options, const std::string& errorPath) {
    std::fprintf(stderr, "runbench: %s (%zu commands)", group.front().file.c_str(), group.size());
    double slowest = 0;
    for (int w = 0; w < options.warmup; ++w) {
        for (auto& command : group) {
            if (command.failure.empty()) {
                const TRunResult result = RunOnce(command, options.timeout, errorPath);
                command.failure = result.failure;
                slowest = std::max(slowest, result.seconds);
            }
        }
    }
    const bool quick = options.warmup > 0 && slowest < kShortSeconds;
    const int rounds = quick ? options.runs * kShortFactor : options.runs;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < group.size(); ++k) {
            TCommand& command = group[(k + static_cast<std::size_t>(round)) % group.size()];
            if (!command.failure.empty()) {
                continue;
            }
            const TRunResult result = RunOnce(command, options.timeout, errorPath);
            if (!result.failure.empty()) {
                command.failure = result.failure + " (run " + std::to_string(round + 1) + ")";
                continue;
            }
            command.seconds.push_back(result.seconds);
            command.cpuSeconds.push_back(result.cpuSeconds);
            command.megabytes.push_back(result.megabytes);
        }
        if (!quick || round % kShortFactor == 0) {
            std::fprintf(stderr, ".");
        }
    }
    std::fprintf(stderr, "\n");
}

const char* RoleName(TRole role) {
    switch (role) {
    case roOurs:
        return "ours";
    case roLibrary:
        return "lib";
    case roFloor:
        return "floor";
    case roPeer:
        return "peer";
    case roInfo:
        return "info";
    }
    return "?";
}

void PrintTable(const std::vector<TCommand>& commands) {
    std::printf("\nwall time and peak resident memory per command (cpu = user + system time)\n");
    std::printf("%-20s %-26s %-5s %4s %9s %9s %9s %9s %9s\n", "file", "tool", "role", "runs",
                "median s", "min s", "max s", "cpu s", "peak MB");
    for (const auto& c : commands) {
        if (!c.failure.empty()) {
            std::printf("%-20s %-26s %-5s  failed: %s\n", c.file.c_str(), c.tool.c_str(),
                        RoleName(c.role), c.failure.c_str());
            continue;
        }
        const auto [low, high] = std::minmax_element(c.seconds.begin(), c.seconds.end());
        std::printf("%-20s %-26s %-5s %4zu %9.4f %9.4f %9.4f %9.4f %9.1f\n", c.file.c_str(),
                    c.tool.c_str(), RoleName(c.role), c.seconds.size(), Median(c.seconds), *low,
                    *high, Median(c.cpuSeconds), Median(c.megabytes));
    }
}

constexpr std::string_view kBaselineSuffix = " (baseline)";

bool IsBaseline(const TCommand& c) {
    return std::string_view(c.tool).ends_with(kBaselineSuffix);
}

// Whether `a` is measured against `b`: our tool's whole run against the peers (its output is
// theirs to compare with), the library's read against the floor, the floor against the peers, and
// a tool against the same tool of the baseline build.
bool IsPair(const TCommand& a, const TCommand& b) {
    if (IsBaseline(b) && !IsBaseline(a)) {
        return b.tool == a.tool + std::string(kBaselineSuffix);
    }
    return (a.role == roOurs && b.role == roPeer) || (a.role == roLibrary && b.role == roFloor) ||
           (a.role == roFloor && b.role == roPeer);
}

// The run-by-run ratios a[k] / b[k] of two series measured in the same rounds.
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        ratios.push_back(b[k] > 0 ? a[k] / b[k] : 0);
    }
    return ratios;
}

void PrintRatios(const std::vector<TCommand>& commands) {
    std::printf("\npaired ratios tool / against: medians of the run-by-run ratios (below 1: the "
                "tool is faster or smaller)\n");
    std::printf("%-20s %-26s %-26s %7s %15s %7s %7s\n", "file", "tool", "against", "wall",
                "wall min..max", "cpu", "peak");
    bool any = false;
    for (const TCommand& a : commands) {
        for (const TCommand& b : commands) {
            if (a.file != b.file || !IsPair(a, b) || !a.failure.empty() || !b.failure.empty()) {
                continue;
            }
            const auto wall = Ratios(a.seconds, b.seconds);
            const auto [low, high] = std::minmax_element(wall.begin(), wall.end());
            std::printf("%-20s %-26s %-26s %7.3f %7.3f..%-6.3f %7.3f %7.3f\n", a.file.c_str(),
                        a.tool.c_str(), b.tool.c_str(), Median(wall), *low, *high,
                        Median(Ratios(a.cpuSeconds, b.cpuSeconds)),
                        Median(Ratios(a.megabytes, b.megabytes)));
            any = true;
        }
    }
    if (!any) {
        std::printf("(no pair where both sides ran)\n");
    }
}

// The library's read against the floor, per file, beside the goal.
void PrintLibraryGoal(const std::vector<TCommand>& commands) {
    bool header = false;
    for (const TCommand& a : commands) {
        for (const TCommand& b : commands) {
            if (a.file != b.file || a.role != roLibrary || b.role != roFloor ||
                !a.failure.empty() || !b.failure.empty()) {
                continue;
            }
            if (!header) {
                std::printf("\nlibrary read / floor, wall (goal: at most %.2f)\n", kLibraryGoal);
                header = true;
            }
            const double ratio = Median(Ratios(a.seconds, b.seconds));
            std::printf("%-20s %-26s %7.3f  %s\n", a.file.c_str(), a.tool.c_str(), ratio,
                        ratio <= kLibraryGoal ? "met" : "missed");
        }
    }
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--runs" || arg == "--warmup" || arg == "--timeout") && hasValue) {
            const int value = std::atoi(argv[++i]);
            if (value < (arg == "--warmup" ? 0 : 1)) {
                return false;
            }
            (arg == "--runs"     ? options.runs
             : arg == "--warmup" ? options.warmup
                                 : options.timeout) = value;
        } else if (options.plan.empty() && !arg.starts_with("--")) {
            options.plan = arg;
        } else {
            return false;
        }
    }
    return !options.plan.empty();
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: runbench [--runs N] [--warmup N] [--timeout SECONDS] PLAN\n");
        return 2;
    }
    std::vector<TCommand> commands;
    if (!ReadPlan(options.plan, commands)) {
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr); // no SA_RESTART: wait4 returns on the alarm

    char errorPath[] = "/tmp/runbench-stderr.XXXXXX";
    const int errorFd = mkstemp(errorPath);
    if (errorFd < 0) {
        std::perror("runbench: mkstemp");
        return 1;
    }
    close(errorFd);

    for (std::size_t first = 0; first < commands.size();) {
        std::size_t last = first;
        while (last < commands.size() && commands[last].file == commands[first].file) {
            ++last;
        }
        std::vector<TCommand> group(
            std::make_move_iterator(commands.begin() + static_cast<std::ptrdiff_t>(first)),
            std::make_move_iterator(commands.begin() + static_cast<std::ptrdiff_t>(last)));
        RunGroup(group, options, errorPath);
        std::move(group.begin(), group.end(),
                  commands.begin() + static_cast<std::ptrdiff_t>(first));
        first = last;
    }
    unlink(errorPath);
    PrintTable(commands);
    PrintRatios(commands);
    PrintLibraryGoal(commands);
    return 0;
}
