// Ranges: Item at the sheet limits, Value (null, numbers, dates by format, texts, arrays), the
// value setter, HorizontalAlignment, and the poll's road through a workbook built by these
// operations.
#include "xls/model/vxlsxf.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

namespace xls {
namespace {

// The default cell format's key with some hex digits replaced (1-based position).
std::u16string XFKey(std::initializer_list<std::pair<std::size_t, std::u16string_view>> fields) {
    std::u16string key(DefaultCellXFKey);
    for (const auto& [position, digits] : fields) {
        key.replace(position - 1, digits.size(), digits);
    }
    return key;
}

constexpr int DateXF = 16;    // number format 14 (M/D/YY), used-attribute bit 0 set
constexpr int RightXF = 17;   // horizontal alignment 3, used-attribute bit 2 set
constexpr int GeneralXF = 18; // number format 0, bit 0 set
constexpr int CenterXF = 19;  // horizontal alignment 2

class RangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        TXLSXFList& xfs = book->XFList();
        xfs.SetKeyAt(DateXF, XFKey({{5, u"000E"}, {42, u"01"}}));
        xfs.SetKeyAt(RightXF, XFKey({{14, u"03"}, {42, u"04"}}));
        xfs.SetKeyAt(GeneralXF, XFKey({{42, u"01"}}));
        xfs.SetKeyAt(CenterXF, XFKey({{14, u"02"}, {42, u"04"}}));
    }
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    IXLSWorksheet* sheet = book->WorkSheets().Add();
    TXLSRef<IXLSRange> cells = sheet->Cells();
};

TEST_F(RangeTest, ItemStopsAtTheSheetLimits) {
    struct Case {
        int row, col;
        bool exists;
        TXLSArea area;
    };
    const Case cases[] = {
        {1, 1, true, {0, 0, 0, 0}},
        {4, 1, true, {3, 0, 3, 0}},
        {65536, 256, true, {65535, 255, 65535, 255}},
        {0, 1, false, {}},
        {1, 0, false, {}},
        {65537, 1, false, {}},
        {1, 257, false, {}},
        {INT32_MIN, INT32_MIN, false, {}},
        {INT32_MAX, 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        TXLSRef<IXLSRange> item = cells->Item(c.row, c.col);
        ASSERT_EQ(item != nullptr, c.exists);
        if (item) {
            EXPECT_EQ(item->Area(), c.area);
        }
    }
    // Relative to the range's first cell, and allowed to leave the range.
    TXLSRef<IXLSRange> b2 = cells->Item(2, 2);
    EXPECT_EQ(b2->Item(1, 1)->Area(), (TXLSArea{1, 1, 1, 1}));
    EXPECT_EQ(b2->Item(0, 0)->Area(), (TXLSArea{0, 0, 0, 0}));
    EXPECT_EQ(b2->Item(3, 2)->Area(), (TXLSArea{3, 2, 3, 2}));
    EXPECT_EQ(b2->Item(-1, 1), nullptr);
}

// Ranges made by Item reuse the memory of freed ones; each reference still names its own cell
// for as long as it lives.
TEST_F(RangeTest, ItemRangesLiveAsLongAsTheirReferences) {
    sheet->StoreNumber(0, 0, 1, 0);
    sheet->StoreNumber(1, 0, 2, 0);
    std::vector<std::pair<TXLSRef<IXLSRange>, int>> held; // a range and its 0-based row
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) {
            held.emplace_back(cells->Item(i % 2 + 1, 1), i % 2);
            (void)cells->Item(5, 5); // made and dropped at once
        }
        for (const auto& [range, row] : held) {
            EXPECT_EQ(range->Area(), (TXLSArea{row, 0, row, 0}));
            EXPECT_EQ(range->Value(), TXLSValue::Number(row + 1.0));
            EXPECT_EQ(range->RefCount(), 1);
        }
        held.resize(held.size() / 3); // some go, some stay for the next round
    }
}

