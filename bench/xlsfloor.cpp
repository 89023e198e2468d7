// xlsfloor: the least work a full read of a workbook can do, as a yardstick for the reader.
//
// It walks the BIFF records of the workbook stream once and decodes every cell value into one flat
// array (no workbook model, no formats, no formulas compiled): NUMBER, RK, MULRK, LABELSST (the
// string index), LABEL, BOOLERR and the cached result of FORMULA (with the STRING record that
// carries a text result). The shared string table is decoded to UTF-16 into one character pool,
// so the floor includes the text work every reader must do. What the reader spends beyond this
// program is the price of the model.
//
// Usage: xlsfloor FILE          a compound file with a "Workbook" or "Book" stream
//        xlsfloor --stream FILE a bare BIFF stream (as extracted by a compound-file tool)
// Prints one line of counts and a checksum, so that no work can be optimised away.
#include "xls/base/biffrecords.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A bounded little-endian view of bytes, the same getters as the library's blob view but all
// inline, so that the floor pays nothing for the byte access itself. A byte beyond the end reads
// as 0, so a short record yields zeros instead of a read out of bounds.
class TBytes {
public:
    TBytes() = default;
    explicit TBytes(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}

    [[nodiscard]] std::size_t Length() const { return FBytes.size(); }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return FBytes; }
    // `count` bytes from `offset`, cut at the end.
    [[nodiscard]] TBytes Sub(std::size_t offset, std::size_t count) const {
        if (offset > FBytes.size()) {
            return {};
        }
        return TBytes(FBytes.subspan(offset, std::min(count, FBytes.size() - offset)));
    }
    [[nodiscard]] std::uint8_t GetByte(std::size_t offset) const {
        return offset < FBytes.size() ? FBytes[offset] : 0;
    }
    [[nodiscard]] std::uint16_t GetWord(std::size_t offset) const {
        return static_cast<std::uint16_t>(Get(offset, 2));
    }
    [[nodiscard]] std::uint32_t GetLong(std::size_t offset) const {
        return static_cast<std::uint32_t>(Get(offset, 4));
    }
    [[nodiscard]] double GetDouble(std::size_t offset) const {
        return std::bit_cast<double>(Get(offset, 8));
    }

private:
    [[nodiscard]] std::uint64_t Get(std::size_t offset, std::size_t width) const {
        if (offset > FBytes.size() || width > FBytes.size() - offset) {
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) {
            value = (value << 8) | FBytes[offset + i];
        }
        return value;
    }

    std::span<const std::uint8_t> FBytes;
};

enum TFloorKind : std::uint8_t {
    fkNumber,   // number holds the value
    fkSstIndex, // text holds the index into the shared strings
    fkText,     // text holds the index of an inline text (LABEL, formula STRING) in the pool
    fkBoolean,  // number is 0 or 1
    fkError,    // number is the error code
    fkEmpty,    // a formula whose cached result is the empty string
};

// One decoded cell: 16 bytes, no pointers.
struct TFloorCell {
    double number = 0;
    std::uint32_t text = 0;
    std::uint16_t row = 0;
    std::uint8_t col = 0;
    TFloorKind kind = fkNumber;
};

// Every decoded text in one UTF-16 pool; text i is chars[starts[i], starts[i + 1]).
struct TTextPool {
    std::u16string chars;
    std::vector<std::uint32_t> starts{0};

    void Close() { starts.push_back(static_cast<std::uint32_t>(chars.size())); }
    [[nodiscard]] std::size_t Count() const { return starts.size() - 1; }
};

struct TFloorBook {
    std::vector<TFloorCell> cells;
    std::vector<std::size_t> sheetStarts; // first cell of each worksheet substream
    TTextPool sst;                        // the shared strings, in file order
    TTextPool inlineTexts;                // LABEL and formula STRING texts
};

// Windows-1252 to UTF-16 for one byte, from a table filled once.
class TAnsiTable {
public:
    TAnsiTable() {
        for (std::size_t i = 0; i < FWide.size(); ++i) {
            FWide[i] = xls::AnsiCharToWide(static_cast<unsigned char>(i));
        }
    }
    [[nodiscard]] char16_t operator()(std::uint8_t c) const { return FWide[c]; }

private:
    std::array<char16_t, 256> FWide{};
};

const TAnsiTable kAnsi;

// Appends `count` characters read from `bytes` at `offset` (8-bit or UTF-16); fewer when the bytes
// end first. Answers the number of bytes consumed.
std::size_t AppendChars(std::u16string& out, std::span<const std::uint8_t> bytes,
                        std::size_t offset, std::size_t count, bool wide) {
    if (offset > bytes.size()) {
        return 0;
    }
    const auto rest = bytes.subspan(offset);
    if (wide) {
        const std::size_t n = std::min(count, rest.size() / 2);
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(static_cast<char16_t>(rest[2 * i] | (rest[2 * i + 1] << 8)));
        }
        return 2 * n;
    }
    const std::size_t n = std::min(count, rest.size());
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(kAnsi(rest[i]));
    }
    return n;
}

