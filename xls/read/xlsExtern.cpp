// The external sheet reference table: reference index -> first and last sheet, kept by sheet id.
#include "xls/read/xlsExtern.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "xls/base/xlsblob.h"
#include "xls/base/xlsresult.h"

namespace xls {

namespace {

constexpr std::uint16_t BiffVersion8 = 0x0600;
constexpr std::size_t ExternSheetEntrySize = 6; // SUPBOOK index, first sheet, last sheet

// Packs the first id into the upper 32 bits and the last id into the lower 32, so each ordered
// pair has its own key; ids 2 and 5 give 0x0000000200000005.
std::uint64_t RangeKey(std::int32_t firstId, std::int32_t lastId) {
    return (std::uint64_t{static_cast<std::uint32_t>(firstId)} << 32) |
           static_cast<std::uint32_t>(lastId);
}

} // namespace

// Without a sheet directory every lookup fails, so adding and resolving references fail too.
std::int32_t TXLSExternSheet::SheetIdOfName(std::u16string_view name) const {
    return FSheets == nullptr ? -1 : FSheets->SheetIdOfName(name);
}

std::int32_t TXLSExternSheet::SheetPositionOfId(std::int32_t id) const {
    return FSheets == nullptr ? -1 : FSheets->SheetPositionOfId(id);
}

std::u16string TXLSExternSheet::SheetNameOfPosition(std::int32_t position) const {
    return FSheets == nullptr ? std::u16string() : FSheets->SheetNameOfPosition(position);
}

std::int32_t TXLSExternSheet::AddSheetRange(std::int32_t index, std::int32_t firstPosition,
                                            std::int32_t lastPosition) {
    const std::u16string firstName = SheetNameOfPosition(firstPosition);
    const std::u16string lastName = SheetNameOfPosition(lastPosition);
    return AddByNames(index, firstName, lastName);
}

std::int32_t TXLSExternSheet::AddByNames(std::int32_t index, std::u16string_view firstName,
                                         std::u16string_view lastName) {
    std::int32_t firstId = SheetIdOfName(firstName);
    // The directory answers -1 for an unknown name, and ids below 1 are taken as not found.
    if (firstId < 1) {
        return -1;
    }
    std::int32_t lastId = firstId;
    if (!lastName.empty() && lastName != firstName) {
        lastId = SheetIdOfName(lastName);
        if (lastId < 1) {
            return -1;
        }
    }
    // Keeps FirstSheetId <= LastSheetId, so a reversed range shares a key with its forward form:
    // ids 5 and 2 are stored as 2 and 5.
    if (firstId > lastId) {
        std::swap(firstId, lastId);
    }
    const std::uint64_t key = RangeKey(firstId, lastId);
    // Only an automatic index reuses an existing reference. An explicit index always writes its
    // entry, and FRangeIndex then answers that newer index for the range.
    if (index < 1) {
        if (const auto found = FRangeIndex.find(key);
            found != FRangeIndex.end() && found->second >= 1) {
            return found->second;
        }
    }
    std::int32_t newIndex = 0;
    // Raising FLastIndex keeps later automatic indices clear of explicit ones: after entries 1 to
    // 3 are read, the next automatic index is 4.
    if (index >= 1) {
        newIndex = index;
        FLastIndex = std::max(FLastIndex, index);
    } else {
        // Stops the increment from overflowing a signed int.
        if (FLastIndex == std::numeric_limits<std::int32_t>::max()) {
            return -1; // no index left to hand out
        }
        newIndex = ++FLastIndex;
    }
    // operator[] creates the entry, or overwrites whatever was already kept under that index.
    TXLSExternSheetItem& item = FItems[newIndex];
    item.FirstSheetId = firstId;
    item.LastSheetId = lastId;
    item.Valid = 1;
    FRangeIndex[key] = newIndex;
    return newIndex;
}

const TXLSExternSheetItem* TXLSExternSheet::Find(std::int32_t index) const {
    const auto found = FItems.find(index);
    return found == FItems.end() ? nullptr : &found->second;
}

int TXLSExternSheet::Resolve(std::int32_t index, std::int32_t& firstPosition,
                             std::int32_t& lastPosition) const {
    const TXLSExternSheetItem* item = Find(index);
    if (item == nullptr) {
        return xrFailed;
    }
    // Sheet ids are turned back into current positions. A deleted sheet answers -1, so the
    // reference fails and the outputs stay untouched.
    const std::int32_t first = SheetPositionOfId(item->FirstSheetId);
    if (first < 1) {
        return xrFailed;
    }
    std::int32_t last = first;
    if (item->LastSheetId != item->FirstSheetId) {
        last = SheetPositionOfId(item->LastSheetId);
        if (last < 1) {
            return xrFailed;
        }
    }
    // Sheets may have moved since the reference was made, so position order can differ from id
    // order.
    firstPosition = std::min(first, last);
    lastPosition = std::max(first, last);
    return xrOk;
}

int TXLSExternSheet::SheetNames(std::int32_t index, std::u16string& firstName,
                                std::u16string& lastName) const {
    std::int32_t first = 0;
    std::int32_t last = 0;
    if (Resolve(index, first, last) != xrOk) {
        return xrFailed;
    }
    std::u16string firstText = SheetNameOfPosition(first);
    // For a one-sheet reference the first name is reused and not looked up a second time.
    std::u16string lastText = first == last ? firstText : SheetNameOfPosition(last);
    if (firstText.empty() || lastText.empty()) {
        return xrFailed;
    }
    firstName = std::move(firstText);
    lastName = std::move(lastText);
    return xrOk;
}

int TXLSExternSheet::SheetText(std::int32_t index, std::u16string& text) const {
    std::u16string firstName;
    std::u16string lastName;
    if (SheetNames(index, firstName, lastName) != xrOk) {
        return xrFailed;
    }
    // Each name is quoted: sheets Sheet1 and Sheet3 give 'Sheet1':'Sheet3', and a single sheet
    // gives 'Sheet1'.
    text = u"'" + firstName + u"'";
    if (firstName != lastName) {
        text += u":'" + lastName + u"'";
    }
    return xrOk;
}

int TXLSExternSheet::ReadExternSheet(const TXLSBlob& record, std::uint16_t biffVersion) {
    return ReadExternSheet(record.Bytes(), biffVersion);
}

bool TXLSExternSheet::PositionsOfNumbers(std::uint16_t first, std::uint16_t last,
                                         std::int32_t& firstPosition,
                                         std::int32_t& lastPosition) const noexcept {
    if (FSheetNumbers == nullptr) {
        // With no map, a sheet number counts worksheets directly: number 0 is position 1.
        firstPosition = std::int32_t{first} + 1;
        lastPosition = std::int32_t{last} + 1;
        return true;
    }
    firstPosition = FSheetNumbers->PositionOf(first);
    lastPosition = FSheetNumbers->PositionOf(last);
    // PositionOf answers 0 for a number past the map or one naming a non-worksheet, which fails
    // here.
    return firstPosition > 0 && lastPosition > 0;
}

int TXLSExternSheet::ReadExternSheet(std::span<const std::uint8_t> record,
                                     std::uint16_t biffVersion) {
    // BIFF5 EXTERNSHEET records name sheets by encoded text; the formulas of such files carry
    // their sheet numbers themselves, and the compiler adds the references it meets.
    if (biffVersion < BiffVersion8) {
        return xrOk;
    }
    const TXLSBlobView view(record);
    // The count word at offset 0 precedes the entries.
    const std::size_t declared = view.GetWord(0);
    // Only the entries the record really holds are read (the rest would be in CONTINUE records,
    // which this handler does not join, or nowhere at all).
    const std::size_t fits = record.size() < 2 ? 0 : (record.size() - 2) / ExternSheetEntrySize;
    // For a 20-byte record, (20 - 2) / 6 = 3 entries fit. A declared count of 5 reads 3, and a
    // record under 2 bytes reads none.
    const std::size_t count = std::min(declared, fits);
    for (std::size_t i = 0; i < count; ++i) {
        // Entry i starts at 2 + 6i and holds the SUPBOOK index, the first sheet number and the
        // last sheet number.
        const std::size_t at = 2 + i * ExternSheetEntrySize;
        const std::uint16_t supbook = view.GetWord(at);
        if (supbook != 0) {
            continue; // another workbook or add-in functions: not kept
        }
        std::int32_t first = 0;
        std::int32_t last = 0;
        // The index is the entry's place in the record, not a running count of kept entries. A
        // skipped or failed entry therefore leaves its index unused, and the entries after it keep
        // their own numbers.
        if (PositionsOfNumbers(view.GetWord(at + 2), view.GetWord(at + 4), first, last)) {
            (void)AddSheetRange(static_cast<std::int32_t>(i + 1), first, last);
        }
    }
    return xrOk;
}

void TXLSExternSheet::RenumberForWriting() {
    // Cleared so that only entries resolving against the current sheets are numbered. FItems is
    // ordered by index, so write indices follow ascending reference index: entries 1, 3 and 4,
    // with 3 no longer resolving, get 1, -1 and 2.
    FWriteOrder.clear();
    for (auto& [index, item] : FItems) {
        std::int32_t first = 0;
        std::int32_t last = 0;
        if (item.Valid == 1 && Resolve(index, first, last) == xrOk) {
            FWriteOrder.push_back(index);
            item.WriteIndex = static_cast<std::int32_t>(FWriteOrder.size());
            item.FirstPosition = first;
            item.LastPosition = last;
        } else {
            item.WriteIndex = -1;
            item.FirstPosition = -1;
            item.LastPosition = -1;
        }
    }
}

// Answers -1 for an unknown index. The value is only meaningful after RenumberForWriting.
std::int32_t TXLSExternSheet::WriteIndexOf(std::int32_t index) const {
    const TXLSExternSheetItem* item = Find(index);
    return item == nullptr ? -1 : item->WriteIndex;
}

int TXLSExternSheet::ResolveWritten(std::int32_t writePosition, std::int32_t& firstPosition,
                                    std::int32_t& lastPosition) const {
    // writePosition is 1-based into FWriteOrder. The reference is resolved afresh, so sheet moves
    // since renumbering are reflected.
    if (writePosition < 1 || writePosition > WriteCount()) {
        return xrFailed;
    }
    return Resolve(FWriteOrder[static_cast<std::size_t>(writePosition - 1)], firstPosition,
                   lastPosition);
}

} // namespace xls
