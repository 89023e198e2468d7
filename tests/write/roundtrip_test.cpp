// Every corpus workbook that we read (open result 1) saved as BIFF8 and read again: our dump of
// the copy, values, formula results and formula texts, equals our dump of the original, but for
// the open line's format (every copy is BIFF8) and the clock in volatile formulas.
#include "tests/support/testpaths.h"
#include "tests/support/toolrun.h"
#include "tools/xlsconvert/convert.h"
#include "tools/xlsdump/dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumatick::test::SplitLines;

// A formula whose result moves with the clock or a random draw: only its cell, kind and text
// must agree.
bool Volatile(const std::string& line) {
    const char* const names[] = {"NOW(", "TODAY(", "RAND("};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return line.find(name) != std::string::npos; });
}

std::string WithoutValue(const std::string& line) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    const std::size_t third = line.find('\t', second + 1);
    if (third == std::string::npos) {
        return line;
    }
    return line.substr(0, second) + line.substr(third);
}

TEST(CorpusRoundTrip, CopiesDumpAsTheOriginals) {
    lumatick::test::TempDir dir;
    int read = 0;
    int identical = 0;
    for (const fs::path& file : lumatick::test::CorpusFiles()) {
        std::ostringstream original;
        xlsdump::DumpWorkbook(file.string(), original, xlsdump::TDumpOrder::doForward, true);
        std::vector<std::string> before = SplitLines(original.str());
        if (before.empty() || !before[0].starts_with("open\t1\t")) {
            continue;
        }
        SCOPED_TRACE(file.filename().string());
        ++read;
        before[0] = "open\t1\t2";
        const fs::path copy = dir.Path() / file.filename();
        std::ostringstream err;
        ASSERT_EQ(xlsconvert::Convert(file.string(), copy.string(), err), xlsconvert::ExitOk)
            << err.str();
        std::ostringstream copied;
        xlsdump::DumpWorkbook(copy.string(), copied, xlsdump::TDumpOrder::doForward, true);
        const std::vector<std::string> after = SplitLines(copied.str());
        ASSERT_EQ(after.size(), before.size());
        bool same = true;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (Volatile(before[i])) {
                EXPECT_EQ(WithoutValue(after[i]), WithoutValue(before[i]));
            } else {
                EXPECT_EQ(after[i], before[i]);
            }
            same = same && after[i] == before[i];
        }
        identical += same ? 1 : 0;
        fs::remove(copy);
    }
    std::cout << "corpus round trip: " << read << " files read and saved, " << identical
              << " byte-identical dumps (the rest differ only in volatile results)\n";
    EXPECT_GE(read, 100);
}

} // namespace
