// Keyed lists of the workbook model: TXLSKeyList (interned key texts with usage counts, the base of
// the XF and font lists), TXLSObjList (objects that carry their own key, the style list) and
// TXLSStringList (indexed texts with a reverse lookup, the number-format list).
//
// Use: TXLSKeyList numbers keys from Base (index = Base + position). The reader files records in
// order with SetKeyAt(index, key); cell stores move uses with ChangeUsage(old, new); format
// setters get the index of a changed key with Rekey(old, key). KeyOf(index) answers DefaultKey for
// an index the list does not hold. Nothing is ever removed singly; Clear empties a list.
#pragma once

#include "xls/model/xlshash.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

// A number that grows with every change of any keyed list (key, text or entry changed, list
// cleared or made). A list remembers the stamp of its last change, so a cache of answers
// derived from several lists stays valid while the greatest of their stamps is unchanged.
[[nodiscard]] std::uint64_t NextListChangeStamp() noexcept;

struct TXLSKeyEntry {
    std::u16string Key;
    std::int32_t Usage = 0;    // users of the entry (never below 0)
    std::int32_t NewIndex = 0; // 1-based place given by Pack; 0 when not packed
    std::int32_t OldIndex = 0; // position the entry had when packed
};

class TXLSKeyList {
public:
    static constexpr int GrowStep = 50;

    TXLSKeyList();
    TXLSKeyList(const TXLSKeyList&) = delete;
    TXLSKeyList& operator=(const TXLSKeyList&) = delete;
    virtual ~TXLSKeyList();

    // Frees every entry and the key map; Capacity is 50 again. Base, FixedCount, DefaultKey stay.
    void Clear();

    // The entry's key, or DefaultKey for an index the list does not hold.
    [[nodiscard]] const std::u16string& KeyOf(int index) const noexcept;
    // The entry at index, or nullptr when the list does not hold it.
    [[nodiscard]] const TXLSKeyEntry* EntryAt(int index) const noexcept;
    // Puts a new entry with key at index (replacing what was there), makes Count reach it, maps
    // the key to index. A counted index starts with Usage 1.
    void SetKeyAt(int index, std::u16string_view key);
    // The index standing for key, moving one use from old to it (a new key is appended).
    [[nodiscard]] int Rekey(int oldIndex, std::u16string_view key);
    // Releases one use of oldIndex and counts one use of newIndex (counted indices held only).
    void ChangeUsage(int oldIndex, int newIndex);
    // The same as `count` calls of ChangeUsage(oldIndex, newIndex), in one step (a column record
    // moves the uses of up to 256 columns at once).
    void ChangeUsage(int oldIndex, int newIndex, int count) noexcept;
    void AddUsage(int index);
    void ResetUsage();
    // Maps key to index in the key map; nothing else changes.
    void MapKey(std::u16string_view key, int index);
    // Index of key in the key map; 0 when absent (alike with a key mapped to 0).
    [[nodiscard]] int IndexOfKey(std::u16string_view key) const noexcept {
        return FHash.GetValue(key);
    }
    [[nodiscard]] bool ContainsKey(std::u16string_view key) const noexcept {
        return FHash.Contains(key);
    }
    // Numbers the built-in and used entries for writing (Packed, NewIndex, OldIndex).
    void Pack();
    // The NewIndex given by Pack for an index the list holds, else 0.
    [[nodiscard]] virtual int NewIndex(int index) const noexcept;

    [[nodiscard]] bool Holds(int index) const noexcept { return EntryAtMutable(index) != nullptr; }
    [[nodiscard]] bool IsCounted(int index) const noexcept;

    [[nodiscard]] int Count() const noexcept { return FCount; }
    [[nodiscard]] int Capacity() const noexcept { return FCapacity; }
    [[nodiscard]] int UsedCount() const noexcept { return FUsedCount; }
    [[nodiscard]] int Base() const noexcept { return FBase; }
    [[nodiscard]] int FixedCount() const noexcept { return FFixedCount; }
    [[nodiscard]] const std::u16string& DefaultKey() const noexcept { return FDefaultKey; }
    [[nodiscard]] const std::vector<TXLSKeyEntry*>& Packed() const noexcept { return FPacked; }
    // Stamp of the last change of a key (see NextListChangeStamp); usage counts do not count.
    [[nodiscard]] std::uint64_t ChangeStamp() const noexcept { return FChangeStamp; }

    void SetBase(std::uint16_t base) noexcept { FBase = base; }
    void SetFixedCount(int fixedCount) noexcept { FFixedCount = fixedCount; }
    void SetDefaultKey(std::u16string_view key) { FDefaultKey.assign(key); }

private:
    [[nodiscard]] TXLSKeyEntry* EntryAtMutable(int index) const noexcept;
    [[nodiscard]] TXLSKeyEntry* CountedAt(int index) const noexcept;
    void Release(int index) noexcept;
    void Retain(int index) noexcept;
    void Grow();

    THashInteger FHash;
    std::vector<std::unique_ptr<TXLSKeyEntry>> FEntries; // length Capacity; null = no entry yet
    int FCount = 0;
    int FCapacity = 0;
    std::u16string FDefaultKey;
    std::uint16_t FBase = 1;
    int FFixedCount = 0;
    std::vector<TXLSKeyEntry*> FPacked;
    int FUsedCount = 0;
    std::uint64_t FChangeStamp = NextListChangeStamp();
};

