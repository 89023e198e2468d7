// The workbook stream being written: records appended with their headers, each body checked
// against BIFF8's limit, long bodies of the records that allow it cut into CONTINUE records, and
// the BIFF8 forms of a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace xls {

// The largest record body BIFF8 allows; longer data goes on in CONTINUE records.
inline constexpr std::size_t BiffMaxBody = 8224;
inline constexpr std::uint16_t BiffContinueId = 0x003C;

class TXLSStreamWriter {
public:
    // Opens a record: its header, with the length patched by End.
    void Begin(std::uint16_t id);
    // Closes the open record. A body beyond BiffMaxBody marks the stream failed: no record may
    // be longer, and the callers cut their records before that.
    void End();
    // A record whose body is given whole.
    void Record(std::uint16_t id, std::span<const std::uint8_t> body);
    // A record that may continue: the body cut into the record and CONTINUE records at
    // BiffMaxBody, or at a multiple of `unit` bytes below it (entries are never cut).
    void Continued(std::uint16_t id, std::span<const std::uint8_t> body, std::size_t unit = 1);

    void U8(std::uint32_t v) { FData.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(std::uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void F64(double v);
    void Bytes(std::span<const std::uint8_t> bytes) {
        FData.insert(FData.end(), bytes.begin(), bytes.end());
    }
    void Zeros(std::size_t n) { FData.insert(FData.end(), n, 0); }
    // Characters alone: one byte each when compressed, else UTF-16.
    void Chars(std::u16string_view text, bool compressed);
    // The BIFF8 texts: a 16-bit (or 8-bit) character count, the flags byte, the characters,
    // compressed when every character fits a byte.
    void String16(std::u16string_view text);
    void String8(std::u16string_view text);
    // UTF-16 characters and a terminating zero, after a 32-bit count that includes the zero.
    void CountedWide(std::u16string_view text);

    // Bytes of the open record's body so far; room left below BiffMaxBody.
    std::size_t BodySize() const { return FData.size() - FRecordStart - 4; }
    std::size_t Room() const { return BodySize() >= BiffMaxBody ? 0 : BiffMaxBody - BodySize(); }
    // The stream position of the next byte, and of the open record's header.
    std::size_t Position() const { return FData.size(); }
    std::size_t RecordStart() const { return FRecordStart; }
    void PatchU32(std::size_t at, std::uint32_t v);
    void PatchU16(std::size_t at, std::uint32_t v);

    bool Failed() const { return FFailed; }
    std::vector<std::uint8_t>& Data() { return FData; }
    const std::vector<std::uint8_t>& Data() const { return FData; }

private:
    std::vector<std::uint8_t> FData;
    std::size_t FRecordStart = 0;
    bool FFailed = false;
};

// Whether every character fits the compressed form (U+0000..U+00FF: the low bytes of UTF-16,
// not the ANSI code page).
bool Compressible(std::u16string_view text) noexcept;

// Bytes a BIFF8 text takes after its count and flags byte.
inline std::size_t CharBytes(std::u16string_view text) {
    return Compressible(text) ? text.size() : 2 * text.size();
}

} // namespace xls
