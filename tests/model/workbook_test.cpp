// The workbook and its sheet collection: names, positions, ids, activation, the reset for reading,
// the recalculation generation and the lifetime of counted and uncounted objects.
#include "xls/model/stringtable.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xls {
namespace {

// Walks positions 1 through Count, checking on the way that each sheet's stored Position equals
// the place it was found at, and returns the names in position order; callers that ignore the
// names use it for that check alone.
std::vector<std::u16string> Names(TXLSWorkSheets& sheets) {
    std::vector<std::u16string> names;
    for (int i = 1; i <= sheets.Count(); ++i) {
        IXLSWorksheet* sheet = sheets.SheetAt(i);
        EXPECT_EQ(sheet->Position(), i);
        names.push_back(sheet->Name());
    }
    return names;
}

using NameList = std::vector<std::u16string>;

class WorkSheetsTest : public ::testing::Test {
protected:
    // book is declared before sheets so it is built first: members initialize in declaration
    // order, and sheets binds to the collection that book owns.
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    TXLSWorkSheets& sheets = book->WorkSheets();
};

// SheetAt counts from 1, so on an empty collection both 0 and 1 answer nullptr.
TEST_F(WorkSheetsTest, NewWorkbookIsEmptyWithDefaults) {
    EXPECT_EQ(sheets.Count(), 0);
    EXPECT_EQ(book->ActiveSheet(), nullptr);
    EXPECT_EQ(book->Generation(), 1);
    EXPECT_EQ(book->CodePage(), 1252);
    EXPECT_EQ(book->FileName(), "");
    EXPECT_EQ(sheets.SheetAt(0), nullptr);
    EXPECT_EQ(sheets.SheetAt(1), nullptr);
}

TEST_F(WorkSheetsTest, GeneratedNamesSkipTakenNumbers) {
    sheets.Add();
    sheets.Add();
    EXPECT_EQ(Names(sheets), (NameList{u"Sheet1", u"Sheet2"}));
    // With Sheet1 and Sheet3 the search starts at Count + 1 = 3, which is taken.
    sheets.SheetAt(2)->SetName(u"Sheet3");
    EXPECT_EQ(sheets.Add()->Name(), u"Sheet4");
    // The search starts at Count + 1 even when lower numbers are free.
    sheets.SheetAt(1)->SetName(u"First");
    // The sheets are now First, Sheet3 and Sheet4, so the search starts at 4, finds it taken and
    // settles on 5.
    EXPECT_EQ(sheets.Add()->Name(), u"Sheet5");
}

TEST_F(WorkSheetsTest, AddPlacesSheetsAndRenumbersPositions) {
    IXLSWorksheet* s1 = sheets.Add();
    IXLSWorksheet* s2 = sheets.Add();
    using Sheets = TXLSWorkSheets;
    using Sheet = IXLSWorksheet;
    struct Case {
        const char* what;
        Sheet* (*add)(Sheets&, Sheet* s1, Sheet* s2);
        int (*expected)(Sheets&, Sheet* s1, Sheet* s2); // the position, taken before the add
    };
    // The cases run one after another on the same collection, so s1 and s2 shift as sheets are
    // inserted before them; each expected function reads positions as they stand just before its
    // add.
    const Case cases[] = {
        {"before position 1", [](Sheets& s, Sheet*, Sheet*) { return s.AddBefore(1); },
         [](Sheets&, Sheet*, Sheet*) { return 1; }},
        {"before position 0 goes last", [](Sheets& s, Sheet*, Sheet*) { return s.AddBefore(0); },
         [](Sheets& s, Sheet*, Sheet*) { return s.Count() + 1; }},
        {"after position 1", [](Sheets& s, Sheet*, Sheet*) { return s.AddAfter(1); },
         [](Sheets&, Sheet*, Sheet*) { return 2; }},
        {"after a position beyond Count goes last",
         [](Sheets& s, Sheet*, Sheet*) { return s.AddAfter(99); },
         [](Sheets& s, Sheet*, Sheet*) { return s.Count() + 1; }},
        {"before a name", [](Sheets& s, Sheet*, Sheet*) { return s.AddBefore(u"Sheet2"); },
         [](Sheets& s, Sheet*, Sheet*) { return s.PositionOfName(u"Sheet2"); }},
        {"before a missing name goes last",
         [](Sheets& s, Sheet*, Sheet*) { return s.AddBefore(u"nope"); },
         [](Sheets& s, Sheet*, Sheet*) { return s.Count() + 1; }},
        {"after a name", [](Sheets& s, Sheet*, Sheet*) { return s.AddAfter(u"Sheet1"); },
         [](Sheets& s, Sheet*, Sheet*) { return s.PositionOfName(u"Sheet1") + 1; }},
        {"before a sheet", [](Sheets& s, Sheet* a, Sheet*) { return s.AddBefore(a); },
         [](Sheets&, Sheet* a, Sheet*) { return a->Position(); }},
        {"after a sheet", [](Sheets& s, Sheet*, Sheet* b) { return s.AddAfter(b); },
         [](Sheets&, Sheet*, Sheet* b) { return b->Position() + 1; }},
        {"before wins over after", [](Sheets& s, Sheet* a, Sheet* b) { return s.Add(a, b); },
         [](Sheets&, Sheet* a, Sheet*) { return a->Position(); }},
        {"neither goes last", [](Sheets& s, Sheet*, Sheet*) { return s.Add(nullptr, nullptr); },
         [](Sheets& s, Sheet*, Sheet*) { return s.Count() + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = sheets.Count();
        // Taken before the add, because inserting before a reference sheet moves it one place on:
        // in the first case AddBefore(1) puts the new sheet at 1 and s1 at 2.
        const int expected = c.expected(sheets, s1, s2);
        IXLSWorksheet* added = c.add(sheets, s1, s2);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(sheets.Count(), count + 1);
        EXPECT_EQ(added->Position(), expected);
        EXPECT_EQ(sheets.SheetAt(expected), added);
        Names(sheets); // every stored position matches its place
    }
}

TEST_F(WorkSheetsTest, AddSeveralReturnsTheLastAndNothingBelowOne) {
    IXLSWorksheet* first = sheets.Add();
    // Zero or negative counts add nothing and answer nullptr, which the Count of 4 below confirms.
    EXPECT_EQ(sheets.Add(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(sheets.Add(first, nullptr, -3, 0), nullptr);
    // The three new sheets take positions 1 to 3 before first, first moves to 4, and the sheet
    // returned is the one at 3; the generated names go on from Sheet2 because the search starts at
    // Count + 1.
    IXLSWorksheet* last = sheets.Add(first, nullptr, 3);
    EXPECT_EQ(sheets.Count(), 4);
    EXPECT_EQ(last->Position(), 3);
    EXPECT_EQ(first->Position(), 4);
    EXPECT_EQ(Names(sheets), (NameList{u"Sheet2", u"Sheet3", u"Sheet4", u"Sheet1"}));
}

TEST_F(WorkSheetsTest, NamesAreValidatedAgainstOtherSheets) {
    sheets.Add();
    IXLSWorksheet* sheet = sheets.Add();
    struct Case {
        std::u16string name;
        bool accepted;
    };
    const Case cases[] = {
        {std::u16string(31, u'x'), true},
        {std::u16string(32, u'x'), false},
        {u"a:b", false},
        {u"a/b", false},
        {u"a\\b", false},
        {u"[a", false},
        {u"a]", false},
        {u"a*", false},
        {u"a?", false},
        {u"Sheet1", false}, // another sheet's name
        {u"SHEET1", true},  // names differing in case are different
        {u"Sheet2", true},  // its own name is fine
        {u"", true},
        {u"Données €", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // Setting a known name first makes a rejection visible: a rejected SetName leaves the
        // previous name, so the check expects "before".
        sheet->SetName(u"before");
        sheet->SetName(c.name);
        EXPECT_EQ(sheet->Name(), c.accepted ? c.name : u"before");
    }
}

TEST_F(WorkSheetsTest, LookupsByNameAndId) {
    sheets.Add();
    IXLSWorksheet* b = sheets.Add();
    sheets.Add();
    // Name lookups match case exactly and answer -1 for an unknown name; an unknown id gives -1 or
    // an empty name, as does a position beyond Count.
    EXPECT_EQ(sheets.PositionOfName(u"Sheet2"), 2);
    EXPECT_EQ(sheets.PositionOfName(u"sheet2"), -1);
    EXPECT_EQ(sheets.IdOfName(u"Sheet3"), 3);
    EXPECT_EQ(sheets.IdOfName(u"none"), -1);
    EXPECT_EQ(sheets.PositionOfId(b->Id()), 2);
    EXPECT_EQ(sheets.PositionOfId(99), -1);
    EXPECT_EQ(sheets.NameOfId(2), u"Sheet2");
    EXPECT_EQ(sheets.NameOfId(0), u"");
    EXPECT_EQ(book->SheetNameOfPosition(3), u"Sheet3");
    EXPECT_EQ(book->SheetNameOfPosition(4), u"");
    // Ids are never reused: deleting and adding gives a new one.
    sheets.Delete(2);
    // After deleting position 2, the sheet with id 3 has moved to position 2, while the next Add
    // takes id 4 rather than the freed 2.
    EXPECT_EQ(sheets.PositionOfId(3), 2);
    EXPECT_EQ(sheets.Add()->Id(), 4);
}

TEST_F(WorkSheetsTest, DeletingTheActiveSheetActivatesTheFirst) {
    IXLSWorksheet* s1 = sheets.Add();
    EXPECT_EQ(book->ActiveSheet(), s1); // the only sheet is activated
    EXPECT_TRUE(s1->Selected());
    sheets.Add();
    IXLSWorksheet* s3 = sheets.Add();
    s3->Activate();
    EXPECT_EQ(book->ActiveSheet(), s3);
    // Activating a sheet that was not selected clears the selection of the others.
    EXPECT_FALSE(s1->Selected());
    EXPECT_TRUE(s3->Selected());

    sheets.Delete(0); // outside: nothing
    // Position 4 is past Count 3, so this delete is ignored as well.
    sheets.Delete(4);
    EXPECT_EQ(sheets.Count(), 3);
    // Deleting the active sheet activates the sheet at position 1 and selects it.
    sheets.Delete(3);
    EXPECT_EQ(book->ActiveSheet(), s1);
    EXPECT_TRUE(s1->Selected());
    // s1 is active again here, so its deletion moves Sheet2 to position 1 and activates it;
    // deleting the last sheet then leaves no active sheet.
    sheets.Delete(1);
    EXPECT_EQ(book->ActiveSheet()->Name(), u"Sheet2");
    EXPECT_EQ(book->ActiveSheet()->Position(), 1);
    sheets.Delete(1);
    EXPECT_EQ(book->ActiveSheet(), nullptr);
    EXPECT_EQ(sheets.Count(), 0);
}

TEST_F(WorkSheetsTest, ActivateKeepsOtherSelectionsWhenAlreadySelected) {
    IXLSWorksheet* s1 = sheets.Add();
    IXLSWorksheet* s2 = sheets.Add();
    s2->SetSelected(true); // as a WINDOW2 record marks a sheet selected
    // Because s2 is already selected, Activate leaves s1's selection alone, unlike the activation
    // of the unselected s3 in the test above.
    s2->Activate();
    EXPECT_TRUE(s1->Selected());
    EXPECT_TRUE(s2->Selected());
    EXPECT_EQ(book->ActiveSheet(), s2);
    // FirstVisibleSheet answers 1 for a sheet at position 2, so it is not numbered like Position.
    s2->MarkFirstVisible();
    EXPECT_EQ(book->FirstVisibleSheet(), 1);
}

TEST_F(WorkSheetsTest, DeletingASheetGivesBackItsTexts) {
    IXLSWorksheet* s1 = sheets.Add();
    IXLSWorksheet* s2 = sheets.Add();
    // The same text stored in two sheets shares one string table entry with a reference count of
    // 2, found through the cell's SST index.
    s1->StoreText(0, 0, u"shared", 0);
    s2->StoreText(0, 0, u"shared", 0);
    s2->StoreText(1, 0, u"only here", 0);
    TXLSStringTable& strings = book->StringTable();
    const int shared = s1->CellHeap().FindCell(0, 0)->SSTIndex();
    EXPECT_EQ(strings.RefCount(shared), 2);
    // Deleting sheet 2 gives back both of its texts: the shared entry drops to 1 and "only here"
    // drops to 0 and leaves the table, so one unique string remains.
    sheets.Delete(2);
    EXPECT_EQ(strings.RefCount(shared), 1);
    EXPECT_EQ(strings.UniqueCount(), 1);
}

TEST_F(WorkSheetsTest, ResetForReadingEmptiesTheWorkbook) {
    IXLSWorksheet* sheet = sheets.Add();
    sheet->StoreText(0, 0, u"text", 0);
    book->Protection().Protected = true;
    // ResetForReading clears the sheets, the active sheet, the protection flag and the string
    // table in one call.
    book->ResetForReading();
    EXPECT_EQ(book->WorkSheets().Count(), 0);
    EXPECT_EQ(book->ActiveSheet(), nullptr);
    EXPECT_FALSE(book->Protection().Protected);
    EXPECT_EQ(book->StringTable().UniqueCount(), 0);
    // Ids start again in the new collection.
    EXPECT_EQ(book->WorkSheets().Add()->Id(), 1);
}

TEST(GenerationTest, StepsByOneAndNeverReachesZero) {
    struct Case {
        int from;
        int to;
    };
    // Each step adds one, except that -1 skips zero and goes to 1, and INT32_MAX wraps to
    // INT32_MIN.
    const Case cases[] = {{1, 2}, {41, 42}, {-5, -4}, {-1, 1}, {INT32_MAX, INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(NextGeneration(c.from), c.to);
    }
}

TEST(GenerationTest, EveryValueSetAdvancesIt) {
    auto book = TXLSWorkbook::Create();
    IXLSWorksheet* sheet = book->WorkSheets().Add();
    TXLSRef<IXLSRange> cells = sheet->Cells();
    // A new workbook starts at generation 1, so this set makes it 2 and StoreNumber makes it 3:
    // the range path and the direct store both advance it.
    cells->Item(1, 1)->SetValue(TXLSValue::Number(1));
    EXPECT_EQ(book->Generation(), 2);
    sheet->StoreNumber(1, 0, 2, 0);
    EXPECT_EQ(book->Generation(), 3);
    (void)cells->Item(1, 1)->Value(); // reading never advances it
    // Changing a cell's format index is not a value set and leaves the generation at 3.
    sheet->SetCellXF(0, 0, 15);
    EXPECT_EQ(book->Generation(), 3);
}

TEST(LifetimeTest, CountedAndUncountedReferences) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    // Create hands back one counted reference; copying it into a reference to the base interface
    // raises the count to 2, and leaving the scope brings it back to 1.
    EXPECT_TRUE(book->Counted());
    EXPECT_EQ(book->RefCount(), 1);
    {
        TXLSRef<IXLSBook> second = book;
        EXPECT_EQ(book->RefCount(), 2);
    }
    EXPECT_EQ(book->RefCount(), 1);

    TXLSRef<IXLSWorkSheets> sheets = book->Sheets();
    // The sheet collection is uncounted: AddRef and Release both answer -1.
    EXPECT_FALSE(sheets->Counted());
    EXPECT_EQ(sheets->AddRef(), -1);
    EXPECT_EQ(sheets->Release(), -1);
    IXLSWorksheet* sheet = sheets->Add();
    TXLSRef<IXLSRange> cells = sheet->Cells();
    // Cells gives the whole-sheet range, which is uncounted as well.
    EXPECT_FALSE(cells->Counted());
    EXPECT_EQ(cells->Release(), -1); // never frees the whole-sheet range

    // A range from Item is counted and held only by item, starting at 1; a copy raises it to 2 and
    // resetting the copy lowers it again.
    TXLSRef<IXLSRange> item = cells->Item(1, 1);
    EXPECT_TRUE(item->Counted());
    EXPECT_EQ(item->RefCount(), 1);
    TXLSRef<IXLSRange> copy = item;
    EXPECT_EQ(item->RefCount(), 2);
    copy.Reset();
    EXPECT_EQ(item->RefCount(), 1);
    item.Reset(); // freed here; the sanitizer build reports a leak or a double free
    // The whole-sheet range still answers after the item is freed, pointing at the sheet it came
    // from.
    EXPECT_EQ(&cells->Sheet(), sheet);
}

TEST(LifetimeTest, CloseKeepsTheContents) {
    auto book = TXLSWorkbook::Create();
    book->WorkSheets().Add()->StoreNumber(0, 0, 5, 0);
    // Close answers 1 here and leaves the sheet and its stored number in place.
    EXPECT_EQ(book->Close(), 1);
    EXPECT_EQ(book->WorkSheets().Count(), 1);
    EXPECT_EQ(book->WorkSheets().SheetAt(1)->ReadValue(0, 0), TXLSValue::Number(5));
}

TEST(LifetimeTest, OpenOfAMissingFileLeavesTheWorkbookUntouched) {
    auto book = TXLSWorkbook::Create();
    // A path that cannot be opened gives xrNotCompound, and neither the sheets nor FileName
    // change.
    EXPECT_EQ(book->Open("/nonexistent/folder/book.xls"), xrNotCompound);
    EXPECT_EQ(book->WorkSheets().Count(), 0);
    EXPECT_EQ(book->FileName(), "");
}

TEST(WorkbookPaletteTest, DefaultsAndChanges) {
    auto book = TXLSWorkbook::Create();
    EXPECT_EQ(book->PaletteColor(2), 0x0000FFu);   // red
    EXPECT_EQ(book->PaletteColor(18), 0x800000u);  // navy
    EXPECT_EQ(book->PaletteColor(64), XLSNoColor); // the system colours have no entry
    // Setting entry 8 changes it; ResetPalette brings it back to its default of 0.
    ASSERT_EQ(book->SetPaletteColor(8, 0x123456), xrOk);
    EXPECT_EQ(book->PaletteColor(8), 0x123456u);
    book->ResetPalette();
    EXPECT_EQ(book->PaletteColor(8), 0u);
}

} // namespace
} // namespace xls
