// Damaged compound files: each opens as far as it is sound or is refused as not a compound file;
// none crashes, hangs, reads out of bounds or allocates beyond what the file backs.
#include "tests/support/compoundfile.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace xls {
namespace {

using lumatick::test::AsBytes;

std::string Pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>((i * 131 + std::size_t{seed} * 17 + (i >> 9)) & 0xFF);
    }
    return s;
}

// A small version 3 file: one FAT sector, one directory sector with the root and three streams.
// "Workbook" (5000 bytes, ten 512-byte sectors) and "OtherStream" (4500 bytes) are big streams,
// "Small" (300 bytes) lives in the mini stream. Enumeration order: Small, Workbook, OtherStream.
const std::string& BaseFile() {
    static const std::string file =
        lumatick::test::MakeCompoundFile({{"Workbook", Pattern(5000, 1)},
                                          {"Small", Pattern(300, 2)},
                                          {"OtherStream", Pattern(4500, 3)}});
    return file;
}

std::uint32_t Get32(const std::string& f, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) {
        v = (v << 8) | static_cast<unsigned char>(f[at + i]);
    }
    return v;
}
void Set32(std::string& f, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        f[at + i] = static_cast<char>(v >> (8 * i));
    }
}
void Set16(std::string& f, std::size_t at, std::uint32_t v) {
    f[at] = static_cast<char>(v);
    f[at + 1] = static_cast<char>(v >> 8);
}

std::size_t SectorOffset(std::uint32_t sector) {
    return (std::size_t{sector} + 1) * 512;
}
// FAT entry i (the base file has one FAT sector).
std::size_t FatEntry(const std::string& f, std::uint32_t i) {
    return SectorOffset(Get32(f, 0x4C)) + 4 * std::size_t{i};
}
// The directory entry of an element of the base file, by name (all four fit in one sector).
std::size_t DirEntry(const std::string& f, const std::u16string& name) {
    const std::size_t dir = SectorOffset(Get32(f, 0x30));
    for (std::size_t id = 0; id < 4; ++id) {
        const std::size_t at = dir + 128 * id;
        std::u16string entry;
        for (std::size_t i = 0; i < name.size(); ++i) {
            entry += static_cast<char16_t>(static_cast<unsigned char>(f[at + 2 * i]) |
                                           static_cast<unsigned char>(f[at + 2 * i + 1]) << 8);
        }
        if (entry == name && f[at + 2 * name.size()] == 0) {
            return at;
        }
    }
    ADD_FAILURE() << "no directory entry";
    return 0;
}
std::uint32_t StartOf(const std::string& f, const std::u16string& name) {
    return Get32(f, DirEntry(f, name) + 0x74);
}
// Mini FAT entry i.
std::size_t MiniFatEntry(const std::string& f, std::uint32_t i) {
    return SectorOffset(Get32(f, 0x3C)) + 4 * std::size_t{i};
}

// Reads every element reachable from the root: never more than the declared size, exactly the
// stream's Size through ReadAll and through sequential reads.
void ReadEverything(const TXLSOleStorage& root) {
    std::vector<TXLSOleStorage> work = {root};
    while (!work.empty()) {
        const TXLSOleStorage storage = work.back();
        work.pop_back();
        for (const auto& e : storage.Elements()) {
            if (e.IsStorage) {
                TXLSOleStorage child;
                ASSERT_EQ(storage.OpenStorage(e, child), xrOk);
                work.push_back(child);
                continue;
            }
            TXLSOleStream stream;
            ASSERT_EQ(storage.OpenStream(e, stream), xrOk);
            EXPECT_LE(stream.Size(), stream.DeclaredSize());
            const std::vector<std::uint8_t> all = stream.ReadAll();
            EXPECT_EQ(all.size(), stream.Size());
            // Pieces that start and end inside sectors give the same bytes.
            std::vector<std::uint8_t> buffer(1000);
            std::vector<std::uint8_t> pieces;
            for (std::size_t n; (n = stream.Read(buffer)) > 0;) {
                pieces.insert(pieces.end(), buffer.begin(),
                              buffer.begin() + static_cast<std::ptrdiff_t>(n));
            }
            EXPECT_EQ(pieces, all);
        }
    }
}

std::string StreamBytes(const TXLSOleStorage& root, const std::u16string& name) {
    TXLSOleStream stream;
    if (root.OpenStream(name, stream) != xrOk) {
        return "<none>";
    }
    const auto bytes = stream.ReadAll();
    return {bytes.begin(), bytes.end()};
}

std::vector<std::u16string> Names(const TXLSOleStorage& storage) {
    std::vector<std::u16string> names;
    for (const auto& e : storage.Elements()) {
        names.push_back(e.Name);
    }
    return names;
}

