// xlsdump: command-line entry. Parses the arguments and hands over to the chosen mode.
#include "tools/xlsdump/dump.h"
#include "tools/xlsdump/tree.h"

#include <cstdlib>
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
    const bool reverse = argc == 3 && std::string_view(argv[1]) == "--reverse";
    if (reverse || (argc == 2 && !std::string_view(argv[1]).starts_with("--"))) {
        // The workbook outlives the dump: tearing down a big one, text by text and table by
        // table, would only delay the end of the process, which gives all of it back at once.
        xls::TXLSRef<xls::TXLSWorkbook> book;
        const int code = xlsdump::DumpWorkbook(
            argv[argc - 1], std::cout,
            reverse ? xlsdump::TDumpOrder::doReverse : xlsdump::TDumpOrder::doForward, &book);
        std::cout.flush();
        std::_Exit(std::cout ? code : 1);
    }
    return Usage();
}
