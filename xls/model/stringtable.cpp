// The workbook's store of cell texts.
#include "xls/model/stringtable.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace xls {

namespace {
constexpr std::size_t kInitialBuckets = 8;
// Blocks of texts start at 4K units and double up to 1M units (2 MB); a longer text gets a block
// of its own size.
constexpr std::size_t kFirstTextBlock = std::size_t{1} << 12;
constexpr std::size_t kLargestTextBlock = std::size_t{1} << 20;
// Freed room is taken back once it passes this many units and the units in use.
constexpr std::size_t kReclaimFrom = std::size_t{1} << 20;
} // namespace

TXLSStringTable::TXLSStringTable() : FBuckets(kInitialBuckets) {}

TXLSStringTable::~TXLSStringTable() = default;

void TXLSStringTable::ReserveIndex(std::size_t count) {
    // The index stays at most three quarters full.
    constexpr std::size_t limit = std::size_t{1} << 30;
    std::size_t buckets = FBuckets.size();
    while (3 * buckets < 4 * count && buckets < limit) {
        buckets *= 2;
    }
    if (buckets > FBuckets.size()) {
        Rehash(buckets);
    }
}

void TXLSStringTable::Rehash(std::size_t bucketCount) {
    // Moves every slot to its place among `bucketCount` (a power of two); the entries themselves
    // are not touched, the slots carry the hashes.
    std::vector<TIndexSlot> buckets(bucketCount);
    const auto mask = static_cast<std::uint32_t>(bucketCount - 1);
    for (const TIndexSlot& slot : FBuckets) {
        if (slot.Index != 0) {
            std::uint32_t i = slot.Hash & mask;
            while (buckets[i].Index != 0) {
                i = (i + 1) & mask;
            }
            buckets[i] = slot;
        }
    }
    FBuckets = std::move(buckets);
    FBucketMask = mask;
}

std::size_t TXLSStringTable::Probe(std::u16string_view text, std::uint32_t hash) const noexcept {
    std::uint32_t i = hash & FBucketMask;
    for (;;) {
        const TIndexSlot& slot = FBuckets[i];
        if (slot.Index == 0 || (slot.Hash == hash && GetText(slot.Index) == text)) {
            return i;
        }
        i = (i + 1) & FBucketMask;
    }
}

// The text index's own hash: four UTF-16 units per step, with the bits mixed well enough that the
// low bits, which pick the slot, spread evenly even over texts that differ only near their end
// (the collection's general-purpose hash is kept for its tables, whose values are fixed).
std::uint32_t TXLSStringTable::HashText(std::u16string_view text) noexcept {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t h = (text.size() + 1) * k;
    std::uint64_t g = k2;
    const char16_t* p = text.data();
    std::size_t n = text.size();
    // Two lanes of four units each: the two multiplications of a step do not wait for each other.
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + 4, sizeof b);
        h = (h ^ a) * k;
        h ^= h >> 32;
        g = (g ^ b) * k2;
        g ^= g >> 32;
    }
    if (n >= 4) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, sizeof v);
        h = (h ^ v) * k;
        h ^= h >> 32;
        n -= 4;
        p += 4;
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) {
        tail |= std::uint64_t{p[i]} << (16 * i);
    }
    h = (h ^ tail ^ (g * k)) * k;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

void TXLSStringTable::PrefetchSlot([[maybe_unused]] std::uint32_t hash) const noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(&FBuckets[hash & FBucketMask]);
#endif
}

int TXLSStringTable::AddString(std::u16string_view text, std::uint32_t hash) {
    std::size_t at = Probe(text, hash);
    if (const std::int32_t found = FBuckets[at].Index; found != 0) {
        TXLSStringItem& item = Slot(found);
        ++item.RefCount;
        ++FTotalRefs;
        return found;
    }

    ++FUniqueCount;
    ++FTotalRefs;
    int index;
    if (!FFreeIndices.empty()) {
        index = FFreeIndices.back();
        FFreeIndices.pop_back();
    } else {
        ++FHighIndex;
        while (FHighIndex >= FAllocatedEntries) {
            FPages.push_back(std::make_unique<TXLSIncrementArray>());
            FAllocatedEntries += StringPageSize;
        }
        index = FHighIndex;
    }
    TXLSStringItem& item = Slot(index);
    item.RefCount = 1;
    item.Text = text.empty() ? nullptr : IsShared(text) ? text.data() : StoreText(text);
    item.Length = static_cast<std::uint32_t>(text.size());
    FTextUnits += text.size();
    item.Hash = hash;

    if (4 * (static_cast<std::size_t>(FHashCount) + 1) > 3 * FBuckets.size()) {
        Rehash(FBuckets.size() * 2);
        at = Probe(text, hash);
    }
    FBuckets[at] = {index, hash};
    ++FHashCount;
    // Last, once `text` (which may have been a view of this table) is no longer needed.
    ReclaimTextRoom();
    return index;
}

