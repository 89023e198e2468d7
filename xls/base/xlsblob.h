// TXLSBlob, the byte buffer that holds one record body (and compound-file stream contents), and
// TXLSBlobView, the same getters over bytes owned by someone else (a record body seen in place).
//
// Every multi-byte value is little-endian. The getters never read outside the buffer: a byte at or
// beyond Length() reads as 0 and sets a sticky over-read flag, so a handler can read a run of fixed
// fields and check once whether the record was long enough.
#pragma once

#include "xls/base/codepage.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

class TXLSOleWriteStream;

// The getters shared by TXLSBlob and TXLSBlobView. Offsets are absolute byte offsets from the start
// of the buffer; they are std::size_t so that 64-bit cursor arithmetic never wraps before the
// check.
template <class TDerived> class TXLSBlobGetters {
public:
    // Unsigned 8-bit value.
    [[nodiscard]] std::uint8_t GetByte(std::size_t offset) const {
        return static_cast<std::uint8_t>(GetLittleEndian(offset, 1));
    }
    // Unsigned 16-bit little-endian value.
    [[nodiscard]] std::uint16_t GetWord(std::size_t offset) const {
        return static_cast<std::uint16_t>(GetLittleEndian(offset, 2));
    }
    // 32-bit little-endian value; callers take it as signed or unsigned as the field requires.
    [[nodiscard]] std::uint32_t GetLong(std::size_t offset) const {
        return static_cast<std::uint32_t>(GetLittleEndian(offset, 4));
    }
    [[nodiscard]] std::int32_t GetSignedLong(std::size_t offset) const {
        return static_cast<std::int32_t>(GetLong(offset));
    }
    // 64-bit IEEE 754 value stored little-endian.
    [[nodiscard]] double GetDouble(std::size_t offset) const {
        return std::bit_cast<double>(GetLittleEndian(offset, 8));
    }

    // `count` bytes as an 8-bit string. Bytes beyond Length() are not there: the string is cut
    // short and the over-read flag is set.
    [[nodiscard]] std::string GetAnsiString(std::size_t offset, std::size_t count) const {
        const auto bytes = Take(offset, count);
        return std::string(bytes.begin(), bytes.end());
    }

    // byteCount / 2 UTF-16 code units (little-endian; a final odd byte is ignored). Cut short at
    // Length() like GetAnsiString.
    [[nodiscard]] std::u16string GetWideString(std::size_t offset, std::size_t byteCount) const {
        std::u16string text;
        GetTextInto(offset, byteCount, true, text);
        return text;
    }

    // `byteCount` bytes of characters into `out`, replacing what it held: UTF-16 when `wide` (as
    // GetWideString), else 8-bit through the ANSI code page. Cut short at Length() like the
    // getters above. The reader decodes every inline cell text into one buffer this way.
    void GetTextInto(std::size_t offset, std::size_t byteCount, bool wide,
                     std::u16string& out) const {
        if (!wide) {
            const auto bytes = Take(offset, byteCount);
            AnsiToWideInto(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
            return;
        }
        const auto bytes = Take(offset, byteCount & ~std::size_t{1});
        out.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
    }

    // A counted string at `position`: the character count (one byte when `oneByteLength`, else 16
    // bits), then, when `hasFlags`, one flags byte whose bit 0 chooses UTF-16 characters (2 bytes
    // each) over 8-bit ones; without a flags byte the characters are 8-bit. 8-bit characters go
    // through the ANSI code page (Windows-1252). The position ends just after the last character,
    // even when the string runs past Length() (what is missing is not read; the flag is set).
    std::u16string ReadString(std::size_t& position, bool oneByteLength, bool hasFlags) const;

    // The first Length() bytes.
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return Self().Used(); }

    // Whether any getter was asked for a byte at or beyond Length() since the last ClearOverRead.
    [[nodiscard]] bool OverRead() const { return FOverRead; }
    void ClearOverRead() const { FOverRead = false; }

protected:
    TXLSBlobGetters() = default;

    // `count` bytes from `offset`, or the part of them inside the buffer (the flag set when cut).
    [[nodiscard]] std::span<const std::uint8_t> Take(std::size_t offset, std::size_t count) const {
        const auto used = Self().Used();
        if (offset > used.size()) {
            FOverRead = FOverRead || count > 0;
            return {};
        }
        if (count > used.size() - offset) {
            FOverRead = true;
            count = used.size() - offset;
        }
        return used.subspan(offset, count);
    }

    // Up to 8 bytes as a little-endian number; a byte outside the buffer counts as 0.
    [[nodiscard]] std::uint64_t GetLittleEndian(std::size_t offset, std::size_t width) const {
        const auto used = Self().Used();
        std::uint64_t value = 0;
        if (offset <= used.size() && width <= used.size() - offset) {
            // The whole field is there: on a little-endian machine, one load (the width is a
            // constant wherever the getters are inlined).
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&value, used.data() + offset, width);
                return value;
            }
        }
        const auto bytes = Take(offset, width);
        for (std::size_t i = bytes.size(); i-- > 0;) {
            value = (value << 8) | bytes[i];
        }
        return value;
    }

