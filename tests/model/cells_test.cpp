// The cell store: lookups and creation, used bounds, storing and reading values, formats of cells,
// columns and rows, merged areas, comments, and the unit conversions of heights and widths.
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace xls {
namespace {

class CellStoreTest : public ::testing::Test {
protected:
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    IXLSWorksheet* sheet = book->WorkSheets().Add();
    TXLSCellHeap& heap = sheet->CellHeap();

    void Set(int row, int col, const TXLSValue& value) {
        sheet->Cells()->Item(row + 1, col + 1)->SetValue(value);
    }
    TXLSValue Get(int row, int col) { return sheet->Cells()->Item(row + 1, col + 1)->Value(); }
};

TEST_F(CellStoreTest, FindCellNeverAllocates) {
    const std::size_t before = heap.MemoryUsed();
    EXPECT_EQ(heap.FindCell(0, 0), nullptr);
    EXPECT_EQ(heap.FindCell(65535, 255), nullptr);
    EXPECT_EQ(heap.FindCell(-1, 0), nullptr);
    EXPECT_EQ(heap.FindCell(0, 256), nullptr);
    EXPECT_EQ(Get(70, 3), TXLSValue());
    EXPECT_EQ(heap.MemoryUsed(), before);
    EXPECT_EQ(heap.CellCount(), 0u);
    EXPECT_EQ(heap.RowCount(), 0);
    EXPECT_EQ(heap.UsedArea(), (TXLSArea{0, 0, 0, 0}));
}

TEST_F(CellStoreTest, ForceCellCreatesOnceAndWidensTheUsedBounds) {
    TXLSCellRef* a1 = heap.ForceCell(0, 0);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(heap.ForceCell(0, 0), a1);
    EXPECT_EQ(heap.FindCell(0, 0), a1);
    EXPECT_EQ(a1->Kind(), TXLSCellKind::ckEmpty);
    EXPECT_EQ(a1->XF, 0);
    EXPECT_EQ(heap.FirstRow(), 0);
    EXPECT_EQ(heap.LastRow(), 0);
    EXPECT_EQ(heap.RowCount(), 1);
    EXPECT_EQ(heap.ColCount(), 1);
    EXPECT_EQ(heap.ForceCell(65536, 0), nullptr);
    EXPECT_EQ(heap.ForceCell(0, -1), nullptr);
}

TEST_F(CellStoreTest, UsedBoundsFollowEveryCreatedRecord) {
    struct Step {
        int row, col;
        int firstRow, lastRow, rowCount, firstCol, lastCol, colCount;
    };
    const Step steps[] = {
        {5, 7, 5, 5, 1, 7, 7, 1},
        {3, 2, 3, 5, 3, 2, 7, 6},
        {9, 4, 3, 9, 7, 2, 7, 6},
        {4, 4, 3, 9, 7, 2, 7, 6},
        {65535, 255, 3, 65535, 65533, 2, 255, 254},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.row << "," << s.col);
        heap.ForceCell(s.row, s.col);
        EXPECT_EQ(heap.FirstRow(), s.firstRow);
        EXPECT_EQ(heap.LastRow(), s.lastRow);
        EXPECT_EQ(heap.RowCount(), s.rowCount);
        EXPECT_EQ(heap.FirstCol(), s.firstCol);
        EXPECT_EQ(heap.LastCol(), s.lastCol);
        EXPECT_EQ(heap.ColCount(), s.colCount);
    }
    // Visiting goes row by row, columns ascending.
    std::vector<std::pair<int, int>> order;
    heap.ForEachCell([&](TXLSCellRef& c) { order.emplace_back(c.Row, c.Col); });
    const std::vector<std::pair<int, int>> expected = {
        {3, 2}, {4, 4}, {5, 7}, {9, 4}, {65535, 255}};
    EXPECT_EQ(order, expected);
}

TEST_F(CellStoreTest, ManyCellsKeepTheirPlaces) {
    // Enough cells to fill several pool chunks; every record must stay where it was put.
    for (int row = 0; row < 3000; row += 3) {
        for (int col = 0; col < 256; col += 17) {
            heap.ForceCell(row, col)->XF = row * 256 + col + 1;
        }
    }
    for (int row = 0; row < 3000; ++row) {
        for (int col = 0; col < 256; ++col) {
            const TXLSCellRef* cell = heap.FindCell(row, col);
            if (row % 3 == 0 && col % 17 == 0) {
                ASSERT_NE(cell, nullptr);
                ASSERT_EQ(cell->Row, row);
                ASSERT_EQ(cell->Col, col);
                ASSERT_EQ(cell->XF, row * 256 + col + 1);
            } else {
                ASSERT_EQ(cell, nullptr);
            }
        }
    }
}

// A row keeps its one block of 16 columns without a column table until a second block comes:
// rows with one block at any place, second blocks left and right of the first, and walks over
// areas that take in or leave out each block.
TEST_F(CellStoreTest, RowsWithOneOrSeveralBlocks) {
    const std::vector<std::vector<int>> rowColumns = {
        {3, 5},            // one block, the first
        {120, 127, 112},   // one block in the middle of the row
        {255},             // the last block
        {200, 2},          // a second block to the left of the first
        {0, 40, 15, 255},  // blocks 0, 2, 0 again, 15
        {17, 16, 31, 30}}; // one block, filled from both ends
    std::set<std::pair<int, int>> made;
    for (std::size_t i = 0; i < rowColumns.size(); ++i) {
        const int row = 10 * static_cast<int>(i) + 7;
        for (const int col : rowColumns[i]) {
            heap.ForceCellBeforeXF(row, col)->XF = row * 256 + col + 1;
            made.emplace(row, col);
        }
    }
    for (int row = 0; row < 70; ++row) {
        for (int col = 0; col <= XLSMaxCol; ++col) {
            const TXLSCellRef* cell = heap.FindCell(row, col);
            ASSERT_EQ(cell != nullptr, made.count({row, col}) == 1) << row << "," << col;
            if (cell != nullptr) {
                ASSERT_EQ(cell->XF, row * 256 + col + 1);
            }
        }
    }
    const TXLSArea areas[] = {{0, 0, 69, XLSMaxCol}, {0, 16, 69, 127},  {0, 112, 69, 112},
                              {17, 0, 37, 199},      {0, 201, 69, 254}, {37, 0, 47, 15},
                              {0, 255, 69, 255}};
    for (const TXLSArea& area : areas) {
        SCOPED_TRACE(testing::Message() << area.FirstRow << "," << area.FirstCol << " "
                                        << area.LastRow << "," << area.LastCol);
        std::vector<std::pair<int, int>> expected;
        for (const auto& [row, col] : made) {
            if (row >= area.FirstRow && row <= area.LastRow && col >= area.FirstCol &&
                col <= area.LastCol) {
                expected.emplace_back(row, col);
            }
        }
        std::vector<std::pair<int, int>> visited;
        heap.ForEachCellIn(area, [&](TXLSCellRef& c) { visited.emplace_back(c.Row, c.Col); });
        EXPECT_EQ(visited, expected);
    }
}

// The reader's road answers most cells from the last block used; coordinates that share that
// block's key without being a cell of it, a second store into a cell, and cells that widen the
// used columns inside that block must come out as on the long way.
TEST_F(CellStoreTest, TheReadersRoadAgreesWithTheLongWay) {
    struct Step {
        int row, col;
        bool valid;
        int firstCol, lastCol, colCount;
    };
    const Step steps[] = {
        {4, 20, true, 20, 20, 1},           // a new block: the long way
        {4, 22, true, 20, 22, 3},           // the same block, widening the columns
        {4, 21, true, 20, 22, 3},           // inside the used columns: answered from the block
        {4, 18, true, 18, 22, 5},           // the same block, left of the used columns
        {5, -272, false, 18, 22, 5},        // key 5 * 16 - 17 = 4 * 16 + 1: not a cell
        {4, 272, false, 18, 22, 5},         // key 4 * 16 + 17 = 5 * 16 + 1: not a cell
        {-1, 20, false, 18, 22, 5},         // a row before the sheet
        {65536, 20, false, 18, 22, 5},      // a row after it
        {2147483647, 21, false, 18, 22, 5}, // far after it (no overflow on the way)
        {4, 21, true, 18, 22, 5},           // the record made before
    };
    std::set<std::pair<int, int>> made;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.row << "," << s.col);
        TXLSCellRef* cell = heap.ForceCellBeforeXF(s.row, s.col);
        ASSERT_EQ(cell != nullptr, s.valid);
        if (cell != nullptr) {
            EXPECT_EQ(cell->Row, s.row);
            EXPECT_EQ(cell->Col, s.col);
            EXPECT_EQ(heap.FindCell(s.row, s.col), cell);
            EXPECT_EQ(heap.ForceCellBeforeXF(s.row, s.col), cell);
            made.emplace(s.row, s.col);
        }
        EXPECT_EQ(heap.CellCount(), made.size());
        EXPECT_EQ(heap.FirstCol(), s.firstCol);
        EXPECT_EQ(heap.LastCol(), s.lastCol);
        EXPECT_EQ(heap.ColCount(), s.colCount);
        EXPECT_EQ(heap.RowCount(), 1);
    }
}

