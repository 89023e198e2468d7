// Compound file reader: header, FAT and DIFAT, mini FAT and mini stream, the directory and its
// sibling trees, and the storage and stream handles over the parsed image.
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/filebuffer.h"
#include "xls/storage/ole.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace xls {

namespace {

constexpr std::uint32_t MaxRegSect = 0xFFFFFFFA; // largest regular sector number
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FreeSect = 0xFFFFFFFF;
constexpr std::uint32_t NoStream = 0xFFFFFFFF;
constexpr std::uint32_t HeaderSize = 512;
constexpr std::uint32_t HeaderDifatCount = 109;
constexpr std::uint32_t MiniSectorSize = 64;
constexpr std::uint64_t MiniStreamCutoff = 4096; // fixed by the format, whatever the header says
constexpr std::uint32_t DirEntrySize = 128;
constexpr std::array<std::uint8_t, 8> Signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum TOleEntryType : std::uint8_t {
    etUnused = 0,
    etStorage = 1,
    etStream = 2,
    etRoot = 5,
};

} // namespace

// The parsed file. Built once by OpenRootStorage and never changed afterwards.
struct TXLSOleImage {
    struct TEntry {
        std::u16string Name;
        std::uint8_t Type = etUnused;
        std::uint32_t Left = NoStream;
        std::uint32_t Right = NoStream;
        std::uint32_t Child = NoStream;
        std::uint32_t Start = EndOfChain;
        std::uint64_t DeclaredSize = 0;
        // Filled for streams reached through the directory tree:
        std::uint64_t Size = 0;              // bytes the chain really delivers
        bool InMiniStream = false;           // the sectors are mini sectors of the mini stream
        std::vector<std::uint32_t> Sectors;  // the stream's chain, cut where it stops being sound
        std::vector<std::uint32_t> Children; // storages: child entry ids in enumeration order
        std::uint32_t Parent = NoStream;     // the storage listing this element
    };

    // The whole file: Bytes views whichever of the two owners holds it.
    std::vector<std::uint8_t> OwnedBytes;
    TXLSFileBuffer OwnedFile;
    std::span<const std::uint8_t> Bytes;
    std::uint32_t SectorSize = 512;
    std::uint32_t SectorCount = 0; // regular sectors the file backs (the last may be cut short)
    std::vector<std::uint8_t> MiniStream;
    std::vector<TEntry> Entries;

    // The bytes of regular sector n (fewer than SectorSize for a last sector cut short).
    [[nodiscard]] std::span<const std::uint8_t> Sector(std::uint32_t n) const {
        const std::uint64_t offset = (std::uint64_t{n} + 1) * SectorSize;
        if (offset >= Bytes.size()) {
            return {};
        }
        const auto at = static_cast<std::size_t>(offset);
        return Bytes.subspan(at, std::min<std::size_t>(SectorSize, Bytes.size() - at));
    }
};

namespace {

// A unit-addressed area holding chained sectors: the file (regular sectors, after the header) or
// the mini stream (64-byte mini sectors).
struct TSectorArea {
    std::span<const std::uint8_t> Base;
    std::uint32_t UnitSize;
    std::uint32_t FirstUnit; // units before sector 0 (the header occupies one in the file)

