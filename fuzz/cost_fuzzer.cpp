// Fuzz target: the cost of the whole road of a poll, not only its safety. Each input is opened as
// a workbook file from memory and read whole (fuzz/support/walk.h); the target counts the heap
// bytes live at the peak of that work and the evaluator's steps, and aborts (a finding) when
// either exceeds a budget proportional to the input:
//
//   peak heap   <= 32 MB + 32 bytes per input byte
//   steps       <= 2^20 + 256 per input byte
//
// The memory budget is half the fixed allowance of the library's promise (64 MB + 32 per byte)
// with the same factor: at fuzzing sizes (inputs up to 128 KiB) the fixed part dominates, so a
// shape whose cost grows faster than its input shows long before it could reach the promise.
// The step budget follows from how evaluation is bounded: every token is at least one byte and
// costs a few steps, every formula is evaluated once per generation, and range walks visit only
// the cells that exist, each stored by a record of several bytes. 256 steps per byte leaves room
// for several formulas over the same cells; a quadratic shape (a ring re-walked at every read)
// exceeds it at a few thousand formulas.
//
// Memory is counted through the sanitizer allocator's hooks in sanitizer builds (the fuzz
// preset, and the replay under AddressSanitizer) and through the global operator new elsewhere.
// Blocks of 2 MB and more that the library maps from the system itself are not counted here;
// libFuzzer's -rss_limit_mb bounds those.
#include "fuzz/support/walk.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMATICK_COST_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LUMATICK_COST_HOOKS 1
#endif

#if defined(LUMATICK_COST_HOOKS)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// g++'s AddressSanitizer runtime has these entry points without shipping their header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif
#else
#include <malloc.h>
#endif

namespace {

std::size_t LiveBytes = 0;
std::size_t PeakBytes = 0;

void Allocated(std::size_t bytes) {
    LiveBytes += bytes;
    if (LiveBytes > PeakBytes) {
        PeakBytes = LiveBytes;
    }
}

void Released(std::size_t bytes) {
    LiveBytes = bytes > LiveBytes ? 0 : LiveBytes - bytes;
}

#if defined(LUMATICK_COST_HOOKS)
void MallocHook(const volatile void*, std::size_t size) {
    Allocated(size);
}
void FreeHook(const volatile void* pointer) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the allocator's own interface
    Released(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}
[[maybe_unused]] const int HooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
#endif

constexpr std::size_t MemoryBudget(std::size_t size) {
    return (std::size_t{32} << 20) + 32 * size;
}
constexpr std::uint64_t StepBudget(std::size_t size) {
    return (std::uint64_t{1} << 20) + 256 * std::uint64_t{size};
}

} // namespace

#if !defined(LUMATICK_COST_HOOKS)
// Without the sanitizer allocator the global operator new counts what the library takes.
void* operator new(std::size_t size) {
    void* p = std::malloc(size > 0 ? size : 1); // NOLINT(cppcoreguidelines-no-malloc)
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    Allocated(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (p != nullptr) {
        Released(malloc_usable_size(p));
        std::free(p); // NOLINT(cppcoreguidelines-no-malloc)
    }
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
    operator delete(p);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t base = LiveBytes;
    PeakBytes = LiveBytes;
    std::uint64_t steps = 0;
    {
        xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
        int fileFormat = 0;
        (void)xls::ReadWorkbookMemory(*book, std::span<const std::uint8_t>(data, size), fileFormat);
        (void)lumatick::fuzz::ReadWholeWorkbook(*book);
        steps = book->EnsureCalculator()->EvaluationSteps();
    }
    const std::size_t peak = PeakBytes - base;
    if (peak > MemoryBudget(size) || steps > StepBudget(size)) {
        std::fprintf(stderr,
                     "cost: a %zu-byte input took %zu heap bytes at the peak (budget %zu) and "
                     "%llu evaluation steps (budget %llu)\n",
                     size, peak, MemoryBudget(size), static_cast<unsigned long long>(steps),
                     static_cast<unsigned long long>(StepBudget(size)));
        std::abort();
    }
    return 0;
}
