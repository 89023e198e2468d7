// Bounded cost of the in-memory model on files shaped to make it grow faster than they do: tens of
// thousands of merged areas that each span a whole row, and tens of thousands of sheets that hold
// no cells. Each file is read and walked whole in a watched child process, within the budget every
// file has (64 MB + 32 bytes per file byte); the model's own figures are held to per-area and
// per-sheet budgets too.
#include "fuzz/support/walk.h"
#include "tests/support/biffbuilder.h"
#include "tests/support/bounded.h"
#include "tests/support/compoundfile.h"
#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace xls {
namespace {

using lumatick::test::MakeWorkbookStream;
using lumatick::test::TBiffBuilder;
using lumatick::test::TBytes;

using lumatick::test::BudgetMegabytes;

// Reads `file` in a watched child, runs `check` on the workbook, then reads every value.
void ExpectWithinBudget(const std::string& name, const std::string& file,
                        const std::function<std::string(TXLSWorkbook&)>& check) {
    const lumatick::test::TCost cost = lumatick::test::RunBounded([&]() -> std::string {
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        int format = 0;
        const int result = ReadWorkbookMemory(*book, lumatick::test::AsBytes(file), format);
        if (result != xrOk) {
            return "read gave " + std::to_string(result);
        }
        if (std::string e = check(*book); !e.empty()) {
            return e;
        }
        (void)lumatick::fuzz::ReadWholeWorkbook(*book);
        return "";
    });
    std::printf("    %s (%zu bytes, budget %.0f MB): %s\n", name.c_str(), file.size(),
                BudgetMegabytes(file.size()), lumatick::test::Describe(cost).c_str());
    EXPECT_TRUE(cost.Finished) << lumatick::test::Describe(cost);
    EXPECT_EQ(cost.Error, "");
    EXPECT_LT(cost.PeakMegabytes, BudgetMegabytes(file.size()));
}

// One sheet, A1 = 1, and `rows` merged areas A:IV, one a row, 1,000 to a MERGEDCELLS record.
std::string WholeRowAreas(int rows) {
    TBiffBuilder sheet;
    sheet.Number(0, 0, 15, 1.0);
    for (int first = 0; first < rows; first += 1000) {
        const int count = std::min(1000, rows - first);
        TBytes body;
        body.U16(static_cast<unsigned>(count));
        for (int row = first; row < first + count; ++row) {
            body.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(row)).U16(0).U16(255);
        }
        sheet.Record(0x00E5, body);
    }
    return MakeWorkbookStream(0x0600, {"Rows"}, {sheet.Stream()});
}

TEST(ModelCost, MergedAreasCostTheSameWhateverTheySpan) {
    constexpr int Rows = 65536;
    const std::string file = lumatick::test::MakeCompoundFile({{"Workbook", WholeRowAreas(Rows)}});
    lumatick::test::KeepHostileFile("model-WholeRowMergedAreas.xls", file);
    ExpectWithinBudget("65536 whole-row merged areas", file, [](TXLSWorkbook& book) {
        IXLSWorksheet* sheet = book.WorkSheets().SheetAt(1);
        const TXLSCellHeap& heap = sheet->CellHeap();
        if (heap.MergedAreas().size() != Rows) {
            return "merged areas: " + std::to_string(heap.MergedAreas().size());
        }
        // The index's share: a few dozen bytes an area, not one entry per column.
        if (heap.MemoryUsed() > (std::size_t{1} << 20) + std::size_t{128} * Rows) {
            return "the cell store holds " + std::to_string(heap.MemoryUsed()) + " bytes";
        }
        TXLSArea area;
        if (!heap.FindMergedArea(40000, 77, area) || !(area == TXLSArea{40000, 0, 40000, 255})) {
            return std::string("the area of row 40001 is not found");
        }
        if (sheet->ReadValue(0, 0) != TXLSValue::Number(1) || !sheet->ReadValue(0, 1).IsNull()) {
            return std::string("A1 lost its value or B1 is not Null");
        }
        return std::string();
    });
}

TEST(ModelCost, SheetsWithoutCellsCostLittle) {
    constexpr int Sheets = 20000;
    std::vector<std::string> names;
    names.reserve(Sheets);
    for (int i = 0; i < Sheets; ++i) {
        names.push_back("S" + std::to_string(i));
    }
    const std::string file =
        lumatick::test::MakeCompoundFile({{"Workbook", MakeWorkbookStream(0x0600, names, {})}});
    lumatick::test::KeepHostileFile("model-SheetsWithoutCells.xls", file);
    ExpectWithinBudget("20000 sheets without cells", file, [](TXLSWorkbook& book) {
        TXLSWorkSheets& sheets = book.WorkSheets();
        if (sheets.Count() != Sheets) {
            return "sheets: " + std::to_string(sheets.Count());
        }
        if (sheets.PositionOfName(u"S12345") != 12346 || sheets.PositionOfName(u"s12345") != -1) {
            return std::string("a sheet is not found by its name");
        }
        return std::string();
    });
}

// Through the collection itself: sheets added one by one (each new name checked against every
// other) and renamed, in a child whose added memory is divided among them.
TEST(ModelCost, AnEmptySheetTakesUnderAKilobyte) {
    constexpr int Sheets = 20000;
    const lumatick::test::TCost cost = lumatick::test::RunBounded([]() -> std::string {
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        TXLSWorkSheets& sheets = book->WorkSheets();
        for (int i = 0; i < Sheets; ++i) {
            IXLSWorksheet* sheet = sheets.Add();
            if (i % 2 == 0) {
                const std::string digits = std::to_string(i);
                sheet->SetName(u"Renamed " + std::u16string(digits.begin(), digits.end()));
            }
        }
        if (sheets.Count() != Sheets || sheets.PositionOfName(u"Renamed 500") != 501 ||
            sheets.PositionOfName(u"Sheet2") != 2 || sheets.PositionOfName(u"Sheet1") != -1) {
            return "the names are not where they belong";
        }
        // The whole workbook walked: reading a sheet must not make its stores.
        (void)lumatick::fuzz::ReadWholeWorkbook(*book);
        return {};
    });
    const double bytesPerSheet = cost.PeakMegabytes * 1024 * 1024 / Sheets;
    std::printf("    %d sheets: %s, %.0f bytes a sheet\n", Sheets,
                lumatick::test::Describe(cost).c_str(), bytesPerSheet);
    EXPECT_TRUE(cost.Finished) << lumatick::test::Describe(cost);
    EXPECT_EQ(cost.Error, "");
    // Sanitizer builds put red zones around every allocation and keep freed blocks in quarantine:
    // the figure says nothing about the release build there, so only a gross regression counts.
    EXPECT_LT(bytesPerSheet, lumatick::test::SanitizerBuild() ? 16 * 1024 : 1024);
}

} // namespace
} // namespace xls