// A reader over the body of a record and its CONTINUE pieces, as the shared string table needs:
// a string may break between pieces, and each piece that continues the characters of a string
// starts with a fresh flags byte choosing 8-bit or UTF-16 for the rest of them.
class TPieceCursor {
public:
    explicit TPieceCursor(std::span<const TBytes> pieces) : FPieces(pieces) {}

    [[nodiscard]] bool AtEnd() {
        SkipEmptyPieces();
        return FPiece >= FPieces.size();
    }

    // Fields of a string header may straddle a piece boundary in files of careless writers, so
    // they are read a byte at a time across pieces.
    [[nodiscard]] std::uint32_t ReadLittleEndian(std::size_t width) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            SkipEmptyPieces();
            if (FPiece >= FPieces.size()) {
                FOverRead = true;
                return value;
            }
            value |= static_cast<std::uint32_t>(FPieces[FPiece].GetByte(FOffset)) << (8 * i);
            ++FOffset;
        }
        return value;
    }

    void Skip(std::size_t count) {
        while (count > 0) {
            SkipEmptyPieces();
            if (FPiece >= FPieces.size()) {
                FOverRead = true;
                return;
            }
            const std::size_t step = std::min<std::size_t>(count, Left());
            FOffset += step;
            count -= step;
        }
    }

    // `count` characters, 8-bit or UTF-16 as `wide` says at first, re-read at every new piece.
    void ReadChars(std::u16string& out, std::size_t count, bool wide) {
        while (count > 0) {
            if (FPiece >= FPieces.size()) {
                FOverRead = true;
                return;
            }
            if (Left() == 0) {
                ++FPiece;
                FOffset = 0;
                if (FPiece >= FPieces.size()) {
                    FOverRead = true;
                    return;
                }
                wide = (FPieces[FPiece].GetByte(0) & 0x01) != 0;
                FOffset = 1;
                continue;
            }
            const std::size_t before = out.size();
            FOffset += AppendChars(out, FPieces[FPiece].Bytes(), FOffset, count, wide);
            const std::size_t got = out.size() - before;
            count -= got;
            if (got == 0 && count > 0) {
                // Half a UTF-16 unit left in this piece: nothing valid follows in it.
                FOffset = FPieces[FPiece].Length();
            }
        }
    }

    [[nodiscard]] bool OverRead() const { return FOverRead; }

private:
    [[nodiscard]] std::size_t Left() const {
        const std::size_t length = FPieces[FPiece].Length();
        return FOffset < length ? length - FOffset : 0;
    }
    void SkipEmptyPieces() {
        while (FPiece < FPieces.size() && Left() == 0) {
            ++FPiece;
            FOffset = 0;
        }
    }

    std::span<const TBytes> FPieces;
    std::size_t FPiece = 0;
    std::size_t FOffset = 0;
    bool FOverRead = false;
};

// SST: total count (4), unique count (4), then the unique strings, each: character count (2),
// flags (1: bit 0 UTF-16, bit 2 extended data, bit 3 rich runs), run count (2) when rich, extended
// size (4) when extended, the characters, 4 bytes per run, the extended data.
void DecodeSst(std::span<const TBytes> pieces, TTextPool& pool) {
    TPieceCursor cursor(pieces);
    cursor.Skip(4);
    const std::uint32_t unique = cursor.ReadLittleEndian(4);
    std::size_t bytes = 0;
    for (const auto& piece : pieces) {
        bytes += piece.Length();
    }
    // Every string takes at least 3 bytes, so the file cannot back more strings than that.
    pool.starts.reserve(std::min<std::size_t>(unique, bytes / 3) + 1);
    pool.chars.reserve(bytes);
    for (std::uint32_t i = 0; i < unique && !cursor.AtEnd(); ++i) {
        const std::uint32_t count = cursor.ReadLittleEndian(2);
        const std::uint32_t flags = cursor.ReadLittleEndian(1);
        const std::uint32_t runs = (flags & 0x08) != 0 ? cursor.ReadLittleEndian(2) : 0;
        const std::uint32_t extended = (flags & 0x04) != 0 ? cursor.ReadLittleEndian(4) : 0;
        cursor.ReadChars(pool.chars, count, (flags & 0x01) != 0);
        cursor.Skip(4 * std::size_t{runs} + extended);
        pool.Close();
        if (cursor.OverRead()) {
            break;
        }
    }
}

