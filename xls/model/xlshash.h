// Chained hash tables keyed by UTF-16 text: THash and its typed tables (string, integer, boolean
// values, and TWideStringArray, a sparse array of texts by integer index).
//
// Use: derive an entry from THashEntry and a table from THashOf<YourEntry>; FindOrAdd(key) answers
// the entry for a key (made on first use), Find(key) answers it or nullptr. Keys are looked up as
// std::u16string_view, so a lookup allocates nothing. The table owns its entries; there is no
// single removal, only Clear().
//
//     struct TXLSBlobEntry : THashEntry { std::vector<TXLSBlob> Blobs; };
//     class TXLSBlobArray : public THashOf<TXLSBlobEntry> { ... };
//     auto* e = table.FindOrAdd(u"key");   // TXLSBlobEntry*
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

// Base of every entry. Next links the entries of one bucket (not owning: the table owns every
// entry); Hash keeps the full 32-bit hash so that most chain comparisons never touch the texts.
struct THashEntry {
    THashEntry() = default;
    THashEntry(const THashEntry&) = delete;
    THashEntry& operator=(const THashEntry&) = delete;
    virtual ~THashEntry() = default;

    THashEntry* Next = nullptr;
    std::uint32_t Hash = 0;
    std::u16string Key;
};

class THash {
public:
    THash();
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;
    virtual ~THash();

    // h = h * 33 + c over the code units, then h + (h >> 5), all modulo 2^32. The empty key hashes
    // to 0.
    [[nodiscard]] static std::uint32_t HashOf(std::u16string_view key) noexcept;

    [[nodiscard]] THashEntry* Find(std::u16string_view key) const noexcept;
    [[nodiscard]] bool Contains(std::u16string_view key) const noexcept {
        return Find(key) != nullptr;
    }
    // The entry with this key, made by NewEntry when absent. The buckets double before the lookup
    // once the entries reach the bucket count (even when the key is present), so chains stay
    // short. Answers nullptr only for a table whose NewEntry makes no entry (the bare THash).
    THashEntry* FindOrAdd(std::u16string_view key);
    // Multiplies the bucket count by 2^shift (stops at MaxBuckets when that is not -1). Entries
    // that change bucket move to the front of their new chain; the others keep their order.
    void Grow(int shift);

    // Every key as Windows-1252 text, bucket by bucket, each chain from its first entry.
    [[nodiscard]] std::vector<std::string> Keys() const;
    // Visits every entry in the order of Keys().
    template <class F> void ForEachEntry(F&& visit) const {
        for (THashEntry* head : FBuckets) {
            for (THashEntry* e = head; e != nullptr; e = e->Next) {
                visit(*e);
            }
        }
    }

    // Frees every entry and goes back to 8 empty buckets (MaxBuckets stays).
    void Clear();

    [[nodiscard]] int Count() const noexcept { return FCount; }
    [[nodiscard]] std::uint32_t Mask() const noexcept { return FMask; }
    [[nodiscard]] std::size_t BucketCount() const noexcept { return FBuckets.size(); }
    [[nodiscard]] int MaxBuckets() const noexcept { return FMaxBuckets; }
    void SetMaxBuckets(int maxBuckets) noexcept { FMaxBuckets = maxBuckets; }

protected:
    // Makes an empty entry of the table's own entry class; the bare table makes none.
    [[nodiscard]] virtual std::unique_ptr<THashEntry> NewEntry() const;

private:
    THashEntry* FindHashed(std::u16string_view key, std::uint32_t hash) const noexcept;

    std::vector<THashEntry*> FBuckets; // first entry of each chain
    std::vector<std::unique_ptr<THashEntry>> FEntries;
    std::uint32_t FMask = 7;
    int FCount = 0;
    int FMaxBuckets = -1;
};

// A table whose entries are all of class TEntry: typed Find/FindOrAdd.
template <class TEntry> class THashOf : public THash {
public:
    [[nodiscard]] TEntry* Find(std::u16string_view key) const noexcept {
        return static_cast<TEntry*>(THash::Find(key));
    }
    TEntry* FindOrAdd(std::u16string_view key) {
        return static_cast<TEntry*>(THash::FindOrAdd(key));
    }
    template <class F> void ForEachEntry(F&& visit) const {
        THash::ForEachEntry([&](THashEntry& e) { visit(static_cast<TEntry&>(e)); });
    }

protected:
    [[nodiscard]] std::unique_ptr<THashEntry> NewEntry() const override {
        return std::make_unique<TEntry>();
    }
};

struct THashStringEntry : THashEntry {
    std::string Value; // 8-bit text
};
struct THashIntEntry : THashEntry {
    std::int32_t Value = 0;
};
struct THashBoolEntry : THashEntry {
    bool Value = false;
};
struct THashWideStringEntry : THashEntry {
    std::u16string Value;
};

class THashString : public THashOf<THashStringEntry> {
public:
    void SetValue(std::u16string_view key, std::string_view value);
    // The empty text for an absent key.
    [[nodiscard]] const std::string& GetValue(std::u16string_view key) const noexcept;
};

class THashInteger : public THashOf<THashIntEntry> {
public:
    void SetValue(std::u16string_view key, std::int32_t value);
    // 0 for an absent key: a stored 0 and an absent key answer alike (ask Contains first).
    [[nodiscard]] std::int32_t GetValue(std::u16string_view key) const noexcept;
};

class THashBool : public THashOf<THashBoolEntry> {
public:
    void SetValue(std::u16string_view key, bool value);
    [[nodiscard]] bool GetValue(std::u16string_view key) const noexcept;
};

// Sparse array of texts by integer index. The key of index i is its decimal text ("7", "-3").
class TWideStringArray : public THashOf<THashWideStringEntry> {
public:
    void SetItem(std::int32_t index, std::u16string_view text);
    // Appends to the text at index (made empty first when absent): texts that arrive in pieces.
    void AppendItem(std::int32_t index, std::u16string_view piece);
    // The empty text when nothing was set at index.
    [[nodiscard]] const std::u16string& GetItem(std::int32_t index) const noexcept;
    [[nodiscard]] bool HasItem(std::int32_t index) const noexcept;
};

// The decimal key of an index, written into caller storage (no allocation).
class TIndexKey {
public:
    explicit TIndexKey(std::int32_t index) noexcept;
    [[nodiscard]] std::u16string_view View() const noexcept { return {FChars, FLength}; }

private:
    char16_t FChars[12] = {};
    std::size_t FLength = 0;
};

} // namespace xls
