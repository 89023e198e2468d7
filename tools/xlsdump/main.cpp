// xlsdump: command-line entry. Parses the arguments and hands over to the chosen mode. It writes
// through the C streams only: setting up the C++ standard streams would cost a small workbook's
// read a good part of its time.
#include "tools/xlsdump/dump.h"
#include "tools/xlsdump/tree.h"

#include <cstdio>
#include <string_view>

namespace {

int Usage() {
    std::fputs("usage: xlsdump [--formulas] [--text] [--reverse] FILE | xlsdump --tree FILE | "
               "xlsdump --eval \"=FORMULA\" FILE\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--tree") {
        const int code = xlsdump::PrintTree(argv[2], stdout, stderr);
        return std::fflush(stdout) == 0 ? code : 1;
    }
    if (argc == 4 && std::string_view(argv[1]) == "--eval") {
        return xlsdump::EvaluateFormulaText(argv[3], argv[2], stdout, stderr);
    }
    // The dump: options in any order, each at most once, then the file.
    bool reverse = false;
    bool formulas = false;
    bool text = false;
    if (argc < 2 || std::string_view(argv[argc - 1]).starts_with("--")) {
        return Usage();
    }
    for (int i = 1; i < argc - 1; ++i) {
        const std::string_view option(argv[i]);
        bool* flag = option == "--reverse"    ? &reverse
                     : option == "--formulas" ? &formulas
                     : option == "--text"     ? &text
                                              : nullptr;
        if (flag == nullptr || *flag) {
            return Usage();
        }
        *flag = true;
    }
    // The exit status is 0 whenever the file could be examined, even when Open failed.
    const bool written = xlsdump::DumpWorkbook(
        argv[argc - 1], stdout,
        reverse ? xlsdump::TDumpOrder::doReverse : xlsdump::TDumpOrder::doForward, formulas, text);
    return written ? 0 : 1;
}
