// xlsdump --eval: a formula text evaluated on a workbook's active sheet, printed as a cell line
// prints its kind and value, or refused on standard error with the position the compiler stopped
// at and exit status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testpaths.h"
#include "tests/support/toolrun.h"

namespace {

using lumatick::test::RunTool;

// A BIFF5 workbook whose one sheet, "SheetJS", holds A1=1, B1=2, C1=3, D2="sheetjs", A3="foo".
std::string Workbook() {
    return (lumatick::test::CorpusDir() / "files" / "calamine-biff5-formula.xls").string();
}

TEST(XlsdumpEval, PrintsTheKindAndValueOfTheResult) {
    struct TCase {
        const char* Formula;
        const char* Line;
    };
    const TCase cases[] = {
        {"=A1+B1*C1", "number\t7\n"},
        {"1+2*3", "number\t7\n"},
        {"=-2^2", "number\t4\n"},
        {"=2^3^2", "number\t64\n"},
        {"=50%", "number\t0.5\n"},
        {"=\"x\"&A3", "text\t\"xfoo\"\n"},
        {"=A1>B1", "bool\tfalse\n"},
        {R"(=IF(A1,"yes","no"))", "atext\t\"yes\"\n"},
        {"=SUM(SheetJS!A1:C1)*2", "number\t12\n"},
        {"='SheetJS'!A1:C1", "number\t6\n"},
        {"=1/0", "fail\t7\n"},
        {"=SQRT(-1)", "fault\t\"Invalid floating point operation\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Formula);
        const auto run = RunTool(XLSDUMP_PATH, {"--eval", c.Formula, Workbook()});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, c.Line);
        EXPECT_EQ(run.Err, "");
    }
}

TEST(XlsdumpEval, RefusesTextsThatDoNotCompileAndFilesThatDoNotOpen) {
    struct TCase {
        std::vector<std::string> Arguments;
        const char* Err;
    };
    const std::string book = Workbook();
    const TCase cases[] = {
        {{"--eval", "=SUM(1,", book},
         "xlsdump: the formula does not compile: the formula ends where an operand is expected "
         "(at character 8)\n"},
        {{"--eval", "=Sheet1!A1", book},
         "xlsdump: the formula does not compile: unknown sheet Sheet1 (at character 2)\n"},
        {{"--eval", "=1+#N/A", book},
         "xlsdump: the formula does not compile: error constants such as #DIV/0! have no node "
         "in the formula tree (at character 4)\n"},
        {{"--eval", "=1", book + ".missing"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lumatick::test::JoinArguments(c.Arguments));
        const auto run = RunTool(XLSDUMP_PATH, c.Arguments);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, "");
        if (c.Err != nullptr) {
            EXPECT_EQ(run.Err, c.Err);
        } else {
            EXPECT_NE(run.Err.find("does not open"), std::string::npos) << run.Err;
        }
    }
    // A missing file argument is a usage error.
    EXPECT_EQ(RunTool(XLSDUMP_PATH, {"--eval", "=1"}).ExitCode, 2);
}

} // namespace
