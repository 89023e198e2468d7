// Running a program from a test (the command-line tools, the peers' scripts): its output, its
// error text and its exit status.
#pragma once

#include <string>
#include <vector>

namespace lumatick::test {

struct TToolRun {
    int ExitCode = -1; // -1 when the program could not start or did not exit by itself
    std::string Out;
    std::string Err;
};

// Starts PROGRAM (a path, not searched for) with ARGUMENTS, each passed as one word as it is:
// no shell stands in between, so nothing needs quoting. Its standard input is empty.
TToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments);

// Whether Debian's python3 imports the module (the peers' checks skip without it).
bool PythonHasModule(const std::string& module);

// The lines of a program's output, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// The arguments as one line for failure messages.
std::string JoinArguments(const std::vector<std::string>& arguments);

} // namespace lumatick::test
