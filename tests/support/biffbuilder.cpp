// Builders for BIFF record streams in tests.
#include "tests/support/biffbuilder.h"

#include <bit>
#include <stdexcept>

namespace lumatick::test {

namespace {
// Appends the low width bytes of value, least significant first; higher bits are dropped, so
// U8(0x1234) writes 0x34.
void PutLE(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}
} // namespace

TBytes& TBytes::U8(unsigned value) {
    PutLE(FData, value, 1);
    return *this;
}
TBytes& TBytes::U16(unsigned value) {
    PutLE(FData, value, 2);
    return *this;
}
TBytes& TBytes::U32(std::uint32_t value) {
    PutLE(FData, value, 4);
    return *this;
}
TBytes& TBytes::F64(double value) {
    // bit_cast writes the double's IEEE-754 bit pattern as 8 little-endian bytes.
    PutLE(FData, std::bit_cast<std::uint64_t>(value), 8);
    return *this;
}
TBytes& TBytes::Zeros(std::size_t count) {
    FData.append(count, '\0');
    return *this;
}
TBytes& TBytes::Raw(std::string_view bytes) {
    FData.append(bytes);
    return *this;
}
TBytes& TBytes::Wide(std::u16string_view text) {
    for (char16_t c : text) {
        PutLE(FData, c, 2);
    }
    return *this;
}
// The count is the byte length of ansi; a flags byte of 0 marks 8-bit characters.
TBytes& TBytes::Str8(std::string_view ansi, bool flagsByte) {
    U8(static_cast<unsigned>(ansi.size()));
    if (flagsByte) {
        U8(0);
    }
    return Raw(ansi);
}
TBytes& TBytes::Str16(std::string_view ansi, bool flagsByte) {
    U16(static_cast<unsigned>(ansi.size()));
    if (flagsByte) {
        U8(0);
    }
    return Raw(ansi);
}
// Flags 1 marks UTF-16; the count is in code units, so "ab" writes 02 01 61 00 62 00.
TBytes& TBytes::Str8Wide(std::u16string_view text) {
    U8(static_cast<unsigned>(text.size())).U8(1);
    return Wide(text);
}
TBytes& TBytes::Str16Wide(std::u16string_view text) {
    U16(static_cast<unsigned>(text.size())).U8(1);
    return Wide(text);
}

// Writes type and body length as 16-bit little-endian fields, then the body; longer bodies throw
// because the length field cannot hold them.
TBiffBuilder& TBiffBuilder::Record(std::uint16_t type, std::string_view body) {
    if (body.size() > 0xFFFF) {
        throw std::length_error("BIFF record body above 65535 bytes");
    }
    PutLE(FStream, type, 2);
    PutLE(FStream, body.size(), 2);
    FStream.append(body);
    return *this;
}

TBiffBuilder& TBiffBuilder::Pieces(std::uint16_t type,
                                   std::initializer_list<std::string_view> pieces) {
    bool first = true;
    for (std::string_view piece : pieces) {
        // Only the first piece carries type; each later piece becomes a CONTINUE record (0x003C),
        // and an empty list writes nothing.
        Record(first ? type : std::uint16_t{0x003C}, piece);
        first = false;
    }
    return *this;
}

TBiffBuilder& TBiffBuilder::Pieces(std::uint16_t type, const std::vector<std::string>& pieces) {
    bool first = true;
    for (const std::string& piece : pieces) {
        Record(first ? type : std::uint16_t{0x003C}, piece);
        first = false;
    }
    return *this;
}

// Cuts are absolute offsets into body, so cuts {3, 7} on a 10-byte body give records of 3, 4 and 3
// bytes.
TBiffBuilder& TBiffBuilder::Split(std::uint16_t type, std::string_view body,
                                  std::initializer_list<std::size_t> cuts) {
    std::size_t from = 0;
    bool first = true;
    for (std::size_t cut : cuts) {
        Record(first ? type : std::uint16_t{0x003C}, body.substr(from, cut - from));
        from = cut;
        first = false;
    }
    // The tail after the last cut is always written; with no cuts first is still true and the
    // whole body forms one typed record.
    return Record(first ? type : std::uint16_t{0x003C}, body.substr(from));
}

TBiffBuilder& TBiffBuilder::Raw(std::string_view bytes) {
    FStream.append(bytes);
    return *this;
}

TBiffBuilder& TBiffBuilder::Bof(std::uint16_t version, std::uint16_t kind) {
    TBytes b;
    b.U16(version).U16(kind);
    // BIFF8 adds two 32-bit fields, 16 bytes in all; other versions stop at 8.
    if (version == 0x0600) {
        b.U16(0x0DBB).U16(0x07CC).U32(0x000100C1).U32(0x00000406); // build, year, history, lowest
    } else {
        b.U16(0x096C).U16(0x07C9); // build, year
    }
    return Record(0x0809, b);
}

TBiffBuilder& TBiffBuilder::Eof() {
    return Record(0x000A, std::string_view{});
}

TBiffBuilder& TBiffBuilder::BoundSheet(std::string_view name, bool biff8, std::uint8_t kind) {
    TBytes b;
    // The 32-bit field and the byte after it are written as 0, then kind, then the name, with a
    // flags byte only when biff8.
    b.U32(0).U8(0).U8(kind).Str8(name, biff8);
    return Record(0x0085, b);
}

TBiffBuilder& TBiffBuilder::Window1(std::uint16_t activeTab, std::uint16_t firstVisibleTab) {
    TBytes b;
    // These fixed values are the same on every call; only the two tab indexes vary.
    b.U16(0x0168).U16(0x001E).U16(0x3A5C).U16(0x23BE).U16(0x0038);
    b.U16(activeTab).U16(firstVisibleTab).U16(1).U16(0x0258);
    return Record(0x003D, b);
}

TBiffBuilder& TBiffBuilder::Number(int row, int col, int xf, double value) {
    TBytes b;
    // Row, column and XF index keep only their low 16 bits.
    b.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(col));
    b.U16(static_cast<unsigned>(xf)).F64(value);
    return Record(0x0203, b);
}

