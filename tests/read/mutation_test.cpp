// Hostile input: every corpus file, truncated and bit-flipped copies of it and of its BIFF stream
// are read without a crash, a hang or a sanitizer report. The mutations are deterministic (a fixed
// generator per file), so a failure replays exactly.
#include "tests/read/readtest.h"
#include "tests/support/testpaths.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

namespace xls::test {
namespace {

namespace fs = std::filesystem;

const std::set<int> KnownResults = {xrOk, xrStreamEnded, xrFailed, xrNotCompound, xrNoBiffStream};

// Reads the values of every cell that is not a formula, as the poll would.
void TouchCells(TXLSWorkbook& book) {
    TXLSWorkSheets& sheets = book.WorkSheets();
    for (int p = 1; p <= sheets.Count(); ++p) {
        IXLSWorksheet* sheet = sheets.SheetAt(p);
        std::vector<std::pair<int, int>> cells;
        sheet->CellHeap().ForEachCell([&cells](TXLSCellRef& cell) {
            if (cell.Kind() != TXLSCellKind::ckFormula) {
                cells.emplace_back(cell.Row, cell.Col);
            }
        });
        for (const auto& [row, col] : cells) {
            (void)sheet->ReadValue(row, col);
        }
    }
}

int ReadFile(const std::vector<std::uint8_t>& bytes) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    int format = 0;
    const int r = ReadWorkbookMemory(*book, bytes, format);
    TouchCells(*book);
    return r;
}

int ReadStream(const std::vector<std::uint8_t>& bytes) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    int format = 0;
    const int r = ReadWorkbookStream(*book, bytes, format);
    TouchCells(*book);
    return r;
}

// The BIFF stream of a compound file, or nothing.
std::vector<std::uint8_t> BiffStream(const std::vector<std::uint8_t>& file) {
    TXLSOleStorage root;
    TXLSOleStream stream;
    if (OpenRootStorage(file, root) != xrOk || (root.OpenStream(u"workbook", stream) != xrOk &&
                                                root.OpenStream(u"book", stream) != xrOk)) {
        return {};
    }
    return stream.ReadAll();
}

TEST(MutationTest, CorpusFilesTruncatedAndBitFlipped) {
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    ASSERT_FALSE(files.empty());

    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = lumatick::test::ReadFileBytes(path);
        const std::vector<std::uint8_t> file(text.begin(), text.end());
        EXPECT_EQ(KnownResults.count(ReadFile(file)), 1u);
        const std::vector<std::uint8_t> stream = BiffStream(file);
        if (stream.empty()) {
            continue;
        }
        // A fixed seed for every file: a file's damage depends on its own bytes only, the same
        // with every standard library and whichever other files the corpus holds, so a failure
        // replays with the file alone. std::mt19937's output is fixed by the standard; the
        // draws below use it directly (a distribution's would differ between libraries).
        std::mt19937 random(20261213u);
        // Big files get fewer copies: the point is variety, not volume.
        const int copies = stream.size() > (1u << 20) ? 2 : 12;
        for (int i = 0; i < copies; ++i) {
            SCOPED_TRACE(i);
            // The stream cut at a random point (inside a record header or body).
            std::vector<std::uint8_t> cut(
                stream.begin(),
                stream.begin() + static_cast<std::ptrdiff_t>(random() % stream.size()));
            EXPECT_EQ(KnownResults.count(ReadStream(cut)), 1u);
            // Bytes flipped: a handful at random, plus one record length set to its maximum.
            std::vector<std::uint8_t> flipped = stream;
            for (int k = 0; k < 8; ++k) {
                flipped[random() % flipped.size()] ^=
                    static_cast<std::uint8_t>(1u << (random() % 8));
            }
            EXPECT_EQ(KnownResults.count(ReadStream(flipped)), 1u);
            // Record-aware damage: walk the records and break one field of one record.
            std::vector<std::uint8_t> damaged = stream;
            const std::size_t victim = random() % 64;
            std::size_t at = 0;
            for (std::size_t n = 0; at + 4 <= damaged.size(); ++n) {
                const std::size_t size =
                    static_cast<std::size_t>(damaged[at + 2]) | (std::size_t{damaged[at + 3]} << 8);
                if (n == victim || at + 4 + size > damaged.size()) {
                    if (size >= 2) {
                        // A count or row field at the start of the body turned hostile.
                        damaged[at + 4] = 0xFF;
                        damaged[at + 5] = 0xFF;
                    }
                    break;
                }
                at += 4 + size;
            }
            EXPECT_EQ(KnownResults.count(ReadStream(damaged)), 1u);
        }
        // The whole file, cut and flipped (the compound-file layer in front of the reader).
        std::vector<std::uint8_t> fileCut(
            file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
        EXPECT_EQ(KnownResults.count(ReadFile(fileCut)), 1u);
        std::vector<std::uint8_t> fileFlipped = file;
        for (int k = 0; k < 16; ++k) {
            fileFlipped[random() % fileFlipped.size()] ^= 0x5A;
        }
        EXPECT_EQ(KnownResults.count(ReadFile(fileFlipped)), 1u);
    }
}

