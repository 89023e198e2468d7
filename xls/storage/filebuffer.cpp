// Whole-file reading for the compound file reader.
#include "xls/storage/filebuffer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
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

bool TXLSFileBuffer::Read(const std::filesystem::path& fileName) {
    data_.reset();
    size_ = 0;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        return false;
    }
    std::ifstream in(fileName, std::ios::binary);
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
        in.read(reinterpret_cast<char*>(data.get() + used),
                static_cast<std::streamsize>(capacity - used));
        used += static_cast<std::size_t>(in.gcount());
        if (!in) {
            break;
        }
    }
    if (in.bad()) {
        return false;
    }
    data_ = std::move(data);
    size_ = used;
    return true;
}

} // namespace xls
