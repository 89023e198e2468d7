// Compound files (OLE2 structured storage): our own reader and writer, and the storage item classes
// that copy a whole storage subtree into memory and recreate it in another compound file.
//
// Reading: OpenRootStorage reads the whole file into memory and checks its header, FAT, DIFAT,
// mini FAT and directory once; no file handle remains afterwards. Storage and stream handles share
// that in-memory image, so they stay valid however long they are kept. Every sector number, chain,
// size and directory link of the file is untrusted: chains end at a loop, at a sector outside the
// file or at a sector another stream already owns; a stream delivers the smaller of its declared
// size and what its chain reaches; directory links out of range or seen before are ignored.
//
// Writing: TXLSOleWriter collects storages and streams in memory and lays them out as a version 3
// (512-byte sectors) or version 4 (4096-byte sectors) compound file.
#pragma once

#include "xls/base/xlsblob.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

struct TXLSOleImage; // the parsed file, shared by every handle on it

// One element of a storage as enumeration delivers it.
struct TXLSOleElement {
    std::u16string Name;
    bool IsStorage = false;
    // Streams: the size the directory declares (in version 3 files only its low 32 bits count, as
    // the format defines). Reading may deliver fewer bytes when the chain is broken. Storages: 0.
    std::uint64_t Size = 0;
    // Which directory entry this is: lets a caller open exactly the element it enumerated, even
    // when a damaged storage holds two children of the same name.
    std::uint32_t EntryId = 0;
};

// Element names compare without regard to case, as the compound file format defines it: both names
// upper-cased code unit by code unit (simple case mapping), then compared.
[[nodiscard]] char16_t OleUpperCase(char16_t c);
[[nodiscard]] bool OleNamesEqual(std::u16string_view a, std::u16string_view b);

// A read-only stream with a read position, like a platform stream opened for reading.
class TXLSOleStream {
public:
    TXLSOleStream() = default;

    [[nodiscard]] bool IsOpen() const { return FImage != nullptr; }
    // The bytes the stream delivers: min(declared size, what its sector chain reaches).
    [[nodiscard]] std::uint64_t Size() const { return FSize; }
    [[nodiscard]] std::uint64_t DeclaredSize() const { return FDeclaredSize; }
    [[nodiscard]] std::uint64_t Position() const { return FPosition; }
    void Seek(std::uint64_t position) { FPosition = position < FSize ? position : FSize; }

    // Copies up to buffer.size() bytes from the read position and advances it; answers the number
    // of bytes copied (fewer at the end of the stream).
    std::size_t Read(std::span<std::uint8_t> buffer);
    // The whole stream (independent of the read position).
    [[nodiscard]] std::vector<std::uint8_t> ReadAll() const;
    // The whole stream seen in place when its sectors follow each other in the file (the usual
    // layout of big streams); empty otherwise. Valid as long as any handle on the file lives.
    [[nodiscard]] std::span<const std::uint8_t> ContiguousBytes() const;
    // The whole stream seen in place as runs of bytes that follow each other in the file, in
    // stream order (together Size() bytes). Valid as long as any handle on the file lives.
    [[nodiscard]] std::vector<std::span<const std::uint8_t>> Pieces() const;

private:
    friend class TXLSOleStorage;
    std::size_t ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) const;

    std::shared_ptr<const TXLSOleImage> FImage;
    std::uint32_t FEntry = 0;
    std::uint64_t FSize = 0;
    std::uint64_t FDeclaredSize = 0;
    std::uint64_t FPosition = 0;
};

// A storage of an open compound file (the root or a nested one).
class TXLSOleStorage {
public:
    TXLSOleStorage() = default;

    [[nodiscard]] bool IsOpen() const { return FImage != nullptr; }
    [[nodiscard]] std::u16string Name() const;

    // The children in enumeration order: in-order through the directory's sibling tree, as the
    // platform enumerates them. Only storages and streams are listed.
    [[nodiscard]] std::vector<TXLSOleElement> Elements() const;

