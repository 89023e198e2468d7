// Compound file writer: collects storages and streams, then lays them out as header, FAT sectors,
// DIFAT sectors, directory, mini FAT, mini stream and big streams, every chain ending in
// ENDOFCHAIN.
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>

namespace xls {

namespace {

constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FreeSect = 0xFFFFFFFF;
constexpr std::uint32_t FatSect = 0xFFFFFFFD;
constexpr std::uint32_t DifSect = 0xFFFFFFFC;
constexpr std::uint32_t NoStream = 0xFFFFFFFF;
// Streams shorter than this many bytes go to the mini stream. A stream of exactly 4096 bytes gets
// whole sectors of its own.
constexpr std::uint32_t MiniSectorSize = 64;
constexpr std::size_t MiniStreamCutoff = 4096;
// The header itself holds this many FAT sector ids. Any further ones go into DIFAT sectors.
constexpr std::uint32_t HeaderDifatCount = 109;
constexpr std::uint32_t DirEntrySize = 128;

// Writes the low 16 bits of v little-endian at out[at] and out[at + 1]. The caller must size out
// so that both bytes exist.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Writes v as four little-endian bytes starting at out[at].
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Rounds the quotient up, for example CeilDiv(130, 64) = 3. b must be nonzero.
std::size_t CeilDiv(std::size_t a, std::size_t b) {
    return (a + b - 1) / b;
}

// The order of a storage's sibling tree: shorter names first, then code unit by code unit after
// upper-casing.
bool NameLess(std::u16string_view a, std::u16string_view b) {
    // Length decides first, so "Zz" sorts before "abc". Equal names return false, which keeps this
    // a strict ordering for std::sort.
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = OleUpperCase(a[i]);
        const char16_t y = OleUpperCase(b[i]);
        if (x != y) {
            return x < y;
        }
    }
    return false;
}

// In-memory form of one 128-byte directory entry. Left and Right are sibling ids in the parent's
// tree, and Child is the root of this entry's own children tree. Start is a sector number, or a
// mini sector number for small streams. Colour 0 is red and 1 is black.
struct TDirEntry {
    std::u16string Name;
    std::uint8_t Type = 0;
    std::uint8_t Colour = 1; // black
    std::uint32_t Left = NoStream;
    std::uint32_t Right = NoStream;
    std::uint32_t Child = NoStream;
    std::uint32_t Start = EndOfChain;
    std::uint64_t Size = 0;
};

} // namespace

// The entry's name field is 64 bytes, which is 32 UTF-16 units including the terminator. That is
// why names are limited to 31 units.
bool TXLSOleWriter::IsValidName(std::u16string_view name) {
    return !name.empty() && name.size() <= 31 &&
           name.find_first_of(u"/\\:!") == std::u16string_view::npos;
}

// Any sector size other than 4096 falls back to 512. Node 0 is always the root storage; Root() and
// Save() both depend on that index.
TXLSOleWriter::TXLSOleWriter(std::uint32_t sectorSize)
    : FSectorSize(sectorSize == 4096 ? 4096 : 512) {
    TNode root;
    root.Name = u"Root Entry";
    root.IsStorage = true;
    FNodes.push_back(std::move(root));
}

// The handle refers to the writer by pointer and to the node by index, so the writer must outlive
// it.
TXLSOleWriteStorage TXLSOleWriter::Root() {
    TXLSOleWriteStorage root;
    root.FWriter = this;
    root.FNode = 0;
    return root;
}

// Returns the first child of parent whose name matches under OleNamesEqual, scanning linearly.
std::optional<std::uint32_t> TXLSOleWriter::FindChild(std::uint32_t parent,
                                                      std::u16string_view name) const {
    for (const std::uint32_t child : FNodes[parent].Children) {
        if (OleNamesEqual(FNodes[child].Name, name)) {
            return child;
        }
    }
    return std::nullopt;
}

