// The workbook reader: cuts the BIFF stream of a workbook file into records, joins each record
// with the CONTINUE records after it, follows the BOF/EOF substreams and hands every record to the
// handler of its substream (globals: xlsread_globals.cpp, worksheets: xlsread_sheet.cpp, shared
// strings: xlssst.cpp), which stores what the record says into the workbook model. The bytes come
// from a TXLSRecordStream (xlsstream.h).
#pragma once

#include "xls/base/biffrecords.h"
#include "xls/base/memory.h"
#include "xls/base/xlsblob.h"
#include "xls/model/xlshash.h"
#include "xls/read/xlsExtern.h"
#include "xls/read/xlsstream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

class IXLSWorksheet;
class TXLSFileStorage;
class TXLSOleStorage;
class TXLSWorkbook;

// One record of a group: a view of its body, or none for a record of size 0.
struct THashXLSBlobEntry : THashEntry {
    TXLSBlobView Blob;
    bool HasBlob = false;
};

// One record together with its CONTINUE records, keyed by the decimal text of the position: "0"
// the record itself, "1" the first CONTINUE record, and so on. The reader reuses one array for
// every group: Reset empties the group but keeps the entries, so after the first few records no
// group costs an allocation. Size() is the number of records in the current group.
class TXLSBlobArray : public THashOf<THashXLSBlobEntry> {
public:
    // The body at a position of the group, or none (no such record, or the record was empty).
    [[nodiscard]] const TXLSBlobView* Get(int position) const noexcept {
        if (position < 0 || position >= FSize) {
            return nullptr;
        }
        const THashXLSBlobEntry* entry = FSlots[static_cast<std::size_t>(position)];
        return entry->HasBlob ? &entry->Blob : nullptr;
    }
    // Stores the body of the record at a position (none when `blob` is null); the group grows to
    // cover it.
    void Put(int position, const TXLSBlobView* blob) {
        // The common case, a position met before and next in line, without a call.
        if (position >= 0 && position == FSize &&
            static_cast<std::size_t>(position) < FSlots.size()) {
            THashXLSBlobEntry* entry = FSlots[static_cast<std::size_t>(position)];
            entry->HasBlob = blob != nullptr;
            entry->Blob = blob != nullptr ? *blob : TXLSBlobView();
            FSize = position + 1;
            return;
        }
        PutSlow(position, blob);
    }
    // Empties the group.
    void Reset() noexcept { FSize = 0; }
    [[nodiscard]] int Size() const noexcept { return FSize; }

private:
    void PutSlow(int position, const TXLSBlobView* blob);

    std::vector<THashXLSBlobEntry*> FSlots; // entry of each position, by position
    int FSize = 0;
};

// Values of the reader's State: which substream the records being read belong to.
enum TXLSReaderState : std::int32_t {
    rsOutside = 0,  // outside any substream, or in one the reader skips (chart, macro, module)
    rsGlobals = 1,  // the workbook globals
    rsWorksheet = 2 // a worksheet
};

class TXLSReader {
public:
    explicit TXLSReader(TXLSWorkbook& workbook);
    ~TXLSReader();
    TXLSReader(const TXLSReader&) = delete;
    TXLSReader& operator=(const TXLSReader&) = delete;

    // The whole read of a workbook file (a native path): compound file, "workbook" or "book"
    // stream, reset of the workbook, records, active sheet, macro-project storage. A result code:
    // 1, 100 (the stream ended inside a substream), -1, -2 (not a compound file), -3 (no BIFF
    // stream).
    [[nodiscard]] int Open(const std::string& fileName);
    // The same from the bytes of a compound file held in memory (fuzzers, tests).
    [[nodiscard]] int OpenMemory(std::span<const std::uint8_t> fileBytes);
    // Resets the workbook and reads a bare BIFF stream (no compound file around it): records and
    // active sheet. No macro-project storage is looked for.
    [[nodiscard]] int ReadStream(std::span<const std::uint8_t> stream);

    // For tests: the stream's runs of bytes are cut into runs of at most `bytes` bytes before it
    // is read (0, the default: as the file lays them out). With 3 or fewer, no record header lies
    // whole in a run and every record takes the general road of ReadRecords.
    void SetLongestRun(std::size_t bytes) noexcept { FLongestRun = bytes; }

    // 1 for BIFF5/BIFF7, 2 for BIFF8.
    [[nodiscard]] int FileFormat() const noexcept { return BiffVersion < 0x0600 ? 1 : 2; }

    // The number of an RK cell value (Algorithms of the RK record: 30-bit integer or the upper
    // half of a double, optionally divided by 100).
    [[nodiscard]] static double DecodeRK(std::uint32_t value) noexcept;

    // Header/footer text split into left, centre and right sections by "&L", "&C", "&R".
    struct THeaderSections {
        std::u16string Left, Centre, Right;
    };
    [[nodiscard]] static THeaderSections SplitHeaderFooter(std::u16string_view text);