TEST_F(CellStoreTest, AFullHeightColumnFillsThePoolsExactly) {
    // 65,536 rows of one column: the cell blocks (one per row, with no column table) and the
    // records take chunks that add up to exactly 2^16 entries; a pool that needed a new chunk for
    // the last few rows would take a whole chunk more (4 MB of cell blocks), and column tables
    // would add 4 MB too.
    for (int row = 0; row <= XLSMaxRow; ++row) {
        heap.ForceCellBeforeXF(row, 3)->XF = row + 1;
    }
    for (int row = 0; row <= XLSMaxRow; ++row) {
        const TXLSCellRef* cell = heap.FindCell(row, 3);
        ASSERT_NE(cell, nullptr) << row;
        ASSERT_EQ(cell->Row, row);
        ASSERT_EQ(cell->XF, row + 1);
    }
    EXPECT_LT(heap.MemoryUsed(), std::size_t{6} << 20);
}

TEST_F(CellStoreTest, StoredValuesChooseTheirKind) {
    struct Case {
        const char* what;
        TXLSValue stored;
        TXLSCellKind kind;
        TXLSValue read;
    };
    const Case cases[] = {
        {"null", TXLSValue(), TXLSCellKind::ckEmpty, TXLSValue()},
        {"double", TXLSValue::Number(2.5), TXLSCellKind::ckNumber, TXLSValue::Number(2.5)},
        {"integer", TXLSValue::Integer(-7), TXLSCellKind::ckNumber, TXLSValue::Number(-7)},
        {"date", TXLSValue::Date(45000.25), TXLSCellKind::ckDateTime, TXLSValue::Date(45000.25)},
        {"text", TXLSValue::Text(u"abc"), TXLSCellKind::ckText, TXLSValue::Text(u"abc")},
        {"8-bit text", TXLSValue::AnsiText("caf\xE9"), TXLSCellKind::ckText,
         TXLSValue::Text(u"café")},
        {"empty text", TXLSValue::Text(u""), TXLSCellKind::ckText, TXLSValue::Text(u"")},
        // The formula-text compiler refuses: the whole text stays, "=" included.
        {"formula text", TXLSValue::Text(u"=1+2"), TXLSCellKind::ckText, TXLSValue::Text(u"=1+2")},
        {"apostrophe keeps =", TXLSValue::Text(u"'=1+2"), TXLSCellKind::ckText,
         TXLSValue::Text(u"=1+2")},
        {"apostrophe alone", TXLSValue::Text(u"'"), TXLSCellKind::ckText, TXLSValue::Text(u"")},
        {"two apostrophes", TXLSValue::Text(u"''x"), TXLSCellKind::ckText, TXLSValue::Text(u"'x")},
        {"boolean has no kind", TXLSValue::Boolean(true), TXLSCellKind::ckEmpty, TXLSValue()},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(row, 0, c.stored);
        const TXLSCellRef* cell = heap.FindCell(row, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->Kind(), c.kind);
        EXPECT_EQ(Get(row, 0), c.read);
        ++row;
    }
}

