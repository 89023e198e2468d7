// Mutation replay over the real corpus (tests/data/corpus): every workbook, cut short at a
// spread of points and with seeded byte changes (deterministic: the same variants on every run), is
// opened from memory and read whole, as the poll and xlsdump read it. No variant may crash, trip a
// sanitizer, hang or leak; Open answers one of the library's result codes. Each file's variants run
// in a watched child process, so a finding names its file and variant instead of ending the run.
// (Mutations of the bare BIFF stream, record by record, are the reader's own mutation test in
// tests/read; this one damages whole files, container included, and evaluates every formula.)
#include "fuzz/support/walk.h"
#include "tests/support/bounded.h"
#include "tests/support/testpaths.h"
#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace xls {
namespace {

namespace fs = std::filesystem;

// splitmix64: a small, well-mixed generator whose sequence is fixed by its seed.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : FState(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t FState;
};

std::uint64_t SeedOf(const std::string& name) {
    std::uint64_t h = 1469598103934665603u; // FNV-1a
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
    }
    return h;
}

struct TVariant {
    std::string Label;
    std::vector<std::uint8_t> Bytes;
};

// Cuts at the header's end, inside the first sectors, at ninths of the file and one byte short;
// then byte changes: single bytes, small bursts, and 16-bit fields set to extremes, each variant
// with 1 to 8 changes anywhere in the file. Big files get fewer variants (time under sanitizers).
std::vector<TVariant> Variants(const std::string& name, const std::vector<std::uint8_t>& file) {
    std::vector<TVariant> out;
    const std::size_t size = file.size();
    const bool big = size > (1u << 20);
    std::vector<std::size_t> cuts = {0, 7, 511, 512, 513, 1024, 1536, size - 1};
    for (int k = 1; k <= 8; ++k) {
        cuts.push_back(size * static_cast<std::size_t>(k) / 9);
    }
    if (big) {
        cuts = {512, size / 3, size * 2 / 3, size - 1};
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (const std::size_t cut : cuts) {
        if (cut < size) {
            out.push_back(
                {"cut at " + std::to_string(cut),
                 std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<long>(cut))});
        }
    }
    TRandom random(SeedOf(name));
    const int flips = big ? 4 : 16;
    for (int v = 0; v < flips && size > 0; ++v) {
        TVariant variant{"changes " + std::to_string(v) + ":", file};
        const std::size_t changes = 1 + random.Below(8);
        for (std::size_t c = 0; c < changes; ++c) {
            const std::size_t at = random.Below(size);
            const std::uint64_t how = random.Next();
            switch (how % 4) {
            case 0: // one bit
                variant.Bytes[at] ^= static_cast<std::uint8_t>(1u << ((how >> 8) % 8));
                break;
            case 1: // one byte
                variant.Bytes[at] = static_cast<std::uint8_t>(how >> 16);
                break;
            case 2: // a 16-bit field at its extremes (sizes, counts, rows)
                for (std::size_t i = 0; i < 2 && at + i < size; ++i) {
                    variant.Bytes[at + i] = (how >> 20) % 2 == 0 ? 0xFF : 0x00;
                }
                break;
            default: // a burst of random bytes
                for (std::size_t i = 0; i < 8 && at + i < size; ++i) {
                    variant.Bytes[at + i] = static_cast<std::uint8_t>(random.Next());
                }
                break;
            }
            variant.Label += " " + std::to_string(at);
        }
        out.push_back(std::move(variant));
    }
    return out;
}

bool IsResultCode(int result) {
    return result == xrOk || result == xrStreamEnded || result == xrFailed ||
           result == xrNotCompound || result == xrNoBiffStream;
}

// Opens and reads every variant; "" or the first broken rule.
std::string ReadVariants(const std::vector<TVariant>& variants) {
    for (const TVariant& variant : variants) {
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        int fileFormat = 0;
        const int result = ReadWorkbookMemory(*book, variant.Bytes, fileFormat);
        if (!IsResultCode(result)) {
            return variant.Label + ": Open answered " + std::to_string(result);
        }
        (void)lumatick::fuzz::ReadWholeWorkbook(*book);
    }
    return "";
}

TEST(MutationTest, CorpusVariantsOpenAndReadSafely) {
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    std::size_t total = 0;
    double seconds = 0;
    double peak = 0;
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const std::string raw = lumatick::test::ReadFileBytes(path);
        const std::vector<TVariant> variants =
            Variants(name, std::vector<std::uint8_t>(raw.begin(), raw.end()));
        total += variants.size();
        // Children inherit the variants; a crash or sanitizer report names the file here.
        const lumatick::test::TCost cost = lumatick::test::RunBounded(
            [&] { return ReadVariants(variants); }, 4 * lumatick::test::WallClockBoundSeconds());
        EXPECT_TRUE(cost.Finished) << name << ": " << lumatick::test::Describe(cost);
        EXPECT_EQ(cost.Error, "") << name;
        seconds += cost.Seconds;
        peak = std::max(peak, cost.PeakMegabytes);
    }
    std::printf("  %zu files, %zu variants, %.1f s of reading, peak +%.0f MB per file\n",
                files.size(), total, seconds, peak);
    EXPECT_GT(total, 2000u);
}

} // namespace
} // namespace xls
