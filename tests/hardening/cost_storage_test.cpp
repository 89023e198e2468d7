// Bounded cost of the compound-file layer on hostile containers: chains that loop, directory trees
// that loop, sizes far beyond the file, header counts far beyond the file. Each input is opened and
// read completely (every stream, and the storage copy the reader makes of the macro project) in a
// watched child process; it must finish well inside the wall-clock guard and a few hundred MB, and
// a stream may never deliver more than its file holds.
#include "tests/support/bounded.h"
#include "tests/support/compoundfile.h"
#include "tests/support/testpaths.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace xls {
namespace {

using lumatick::test::Describe;
using lumatick::test::MakeCompoundFile;
using lumatick::test::MemoryBoundMegabytes;
using lumatick::test::RunBounded;
using lumatick::test::TCost;

// Edits a version 3 file written by our writer in place: FAT entries and directory fields. Only
// files small enough for the header's 109 FAT sectors are used here.
class TOleEditor {
public:
    explicit TOleEditor(std::string bytes) : FBytes(std::move(bytes)) {}

    std::uint32_t Get32(std::size_t at) const {
        std::uint32_t v = 0;
        std::memcpy(&v, FBytes.data() + at, 4);
        return v;
    }
    void Set32(std::size_t at, std::uint32_t v) { std::memcpy(FBytes.data() + at, &v, 4); }
    void Set64(std::size_t at, std::uint64_t v) { std::memcpy(FBytes.data() + at, &v, 8); }

    static std::size_t SectorOffset(std::uint32_t sector) {
        return (std::size_t{sector} + 1) * 512;
    }
    std::size_t FatEntryOffset(std::uint32_t sector) const {
        return SectorOffset(Get32(0x4C + 4 * (sector / 128))) + std::size_t{4} * (sector % 128);
    }
    std::uint32_t Next(std::uint32_t sector) const { return Get32(FatEntryOffset(sector)); }
    void SetNext(std::uint32_t sector, std::uint32_t next) { Set32(FatEntryOffset(sector), next); }

    // Offsets of the directory entries, in directory order.
    std::vector<std::size_t> Entries() const {
        std::vector<std::size_t> out;
        for (std::uint32_t s = Get32(0x30); s < 0xFFFFFFFA && out.size() < 100000; s = Next(s)) {
            for (std::size_t i = 0; i < 4; ++i) {
                out.push_back(SectorOffset(s) + 128 * i);
            }
        }
        return out;
    }
    std::size_t Entry(const std::u16string& name) const {
        for (const std::size_t at : Entries()) {
            std::u16string n;
            for (std::size_t i = 0; i + 1 < 32; ++i) {
                const auto c =
                    static_cast<char16_t>(static_cast<unsigned char>(FBytes[at + 2 * i]) |
                                          static_cast<unsigned char>(FBytes[at + 2 * i + 1]) << 8);
                if (c == 0) {
                    break;
                }
                n.push_back(c);
            }
            if (n == name) {
                return at;
            }
        }
        ADD_FAILURE() << "no directory entry";
        return 0;
    }
    std::uint32_t StartOf(const std::u16string& name) const { return Get32(Entry(name) + 0x74); }
    // The last sector of the chain starting at `start` (a sound chain of the writer).
    std::uint32_t LastOf(std::uint32_t start) const {
        while (Next(start) < 0xFFFFFFFA) {
            start = Next(start);
        }
        return start;
    }

    const std::string& Bytes() const { return FBytes; }

private:
    std::string FBytes;
};

// Reads everything a reader of the file could: every stream of every storage (with an explicit
// stack), and a storage copy of every storage below the root. Answers "" or the broken rule.
std::string ReadEverything(const std::string& file) {
    TXLSOleStorage root;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()),
                                              file.size());
    if (OpenRootStorage(bytes, root) != xrOk) {
        return ""; // refusing the file is a sound answer
    }
    std::uint64_t delivered = 0;
    std::vector<TXLSOleStorage> pending = {root};
    while (!pending.empty()) {
        const TXLSOleStorage storage = pending.back();
        pending.pop_back();
        for (const auto& element : storage.Elements()) {
            if (element.IsStorage) {
                TXLSOleStorage child;
                if (storage.OpenStorage(element, child) == xrOk) {
                    pending.push_back(child);
                }
                continue;
            }
            TXLSOleStream stream;
            if (storage.OpenStream(element, stream) != xrOk) {
                continue;
            }
            const auto all = stream.ReadAll();
            if (all.size() > file.size()) {
                return "a stream delivered " + std::to_string(all.size()) +
                       " bytes from a file of " + std::to_string(file.size());
            }
            delivered += all.size();
        }
    }
    // Each directory entry is claimed once, so all streams together fit in the file.
    if (delivered > file.size()) {
        return "streams delivered " + std::to_string(delivered) + " bytes from a file of " +
               std::to_string(file.size());
    }
    for (const auto& element : root.Elements()) {
        if (element.IsStorage) {
            TXLSFileStorage copy(element.Name);
            (void)copy.Read(root);
        }
    }
    return "";
}

void ExpectBounded(const std::string& file) {
    const TCost cost = RunBounded([&] { return ReadEverything(file); });
    std::printf("    cost: %s\n", Describe(cost).c_str());
    EXPECT_TRUE(cost.Finished) << Describe(cost);
    EXPECT_EQ(cost.Error, "");
    EXPECT_LT(cost.PeakMegabytes, MemoryBoundMegabytes()) << Describe(cost);
}

