// TXLSBlob and TXLSBlobView: bounded little-endian reads and the blob's append side.
#include "xls/base/xlsblob.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"

#include <algorithm>
#include <limits>

namespace xls {

template <class TDerived>
std::u16string TXLSBlobGetters<TDerived>::ReadString(std::size_t& position, bool oneByteLength,
                                                     bool hasFlags) const {
    // For example, with a one-byte count and flags, the bytes 03 01 give three UTF-16 characters
    // in six bytes, and the position moves 1 + 1 + 6 = 8.
    std::size_t count = 0;
    if (oneByteLength) {
        count = GetByte(position);
        position += 1;
    } else {
        count = GetWord(position);
        position += 2;
    }
    bool wide = false;
    if (hasFlags) {
        wide = (GetByte(position) & 0x01) != 0;
        position += 1;
    }
    // With no flags byte, `wide` stays false and each character is one byte.
    const std::size_t byteCount = wide ? 2 * count : count;
    std::u16string text =
        wide ? GetWideString(position, byteCount) : AnsiToWide(GetAnsiString(position, byteCount));
    position += byteCount;
    return text;
}

// These explicit instantiations pair with the extern declarations in the header, so other files
// use this one copy of the template.
template class TXLSBlobGetters<TXLSBlob>;
template class TXLSBlobGetters<TXLSBlobView>;

TXLSBlob TXLSBlob::FromBytes(std::span<const std::uint8_t> bytes) {
    TXLSBlob blob;
    blob.AddBytes(bytes);
    return blob;
}

void TXLSBlob::Reserve(std::size_t extra) {
    // Length and Capacity are 32-bit; a blob never grows past 4 GiB - 1.
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    // For example, with a length of 10 and a capacity of 16, adding 10 needs 20 and grows the
    // buffer to max(20, 32) = 32. The new bytes are zero, since vector::resize value-initializes
    // them.
    const std::size_t needed = std::min<std::size_t>(std::size_t{FLength} + extra, limit);
    if (needed <= FBytes.size()) {
        return;
    }
    const std::size_t grown = std::min(limit, std::max(needed, 2 * FBytes.size()));
    FBytes.resize(grown);
}

void TXLSBlob::AddBytes(std::span<const std::uint8_t> bytes) {
    Reserve(bytes.size());
    // Room is short of the input only when the 4 GiB - 1 cap stopped the growth; then only the
    // bytes that fit are copied.
    const std::size_t room = FBytes.size() - FLength;
    const std::size_t n = std::min(room, bytes.size());
    std::copy_n(bytes.begin(), n, FBytes.begin() + FLength);
    FLength += static_cast<std::uint32_t>(n);
}

void TXLSBlob::AddLittleEndian(std::uint64_t value, std::size_t width) {
    std::uint8_t bytes[8] = {};
    // Lowest byte first: 0x1234 at width 2 is written as 34 12.
    for (std::size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    AddBytes(std::span<const std::uint8_t>(bytes, width));
}

bool TXLSBlob::PutLittleEndian(std::size_t offset, std::uint64_t value, std::size_t width) {
    // Width is checked against the remaining length rather than computing offset + width, so a
    // huge offset cannot wrap past the check.
    if (offset > FLength || width > FLength - offset) {
        return false;
    }
    for (std::size_t i = 0; i < width; ++i) {
        FBytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return true;
}

void TXLSBlob::AddByte(std::uint8_t value) {
    AddLittleEndian(value, 1);
}
void TXLSBlob::AddWord(std::uint16_t value) {
    AddLittleEndian(value, 2);
}
void TXLSBlob::AddLong(std::uint32_t value) {
    AddLittleEndian(value, 4);
}
void TXLSBlob::AddDouble(double value) {
    AddLittleEndian(std::bit_cast<std::uint64_t>(value), 8);
}

void TXLSBlob::AddAnsiString(std::string_view text) {
    AddBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                           text.size()));
}

void TXLSBlob::AddWideString(std::u16string_view text) {
    // Growing once up front spares the per-character appends from regrowing the buffer on a long
    // text.
    Reserve(2 * text.size());
    for (const char16_t c : text) {
        AddLittleEndian(c, 2);
    }
}

bool TXLSBlob::PutWord(std::size_t offset, std::uint16_t value) {
    return PutLittleEndian(offset, value, 2);
}
bool TXLSBlob::PutLong(std::size_t offset, std::uint32_t value) {
    return PutLittleEndian(offset, value, 4);
}

} // namespace xls