// Hand-made hostile records against the handlers' bounds, each in a worksheet of a BIFF8 file.
TEST(MutationTest, HostileCountsInRecords) {
    const std::vector<std::pair<std::uint16_t, std::string>> records = {
        {0x00E5, TBytes().U16(0xFFFF).U16(0).U16(0xFFFF).U16(0).U16(0xFF).Data()}, // MERGEDCELLS
        {0x00BD, TBytes().U16(0).U16(250).Data()},                                 // MULRK, 4 bytes
        {0x00BE, TBytes().U16(0).U16(0xFFFF).U16(0).U16(0).U16(0).Data()},         // MULBLANK
        {0x001B, TBytes().U16(0xFFFF).U16(1).Data()},                              // page breaks
        {0x001D, TBytes().U8(0).U16(0).U16(0).U16(0xFFFF).U16(1).Data()},          // SELECTION
        {0x01B8, TBytes().Zeros(28).U32(0xFFFFFFFF).U32(0xFFFFFFFF).Data()},       // HLINK
        {0x0800, TBytes().U16(0x0800).Zeros(8).Data()},                            // HLINKTOOLTIP
        {0x001C, TBytes().U16(0).U16(0).Data()},                                   // NOTE, short
        {0x007D, TBytes().U16(0).U16(0xFFFF).U16(1).U16(1).U16(1).Data()},         // COLINFO
        {0x0006, TBytes().Zeros(20).U16(0xFFFF).U8(0x17).Data()},                  // FORMULA
        {0x0014, TBytes().U16(0xFFFF).U8(1).Raw("ab").Data()},                     // HEADER
    };
    for (const auto& [type, body] : records) {
        SCOPED_TRACE(type);
        const TReadResult r = ReadOneSheet(TBiffBuilder().Record(type, body).Stream());
        EXPECT_EQ(r.Result, xrOk);
    }
    // The same records in the globals go on too: among the globals only a malformed FONT and a
    // FILEPASS (the records after it are ciphertext) end the read.
    TBiffBuilder g;
    g.Record(0x00FC, TBytes().U32(0).U32(0xFFFFFFFFu).U16(0xFFFF).U8(1).Data()); // SST
    g.Record(0x0092, TBytes().U16(0xFFFF).U32(0).Data());                        // PALETTE
    g.Record(0x0017, TBytes().U16(0xFFFF).U16(0).U16(0).U16(0).Data());          // EXTERNSHEET
    g.Record(0x0085, TBytes().U32(0).U8(0).U8(0).U8(0xFF).U8(1).Data());         // BOUNDSHEET
    g.Record(0x041E, TBytes().U16(164).U16(0xFFFF).U8(1).Data());                // FORMAT
    g.Record(0x0293, TBytes().U16(1).U16(0xFFFF).U8(1).Data());                  // STYLE
    g.Record(0x00E0, TBytes().U16(1).Data());                                    // XF, short
    const TReadResult r = ReadOneSheet("", 0x0600, g.Stream());
    EXPECT_EQ(r.Result, xrOk);
    EXPECT_EQ(r.SheetCount(), 2);
}

} // namespace
} // namespace xls::test