TEST_F(CellStoreTest, TextReferencesFollowTheCell) {
    TXLSStringTable& strings = book->StringTable();
    Set(0, 0, TXLSValue::Text(u"hello"));
    Set(1, 0, TXLSValue::Text(u"hello"));
    const int index = heap.FindCell(0, 0)->SSTIndex();
    EXPECT_EQ(heap.FindCell(1, 0)->SSTIndex(), index);
    EXPECT_EQ(strings.RefCount(index), 2);
    // A text cell set to a number lets go of its text.
    Set(0, 0, TXLSValue::Number(1));
    EXPECT_EQ(heap.FindCell(0, 0)->Kind(), TXLSCellKind::ckNumber);
    EXPECT_EQ(strings.RefCount(index), 1);
    Set(1, 0, TXLSValue());
    EXPECT_EQ(heap.FindCell(1, 0)->SSTIndex(), -1);
    EXPECT_EQ(strings.RefCount(index), 0);
    EXPECT_EQ(strings.UniqueCount(), 0);
}

TEST_F(CellStoreTest, DirectStoresMatchTheValueSetterAndXF) {
    // The reader's direct road and the range road must leave identical cells and generations.
    auto other = TXLSWorkbook::Create();
    IXLSWorksheet* twin = other->WorkSheets().Add();
    struct Case {
        int row, col, xf;
        TXLSValue value;
    };
    const Case cases[] = {
        {0, 0, 15, TXLSValue::Number(3)},
        {0, 1, 0, TXLSValue::Text(u"=x")},
        {1, 0, 17, TXLSValue()},
        {1, 1, 16, TXLSValue::Date(2)},
        {0, 0, 16, TXLSValue::Text(u"again")},
        {2, 2, 0, TXLSValue::Number(-0.5)},
    };
    for (const Case& c : cases) {
        sheet->Cells()->Item(c.row + 1, c.col + 1)->SetValue(c.value);
        sheet->SetCellXF(c.row, c.col, c.xf);
        twin->StoreValue(c.row, c.col, c.value, c.xf);
    }
    twin->StoreNumber(3, 0, 9, 15);
    sheet->Cells()->Item(4, 1)->SetValue(TXLSValue::Number(9));
    sheet->SetCellXF(3, 0, 15);
    twin->StoreText(3, 1, u"=not a formula", 0);
    sheet->Cells()->Item(4, 2)->SetValue(TXLSValue::Text(u"'=not a formula"));
    twin->StoreBlank(3, 2, 16);
    sheet->Cells()->Item(4, 3)->SetValue(TXLSValue());
    sheet->SetCellXF(3, 2, 16);

    EXPECT_EQ(book->Generation(), other->Generation());
    // One value read into over and over (as a walk over the store does) holds what ReadValue
    // gives, whatever kind it held before: a longer text, a number, Null.
    TXLSValue reused = TXLSValue::Text(u"a text longer than the text of any cell here");
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 4; ++col) {
            SCOPED_TRACE(testing::Message() << row << "," << col);
            const TXLSCellRef* a = heap.FindCell(row, col);
            const TXLSCellRef* b = twin->CellHeap().FindCell(row, col);
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a != nullptr) {
                EXPECT_EQ(a->Kind(), b->Kind());
                EXPECT_EQ(a->XF, b->XF);
                EXPECT_EQ(sheet->ReadValue(row, col), twin->ReadValue(row, col));
                twin->ReadValueInto(*b, reused);
                EXPECT_EQ(reused, twin->ReadValue(row, col));
            }
        }
    }
}