    [[nodiscard]] std::uint64_t UnitCount() const {
        const std::uint64_t units = (Base.size() + UnitSize - 1) / UnitSize;
        return units > FirstUnit ? units - FirstUnit : 0;
    }
    [[nodiscard]] std::span<const std::uint8_t> Unit(std::uint32_t n) const {
        const std::uint64_t offset = (std::uint64_t{n} + FirstUnit) * UnitSize;
        if (offset >= Base.size()) {
            return {};
        }
        const auto at = static_cast<std::size_t>(offset);
        return Base.subspan(at, std::min<std::size_t>(UnitSize, Base.size() - at));
    }
};

struct TChain {
    std::vector<std::uint32_t> Sectors;
    std::uint64_t Bytes = 0;
};

// Follows a chain from `start` through `next` until `need` bytes are covered or the chain stops
// being sound: ENDOFCHAIN or any special value, a sector outside the area, a sector already in
// `claimed` (a loop, or a cross-link into a chain walked before), or a sector cut short by the end
// of the area (its bytes still count; nothing can follow it). Every sector taken is claimed, so
// the total work and the sectors handed out are bounded by the area's size.
TChain WalkChain(const TSectorArea& area, std::span<const std::uint32_t> next, std::uint32_t start,
                 std::uint64_t need, std::vector<bool>& claimed) {
    TChain chain;
    const std::uint64_t units = area.UnitCount();
    std::uint32_t sector = start;
    while (chain.Bytes < need && sector <= MaxRegSect && sector < units &&
           sector < claimed.size() && !claimed[sector]) {
        claimed[sector] = true;
        chain.Sectors.push_back(sector);
        const std::size_t have = area.Unit(sector).size();
        chain.Bytes += have;
        if (have < area.UnitSize) {
            break;
        }
        sector = sector < next.size() ? next[sector] : EndOfChain;
    }
    return chain;
}

std::uint32_t Long(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return TXLSBlobView(bytes).GetLong(offset);
}

// Appends the 32-bit little-endian entries of one sector to `table` (a sector cut short fills up
// with FREESECT). This runs for every FAT sector of big files, so it decodes directly.
void AppendEntries(std::span<const std::uint8_t> sector, std::uint32_t sectorSize,
                   std::vector<std::uint32_t>& table) {
    const std::size_t whole = std::min<std::size_t>(sector.size(), sectorSize) / 4;
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* p = sector.data() + 4 * i;
        table.push_back(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                        static_cast<std::uint32_t>(p[2]) << 16 |
                        static_cast<std::uint32_t>(p[3]) << 24);
    }
    table.insert(table.end(), sectorSize / 4 - whole, FreeSect);
}

// The FAT: the sectors listed by the header's 109 entries, then by the DIFAT sector chain. The list
// in the header ends at the first free or end-of-chain entry. A listed sector outside the file
// contributes free entries (chains through it end). Entries beyond the sectors the file backs could
// never be used, so collection stops there: a hostile DIFAT listing one sector again and again
// cannot make the table outgrow the file.
std::vector<std::uint32_t> ReadFat(const TXLSOleImage& image, const TXLSBlobView& header) {
    std::vector<std::uint32_t> fat;
    const std::uint32_t perSector = image.SectorSize / 4;
    auto addFatSector = [&](std::uint32_t sector) {
        if (fat.size() >= image.SectorCount) {
            return false;
        }
        if (sector < image.SectorCount) {
            AppendEntries(image.Sector(sector), image.SectorSize, fat);
        } else {
            fat.insert(fat.end(), perSector, FreeSect);
        }
        return true;
    };
    for (std::uint32_t i = 0; i < HeaderDifatCount; ++i) {
        const std::uint32_t sector = header.GetLong(0x4C + 4 * std::size_t{i});
        if (sector == FreeSect || sector == EndOfChain || !addFatSector(sector)) {
            break;
        }
    }
    // DIFAT sectors: (sector size / 4 - 1) FAT sector numbers, then the next DIFAT sector.
    const std::uint32_t difatCount = header.GetLong(0x48);
    std::uint32_t difat = header.GetLong(0x44);
    std::vector<bool> seen(image.SectorCount, false);
    for (std::uint32_t n = 0; n < difatCount && difat < image.SectorCount && !seen[difat]; ++n) {
        seen[difat] = true;
        const auto sector = image.Sector(difat);
        bool more = true;
        for (std::uint32_t i = 0; i + 1 < perSector && more; ++i) {
            const std::uint32_t fatSector = Long(sector, 4 * std::size_t{i});
            if (fatSector == FreeSect || fatSector == EndOfChain) {
                continue;
            }
            more = addFatSector(fatSector);
        }
        if (!more) {
            break;
        }
        difat = Long(sector, image.SectorSize - 4);
    }
    if (fat.size() > image.SectorCount) {
        fat.resize(image.SectorCount);
    }
    return fat;
}

// One 128-byte directory entry. The name is cut at its stated length (at most 31 characters) and
// at the first NUL.
TXLSOleImage::TEntry ParseEntry(const TXLSBlobView& e, bool version3) {
    TXLSOleImage::TEntry entry;
    const std::uint16_t nameBytes = std::min<std::uint16_t>(e.GetWord(0x40), 64);
    std::u16string name = e.GetWideString(0, nameBytes >= 2 ? nameBytes - 2u : 0u);
    if (const auto nul = name.find(u'\0'); nul != std::u16string::npos) {
        name.resize(nul);
    }
    entry.Name = std::move(name);
    entry.Type = e.GetByte(0x42);
    entry.Left = e.GetLong(0x44);
    entry.Right = e.GetLong(0x48);
    entry.Child = e.GetLong(0x4C);
    entry.Start = e.GetLong(0x74);
    // Version 3 files keep only 32 bits of size; writers leave garbage in the high half.
    const std::uint64_t low = e.GetLong(0x78);
    const std::uint64_t high = e.GetLong(0x7C);
    entry.DeclaredSize = version3 ? low : (high << 32) | low;
    return entry;
}

