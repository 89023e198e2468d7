// Whole-file reading for the compound file reader.
#include "xls/storage/filebuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace xls {

namespace {

// A fresh buffer of `capacity` bytes holding the first `used` bytes of `old`.
TXLSZeroedArray<std::uint8_t> Regrow(const TXLSZeroedArray<std::uint8_t>& old, std::size_t used,
                                     std::size_t capacity) {
    auto grown = MakeZeroedArray<std::uint8_t>(capacity);
    if (used > 0) {
        std::memcpy(grown.get(), old.get(), used);
    }
    return grown;
}

} // namespace

namespace {

struct TFileCloser {
    void operator()(std::FILE* file) const noexcept { (void)std::fclose(file); }
};

// The C stream rather than a C++ one: a file stream sets up the standard locale machinery on
// first use, a large part of the time a small workbook takes to read.
std::unique_ptr<std::FILE, TFileCloser> OpenForReading(const std::filesystem::path& fileName) {
#if defined(_WIN32)
    return std::unique_ptr<std::FILE, TFileCloser>(_wfopen(fileName.c_str(), L"rb"));
#else
    return std::unique_ptr<std::FILE, TFileCloser>(std::fopen(fileName.c_str(), "rb"));
#endif
}

} // namespace

bool TXLSFileBuffer::Read(const std::filesystem::path& fileName) {
    data_.reset();
    size_ = 0;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        return false;
    }
    const auto in = OpenForReading(fileName);
    if (!in) {
        return false;
    }
    // One byte beyond the expected size, so that an unchanged file ends the first read at its end
    // instead of asking for a bigger buffer.
    const std::uintmax_t hint = std::filesystem::file_size(fileName, ec);
    constexpr std::uintmax_t maxHint = std::numeric_limits<std::size_t>::max() / 4;
    std::size_t capacity =
        ec ? std::size_t{1} << 16 : static_cast<std::size_t>(std::min(hint, maxHint)) + 1;
    TXLSZeroedArray<std::uint8_t> data = Regrow({}, 0, capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            capacity = std::max(capacity * 2, std::size_t{1} << 16);
            data = Regrow(data, used, capacity);
        }
        const std::size_t wanted = capacity - used;
        const std::size_t got = std::fread(data.get() + used, 1, wanted, in.get());
        used += got;
        if (got < wanted) {
            // fread stops short only at the end of the file or on a failure.
            if (std::ferror(in.get()) != 0) {
                return false;
            }
            break;
        }
    }
    data_ = std::move(data);
    size_ = used;
    return true;
}

} // namespace xls