    // Open a child by case-insensitive name: xrOk, or xrFailed when no child of that kind has it.
    [[nodiscard]] int OpenStorage(std::u16string_view name, TXLSOleStorage& child) const;
    [[nodiscard]] int OpenStream(std::u16string_view name, TXLSOleStream& stream) const;
    // Open an element that Elements() of this storage delivered.
    [[nodiscard]] int OpenStorage(const TXLSOleElement& element, TXLSOleStorage& child) const;
    [[nodiscard]] int OpenStream(const TXLSOleElement& element, TXLSOleStream& stream) const;

private:
    [[nodiscard]] bool IsChild(std::uint32_t entry, std::uint8_t type) const;
    void OpenEntry(std::uint32_t entry, TXLSOleStream& stream) const;
    friend int OpenImage(std::shared_ptr<TXLSOleImage> image, TXLSOleStorage& root);
    [[nodiscard]] std::optional<std::uint32_t> FindChild(std::u16string_view name,
                                                         std::uint8_t type) const;

    std::shared_ptr<const TXLSOleImage> FImage;
    std::uint32_t FEntry = 0;
};

// Open the root storage of a compound file (a UTF-16 name converts through std::filesystem::path):
// xrOk, or xrNotCompound when the file cannot be read or is not a sound compound file (short
// header, bad signature, sector size other than 512 or 4096, unreadable directory). `root` is left
// closed on failure.
[[nodiscard]] int OpenRootStorage(const std::filesystem::path& fileName, TXLSOleStorage& root);
// The same over bytes in memory (copied; the caller's buffer need not outlive the storage).
[[nodiscard]] int OpenRootStorage(std::span<const std::uint8_t> bytes, TXLSOleStorage& root);
[[nodiscard]] int OpenRootStorageImage(std::vector<std::uint8_t>&& bytes, TXLSOleStorage& root);

// ---- Writing -------------------------------------------------------------------------------

class TXLSOleWriter;

// A stream being written: bytes are appended.
class TXLSOleWriteStream {
public:
    TXLSOleWriteStream() = default;
    [[nodiscard]] bool IsOpen() const { return FWriter != nullptr; }
    // Appends the bytes; answers how many were taken (all of them, unless the stream would exceed
    // what the file version can hold).
    std::size_t Write(std::span<const std::uint8_t> bytes);

private:
    friend class TXLSOleWriteStorage;
    TXLSOleWriter* FWriter = nullptr;
    std::uint32_t FNode = 0;
};

// A storage being written.
class TXLSOleWriteStorage {
public:
    TXLSOleWriteStorage() = default;
    [[nodiscard]] bool IsOpen() const { return FWriter != nullptr; }

    // Creates a child storage: xrFailed when the name is invalid or any child already has it.
    [[nodiscard]] int CreateStorage(std::u16string_view name, TXLSOleWriteStorage& child);
    // Creates a stream, replacing (emptying) an existing stream of that name: xrFailed when the
    // name is invalid or a storage has it.
    [[nodiscard]] int CreateStream(std::u16string_view name, TXLSOleWriteStream& stream);
    // Reopens a child storage created before: xrFailed when there is none of that name.
    [[nodiscard]] int OpenStorage(std::u16string_view name, TXLSOleWriteStorage& child);

private:
    friend class TXLSOleWriter;
    TXLSOleWriter* FWriter = nullptr;
    std::uint32_t FNode = 0;
};

// Builds a compound file in memory. Handles point into the writer, so it is neither copied nor
// moved. A valid name has 1 to 31 UTF-16 code units and none of '/', '\\', ':', '!'.
class TXLSOleWriter {
public:
    // sectorSize 512 (version 3) or 4096 (version 4); anything else is taken as 512.
    explicit TXLSOleWriter(std::uint32_t sectorSize = 512);
    TXLSOleWriter(const TXLSOleWriter&) = delete;
    TXLSOleWriter& operator=(const TXLSOleWriter&) = delete;