// Lists the children of every storage reachable from the root, each entry at most once: in-order
// through each sibling tree with an explicit stack, skipping links out of range and entries met
// before (a hostile tree may loop or share subtrees). Storages are then walked the same way, so
// neither depth nor cycles touch the call stack. Returns the storages and streams in depth-first
// enumeration order (the order their chains are claimed in).
std::vector<std::uint32_t> BuildTree(TXLSOleImage& image) {
    const std::size_t count = image.Entries.size();
    std::vector<bool> reached(count, false);
    reached[0] = true;
    std::vector<std::uint32_t> storages = {0};
    std::vector<std::uint32_t> stack;
    while (!storages.empty()) {
        const std::uint32_t storage = storages.back();
        storages.pop_back();
        std::vector<std::uint32_t> children;
        std::uint32_t node = image.Entries[storage].Child;
        for (;;) {
            while (node < count && !reached[node]) {
                reached[node] = true;
                stack.push_back(node);
                node = image.Entries[node].Left;
            }
            if (stack.empty()) {
                break;
            }
            node = stack.back();
            stack.pop_back();
            const std::uint8_t type = image.Entries[node].Type;
            if (type == etStorage || type == etStream) {
                children.push_back(node);
                image.Entries[node].Parent = storage;
            }
            node = image.Entries[node].Right;
        }
        // Depth-first in enumeration order: push the child storages in reverse. (A reversed view
        // would do, but clang 14 cannot compile libstdc++ 12's std::views::reverse.)
        // NOLINTNEXTLINE(modernize-loop-convert)
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (image.Entries[*it].Type == etStorage) {
                storages.push_back(*it);
            }
        }
        image.Entries[storage].Children = std::move(children);
    }
    // Every element, depth-first in enumeration order.
    std::vector<std::uint32_t> elements;
    std::vector<std::uint32_t> work = {0};
    while (!work.empty()) {
        const std::uint32_t id = work.back();
        work.pop_back();
        elements.push_back(id);
        const auto& children = image.Entries[id].Children;
        work.insert(work.end(), children.rbegin(), children.rend());
    }
    return elements;
}

// The signature and the sector sizes: what a compound file's first 512 bytes must hold before
// anything else of it is worth reading.
bool HeaderLooksSound(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < HeaderSize ||
        !std::equal(Signature.begin(), Signature.end(), bytes.begin())) {
        return false;
    }
    const TXLSBlobView header(bytes.first(HeaderSize));
    const std::uint16_t sectorShift = header.GetWord(0x1E);
    // 512- or 4096-byte sectors, 64-byte mini sectors.
    return (sectorShift == 9 || sectorShift == 12) && header.GetWord(0x20) == 6;
}