void TXLSStringTable::Unlink(int index, const TXLSStringItem& item) noexcept {
    std::uint32_t i = item.Hash & FBucketMask;
    while (FBuckets[i].Index != index) {
        if (FBuckets[i].Index == 0) {
            return; // not in the index
        }
        i = (i + 1) & FBucketMask;
    }
    // Backward-shift deletion: later slots of the run move up unless their home lies after the
    // hole, so that every entry stays reachable from its home without tombstones.
    std::uint32_t hole = i;
    std::uint32_t j = i;
    for (;;) {
        j = (j + 1) & FBucketMask;
        if (FBuckets[j].Index == 0) {
            break;
        }
        const std::uint32_t home = FBuckets[j].Hash & FBucketMask;
        // Distances from the hole, going round: the slot at j may fill the hole when its home
        // is not strictly between the hole and j.
        const std::uint32_t fromHome = (j - home) & FBucketMask;
        const std::uint32_t fromHole = (j - hole) & FBucketMask;
        if (fromHome >= fromHole) {
            FBuckets[hole] = FBuckets[j];
            hole = j;
        }
    }
    FBuckets[hole] = TIndexSlot();
    --FHashCount;
}

void TXLSStringTable::ReleaseString(int index) {
    TXLSStringItem* item = ItemAt(index);
    if (item == nullptr || item->RefCount <= 0) {
        return;
    }
    --item->RefCount;
    --FTotalRefs;
    if (item->RefCount > 0) {
        return;
    }
    --FUniqueCount;
    ++FFreedEntries;
    Unlink(index, *item);
    FTextUnits -= item->Length;
    FFreedUnits += item->Length;
    item->Text = nullptr;
    item->Length = 0;
    item->WriteIndex = -1;
    if (index == FHighIndex) {
        --FHighIndex;
    } else {
        FFreeIndices.push_back(index);
    }
}

void TXLSStringTable::RetainString(int oldIndex, int newIndex) {
    // Take the new reference first: when both name the same entry, releasing first could free
    // the text the cell is about to keep.
    if (TXLSStringItem* item = ItemAt(newIndex); item != nullptr && item->RefCount > 0) {
        ++item->RefCount;
        ++FTotalRefs;
    }
    if (oldIndex > 0) {
        ReleaseString(oldIndex);
    }
}

const char16_t* TXLSStringTable::StoreText(std::u16string_view text) {
    if (text.empty()) {
        return nullptr;
    }
    if (FTextBlocks.empty() || FTextBlocks.back().Size - FTextBlocks.back().Used < text.size()) {
        const std::size_t grown = FTextBlocks.empty()
                                      ? kFirstTextBlock
                                      : std::min(FTextBlocks.back().Size * 2, kLargestTextBlock);
        TTextBlock block;
        block.Size = std::max(grown, text.size());
        // The biggest blocks are a huge page each.
        block.Data = MakeZeroedArray<char16_t>(block.Size);
        FTextBlocks.push_back(std::move(block));
    }
    TTextBlock& block = FTextBlocks.back();
    char16_t* const at = block.Data.get() + block.Used;
    std::copy(text.begin(), text.end(), at);
    block.Used += text.size();
    return at;
}

void TXLSStringTable::ShareTexts(std::shared_ptr<const void> owner,
                                 std::span<const char16_t> texts) {
    if (texts.empty()) {
        return;
    }
    // The same memory shared again (it has more texts now) takes the place of its first share.
    if (!FSharedTexts.empty() && FSharedTexts.back().Owner == owner) {
        FSharedTexts.back().Texts = texts;
        return;
    }
    FSharedTexts.push_back({std::move(owner), texts});
}

bool TXLSStringTable::IsShared(std::u16string_view text) const noexcept {
    // Pointers into unrelated memory are compared through std::less, which orders them all.
    const std::less<> before;
    return std::any_of(FSharedTexts.begin(), FSharedTexts.end(), [&](const TSharedTexts& shared) {
        const char16_t* const first = shared.Texts.data();
        const char16_t* const last = first + shared.Texts.size();
        return !before(text.data(), first) && !before(last, text.data() + text.size());
    });
}

void TXLSStringTable::ReclaimTextRoom() {
    if (FFreedUnits < kReclaimFrom || FFreedUnits < FTextUnits) {
        return;
    }
    // Every text in use moves into fresh blocks, shared ones too, so that the shared memory can
    // go with the old blocks once the texts are copied out of it.
    std::vector<TTextBlock> old = std::move(FTextBlocks);
    std::vector<TSharedTexts> oldShared = std::move(FSharedTexts);
    FTextBlocks.clear();
    FSharedTexts.clear();
    FFreedUnits = 0;
    for (int i = 1; i <= FHighIndex; ++i) {
        TXLSStringItem& item = Slot(i);
        if (item.Text != nullptr) {
            item.Text = StoreText({item.Text, item.Length});
        }
    }
}

int TXLSStringTable::IndexOf(std::u16string_view text) const noexcept {
    return FBuckets[Probe(text, HashText(text))].Index;
}

int TXLSStringTable::RefCount(int index) const noexcept {
    const TXLSStringItem* item = ItemAt(index);
    return item != nullptr ? item->RefCount : 0;
}

int TXLSStringTable::GetWriteIndex(int index) const noexcept {
    const TXLSStringItem* item = ItemAt(index);
    return item != nullptr ? item->WriteIndex : -1;
}

void TXLSStringTable::NumberForWriting() {
    std::int32_t next = 0;
    for (int i = 1; i <= FHighIndex; ++i) {
        TXLSStringItem& item = Slot(i);
        item.WriteIndex = item.RefCount >= 1 ? next++ : -1;
    }
}

} // namespace xls
