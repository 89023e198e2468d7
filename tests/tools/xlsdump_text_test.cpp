// xlsdump --text: every cell line gains a last field, the text the cell shows as a JSON string;
// the other fields stay as the plain dump writes them.
#include "tests/support/biffbuilder.h"
#include "tests/support/compoundfile.h"
#include "tests/support/testpaths.h"
#include "tests/support/toolrun.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// A workbook with a date format of its own (164), a percent cell, a text, and formula cells that
// give a number, a division by zero and a date; its path in `dir`.
fs::path TextWorkbook(const TempDir& dir) {
    TBiffBuilder globals;
    globals.Record(0x0022, TBytes().U16(1)); // DATEMODE: the 1904 system
    globals.Record(0x041E, TBytes().U16(164).Str16("d mmmm yyyy", true));
    for (int i = 0; i < 16; ++i) {
        globals.Record(0x00E0,
                       TBytes().U16(0).U16(0).U16(i < 15 ? 0xFFF5 : 0).Zeros(3).U8(0).Zeros(10));
    }
    for (const unsigned format : {164u, 10u}) { // XF 16 and 17, each with its own number format
        globals.Record(0x00E0, TBytes().U16(0).U16(format).U16(0).Zeros(3).U8(0x04).Zeros(10));
    }
    const auto formula = [](int col, int xf, std::string_view tokens) {
        TBytes body;
        body.U16(1).U16(static_cast<unsigned>(col)).U16(static_cast<unsigned>(xf));
        body.F64(0).U16(0).U32(0).U16(static_cast<unsigned>(tokens.size())).Raw(tokens);
        return body;
    };
    TBiffBuilder sheet;
    sheet.Number(0, 0, 16, 0).Number(0, 1, 17, 0.125).Label(0, 2, 15, "say \"hi\"", true);
    sheet.Record(0x0006, formula(0, 15, std::string("\x1E\x07\x00\x1E\x02\x00\x06", 7)));
    sheet.Record(0x0006, formula(1, 15, std::string("\x1E\x01\x00\x1E\x00\x00\x06", 7)));
    sheet.Record(0x0006, formula(2, 16, std::string("\x1E\x02\x00", 3)));
    const std::string stream =
        lumatick::test::MakeWorkbookStream(0x0600, {"Shown"}, {sheet.Stream()}, globals.Stream());
    fs::path file = dir.Path() / "text.xls";
    lumatick::test::WriteFileBytes(file, lumatick::test::MakeCompoundFile({{"Workbook", stream}}));
    return file;
}

TEST(XlsdumpTextTest, EveryCellLineEndsWithItsDisplayedText) {
    TempDir dir;
    const fs::path file = TextWorkbook(dir);
    const std::string plain = "open\t1\t2\n"
                              "sheet\t1\t\"Shown\"\n"
                              "A1\tdate\t0\n"
                              "B1\tnumber\t0.125\n"
                              "C1\ttext\t\"say \\\"hi\\\"\"\n"
                              "A2\tnumber\t3.5\tformula\n"
                              "B2\tfail\t7\tformula\n"
                              "C2\tdate\t2\tformula\n";
    const struct {
        std::vector<std::string> Options;
        std::string Out;
    } cases[] = {
        {{}, plain},
        {{"--text"},
         "open\t1\t2\n"
         "sheet\t1\t\"Shown\"\n"
         "A1\tdate\t0\t\"1 January 1904\"\n"
         "B1\tnumber\t0.125\t\"12.50%\"\n"
         "C1\ttext\t\"say \\\"hi\\\"\"\t\"say \\\"hi\\\"\"\n"
         "A2\tnumber\t3.5\tformula\t\"3.5\"\n"
         "B2\tfail\t7\tformula\t\"#DIV/0!\"\n"
         "C2\tdate\t2\tformula\t\"3 January 1904\"\n"},
        {{"--formulas", "--text"},
         "open\t1\t2\n"
         "sheet\t1\t\"Shown\"\n"
         "A1\tdate\t0\t\"1 January 1904\"\n"
         "B1\tnumber\t0.125\t\"12.50%\"\n"
         "C1\ttext\t\"say \\\"hi\\\"\"\t\"say \\\"hi\\\"\"\n"
         "A2\tnumber\t3.5\tformula\t=7/2\t\"3.5\"\n"
         "B2\tfail\t7\tformula\t=1/0\t\"#DIV/0!\"\n"
         "C2\tdate\t2\tformula\t=2\t\"3 January 1904\"\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.Options;
        arguments.push_back(file.string());
        SCOPED_TRACE(lumatick::test::JoinArguments(arguments));
        const TToolRun run = RunTool(XLSDUMP_PATH, arguments);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.Out, c.Out);
    }
    // The options go in any order; --text --formulas writes what --formulas --text writes.
    EXPECT_EQ(RunTool(XLSDUMP_PATH, {"--text", "--formulas", file.string()}).Out,
              RunTool(XLSDUMP_PATH, {"--formulas", "--text", file.string()}).Out);
    EXPECT_EQ(RunTool(XLSDUMP_PATH, {"--reverse", "--text", file.string()}).Out,
              RunTool(XLSDUMP_PATH, {"--text", file.string()}).Out);
}

TEST(XlsdumpTextTest, RejectsRepeatedAndUnknownOptions) {
    TempDir dir;
    const fs::path file = TextWorkbook(dir);
    const std::vector<std::vector<std::string>> wrong = {
        {"--text", "--text", file.string()}, {"--txt", file.string()}, {"--text"}, {}};
    for (const auto& arguments : wrong) {
        SCOPED_TRACE(lumatick::test::JoinArguments(arguments));
        const TToolRun run = RunTool(XLSDUMP_PATH, arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("usage:"), std::string::npos);
    }
}

// A formula cell giving a date, as a clock formula (NOW) does: its value moves between two runs.
bool IsClockLine(const std::string& line) {
    return line.find("\tdate\t") != std::string::npos && line.ends_with("\tformula");
}

// Over the corpus, the text is one more field and nothing else changes: each line of the plain
// dump is the start of the same line of the --text dump, followed by a tab and a JSON string.
TEST(XlsdumpTextTest, AddsOnlyTheLastFieldOnTheCorpus) {
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    ASSERT_FALSE(files.empty());
    long long cellLines = 0;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        const TToolRun plain = RunTool(XLSDUMP_PATH, {f.string()});
        const TToolRun text = RunTool(XLSDUMP_PATH, {"--text", f.string()});
        ASSERT_EQ(text.ExitCode, 0);
        std::istringstream a(plain.Out);
        std::istringstream b(text.Out);
        std::string lineA;
        std::string lineB;
        while (std::getline(a, lineA)) {
            ASSERT_TRUE(std::getline(b, lineB));
            if (lineA.starts_with("open\t") || lineA.starts_with("sheet\t")) {
                EXPECT_EQ(lineA, lineB);
                continue;
            }
            ++cellLines;
            // A JSON string holds no raw tab: the last tab starts the new field.
            const std::size_t tab = lineB.rfind('\t');
            ASSERT_NE(tab, std::string::npos) << lineB;
            const std::string field = lineB.substr(tab + 1);
            EXPECT_TRUE(field.size() >= 2 && field.starts_with('"') && field.ends_with('"'))
                << lineB;
            const std::string head = lineB.substr(0, tab);
            if (head != lineA && IsClockLine(lineA) && IsClockLine(head)) {
                continue; // NOW() read twice, a moment apart
            }
            EXPECT_EQ(head, lineA);
        }
        EXPECT_FALSE(std::getline(b, lineB));
    }
    EXPECT_GT(cellLines, 1000);
}

} // namespace
