// xlsdump FILE: the output format, and agreement with the peer readers' dumps on every file of the
// shared corpus (compare.py), with every remaining difference explained below.
#include "tests/support/biffbuilder.h"
#include "tests/support/compoundfile.h"
#include "tests/support/testpaths.h"
#include "tests/support/toolrun.h"
#include "tools/xlsdump/dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumatick::test::RunTool;
using lumatick::test::TBiffBuilder;
using lumatick::test::TBytes;
using lumatick::test::TempDir;
using lumatick::test::TToolRun;

// --reverse reads the end of a formula chain first, and prints the same lines in the same order.
TEST(XlsdumpDumpTest, ReverseReadPrintsTheSameDump) {
    const fs::path files[] = {
        lumatick::test::SharedDir() / "corpus" / "files" / "poi-govstat-ooe.xls",
        lumatick::test::SharedDir() / "corpus" / "files" / "poi-formula-eval-testdata.xls",
        lumatick::test::SharedDir() / "bench" / "messages.xls",
    };
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(fs::exists(file));
        std::ostringstream forward;
        std::ostringstream reverse;
        EXPECT_EQ(xlsdump::DumpWorkbook(file.string(), forward), 0);
        EXPECT_EQ(xlsdump::DumpWorkbook(file.string(), reverse, xlsdump::TDumpOrder::doReverse), 0);
        const std::string lines = forward.str();
        EXPECT_GT(std::count(lines.begin(), lines.end(), '\n'), 10);
        EXPECT_EQ(lines, reverse.str());
    }
}

TEST(XlsdumpDumpTest, DumpsAWorkbookFile) {
    TempDir dir;
    TBiffBuilder sheet1;
    sheet1.Number(0, 0, 0, 2.5).Label(0, 1, 0, "tab\there", true).Blank(1, 0, 0);
    sheet1.Rk(2, 27, 0, 0x192u).LabelSst(3, 0, 0, 0);
    TBiffBuilder globals;
    globals.Sst({"shared \"one\""});
    const std::string stream = lumatick::test::MakeWorkbookStream(
        0x0600, {"First", "Zweite \xC4"}, {sheet1.Stream(), ""}, globals.Stream());
    const fs::path file = dir.Path() / "book.xls";
    lumatick::test::WriteFileBytes(file, lumatick::test::MakeCompoundFile({{"Workbook", stream}}));
    const fs::path missing = dir.Path() / "missing.xls";

    struct Case {
        fs::path file;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {file, 0,
         "open\t1\t2\n"
         "sheet\t1\t\"First\"\n"
         "A1\tnumber\t2.5\n"
         "B1\ttext\t\"tab\\there\"\n"
         "AB3\tnumber\t100\n"
         "A4\ttext\t\"shared \\\"one\\\"\"\n"
         "sheet\t2\t\"Zweite \xC3\x84\"\n"},
        {missing, 0, "open\t-2\t0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const TToolRun run = RunTool(XLSDUMP_PATH, {c.file.string()});
        EXPECT_EQ(run.ExitCode, c.exitCode);
        EXPECT_EQ(run.Out, c.out);
        EXPECT_EQ(run.Err, "");
    }
}

// A cell that a merged area hides reads Null through Value, a formula cell too: the dump prints
// such a formula cell as a null formula line, whatever its formula would give, and evaluates it
// not at all. The same formulas outside the areas show what they give.
TEST(XlsdumpDumpTest, FormulaHiddenByAMergedAreaReadsNull) {
    // FORMULA: row, column, format, cached result (a number here), flags, chain, token length and
    // the tokens; ptgInt (0x1E) pushes a whole number, ptgDiv (0x06) and ptgAdd (0x03) combine
    // the two on top.
    const auto formula = [](int row, int col, std::initializer_list<std::uint8_t> tokens) {
        TBytes body;
        body.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(col)).U16(0);
        body.F64(0).U16(0).U32(0).U16(static_cast<unsigned>(tokens.size()));
        for (const std::uint8_t token : tokens) {
            body.U8(token);
        }
        return body;
    };
    const std::initializer_list<std::uint8_t> oneByZero = {0x1E, 1, 0, 0x1E, 0, 0, 0x06};
    const std::initializer_list<std::uint8_t> twoPlusThree = {0x1E, 2, 0, 0x1E, 3, 0, 0x03};
    TBiffBuilder sheet;
    // MERGEDCELLS: a count, then first row, last row, first column, last column per area. Before
    // the cells: merging empties the hidden cells, so formulas stored later are the ones that
    // stay in hidden cells.
    sheet.Record(0x00E5, TBytes().U16(2).U16(0).U16(0).U16(0).U16(1).U16(2).U16(2).U16(0).U16(1));
    sheet.Number(0, 0, 0, 7);
    sheet.Record(0x0006, formula(0, 1, oneByZero));    // B1, under A1:B1
    sheet.Record(0x0006, formula(1, 0, oneByZero));    // A2, in no area
    sheet.Record(0x0006, formula(2, 1, twoPlusThree)); // B3, under A3:B3
    sheet.Record(0x0006, formula(3, 0, twoPlusThree)); // A4, in no area
    const std::string stream =
        lumatick::test::MakeWorkbookStream(0x0600, {"Merged"}, {sheet.Stream()}, "");
    TempDir dir;
    const fs::path file = dir.Path() / "merged.xls";
    lumatick::test::WriteFileBytes(file, lumatick::test::MakeCompoundFile({{"Workbook", stream}}));

    for (const auto order : {xlsdump::TDumpOrder::doForward, xlsdump::TDumpOrder::doReverse}) {
        std::ostringstream out;
        EXPECT_EQ(xlsdump::DumpWorkbook(file.string(), out, order), 0);
        EXPECT_EQ(out.str(), "open\t1\t2\n"
                             "sheet\t1\t\"Merged\"\n"
                             "A1\tnumber\t7\n"
                             "B1\tnull\t\tformula\n"
                             "A2\tfail\t7\tformula\n"
                             "B3\tnull\t\tformula\n"
                             "A4\tnumber\t5\tformula\n");
    }
}

