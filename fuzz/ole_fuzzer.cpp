// Fuzz target: the compound-file layer alone. Opens the bytes as a compound file, enumerates every
// storage, reads every stream whole and in pieces, copies each top-level storage into memory the
// way the reader keeps the macro project, writes the copy into a new compound file and reopens it.
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void ReadStream(const xls::TXLSOleStorage& storage, const xls::TXLSOleElement& element) {
    xls::TXLSOleStream stream;
    if (storage.OpenStream(element, stream) != xls::xrOk) {
        return;
    }
    const std::vector<std::uint8_t> all = stream.ReadAll();
    if (all.size() != stream.Size() || stream.Size() > stream.DeclaredSize()) {
        std::abort(); // a stream delivers exactly min(declared size, what its chain reaches)
    }
    // Piecewise reads from a few positions must agree with the whole.
    std::array<std::uint8_t, 700> piece{};
    for (const std::uint64_t at : {std::uint64_t{0}, stream.Size() / 2, stream.Size()}) {
        stream.Seek(at);
        const std::size_t got = stream.Read(piece);
        for (std::size_t i = 0; i < got; ++i) {
            if (piece[i] != all[static_cast<std::size_t>(at) + i]) {
                std::abort();
            }
        }
    }
    const auto contiguous = stream.ContiguousBytes();
    if (!contiguous.empty() && contiguous.size() != all.size()) {
        std::abort();
    }
}

// Every storage and stream, depth-first with an explicit stack (the tree comes from the file).
void WalkTree(const xls::TXLSOleStorage& root) {
    std::vector<xls::TXLSOleStorage> pending = {root};
    while (!pending.empty()) {
        const xls::TXLSOleStorage storage = pending.back();
        pending.pop_back();
        for (const auto& element : storage.Elements()) {
            if (element.IsStorage) {
                xls::TXLSOleStorage child;
                if (storage.OpenStorage(element, child) == xls::xrOk) {
                    pending.push_back(child);
                }
            } else {
                ReadStream(storage, element);
            }
        }
    }
}

// The copy the reader makes of the macro-project storage, for each storage below the root, then
// written out and read back.
void CopyStorages(const xls::TXLSOleStorage& root) {
    for (const auto& element : root.Elements()) {
        if (!element.IsStorage) {
            continue;
        }
        xls::TXLSFileStorage copy(element.Name);
        if (copy.Read(root) != xls::xrOk) {
            continue;
        }
        xls::TXLSOleWriter writer;
        auto target = writer.Root();
        if (copy.Write(target) != xls::xrOk) {
            continue;
        }
        xls::TXLSOleStorage reopened;
        if (xls::OpenRootStorage(std::span<const std::uint8_t>(writer.Save()), reopened) !=
            xls::xrOk) {
            std::abort(); // our own writer's output must always open
        }
        WalkTree(reopened);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xls::TXLSOleStorage root;
    const int result = xls::OpenRootStorage(std::span<const std::uint8_t>(data, size), root);
    if (result != xls::xrOk) {
        if (result != xls::xrNotCompound || root.IsOpen()) {
            std::abort();
        }
        return 0;
    }
    WalkTree(root);
    CopyStorages(root);
    return 0;
}
