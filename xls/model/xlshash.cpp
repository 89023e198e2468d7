// Chained hash tables keyed by UTF-16 text.
#include "xls/model/xlshash.h"

#include "xls/base/codepage.h"

namespace xls {

namespace {
// Bucket count of a new or cleared table. It is a power of two, so `hash & FMask` picks a bucket:
// 8 buckets use mask 7.
constexpr std::uint32_t kInitialBuckets = 8;
// Answered by reference for absent keys, so it must outlive every call. A namespace-scope object
// does.
const std::string kEmptyAnsi;
const std::u16string kEmptyWide;
} // namespace

THash::THash() : FBuckets(kInitialBuckets, nullptr) {}

THash::~THash() = default;

std::uint32_t THash::HashOf(std::u16string_view key) noexcept {
    std::uint32_t h = 0;
    for (const char16_t c : key) {
        // Unsigned arithmetic wraps modulo 2^32. For u"ab": 97, then 97 * 33 + 98 = 3299, and the
        // final step gives 3299 + (3299 >> 5) = 3299 + 103 = 3402.
        h = h * 33u + static_cast<std::uint32_t>(c);
    }
    return h + (h >> 5);
}

THashEntry* THash::FindHashed(std::u16string_view key, std::uint32_t hash) const noexcept {
    // The stored full hash is compared first, so the texts are compared only when the hashes are
    // equal.
    for (THashEntry* e = FBuckets[hash & FMask]; e != nullptr; e = e->Next) {
        if (e->Hash == hash && e->Key == key) {
            return e;
        }
    }
    return nullptr;
}

THashEntry* THash::Find(std::u16string_view key) const noexcept {
    return FindHashed(key, HashOf(key));
}

THashEntry* THash::FindOrAdd(std::u16string_view key) {
    // With 8 buckets (mask 7), the call made when Count is 8 doubles the table to 16 buckets. If
    // Grow declines because of MaxBuckets, the chains simply get longer.
    if (static_cast<std::uint32_t>(FCount) > FMask) {
        Grow(1);
    }
    const std::uint32_t hash = HashOf(key);
    if (THashEntry* found = FindHashed(key, hash)) {
        return found;
    }
    // Typed tables override NewEntry. The bare THash gets nullptr here and adds or counts nothing.
    std::unique_ptr<THashEntry> entry = NewEntry();
    if (!entry) {
        return nullptr;
    }
    THashEntry* e = entry.get();
    e->Hash = hash;
    e->Key.assign(key);
    // The bucket is taken after any Grow above, so the entry is filed under the current mask. It
    // becomes the chain head, so later entries in a bucket are found before earlier ones.
    THashEntry*& head = FBuckets[hash & FMask];
    e->Next = head;
    head = e;
    // FEntries owns the entry while chains hold raw pointers. When FEntries reallocates only the
    // unique_ptrs move, so the entries and their links stay valid.
    FEntries.push_back(std::move(entry));
    ++FCount;
    return e;
}

void THash::Grow(int shift) {
    // A 32-bit mask cannot describe more than 2^32 buckets.
    if (shift <= 0 || shift >= 32) {
        return;
    }
    // The old bucket count is kept in 64 bits, so 2^31 buckets shifted by 1 cannot overflow.
    const std::uint64_t n = std::uint64_t{FMask} + 1;
    const std::uint64_t b = n << shift;
    if (b > (std::uint64_t{1} << 32) || (FMaxBuckets != -1 && b > std::uint64_t(FMaxBuckets))) {
        return;
    }
    // The mask is set before rehashing, so the loop below computes each entry's bucket under the
    // new mask.
    FMask = static_cast<std::uint32_t>(b - 1);
    FBuckets.resize(static_cast<std::size_t>(b), nullptr);
    // Only the n old buckets are scanned. An entry's new bucket is its old one plus a multiple of
    // n, so a moved entry lands at n or above and is never visited twice. Going from 8 to 16
    // buckets, hash 13 leaves bucket 5 for 13, while hash 5 stays in 5.
    for (std::size_t i = 0; i < n; ++i) {
        THashEntry** link = &FBuckets[i];
        // `link` addresses the pointer that refers to e, so unlinking a moved entry needs no
        // pointer to the previous entry.
        while (THashEntry* e = *link) {
            const std::size_t target = e->Hash & FMask;
            if (target == i) {
                link = &e->Next;
                continue;
            }
            *link = e->Next;
            e->Next = FBuckets[target];
            FBuckets[target] = e;
        }
    }
}

std::vector<std::string> THash::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(FCount));
    ForEachEntry([&](const THashEntry& e) { keys.push_back(WideToAnsi(e.Key)); });
    return keys;
}

void THash::Clear() {
    FBuckets.assign(kInitialBuckets, nullptr);
    // Releases the memory of a grown bucket array.
    FBuckets.shrink_to_fit();
    FEntries.clear();
    // The mask must match the 8 buckets again, or lookups would index past the array.
    FMask = kInitialBuckets - 1;
    FCount = 0;
}

std::unique_ptr<THashEntry> THash::NewEntry() const {
    return nullptr;
}

void THashString::SetValue(std::u16string_view key, std::string_view value) {
    // Relies on the typed NewEntry making an entry, so FindOrAdd does not answer nullptr here.
    FindOrAdd(key)->Value.assign(value);
}

const std::string& THashString::GetValue(std::u16string_view key) const noexcept {
    const THashStringEntry* e = Find(key);
    return e != nullptr ? e->Value : kEmptyAnsi;
}

void THashInteger::SetValue(std::u16string_view key, std::int32_t value) {
    FindOrAdd(key)->Value = value;
}

std::int32_t THashInteger::GetValue(std::u16string_view key) const noexcept {
    const THashIntEntry* e = Find(key);
    return e != nullptr ? e->Value : 0;
}

void THashBool::SetValue(std::u16string_view key, bool value) {
    FindOrAdd(key)->Value = value;
}

bool THashBool::GetValue(std::u16string_view key) const noexcept {
    const THashBoolEntry* e = Find(key);
    // An absent key answers false, the same as a stored false.
    return e != nullptr && e->Value;
}

TIndexKey::TIndexKey(std::int32_t index) noexcept {
    // Digits of the magnitude in 64 bits so that -2^31 has a magnitude too.
    std::int64_t v = index;
    const bool negative = v < 0;
    if (negative) {
        v = -v;
    }
    // Ten digits cover 2147483648. FChars' 12 places hold the sign and those ten.
    char16_t digits[11];
    std::size_t n = 0;
    // The do/while writes one digit even for 0. Digits come out lowest first: -305 gives '5', '0',
    // '3', then the sign is written and the digits reversed into "-305".
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) {
        FChars[FLength++] = u'-';
    }
    while (n > 0) {
        FChars[FLength++] = digits[--n];
    }
}

void TWideStringArray::SetItem(std::int32_t index, std::u16string_view text) {
    // View points into the temporary TIndexKey, which lives until the end of this statement.
    // FindOrAdd copies the text into the entry's Key.
    FindOrAdd(TIndexKey(index).View())->Value.assign(text);
}

void TWideStringArray::AppendItem(std::int32_t index, std::u16string_view piece) {
    FindOrAdd(TIndexKey(index).View())->Value.append(piece);
}

const std::u16string& TWideStringArray::GetItem(std::int32_t index) const noexcept {
    const THashWideStringEntry* e = Find(TIndexKey(index).View());
    return e != nullptr ? e->Value : kEmptyWide;
}

bool TWideStringArray::HasItem(std::int32_t index) const noexcept {
    return Find(TIndexKey(index).View()) != nullptr;
}

} // namespace xls
