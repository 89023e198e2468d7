// Whole-file reading for the compound file reader.
#include "xls/storage/filebuffer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace xls {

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

bool TXLSFileBuffer::Read(const std::filesystem::path& fileName, std::size_t headerSize,
                          THeaderCheck headerCheck) {
    FBytes = {};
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
    TXLSGrowingBuffer<std::uint8_t> bytes;
    std::vector<std::uint8_t> header;
    if (headerCheck != nullptr) {
        header.resize(headerSize);
        header.resize(std::fread(header.data(), 1, headerSize, in.get()));
        if (std::ferror(in.get()) != 0 || !headerCheck(header)) {
            return false;
        }
    }
    bytes.Reserve(
        std::max(header.size(), ec ? std::size_t{1} << 16
                                   : static_cast<std::size_t>(std::min(hint, maxHint)) + 1));
    std::copy(header.begin(), header.end(), bytes.Extend(header.size()));
    for (;;) {
        // What room is left, else more (the file grew past its expected size). A small file is
        // read into the room made for it, without a bigger block beside it.
        const std::size_t room = bytes.Capacity() - bytes.Size();
        const std::size_t wanted = room > 0 ? room : std::size_t{1} << 16;
        const std::size_t before = bytes.Size();
        const std::size_t got = std::fread(bytes.Extend(wanted), 1, wanted, in.get());
        bytes.Truncate(before + got);
        if (got < wanted) {
            // fread stops short only at the end of the file or on a failure.
            if (std::ferror(in.get()) != 0) {
                return false;
            }
            break;
        }
    }
    FBytes = std::move(bytes);
    return true;
}

} // namespace xls