int TXLSOleWriteStorage::CreateStorage(std::u16string_view name, TXLSOleWriteStorage& child) {
    // Fails on a detached handle, on an invalid name, or when any child of that name already
    // exists, whether stream or storage. On failure child is left untouched.
    if (!FWriter || !TXLSOleWriter::IsValidName(name) || FWriter->FindChild(FNode, name)) {
        return xrFailed;
    }
    TXLSOleWriter::TNode node;
    node.Name = name;
    node.IsStorage = true;
    // The new node's id is its index in FNodes. Nodes are only ever appended, so ids stay stable.
    const auto id = static_cast<std::uint32_t>(FWriter->FNodes.size());
    FWriter->FNodes.push_back(std::move(node));
    FWriter->FNodes[FNode].Children.push_back(id);
    child.FWriter = FWriter;
    child.FNode = id;
    return xrOk;
}

// Opens only an existing child storage. A missing name or a stream of that name fails.
int TXLSOleWriteStorage::OpenStorage(std::u16string_view name, TXLSOleWriteStorage& child) {
    if (!FWriter) {
        return xrFailed;
    }
    const auto existing = FWriter->FindChild(FNode, name);
    if (!existing || !FWriter->FNodes[*existing].IsStorage) {
        return xrFailed;
    }
    child.FWriter = FWriter;
    child.FNode = *existing;
    return xrOk;
}

int TXLSOleWriteStorage::CreateStream(std::u16string_view name, TXLSOleWriteStream& stream) {
    if (!FWriter || !TXLSOleWriter::IsValidName(name)) {
        return xrFailed;
    }
    std::uint32_t id = 0;
    // Reusing an existing stream empties its data. Every other handle to that node sees the
    // truncation, because handles share the node by index.
    if (const auto existing = FWriter->FindChild(FNode, name)) {
        if (FWriter->FNodes[*existing].IsStorage) {
            return xrFailed;
        }
        id = *existing;
        FWriter->FNodes[id].Data.clear();
    } else {
        TXLSOleWriter::TNode node;
        node.Name = name;
        id = static_cast<std::uint32_t>(FWriter->FNodes.size());
        FWriter->FNodes.push_back(std::move(node));
        FWriter->FNodes[FNode].Children.push_back(id);
    }
    stream.FWriter = FWriter;
    stream.FNode = id;
    return xrOk;
}

