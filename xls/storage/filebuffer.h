// The bytes of a whole file, read in one pass: a big workbook is read straight into its final
// buffer (fresh pages from the system, in huge pages where there are any), with no regrowth copy.
#pragma once

#include "xls/base/memory.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace xls {

class TXLSFileBuffer {
public:
    // Looks at the first bytes of a file (fewer when the file is shorter): true when the rest is
    // worth reading.
    using THeaderCheck = bool (*)(std::span<const std::uint8_t> header);

    // Reads the whole file, however much it holds by the time it is read (its size beforehand is
    // only a hint: the file may change meanwhile). False when it cannot be opened or read. With a
    // header check, its first `headerSize` bytes are read and checked before anything else is
    // taken: a large file that is not of the expected kind costs no more than its header.
    [[nodiscard]] bool Read(const std::filesystem::path& fileName, std::size_t headerSize = 0,
                            THeaderCheck headerCheck = nullptr);
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return FBytes.Data(); }

private:
    TXLSGrowingBuffer<std::uint8_t> FBytes;
};

} // namespace xls
