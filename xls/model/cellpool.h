// The chunked pool the cell store takes its table levels and cell records from.
#pragma once

#include "xls/base/memory.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace xls {

// A pool that hands out stable, zero-initialised entries by 1-based number. Its chunks grow
// from 1 << MinBits entries up to 1 << MaxBits and then stay at that size, so a sheet with a
// handful of cells stays small and a big one wastes at most part of one chunk (whose pages
// cost no memory until entries are handed out from them).
template <class T, int MinBits, int MaxBits> class TXLSChunkPool {
public:
    // A new entry's number; `entry`, when given, receives the entry.
    std::uint32_t Add(T** entry = nullptr) {
        if (FRoom == 0) {
            StartChunk();
        }
        if (entry != nullptr) {
            *entry = FNext;
        }
        ++FNext;
        --FRoom;
        return ++FCount;
    }
    T& operator[](std::uint32_t n) {
        const auto [chunk, offset] = Locate(n - 1);
        return FChunks[chunk][offset];
    }
    const T& operator[](std::uint32_t n) const {
        const auto [chunk, offset] = Locate(n - 1);
        return FChunks[chunk][offset];
    }
    std::uint32_t Count() const { return FCount; }
    std::size_t Bytes() const {
        std::size_t bytes = FChunks.capacity() * sizeof(FChunks[0]);
        for (std::size_t i = 0; i < FChunks.size(); ++i) {
            bytes += ChunkSize(i) * sizeof(T);
        }
        return bytes;
    }
    // The first two chunks have 1 << MinBits entries and every later one as many as all
    // before it, up to 1 << MaxBits: the chunks up to any of them hold a power of two of
    // entries, so a sheet of 2^16 rows fills its row-sized pools exactly instead of touching
    // a new chunk (a huge page) for the last few entries.
    static constexpr std::uint32_t ChunkSize(std::size_t chunk) {
        return chunk == 0 ? (1u << MinBits)
               : chunk <= static_cast<std::size_t>(MaxBits - MinBits)
                   ? (1u << (MinBits + static_cast<int>(chunk) - 1))
                   : (1u << MaxBits);
    }
    // Chunk and offset of the 0-based entry n0.
    static constexpr std::pair<std::size_t, std::size_t> Locate(std::uint32_t n0) {
        constexpr std::uint32_t growing = 1u << MaxBits;
        if (n0 < growing) {
            if (n0 < (1u << MinBits)) {
                return {0, n0};
            }
            // n0 lies in [2^(width - 1), 2^width), the chunk that starts at 2^(width - 1).
            const auto width = static_cast<int>(std::bit_width(n0));
            return {static_cast<std::size_t>(width - MinBits), n0 - (1u << (width - 1))};
        }
        const std::uint32_t m = n0 - growing;
        return {static_cast<std::size_t>(MaxBits - MinBits + 1) + (m >> MaxBits),
                m & ((1u << MaxBits) - 1u)};
    }

private:
    // The last chunk is full (or there is none yet): the next one starts. Out of line (made for
    // the cell store's pools in workbook_cells.cpp), so that adding an entry stays small enough to
    // be inlined where cells are stored.
    void StartChunk();

    std::vector<TXLSZeroedArray<T>> FChunks;
    std::uint32_t FCount = 0;
    // The next free entry of the last chunk and how many remain there: entries are handed out
    // in order, so adding one needs no division into chunks.
    T* FNext = nullptr;
    std::uint32_t FRoom = 0;
};

} // namespace xls