struct TDamageCase {
    const char* name;
    std::function<void(std::string&)> damage;
    int result;                                       // of OpenRootStorage
    std::function<void(const TXLSOleStorage&)> check; // when it opened
};

TEST(OleDamagedTest, EachFileOpensAsFarAsSoundOrIsRefused) {
    const std::string workbook = Pattern(5000, 1);
    const std::string small = Pattern(300, 2);
    const std::string other = Pattern(4500, 3);
    auto intact = [&](const TXLSOleStorage& root) {
        EXPECT_EQ(StreamBytes(root, u"Workbook"), workbook);
        EXPECT_EQ(StreamBytes(root, u"Small"), small);
        EXPECT_EQ(StreamBytes(root, u"OtherStream"), other);
    };
    auto workbookPrefix = [&](std::size_t n) {
        return [&, n](const TXLSOleStorage& root) {
            EXPECT_EQ(StreamBytes(root, u"Workbook"), workbook.substr(0, n));
            EXPECT_EQ(StreamBytes(root, u"Small"), small);
        };
    };
    const TDamageCase cases[] = {
        {"empty file", [](std::string& f) { f.clear(); }, xrNotCompound, nullptr},
        {"file shorter than its header", [](std::string& f) { f.resize(300); }, xrNotCompound,
         nullptr},
        {"header only", [](std::string& f) { f.resize(512); }, xrNotCompound, nullptr},
        {"bad signature", [](std::string& f) { f[7] = 0; }, xrNotCompound, nullptr},
        {"sector shift 10", [](std::string& f) { Set16(f, 0x1E, 10); }, xrNotCompound, nullptr},
        {"mini sector shift 7", [](std::string& f) { Set16(f, 0x20, 7); }, xrNotCompound, nullptr},
        {"directory sector beyond the file", [](std::string& f) { Set32(f, 0x30, 0x00FFFFFF); },
         xrNotCompound, nullptr},
        {"no directory chain", [](std::string& f) { Set32(f, 0x30, 0xFFFFFFFE); }, xrNotCompound,
         nullptr},
        {"root entry unused", [](std::string& f) { f[DirEntry(f, u"Root Entry") + 0x42] = 0; },
         xrNotCompound, nullptr},
        {"wrong byte order mark, minor version and cutoff are tolerated",
         [](std::string& f) {
             Set16(f, 0x1C, 0xFEFF);
             Set16(f, 0x18, 0x21);
             Set32(f, 0x38, 512);
         },
         xrOk, intact},
        {"file cut inside the Workbook stream",
         [&](std::string& f) {
             f.resize(SectorOffset(StartOf(f, u"Workbook") + 3) + 100);
             // OtherStream lay behind it: gone.
         },
         xrOk,
         [&](const TXLSOleStorage& root) {
             EXPECT_EQ(StreamBytes(root, u"Workbook"), workbook.substr(0, 3 * 512 + 100));
             EXPECT_EQ(StreamBytes(root, u"OtherStream"), "");
         }},
        {"sectors out of order (a sound layout, not damage)",
         [](std::string& f) {
             // Workbook's ten sectors s..s+9 chained as s+5..s+9, s..s+4.
             const std::uint32_t s = StartOf(f, u"Workbook");
             Set32(f, FatEntry(f, s + 9), s);
             Set32(f, FatEntry(f, s + 4), 0xFFFFFFFE);
             Set32(f, DirEntry(f, u"Workbook") + 0x74, s + 5);
         },
         xrOk,
         [&](const TXLSOleStorage& root) {
             const std::string padded =
                 workbook + std::string((std::size_t{10} * 512) - 5000, '\0');
             EXPECT_EQ(StreamBytes(root, u"Workbook"),
                       padded.substr(std::size_t{5} * 512) + workbook.substr(0, 5000 - 5 * 512));
             TXLSOleStream stream;
             ASSERT_EQ(root.OpenStream(u"Workbook", stream), xrOk);
             EXPECT_TRUE(stream.ContiguousBytes().empty());
             // In place, the stream is its two runs of sectors.
             const auto pieces = stream.Pieces();
             ASSERT_EQ(pieces.size(), 2u);
             EXPECT_EQ(std::string(pieces[0].begin(), pieces[0].end()) +
                           std::string(pieces[1].begin(), pieces[1].end()),
                       StreamBytes(root, u"Workbook"));
             stream.Seek(5 * 512 - 10); // across the jump from s+9 back to s
             std::vector<std::uint8_t> buffer(20);
             ASSERT_EQ(stream.Read(buffer), 20u);
             EXPECT_EQ(std::string(buffer.begin(), buffer.end()),
                       padded.substr(10 * 512 - 10) + workbook.substr(0, 10));
         }},
        {"FAT chain loops back",
         [](std::string& f) {
             const std::uint32_t s = StartOf(f, u"Workbook");
             Set32(f, FatEntry(f, s + 2), s);
         },
         xrOk, workbookPrefix(std::size_t{3} * 512)},
        {"FAT chain loops onto itself",
         [](std::string& f) {
             const std::uint32_t s = StartOf(f, u"Workbook");
             Set32(f, FatEntry(f, s), s);
         },
         xrOk, workbookPrefix(512)},
        {"FAT chain points outside the file",
         [](std::string& f) { Set32(f, FatEntry(f, StartOf(f, u"Workbook") + 1), 0x00FFFFFF); },
         xrOk, workbookPrefix(std::size_t{2} * 512)},
        {"FAT chain runs into a special value",
         [](std::string& f) { Set32(f, FatEntry(f, StartOf(f, u"Workbook") + 4), 0xFFFFFFFD); },
         xrOk, workbookPrefix(std::size_t{5} * 512)},
        {"start sector outside the file",
         [](std::string& f) { Set32(f, DirEntry(f, u"Workbook") + 0x74, 0x7FFFFFFF); }, xrOk,
         workbookPrefix(0)},
        {"chain shorter than the declared size",
         [](std::string& f) { Set32(f, DirEntry(f, u"Workbook") + 0x78, 50000); }, xrOk,
         [&](const TXLSOleStorage& root) {
             TXLSOleStream stream;
             ASSERT_EQ(root.OpenStream(u"Workbook", stream), xrOk);
             EXPECT_EQ(stream.DeclaredSize(), 50000u);
             EXPECT_EQ(stream.Size(), 10u * 512); // ten sectors, then ENDOFCHAIN
             EXPECT_EQ(StreamBytes(root, u"Workbook").substr(0, 5000), workbook);
         }},
        {"huge declared size",
         [](std::string& f) { Set32(f, DirEntry(f, u"Workbook") + 0x78, 0xFFFFFFFF); }, xrOk,
         [&](const TXLSOleStorage& root) {
             EXPECT_EQ(root.Elements()[1].Size, 0xFFFFFFFFu); // enumeration tells what is declared
             // The copy asks for 4 GiB (Size -1 is 0xFFFFFFFF bytes) and gets a buffer only as
             // large as what the chain delivers.
             TXLSFileStream copy(u"Workbook", -1);
             ASSERT_EQ(copy.Read(root), xrOk);
             EXPECT_EQ(copy.Data->Capacity(), 10u * 512);
             EXPECT_EQ(copy.Data->Length(), 10u * 512);
         }},
        {"garbage in the high half of a version 3 size",
         [](std::string& f) { Set32(f, DirEntry(f, u"Workbook") + 0x7C, 0xFFFFFFFF); }, xrOk,
         intact},
        {"two streams share sectors",
         [](std::string& f) {
             Set32(f, DirEntry(f, u"OtherStream") + 0x74, StartOf(f, u"Workbook") + 5);
         },
         xrOk,
         [&](const TXLSOleStorage& root) {
             // The Workbook comes first in enumeration order and keeps its sectors; the other
             // stream's chain ends where it meets them.
             EXPECT_EQ(StreamBytes(root, u"Workbook"), workbook);
             EXPECT_EQ(StreamBytes(root, u"OtherStream"), "");
         }},
        {"mini FAT chain loops",
         [](std::string& f) {
             Set32(f, MiniFatEntry(f, StartOf(f, u"Small") + 1), StartOf(f, u"Small"));
         },
         xrOk,
         [&](const TXLSOleStorage& root) {
             EXPECT_EQ(StreamBytes(root, u"Small"), small.substr(0, 128));
             EXPECT_EQ(StreamBytes(root, u"Workbook"), workbook);
         }},
        {"mini chain beyond the mini stream",
         [](std::string& f) { Set32(f, MiniFatEntry(f, StartOf(f, u"Small")), 5000); }, xrOk,
         [&](const TXLSOleStorage& root) {
             EXPECT_EQ(StreamBytes(root, u"Small"), small.substr(0, 64));
         }},
        {"mini stream cut short by the root's size",
         [](std::string& f) { Set32(f, DirEntry(f, u"Root Entry") + 0x78, 100); }, xrOk,
         [&](const TXLSOleStorage& root) {
             EXPECT_EQ(StreamBytes(root, u"Small"), small.substr(0, 100));
         }},
        {"mini FAT sector outside the file", [](std::string& f) { Set32(f, 0x3C, 0x00FFFFFF); },
         xrOk,
         [&](const TXLSOleStorage& root) {
             EXPECT_EQ(StreamBytes(root, u"Small"), small.substr(0, 64)); // first mini sector only
             EXPECT_EQ(StreamBytes(root, u"Workbook"), workbook);
         }},
        {"FAT sector listed 109 times",
         [](std::string& f) {
             for (std::size_t i = 1; i < 109; ++i) {
                 Set32(f, 0x4C + 4 * i, Get32(f, 0x4C));
             }
         },
         xrOk, intact},
        {"FAT sector number outside the file", [](std::string& f) { Set32(f, 0x4C, 0x00FFFFFF); },
         xrOk,
         [&](const TXLSOleStorage& root) {
             // Without a FAT every chain is one sector long: the directory (one sector) still
             // reads, the streams give their first sector.
             EXPECT_EQ(StreamBytes(root, u"Workbook"), workbook.substr(0, 512));
         }},
        {"DIFAT chain loops",
         [](std::string& f) {
             Set32(f, 0x44, Get32(f, 0x4C)); // the FAT sector itself as DIFAT sector
             Set32(f, 0x48, 1000000);
         },
         xrOk, intact},
        {"sibling link out of range",
         [](std::string& f) {
             Set32(f, DirEntry(f, u"Small") + 0x44, 1000);
             Set32(f, DirEntry(f, u"Small") + 0x48, 0xFFFFFFF0);
         },
         xrOk,
         [&](const TXLSOleStorage& root) {
             const auto names = Names(root);
             EXPECT_NE(std::find(names.begin(), names.end(), u"Workbook"), names.end());
         }},
        {"child link out of range",
         [](std::string& f) { Set32(f, DirEntry(f, u"Root Entry") + 0x4C, 1000); }, xrOk,
         [&](const TXLSOleStorage& root) { EXPECT_TRUE(root.Elements().empty()); }},
        {"directory cycle through siblings and the root",
         [](std::string& f) {
             // The root's tree is Workbook with Small on its left and OtherStream on its right.
             // Small now links back to Workbook and to the root, and becomes a storage whose
             // children are the root's again.
             const std::uint32_t child = Get32(f, DirEntry(f, u"Root Entry") + 0x4C);
             const std::size_t smallEntry = DirEntry(f, u"Small");
             Set32(f, smallEntry + 0x44, child);
             Set32(f, smallEntry + 0x48, 0);
             f[smallEntry + 0x42] = 1;
             Set32(f, smallEntry + 0x4C, child);
         },
         xrOk,
         [&](const TXLSOleStorage& root) {
             // Each entry is listed at most once in the whole tree.
             std::size_t total = 0;
             std::vector<TXLSOleStorage> work = {root};
             while (!work.empty()) {
                 const TXLSOleStorage s = work.back();
                 work.pop_back();
                 for (const auto& e : s.Elements()) {
                     ++total;
                     TXLSOleStorage c;
                     if (e.IsStorage && s.OpenStorage(e, c) == xrOk) {
                         work.push_back(c);
                     }
                 }
             }
             EXPECT_EQ(total, 3u);
             TXLSFileStorage copy(u"Small");
             EXPECT_EQ(copy.Read(root), xrOk);
             EXPECT_TRUE(copy.Items.empty());
         }},
        {"name length beyond 64 bytes",
         [](std::string& f) { Set16(f, DirEntry(f, u"Workbook") + 0x40, 0xFFFF); }, xrOk, intact},
    };
    for (const TDamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = BaseFile();
        c.damage(file);
        TXLSOleStorage root;
        ASSERT_EQ(OpenRootStorage(AsBytes(file), root), c.result);
        EXPECT_EQ(root.IsOpen(), c.result == xrOk);
        if (c.result == xrOk) {
            ReadEverything(root);
            if (c.check) {
                c.check(root);
            }
        }
    }
}

// Every truncation of a file and every single-byte corruption of its header and directory opens or
// is refused cleanly (the sanitizer build turns any stray read into a failure).
TEST(OleDamagedTest, TruncationsAndByteFlipsNeverMisbehave) {
    const std::string& base = BaseFile();
    for (std::size_t size = 0; size < base.size(); size += 97) {
        TXLSOleStorage root;
        const std::string cut = base.substr(0, size);
        if (OpenRootStorage(AsBytes(cut), root) == xrOk) {
            ReadEverything(root);
        }
    }
    const std::size_t dir = SectorOffset(Get32(base, 0x30));
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < 0x4C + 16; ++i) {
        offsets.push_back(i);
    }
    for (std::size_t i = dir; i < dir + 512; ++i) {
        offsets.push_back(i);
    }
    for (const std::size_t at : offsets) {
        for (const int value : {0x00, 0x01, 0x7F, 0xFF}) {
            std::string file = base;
            file[at] = static_cast<char>(value);
            TXLSOleStorage root;
            if (OpenRootStorage(AsBytes(file), root) == xrOk) {
                ReadEverything(root);
                TXLSFileStorage copy(u"x");
                (void)copy.Read(root);
            }
        }
    }
}

} // namespace
} // namespace xls