// RK: a 30-bit integer or the top 30 bits of a double; bit 0 asks for a division by 100.
double DecodeRk(std::uint32_t rk) {
    double value = 0;
    if ((rk & 0x02) != 0) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    }
    return (rk & 0x01) != 0 ? value / 100 : value;
}

class TFloorWalk {
public:
    TFloorWalk(std::span<const std::uint8_t> stream, TFloorBook& book)
        : FStream(stream), FBook(book) {}

    // Answers false when the stream does not start with a BIFF5/7 or BIFF8 BOF.
    [[nodiscard]] bool Run() {
        if (FStream.GetWord(0) != xls::rtBOF || FStream.Length() < 8) {
            return false;
        }
        const std::uint16_t version = FStream.GetWord(4);
        if (version != 0x0600 && version != 0x0500) {
            return false;
        }
        FBiff8 = version == 0x0600;
        // Roughly one cell per 12 bytes of stream; a hint only, bounded by the file size.
        FBook.cells.reserve(FStream.Length() / 12);
        std::size_t position = 0;
        while (FStream.Length() - position >= 4) {
            const std::uint16_t id = FStream.GetWord(position);
            const std::uint16_t size = FStream.GetWord(position + 2);
            const TBytes body = FStream.Sub(position + 4, size);
            position += 4 + std::size_t{body.Length()};
            if (id == xls::rtSST) {
                position = ReadSst(body, position);
                continue;
            }
            Dispatch(id, body);
        }
        return true;
    }

private:
    void Dispatch(std::uint16_t id, const TBytes& body) {
        switch (id) {
        case xls::rtBOF: // BOF: version (2), substream type (2); 0x0010 is a worksheet
            if (body.GetWord(2) == 0x0010) {
                FBook.sheetStarts.push_back(FBook.cells.size());
            }
            break;
        case xls::rtNumber: // NUMBER: row, col, xf, IEEE double
            Add(body, body.GetDouble(6), 0, fkNumber);
            break;
        case xls::rtRK: // RK: row, col, xf, RK value
            Add(body, DecodeRk(body.GetLong(6)), 0, fkNumber);
            break;
        case xls::rtMulRk: // MULRK: row, first col, (xf, RK) per cell, last col
            ReadMulRk(body);
            break;
        case xls::rtLabelSST: // LABELSST: row, col, xf, string index (4)
            Add(body, 0, body.GetLong(6), fkSstIndex);
            break;
        case xls::rtLabel: // LABEL: row, col, xf, then the text
            ReadLabel(body, 6);
            break;
        case xls::rtBoolErr: // BOOLERR: row, col, xf, value (1), is-error (1)
            Add(body, body.GetByte(6), 0, body.GetByte(7) != 0 ? fkError : fkBoolean);
            break;
        case xls::rtFormula: // FORMULA: row, col, xf, cached result (8), flags, chain, tokens
            ReadFormula(body);
            break;
        case xls::rtString: // STRING: the text result of the FORMULA just before it
            if (FPendingText) {
                FPendingText = false;
                const auto text = static_cast<std::uint32_t>(FBook.inlineTexts.Count());
                ReadText(body, 0, FBook.inlineTexts);
                FBook.cells.push_back({0, text, FPendingRow, FPendingCol, fkText});
            }
            break;
        default: // every other record carries nothing the floor needs
            break;
        }
    }

    void Add(const TBytes& body, double number, std::uint32_t text, TFloorKind kind) {
        FBook.cells.push_back(
            {number, text, body.GetWord(0), static_cast<std::uint8_t>(body.GetWord(2)), kind});
    }

    void ReadMulRk(const TBytes& body) {
        if (body.Length() < 6) {
            return;
        }
        const std::uint16_t row = body.GetWord(0);
        const std::uint16_t first = body.GetWord(2);
        // The cells run from offset 4 to the last-column word; 6 bytes each.
        const std::size_t count = (body.Length() - 6) / 6;
        for (std::size_t i = 0; i < count; ++i) {
            const double value = DecodeRk(body.GetLong(4 + 6 * i + 2));
            FBook.cells.push_back({value, 0, row, static_cast<std::uint8_t>(first + i), fkNumber});
        }
    }

    // BIFF8: count (2), flags (1), characters; BIFF5/7: count (2), 8-bit characters.
    void ReadText(const TBytes& body, std::size_t offset, TTextPool& pool) {
        const std::uint16_t count = body.GetWord(offset);
        bool wide = false;
        offset += 2;
        if (FBiff8) {
            wide = (body.GetByte(offset) & 0x01) != 0;
            ++offset;
        }
        AppendChars(pool.chars, body.Bytes(), offset, count, wide);
        pool.Close();
    }

    void ReadLabel(const TBytes& body, std::size_t offset) {
        const auto text = static_cast<std::uint32_t>(FBook.inlineTexts.Count());
        ReadText(body, offset, FBook.inlineTexts);
        Add(body, 0, text, fkText);
    }