// Inline: every stored cell moves a use of its format.
inline TXLSKeyEntry* TXLSKeyList::EntryAtMutable(int index) const noexcept {
    const std::int64_t p = std::int64_t{index} - FBase;
    if (p < 0 || p >= FCount) {
        return nullptr;
    }
    return FEntries[static_cast<std::size_t>(p)].get();
}

inline bool TXLSKeyList::IsCounted(int index) const noexcept {
    return std::int64_t{index} - FBase >= FFixedCount;
}

inline TXLSKeyEntry* TXLSKeyList::CountedAt(int index) const noexcept {
    return IsCounted(index) ? EntryAtMutable(index) : nullptr;
}

inline void TXLSKeyList::Release(int index) noexcept {
    // A use released twice must not drive the count below 0: a later use would then leave the
    // entry at 0 and it would be dropped when the workbook is written.
    if (TXLSKeyEntry* e = CountedAt(index); e != nullptr && e->Usage > 0) {
        if (--e->Usage == 0) {
            --FUsedCount;
        }
    }
}

inline void TXLSKeyList::Retain(int index) noexcept {
    if (TXLSKeyEntry* e = CountedAt(index)) {
        if (++e->Usage == 1) {
            ++FUsedCount;
        }
    }
}

inline void TXLSKeyList::ChangeUsage(int oldIndex, int newIndex) {
    Release(oldIndex);
    Retain(newIndex);
}

// An object found by its own key text; descendants add their data.
struct TXLSObjEntry {
    TXLSObjEntry() = default;
    explicit TXLSObjEntry(std::u16string_view key) : Key(key) {}
    TXLSObjEntry(const TXLSObjEntry&) = delete;
    TXLSObjEntry& operator=(const TXLSObjEntry&) = delete;
    virtual ~TXLSObjEntry() = default;

    std::u16string Key;
};

class TXLSObjList {
public:
    static constexpr int GrowStep = 50;

    TXLSObjList();
    TXLSObjList(const TXLSObjList&) = delete;
    TXLSObjList& operator=(const TXLSObjList&) = delete;
    virtual ~TXLSObjList();

    // The entry's index. An entry whose key is present replaces the entry at that key's index.
    int Add(std::unique_ptr<TXLSObjEntry> entry);
    // The entry at index, or nullptr.
    [[nodiscard]] TXLSObjEntry* Item(int index) const noexcept;
    void Clear();

    [[nodiscard]] int Count() const noexcept { return FCount; }
    [[nodiscard]] int Capacity() const noexcept { return FCapacity; }
    [[nodiscard]] int Base() const noexcept { return FBase; }
    void SetBase(std::uint16_t base) noexcept { FBase = base; }
    [[nodiscard]] bool ContainsKey(std::u16string_view key) const noexcept {
        return FHash.Contains(key);
    }
    // Stamp of the last Add or Clear (see NextListChangeStamp).
    [[nodiscard]] std::uint64_t ChangeStamp() const noexcept { return FChangeStamp; }

private:
    void Grow();

    std::uint64_t FChangeStamp = NextListChangeStamp();
    THashInteger FHash;
    std::vector<std::unique_ptr<TXLSObjEntry>> FItems;
    int FCount = 0;
    int FCapacity = 0;
    std::uint16_t FBase = 1;
};

// Indexed texts (0-based) with a reverse lookup from text to index.
class TXLSStringList {
public:
    static constexpr int GrowStep = 50;

    // initialCount: the first index Add gives to a new text (a list of custom formats starts
    // beyond the built-in numbers).
    explicit TXLSStringList(int initialCount = 0);
    TXLSStringList(const TXLSStringList&) = delete;
    TXLSStringList& operator=(const TXLSStringList&) = delete;
    virtual ~TXLSStringList();

    // The text at index; the empty text outside 0 .. Count - 1.
    [[nodiscard]] virtual const std::u16string& GetString(int index) const noexcept;
    // The index of text, appending it at Count when new.
    virtual int Add(std::u16string_view text);
    // Stores text at index (Count reaches index + 1, the gap holds empty texts); nothing for a
    // negative index. A text replaced there keeps its reverse entry.
    void SetString(int index, std::u16string_view text);
    void SetString(std::u16string_view text, int index) { SetString(index, text); }
    // The index of text; 0 when absent.
    [[nodiscard]] int IndexOf(std::u16string_view text) const noexcept {
        return FHash.GetValue(text);
    }
    [[nodiscard]] bool Contains(std::u16string_view text) const noexcept {
        return FHash.Contains(text);
    }

    [[nodiscard]] int Count() const noexcept { return FCount; }
    [[nodiscard]] int Capacity() const noexcept { return FCapacity; }
    // Stamp of the last text stored (see NextListChangeStamp).
    [[nodiscard]] std::uint64_t ChangeStamp() const noexcept { return FChangeStamp; }

protected:
    // Reads the list's own text (no virtual dispatch); empty outside the list.
    [[nodiscard]] const std::u16string& OwnString(int index) const noexcept;

private:
    void Grow();

    std::vector<std::u16string> FStrings; // length Capacity
    std::uint64_t FChangeStamp = NextListChangeStamp();
    int FCapacity = 0;
    THashInteger FHash;
    int FCount = 0;
};

} // namespace xls