// Files that fail compare.py --strict against one oracle, and why. Each is a difference the
// corpus README lists as expected, or a file the peer refuses to read:
struct TExplained {
    const char* file;
    const char* oracle;
    const char* rule;
};
const TExplained Explained[] = {
    // Non-master cells of merged areas read as Null (merged-null). edr-nocodepage-embedded5 is read
    // by xlrd without formatting_info (its retry for a BIFF5 file without CODEPAGE), so the xlrd
    // oracle has no merge lines and the same 117 merged-away cells count as missing there; the
    // SheetJS oracle, which has the areas, counts them as merged-null.
    {"edr-nocodepage-embedded5.xls", "xlrd", "missing=117"},
    {"edr-nocodepage-embedded5.xls", "sheetjs", "merged-null=117"},
    {"edr-string-continuation.xls", "xlrd", "merged-null=64"},
    {"edr-string-continuation.xls", "sheetjs", "merged-null=64"},
    // Sheet names that are invalid (too long, a character of []:*?/\, or repeated) keep the
    // generated name.
    {"gen-gnumeric-biff7.xls", "xlrd", "invalid-name=1"},
    {"gen-gnumeric-biff7.xls", "sheetjs", "invalid-name=1"},
    {"poi-book-in-capitals.xls", "xlrd", "invalid-name=1"},
    {"poi-book-in-capitals.xls", "sheetjs", "invalid-name=1"},
    // The CODEPAGE record is not read: 8-bit texts are always Windows-1252.
    {"parseexcel-test95j.xls", "xlrd", "codepage=3"},
    {"parseexcel-test95j.xls", "sheetjs", "codepage=3"},
    {"phpss-maccentraleurope5.xls", "xlrd", "codepage=2"},
    {"phpss-maccentraleurope5.xls", "sheetjs", "codepage=2"},
    {"sheetjs5-numfmt-russian.xls", "xlrd", "codepage=14"},
    {"sheetjs5-numfmt-russian.xls", "sheetjs", "codepage=14"},
    {"sheetjs5-phonetic.xls", "sheetjs", "codepage=2"},
    // BIFF2-4 streams and a globals BOF of version 0x0580 are refused.
    {"sheetjs-crlf-biff2.xls", "xlrd", "expected-refusal=1"},
    {"sheetjs-crlf-biff2.xls", "sheetjs", "expected-refusal=1"},
    {"sheetjs-crlf-biff3.xls", "xlrd", "expected-refusal=1"},
    {"sheetjs-crlf-biff3.xls", "sheetjs", "expected-refusal=1"},
    {"sheetjs-crlf-biff4.xls", "xlrd", "expected-refusal=1"},
    {"sheetjs-crlf-biff4.xls", "sheetjs", "expected-refusal=1"},
    {"poi-64130-bof-0580.xls", "sheetjs", "expected-refusal=1"},
    // One peer refuses a file the other reads (both agree with us where they read it).
    {"calamine-sst-unique-count.xls", "xlrd", "peer refuses"},
    {"edr-excellibrary-newdoc.xls", "xlrd", "peer refuses"},
    {"phpss-badendian.xls", "xlrd", "peer refuses"},
    {"sheetjs-phpexcel-bad-cfb-dir.xls", "xlrd", "peer refuses"},
    {"sheetjs5-phonetic.xls", "xlrd", "peer refuses"},
    {"xlrd-corrupted-error.xls", "xlrd", "peer refuses"},
    {"xlrd-namesdemo.xls", "sheetjs", "peer refuses"},
};

