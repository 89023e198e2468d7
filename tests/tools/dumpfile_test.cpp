// The dump file reader the corpus tests judge with: a fault in it would hide disagreements.
#include "tests/support/dumpfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lumatick::test;

TEST(DumpFileTest, ReadsCellLinesSheetBySheet) {
    const TDump dump = ParseDump("open\t1\t2\n"
                                 "sheet\t1\t\"First\"\n"
                                 "A1\tnumber\t2.5\n"
                                 "B1\ttext\t\"tab\\there \\u00e9 \\\"q\\\" \xC3\xA9\"\tformula\n"
                                 "AB10\tbool\ttrue\tformula\n"
                                 "merge\tA2:B3\n"
                                 "sheet\t2\t\"S\"\n"
                                 "IV65536\terror\t\"#DIV/0!\"\tformula\n");
    EXPECT_EQ(dump.OpenCode, 1);
    EXPECT_TRUE(dump.Opened());
    ASSERT_EQ(dump.Sheets.size(), 2u);
    // Sheet 1 holds A1, B1 and AB10. The merge line adds no cell.
    EXPECT_EQ(dump.Sheets[0].Cells.size(), 3u);

    const TDumpCell* number = dump.Find(1, 0, 0);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->Kind, "number");
    EXPECT_EQ(number->Number, 2.5);
    EXPECT_FALSE(number->Formula);

    const TDumpCell* text = dump.Find(1, 0, 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text, u"tab\there \u00e9 \"q\" \u00e9");
    EXPECT_TRUE(text->Formula);

    // AB10 is row 9, column 27, with both counted from zero.
    const TDumpCell* flag = dump.Find(1, 9, 27);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->Raw, "true");

    // IV65536 is the largest BIFF8 cell: row 65535, column 255.
    const TDumpCell* error = dump.Find(2, 65535, 255);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Text, u"#DIV/0!");

    EXPECT_EQ(dump.Find(1, 1, 0), nullptr); // a merge line is no cell
    // Sheet positions start at 1, so both 0 and one past the last sheet give nullptr.
    EXPECT_EQ(dump.Find(0, 0, 0), nullptr);
    EXPECT_EQ(dump.Find(3, 0, 0), nullptr);
    // An open code of -2 is below 1, so the workbook counts as not opened.
    EXPECT_FALSE(ParseDump("open\t-2\t0\n").Opened());
}

TEST(DumpFileTest, ReferencesBothWays) {
    struct Case {
        const char* Ref;
        int Row, Col;
    };
    // Each case is checked both ways: the reference parses to the numbers, and the numbers print
    // back as the same reference.
    const Case cases[] = {{"A1", 0, 0}, {"Z10", 9, 25}, {"AA1", 0, 26}, {"IV65536", 65535, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ref);
        int row = -1;
        int col = -1;
        ASSERT_TRUE(ParseA1(c.Ref, row, col));
        EXPECT_EQ(row, c.Row);
        EXPECT_EQ(col, c.Col);
        EXPECT_EQ(A1Name(c.Row, c.Col), c.Ref);
    }
    // These are rejected in turn for having no digits, having no letters, having four letters,
    // being lowercase, having row zero, and being a range.
    for (const char* notRef : {"open", "sheet", "A", "1", "ABCD1", "a1", "A0", "A1:B2"}) {
        SCOPED_TRACE(notRef);
        int row = 0;
        int col = 0;
        EXPECT_FALSE(ParseA1(notRef, row, col));
    }
}

TEST(DumpFileTest, CellsCompareAsTheCorpusComparatorDoes) {
    // Builds a one-sheet dump and takes A1. The at call throws if the line did not parse as a
    // cell.
    const auto cell = [](const std::string& line) {
        return ParseDump("sheet\t1\t\"S\"\nA1\t" + line + "\n").Sheets.at(0).Cells.at({0, 0});
    };
    struct Case {
        const char* A;
        const char* B;
        bool Equal;
    };
    // The cases sit on both sides of each tolerance. 1000000.01 differs by 0.01, which is above
    // 1e-3. 1e-11 is above the absolute 1e-12 allowed near zero.
    const Case cases[] = {
        {"number\t0.1", "number\t0.1", true},
        {"number\t1", "integer\t1", true}, // numeric kinds alike
        {"date\t45000.5", "number\t45000.5", true},
        {"number\t1000000", "number\t1000000.0005", true}, // within 1e-9 relative
        {"number\t1000000", "number\t1000000.01", false},
        {"number\t0", "number\t1e-13", true}, // 1e-12 absolute near zero
        {"number\t0", "number\t1e-11", false},
        {"text\t\"\\u00e9\"", "atext\t\"\xC3\xA9\"", true}, // texts whatever their width
        {"text\t\"a\"", "text\t\"A\"", false},
        {"bool\ttrue", "number\t1", false}, // kinds apart
        {"error\t\"#N/A\"", "error\t\"#N/A\"", true},
        {"error\t\"#N/A\"", "error\t\"#REF!\"", false},
        {"null\t", "number\t0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " / " + c.B);
        // Each pair is compared in both orders, so CellsEqual must give the same answer either
        // way.
        EXPECT_EQ(CellsEqual(cell(c.A), cell(c.B)), c.Equal);
        EXPECT_EQ(CellsEqual(cell(c.B), cell(c.A)), c.Equal);
    }
}

} // namespace
