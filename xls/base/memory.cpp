// Zeroed blocks: the heap for small ones; on Linux, big ones mapped from the system on huge-page
// boundaries and advised for huge pages.
#include "xls/base/memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace xls {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t HugePage = std::size_t{2} << 20;
// From here on a block is mapped on its own, on a huge-page boundary: a block of a huge page or
// more is backed by huge pages all through (a tail short of a whole one keeps small pages).
constexpr std::size_t MappedFrom = HugePage;

bool Mapped(std::size_t bytes) {
    return bytes >= MappedFrom;
}

void* MapZeroed(std::size_t bytes) {
    // Mapped with a huge page to spare, then trimmed to a block that starts on a huge-page
    // boundary, so that every whole huge page of it can be backed by one.
    const std::size_t length = bytes + HugePage;
    void* area = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        return nullptr;
    }
    auto* const base = static_cast<unsigned char*>(area);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(base) % HugePage;
    const std::size_t head = misalignment == 0 ? 0 : HugePage - misalignment;
    unsigned char* const start = base + head;
    if (head > 0) {
        (void)munmap(base, head);
    }
    // munmap works in whole pages: the tail goes from the first page boundary past the block.
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
    const std::size_t used = (head + bytes + page - 1) / page * page;
    if (used < length) {
        (void)munmap(base + used, length - used);
    }
    // A refusal (huge pages off, an old kernel) changes nothing: the hint is dropped.
    (void)madvise(start, bytes, MADV_HUGEPAGE);
    return start;
}
#else
bool Mapped(std::size_t) {
    return false;
}
void* MapZeroed(std::size_t) {
    return nullptr;
}
#endif

} // namespace

void* AllocateZeroed(std::size_t bytes) noexcept {
    if (Mapped(bytes)) {
        return MapZeroed(bytes);
    }
    // The one place where the library takes memory by hand: the blocks go into unique_ptr
    // holders (TXLSZeroedArray) at once, and calloc knows when a block is fresh and needs no
    // clearing.
    return std::calloc(bytes > 0 ? bytes : 1, 1); // NOLINT(cppcoreguidelines-no-malloc)
}

void FreeZeroed(void* data, std::size_t bytes) noexcept {
    if (data == nullptr) {
        return;
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (Mapped(bytes)) {
        (void)munmap(data, bytes);
        return;
    }
#endif
    std::free(data); // NOLINT(cppcoreguidelines-no-malloc): the pair of the calloc above
}

} // namespace xls
