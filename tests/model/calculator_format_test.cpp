// The calculator's file format follows the file the workbook was opened from. A file's first
// FORMULA record creates the calculator while the file is still being read, before the workbook
// knows the file's format; the open hands it the format the read found.
#include "tests/support/biffbuilder.h"
#include "tests/support/compoundfile.h"
#include "tests/support/testpaths.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <string>

namespace xls {
namespace {

using lumatick::test::TBiffBuilder;
using lumatick::test::TBytes;

// A compound file with one sheet; A1 holds the formula 1+2 when `formula` is set, else a number.
std::string Book(std::uint16_t version, bool formula) {
    TBiffBuilder sheet;
    if (formula) {
        const std::string tokens = {0x1E, 1, 0, 0x1E, 2, 0, 0x03};
        sheet.Record(0x0006,
                     TBytes().U16(0).U16(0).U16(15).F64(0).U16(0).U32(0).U16(7).Raw(tokens));
    } else {
        sheet.Number(0, 0, 15, 3);
    }
    const std::string stream =
        lumatick::test::MakeWorkbookStream(version, {"Sheet1"}, {sheet.Stream()});
    return lumatick::test::MakeCompoundFile({{version >= 0x0600 ? "Workbook" : "Book", stream}});
}

TEST(CalculatorFormatTest, FollowsTheFormatOfEachOpenedFile) {
    lumatick::test::TempDir dir;
    struct Step {
        const char* What;
        std::uint16_t Version;
        bool Formula;
        int Format; // 1 before BIFF8, 2 for BIFF8
    } const steps[] = {
        {"BIFF5 with a formula", 0x0500, true, 1},
        {"BIFF8 with a formula", 0x0600, true, 2},
        {"BIFF5 without formulas", 0x0500, false, 1},
        {"BIFF8 without formulas", 0x0600, false, 2},
    };
    // Each step opened into a fresh workbook, then all of them one after the other into one.
    TXLSRef<TXLSWorkbook> shared = TXLSWorkbook::Create();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.What);
        const auto path = dir.Path() / (std::string(s.What) + ".xls");
        lumatick::test::WriteFileBytes(path, Book(s.Version, s.Formula));
        const TXLSRef<TXLSWorkbook> books[] = {TXLSWorkbook::Create(), shared};
        for (const TXLSRef<TXLSWorkbook>& book : books) {
            ASSERT_EQ(book->Open(path.string()), xrOk);
            EXPECT_EQ(book->FileFormat(), s.Format);
            EXPECT_EQ(book->EnsureCalculator()->FileFormat(), s.Format);
            EXPECT_EQ(book->WorkSheets().SheetAt(1)->Cells()->Item(1, 1)->Value(),
                      TXLSValue::Number(3));
        }
    }
}

} // namespace
} // namespace xls
