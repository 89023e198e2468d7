// The sheet collection (positions, names, ids, adding and deleting) and the worksheet's own
// settings: name, selection, activation, panes.
#include "xls/model/workbook.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace xls {

// ---------------------------------------------------------------------------------------------
// TXLSWorkSheets

TXLSWorkSheets::TXLSWorkSheets(TXLSWorkbook& book) : IXLSWorkSheets(false), FBook(book) {}

// FActive is cleared first so it never points at a destroyed sheet while the vector empties.
TXLSWorkSheets::~TXLSWorkSheets() {
    FActive = nullptr;
    // Later sheets go first, the way a collection empties from its end.
    while (!FSheets.empty()) {
        FSheets.pop_back();
    }
}

// Only an exact key match under the map's comparison is found.
IXLSWorksheet* TXLSWorkSheets::FindName(std::u16string_view name) const {
    const auto it = FByName.find(name);
    return it != FByName.end() ? it->second : nullptr;
}

int TXLSWorkSheets::PositionOfName(std::u16string_view name) {
    const IXLSWorksheet* sheet = FindName(name);
    return sheet != nullptr ? sheet->Position() : -1;
}

// A sheet whose id is not positive reads as not found.
int TXLSWorkSheets::IdOfName(std::u16string_view name) {
    const IXLSWorksheet* sheet = FindName(name);
    return sheet != nullptr && sheet->Id() > 0 ? sheet->Id() : -1;
}

int TXLSWorkSheets::PositionOfId(int id) {
    const auto it = FById.find(id);
    return it != FById.end() ? it->second->Position() : -1;
}

std::u16string TXLSWorkSheets::NameOfId(int id) {
    const auto it = FById.find(id);
    return it != FById.end() ? it->second->Name() : std::u16string();
}

// A name passes if it is at most 31 UTF-16 units long, contains none of the listed characters, and
// is free or held by the sheet at the given position. That lets a sheet keep its own name.
// Positions start at 1, so position 0 accepts only free names.
bool TXLSWorkSheets::IsValidName(std::u16string_view name, int position) const {
    if (name.size() > 31) {
        return false;
    }
    if (name.find_first_of(u"[:*?/\\]") != std::u16string_view::npos) {
        return false;
    }
    const IXLSWorksheet* holder = FindName(name);
    return holder == nullptr || holder->Position() == position;
}

// The old key is removed before the stored name changes, since afterwards it could no longer be
// found. The new key is taken from the stored name.
void TXLSWorkSheets::Rename(IXLSWorksheet& sheet, std::u16string_view name) {
    FByName.erase(sheet.FName);
    sheet.FName.assign(name);
    FByName.emplace(sheet.FName, &sheet);
}

// The position is clamped to 1..Count + 1, so any out-of-range request inserts at an end. With
// three sheets, numbering starts at 4; if the prefix with 4 is taken, 5 is tried, and so on.
IXLSWorksheet* TXLSWorkSheets::InsertAt(int position) {
    const int count = Count();
    position = std::clamp(position, 1, count + 1);
    // The generated name: the prefix and the first number from Count + 1 on that is free.
    std::u16string name;
    for (long long n = static_cast<long long>(count) + 1;; ++n) {
        const std::string digits = std::to_string(n);
        name = FBook.SheetNamePrefix();
        name.append(digits.begin(), digits.end());
        if (IsValidName(name, 0)) {
            break;
        }
    }
    // Ids count up and are never reused within the collection; past the largest id they wrap to
    // 1 rather than overflowing.
    FLastId = FLastId == INT32_MAX ? 1 : FLastId + 1;
    auto sheet = std::make_unique<IXLSWorksheet>(FBook, position, std::move(name), FLastId);
    IXLSWorksheet* added = sheet.get();
    FByName.emplace(added->Name(), added);
    FById.emplace(added->Id(), added);
    // After inserting at position 2 of 3, the sheets at vector indexes 2 and 3 are renumbered to
    // positions 3 and 4; those before keep theirs.
    const auto at = FSheets.begin() + (position - 1);
    FSheets.insert(at, std::move(sheet));
    for (auto i = static_cast<std::size_t>(position); i < FSheets.size(); ++i) {
        FSheets[i]->SetPosition(static_cast<int>(i) + 1);
    }
    // Only the first sheet of an empty collection is activated on adding.
    if (FSheets.size() == 1) {
        added->Activate();
    }
    return added;
}

IXLSWorksheet* TXLSWorkSheets::Add() {
    return InsertAt(Count() + 1);
}

IXLSWorksheet* TXLSWorkSheets::Add(IXLSWorksheet* before, IXLSWorksheet* after) {
    return Add(before, after, 1);
}

// before wins when both are given. The count sheets land at consecutive positions, in order, and
// the last one made is returned.
IXLSWorksheet* TXLSWorkSheets::Add(IXLSWorksheet* before, IXLSWorksheet* after, int count) {
    if (count < 1) {
        return nullptr;
    }
    int position = Count() + 1;
    if (before != nullptr) {
        position = before->Position();
    } else if (after != nullptr) {
        position = after->Position() + 1;
    }
    IXLSWorksheet* last = nullptr;
    for (int i = 0; i < count; ++i) {
        last = InsertAt(position + i);
    }
    return last;
}

