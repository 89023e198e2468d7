// The workbook's store of cell texts: one reference-counted entry per distinct text.
//
// Use: a cell that receives a text calls AddString(text) and keeps the index (from 1); a cell that
// loses it calls ReleaseString(index); RetainString(old, new) moves a cell's reference. GetText
// answers the text of an index. Indices never move while referenced; a freed index is reused by
// the next new text (last freed first) before the table grows.
//
// The texts themselves lie one after another in big blocks rather than in an allocation each: a
// workbook holds tens of thousands of them, filled in one go and read in one go. Texts that lie in
// memory shared with the table (the reader's decoded shared strings) stay where they are. The room
// of a freed text is taken back when the freed room outgrows the texts in use, by moving the texts
// into fresh blocks; that happens only inside AddString, after the text it was given is copied.
#pragma once

#include "xls/base/memory.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

struct TXLSStringItem {
    const char16_t* Text = nullptr; // the text, in the table's blocks; none when empty or free
    std::uint32_t Length = 0;
    std::int32_t WriteIndex = -1; // position in the SST being written; -1 when free
    std::int32_t RefCount = 0;    // cells referring to the entry; 0 when free
    // The hash of Text. An entry is in the text index exactly while RefCount is above 0.
    std::uint32_t Hash = 0;
};

inline constexpr int StringPageSize = 100;
// A page of entries: entry i lives in slot i mod 100 of page i div 100 (slot 0 of page 0 unused).
using TXLSIncrementArray = std::array<TXLSStringItem, StringPageSize>;

class TXLSStringTable {
public:
    TXLSStringTable();
    TXLSStringTable(const TXLSStringTable&) = delete;
    TXLSStringTable& operator=(const TXLSStringTable&) = delete;
    ~TXLSStringTable();

    // References text, adding it when new; one probe of the text index.
    int AddString(std::u16string_view text) { return AddString(text, HashText(text)); }
    // The same with the text's hash worked out beforehand (HashText(text), nothing else).
    int AddString(std::u16string_view text, std::uint32_t hash);
    // The hash the text index files a text under.
    [[nodiscard]] static std::uint32_t HashText(std::u16string_view text) noexcept;
    // Asks the processor to fetch the slot of the text index where a text of this hash would be
    // looked for, ahead of an AddString that will need it.
    void PrefetchSlot(std::uint32_t hash) const noexcept;
    // Lets AddString keep a text that lies inside `texts` where it is instead of copying it;
    // `owner` keeps that memory alive for as long as the table refers to it. The reader shares the
    // shared strings it decoded, which are most of a workbook's texts.
    void ShareTexts(std::shared_ptr<const void> owner, std::span<const char16_t> texts);
    // Makes the text index big enough for `count` texts in all, so that filling the table up to
    // there never redistributes it (the reader knows how many shared strings cells will name).
    void ReserveIndex(std::size_t count);
    // Drops one reference; an index out of range or a free entry is ignored.
    void ReleaseString(int index);
    // Moves a reference from oldIndex (when above 0) to newIndex (when it holds a text).
    void RetainString(int oldIndex, int newIndex);
    // One more reference to the entry `index` when it is in use and holds `text`; false, with
    // nothing changed, otherwise. While no entry was ever freed, an entry in use still holds the
    // text it was made for, and only the length is compared (a cheap guard against an index given
    // for another text). One look at the entry: the reader asks this for every repeated text.
    [[nodiscard]] bool RetainIfHolds(int index, std::u16string_view text) noexcept;
    // The text; empty for an index below 1 or above HighIndex. The view stays valid until the
    // entry is freed or the next AddString.
    [[nodiscard]] std::u16string_view GetText(int index) const noexcept;
    // The index holding text, 0 when none.
    [[nodiscard]] int IndexOf(std::u16string_view text) const noexcept;
    [[nodiscard]] int RefCount(int index) const noexcept;

    [[nodiscard]] int GetWriteIndex(int index) const noexcept;
    // Consecutive WriteIndex from 0, in index order, for every referenced entry; -1 otherwise.
    void NumberForWriting();