int ParseImage(TXLSOleImage& image) {
    const auto& bytes = image.Bytes;
    if (!HeaderLooksSound(bytes)) {
        return xrNotCompound;
    }
    const TXLSBlobView header(bytes.first(HeaderSize));
    const std::uint16_t sectorShift = header.GetWord(0x1E);
    image.SectorSize = 1u << sectorShift;
    const bool version3 = image.SectorSize == 512;
    const std::uint64_t sectors =
        bytes.size() > image.SectorSize
            ? (bytes.size() - image.SectorSize + image.SectorSize - 1) / image.SectorSize
            : 0;
    image.SectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, MaxRegSect));
    const TSectorArea fileArea{bytes, image.SectorSize, 1};

    const std::vector<std::uint32_t> fat = ReadFat(image, header);

    // The directory: a chain of regular sectors holding 128-byte entries.
    std::vector<bool> dirSeen(image.SectorCount, false);
    const TChain dir = WalkChain(fileArea, fat, header.GetLong(0x30),
                                 std::numeric_limits<std::uint64_t>::max(), dirSeen);
    for (const std::uint32_t sector : dir.Sectors) {
        const auto data = image.Sector(sector);
        for (std::size_t at = 0; DirEntrySize <= data.size() - at; at += DirEntrySize) {
            image.Entries.push_back(
                ParseEntry(TXLSBlobView(data.subspan(at, DirEntrySize)), version3));
        }
    }
    if (image.Entries.empty() ||
        (image.Entries[0].Type != etRoot && image.Entries[0].Type != etStorage)) {
        return xrNotCompound;
    }

    // Each regular sector belongs to at most one stream (the mini stream counts as one).
    std::vector<bool> claimed(image.SectorCount, false);
    auto& root = image.Entries[0];
    const TChain mini = WalkChain(fileArea, fat, root.Start, root.DeclaredSize, claimed);
    image.MiniStream.reserve(static_cast<std::size_t>(std::min(mini.Bytes, root.DeclaredSize)));
    for (const std::uint32_t sector : mini.Sectors) {
        const auto data = image.Sector(sector);
        const std::size_t room =
            static_cast<std::size_t>(root.DeclaredSize) - image.MiniStream.size();
        image.MiniStream.insert(image.MiniStream.end(), data.begin(),
                                data.begin() +
                                    static_cast<std::ptrdiff_t>(std::min(room, data.size())));
    }
    const TSectorArea miniArea{image.MiniStream, MiniSectorSize, 0};

    // The mini FAT: a chain of regular sectors; entries beyond the mini stream are of no use.
    std::vector<std::uint32_t> miniFat;
    std::vector<bool> miniFatSeen(image.SectorCount, false);
    const std::uint64_t miniUnits = miniArea.UnitCount();
    const TChain miniFatChain = WalkChain(fileArea, fat, header.GetLong(0x3C),
                                          std::numeric_limits<std::uint64_t>::max(), miniFatSeen);
    for (const std::uint32_t sector : miniFatChain.Sectors) {
        if (miniFat.size() >= miniUnits) {
            break;
        }
        AppendEntries(image.Sector(sector), image.SectorSize, miniFat);
    }
    if (miniFat.size() > miniUnits) {
        miniFat.resize(static_cast<std::size_t>(miniUnits));
    }

    std::vector<bool> miniClaimed(static_cast<std::size_t>(miniUnits), false);
    for (const std::uint32_t id : BuildTree(image)) {
        auto& entry = image.Entries[id];
        if (entry.Type != etStream) {
            continue;
        }
        entry.InMiniStream = entry.DeclaredSize < MiniStreamCutoff;
        TChain chain =
            entry.InMiniStream
                ? WalkChain(miniArea, miniFat, entry.Start, entry.DeclaredSize, miniClaimed)
                : WalkChain(fileArea, fat, entry.Start, entry.DeclaredSize, claimed);
        entry.Sectors = std::move(chain.Sectors);
        entry.Size = std::min(chain.Bytes, entry.DeclaredSize);
    }
    return xrOk;
}

} // namespace

// ---- Names ----------------------------------------------------------------------------------

char16_t OleUpperCase(char16_t c) {
    const auto up = [](int v) { return static_cast<char16_t>(v); };
    if (c >= u'a' && c <= u'z') {
        return up(c - 0x20);
    }
    if (c < 0x80) {
        return c;
    }
    if (c == 0xB5) {
        return 0x039C;
    }
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return up(c - 0x20);
    }
    if (c == 0xFF) {
        return 0x0178;
    }
    if (c >= 0x0100 && c <= 0x017F) { // Latin Extended-A: upper/lower pairs
        if (c == 0x0131) {
            return u'I';
        }
        if (c == 0x017F) {
            return u'S';
        }
        if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) {
            return (c % 2 == 0) ? up(c - 1) : c;
        }
        if (c == 0x0130 || c == 0x0138 || c == 0x0149 || c == 0x0178) {
            return c;
        }
        return (c % 2 == 1) ? up(c - 1) : c;
    }
    if (c >= 0x03B1 && c <= 0x03C9) { // Greek
        return c == 0x03C2 ? char16_t{0x03A3} : up(c - 0x20);
    }
    if (c >= 0x0430 && c <= 0x044F) { // Cyrillic
        return up(c - 0x20);
    }
    if (c >= 0x0450 && c <= 0x045F) {
        return up(c - 0x50);
    }
    if (c >= 0xFF41 && c <= 0xFF5A) { // fullwidth Latin
        return up(c - 0x20);
    }
    return c;
}

bool OleNamesEqual(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return OleUpperCase(x) == OleUpperCase(y); });
}

// ---- Opening --------------------------------------------------------------------------------