std::string Filler(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>(i * 7 + i / 511);
    }
    return s;
}

// A 6 MB stream beside a few others, in 512-byte sectors: 12,000 sectors of chain to abuse.
std::string BigFile() {
    return MakeCompoundFile({{"Workbook", Filler(6u << 20)},
                             {"Second", Filler(300000)},
                             {"_VBA_PROJECT_CUR/VBA/dir", Filler(5000)},
                             {"_VBA_PROJECT_CUR/PROJECT", Filler(100)}});
}

struct TEditCase {
    const char* Name;
    std::function<void(TOleEditor&)> Damage;
};

class OleCostTest : public ::testing::TestWithParam<TEditCase> {};

TEST_P(OleCostTest, HostileEditFinishesWithinBounds) {
    TOleEditor file(BigFile());
    GetParam().Damage(file);
    lumatick::test::KeepHostileFile(std::string("storage-") + GetParam().Name + ".xls",
                                    file.Bytes());
    ExpectBounded(file.Bytes());
}

const TEditCase kEdits[] = {
    {"ChainLoopsBackToItsStart",
     [](TOleEditor& f) {
         const std::uint32_t start = f.StartOf(u"Workbook");
         f.SetNext(f.LastOf(start), start);
     }},
    {"EverySectorPointsAtTheFirst",
     [](TOleEditor& f) {
         const std::uint32_t start = f.StartOf(u"Workbook");
         for (std::uint32_t s = start, n = 0; n < 12000; ++n, ++s) {
             f.SetNext(s, start);
         }
     }},
    {"TwoStreamsShareOneChain",
     [](TOleEditor& f) {
         f.Set32(f.Entry(u"Second") + 0x74, f.StartOf(u"Workbook") + 10);
         f.Set64(f.Entry(u"Second") + 0x78, 6u << 20);
     }},
    {"StreamSizeFourGigabytes",
     [](TOleEditor& f) { f.Set64(f.Entry(u"Workbook") + 0x78, 0xFFFFFFFFu); }},
    {"StreamSizeBeyondAnyFile",
     [](TOleEditor& f) { f.Set64(f.Entry(u"Workbook") + 0x78, 0x7FFFFFFFFFFFFFFFu); }},
    {"DirectoryLinksFormCycles",
     [](TOleEditor& f) {
         // Every entry's siblings point at its neighbours, and every storage's child at the root.
         const auto entries = f.Entries();
         for (std::size_t i = 0; i < entries.size(); ++i) {
             f.Set32(entries[i] + 0x44, static_cast<std::uint32_t>((i + 1) % entries.size()));
             f.Set32(entries[i] + 0x48, static_cast<std::uint32_t>((i + 2) % entries.size()));
             f.Set32(entries[i] + 0x4C, 0);
         }
     }},
    {"DirectoryChainLoops",
     [](TOleEditor& f) {
         const std::uint32_t dir = f.Get32(0x30);
         f.SetNext(f.LastOf(dir), dir);
     }},
    {"HeaderCountsBeyondTheFile",
     [](TOleEditor& f) {
         f.Set32(0x2C, 0xFFFFFFFF); // FAT sectors
         f.Set32(0x40, 0xFFFFFFFF); // mini FAT sectors
         f.Set32(0x44, 0);          // first DIFAT sector: a FAT sector
         f.Set32(0x48, 0xFFFFFFFF); // DIFAT sectors
     }},
    {"MiniStreamChainLoops",
     [](TOleEditor& f) {
         const std::uint32_t ministream = f.Get32(f.Entries()[0] + 0x74);
         f.SetNext(f.LastOf(ministream), ministream);
         f.Set64(f.Entries()[0] + 0x78, 0xFFFFFFFFu);
     }},
};

INSTANTIATE_TEST_SUITE_P(Edits, OleCostTest, ::testing::ValuesIn(kEdits),
                         [](const auto& p) { return std::string(p.param.Name); });

// Every hand-made hostile container of the test data, read completely within bounds.
TEST(OleCostTest, HostileFilesFinishWithinBounds) {
    const auto folder = lumatick::test::TestDataDir() / "hostile";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".xls") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        std::printf("  %s\n", entry.path().filename().string().c_str());
        ExpectBounded(lumatick::test::ReadFileBytes(entry.path()));
        ++files;
    }
    EXPECT_GT(files, 10);
}

// A large file that is no compound file (a picture, an archive, a workbook of another format
// picked by mistake) is refused from its first sector: a poll that opens it every few minutes must
// not read all of it each time. The file is sparse, so making it costs nothing.
TEST(OleCostTest, LargeFileThatIsNoCompoundFileCostsOnlyItsHeader) {
    lumatick::test::TempDir dir;
    const auto path = dir.Path() / "not-a-workbook.xls";
    {
        std::ofstream out(path, std::ios::binary);
        out << "PK\x03\x04 an archive, say";
    }
    std::filesystem::resize_file(path, std::uintmax_t{256} << 20);
    const TCost cost = RunBounded([&]() -> std::string {
        TXLSOleStorage root;
        const int result = OpenRootStorage(path, root);
        return result == xrNotCompound ? "" : "open gave " + std::to_string(result);
    });
    EXPECT_EQ(cost.Error, "");
    EXPECT_TRUE(cost.Finished) << Describe(cost);
    EXPECT_LT(cost.PeakMegabytes, 16.0) << Describe(cost);
}

} // namespace
} // namespace xls