private:
    const TDerived& Self() const { return static_cast<const TDerived&>(*this); }

    // Reading is logically const; the flag only records that a read fell short.
    mutable bool FOverRead = false;
};

// A non-owning view of bytes with the blob's getters. The bytes must outlive the view.
class TXLSBlobView : public TXLSBlobGetters<TXLSBlobView> {
public:
    TXLSBlobView() = default;
    explicit TXLSBlobView(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}

    [[nodiscard]] std::uint32_t Length() const { return static_cast<std::uint32_t>(FBytes.size()); }
    // The view of `count` bytes from `offset`, cut at the end of this one.
    [[nodiscard]] TXLSBlobView Sub(std::size_t offset, std::size_t count) const {
        return TXLSBlobView(Take(offset, count));
    }

private:
    friend class TXLSBlobGetters<TXLSBlobView>;
    std::span<const std::uint8_t> Used() const { return FBytes; }
    std::span<const std::uint8_t> FBytes;
};

// An owned byte buffer: `Capacity` bytes allocated, the first `Length` of them in use. For writing,
// Length is also the append position; appending grows the buffer.
class TXLSBlob : public TXLSBlobGetters<TXLSBlob> {
public:
    TXLSBlob() = default;
    // Allocates `capacity` bytes (none when 0); Length() is 0.
    explicit TXLSBlob(std::uint32_t capacity) : FBytes(capacity) {}
    // A blob holding a copy of `bytes`, all of them in use.
    static TXLSBlob FromBytes(std::span<const std::uint8_t> bytes);

    [[nodiscard]] std::uint32_t Capacity() const {
        return static_cast<std::uint32_t>(FBytes.size());
    }
    [[nodiscard]] std::uint32_t Length() const { return FLength; }
    // Length := the smaller of n and Capacity().
    void SetLength(std::uint32_t n) { FLength = n < Capacity() ? n : Capacity(); }

    // The whole allocation, for filling the blob from a stream before SetLength.
    [[nodiscard]] std::span<std::uint8_t> Buffer() { return FBytes; }
    [[nodiscard]] TXLSBlobView View() const { return TXLSBlobView(Used()); }

    // Writer side: append at Length() and advance it, growing the buffer as needed.
    void AddByte(std::uint8_t value);
    void AddWord(std::uint16_t value);            // little-endian
    void AddLong(std::uint32_t value);            // little-endian
    void AddDouble(double value);                 // IEEE 754, little-endian
    void AddAnsiString(std::string_view text);    // the bytes as they are
    void AddWideString(std::u16string_view text); // UTF-16 little-endian, no terminator
    void AddBytes(std::span<const std::uint8_t> bytes);
    void AddBlob(const TXLSBlob& other) { AddBytes(other.Bytes()); }
    // Overwrite a field already written; a field not wholly inside Length() is left alone (false).
    bool PutWord(std::size_t offset, std::uint16_t value);
    bool PutLong(std::size_t offset, std::uint32_t value);

    // Writes the first Length() bytes to a compound-file stream: 1 when all were written, else -1.
    // Defined by the compound-file layer (xls/storage), which this buffer does not depend on.
    [[nodiscard]] int WriteToStream(TXLSOleWriteStream& stream) const;

private:
    friend class TXLSBlobGetters<TXLSBlob>;
    std::span<const std::uint8_t> Used() const {
        return std::span<const std::uint8_t>(FBytes).first(FLength);
    }
    void AddLittleEndian(std::uint64_t value, std::size_t width);
    bool PutLittleEndian(std::size_t offset, std::uint64_t value, std::size_t width);
    void Reserve(std::size_t extra);

    std::vector<std::uint8_t> FBytes; // size() is the capacity
    std::uint32_t FLength = 0;
};

extern template class TXLSBlobGetters<TXLSBlob>;
extern template class TXLSBlobGetters<TXLSBlobView>;

} // namespace xls
