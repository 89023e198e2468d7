// Keyed lists of the workbook model: key list with usage counts, object list, string list.
#include "xls/model/xlslist.h"

#include <algorithm>

namespace xls {

namespace {
const std::u16string kEmptyWide;

// Capacity that holds position p, reached in steps of `step` from `capacity`.
int CapacityFor(int capacity, int p, int step) {
    // Worked in 64 bits so p + 1 cannot overflow. Capacity 50, p 120, step 50: need 71, rounded up
    // to 100, giving 150, which holds positions 0 to 149.
    const std::int64_t need = std::int64_t{p} + 1 - capacity;
    if (need <= 0) {
        return capacity;
    }
    return static_cast<int>(capacity + (need + step - 1) / step * step);
}
} // namespace

std::uint64_t NextListChangeStamp() noexcept {
    // Shared by every workbook; atomic so that workbooks on different threads stay independent.
    static std::atomic<std::uint64_t> stamp{0};
    // The +1 makes the first stamp 1, and later stamps are strictly greater. Relaxed order
    // suffices because only the counter's own values matter.
    return stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

// ---- TXLSKeyList -------------------------------------------------------------------------------

TXLSKeyList::TXLSKeyList() {
    // Count and Capacity are both 0 here, so Grow gives the first 50 slots.
    Grow();
}

TXLSKeyList::~TXLSKeyList() = default;

void TXLSKeyList::Grow() {
    // Grows only when full, by one step. Callers that append at position Count call it first.
    if (FCount == FCapacity) {
        FCapacity += GrowStep;
        FEntries.resize(static_cast<std::size_t>(FCapacity));
    }
}

void TXLSKeyList::Clear() {
    FChangeStamp = NextListChangeStamp();
    FHash.Clear();
    FPacked.clear();
    FEntries.clear();
    FCount = 0;
    FCapacity = 0;
    FUsedCount = 0;
    // Restores the 50 slots that the constructor gives.
    Grow();
}

const TXLSKeyEntry* TXLSKeyList::EntryAt(int index) const noexcept {
    return EntryAtMutable(index);
}

const std::u16string& TXLSKeyList::KeyOf(int index) const noexcept {
    const TXLSKeyEntry* e = EntryAtMutable(index);
    return e != nullptr ? e->Key : FDefaultKey;
}

void TXLSKeyList::SetKeyAt(int index, std::u16string_view key) {
    const std::int64_t p64 = std::int64_t{index} - FBase;
    // An index below Base is ignored. The upper limit keeps CapacityFor's step-rounded result
    // within int.
    if (p64 < 0 || p64 > INT32_MAX - GrowStep) {
        return;
    }
    const int p = static_cast<int>(p64);
    if (p >= FCapacity) {
        FCapacity = CapacityFor(FCapacity, p, GrowStep);
        FEntries.resize(static_cast<std::size_t>(FCapacity));
    }
    FChangeStamp = NextListChangeStamp();
    auto& slot = FEntries[static_cast<std::size_t>(p)];
    if (slot && p >= FFixedCount && slot->Usage > 0) {
        --FUsedCount; // the replaced entry's uses go with it
    }
    slot = std::make_unique<TXLSKeyEntry>();
    slot->Key.assign(key);
    // Positions between the old Count and p stay null, and EntryAt answers nullptr for them. The
    // replaced entry's key keeps its mapping, since the key map has no removal.
    FCount = std::max(FCount, p + 1);
    FHash.SetValue(key, index);
    // The first FixedCount positions are not counted, and their Usage stays 0.
    if (p >= FFixedCount) {
        slot->Usage = 1;
        ++FUsedCount;
    }
}

int TXLSKeyList::Rekey(int oldIndex, std::u16string_view key) {
    // Shortcut: when the entry at oldIndex already has this key, its use stays and oldIndex is
    // answered.
    if (oldIndex > FBase) {
        if (const TXLSKeyEntry* e = EntryAtMutable(oldIndex); e != nullptr && e->Key == key) {
            return oldIndex;
        }
    }
    const int found = FHash.GetValue(key);
    // GetValue answers 0 for an absent key, so only indices of 1 or more count as found. The use
    // moves from the old entry to the found one.
    if (found >= 1) {
        Release(oldIndex);
        Retain(found);
        return found;
    }
    // Makes room at position Count, where the new key is appended.
    Grow();
    FChangeStamp = NextListChangeStamp();
    const int p = FCount;
    const int newIndex = FBase + p;
    auto& slot = FEntries[static_cast<std::size_t>(p)];
    slot = std::make_unique<TXLSKeyEntry>();
    slot->Key.assign(key);
    ++FCount;
    FHash.SetValue(key, newIndex);
    if (p >= FFixedCount) {
        slot->Usage = 1;
        ++FUsedCount;
    }
    // The old use is released only after the new entry holds its own use of 1.
    Release(oldIndex);
    return newIndex;
}

void TXLSKeyList::ChangeUsage(int oldIndex, int newIndex, int count) noexcept {
    // No uses to move, so nothing changes.
    if (count <= 0) {
        return;
    }
    if (oldIndex == newIndex) {
        // Release and retain in turn: a held entry keeps its count, an unheld one gets one use
        // from the first pair and keeps it through the others.
        Release(oldIndex);
        Retain(newIndex);
        return;
    }
    // Different entries: every release, floored at 0, and every retain may be taken together.
    if (TXLSKeyEntry* e = CountedAt(oldIndex); e != nullptr && e->Usage > 0) {
        // Old Usage 3 with count 5 becomes 0, lowering UsedCount once. An unused new entry then
        // gets 5 and raises UsedCount once, just as five separate calls would.
        e->Usage = std::max(e->Usage - count, 0);
        if (e->Usage == 0) {
            --FUsedCount;
        }
    }
    if (TXLSKeyEntry* e = CountedAt(newIndex)) {
        if (e->Usage == 0) {
            ++FUsedCount;
        }
        e->Usage += count;
    }
}

void TXLSKeyList::AddUsage(int index) {
    Retain(index);
}

void TXLSKeyList::ResetUsage() {
    for (int p = 0; p < FCount; ++p) {
        if (auto& e = FEntries[static_cast<std::size_t>(p)]) {
            e->Usage = 0;
        }
    }
    // Fixed entries never hold uses, so after this no entry is counted as used.
    FUsedCount = 0;
}

void TXLSKeyList::MapKey(std::u16string_view key, int index) {
    FHash.SetValue(key, index);
}

void TXLSKeyList::Pack() {
    FPacked.clear();
    // Built-in entries plus used ones is the most that can be packed, so one reservation suffices.
    FPacked.reserve(static_cast<std::size_t>(std::max(0, FUsedCount + FFixedCount)));
    for (int p = 0; p < FCount; ++p) {
        TXLSKeyEntry* e = FEntries[static_cast<std::size_t>(p)].get();
        if (e == nullptr) {
            continue;
        }
        // Built-in positions are always kept, even unused. With FixedCount 2 and Usages 0, 0, 0,
        // 3, 1 at positions 0 to 4, positions 0, 1, 3 and 4 get NewIndex 1, 2, 3 and 4, and
        // position 2 gets 0.
        if (p < FFixedCount || e->Usage > 0) {
            FPacked.push_back(e);
            e->NewIndex = static_cast<std::int32_t>(FPacked.size());
            e->OldIndex = p;
        } else {
            e->NewIndex = 0;
        }
    }
    // From here on, UsedCount includes the packed fixed entries.
    FUsedCount = static_cast<int>(FPacked.size());
}

int TXLSKeyList::NewIndex(int index) const noexcept {
    const TXLSKeyEntry* e = EntryAtMutable(index);
    return e != nullptr ? e->NewIndex : 0;
}

// ---- TXLSObjList -------------------------------------------------------------------------------

TXLSObjList::TXLSObjList() {
    Grow();
}

TXLSObjList::~TXLSObjList() = default;

void TXLSObjList::Grow() {
    if (FCount == FCapacity) {
        FCapacity += GrowStep;
        FItems.resize(static_cast<std::size_t>(FCapacity));
    }
}

int TXLSObjList::Add(std::unique_ptr<TXLSObjEntry> entry) {
    if (!entry) {
        // A null entry is refused without a new stamp.
        return -1;
    }
    FChangeStamp = NextListChangeStamp();
    // Contains is asked first because GetValue's 0 also means absent.
    if (FHash.Contains(entry->Key)) {
        const int index = FHash.GetValue(entry->Key);
        const std::int64_t p = std::int64_t{index} - FBase;
        // A key mapped outside the list falls through to an append, which remaps the key.
        if (p >= 0 && p < FCount) {
            // The entry previously at this index is destroyed by this assignment.
            FItems[static_cast<std::size_t>(p)] = std::move(entry);
            return index;
        }
    }
    Grow();
    const int index = FBase + FCount;
    FHash.SetValue(entry->Key, index);
    FItems[static_cast<std::size_t>(FCount)] = std::move(entry);
    ++FCount;
    return index;
}

TXLSObjEntry* TXLSObjList::Item(int index) const noexcept {
    const std::int64_t p = std::int64_t{index} - FBase;
    if (p < 0 || p >= FCount) {
        return nullptr;
    }
    return FItems[static_cast<std::size_t>(p)].get();
}

void TXLSObjList::Clear() {
    FChangeStamp = NextListChangeStamp();
    FHash.Clear();
    FItems.clear();
    FCount = 0;
    FCapacity = 0;
    Grow();
}

// ---- TXLSStringList ----------------------------------------------------------------------------

TXLSStringList::TXLSStringList(int initialCount) : FCount(std::max(0, initialCount)) {
    Grow();
}

TXLSStringList::~TXLSStringList() = default;

void TXLSStringList::Grow() {
    if (FCount >= FCapacity) {
        // Capacity becomes Count plus one step, whatever it was. With Count 501 it becomes 551.
        FCapacity = FCount + GrowStep;
        FStrings.resize(static_cast<std::size_t>(FCapacity));
    }
}

const std::u16string& TXLSStringList::OwnString(int index) const noexcept {
    if (index < 0 || index >= FCount) {
        return kEmptyWide;
    }
    return FStrings[static_cast<std::size_t>(index)];
}

const std::u16string& TXLSStringList::GetString(int index) const noexcept {
    return OwnString(index);
}

int TXLSStringList::Add(std::u16string_view text) {
    // A known text answers its index without a new stamp.
    if (const THashIntEntry* e = FHash.Find(text)) {
        return e->Value;
    }
    const int index = FCount;
    // Count is raised before Grow so the new slot is inside the checked range. With Count and
    // Capacity both 50, Count becomes 51 and Capacity 101.
    ++FCount;
    Grow();
    FChangeStamp = NextListChangeStamp();
    FStrings[static_cast<std::size_t>(index)].assign(text);
    FHash.SetValue(text, index);
    return index;
}

void TXLSStringList::SetString(int index, std::u16string_view text) {
    // The upper limit keeps index + 1 + GrowStep within int.
    if (index < 0 || index > INT32_MAX - GrowStep) {
        return;
    }
    if (index >= FCount) {
        FCount = index + 1;
        Grow();
    }
    FChangeStamp = NextListChangeStamp();
    FStrings[static_cast<std::size_t>(index)].assign(text);
    // A text stored at several indices maps to the last one stored.
    FHash.SetValue(text, index);
}

} // namespace xls
