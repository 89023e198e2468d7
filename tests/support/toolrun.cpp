// Running a program from a test: posix_spawn with its output and error text sent to scratch files,
// read back once it has exited. Files rather than pipes, so that a program writing a lot to both
// cannot stall on a full pipe while the test waits.
#include "tests/support/toolrun.h"

#include "tests/support/testpaths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace lumatick::test {

namespace {

// posix_spawn's file actions, released however the run ends.
class TFileActions {
public:
    TFileActions() { posix_spawn_file_actions_init(&FActions); }
    ~TFileActions() { posix_spawn_file_actions_destroy(&FActions); }
    TFileActions(const TFileActions&) = delete;
    TFileActions& operator=(const TFileActions&) = delete;
    void Open(int fd, const char* path, int flags) {
        posix_spawn_file_actions_addopen(&FActions, fd, path, flags, 0600);
    }
    const posix_spawn_file_actions_t* Get() const { return &FActions; }

private:
    posix_spawn_file_actions_t FActions{};
};

} // namespace

TToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments) {
    const TempDir scratch;
    const std::string out = (scratch.Path() / "out").string();
    const std::string err = (scratch.Path() / "err").string();
    TFileActions actions;
    actions.Open(0, "/dev/null", O_RDONLY);
    actions.Open(1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    actions.Open(2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC);

    // execve wants writable words; these copies live until the child has started.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    TToolRun run;
    pid_t pid = 0;
    const int started =
        posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    if (started != 0) {
        run.Err = "cannot start " + program + ": " + std::strerror(started);
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            run.Err = "lost " + program + ": " + std::strerror(errno);
            return run;
        }
    }
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadFileBytes(out);
    run.Err = ReadFileBytes(err);
    return run;
}

bool PythonHasModule(const std::string& module) {
    return RunTool("/usr/bin/python3", {"-c", "import " + module}).ExitCode == 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + argument;
    }
    return line;
}

} // namespace lumatick::test
