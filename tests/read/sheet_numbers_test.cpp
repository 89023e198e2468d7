// Sheet numbers in 3-D references count every sheet of the file (worksheets, chart sheets, macro
// sheets) while the workbook holds only the worksheets: the reader maps one onto the other, in the
// BIFF8 EXTERNSHEET table and in BIFF5 3-D tokens alike.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/read/xlsExtern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace xls::test {
namespace {

constexpr std::uint16_t Biff5 = 0x0500;
constexpr std::uint16_t Biff8 = 0x0600;

// The 3-D token of a reference to $A$1 of sheets first..last: BIFF8 names them through
// EXTERNSHEET entry 0; BIFF5 carries the sheet numbers itself (after a link index of 0, this
// workbook, and 8 reserved bytes).
TBytes Ref3dToken(std::uint16_t version, unsigned first, unsigned last) {
    TBytes t;
    t.U8(0x3A);
    if (version == Biff8) {
        t.U16(0).U16(0).U16(0);
    } else {
        t.U16(0).Zeros(8).U16(first).U16(last).U16(0).U8(0);
    }
    return t;
}

// FORMULA at A1: row, column, XF, cached result, options, reserved, then the token array.
TBytes FormulaAtA1(const TBytes& tokens) {
    TBytes b;
    b.U16(0).U16(0).U16(0).F64(0).U16(0).U32(0).U16(static_cast<unsigned>(tokens.Size()));
    return b.Raw(tokens);
}

// A workbook whose sheets stand as `layout` says: W a worksheet, C a chart sheet, M a macro sheet,
// each with its own substream. The k-th worksheet (from 1) holds the number 100 + k at A1; the
// last worksheet instead holds, at A1, a reference to A1 of sheet numbers first..last.
std::string Workbook(std::uint16_t version, std::string_view layout, unsigned first,
                     unsigned last) {
    const bool biff8 = version == Biff8;
    TBiffBuilder b;
    b.Bof(version, bkGlobals);
    int worksheets = 0;
    for (const char kind : layout) {
        if (kind == 'W') {
            b.BoundSheet("Sheet" + std::to_string(++worksheets), biff8);
        } else {
            b.BoundSheet(kind == 'C' ? "Chart" : "Macro", biff8, kind == 'C' ? 2 : 1);
        }
    }
    b.Window1(0, 0);
    if (biff8) {
        b.Record(rtExternSheet, TBytes().U16(1).U16(0).U16(first).U16(last));
    }
    b.Eof();
    int worksheet = 0;
    for (const char kind : layout) {
        if (kind == 'W') {
            b.Bof(version, bkWorksheet);
            if (++worksheet < worksheets) {
                b.Number(0, 0, 0, 100 + worksheet);
            } else {
                b.Record(rtFormula, FormulaAtA1(Ref3dToken(version, first, last)));
            }
        } else {
            // Its cached values must not be taken for a worksheet's.
            b.Bof(version, kind == 'C' ? bkChart : bkMacroSheet).Number(0, 0, 0, 999);
        }
        b.Eof();
    }
    return b.Stream();
}

TEST(SheetNumbersTest, ThreeDReferencesCountEverySheetAndResolveToWorksheets) {
    struct Case {
        std::string_view Layout;
        unsigned Number; // the sheet number the reference names
        int Worksheet;   // the worksheet (from 1) it names, 0 for none: no formula then
    };
    const Case cases[] = {
        {"CWW", 1, 1},                  // a chart sheet before the worksheets
        {"WCW", 0, 1},                  // ... between them
        {"WWC", 0, 1},                  // ... after them
        {"MCWWW", 3, 2},                // a macro sheet and a chart sheet before
        {"WMWCW", 2, 2},                // sheets of other kinds between every worksheet
        {"CWW", 0, 0},                  // the number names the chart sheet
        {"WCW", 1, 0},   {"WWM", 2, 0}, // the macro sheet after the worksheets
        {"WW", 2, 0},                   // no such sheet at all
    };
    for (const std::uint16_t version : {Biff5, Biff8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "version " << std::hex << version << std::dec << ", "
                                            << c.Layout << ", sheet number " << c.Number);
            const TReadResult r = ReadBiff(Workbook(version, c.Layout, c.Number, c.Number));
            ASSERT_EQ(r.Result, xrOk);
            const int formulaSheet = r.SheetCount();
            ASSERT_EQ(formulaSheet,
                      static_cast<int>(std::count(c.Layout.begin(), c.Layout.end(), 'W')));
            const TXLSCellRef* cell = r.Sheet(formulaSheet)->CellHeap().FindCell(0, 0);
            ASSERT_NE(cell, nullptr);
            if (c.Worksheet == 0) {
                EXPECT_NE(cell->Kind(), TXLSCellKind::ckFormula);
                EXPECT_TRUE(r.Value(formulaSheet, 1, 1).IsNull());
            } else {
                ASSERT_EQ(cell->Kind(), TXLSCellKind::ckFormula);
                EXPECT_EQ(r.Value(formulaSheet, 1, 1), TXLSValue::Number(100 + c.Worksheet));
            }
        }
    }
}

TEST(SheetNumbersTest, ARangeOfSheetNumbersOverAChartSheetSpansTheWorksheetsAroundIt) {
    // Sheet numbers 0..3 of W C W W: the worksheets at positions 1..3.
    for (const std::uint16_t version : {Biff5, Biff8}) {
        SCOPED_TRACE(version);
        const TReadResult r = ReadBiff(Workbook(version, "WCWW", 0, 3));
        ASSERT_EQ(r.Result, xrOk);
        const TXLSCompiledFormula* formula =
            r.Sheet(3)->CellHeap().Formula(*r.Sheet(3)->CellHeap().FindCell(0, 0));
        // A lone reference in reference class compiles as the sum of its cells.
        ASSERT_NE(formula, nullptr);
        const TXLSSyntaxItem* reference = formula->Root()->Child(1);
        ASSERT_NE(reference, nullptr);
        ASSERT_TRUE(reference->HasRange());
        std::int32_t first = 0;
        std::int32_t last = 0;
        ASSERT_EQ(r.Book->ExternSheet()->Resolve(reference->Range().ExternIndex, first, last),
                  xrOk);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 3);
    }
}

} // namespace
} // namespace xls::test