TEST_F(RangeTest, ValuesOfCells) {
    sheet->StoreNumber(0, 0, 45000.5, DateXF);
    sheet->StoreNumber(1, 0, 45000.5, GeneralXF);
    sheet->StoreNumber(2, 0, 45000.5, 0);
    sheet->StoreBlank(3, 0, DateXF);
    sheet->StoreText(4, 0, u"12", DateXF);
    sheet->StoreValue(5, 0, TXLSValue::Date(3.25), 0);
    sheet->Columns().SetColumnXF(1, DateXF); // column format decides for cells without their own
    sheet->StoreNumber(0, 1, 7, 0);
    sheet->Rows().SetRowXF(9, DateXF); // so does the row format when the column has none
    sheet->StoreNumber(9, 0, 8, 0);
    sheet->Rows().SetRowXF(10, DateXF);
    sheet->Columns().SetColumnXF(2, GeneralXF); // the column beats the row
    sheet->StoreNumber(10, 2, 9, 0);
    struct Case {
        int row, col;
        TXLSValue expected;
    };
    const Case cases[] = {
        {0, 0, TXLSValue::Date(45000.5)},
        {1, 0, TXLSValue::Number(45000.5)},
        {2, 0, TXLSValue::Number(45000.5)}, // XF 0 reads as XF 15, General
        {3, 0, TXLSValue()},                // blank, not 0 and not ""
        {4, 0, TXLSValue::Text(u"12")},
        {5, 0, TXLSValue::Date(3.25)},
        {6, 0, TXLSValue()}, // never written
        {0, 1, TXLSValue::Date(7)},
        {9, 0, TXLSValue::Date(8)},
        {10, 2, TXLSValue::Number(9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        EXPECT_EQ(cells->Item(c.row + 1, c.col + 1)->Value(), c.expected);
    }
}

TEST_F(RangeTest, LargerRangesGiveArraysAndSettersFillThem) {
    TXLSRef<IXLSRange> block = sheet->Range(1, 1, 2, 3); // B2:D3
    block->SetValue(TXLSValue::Number(4));
    EXPECT_EQ(book->Generation(), 2); // one step for the whole range
    sheet->StoreText(2, 3, u"x", 0);
    const TXLSValue value = block->Value();
    ASSERT_EQ(value.Kind(), TXLSValueKind::vkArray);
    const TXLSValueArray& array = value.AsArray();
    ASSERT_EQ(array.Rows, 2u);
    ASSERT_EQ(array.Cols, 3u);
    EXPECT_EQ(array.Items[0], TXLSValue::Number(4));
    EXPECT_EQ(array.Items[5], TXLSValue::Text(u"x"));
    EXPECT_EQ(cells->Item(1, 1)->Value(), TXLSValue()); // outside the range

    // An array value is spread from the first cell.
    TXLSValueArray spread{1, 2, {TXLSValue::Number(1), TXLSValue::Text(u"two")}};
    block->SetValue(TXLSValue::Array(spread));
    EXPECT_EQ(cells->Item(2, 2)->Value(), TXLSValue::Number(1));
    EXPECT_EQ(cells->Item(2, 3)->Value(), TXLSValue::Text(u"two"));
    EXPECT_EQ(cells->Item(2, 4)->Value(), TXLSValue::Number(4));
}

TEST_F(RangeTest, HorizontalAlignmentFollowsTheEffectiveFormat) {
    sheet->StoreNumber(0, 0, 1, RightXF);
    sheet->StoreNumber(0, 1, 1, 0);
    sheet->Columns().SetColumnXF(2, CenterXF);
    sheet->Rows().SetRowXF(5, RightXF);
    struct Case {
        int row, col;
        int expected;
    };
    const Case cases[] = {
        {0, 0, -4152}, // right
        {0, 1, 1},     // general (XF 0 reads as XF 15)
        {3, 2, -4108}, // the column's centre, no cell needed
        {5, 0, -4152}, // the row's
        {5, 2, -4108}, // the column beats the row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        EXPECT_EQ(cells->Item(c.row + 1, c.col + 1)->HorizontalAlignment(), c.expected);
    }
}

TEST_F(RangeTest, FormulaTextThatDoesNotCompileStaysText) {
    cells->Item(1, 1)->SetValue(TXLSValue::Text(u"=SUM(A2:A3)"));
    EXPECT_EQ(cells->Item(1, 1)->Value(), TXLSValue::Text(u"=SUM(A2:A3)"));
    EXPECT_EQ(sheet->CellHeap().FindCell(0, 0)->Kind(), TXLSCellKind::ckText);
}

// The application's poll: count the sheets, take each by position, read A1..A4 and below through
// Cells/Item/Value, release everything. Run under the sanitizer build this also proves that no
// range or workbook leaks and nothing is used after it was freed.
TEST(PollRoadTest, ReadsAWorkbookBuiltThroughTheModel) {
    struct Expected {
        std::u16string name;
        TXLSValue a2, a3, a4, a5;
    };
    std::vector<Expected> expected;
    {
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        TXLSRef<IXLSWorkSheets> sheets = book->Sheets();
        for (int s = 0; s < 3; ++s) {
            IXLSWorksheet* sheet = sheets->Add();
            TXLSRef<IXLSRange> cells = sheet->Cells();
            cells->Item(1, 1)->SetValue(TXLSValue::Text(u"'header"));
            cells->Item(2, 1)->SetValue(TXLSValue::Number(2));
            cells->Item(3, 1)->SetValue(TXLSValue::Number(10 + s));
            cells->Item(4, 1)->SetValue(TXLSValue::Text(u"'message one"));
            cells->Item(5, 1)->SetValue(TXLSValue::Text(u"'=not a formula"));
        }
        sheets->SheetAt(2)->CellHeap().MergeArea(3, 0, 4, 0, false);
        sheets.Reset();

        // The poll proper, holding only what the application holds.
        TXLSRef<IXLSBook> app = book;
        book.Reset();
        TXLSRef<IXLSWorkSheets> list = app->Sheets();
        const int count = list->Count();
        ASSERT_EQ(count, 3);
        for (int s = 1; s <= count; ++s) {
            IXLSWorksheet* sheet = list->SheetAt(s);
            ASSERT_NE(sheet, nullptr);
            TXLSRef<IXLSRange> cells = sheet->Cells();
            Expected got{sheet->Name(), {}, {}, {}, {}};
            for (int row = 1; row <= 5; ++row) {
                TXLSRef<IXLSRange> item = cells->Item(row, 1);
                ASSERT_TRUE(item);
                const TXLSValue v = item->Value();
                if (row == 2) {
                    got.a2 = v;
                } else if (row == 3) {
                    got.a3 = v;
                } else if (row == 4) {
                    got.a4 = v;
                } else if (row == 5) {
                    got.a5 = v;
                }
            }
            expected.push_back(std::move(got));
        }
        list.Reset();
        app.Reset(); // the last reference: the workbook and everything in it go here
    }
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(expected[0].name, u"Sheet1");
    EXPECT_EQ(expected[0].a2, TXLSValue::Number(2));
    EXPECT_EQ(expected[0].a3, TXLSValue::Number(10));
    EXPECT_EQ(expected[0].a4, TXLSValue::Text(u"message one"));
    EXPECT_EQ(expected[0].a5, TXLSValue::Text(u"=not a formula"));
    EXPECT_EQ(expected[2].a3, TXLSValue::Number(12));
    // On the second sheet A4:A5 are merged: the master keeps its text, A5 reads Null.
    EXPECT_EQ(expected[1].a4, TXLSValue::Text(u"message one"));
    EXPECT_EQ(expected[1].a5, TXLSValue());
}

} // namespace
} // namespace xls
