// Memory for big, long-lived tables and buffers: zeroed arrays that cost nothing for the pages
// never used and, on Linux, come in huge pages once they reach a few megabytes, which turns the
// thousands of page faults of a big workbook into a few.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace xls {

// `bytes` zeroed bytes, or none when the system has no memory left. Big blocks come straight
// from the system, aligned to and advised for huge pages; small ones from the heap.
[[nodiscard]] void* AllocateZeroed(std::size_t bytes) noexcept;
// Gives back a block of AllocateZeroed, with the size it was asked for.
void FreeZeroed(void* data, std::size_t bytes) noexcept;

class TXLSZeroedDeleter {
public:
    TXLSZeroedDeleter() = default;
    explicit TXLSZeroedDeleter(std::size_t bytes) : FBytes(bytes) {}
    void operator()(void* data) const noexcept { FreeZeroed(data, FBytes); }

private:
    std::size_t FBytes = 0;
};

template <class T> using TXLSZeroedArray = std::unique_ptr<T[], TXLSZeroedDeleter>;

// `count` entries whose bytes are all zero, for a type whose zero value is all zero bytes. Fresh
// memory from the system is known to be zero and is not cleared again, so a big array touches only
// the pages its user writes. Throws std::bad_alloc, as new does.
template <class T> TXLSZeroedArray<T> MakeZeroedArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the entries come to life in zeroed storage");
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
        throw std::bad_alloc();
    }
    const std::size_t bytes = count * sizeof(T);
    void* data = AllocateZeroed(bytes);
    if (data == nullptr) {
        throw std::bad_alloc();
    }
    return TXLSZeroedArray<T>(static_cast<T*>(data), TXLSZeroedDeleter(bytes));
}

// A growing run of entries on memory from AllocateZeroed (huge pages once it is big), written once
// at the end and read in place: a file's bytes, the shared strings of a workbook. Growing copies
// the entries into a bigger block; views taken earlier end there.
template <class T> class TXLSGrowingBuffer {
public:
    [[nodiscard]] std::size_t Size() const noexcept { return FSize; }
    [[nodiscard]] std::size_t Capacity() const noexcept { return FCapacity; }
    [[nodiscard]] std::span<const T> Data() const noexcept { return {FData.get(), FSize}; }
    // A share in the memory of the entries: it stays alive as long as the share does, even after
    // the buffer grows into a new block or goes away. Entries written later at the end do not
    // change the ones already there.
    [[nodiscard]] std::shared_ptr<const void> Share() const noexcept { return FData; }
    // Room for `count` entries in all, taken at once.
    void Reserve(std::size_t count) {
        if (count > FCapacity) {
            Regrow(count);
        }
    }
    // `count` more entries at the end, for the caller to write.
    [[nodiscard]] T* Extend(std::size_t count) {
        if (count > FCapacity - FSize) {
            Regrow(std::max(FCapacity * 2, FSize + count));
        }
        T* const at = FData.get() + FSize;
        FSize += count;
        return at;
    }
    // Gives back the last entries from `size` on (an Extend that was not filled).
    void Truncate(std::size_t size) noexcept { FSize = std::min(size, FSize); }

private:
    void Regrow(std::size_t capacity) {
        TXLSZeroedArray<T> grown = MakeZeroedArray<T>(capacity);
        if (FSize > 0) {
            std::copy(FData.get(), FData.get() + FSize, grown.get());
        }
        FData = std::shared_ptr<T[]>(std::move(grown));
        FCapacity = capacity;
    }

    std::shared_ptr<T[]> FData;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};

} // namespace xls