TEST_F(CellStoreTest, SharedTextNeverTakesAReusedIndex) {
    TXLSStringTable& strings = book->StringTable();
    const int a = sheet->StoreSharedText(0, 0, 0, u"a", 0);
    EXPECT_EQ(sheet->StoreSharedText(0, 1, a, u"a", 0), a); // a second reference, no lookup
    EXPECT_EQ(strings.RefCount(a), 2);
    // Both cells let go of "a"; its index is free and goes to the next new text.
    sheet->StoreNumber(0, 0, 1, 0);
    sheet->StoreNumber(0, 1, 1, 0);
    sheet->StoreText(1, 0, u"b", 0);
    ASSERT_EQ(heap.FindCell(1, 0)->SSTIndex(), a);
    // The reader still remembers index a for "a": the cell must get "a", not "b".
    const int again = sheet->StoreSharedText(2, 0, a, u"a", 0);
    EXPECT_NE(again, a);
    EXPECT_EQ(Get(2, 0), TXLSValue::Text(u"a"));
    EXPECT_EQ(Get(1, 0), TXLSValue::Text(u"b"));
}

// A shared text stored over every kind of record: over nothing or a number it takes one more
// reference to the entry; over a text the old reference goes first, even when it was the entry's
// last and the entry is the one being stored; a merged-away record keeps no value.
TEST_F(CellStoreTest, SharedTextOverEveryKindOfRecord) {
    TXLSStringTable& strings = book->StringTable();
    const int a = sheet->StoreSharedText(0, 0, 0, u"a", 0);
    sheet->StoreNumber(0, 1, 5, 0);
    EXPECT_EQ(sheet->StoreSharedText(0, 1, a, u"a", 0), a); // over a number
    EXPECT_EQ(strings.RefCount(a), 2);
    const int b = sheet->StoreSharedText(1, 0, 0, u"b", 0);
    EXPECT_EQ(sheet->StoreSharedText(1, 0, b, u"b", 0), b); // over itself, its only holder
    EXPECT_EQ(strings.RefCount(b), 1);
    EXPECT_EQ(Get(1, 0), TXLSValue::Text(u"b"));
    EXPECT_EQ(sheet->StoreSharedText(1, 0, a, u"a", 0), a); // over another text
    EXPECT_EQ(strings.RefCount(a), 3);
    EXPECT_EQ(strings.RefCount(b), 0);
    EXPECT_EQ(strings.UniqueCount(), 1);
    sheet->MergeArea(4, 0, 5, 0);
    EXPECT_EQ(sheet->StoreSharedText(5, 0, a, u"a", 0), 0); // merged away
    EXPECT_EQ(strings.RefCount(a), 3);
    EXPECT_EQ(Get(5, 0), TXLSValue());
}

// ---------------------------------------------------------------------------------------------
// Formats of cells, columns and rows

TEST_F(CellStoreTest, EffectiveXFComesFromCellThenColumnThenRow) {
    struct Case {
        int colXF, rowXF, cellXF;
        int expected;
        bool own;
    };
    const Case cases[] = {
        {20, 30, 0, 20, false}, {0, 30, 0, 30, false}, {0, 0, 0, 0, false},
        {20, 30, 40, 40, true}, {0, 0, 40, 40, true},
    };
    int col = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(col);
        const int row = col;
        if (c.colXF != 0) {
            sheet->Columns().SetColumnXF(col, c.colXF);
        }
        if (c.rowXF != 0) {
            sheet->Rows().SetRowXF(row, c.rowXF);
        }
        if (c.cellXF != 0) {
            sheet->SetCellXF(row, col, c.cellXF);
        }
        bool own = !c.own;
        EXPECT_EQ(sheet->EffectiveXF(row, col, &own), c.expected);
        EXPECT_EQ(own, c.own);
        ++col;
    }
}