    [[nodiscard]] int HighIndex() const noexcept { return FHighIndex; }
    [[nodiscard]] int AllocatedEntries() const noexcept { return FAllocatedEntries; }
    [[nodiscard]] int FreeCount() const noexcept { return static_cast<int>(FFreeIndices.size()); }
    [[nodiscard]] std::int64_t TotalRefs() const noexcept { return FTotalRefs; }
    [[nodiscard]] int UniqueCount() const noexcept { return FUniqueCount; }
    [[nodiscard]] int HashCount() const noexcept { return FHashCount; }
    [[nodiscard]] std::size_t BucketCount() const noexcept { return FBuckets.size(); }

    // A slot of the text index: an entry's index (0: the slot is free) and its text's hash.
    struct TIndexSlot {
        std::int32_t Index = 0;
        std::uint32_t Hash = 0;
    };

private:
    [[nodiscard]] TXLSStringItem* ItemAt(int index) const noexcept;
    [[nodiscard]] TXLSStringItem& Slot(int index) const noexcept;
    void Rehash(std::size_t bucketCount);
    // The slot holding text, or the free slot where it would go.
    [[nodiscard]] std::size_t Probe(std::u16string_view text, std::uint32_t hash) const noexcept;
    void Unlink(int index, const TXLSStringItem& item) noexcept;
    // A copy of text in the blocks.
    [[nodiscard]] const char16_t* StoreText(std::u16string_view text);
    // Whether text lies inside memory given to ShareTexts.
    [[nodiscard]] bool IsShared(std::u16string_view text) const noexcept;
    // Moves the texts in use into fresh blocks when freed room has grown past them.
    void ReclaimTextRoom();

    // A block of texts: `Used` of its `Size` units taken.
    struct TTextBlock {
        TXLSZeroedArray<char16_t> Data;
        std::size_t Size = 0;
        std::size_t Used = 0;
    };
    std::vector<TTextBlock> FTextBlocks;
    // Memory of others that texts are kept in, as given to ShareTexts.
    struct TSharedTexts {
        std::shared_ptr<const void> Owner;
        std::span<const char16_t> Texts;
    };
    std::vector<TSharedTexts> FSharedTexts;
    std::size_t FTextUnits = 0;  // units of the texts in use
    std::size_t FFreedUnits = 0; // units of freed texts still in the blocks

    std::vector<std::unique_ptr<TXLSIncrementArray>> FPages;
    int FHighIndex = 0;
    int FAllocatedEntries = 0;
    std::vector<std::int32_t> FFreeIndices; // a stack of released indices below HighIndex
    // Sum of all reference counts: 64 bits, as a workbook may hold more text cells than 2^31.
    std::int64_t FTotalRefs = 0;
    int FUniqueCount = 0;
    std::int64_t FFreedEntries = 0;
    // The text index: open addressing with linear probing, at most 3/4 full, so that a lookup
    // reads one or two neighbouring slots and touches an entry only when the hash matches (a
    // chained index would visit the entries of a bucket, one cache miss each).
    std::vector<TIndexSlot> FBuckets;
    std::uint32_t FBucketMask = 7;
    int FHashCount = 0;
};

// Inline: reading a text cell looks its text up.
inline TXLSStringItem& TXLSStringTable::Slot(int index) const noexcept {
    const auto i = static_cast<std::size_t>(index);
    return (*FPages[i / StringPageSize])[i % StringPageSize];
}

inline TXLSStringItem* TXLSStringTable::ItemAt(int index) const noexcept {
    if (index < 1 || index > FHighIndex) {
        return nullptr;
    }
    return &Slot(index);
}

inline bool TXLSStringTable::RetainIfHolds(int index, std::u16string_view text) noexcept {
    TXLSStringItem* item = ItemAt(index);
    if (item == nullptr || item->RefCount <= 0 || item->Length != text.size()) {
        return false;
    }
    if (FFreedEntries != 0 && std::u16string_view(item->Text, item->Length) != text) {
        return false;
    }
    ++item->RefCount;
    ++FTotalRefs;
    return true;
}

inline std::u16string_view TXLSStringTable::GetText(int index) const noexcept {
    const TXLSStringItem* item = ItemAt(index);
    if (item == nullptr || item->Text == nullptr) {
        return {};
    }
    return {item->Text, item->Length};
}

} // namespace xls