// Parses an image whose Bytes are set and makes `root` its root storage.
int OpenImage(std::shared_ptr<TXLSOleImage> image, TXLSOleStorage& root) {
    const int result = ParseImage(*image);
    if (result != xrOk) {
        return result;
    }
    root.FImage = std::move(image);
    root.FEntry = 0;
    return xrOk;
}

int OpenRootStorageImage(std::vector<std::uint8_t>&& bytes, TXLSOleStorage& root) {
    root = TXLSOleStorage();
    auto image = std::make_shared<TXLSOleImage>();
    image->OwnedBytes = std::move(bytes);
    image->Bytes = image->OwnedBytes;
    return OpenImage(std::move(image), root);
}

int OpenRootStorage(std::span<const std::uint8_t> bytes, TXLSOleStorage& root) {
    return OpenRootStorageImage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), root);
}

int OpenRootStorage(const std::filesystem::path& fileName, TXLSOleStorage& root) {
    root = TXLSOleStorage();
    auto image = std::make_shared<TXLSOleImage>();
    if (!image->OwnedFile.Read(fileName, HeaderSize, HeaderLooksSound)) {
        return xrNotCompound;
    }
    image->Bytes = image->OwnedFile.Bytes();
    return OpenImage(std::move(image), root);
}

// ---- Storage handles ------------------------------------------------------------------------

std::u16string TXLSOleStorage::Name() const {
    return FImage ? FImage->Entries[FEntry].Name : std::u16string();
}

std::vector<TXLSOleElement> TXLSOleStorage::Elements() const {
    std::vector<TXLSOleElement> elements;
    if (!FImage) {
        return elements;
    }
    const auto& children = FImage->Entries[FEntry].Children;
    elements.reserve(children.size());
    for (const std::uint32_t id : children) {
        const auto& e = FImage->Entries[id];
        const bool storage = e.Type == etStorage;
        elements.push_back({e.Name, storage, storage ? 0 : e.DeclaredSize, id});
    }
    return elements;
}

std::optional<std::uint32_t> TXLSOleStorage::FindChild(std::u16string_view name,
                                                       std::uint8_t type) const {
    if (!FImage) {
        return std::nullopt;
    }
    // A linear scan rather than a search down the sibling tree: writers exist whose trees are not
    // sorted the way the format wants, and a scan finds the element regardless.
    for (const std::uint32_t id : FImage->Entries[FEntry].Children) {
        const auto& e = FImage->Entries[id];
        if (e.Type == type && OleNamesEqual(e.Name, name)) {
            return id;
        }
    }
    return std::nullopt;
}

int TXLSOleStorage::OpenStorage(std::u16string_view name, TXLSOleStorage& child) const {
    const auto id = FindChild(name, etStorage);
    if (!id) {
        return xrFailed;
    }
    child.FImage = FImage;
    child.FEntry = *id;
    return xrOk;
}

int TXLSOleStorage::OpenStream(std::u16string_view name, TXLSOleStream& stream) const {
    const auto id = FindChild(name, etStream);
    if (!id) {
        return xrFailed;
    }
    OpenEntry(*id, stream);
    return xrOk;
}

void TXLSOleStorage::OpenEntry(std::uint32_t entry, TXLSOleStream& stream) const {
    const auto& e = FImage->Entries[entry];
    stream.FImage = FImage;
    stream.FEntry = entry;
    stream.FSize = e.Size;
    stream.FDeclaredSize = e.DeclaredSize;
    stream.FPosition = 0;
}

bool TXLSOleStorage::IsChild(std::uint32_t entry, std::uint8_t type) const {
    if (!FImage) {
        return false;
    }
    return entry < FImage->Entries.size() && FImage->Entries[entry].Parent == FEntry &&
           FImage->Entries[entry].Type == type;
}

int TXLSOleStorage::OpenStorage(const TXLSOleElement& element, TXLSOleStorage& child) const {
    if (!IsChild(element.EntryId, etStorage)) {
        return xrFailed;
    }
    child.FImage = FImage;
    child.FEntry = element.EntryId;
    return xrOk;
}

int TXLSOleStorage::OpenStream(const TXLSOleElement& element, TXLSOleStream& stream) const {
    if (!IsChild(element.EntryId, etStream)) {
        return xrFailed;
    }
    OpenEntry(element.EntryId, stream);
    return xrOk;
}

// ---- Stream handles -------------------------------------------------------------------------