// rk is written as given, already encoded; nothing here converts a number into RK form.
TBiffBuilder& TBiffBuilder::Rk(int row, int col, int xf, std::uint32_t rk) {
    TBytes b;
    b.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(col));
    b.U16(static_cast<unsigned>(xf)).U32(rk);
    return Record(0x027E, b);
}

TBiffBuilder& TBiffBuilder::Blank(int row, int col, int xf) {
    TBytes b;
    b.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(col));
    b.U16(static_cast<unsigned>(xf));
    return Record(0x0201, b);
}

TBiffBuilder& TBiffBuilder::LabelSst(int row, int col, int xf, std::uint32_t index) {
    TBytes b;
    b.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(col));
    b.U16(static_cast<unsigned>(xf)).U32(index);
    return Record(0x00FD, b);
}

TBiffBuilder& TBiffBuilder::Label(int row, int col, int xf, std::string_view ansi, bool biff8) {
    TBytes b;
    b.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(col));
    b.U16(static_cast<unsigned>(xf)).Str16(ansi, biff8);
    return Record(0x0204, b);
}

// Both 32-bit counts equal the number of strings; all strings share one record, so Record throws
// past 65535 bytes.
TBiffBuilder& TBiffBuilder::Sst(const std::vector<std::string>& strings) {
    TBytes b;
    b.U32(static_cast<std::uint32_t>(strings.size()));
    b.U32(static_cast<std::uint32_t>(strings.size()));
    for (const std::string& s : strings) {
        b.Str16(s, true);
    }
    return Record(0x00FC, b);
}

std::string MakeWorkbookStream(std::uint16_t version, const std::vector<std::string>& names,
                               const std::vector<std::string>& sheets,
                               std::string_view extraGlobals) {
    // Only version 0x0600 gives names a flags byte.
    const bool biff8 = version == 0x0600;
    TBiffBuilder b;
    b.Bof(version, 0x0005);
    for (const std::string& name : names) {
        b.BoundSheet(name, biff8);
    }
    b.Window1(0, 0);
    b.Raw(extraGlobals);
    b.Eof();
    // Worksheet substreams are written one per entry of sheets, independent of how many names
    // there are.
    for (const std::string& sheet : sheets) {
        b.Bof(version, 0x0010).Raw(sheet).Eof();
    }
    return b.Stream();
}

} // namespace lumatick::test