TEST_F(CellStoreTest, FormatUsesAreCounted) {
    TXLSXFList& xfs = book->XFList();
    xfs.SetKeyAt(16, DefaultCellXFKey);
    xfs.SetKeyAt(17, std::u16string(DefaultCellXFKey.substr(0, 42)) + u"1");
    const int base16 = xfs.EntryAt(16)->Usage;
    const int base17 = xfs.EntryAt(17)->Usage;
    sheet->SetCellXF(0, 0, 16);
    sheet->SetCellXF(0, 1, 16);
    EXPECT_EQ(xfs.EntryAt(16)->Usage, base16 + 2);
    sheet->SetCellXF(0, 0, 17);
    EXPECT_EQ(xfs.EntryAt(16)->Usage, base16 + 1);
    EXPECT_EQ(xfs.EntryAt(17)->Usage, base17 + 1);
    // A new cell in a formatted column takes that format as its own and counts a use.
    sheet->Columns().SetColumnXF(5, 17);
    EXPECT_EQ(xfs.EntryAt(17)->Usage, base17 + 2);
    sheet->StoreNumber(9, 5, 1, 17);
    EXPECT_EQ(heap.FindCell(9, 5)->XF, 17);
    EXPECT_EQ(xfs.EntryAt(17)->Usage, base17 + 3);
}

// A column record's range set at once leaves every column and every format use as setting the
// columns one by one does, whatever the columns held before (fresh, the same format, another).
TEST(ColumnRanges, SetColumnsMatchesColumnByColumn) {
    struct TStep {
        int first, last, width, xf;
        bool hidden;
        bool forgetUsesFirst = false; // counts at 0 under the columns: releases stop at 0
    };
    struct TCase {
        const char* name;
        std::vector<TStep> steps;
    };
    const TCase cases[] = {
        {"whole sheet", {{0, 255, 3000, 16, false}}},
        {"range past the edge", {{250, 300, 3000, 16, true}, {-5, 2, 1000, 17, false}}},
        {"reversed range", {{9, 3, 3000, 16, false}}},
        {"over mixed formats",
         {{2, 5, 3000, 16, false}, {4, 9, 2000, 17, true}, {0, 12, 900, 16, false}}},
        {"same format again", {{0, 7, 3000, 16, false}, {0, 7, 3100, 16, false}}},
        {"back to the default format", {{0, 3, 3000, 17, false}, {1, 2, 3000, 0, false}}},
        {"uncounted format", {{0, 3, 3000, 15, false}, {0, 3, 3000, 5000, false}}},
        {"uses forgotten", {{0, 7, 3000, 16, false}, {0, 3, 3000, 17, false, true}}},
        {"uses partly forgotten",
         {{0, 7, 3000, 16, false}, {9, 9, 3000, 16, false, true}, {0, 3, 3000, 17, false}}},
        {"uses forgotten, same format", {{0, 7, 3000, 16, false}, {2, 5, 3000, 16, false, true}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TXLSRef<TXLSWorkbook> books[2] = {TXLSWorkbook::Create(), TXLSWorkbook::Create()};
        for (int b = 0; b < 2; ++b) {
            TXLSXFList& xfs = books[b]->XFList();
            xfs.SetKeyAt(16, DefaultCellXFKey);
            xfs.SetKeyAt(17, std::u16string(DefaultCellXFKey.substr(0, 42)) + u"1");
            TXLSColumnInfoList& cols = books[b]->WorkSheets().Add()->Columns();
            for (const TStep& s : c.steps) {
                if (s.forgetUsesFirst) {
                    xfs.ResetUsage();
                }
                if (b == 0) {
                    for (int col = s.first; col <= s.last; ++col) {
                        cols.SetColumn(col, s.width, s.xf, s.hidden);
                    }
                } else {
                    cols.SetColumns(s.first, s.last, s.width, s.xf, s.hidden);
                }
            }
        }
        const TXLSColumnInfoList& a = books[0]->WorkSheets().SheetAt(1)->Columns();
        const TXLSColumnInfoList& b = books[1]->WorkSheets().SheetAt(1)->Columns();
        EXPECT_EQ(b.Count(), a.Count());
        EXPECT_EQ(b.FirstCol(), a.FirstCol());
        EXPECT_EQ(b.LastCol(), a.LastCol());
        for (int col = 0; col <= XLSMaxCol; ++col) {
            const TXLSColumnInfo* x = a.Find(col);
            const TXLSColumnInfo* y = b.Find(col);
            ASSERT_EQ(y == nullptr, x == nullptr) << col;
            if (x != nullptr) {
                EXPECT_EQ(y->Width, x->Width) << col;
                EXPECT_EQ(y->XF, x->XF) << col;
                EXPECT_EQ(y->Hidden, x->Hidden) << col;
            }
        }
        const TXLSXFList& xa = books[0]->XFList();
        const TXLSXFList& xb = books[1]->XFList();
        EXPECT_EQ(xb.UsedCount(), xa.UsedCount());
        for (int xf = 0; xf < xa.Count(); ++xf) {
            const TXLSKeyEntry* x = xa.EntryAt(xf);
            const TXLSKeyEntry* y = xb.EntryAt(xf);
            ASSERT_EQ(y == nullptr, x == nullptr) << xf;
            if (x != nullptr) {
                EXPECT_EQ(y->Usage, x->Usage) << xf;
            }
        }
    }
}

TEST(UnitTest, HeightsAndWidthsConvert) {
    EXPECT_FLOAT_EQ(WidthToChars(2340), 8.43f);
    EXPECT_FLOAT_EQ(WidthToChars(438), 1.0f);
    EXPECT_FLOAT_EQ(WidthToChars(230), 0.5f);
    EXPECT_FLOAT_EQ(WidthToChars(0), 0.0f);
    EXPECT_FLOAT_EQ(TwipsToPoints(255), 12.75f);
    EXPECT_FLOAT_EQ(TwipsToPoints(300), 15.0f);
    EXPECT_FLOAT_EQ(TwipsToPoints(0), 0.0f);
    struct Case {
        double points;
        int twips;
    };
    const Case heights[] = {
        {12.8, 255}, {12.75, 255}, {15, 300}, {0.1, 0},
        {0.125, 0},  {0.13, 5},    {-3, 0},   {1e300, 65535},
    };
    for (const Case& c : heights) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(PointsToTwips(c.points), c.twips);
    }
    const Case widths[] = {
        {8.43, 2340}, {1, 438}, {0.5, 230}, {0, 0}, {255, 65462}, {256, 182}, // kept to 16 bits
    };
    for (const Case& c : widths) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(CharsToWidth(c.points), c.twips);
    }
}

