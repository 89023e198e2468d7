// xlsdump --tree: exit codes, output format, and agreement with python3-olefile on every file of
// the shared corpus.
#include "tests/support/compoundfile.h"
#include "tests/support/testpaths.h"
#include "tests/support/toolrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumatick::test::RunTool;
using lumatick::test::SplitLines;
using lumatick::test::TempDir;
using lumatick::test::TToolRun;

TToolRun RunXlsdump(const std::vector<std::string>& arguments) {
    return RunTool(XLSDUMP_PATH, arguments);
}

TEST(XlsdumpTreeTest, PrintsTheTreeDepthFirstWithTabs) {
    TempDir dir;
    const fs::path file = dir.Path() / "book.xls";
    lumatick::test::WriteFileBytes(
        file, lumatick::test::MakeCompoundFile({{"Workbook", std::string(5000, 'x')},
                                                {"_VBA_PROJECT_CUR/VBA/dir", "abc"},
                                                {"_VBA_PROJECT_CUR/PROJECT", "p"},
                                                {"\xC3\xA9t\xC3\xA9", ""}}));
    const TToolRun run = RunXlsdump({"--tree", file.string()});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, "stream\t0\t\xC3\xA9t\xC3\xA9\n"
                       "stream\t5000\tWorkbook\n"
                       "storage\t0\t_VBA_PROJECT_CUR\n"
                       "storage\t0\t_VBA_PROJECT_CUR/VBA\n"
                       "stream\t3\t_VBA_PROJECT_CUR/VBA/dir\n"
                       "stream\t1\t_VBA_PROJECT_CUR/PROJECT\n");
}

TEST(XlsdumpTreeTest, ExitCodes) {
    TempDir dir;
    const fs::path text = dir.Path() / "text.xls";
    lumatick::test::WriteFileBytes(text, "a,b\n1,2\n");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{"--tree", text.string()}, 1},
        {{"--tree", (dir.Path() / "missing.xls").string()}, 1},
        {{}, 2},
        {{"--tree"}, 2},
        {{"--bogus", text.string()}, 2},
        {{"--tree", "a", "b"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lumatick::test::JoinArguments(c.arguments));
        const TToolRun run = RunXlsdump(c.arguments);
        EXPECT_EQ(run.ExitCode, c.exitCode);
        EXPECT_EQ(run.Out, "");
        // One line on stderr.
        ASSERT_FALSE(run.Err.empty());
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    }
}

// Where our reader and olefile legitimately part ways on a damaged file. Either a line differs
// (`olefileLine` is the line olefile prints, `ourLine` ours) or we refuse a file olefile opens.
struct TKnownDifference {
    const char* file;
    const char* olefileLine;
    const char* ourLine;
    bool weRefuse;
};
const TKnownDifference KnownDifferences[] = {
    // The directory entry says 19 bytes for the name "Workbook" + NUL (18 bytes). Names are
    // NUL-terminated UTF-16; we stop at the NUL within the stated length, while olefile decodes
    // the odd byte count and appends half a code unit (U+FFFD).
    {"poi-fuzz-no-workbook.xls", "stream\t27401\tWorkbook\xEF\xBF\xBD", "stream\t27401\tWorkbook",
     false},
    // A 1024-byte file whose only sector serves as FAT (every entry 0: the chain of sector 0 loops
    // onto itself), directory and mini FAT; it is all zeros, so directory entry 0 is an unused
    // entry, not a root storage. Without a root there is no storage to open: we refuse (-2),
    // olefile opens an empty tree.
    {"phpss-oleloop.xls", nullptr, nullptr, true},
};

// Every corpus file: the same set of (type, size, path) as olefile, and a refusal (exit 1) exactly
// where olefile refuses, but for the differences above. Damaged files that olefile opens agree
// because both readers are lenient in the same places: in sheetjs-phpexcel-bad-cfb-dir and
// xlrd-corrupted-error the FAT chain of the mini stream does not end after the root entry's
// declared size but runs on into the Workbook stream's sectors (xlrd refuses both for it); a chain
// is followed only as far as its declared size needs, so no sector is claimed twice. Refused by
// both: edr-truncated-cfb (its directory starts in a sector beyond the end of the truncated file)
// and libxls-fuzz-ole-fread (likewise, the directory sector is outside the 1031-byte file; its
// header lists sector 0 as every FAT sector, which never makes the FAT outgrow the sectors the file
// has).
TEST(XlsdumpTreeTest, AgreesWithOlefileOnTheCorpus) {
    if (!lumatick::test::PythonHasModule("olefile")) {
        GTEST_SKIP() << "python3-olefile is not installed";
    }
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    ASSERT_FALSE(files.empty());

    TempDir dir;
    const fs::path listing = dir.Path() / "olefile.txt";
    std::vector<std::string> arguments{(fs::path(TOOLS_TEST_DIR) / "olefile_tree.py").string(),
                                       listing.string()};
    for (const auto& f : files) {
        arguments.push_back(f.string());
    }
    const TToolRun olefile = RunTool("/usr/bin/python3", arguments);
    ASSERT_EQ(olefile.ExitCode, 0) << olefile.Err;
    std::map<std::string, std::vector<std::string>> olefileTrees;
    std::string current;
    for (const std::string& line : SplitLines(lumatick::test::ReadFileBytes(listing))) {
        if (line.rfind("FILE\t", 0) == 0) {
            current = fs::path(line.substr(5)).filename().string();
            olefileTrees[current];
        } else {
            olefileTrees[current].push_back(line);
        }
    }

    std::size_t agreeing = 0;
    std::size_t refusedByBoth = 0;
    for (const auto& f : files) {
        const std::string name = f.filename().string();
        SCOPED_TRACE(name);
        std::vector<std::string> expected = olefileTrees[name];
        bool refused = !expected.empty() && expected[0].rfind("ERROR\t", 0) == 0;
        const bool olefileRefused = refused;
        bool known = false;
        for (const auto& d : KnownDifferences) {
            if (name == d.file) {
                known = true;
                refused = refused || d.weRefuse;
                if (d.olefileLine) {
                    std::replace(expected.begin(), expected.end(), std::string(d.olefileLine),
                                 std::string(d.ourLine));
                }
            }
        }
        const TToolRun run = RunXlsdump({"--tree", f.string()});
        std::vector<std::string> ours = SplitLines(run.Out);
        std::sort(ours.begin(), ours.end());
        std::sort(expected.begin(), expected.end());
        const bool same =
            refused ? run.ExitCode == 1 && ours.empty() : run.ExitCode == 0 && ours == expected;
        EXPECT_TRUE(same) << "exit " << run.ExitCode << " " << run.Err;
        if (!refused) {
            EXPECT_EQ(ours, expected);
        }
        agreeing += same && !known ? 1 : 0;
        refusedByBoth += same && olefileRefused ? 1 : 0;
    }
    EXPECT_EQ(agreeing, files.size() - std::size(KnownDifferences));
    std::printf(
        "xlsdump --tree agrees with olefile on %zu of %zu corpus files (%zu of them refused "
        "by both); %zu known differences\n",
        agreeing, files.size(), refusedByBoth, std::size(KnownDifferences));
}

} // namespace
