// Bounded cost of reading and evaluating worst-case workbooks: whole sheets merged over and over,
// a SUM over a 3-D reference spanning 255 whole sheets of a 256-sheet workbook, a chain of 65,536
// formula cells, formulas nesting 20,000 operators, an SST announcing 2^32-1 strings. Each is read
// and then walked whole (every cell's value, every formula) in a watched child process, and must
// finish well inside the wall-clock guard and a few hundred MB with the right values.
#include "fuzz/support/walk.h"
#include "tests/hardening/formula_records.h"
#include "tests/support/biffbuilder.h"
#include "tests/support/bounded.h"
#include "tests/support/compoundfile.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace xls {
namespace {

using lumatick::test::MakeWorkbookStream;
using lumatick::test::TBiffBuilder;
using lumatick::test::TBytes;

using namespace lumatick::test::formula_records;

// What the child checks after the read: "" or the first difference.
using TCheck = std::function<std::string(TXLSWorkbook&, int result)>;

std::string Number(TXLSWorkbook& book, int sheet, int row, int col, double& out) {
    IXLSWorksheet* ws = book.WorkSheets().SheetAt(sheet);
    if (ws == nullptr) {
        return "no sheet " + std::to_string(sheet);
    }
    const TXLSValue v = ws->Cells()->Item(row, col)->Value();
    if (v.Kind() == TXLSValueKind::vkNumber) {
        out = v.AsNumber();
    } else if (v.Kind() == TXLSValueKind::vkInteger) {
        out = v.AsInteger();
    } else {
        return "cell (" + std::to_string(row) + "," + std::to_string(col) + ") of sheet " +
               std::to_string(sheet) + " is not a number (kind " +
               std::to_string(static_cast<int>(v.Kind())) + ")";
    }
    return "";
}

std::string ExpectNumber(TXLSWorkbook& book, int sheet, int row, int col, double expected) {
    double got = 0;
    if (std::string e = Number(book, sheet, row, col, got); !e.empty()) {
        return e;
    }
    if (got != expected) {
        std::ostringstream out;
        out << "cell (" << row << "," << col << ") of sheet " << sheet << " is " << got
            << ", expected " << expected;
        return out.str();
    }
    return "";
}

struct TWorstCase {
    const char* Name;
    std::function<std::string()> Build; // the BIFF stream (built before the watch starts)
    TCheck Check;                       // values the read must give (run first, then the walk)
};

std::string MergedWholeSheets() {
    TBiffBuilder sheet;
    sheet.Number(0, 0, 15, 1.0).Number(1, 1, 15, 2.0).Number(70, 200, 15, 3.0);
    TBytes whole;
    for (int i = 0; i < 1000; ++i) {
        whole.U16(0).U16(0xFFFF).U16(0).U16(0xFF);
    }
    for (int r = 0; r < 5; ++r) {
        sheet.Record(0x00E5, TBytes().U16(1000).Raw(whole));
    }
    // A count far beyond the entries present, and rows merged down to the last one.
    sheet.Record(0x00E5, TBytes().U16(0xFFFF).U16(5).U16(0xFFFF).U16(3).U16(250));
    return MakeWorkbookStream(0x0600, {"Merged"}, {sheet.Stream()});
}

// 256 worksheets; sheets 1..255 hold B1 = position and C100 = 0.5, sheet 256 sums all of them
// through one 3-D reference over whole sheets (EXTERNSHEET entry 0 = sheets 0..254).
std::string ThreeDSum() {
    std::vector<std::string> names;
    std::vector<std::string> sheets;
    const std::string area3d = TBytes().U8(0x3B).U16(0).U16(0).U16(0xFFFF).U16(0).U16(0xFF).Data();
    const std::string area3dValue =
        TBytes().U8(0x5B).U16(0).U16(0).U16(0xFFFF).U16(0).U16(0xFF).Data();
    for (int i = 1; i <= 256; ++i) {
        names.push_back("S" + std::to_string(i));
        TBiffBuilder s;
        if (i <= 255) {
            s.Number(0, 1, 15, i).Number(99, 2, 15, 0.5);
        } else {
            s.Record(0x0006, FormulaBody(0, 0, area3d + TSum(1)))                  // SUM(...)
                .Record(0x0006, FormulaBody(1, 0, area3d))                         // bare: SUM
                .Record(0x0006, FormulaBody(2, 0, area3dValue + TInt(1) + "\x03")) // area + 1
                .Record(0x0006, FormulaBody(3, 0, area3d + TSum(1) + area3d + TSum(1) + "\x03"));
        }
        sheets.push_back(s.Stream());
    }
    const std::string externSheet =
        TBiffBuilder().Record(0x0017, TBytes().U16(1).U16(0).U16(0).U16(254)).Stream();
    return MakeWorkbookStream(0x0600, names, sheets, externSheet);
}

// A1..A65536 hold 1; B1 = A1 and B(n) = B(n-1) + A(n): reading B65536 first walks the whole chain.
std::string FormulaChain() {
    TBiffBuilder s;
    for (int row = 0; row < 65536; ++row) {
        s.Number(row, 0, 15, 1.0);
    }
    for (int row = 0; row < 65536; ++row) {
        s.Record(
            0x0006,
            FormulaBody(row, 1, row == 0 ? TRef(0, 0) : TRef(row - 1, 1) + TRef(row, 0) + "\x03"));
    }
    return MakeWorkbookStream(0x0600, {"Chain"}, {s.Stream()});
}

// Token arrays as deep as a record allows: 20,000 nested negations; 16,000 right-nested additions
// (1+(1+(1+...))), whose operands all wait on the stack; 16,000 left-nested additions; 10,000
// nested parentheses around a power.
std::string DeepTokens() {
    TBiffBuilder s;
    s.Record(0x0006, FormulaBody(0, 0, TInt(1) + std::string(20000, '\x13')));
    s.Record(0x0006, FormulaBody(1, 0, TRepeat(TInt(1), 16001) + std::string(16000, '\x03')));
    s.Record(0x0006, FormulaBody(2, 0, TInt(1) + TRepeat(TInt(1) + "\x03", 16000)));
    s.Record(0x0006, FormulaBody(3, 0, TInt(2) + TInt(10) + "\x07" + std::string(10000, '\x15')));
    return MakeWorkbookStream(0x0600, {"Deep"}, {s.Stream()});
}

// An SST announcing `unique` strings (and 2^32-1 references) that holds three and the start of a
// fourth announcing 65535 characters; cells point at the three, beyond them, and at the largest
// indices.
std::string HugeSst(std::uint32_t unique) {
    TBytes sst;
    sst.U32(0xFFFFFFFF).U32(unique);
    sst.Str16("one", true).Str16("two", true).Str16("three", true);
    sst.U16(0xFFFF).U8(0).Raw("cut short");
    const std::string globals = TBiffBuilder().Record(0x00FC, sst).Stream();
    TBiffBuilder s;
    const std::uint32_t indices[] = {0, 1, 2, 3, 4, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    int row = 0;
    for (const std::uint32_t index : indices) {
        s.LabelSst(row++, 0, 15, index);
    }
    return MakeWorkbookStream(0x0600, {"Strings"}, {s.Stream()}, globals);
}

std::string TextAt(TXLSWorkbook& book, int row) {
    const TXLSValue v = book.WorkSheets().SheetAt(1)->Cells()->Item(row, 1)->Value();
    return v.Kind() == TXLSValueKind::vkText ? WideToUtf8(v.AsText()) : "<not text>";
}

const TWorstCase kCases[] = {
    {"MergedWholeSheetsSixTimes", MergedWholeSheets,
     [](TXLSWorkbook& book, int result) -> std::string {
         if (result != xrOk) {
             return "read gave " + std::to_string(result);
         }
         if (std::string e = ExpectNumber(book, 1, 1, 1, 1.0); !e.empty()) {
             return "the master cell: " + e;
         }
         const TXLSValue away = book.WorkSheets().SheetAt(1)->Cells()->Item(2, 2)->Value();
         return away.IsNull() ? "" : "a merged-away cell is not Null";
     }},
    {"SumOverThreeDReferenceOf255WholeSheets", ThreeDSum,
     [](TXLSWorkbook& book, int result) -> std::string {
         if (result != xrOk || book.WorkSheets().Count() != 256) {
             return "read gave " + std::to_string(result) + " with " +
                    std::to_string(book.WorkSheets().Count()) + " sheets";
         }
         const double sum = 255.0 * 256.0 / 2.0 + 255 * 0.5;
         for (const auto& [row, expected] : {std::pair{1, sum}, std::pair{2, sum},
                                             std::pair{3, sum + 1}, std::pair{4, 2 * sum}}) {
             if (std::string e = ExpectNumber(book, 256, row, 1, expected); !e.empty()) {
                 return e;
             }
         }
         return "";
     }},
    {"ChainOf65536FormulaCells", FormulaChain,
     [](TXLSWorkbook& book, int result) -> std::string {
         if (result != xrOk) {
             return "read gave " + std::to_string(result);
         }
         // The deepest cell first: nothing is cached yet, so the whole chain is evaluated.
         if (std::string e = ExpectNumber(book, 1, 65536, 2, 65536.0); !e.empty()) {
             return e;
         }
         return ExpectNumber(book, 1, 30000, 2, 30000.0);
     }},
    {"FormulasNesting20000Operators", DeepTokens,
     [](TXLSWorkbook& book, int result) -> std::string {
         if (result != xrOk) {
             return "read gave " + std::to_string(result);
         }
         for (const auto& [row, expected] : {std::pair{1, 1.0}, std::pair{2, 16001.0},
                                             std::pair{3, 16001.0}, std::pair{4, 1024.0}}) {
             if (std::string e = ExpectNumber(book, 1, row, 1, expected); !e.empty()) {
                 return e;
             }
         }
         return "";
     }},
    // The unique count is a signed 32-bit field: 2^32-1 reads as -1, so no string is taken (the
    // cells read as empty texts); 2^31-1 takes the strings present until the record runs out.
    {"SstAnnouncing4294967295Strings", [] { return HugeSst(0xFFFFFFFF); },
     [](TXLSWorkbook&, int result) -> std::string {
         return result == xrOk ? "" : "read gave " + std::to_string(result);
     }},
    {"SstAnnouncing2147483647Strings", [] { return HugeSst(0x7FFFFFFF); },
     [](TXLSWorkbook& book, int result) -> std::string {
         if (result != xrOk) {
             return "read gave " + std::to_string(result);
         }
         if (TextAt(book, 1) != "one" || TextAt(book, 3) != "three") {
             return "the strings present were not kept: " + TextAt(book, 1) + ", " +
                    TextAt(book, 3);
         }
         return "";
     }},
};

class WorkbookCostTest : public ::testing::TestWithParam<TWorstCase> {};

TEST_P(WorkbookCostTest, ReadAndEvaluatedWithinBounds) {
    const TWorstCase& c = GetParam();
    const std::string stream = c.Build();
    // Also inside a compound file when it fits, so that the whole open is measured.
    const std::string file = lumatick::test::MakeCompoundFile({{"Workbook", stream}});
    lumatick::test::KeepHostileFile(std::string("workbook-") + c.Name + ".xls", file);
    for (const bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "compound file" : "bare stream");
        const lumatick::test::TCost cost = lumatick::test::RunBounded([&]() -> std::string {
            TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
            int format = 0;
            const auto bytes = lumatick::test::AsBytes(wrapped ? file : stream);
            const int result = wrapped ? ReadWorkbookMemory(*book, bytes, format)
                                       : ReadWorkbookStream(*book, bytes, format);
            if (std::string e = c.Check(*book, result); !e.empty()) {
                return e;
            }
            (void)lumatick::fuzz::ReadWholeWorkbook(*book);
            return "";
        });
        std::printf("    %s (%s, %zu bytes): %s\n", c.Name, wrapped ? "file" : "stream",
                    (wrapped ? file : stream).size(), lumatick::test::Describe(cost).c_str());
        EXPECT_TRUE(cost.Finished) << lumatick::test::Describe(cost);
        EXPECT_EQ(cost.Error, "");
        EXPECT_LT(cost.PeakMegabytes, lumatick::test::MemoryBoundMegabytes());
    }
}

INSTANTIATE_TEST_SUITE_P(WorstCases, WorkbookCostTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
} // namespace xls
