// The workbook's store of cell texts.
#include "xls/model/stringtable.h"

#include "xls/model/xlshash.h"

namespace xls {

namespace {
const std::u16string kEmptyWide;
constexpr std::size_t kInitialBuckets = 8;
} // namespace

TXLSStringTable::TXLSStringTable() : FBuckets(kInitialBuckets, 0) {}

TXLSStringTable::~TXLSStringTable() = default;

TXLSStringItem& TXLSStringTable::Slot(int index) const noexcept {
    const auto i = static_cast<std::size_t>(index);
    return (*FPages[i / StringPageSize])[i % StringPageSize];
}

TXLSStringItem* TXLSStringTable::ItemAt(int index) const noexcept {
    if (index < 1 || index > FHighIndex) {
        return nullptr;
    }
    return &Slot(index);
}

void TXLSStringTable::GrowIndex() {
    // Doubles the buckets.
    Rehash(FBuckets.size() * 2);
}

void TXLSStringTable::ReserveIndex(std::size_t count) {
    // Entries are added without growth while BucketMask is not below their number.
    constexpr std::size_t limit = std::size_t{1} << 30;
    std::size_t buckets = FBuckets.size();
    while (buckets < count && buckets < limit) {
        buckets *= 2;
    }
    if (buckets > FBuckets.size()) {
        Rehash(buckets);
    }
}

void TXLSStringTable::Rehash(std::size_t bucketCount) {
    // Moves every entry to its bucket among `bucketCount` (a power of two).
    const std::size_t oldCount = FBuckets.size();
    std::vector<std::int32_t> buckets(bucketCount, 0);
    const std::uint32_t mask = static_cast<std::uint32_t>(buckets.size() - 1);
    for (std::size_t b = 0; b < oldCount; ++b) {
        std::int32_t i = FBuckets[b];
        while (i != 0) {
            TXLSStringItem& item = Slot(i);
            const std::int32_t next = item.HashNext;
            std::int32_t& head = buckets[item.Hash & mask];
            item.HashNext = head;
            head = i;
            i = next;
        }
    }
    FBuckets = std::move(buckets);
    FBucketMask = mask;
}

int TXLSStringTable::AddString(std::u16string_view text) {
    const std::uint32_t hash = THash::HashOf(text);
    for (std::int32_t i = FBuckets[hash & FBucketMask]; i != 0;) {
        TXLSStringItem& item = Slot(i);
        if (item.Hash == hash && item.Text == text) {
            ++item.RefCount;
            ++FTotalRefs;
            return i;
        }
        i = item.HashNext;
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
    item.Text.assign(text);
    item.Hash = hash;

    if (FBucketMask < static_cast<std::uint32_t>(FHashCount)) {
        GrowIndex();
    }
    std::int32_t& head = FBuckets[hash & FBucketMask];
    item.HashNext = head;
    head = index;
    ++FHashCount;
    return index;
}

void TXLSStringTable::Unlink(int index, const TXLSStringItem& item) noexcept {
    std::int32_t* link = &FBuckets[item.Hash & FBucketMask];
    while (*link != 0) {
        if (*link == index) {
            *link = item.HashNext;
            --FHashCount;
            return;
        }
        link = &Slot(*link).HashNext;
    }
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
    Unlink(index, *item);
    item->Text.clear();
    item->Text.shrink_to_fit();
    item->HashNext = 0;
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

const std::u16string& TXLSStringTable::GetText(int index) const noexcept {
    const TXLSStringItem* item = ItemAt(index);
    return item != nullptr ? item->Text : kEmptyWide;
}

int TXLSStringTable::IndexOf(std::u16string_view text) const noexcept {
    const std::uint32_t hash = THash::HashOf(text);
    for (std::int32_t i = FBuckets[hash & FBucketMask]; i != 0;) {
        const TXLSStringItem& item = Slot(i);
        if (item.Hash == hash && item.Text == text) {
            return i;
        }
        i = item.HashNext;
    }
    return 0;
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
