// The cost of saving a worst-case workbook: every cell of a sheet filled (65,536 rows by 256
// columns), a shared string table of 300,000 distinct texts, 255 sheets, and formulas of
// 1,800-byte token arrays down a column. Built and saved in a watched child process; the peak
// memory and processor time must stay within the budget of the file it writes (64 MB + 32 bytes
// per byte, 2 s + 0.5 s per MB), and the copy must read back with the right values.
#include "tests/support/bounded.h"
#include "tests/write/write_fixture.h"
#include "xls/base/codepage.h"

#include <filesystem>
#include <iostream>

namespace xls::writetest {
namespace {

std::string BuildAndSave(const std::string& path, std::size_t& fileBytes) {
    TXLSRef<TXLSWorkbook> book = NewBook(255);
    IXLSWorksheet& full = *book->WorkSheets().SheetAt(1);
    for (int r = 0; r <= XLSMaxRow; ++r) {
        for (int c = 0; c <= XLSMaxCol; ++c) {
            full.StoreNumber(r, c, r * 0.5 + c, 0);
        }
    }
    IXLSWorksheet& texts = *book->WorkSheets().SheetAt(2);
    for (int i = 0; i < 300000; ++i) {
        // Distinct texts, every third one wide.
        std::u16string text = u"text " + Utf8ToWide(std::to_string(i));
        text += std::u16string(static_cast<std::size_t>(i % 40), i % 3 == 0 ? u'\u0416' : u'x');
        texts.StoreText(i % 65536, i / 65536, text, 0);
    }
    // 449 terms of "+1": 1,797 bytes of tokens, just inside a cell formula's limit.
    std::u16string sum = u"Sheet1!A1";
    for (int i = 1; i < 449; ++i) {
        sum += u"+1";
    }
    IXLSWorksheet& formulas = *book->WorkSheets().SheetAt(3);
    for (int r = 0; r < 2000; ++r) {
        formulas.StoreFormula(r, 0, Compile(*book, sum), 0);
    }
    for (int p = 4; p <= 255; ++p) {
        book->WorkSheets().SheetAt(p)->StoreNumber(0, 0, p, 0);
    }
    TXLSWriteReport report;
    if (SaveWorkbookFile(*book, path, &report) != xrOk) {
        return "the save failed";
    }
    if (report.Formulas != 2000 || report.FormulasAsValues != 0) {
        return "formulas written: " + std::to_string(report.Formulas);
    }
    fileBytes = std::filesystem::file_size(path);
    return "";
}

TEST(SaveCost, WorstCaseWorkbookSavesWithinTheBudget) {
    lumatick::test::TempDir dir;
    const std::string path = (dir.Path() / "worst.xls").string();
    const lumatick::test::TCost cost = lumatick::test::RunBounded(
        [&] {
            std::size_t bytes = 0;
            return BuildAndSave(path, bytes);
        },
        // A generous guard, not a speed goal: the sanitizers slow this some twentyfold.
        lumatick::test::SanitizerBuild() ? 1800 : 600);
    ASSERT_TRUE(cost.Finished) << lumatick::test::Describe(cost);
    ASSERT_EQ(cost.Error, "");
    const std::size_t fileBytes = std::filesystem::file_size(path);
    std::cout << "worst-case save: " << static_cast<double>(fileBytes) / 1048576.0 << " MB file, "
              << lumatick::test::Describe(cost) << ", budget "
              << lumatick::test::BudgetMegabytes(fileBytes) << " MB\n";
    EXPECT_EQ(lumatick::test::OverBudget(cost, fileBytes), "");

    TXLSRef<TXLSWorkbook> copy = TXLSWorkbook::Create();
    ASSERT_EQ(copy->Open(path), xrOk);
    ASSERT_EQ(copy->WorkSheets().Count(), 255);
    EXPECT_EQ(ValueAt(*copy, 1, 65535, 255), TXLSValue::Number(65535 * 0.5 + 255));
    EXPECT_EQ(ValueAt(*copy, 3, 1999, 0), TXLSValue::Number(65535 * 0 + 448));
    EXPECT_EQ(ValueAt(*copy, 255, 0, 0), TXLSValue::Number(255));
    EXPECT_EQ(copy->WorkSheets().SheetAt(2)->CellHeap().CellCount(), 300000u);
}

} // namespace
} // namespace xls::writetest