TEST_F(CellStoreTest, ColumnSettings) {
    TXLSColumnInfoList& cols = sheet->Columns();
    EXPECT_FLOAT_EQ(cols.ColumnWidth(3), 8.43f);
    EXPECT_EQ(cols.ColumnXF(3), 0);
    cols.SetColumn(3, 4000, 15, true);
    cols.SetColumn(256, 4000, 15, true); // beyond the sheet: ignored
    cols.SetColumn(-1, 4000, 15, true);
    EXPECT_EQ(cols.Count(), 1);
    EXPECT_EQ(cols.FirstCol(), 3);
    EXPECT_EQ(cols.LastCol(), 3);
    EXPECT_TRUE(cols.ColumnHidden(3));
    EXPECT_FALSE(cols.ColumnHidden(256));
    EXPECT_FLOAT_EQ(cols.ColumnWidth(3), 14.91f);
    EXPECT_EQ(cols.ColumnXF(3), 15);
    EXPECT_FLOAT_EQ(cols.ColumnWidth(999), 8.43f);
    sheet->SetDefaultColumnWidth(10);
    EXPECT_FLOAT_EQ(cols.ColumnWidth(4), 10.0f);
    cols.SetColumnWidth(7, 2); // a new slot copies the default's width and format first
    EXPECT_EQ(cols.Find(7)->XF, 0);
    EXPECT_FLOAT_EQ(cols.ColumnWidth(7), 2.0f);
    EXPECT_EQ(cols.FirstCol(), 3);
    EXPECT_EQ(cols.LastCol(), 7);
}

TEST_F(CellStoreTest, RowSettings) {
    TXLSRowInfoList& rows = sheet->Rows();
    EXPECT_FLOAT_EQ(rows.RowHeight(10), 12.75f);
    rows.SetRow(65535, 300, false, true, 21, true);
    rows.SetRow(65536, 300, false, true, 21, true); // beyond the sheet: ignored
    EXPECT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.RowXF(65535), 21);
    EXPECT_FLOAT_EQ(rows.RowHeight(65535), 15.0f);
    EXPECT_EQ(rows.RowXF(65536), 0);
    EXPECT_FLOAT_EQ(rows.RowHeight(-1), 0.0f);
    rows.SetRow(2, 400, true, false, 21, false);
    EXPECT_EQ(rows.RowXF(2), 0); // no format of its own
    EXPECT_FLOAT_EQ(rows.RowHeight(2), 0.0f);
    rows.SetRowHeight(2, 12.8);
    EXPECT_FLOAT_EQ(rows.RowHeight(2), 12.75f);
    EXPECT_EQ(rows.ForceRow(7)->XF, 15); // a new entry has XF 15 until set
    EXPECT_EQ(rows.FirstRow(), 2);
    EXPECT_EQ(rows.LastRow(), 65535);
    sheet->SetDefaultRowHeight(20);
    EXPECT_FLOAT_EQ(rows.RowHeight(100), 20.0f);
}

