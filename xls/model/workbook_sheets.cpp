// The sheet collection (positions, names, ids, adding and deleting) and the worksheet's own
// settings: name, selection, activation, panes.
#include "xls/model/workbook.h"

#include <algorithm>
#include <string>

namespace xls {

// ---------------------------------------------------------------------------------------------
// TXLSWorkSheets

TXLSWorkSheets::TXLSWorkSheets(TXLSWorkbook& book) : IXLSWorkSheets(false), book_(book) {}

TXLSWorkSheets::~TXLSWorkSheets() {
    active_ = nullptr;
    // Later sheets go first, the way a collection empties from its end.
    while (!sheets_.empty()) {
        sheets_.pop_back();
    }
}

int TXLSWorkSheets::PositionOfName(std::u16string_view name) {
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        if (sheets_[i]->Name() == name) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

int TXLSWorkSheets::IdOfName(std::u16string_view name) {
    for (const auto& sheet : sheets_) {
        if (sheet->Name() == name) {
            return sheet->Id() > 0 ? sheet->Id() : -1;
        }
    }
    return -1;
}

int TXLSWorkSheets::PositionOfId(int id) {
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        if (sheets_[i]->Id() == id) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

std::u16string TXLSWorkSheets::NameOfId(int id) {
    for (const auto& sheet : sheets_) {
        if (sheet->Id() == id) {
            return sheet->Name();
        }
    }
    return {};
}

bool TXLSWorkSheets::IsValidName(std::u16string_view name, int position) const {
    if (name.size() > 31) {
        return false;
    }
    if (name.find_first_of(u"[:*?/\\]") != std::u16string_view::npos) {
        return false;
    }
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        if (static_cast<int>(i) + 1 != position && sheets_[i]->Name() == name) {
            return false;
        }
    }
    return true;
}

IXLSWorksheet* TXLSWorkSheets::InsertAt(int position) {
    const int count = Count();
    position = std::clamp(position, 1, count + 1);
    // The generated name: the prefix and the first number from Count + 1 on that is free.
    std::u16string name;
    for (long long n = static_cast<long long>(count) + 1;; ++n) {
        const std::string digits = std::to_string(n);
        name = book_.SheetNamePrefix();
        name.append(digits.begin(), digits.end());
        if (IsValidName(name, 0)) {
            break;
        }
    }
    // Ids count up and are never reused within the collection; past the largest id they wrap to
    // 1 rather than overflowing.
    lastId_ = lastId_ == INT32_MAX ? 1 : lastId_ + 1;
    auto sheet = std::make_unique<IXLSWorksheet>(book_, position, std::move(name), lastId_);
    IXLSWorksheet* added = sheet.get();
    const auto at = sheets_.begin() + (position - 1);
    sheets_.insert(at, std::move(sheet));
    for (std::size_t i = static_cast<std::size_t>(position); i < sheets_.size(); ++i) {
        sheets_[i]->SetPosition(static_cast<int>(i) + 1);
    }
    if (sheets_.size() == 1) {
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

void TXLSWorkSheets::Delete(int position) {
    if (position < 1 || position > Count()) {
        return;
    }
    const auto at = sheets_.begin() + (position - 1);
    std::unique_ptr<IXLSWorksheet> removed = std::move(*at);
    sheets_.erase(at);
    for (std::size_t i = static_cast<std::size_t>(position - 1); i < sheets_.size(); ++i) {
        sheets_[i]->SetPosition(static_cast<int>(i) + 1);
    }
    if (active_ == removed.get()) {
        active_ = nullptr;
        if (!sheets_.empty()) {
            sheets_.front()->Activate();
        }
    }
    // The sheet goes last, with the collection already consistent.
    removed.reset();
}

// ---------------------------------------------------------------------------------------------
// IXLSWorksheet

IXLSWorksheet::IXLSWorksheet(TXLSWorkbook& book, int position, std::u16string name, int id)
    : TXLSObject(false), book_(&book), position_(position), name_(std::move(name)), id_(id),
      heap_(*this), columns_(book.XFList()), rows_(book.XFList()),
      cells_(*this, 0, 0, XLSMaxRow, XLSMaxCol, false) {}

IXLSWorksheet::~IXLSWorksheet() = default;

void IXLSWorksheet::SetName(std::u16string_view name) {
    if (book_->WorkSheets().IsValidName(name, position_)) {
        name_.assign(name);
    }
}

void IXLSWorksheet::Activate() {
    TXLSWorkSheets& sheets = book_->WorkSheets();
    if (!selected_) {
        for (int i = 1; i <= sheets.Count(); ++i) {
            sheets.SheetAt(i)->selected_ = false;
        }
        selected_ = true;
    }
    sheets.SetActive(this);
}

void IXLSWorksheet::MarkFirstVisible() {
    book_->SetFirstVisibleSheet(position_ - 1);
}

TXLSRef<IXLSRange> IXLSWorksheet::Cells() {
    return TXLSRef<IXLSRange>(&cells_);
}

void IXLSWorksheet::FreezePanes(int rows, int cols, int topRow, int leftCol) {
    panes_.Frozen = true;
    panes_.Split = false;
    panes_.FrozenRows = rows;
    panes_.FrozenCols = cols;
    panes_.TopRow = topRow;
    panes_.LeftCol = leftCol;
}

void IXLSWorksheet::SplitPanes(int topRow, int leftCol, float splitPoints, float splitChars) {
    panes_.Frozen = false;
    panes_.Split = true;
    panes_.TopRow = topRow;
    panes_.LeftCol = leftCol;
    panes_.SplitPoints = splitPoints;
    panes_.SplitChars = splitChars;
}

} // namespace xls