    // Reader state (public for tests; nothing outside the reader changes it).
    std::uint16_t BiffVersion = 0;
    std::int32_t State = rsOutside;
    std::string FileName;
    std::int32_t SSTCount = 0;
    std::int32_t SSTExpected = 0;
    std::uint16_t ActiveTab = 0;
    std::uint16_t FirstVisibleTab = 0;
    bool PanesFrozen = false;
    bool FitToPage = false;
    std::int32_t SheetIndex = 0; // 32-bit: a file may hold more worksheet BOFs than 65535
    std::int32_t FontCount = 0;
    std::int32_t XFCount = 0;
    TWideStringArray NoteTexts;
    std::int32_t NoteState = 0;
    std::int32_t NoteObjectId = 0;
    // Chart substreams embedded in the current worksheet, open now: a chart BOF opens one, and
    // inside one every BOF nests deeper. While above 0, records are skipped up to the matching EOF.
    std::int32_t NestedSubstreams = 0;

    // Shared strings by number: SSTString(1) is the first. The empty text for any other number.
    [[nodiscard]] std::u16string_view SSTString(std::uint32_t number) const noexcept;
    // Shared strings begun so far (completed ones and one that a record boundary cut).
    [[nodiscard]] std::size_t SSTSize() const noexcept { return FSSTStart.size(); }

    // Steps of the read, each answering a result code.
    [[nodiscard]] int ReadRecords();
    [[nodiscard]] int DispatchRecord(std::uint16_t type, const TXLSBlobArray& group);
    [[nodiscard]] int ReadBOF(const TXLSBlobView* blob);
    [[nodiscard]] int ReadGlobalsRecord(std::uint16_t type, const TXLSBlobArray& group);
    [[nodiscard]] int ReadSheetRecord(std::uint16_t type, const TXLSBlobArray& group);
    [[nodiscard]] int ReadSST(const TXLSBlobArray& group);
    [[nodiscard]] int ApplyActiveSheet();

private:
    [[nodiscard]] int ReadRecordHeader(std::uint16_t& type, std::uint16_t& size);
    [[nodiscard]] int ReadRecordBody(std::uint16_t size, TXLSBlobView& blob);

    // The shortcut for cells. Most records of a worksheet are cells and rows that stand alone (no
    // CONTINUE record after them) and go straight to their reader, which only stores into the
    // sheet. ReadRecords hands such records to ReadCellRecord without making a group of them and
    // dispatching it; what is stored is what the general road (a group of one record, dispatched
    // to ReadSheetRecord) would store. tests/read/runs_test.cpp holds the two equal: it reads every
    // sample workbook as it lies and again in runs of bytes too short for the shortcut.
    //
    // The sheet that cells read by the shortcut go to, or none when the shortcut is closed: outside
    // a worksheet, inside a substream embedded in one, or while a note's text box is being
    // tracked (which must see every record).
    [[nodiscard]] IXLSWorksheet* PlainCellSheet() const;
    // Reads the record just read by the general road (at position 0 of a new group) at once when
    // it is a cell or row record that stands alone; false, with nothing done, otherwise.
    [[nodiscard]] bool ReadPlainCellRecord(std::uint16_t type, const TXLSBlobView& body);
    // Reads, one after the other, the cell and row records from the current position that stand
    // alone and lie, with the header after them, in the current run of bytes; stops before the
    // first record that does not.
    void ReadPlainCellRun();
    // The record at offset `at` of `bytes` is looked at in place and is not a CONTINUE record: the
    // record before it stands alone.
    [[nodiscard]] static bool GroupEndsAt(std::span<const std::uint8_t> bytes,
                                          std::size_t at) noexcept {
        TXLSRecordHeader next;
        return TXLSRecordStream::PeekHeader(bytes, at, next) && next.Type != rtContinue;
    }
    // The cell records: hands a NUMBER, RK, LABELSST, MULRK, FORMULA, LABEL, BLANK, MULBLANK or ROW
    // record to its reader; false, with nothing done, for any other record. The one list of them,
    // for the shortcut and for ReadSheetRecord.
    [[nodiscard]] bool ReadCellRecord(IXLSWorksheet& sheet, std::uint16_t type,
                                      const TXLSBlobView& body);
    // Reads the records of a stream given as runs of bytes, in order.
    [[nodiscard]] int ReadBiffStream(const std::vector<std::span<const std::uint8_t>>& runs);
    [[nodiscard]] int ReadFromRoot(const TXLSOleStorage& root);
    // Shared string i (from 0), which must exist.
    [[nodiscard]] std::u16string_view SSTAt(std::size_t i) const noexcept {
        const std::size_t start = FSSTStart[i];
        const std::size_t end = i + 1 < FSSTStart.size() ? FSSTStart[i + 1] : FSSTText.Size();
        return std::u16string_view(FSSTText.Data().data(), FSSTText.Size())
            .substr(start, end - start);
    }
    // Sizes the per-string tables for the shared strings read so far and hashes the new strings.
    void PrepareSharedStrings();