// Appends to the node's data and returns how many bytes were taken, which may be fewer than
// requested.
std::size_t TXLSOleWriteStream::Write(std::span<const std::uint8_t> bytes) {
    if (!FWriter) {
        return 0;
    }
    auto& data = FWriter->FNodes[FNode].Data;
    // A version 3 file records 32-bit stream sizes.
    const std::size_t limit = FWriter->FSectorSize == 512
                                  ? std::numeric_limits<std::uint32_t>::max()
                                  : std::numeric_limits<std::size_t>::max();
    // With 512-byte sectors the total is capped at 2^32 - 1 bytes. For example, data 10 bytes
    // under the cap plus a 100-byte write appends only 10.
    const std::size_t n = std::min(bytes.size(), limit - data.size());
    data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::vector<std::uint8_t> TXLSOleWriter::Save() const {
    const std::size_t ss = FSectorSize;
    const std::size_t perFat = ss / 4;

    // Directory ids: depth-first over the nodes (explicit stack; nesting may be deep).
    std::vector<std::uint32_t> idOf(FNodes.size(), NoStream);
    std::vector<std::uint32_t> nodeOf;
    // Children are pushed in reverse, so they pop in insertion order and ids come out pre-order.
    // Example: root with children A(C) and B gives root 0, A 1, C 2, B 3.
    std::vector<std::uint32_t> work = {0};
    while (!work.empty()) {
        const std::uint32_t n = work.back();
        work.pop_back();
        idOf[n] = static_cast<std::uint32_t>(nodeOf.size());
        nodeOf.push_back(n);
        const auto& children = FNodes[n].Children;
        // Reverse iterators, not a reversed view: clang 14 cannot build the standard library's
        // views, and the fuzzing build uses it.
        // NOLINTNEXTLINE(modernize-loop-convert)
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            work.push_back(*it);
        }
    }

    std::vector<TDirEntry> dir(nodeOf.size());
    for (std::size_t id = 0; id < nodeOf.size(); ++id) {
        const TNode& node = FNodes[nodeOf[id]];
        dir[id].Name = node.Name;
        // The type code is 5 for the root, 1 for storages and 2 for streams. Storages record size
        // 0.
        dir[id].Type = id == 0 ? 5 : (node.IsStorage ? 1 : 2);
        dir[id].Size = node.IsStorage ? 0 : node.Data.size();
    }

    // Each storage's children as a balanced search tree in the format's name order. Splitting at
    // the middle fills every level but the last; colouring that last level red (when there is more
    // than one level) keeps the black height equal on every path, so the tree is a valid red-black
    // tree.
    for (std::size_t id = 0; id < nodeOf.size(); ++id) {
        const TNode& node = FNodes[nodeOf[id]];
        if (!node.IsStorage || node.Children.empty()) {
            continue;
        }
        std::vector<std::uint32_t> kids;
        for (const std::uint32_t c : node.Children) {
            kids.push_back(idOf[c]);
        }
        std::sort(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) {
            return NameLess(dir[a].Name, dir[b].Name);
        });
        // Height is the bit length of the child count, for example 5 children give 5, 2, 1 and so
        // height 3.
        int height = 0;
        for (std::size_t n = kids.size(); n > 0; n /= 2) {
            ++height;
        }
        // Recursion depth is only the tree height, so a std::function recursion is enough here.
        const std::function<std::uint32_t(std::size_t, std::size_t, int)> build =
            [&](std::size_t lo, std::size_t hi, int depth) -> std::uint32_t {
            if (lo >= hi) {
                return NoStream;
            }
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::uint32_t e = kids[mid];
            dir[e].Left = build(lo, mid, depth + 1);
            dir[e].Right = build(mid + 1, hi, depth + 1);
            // Only nodes at depth height - 1 turn red. With 5 children, the middle split puts two
            // nodes at depth 2 and colours them red. A single child stays black.
            dir[e].Colour = (height > 1 && depth == height - 1) ? 0 : 1;
            return e;
        };
        // The storage's Child points at the root of its sorted sibling tree.
        dir[id].Child = build(0, kids.size(), 0);
    }

    // Small streams go to the mini stream, each starting on a 64-byte mini sector.
    std::vector<std::uint8_t> mini;
    // Each small stream gets a mini FAT chain of consecutive entries. Example: a 100-byte stream
    // starting at mini sector 3 needs 2 mini sectors, so miniFat[3] = 4 and miniFat[4] =
    // EndOfChain. The mini stream is then padded to 5 * 64 = 320 bytes.
    std::vector<std::uint32_t> miniFat;
    std::size_t bigSectors = 0;
    for (std::size_t id = 1; id < nodeOf.size(); ++id) {
        const TNode& node = FNodes[nodeOf[id]];
        // Empty streams keep Start = EndOfChain and Size 0, using no sectors at all.
        if (node.IsStorage || node.Data.empty()) {
            continue;
        }
        if (node.Data.size() < MiniStreamCutoff) {
            const auto first = static_cast<std::uint32_t>(miniFat.size());
            const std::size_t count = CeilDiv(node.Data.size(), MiniSectorSize);
            for (std::size_t i = 0; i < count; ++i) {
                miniFat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1
                                                : EndOfChain);
            }
            dir[id].Start = first;
            mini.insert(mini.end(), node.Data.begin(), node.Data.end());
            mini.resize(miniFat.size() * MiniSectorSize, 0);
        } else {
            // Big streams are only counted here. Their sectors are allocated later in the same id
            // order and with the same counts.
            bigSectors += CeilDiv(node.Data.size(), ss);
        }
    }

    // Example with 512-byte sectors: 10 entries take 1280 bytes, which needs 3 directory sectors.
    const std::size_t dirSectors = CeilDiv(dir.size() * DirEntrySize, ss);
    const std::size_t miniFatSectors = CeilDiv(miniFat.size() * 4, ss);
    const std::size_t miniSectors = CeilDiv(mini.size(), ss);
    const std::size_t content = dirSectors + miniFatSectors + miniSectors + bigSectors;
    // Searches for the smallest FAT that can describe every sector, including the FAT and DIFAT
    // sectors themselves. Each DIFAT sector lists perFat - 1 FAT sectors plus a link to the next.
    // Example: perFat 128 and content 200 means 1 FAT sector fails (128 < 201), while 2 succeed
    // (256 >= 202).
    std::size_t fatSectors = 1;
    std::size_t difatSectors = 0;
    for (;;) {
        difatSectors =
            fatSectors > HeaderDifatCount ? CeilDiv(fatSectors - HeaderDifatCount, perFat - 1) : 0;
        if (fatSectors * perFat >= fatSectors + difatSectors + content) {
            break;
        }
        ++fatSectors;
    }
    // Total counts sectors only, not the header.
    const std::size_t total = fatSectors + difatSectors + content;

    // The FAT fills whole sectors. Entries past total stay FreeSect.
    std::vector<std::uint32_t> fat(fatSectors * perFat, FreeSect);
    std::size_t next = 0;
    // Hands out consecutive sectors. A nonzero mark fills every entry with that mark; mark 0
    // chains first to first + 1 and so on, ending in EndOfChain. A count of 0 allocates nothing,
    // and the returned number is then not a real sector, which is why the header guards on the
    // counts.
    auto allocate = [&](std::size_t count, std::uint32_t mark) {
        const std::size_t first = next;
        for (std::size_t i = 0; i < count; ++i) {
            fat[first + i] = mark != 0 ? mark
                                       : (i + 1 < count ? static_cast<std::uint32_t>(first + i + 1)
                                                        : EndOfChain);
        }
        next += count;
        return static_cast<std::uint32_t>(first);
    };
    // The allocation order fixes the layout: FAT from sector 0, then DIFAT, directory, mini FAT
    // and mini stream, then big streams. The byte writing below relies on this order.
    const std::uint32_t firstFat = allocate(fatSectors, FatSect);
    const std::uint32_t firstDifat = allocate(difatSectors, DifSect);
    const std::uint32_t firstDir = allocate(dirSectors, 0);
    const std::uint32_t firstMiniFat = allocate(miniFatSectors, 0);
    const std::uint32_t firstMini = allocate(miniSectors, 0);
    // The root entry's start and size describe the mini stream.
    dir[0].Start = miniSectors > 0 ? firstMini : EndOfChain;
    dir[0].Size = mini.size();
    std::vector<std::uint32_t> bigStart(dir.size(), EndOfChain);
    for (std::size_t id = 1; id < nodeOf.size(); ++id) {
        const TNode& node = FNodes[nodeOf[id]];
        if (!node.IsStorage && node.Data.size() >= MiniStreamCutoff) {
            dir[id].Start = allocate(CeilDiv(node.Data.size(), ss), 0);
        }
    }

    // One extra sector-sized block at the front holds the header, so sector n begins at byte (n +
    // 1) * ss.
    std::vector<std::uint8_t> out((total + 1) * ss, 0);
    auto sectorAt = [&](std::size_t sector) { return (sector + 1) * ss; };

    // Header.
    static constexpr std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), out.begin());
    // Minor version, then major version 3 or 4 to match the sector size. Next come the byte-order
    // mark, the sector shift (9 or 12) and the mini sector shift 6, which gives 64 bytes.
    Put16(out, 0x18, 0x003E);
    Put16(out, 0x1A, ss == 512 ? 3 : 4);
    Put16(out, 0x1C, 0xFFFE);
    Put16(out, 0x1E, ss == 512 ? 9 : 12);
    Put16(out, 0x20, 6);
    // The directory sector count must stay 0 in a version 3 header, so it is written only for
    // 4096-byte sectors.
    Put32(out, 0x28, ss == 512 ? 0 : static_cast<std::uint32_t>(dirSectors));
    Put32(out, 0x2C, static_cast<std::uint32_t>(fatSectors));
    Put32(out, 0x30, firstDir);
    Put32(out, 0x38, static_cast<std::uint32_t>(MiniStreamCutoff));
    Put32(out, 0x3C, miniFatSectors > 0 ? firstMiniFat : EndOfChain);
    Put32(out, 0x40, static_cast<std::uint32_t>(miniFatSectors));
    Put32(out, 0x44, difatSectors > 0 ? firstDifat : EndOfChain);
    Put32(out, 0x48, static_cast<std::uint32_t>(difatSectors));
    // The header lists the first 109 FAT sector ids; the unused slots are FreeSect.
    for (std::size_t i = 0; i < HeaderDifatCount; ++i) {
        Put32(out, 0x4C + 4 * i,
              i < fatSectors ? firstFat + static_cast<std::uint32_t>(i) : FreeSect);
    }

    // DIFAT sectors: the FAT sectors after the first 109, then the next DIFAT sector.
    for (std::size_t d = 0; d < difatSectors; ++d) {
        const std::size_t at = sectorAt(firstDifat + d);
        for (std::size_t i = 0; i + 1 < perFat; ++i) {
            // Example with 512-byte sectors: DIFAT sector 1, slot 0 lists FAT sector 109 + 127 =
            // 236.
            const std::size_t fatIndex = HeaderDifatCount + d * (perFat - 1) + i;
            Put32(out, at + 4 * i,
                  fatIndex < fatSectors ? firstFat + static_cast<std::uint32_t>(fatIndex)
                                        : FreeSect);
        }
        Put32(out, at + ss - 4,
              d + 1 < difatSectors ? firstDifat + static_cast<std::uint32_t>(d) + 1 : EndOfChain);
    }

    // FAT.
    for (std::size_t i = 0; i < fat.size(); ++i) {
        // fat holds exactly fatSectors * perFat entries, so this fills those sectors and nothing
        // past them.
        Put32(out, sectorAt(firstFat) + 4 * i, fat[i]); // the FAT sectors are consecutive
    }

    // Directory, with unused entries filling the last sector.
    for (std::size_t id = 0; id < dirSectors * ss / DirEntrySize; ++id) {
        const std::size_t at = sectorAt(firstDir) + id * DirEntrySize;
        if (id >= dir.size()) {
            Put32(out, at + 0x44, NoStream);
            Put32(out, at + 0x48, NoStream);
            Put32(out, at + 0x4C, NoStream);
            continue;
        }
        const TDirEntry& e = dir[id];
        // No terminator is written because out is already zero-filled. The length field counts it,
        // so "Root Entry" (10 units) records 22.
        for (std::size_t i = 0; i < e.Name.size(); ++i) {
            Put16(out, at + 2 * i, e.Name[i]);
        }
        Put16(out, at + 0x40, static_cast<std::uint32_t>(2 * (e.Name.size() + 1)));
        out[at + 0x42] = e.Type;
        out[at + 0x43] = e.Colour;
        Put32(out, at + 0x44, e.Left);
        Put32(out, at + 0x48, e.Right);
        Put32(out, at + 0x4C, e.Child);
        // Storages record start 0. The 64-bit size is split into low and high words; with 512-byte
        // sectors Write keeps the high word 0.
        Put32(out, at + 0x74, e.Type == 1 ? 0 : e.Start);
        Put32(out, at + 0x78, static_cast<std::uint32_t>(e.Size));
        Put32(out, at + 0x7C, static_cast<std::uint32_t>(e.Size >> 32));
    }

    // Mini FAT (the rest of its last sector free) and the mini stream.
    for (std::size_t i = 0; i < miniFatSectors * perFat; ++i) {
        // The tail of the last mini FAT sector is marked FreeSect.
        Put32(out, sectorAt(firstMiniFat) + 4 * i, i < miniFat.size() ? miniFat[i] : FreeSect);
    }
    // mini is already padded to whole mini sectors. The rest of its last sector stays zero.
    std::copy(mini.begin(), mini.end(),
              out.begin() + static_cast<std::ptrdiff_t>(sectorAt(firstMini)));

    // Big streams, each in consecutive sectors.
    for (std::size_t id = 1; id < nodeOf.size(); ++id) {
        const TNode& node = FNodes[nodeOf[id]];
        if (!node.IsStorage && node.Data.size() >= MiniStreamCutoff) {
            // Each big stream fills its sectors from Start onward, and the last sector's tail
            // stays zero.
            std::copy(node.Data.begin(), node.Data.end(),
                      out.begin() + static_cast<std::ptrdiff_t>(sectorAt(dir[id].Start)));
        }
    }
    return out;
}

int TXLSOleWriter::SaveToFile(const std::filesystem::path& fileName) const {
    // The whole image is built in memory before the file is opened.
    const std::vector<std::uint8_t> bytes = Save();
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream state is checked after close, so a failure to open, write or close returns
    // xrFailed.
    return out ? xrOk : xrFailed;
}

} // namespace xls