// ---------------------------------------------------------------------------------------------
// Merged areas

TEST_F(CellStoreTest, MergedAreaReadsTheMasterOnly) {
    Set(0, 0, TXLSValue::Number(1));
    Set(1, 1, TXLSValue::Text(u"gone"));
    Set(5, 5, TXLSValue::Number(6));
    sheet->MergeArea(0, 0, 1, 1);
    EXPECT_EQ(Get(0, 0), TXLSValue::Number(1));
    EXPECT_EQ(Get(1, 1), TXLSValue());
    EXPECT_EQ(book->StringTable().UniqueCount(), 0); // the emptied cell gave its text back
    Set(0, 1, TXLSValue::Number(2)); // a write to a non-master, even a new cell, changes nothing
    Set(1, 1, TXLSValue::Number(2));
    EXPECT_EQ(Get(0, 1), TXLSValue());
    EXPECT_EQ(Get(1, 1), TXLSValue());
    sheet->StoreNumber(1, 0, 3, 0);
    EXPECT_EQ(Get(1, 0), TXLSValue());
    Set(0, 0, TXLSValue::Number(4)); // the master takes values
    EXPECT_EQ(Get(0, 0), TXLSValue::Number(4));
    EXPECT_EQ(Get(5, 5), TXLSValue::Number(6));
    EXPECT_TRUE(heap.FindCell(0, 0)->IsMergeMaster());
    EXPECT_TRUE(heap.FindCell(0, 1)->MergedAway());

    heap.UnmergeArea(1, 1); // not a master: nothing
    EXPECT_TRUE(heap.FindCell(0, 1)->MergedAway());
    heap.UnmergeArea(0, 0);
    EXPECT_FALSE(heap.FindCell(0, 1)->Merged());
    Set(0, 1, TXLSValue::Number(2));
    EXPECT_EQ(Get(0, 1), TXLSValue::Number(2));
}

TEST_F(CellStoreTest, MergingWidensOverTouchedAreas) {
    struct Case {
        const char* what;
        std::vector<TXLSArea> merges;
        std::vector<TXLSArea> areas; // afterwards
    };
    const Case cases[] = {
        {"disjoint areas stay apart", {{0, 0, 1, 1}, {3, 3, 4, 4}}, {{0, 0, 1, 1}, {3, 3, 4, 4}}},
        {"overlap at the left widens", {{1, 1, 2, 3}, {1, 3, 1, 5}}, {{1, 1, 2, 5}}},
        {"overlap at the top widens", {{0, 2, 3, 2}, {2, 0, 2, 2}}, {{0, 0, 3, 2}}},
        {"a chain of areas is swallowed whole",
         {{0, 0, 0, 1}, {0, 2, 5, 2}, {5, 3, 7, 3}, {0, 1, 0, 2}},
         {{0, 0, 5, 2}, {5, 3, 7, 3}}},
        {"an area inside an area changes nothing", {{0, 0, 9, 9}, {2, 2, 3, 3}}, {{0, 0, 9, 9}}},
        {"an area around areas replaces them",
         {{2, 2, 3, 3}, {5, 5, 5, 6}, {0, 0, 9, 9}},
         {{0, 0, 9, 9}}},
        {"coordinates are clamped", {{-5, 250, 2, 300}}, {{0, 250, 2, 255}}},
        {"a reversed area merges nothing", {{5, 5, 4, 4}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = TXLSWorkbook::Create();
        TXLSCellHeap& h = fresh->WorkSheets().Add()->CellHeap();
        for (const TXLSArea& a : c.merges) {
            h.MergeArea(a.FirstRow, a.FirstCol, a.LastRow, a.LastCol, false);
        }
        std::vector<TXLSArea> areas = h.MergedAreas();
        std::sort(areas.begin(), areas.end(), [](const TXLSArea& a, const TXLSArea& b) {
            return std::tie(a.FirstRow, a.FirstCol) < std::tie(b.FirstRow, b.FirstCol);
        });
        EXPECT_EQ(areas, c.areas);
    }
}

TEST_F(CellStoreTest, MergeAcrossKeepsTheFirstCellOfEachRow) {
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Set(row, col, TXLSValue::Number(row * 10 + col));
        }
    }
    heap.MergeArea(0, 0, 2, 2, true);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Get(row, 0), TXLSValue::Number(row * 10));
        EXPECT_EQ(Get(row, 1), TXLSValue());
        EXPECT_EQ(Get(row, 2), TXLSValue());
    }
    EXPECT_EQ(heap.MergedAreas().size(), 3u);
}