std::size_t TXLSOleStream::ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) const {
    if (!FImage || position >= FSize) {
        return 0;
    }
    const auto& e = FImage->Entries[FEntry];
    const TSectorArea area = e.InMiniStream ? TSectorArea{FImage->MiniStream, MiniSectorSize, 0}
                                            : TSectorArea{FImage->Bytes, FImage->SectorSize, 1};
    const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), FSize - position);
    std::size_t done = 0;
    while (done < want) {
        const std::uint64_t at = position + done;
        auto index = static_cast<std::size_t>(at / area.UnitSize);
        const auto within = static_cast<std::size_t>(at % area.UnitSize);
        if (index >= e.Sectors.size()) {
            break;
        }
        // Copy a run of consecutive sectors at once (big streams are mostly laid out in runs).
        const std::uint32_t first = e.Sectors[index];
        std::size_t run = 1;
        while (index + run < e.Sectors.size() && e.Sectors[index + run] == first + run &&
               std::uint64_t{run} * area.UnitSize < want - done + within) {
            ++run;
        }
        const std::uint64_t offset = (std::uint64_t{first} + area.FirstUnit) * area.UnitSize;
        // The chain was cut where a sector stops being backed, so the run lies in the base
        // except for a short last sector.
        const std::uint64_t available =
            std::min<std::uint64_t>(std::uint64_t{run} * area.UnitSize, area.Base.size() - offset);
        if (within >= available) {
            break;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(available - within, want - done));
        std::memcpy(buffer.data() + done, area.Base.data() + offset + within, n);
        done += n;
        index += run;
    }
    return done;
}

std::size_t TXLSOleStream::Read(std::span<std::uint8_t> buffer) {
    const std::size_t n = ReadAt(FPosition, buffer);
    FPosition += n;
    return n;
}

std::vector<std::uint8_t> TXLSOleStream::ReadAll() const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(FSize));
    bytes.resize(ReadAt(0, bytes));
    return bytes;
}

std::vector<std::span<const std::uint8_t>> TXLSOleStream::Pieces() const {
    std::vector<std::span<const std::uint8_t>> pieces;
    if (!FImage || FSize == 0) {
        return pieces;
    }
    const auto& e = FImage->Entries[FEntry];
    const TSectorArea area = e.InMiniStream ? TSectorArea{FImage->MiniStream, MiniSectorSize, 0}
                                            : TSectorArea{FImage->Bytes, FImage->SectorSize, 1};
    // The same walk as ReadAt, handing out each run of consecutive sectors instead of copying it.
    std::uint64_t done = 0;
    std::size_t index = 0;
    while (done < FSize && index < e.Sectors.size()) {
        const std::uint32_t first = e.Sectors[index];
        std::size_t run = 1;
        while (index + run < e.Sectors.size() && e.Sectors[index + run] == first + run &&
               std::uint64_t{run} * area.UnitSize < FSize - done) {
            ++run;
        }
        const std::uint64_t offset = (std::uint64_t{first} + area.FirstUnit) * area.UnitSize;
        if (offset >= area.Base.size()) {
            break;
        }
        const auto available = std::min<std::uint64_t>(
            {std::uint64_t{run} * area.UnitSize, area.Base.size() - offset, FSize - done});
        pieces.push_back(area.Base.subspan(static_cast<std::size_t>(offset),
                                           static_cast<std::size_t>(available)));
        done += available;
        index += run;
    }
    return pieces;
}

std::span<const std::uint8_t> TXLSOleStream::ContiguousBytes() const {
    if (!FImage || FSize == 0) {
        return {};
    }
    const auto& e = FImage->Entries[FEntry];
    for (std::size_t i = 1; i < e.Sectors.size(); ++i) {
        if (e.Sectors[i] != e.Sectors[i - 1] + 1) {
            return {};
        }
    }
    const std::span<const std::uint8_t> base =
        e.InMiniStream ? std::span<const std::uint8_t>(FImage->MiniStream) : FImage->Bytes;
    const std::uint64_t unit = e.InMiniStream ? MiniSectorSize : FImage->SectorSize;
    const std::uint64_t first = e.InMiniStream ? e.Sectors[0] : std::uint64_t{e.Sectors[0]} + 1;
    // The chain was cut where a sector stops being backed, so these bytes are all in the base.
    return base.subspan(static_cast<std::size_t>(first * unit), static_cast<std::size_t>(FSize));
}

} // namespace xls