IXLSWorksheet* TXLSWorkSheets::Add(IXLSWorksheet* before, IXLSWorksheet* after, int count,
                                   int sheetType) {
    (void)sheetType;
    return Add(before, after, count);
}

// A position outside 1..Count appends at the end.
IXLSWorksheet* TXLSWorkSheets::AddBefore(int position) {
    return InsertAt(position >= 1 && position <= Count() ? position : Count() + 1);
}

IXLSWorksheet* TXLSWorkSheets::AddBefore(std::u16string_view name) {
    const int position = PositionOfName(name);
    return InsertAt(position > 0 ? position : Count() + 1);
}

IXLSWorksheet* TXLSWorkSheets::AddBefore(IXLSWorksheet* sheet) {
    return Add(sheet, nullptr);
}

// A position outside 1..Count appends, as does AddAfter(Count), which inserts at Count + 1.
IXLSWorksheet* TXLSWorkSheets::AddAfter(int position) {
    return InsertAt(position >= 1 && position <= Count() ? position + 1 : Count() + 1);
}

IXLSWorksheet* TXLSWorkSheets::AddAfter(std::u16string_view name) {
    const int position = PositionOfName(name);
    return InsertAt(position > 0 ? position + 1 : Count() + 1);
}

IXLSWorksheet* TXLSWorkSheets::AddAfter(IXLSWorksheet* sheet) {
    return Add(nullptr, sheet);
}

// The sheet leaves the vector and both maps, and positions are renumbered, before it is destroyed.
// If it was active, the first remaining sheet is activated.
void TXLSWorkSheets::Delete(int position) {
    if (position < 1 || position > Count()) {
        return;
    }
    const auto at = FSheets.begin() + (position - 1);
    std::unique_ptr<IXLSWorksheet> removed = std::move(*at);
    FSheets.erase(at);
    FByName.erase(removed->Name());
    FById.erase(removed->Id());
    for (auto i = static_cast<std::size_t>(position - 1); i < FSheets.size(); ++i) {
        FSheets[i]->SetPosition(static_cast<int>(i) + 1);
    }
    if (FActive == removed.get()) {
        FActive = nullptr;
        if (!FSheets.empty()) {
            FSheets.front()->Activate();
        }
    }
    // The sheet goes last, with the collection already consistent.
    removed.reset();
}

// ---------------------------------------------------------------------------------------------
// IXLSWorksheet

IXLSWorksheet::IXLSWorksheet(TXLSWorkbook& book, int position, std::u16string name, int id)
    : TXLSObject(false), FBook(&book), FPosition(position), FName(std::move(name)), FId(id),
      FHeap(*this), FColumns(book.XFList()), FRows(book.XFList()),
      FCells(*this, 0, 0, XLSMaxRow, XLSMaxCol, false) {}

IXLSWorksheet::~IXLSWorksheet() = default;

// An invalid or taken name is ignored without any report.
void IXLSWorksheet::SetName(std::u16string_view name) {
    TXLSWorkSheets& sheets = FBook->WorkSheets();
    if (sheets.IsValidName(name, FPosition)) {
        sheets.Rename(*this, name);
    }
}

// Other sheets are deselected only when this sheet was not already selected. Activating a sheet
// that is part of a multi-sheet selection keeps that selection.
void IXLSWorksheet::Activate() {
    TXLSWorkSheets& sheets = FBook->WorkSheets();
    if (!FSelected) {
        for (int i = 1; i <= sheets.Count(); ++i) {
            sheets.SheetAt(i)->FSelected = false;
        }
        FSelected = true;
    }
    sheets.SetActive(this);
}

// The workbook stores the position 0-based: position 1 is stored as 0.
void IXLSWorksheet::MarkFirstVisible() {
    FBook->SetFirstVisibleSheet(FPosition - 1);
}

// The sheet's own whole-sheet member range is handed out, rather than a new range as Range makes.
TXLSRef<IXLSRange> IXLSWorksheet::Cells() {
    return TXLSRef<IXLSRange>(&FCells);
}

// Frozen and split are exclusive: each call clears the other flag. A freeze leaves the earlier
// split sizes in place.
void IXLSWorksheet::FreezePanes(int rows, int cols, int topRow, int leftCol) {
    FPanes.Frozen = true;
    FPanes.Split = false;
    FPanes.FrozenRows = rows;
    FPanes.FrozenCols = cols;
    FPanes.TopRow = topRow;
    FPanes.LeftCol = leftCol;
}

// The frozen row and column counts are left as they were.
void IXLSWorksheet::SplitPanes(int topRow, int leftCol, float splitPoints, float splitChars) {
    FPanes.Frozen = false;
    FPanes.Split = true;
    FPanes.TopRow = topRow;
    FPanes.LeftCol = leftCol;
    FPanes.SplitPoints = splitPoints;
    FPanes.SplitChars = splitChars;
}

} // namespace xls
