// The workbook stream being written (see biffwriter.h).
#include "xls/write/biffwriter.h"

#include <algorithm>
#include <bit>

namespace xls {

// Remembers where the header starts and writes the id with a zero length, so BodySize counts from
// four bytes past FRecordStart.
void TXLSStreamWriter::Begin(std::uint16_t id) {
    FRecordStart = FData.size();
    U16(id);
    U16(0);
}

// FRecordStart holds one position, so only the record opened last can be closed and records cannot
// nest. An overlong body still gets a length, capped at BiffMaxBody, and Failed reports it.
void TXLSStreamWriter::End() {
    const std::size_t body = BodySize();
    if (body > BiffMaxBody) {
        FFailed = true;
    }
    PatchU16(FRecordStart + 2, static_cast<std::uint32_t>(std::min(body, BiffMaxBody)));
}

void TXLSStreamWriter::Record(std::uint16_t id, std::span<const std::uint8_t> body) {
    Begin(id);
    Bytes(body);
    End();
}

// The step is the largest multiple of unit not above BiffMaxBody: for unit 3, 8224 % 3 is 1, so
// each piece holds 8223 bytes. Unit 0 means pieces of BiffMaxBody. The first piece carries id and
// the rest BiffContinueId. The loop tests after writing, so an empty body still yields one empty
// record.
void TXLSStreamWriter::Continued(std::uint16_t id, std::span<const std::uint8_t> body,
                                 std::size_t unit) {
    const std::size_t step = unit == 0 ? BiffMaxBody : BiffMaxBody - BiffMaxBody % unit;
    std::size_t at = 0;
    std::uint16_t recordId = id;
    do {
        const std::size_t n = std::min(step, body.size() - at);
        Record(recordId, body.subspan(at, n));
        at += n;
        recordId = BiffContinueId;
    } while (at < body.size());
}

// The double's bits go low 32-bit word first, so all eight bytes are little-endian.
void TXLSStreamWriter::F64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    U32(static_cast<std::uint32_t>(bits));
    U32(static_cast<std::uint32_t>(bits >> 32));
}

void TXLSStreamWriter::Chars(std::u16string_view text, bool compressed) {
    if (compressed) {
        for (const char16_t c : text) {
            // Only the low byte of each character is written, so the compressed form is exact only
            // for text that passes Compressible.
            U8(c);
        }
    } else {
        for (const char16_t c : text) {
            U16(c);
        }
    }
}

void TXLSStreamWriter::String16(std::u16string_view text) {
    const bool compressed = Compressible(text);
    U16(static_cast<std::uint32_t>(text.size()));
    // Flags byte: 0 for one byte per character, 1 for UTF-16.
    U8(compressed ? 0 : 1);
    Chars(text, compressed);
}

void TXLSStreamWriter::String8(std::u16string_view text) {
    const bool compressed = Compressible(text);
    U8(static_cast<std::uint32_t>(text.size()));
    U8(compressed ? 0 : 1);
    Chars(text, compressed);
}

void TXLSStreamWriter::CountedWide(std::u16string_view text) {
    // For u"ab" this writes 3, then 'a', 'b' and 0 as UTF-16: 4 + 6 bytes.
    U32(static_cast<std::uint32_t>(text.size() + 1));
    Chars(text, false);
    U16(0);
}

void TXLSStreamWriter::PatchU32(std::size_t at, std::uint32_t v) {
    PatchU16(at, v);
    PatchU16(at + 2, v >> 16);
}

// A position whose two bytes are not yet in the stream is ignored, so nothing is written past the
// end.
void TXLSStreamWriter::PatchU16(std::size_t at, std::uint32_t v) {
    if (at + 2 <= FData.size()) {
        FData[at] = static_cast<std::uint8_t>(v);
        FData[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
}

bool Compressible(std::u16string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
}

} // namespace xls