    [[nodiscard]] TXLSOleWriteStorage Root();
    // The whole file.
    [[nodiscard]] std::vector<std::uint8_t> Save() const;
    // Writes the file: xrOk or xrFailed.
    [[nodiscard]] int SaveToFile(const std::filesystem::path& fileName) const;

    [[nodiscard]] static bool IsValidName(std::u16string_view name);

private:
    friend class TXLSOleWriteStorage;
    friend class TXLSOleWriteStream;

    struct TNode {
        std::u16string Name;
        bool IsStorage = false;
        std::vector<std::uint32_t> Children; // storages: node indices in creation order
        std::vector<std::uint8_t> Data;      // streams
    };
    [[nodiscard]] std::optional<std::uint32_t> FindChild(std::uint32_t parent,
                                                         std::u16string_view name) const;

    std::uint32_t FSectorSize;
    std::vector<TNode> FNodes; // node 0 is the root
};

// ---- Storage items: a storage subtree copied into memory --------------------------------------

// An element of a copied storage tree. Read copies it from an open parent storage; Write recreates
// it inside a storage being written. Both answer xrOk or xrFailed.
class TXLSFileItem {
public:
    explicit TXLSFileItem(std::u16string name) : Name(std::move(name)) {}
    virtual ~TXLSFileItem() = default;
    TXLSFileItem(const TXLSFileItem&) = delete;
    TXLSFileItem& operator=(const TXLSFileItem&) = delete;

    [[nodiscard]] virtual int Read(const TXLSOleStorage& parent) = 0;
    [[nodiscard]] virtual int Write(TXLSOleWriteStorage& parent) const = 0;
    [[nodiscard]] virtual bool IsStorage() const = 0;

    std::u16string Name; // the element's name inside its parent storage
};

class TXLSFileStream : public TXLSFileItem {
public:
    TXLSFileStream(std::u16string name, std::int32_t size)
        : TXLSFileItem(std::move(name)), Size(size) {}

    // Reads Size bytes of the stream `Name` of `parent` into Data; Data's length becomes the number
    // of bytes the stream actually delivered. xrFailed when there is no such stream.
    [[nodiscard]] int Read(const TXLSOleStorage& parent) override;
    // Creates (or replaces) the stream `Name` and writes Data's bytes; a short write is not
    // reported. xrFailed when the stream cannot be created.
    [[nodiscard]] int Write(TXLSOleWriteStorage& parent) const override;
    [[nodiscard]] bool IsStorage() const override { return false; }
    // Reads from a stream already open (Read after its lookup by name).
    [[nodiscard]] int ReadFrom(TXLSOleStream& stream);

    // The size enumeration reported for the stream: the low 32 bits of its declared size.
    std::int32_t Size;
    // The stream's bytes; absent until Read runs.
    std::optional<TXLSBlob> Data;
};

class TXLSFileStorage : public TXLSFileItem {
public:
    explicit TXLSFileStorage(std::u16string name) : TXLSFileItem(std::move(name)) {}
    // Tears the tree down iteratively: a hostile file may nest storages thousands deep.
    ~TXLSFileStorage() override;

    // Opens the child storage `Name` of `parent` and copies its elements, in enumeration order,
    // each as it is appended to Items; stops at the first element that fails (that element stays
    // in Items) and answers its result. xrFailed when the storage cannot be opened. Nested storages
    // are copied with an explicit work stack, so depth costs heap, not call stack.
    [[nodiscard]] int Read(const TXLSOleStorage& parent) override;
    // Creates the child storage `Name` (failing when the name exists) and writes each item into it,
    // stopping at the first failure.
    [[nodiscard]] int Write(TXLSOleWriteStorage& parent) const override;
    [[nodiscard]] bool IsStorage() const override { return true; }

    std::vector<std::unique_ptr<TXLSFileItem>> Items;
};

} // namespace xls
