// The bytes of a whole file, read in one pass: a big workbook is read straight into its final
// buffer (fresh pages from the system, in huge pages where there are any), with no regrowth copy.
#pragma once

#include "xls/model/memory.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace xls {

class TXLSFileBuffer {
public:
    // Reads the whole file, however much it holds by the time it is read (its size beforehand is
    // only a hint: the file may change meanwhile). False when it cannot be opened or read.
    [[nodiscard]] bool Read(const std::filesystem::path& fileName);
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return bytes_.Data(); }

private:
    TXLSGrowingBuffer<std::uint8_t> bytes_;
};

} // namespace xls
