// xlsdump: command-line entry. Parses the arguments and hands over to the chosen mode.
#include "tools/xlsdump/dump.h"
#include "tools/xlsdump/tree.h"

#include <iostream>
#include <string_view>

namespace {

int Usage() {
    std::cerr << "usage: xlsdump FILE | xlsdump --reverse FILE | xlsdump --tree FILE\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--tree") {
        return xlsdump::PrintTree(argv[2], std::cout, std::cerr);
    }
    if (argc == 3 && std::string_view(argv[1]) == "--reverse") {
        return xlsdump::DumpWorkbook(argv[2], std::cout, xlsdump::TDumpOrder::doReverse);
    }
    if (argc == 2 && !std::string_view(argv[1]).starts_with("--")) {
        return xlsdump::DumpWorkbook(argv[1], std::cout);
    }
    return Usage();
}