    // Globals handlers (xlsread_globals.cpp).
    [[nodiscard]] int ReadFont(const TXLSBlobView& r);
    void ReadXF(const TXLSBlobView& r);
    void ReadFormat(const TXLSBlobView& r);
    void ReadStyle(const TXLSBlobView& r);
    void ReadPalette(const TXLSBlobView& r);
    void ReadBoundSheet(const TXLSBlobView& r);
    void ReadWindow1(const TXLSBlobView& r);
    void ReadDateMode(const TXLSBlobView& r);
    void ReadWorkbookProtect(const TXLSBlobView& r);
    void ReadWorkbookPassword(const TXLSBlobView& r);
    void ReadExternSheet(const TXLSBlobView& r);

    // Worksheet handlers (xlsread_sheet.cpp). The sheet is the one at position SheetIndex.
    void ReadNumber(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadRK(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadMulRK(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadBlank(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadMulBlank(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadLabel(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadLabelSST(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadRString(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadFormula(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadRow(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadColInfo(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadDefColWidth(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadStandardWidth(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadDefaultRowHeight(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadWindow2(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadPane(IXLSWorksheet& sheet, const TXLSBlobView& r) const;
    void ReadSelection(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadScl(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadMargin(IXLSWorksheet& sheet, std::uint16_t type, const TXLSBlobView& r);
    void ReadPrintFlag(IXLSWorksheet& sheet, std::uint16_t type, const TXLSBlobView& r);
    void ReadWsBool(const TXLSBlobView& r);
    void ReadSetup(IXLSWorksheet& sheet, const TXLSBlobView& r) const;
    void ReadHeaderFooter(IXLSWorksheet& sheet, bool footer, const TXLSBlobView& r);
    void ReadPageBreaks(IXLSWorksheet& sheet, bool horizontal, const TXLSBlobView& r);
    void ReadSheetProtect(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadSheetPassword(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadMergedCells(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadNote(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void ReadHLink(IXLSWorksheet& sheet, const TXLSBlobArray& group);
    void ReadHLinkTooltip(IXLSWorksheet& sheet, const TXLSBlobView& r);
    void TrackTextObjects(std::uint16_t type, const TXLSBlobArray& group);

    // The sheet that worksheet records fill, or none.
    [[nodiscard]] IXLSWorksheet* CurrentSheet() const;
    // Text of the record's 8-bit characters through the ANSI code page.
    [[nodiscard]] bool Biff8() const noexcept { return BiffVersion >= 0x0600; }

    TXLSWorkbook& FWorkbook;
    // The BIFF stream being read, and the longest run of bytes it is cut into (0: as it lies).
    TXLSRecordStream FStream;
    std::size_t FLongestRun = 0;
    TXLSBlobArray FGroup;
    // The text of the LABEL record being read, kept to hold its capacity from cell to cell.
    std::u16string FLabelText;
    // The file's sheet numbers (BOUNDSHEET order) against sheet positions, for 3-D references.
    TXLSSheetNumbers FSheetNumbers;
    // Shared strings in SST order, one after another in one buffer: string i (from 0) runs from
    // FSSTStart[i] to the next start (or the end). A flat array instead of a keyed one, and no
    // allocation per string: LABELSST looks one up per cell, and big workbooks hold hundreds of
    // thousands of such cells and tens of thousands of strings. Only the last string can still
    // be growing (a string cut by a record boundary).
    TXLSGrowingBuffer<char16_t> FSSTText;
    std::vector<std::size_t> FSSTStart;
    // The workbook string-table index each shared string was last stored under (0: not yet), so
    // that the cells after the first one showing a string take a reference instead of a lookup.
    std::vector<std::int32_t> FSSTTableIndex;
    // The string table's hash of each shared string, worked out in one pass before the first cell
    // names one.
    std::vector<std::uint32_t> FSSTHash;
};

// The reader's entry point, called by the workbook's Open: reads the file into the workbook and,
// on result 1, sets fileFormat (1 BIFF5/BIFF7, 2 BIFF8); on any other result fileFormat is left
// as it was.
[[nodiscard]] int ReadWorkbookFile(TXLSWorkbook& workbook, const std::string& fileName,
                                   int& fileFormat);
// The same for a compound file held in memory.
[[nodiscard]] int ReadWorkbookMemory(TXLSWorkbook& workbook, std::span<const std::uint8_t> file,
                                     int& fileFormat);
// The same for a bare BIFF stream (tests and fuzzers).
[[nodiscard]] int ReadWorkbookStream(TXLSWorkbook& workbook, std::span<const std::uint8_t> stream,
                                     int& fileFormat);

} // namespace xls