    // The cached result: a double, unless its top word is 0xFFFF; then byte 0 says 0 text (in the
    // STRING record that follows), 1 boolean (byte 2), 2 error (byte 2), 3 empty text.
    void ReadFormula(const TBytes& body) {
        if (body.GetWord(12) != 0xFFFF) {
            Add(body, body.GetDouble(6), 0, fkNumber);
            return;
        }
        switch (body.GetByte(6)) {
        case 0:
            FPendingText = true;
            FPendingRow = body.GetWord(0);
            FPendingCol = static_cast<std::uint8_t>(body.GetWord(2));
            break;
        case 1:
            Add(body, body.GetByte(8), 0, fkBoolean);
            break;
        case 2:
            Add(body, body.GetByte(8), 0, fkError);
            break;
        default:
            Add(body, 0, 0, fkEmpty);
            break;
        }
    }

    // Gathers the SST body and the CONTINUE records after it as views (no copy) and decodes them.
    // Answers the position after the last piece.
    std::size_t ReadSst(const TBytes& body, std::size_t position) {
        std::vector<TBytes> pieces{body};
        while (FStream.Length() - position >= 4 && FStream.GetWord(position) == xls::rtContinue) {
            const TBytes piece = FStream.Sub(position + 4, FStream.GetWord(position + 2));
            pieces.push_back(piece);
            position += 4 + std::size_t{piece.Length()};
        }
        DecodeSst(pieces, FBook.sst);
        return position;
    }

    TBytes FStream;
    TFloorBook& FBook;
    bool FBiff8 = true;
    bool FPendingText = false;
    std::uint16_t FPendingRow = 0;
    std::uint8_t FPendingCol = 0;
};

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    file.seekg(0, std::ios::end);
    const auto size = file.tellg();
    if (size < 0) {
        return false;
    }
    file.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// The workbook stream of a compound file ("Workbook", else "Book"): seen in place inside the file
// image when its sectors follow each other (then `root` keeps the image alive), else copied into
// `copy`.
bool ReadWorkbookStream(const char* path, xls::TXLSOleStorage& root,
                        std::vector<std::uint8_t>& copy, std::span<const std::uint8_t>& stream) {
    // The container's own whole-file read: one read into a buffer of the file's size.
    if (xls::OpenRootStorage(path, root) != xls::xrOk) {
        return false;
    }
    xls::TXLSOleStream workbook;
    if (root.OpenStream(u"Workbook", workbook) != xls::xrOk &&
        root.OpenStream(u"Book", workbook) != xls::xrOk) {
        return false;
    }
    stream = workbook.ContiguousBytes();
    if (stream.empty()) {
        // Scattered sectors: copy the stream out and let the file image go at once, as a reader
        // that frees the file when it has what it needs.
        copy = workbook.ReadAll();
        stream = copy;
        workbook = {};
        root = {};
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bool bare = argc == 3 && std::string_view(argv[1]) == "--stream";
    if (argc != 2 && !bare) {
        std::fprintf(stderr, "usage: xlsfloor FILE | xlsfloor --stream BIFF-STREAM\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    xls::TXLSOleStorage root;
    std::vector<std::uint8_t> copy;
    std::span<const std::uint8_t> stream;
    const bool read =
        bare ? ReadWholeFile(path, copy) : ReadWorkbookStream(path, root, copy, stream);
    if (bare) {
        stream = copy;
    }
    if (!read) {
        std::fprintf(stderr, "xlsfloor: cannot read the workbook stream of %s\n", path);
        return 1;
    }
    TFloorBook book;
    if (!TFloorWalk(stream, book).Run()) {
        std::fprintf(stderr, "xlsfloor: %s is not a BIFF5/7 or BIFF8 workbook\n", path);
        return 1;
    }
    // Checksums over what the cells hold: the sum of the numbers and the UTF-16 units of every
    // cell's text, so a decoding fault shows against another reader's figures.
    double sum = 0;
    std::uint64_t textUnits = 0;
    const auto length = [](const TTextPool& pool, std::uint32_t index) -> std::uint64_t {
        return index < pool.Count() ? pool.starts[index + 1] - pool.starts[index] : 0;
    };
    for (const auto& cell : book.cells) {
        if (cell.kind == fkNumber) {
            sum += cell.number;
        } else if (cell.kind == fkSstIndex) {
            textUnits += length(book.sst, cell.text);
        } else if (cell.kind == fkText) {
            textUnits += length(book.inlineTexts, cell.text);
        }
    }
    std::printf("sheets %zu cells %zu shared-strings %zu number-sum %.17g text-units %llu\n",
                book.sheetStarts.size(), book.cells.size(), book.sst.Count(), sum,
                static_cast<unsigned long long>(textUnits));
    return 0;
}