TEST(XlsdumpDumpTest, AgreesWithThePeersOnTheCorpus) {
    const fs::path corpus = lumatick::test::CorpusDir();
    TempDir dir;
    const fs::path dumps = dir.Path() / "dumps";
    fs::create_directories(dumps);
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    ASSERT_FALSE(files.empty());
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        const TToolRun run = RunTool(XLSDUMP_PATH, {f.string()});
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Err, "");
        lumatick::test::WriteFileBytes(dumps / (f.filename().string() + ".tsv"), run.Out);
    }

    const std::vector<std::string> compare{(corpus / "compare.py").string(), "--all",
                                           dumps.string()};
    // Every file passes against at least one peer that reads it, with the README's rules.
    const TToolRun summary = RunTool("/usr/bin/python3", compare);
    ASSERT_EQ(summary.ExitCode, 0) << summary.Out;
    EXPECT_NE(summary.Out.find(std::to_string(files.size()) + " passed, 0 failed"),
              std::string::npos)
        << summary.Out;

    // With --strict every expected difference fails its file: exactly the ones explained above,
    // each with nothing else wrong (no mismatching, missing or extra cells beyond the rule).
    std::vector<std::string> strict = compare;
    strict.emplace_back("--strict");
    std::set<std::string> failing;
    std::istringstream lines(RunTool("/usr/bin/python3", strict).Out);
    const std::regex failLine(R"(^FAIL (\S+) \[(\w+)\] (.*)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, failLine)) {
            continue;
        }
        const std::string key = m[1].str() + " " + m[2].str();
        failing.insert(key);
        const TExplained* why = nullptr;
        for (const TExplained& e : Explained) {
            if (key == std::string(e.file) + " " + e.oracle) {
                why = &e;
            }
        }
        if (why == nullptr) {
            ADD_FAILURE() << "unexplained difference: " << line;
            continue;
        }
        EXPECT_NE(line.find(why->rule), std::string::npos) << line;
        EXPECT_NE(line.find("mismatch=0 missing="), std::string::npos) << line;
        EXPECT_NE(line.find("extra=0"), std::string::npos) << line;
        if (std::string(why->rule) != "missing=117") {
            EXPECT_NE(line.find("missing=0"), std::string::npos) << line;
        }
    }
    for (const TExplained& e : Explained) {
        EXPECT_EQ(failing.count(std::string(e.file) + " " + e.oracle), 1u)
            << "explained but no longer different: " << e.file << " " << e.oracle;
    }
}

} // namespace
