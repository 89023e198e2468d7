// TXLSFileStream and TXLSFileStorage: a storage subtree copied into memory and written back out.
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

namespace xls {

// The blob's side of writing: defined with the streams it writes to, so that the byte buffer
// itself depends on nothing of the compound-file layer.
int TXLSBlob::WriteToStream(TXLSOleWriteStream& stream) const {
    return stream.Write(Bytes()) == Length() ? xrOk : xrFailed;
}

int TXLSFileStream::Read(const TXLSOleStorage& parent) {
    Data.emplace();
    TXLSOleStream stream;
    if (parent.OpenStream(Name, stream) != xrOk) {
        return xrFailed;
    }
    return ReadFrom(stream);
}

int TXLSFileStream::ReadFrom(TXLSOleStream& stream) {
    // Size comes from the directory and may be anything up to 4 GiB; the buffer holds only what the
    // stream can deliver, which is bounded by the file.
    const std::uint64_t wanted = static_cast<std::uint32_t>(Size);
    const auto capacity = static_cast<std::uint32_t>(std::min(wanted, stream.Size()));
    Data.emplace(capacity);
    const std::size_t got = stream.Read(Data->Buffer());
    Data->SetLength(static_cast<std::uint32_t>(got));
    return xrOk;
}

int TXLSFileStream::Write(TXLSOleWriteStorage& parent) const {
    TXLSOleWriteStream stream;
    if (parent.CreateStream(Name, stream) != xrOk) {
        return xrFailed;
    }
    if (Data) {
        (void)Data->WriteToStream(stream); // a short write is not reported
    }
    return xrOk;
}

TXLSFileStorage::~TXLSFileStorage() {
    std::vector<std::unique_ptr<TXLSFileItem>> pending = std::move(Items);
    while (!pending.empty()) {
        std::unique_ptr<TXLSFileItem> item = std::move(pending.back());
        pending.pop_back();
        if (item->IsStorage()) {
            auto& storage = static_cast<TXLSFileStorage&>(*item);
            for (auto& child : storage.Items) {
                pending.push_back(std::move(child));
            }
            storage.Items.clear();
        }
    } // each item dies here with no children left
}

int TXLSFileStorage::Read(const TXLSOleStorage& parent) {
    struct TFrame {
        TXLSFileStorage* Target;
        TXLSOleStorage Storage;
        std::vector<TXLSOleElement> Elements;
        std::size_t Next = 0;
    };
    TXLSOleStorage self;
    if (parent.OpenStorage(Name, self) != xrOk) {
        return xrFailed;
    }
    std::vector<TFrame> stack;
    stack.push_back({this, self, self.Elements(), 0});
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Elements.size()) {
            stack.pop_back();
            continue;
        }
        const TXLSOleElement& element = frame.Elements[frame.Next++];
        // Each element is opened as the one enumerated (not looked up again by name), so every
        // directory entry is copied at most once and the copy stays within the file's size.
        if (element.IsStorage) {
            auto child = std::make_unique<TXLSFileStorage>(element.Name);
            TXLSFileStorage* target = child.get();
            frame.Target->Items.push_back(std::move(child));
            TXLSOleStorage storage;
            if (frame.Storage.OpenStorage(element, storage) != xrOk) {
                return xrFailed;
            }
            auto elements = storage.Elements();
            stack.push_back({target, std::move(storage), std::move(elements), 0});
        } else {
            // Enumeration reports the low 32 bits of the size.
            auto child = std::make_unique<TXLSFileStream>(
                element.Name, static_cast<std::int32_t>(static_cast<std::uint32_t>(element.Size)));
            TXLSFileStream* target = child.get();
            frame.Target->Items.push_back(std::move(child));
            target->Data.emplace();
            TXLSOleStream stream;
            if (frame.Storage.OpenStream(element, stream) != xrOk) {
                return xrFailed;
            }
            if (const int result = target->ReadFrom(stream); result != xrOk) {
                return result;
            }
        }
    }
    return xrOk;
}

int TXLSFileStorage::Write(TXLSOleWriteStorage& parent) const {
    struct TFrame {
        const TXLSFileStorage* Source;
        TXLSOleWriteStorage Storage;
        std::size_t Next = 0;
    };
    TXLSOleWriteStorage self;
    if (parent.CreateStorage(Name, self) != xrOk) {
        return xrFailed;
    }
    std::vector<TFrame> stack;
    stack.push_back({this, self, 0});
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Source->Items.size()) {
            stack.pop_back();
            continue;
        }
        const TXLSFileItem& item = *frame.Source->Items[frame.Next++];
        if (item.IsStorage()) {
            TXLSOleWriteStorage storage;
            if (frame.Storage.CreateStorage(item.Name, storage) != xrOk) {
                return xrFailed;
            }
            stack.push_back({static_cast<const TXLSFileStorage*>(&item), storage, 0});
        } else if (const int result = item.Write(frame.Storage); result != xrOk) {
            return result;
        }
    }
    return xrOk;
}

} // namespace xls
