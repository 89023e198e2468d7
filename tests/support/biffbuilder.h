// Builders for BIFF record streams in tests: a little-endian byte composer, and a stream builder
// that writes records, splits a record into CONTINUE pieces at chosen bytes, and frames substreams
// with BOF/EOF. The result is the bare BIFF stream (the "Workbook"/"Book" stream contents).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumatick::test {

// Bytes of a record body, composed field by field (little-endian).
class TBytes {
public:
    TBytes() = default;

    TBytes& U8(unsigned value);
    TBytes& U16(unsigned value);
    TBytes& U32(std::uint32_t value);
    TBytes& F64(double value);
    TBytes& Zeros(std::size_t count);
    // Bytes as they stand (8-bit characters are Windows-1252 bytes).
    TBytes& Raw(std::string_view bytes);
    TBytes& Raw(const TBytes& other) { return Raw(other.Data()); }
    // UTF-16 little-endian code units, no count, no terminator.
    TBytes& Wide(std::u16string_view text);

    // BIFF counted strings. Str8: an 8-bit count; Str16: a 16-bit count. With a flags byte (BIFF8
    // style) the characters are UTF-16 when `wide`, else 8-bit; without one they are 8-bit.
    TBytes& Str8(std::string_view ansi, bool flagsByte);
    TBytes& Str16(std::string_view ansi, bool flagsByte);
    TBytes& Str8Wide(std::u16string_view text);  // 8-bit count, flags 1, UTF-16
    TBytes& Str16Wide(std::u16string_view text); // 16-bit count, flags 1, UTF-16

    const std::string& Data() const { return FData; }
    std::size_t Size() const { return FData.size(); }

private:
    std::string FData;
};

// A BIFF record stream under construction.
class TBiffBuilder {
public:
    // One record with this body (which may be empty).
    TBiffBuilder& Record(std::uint16_t type, std::string_view body);
    TBiffBuilder& Record(std::uint16_t type, const TBytes& body) {
        return Record(type, body.Data());
    }
    // A record followed by CONTINUE records: pieces[0] is the record's body, every further piece
    // the body of one CONTINUE record (so a piece can start with a byte of its own, such as the
    // flags byte of a shared string that continues).
    TBiffBuilder& Pieces(std::uint16_t type, std::initializer_list<std::string_view> pieces);
    TBiffBuilder& Pieces(std::uint16_t type, const std::vector<std::string>& pieces);
    // A body cut at the given offsets (ascending) into the record and CONTINUE records.
    TBiffBuilder& Split(std::uint16_t type, std::string_view body,
                        std::initializer_list<std::size_t> cuts);
    // Bytes appended as they stand (a truncated header or body, filler after the last EOF).
    TBiffBuilder& Raw(std::string_view bytes);

    // BOF with a version (0x0500, 0x0600, ...) and a substream kind (0x0005 globals, 0x0010
    // worksheet, 0x0020 chart); 16 bytes in BIFF8, 8 bytes otherwise.
    TBiffBuilder& Bof(std::uint16_t version, std::uint16_t kind);
    TBiffBuilder& Eof();

    // Frequent records. `biff8` chooses the string layout (flags byte or none).
    TBiffBuilder& BoundSheet(std::string_view name, bool biff8, std::uint8_t kind = 0);
    TBiffBuilder& Window1(std::uint16_t activeTab, std::uint16_t firstVisibleTab);
    TBiffBuilder& Number(int row, int col, int xf, double value);
    TBiffBuilder& Rk(int row, int col, int xf, std::uint32_t rk);
    TBiffBuilder& Blank(int row, int col, int xf);
    TBiffBuilder& LabelSst(int row, int col, int xf, std::uint32_t index);
    // BIFF8 LABEL with 8-bit characters (flags 0); BIFF5 LABEL without flags byte.
    TBiffBuilder& Label(int row, int col, int xf, std::string_view ansi, bool biff8);
    // An SST of 8-bit strings, all in one record (no runs, no phonetic blocks).
    TBiffBuilder& Sst(const std::vector<std::string>& strings);

    const std::string& Stream() const { return FStream; }
    std::span<const std::uint8_t> Bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(FStream.data()), FStream.size()};
    }

private:
    std::string FStream;
};

// A minimal workbook stream: globals BOF, one BOUNDSHEET per name, WINDOW1 (0, 0), the extra
// globals bytes, EOF; then one worksheet substream per name whose records are `sheets[i]` (a
// stream fragment built with another TBiffBuilder), each framed with BOF/EOF.
std::string MakeWorkbookStream(std::uint16_t version, const std::vector<std::string>& names,
                               const std::vector<std::string>& sheets,
                               std::string_view extraGlobals = {});

} // namespace lumatick::test
