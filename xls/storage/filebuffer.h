// The bytes of a whole file, read in one pass into memory that is not cleared first: a big
// workbook is read straight into its final buffer, with no zero fill and no regrowth copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace xls {

class TXLSFileBuffer {
public:
    // Reads the whole file, however much it holds by the time it is read (its size beforehand is
    // only a hint: the file may change meanwhile). False when it cannot be opened or read.
    [[nodiscard]] bool Read(const std::filesystem::path& fileName);
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

// A hint that `size` bytes at `data` will be filled at once and kept a while: on Linux the kernel
// is asked to back them with huge pages, which turns thousands of page faults into a few. No
// effect elsewhere, or for small buffers.
void AdviseLargeBuffer(void* data, std::size_t size);

} // namespace xls