// The index of merged areas against the areas themselves: after a seeded run of merges (small,
// tall, wide, across, many in one row, many over one column, some swallowing others), every
// point lookup answers what a search of the list of live areas answers, and live areas never
// overlap. Points are drawn near the areas' edges, where an index goes wrong first.
TEST_F(CellStoreTest, MergedAreaLookupsMatchTheAreas) {
    std::mt19937 engine(4242u);
    const auto below = [&](int n) { return static_cast<int>(engine() % static_cast<unsigned>(n)); };
    const auto inside = [](const TXLSArea& a, int row, int col) {
        return a.FirstRow <= row && row <= a.LastRow && a.FirstCol <= col && col <= a.LastCol;
    };
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 25; ++i) {
            const int row = below(3) == 0 ? below(65536) : below(600);
            const int col = below(256);
            switch (below(5)) {
            case 0: // small
                heap.MergeArea(row, col, row + below(3), col + below(3), false);
                break;
            case 1: // tall
                heap.MergeArea(row, col, row + below(5000), col, false);
                break;
            case 2: // one row, many columns
                heap.MergeArea(row, col, row, col + below(40), false);
                break;
            case 3: // across a few rows
                heap.MergeArea(row, col, row + below(4), col + below(6), true);
                break;
            default: // many two-column areas side by side in one row
                for (int c = 0; c + 1 < 256; c += 2 + below(3)) {
                    heap.MergeArea(row, c, row, c + 1, false);
                }
                break;
            }
        }
        const std::vector<TXLSArea> areas = heap.MergedAreas();
        // The edges of a few areas, and points anywhere.
        std::vector<std::pair<int, int>> points;
        for (int k = 0; k < 10 && !areas.empty(); ++k) {
            const TXLSArea& a =
                areas[static_cast<std::size_t>(below(static_cast<int>(areas.size())))];
            for (const int row : {a.FirstRow - 1, a.FirstRow, a.LastRow, a.LastRow + 1}) {
                for (const int col : {a.FirstCol - 1, a.FirstCol, a.LastCol, a.LastCol + 1}) {
                    points.emplace_back(row, col);
                }
            }
        }
        for (int i = 0; i < 1000; ++i) {
            points.emplace_back(below(3) == 0 ? below(65536) : below(700), below(256));
        }
        for (const auto& [row, col] : points) {
            const TXLSArea* holder = nullptr;
            for (const TXLSArea& a : areas) {
                if (inside(a, row, col)) {
                    ASSERT_EQ(holder, nullptr) << "areas overlap at " << row << "," << col;
                    holder = &a;
                }
            }
            TXLSArea found;
            const bool any = heap.FindMergedArea(row, col, found);
            ASSERT_EQ(any, holder != nullptr) << "round " << round << " at " << row << "," << col;
            if (any) {
                ASSERT_EQ(found, *holder) << "round " << round << " at " << row << "," << col;
            }
        }
    }
}

TEST_F(CellStoreTest, WholeSheetMergeStaysSmall) {
    for (int row = 0; row < 100; ++row) {
        Set(row, row % 256, TXLSValue::Number(row));
    }
    const std::size_t cellsBefore = heap.CellCount();
    sheet->MergeArea(0, 0, XLSMaxRow, XLSMaxCol);
    sheet->MergeArea(0, 0, XLSMaxRow, XLSMaxCol); // again: nothing changes
    sheet->MergeArea(100, 100, 200, 200);         // inside: widens to the whole sheet
    EXPECT_EQ(heap.CellCount(), cellsBefore);     // no record per cell
    EXPECT_LT(heap.MemoryUsed(), std::size_t{8} << 20);
    EXPECT_EQ(heap.UsedArea(), (TXLSArea{0, 0, XLSMaxRow, XLSMaxCol}));
    EXPECT_EQ(Get(0, 0), TXLSValue::Number(0));
    EXPECT_EQ(Get(50, 50), TXLSValue());
    Set(65535, 255, TXLSValue::Number(1));
    EXPECT_EQ(Get(65535, 255), TXLSValue());
    EXPECT_EQ(heap.MergedAreas().size(), 1u);
}

TEST_F(CellStoreTest, CommentsAreMadeOnDemand) {
    EXPECT_EQ(heap.FindComment(2, 3), nullptr);
    TXLSComment* comment = sheet->ForceComment(2, 3);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Text, u"");
    comment->Text = u"note";
    EXPECT_EQ(heap.ForceComment(2, 3), comment);
    EXPECT_EQ(heap.FindComment(2, 3)->Text, u"note");
    EXPECT_TRUE(heap.FindCell(2, 3)->HasComment());
    EXPECT_EQ(Get(2, 3), TXLSValue()); // the cell exists, empty
    EXPECT_EQ(heap.ForceComment(65536, 0), nullptr);
}

} // namespace
} // namespace xls
