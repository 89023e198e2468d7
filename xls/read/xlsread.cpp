// The frame of the reader: record headers and bodies, CONTINUE grouping, the BOF/EOF substream
// state machine, the entry points and what happens once every record is read.
#include "xls/read/xlsread.h"

#include "xls/model/workbook.h"
#include "xls/model/xlsresult.h"
#include "xls/read/xlsrecords.h"
#include "xls/storage/ole.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <filesystem>

namespace xls {

// ---------------------------------------------------------------------------------------------
// TXLSBlobArray

void TXLSBlobArray::PutSlow(int position, const TXLSBlobView* blob) {
    if (position < 0) {
        return;
    }
    const auto slot = static_cast<std::size_t>(position);
    while (FSlots.size() <= slot) {
        // Entries are made once per position and kept for later groups.
        FSlots.push_back(FindOrAdd(TIndexKey(static_cast<std::int32_t>(FSlots.size())).View()));
    }
    THashXLSBlobEntry* entry = FSlots[slot];
    entry->HasBlob = blob != nullptr;
    entry->Blob = blob != nullptr ? *blob : TXLSBlobView();
    if (position >= FSize) {
        // Positions skipped over hold no record.
        for (int i = FSize; i < position; ++i) {
            FSlots[static_cast<std::size_t>(i)]->HasBlob = false;
        }
        FSize = position + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// TXLSReader

TXLSReader::TXLSReader(TXLSWorkbook& workbook) : FWorkbook(workbook) {}
TXLSReader::~TXLSReader() = default;

double TXLSReader::DecodeRK(std::uint32_t value) noexcept {
    double number = 0;
    if ((value & 0x2u) != 0) {
        // A 30-bit two's-complement integer in bits 2-31.
        number = static_cast<double>(static_cast<std::int32_t>(value) >> 2);
    } else {
        // The upper 32 bits of a double; the lower 32 bits are 0.
        number = std::bit_cast<double>(static_cast<std::uint64_t>(value & ~0x3u) << 32);
    }
    if ((value & 0x1u) != 0) {
        number /= 100;
    }
    return number;
}

void TXLSReader::CopyBytes(std::size_t n, std::uint8_t* out) {
    while (n > 0) {
        const std::span<const std::uint8_t> piece = FPieces[FPiece];
        const std::size_t here = std::min(n, piece.size() - FPiecePos);
        std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(FPiecePos), here, out);
        out += here;
        n -= here;
        FPiecePos += here;
        FRemaining -= here;
        if (FPiecePos == piece.size() && FPiece + 1 < FPieces.size()) {
            ++FPiece;
            FPiecePos = 0;
        }
    }
}

std::span<const std::uint8_t> TXLSReader::TakeBytesSlow(std::size_t n) {
    const std::span<const std::uint8_t> piece = FPieces[FPiece];
    if (n <= piece.size() - FPiecePos) {
        const std::span<const std::uint8_t> bytes = piece.subspan(FPiecePos, n);
        FPiecePos += n;
        FRemaining -= n;
        if (FPiecePos == piece.size() && FPiece + 1 < FPieces.size()) {
            ++FPiece;
            FPiecePos = 0;
        }
        return bytes;
    }
    // A record that crosses into the next run of sectors.
    FGathered.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(n));
    CopyBytes(n, FGathered.back().get());
    return std::span<const std::uint8_t>(FGathered.back().get(), n);
}

int TXLSReader::ReadRecordHeader(std::uint16_t& type, std::uint16_t& size) {
    if (FRemaining < 4) {
        // 0 to 3 bytes left: the end of the stream.
        FRemaining = 0;
        return xrStreamEnded;
    }
    std::uint8_t copy[4];
    std::span<const std::uint8_t> bytes = FPieces[FPiece].subspan(FPiecePos);
    if (bytes.size() > 4) {
        // The usual case: the header lies inside the current run, with more after it.
        bytes = bytes.first(4);
        FPiecePos += 4;
        FRemaining -= 4;
    } else {
        CopyBytes(4, copy);
        bytes = copy;
    }
    const TXLSBlobView header(bytes);
    type = header.GetWord(0);
    size = header.GetWord(2);
    return xrOk;
}

int TXLSReader::ReadRecordBody(std::uint16_t size, TXLSBlobView& blob) {
    blob = TXLSBlobView();
    if (size == 0) {
        return xrOk;
    }
    if (FRemaining < size) {
        FRemaining = 0;
        return xrFailed;
    }
    blob = TXLSBlobView(TakeBytes(size));
    return xrOk;
}

int TXLSReader::ReadRecords() {
    FGroup.Reset();
    int position = 0;
    std::uint16_t groupType = 0;
    std::uint16_t type = 0;
    int r = xrOk;
    for (;;) {
        if (position == 0) {
            ReadPlainCellRun();
        }
        std::uint16_t size = 0;
        TXLSBlobView body;
        if (!TakeWholeRecord(type, body)) {
            r = ReadRecordHeader(type, size);
            if (r == xrOk) {
                r = ReadRecordBody(size, body);
            }
        }
        // The pending group is complete once the next record is not a CONTINUE record, or when
        // the stream has ended. A body that could not be read still lets the group before it be
        // handled, unless the broken record would have belonged to that group.
        if (position > 0 && (r == xrStreamEnded || type != rtContinue)) {
            const int d = DispatchRecord(groupType, FGroup);
            FGroup.Reset();
            if (d != xrOk) {
                r = d;
            }
            position = 0;
        }
        if (r == xrOk && position == 0) {
            // Most records of a worksheet are cells that stand alone: handled at once, they are
            // what the group would have handed on, without the group and the dispatch.
            if (ReadPlainCellRecord(type, body)) {
                continue;
            }
            groupType = type;
        }
        if (r != xrOk) {
            break;
        }
        FGroup.Put(position, body.Length() > 0 ? &body : nullptr);
        ++position;
    }
    FGroup.Reset();
    if (r == xrStreamEnded && State == 0) {
        r = xrOk;
    }
    return r;
}

namespace {

// The worksheet records that ReadSheetRecord hands to one reader of their own, with nothing else
// to do for them (ReadCellRecord's list): the cells and the row records among them.
bool IsPlainCellRecord(std::uint16_t type) {
    switch (type) {
    case rtNumber:
    case rtRK:
    case rtLabelSST:
    case rtMulRk:
    case rtFormula:
    case rtLabel:
    case rtBlank:
    case rtMulBlank:
    case rtRow:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TXLSReader::ReadPlainCellRecord(std::uint16_t type, const TXLSBlobView& body) {
    // Exactly the records that DispatchRecord would hand to ReadSheetRecord and ReadSheetRecord
    // to one reader of their own, with nothing else to do: inside a worksheet (no embedded
    // substream), no note text being tracked, a body to read, and no CONTINUE record after it that
    // would join its group. The next header is looked at where it lies; when it is not at hand, the
    // group road decides.
    if (State != 2 || NestedSubstreams != 0 || NoteState != 0 || body.Length() == 0) {
        return false;
    }
    if (!IsPlainCellRecord(type)) {
        return false;
    }
    const std::span<const std::uint8_t> piece = FPieces[FPiece];
    if (FRemaining < 4 || piece.size() - FPiecePos < 2 ||
        (piece[FPiecePos] | piece[FPiecePos + 1] << 8) == rtContinue) {
        return false;
    }
    IXLSWorksheet* sheet = CurrentSheet();
    if (sheet == nullptr) {
        return false;
    }
    ReadCellRecord(*sheet, type, body);
    return true;
}

void TXLSReader::ReadCellRecord(IXLSWorksheet& sheet, std::uint16_t type,
                                const TXLSBlobView& body) {
    switch (type) {
    case rtNumber:
        ReadNumber(sheet, body);
        break;
    case rtRK:
        ReadRK(sheet, body);
        break;
    case rtLabelSST:
        ReadLabelSST(sheet, body);
        break;
    case rtMulRk:
        ReadMulRK(sheet, body);
        break;
    case rtFormula:
        ReadFormula(sheet, body);
        break;
    case rtLabel:
        ReadLabel(sheet, body);
        break;
    case rtBlank:
        ReadBlank(sheet, body);
        break;
    case rtMulBlank:
        ReadMulBlank(sheet, body);
        break;
    default:
        ReadRow(sheet, body);
        break;
    }
}

void TXLSReader::ReadPlainCellRun() {
    // The readers only store cells and row settings: the state that decides whether a record is
    // plain stays as it is while the run is read, and so does the sheet.
    if (State != 2 || NestedSubstreams != 0 || NoteState != 0) {
        return;
    }
    IXLSWorksheet* sheet = CurrentSheet();
    if (sheet == nullptr) {
        return;
    }
    const std::span<const std::uint8_t> piece = FPieces[FPiece];
    std::size_t pos = FPiecePos;
    std::size_t remaining = FRemaining;
    // A record is taken when TakeWholeRecord and ReadPlainCellRecord would take it: its header,
    // its body (not empty: an empty one reaches no reader) and the type of the record after it
    // lie in this run, and the stream holds that next header. A record with a CONTINUE after it
    // belongs to a group; one at the end of the stream or across runs of bytes is left to the
    // record-by-record road.
    while (piece.size() - pos > 4 && remaining >= 4) {
        const std::uint8_t* header = piece.data() + pos;
        const std::size_t size = header[2] | std::size_t{header[3]} << 8;
        if (size == 0 || size + 4 > remaining - 4 || size + 6 > piece.size() - pos) {
            break;
        }
        const std::size_t next = pos + 4 + size;
        const auto type = static_cast<std::uint16_t>(header[0] | header[1] << 8);
        if (!IsPlainCellRecord(type) || (piece[next] | piece[next + 1] << 8) == rtContinue) {
            break;
        }
        pos = next;
        remaining -= 4 + size;
        ReadCellRecord(*sheet, type, TXLSBlobView(piece.subspan(next - size, size)));
    }
    FPiecePos = pos;
    FRemaining = remaining;
}

int TXLSReader::DispatchRecord(std::uint16_t type, const TXLSBlobArray& group) {
    if (State == 2 && NestedSubstreams > 0) {
        // Inside an embedded substream of a worksheet (a chart's records): skipped up to the EOF
        // that closes it, so its cached series values never land in the worksheet's cells and
        // the worksheet's own records after it are still read.
        if (type == rtBOF) {
            ++NestedSubstreams;
        } else if (type == rtEOF) {
            --NestedSubstreams;
        }
        return xrOk;
    }
    if (type == rtEOF) {
        State = 0;
        return xrOk;
    }
    switch (State) {
    case 0:
        return type == rtBOF ? ReadBOF(group.Get(0)) : xrOk;
    case 1:
        return ReadGlobalsRecord(type, group);
    case 2:
        if (type == rtBOF) {
            // A BOF inside a worksheet opens an embedded substream (a chart). A BOF too short to
            // be one is ignored, as outside any substream.
            const TXLSBlobView* bof = group.Get(0);
            if (bof != nullptr && bof->Length() >= 5) {
                ++NestedSubstreams;
            }
            return xrOk;
        }
        return ReadSheetRecord(type, group);
    default:
        return xrOk;
    }
}

int TXLSReader::ReadBOF(const TXLSBlobView* blob) {
    if (blob == nullptr || blob->Length() < 5) {
        return xrOk;
    }
    const std::uint16_t version = blob->GetWord(0);
    const std::uint16_t kind = blob->GetWord(2);
    if (kind == bkGlobals) {
        State = 1;
        if (version == XLSBiff5 || version == XLSBiff8) {
            BiffVersion = version;
        }
    } else if (kind == bkWorksheet) {
        NoteTexts.Clear();
        State = 2;
        PanesFrozen = false;
        FitToPage = false;
        NestedSubstreams = 0;
        ++SheetIndex;
    }
    // Chart, macro, module and workspace substreams leave State at 0: their records up to the
    // next EOF are ignored.
    return BiffVersion == 0 ? xrFailed : xrOk;
}

int TXLSReader::ApplyActiveSheet() {
    TXLSWorkSheets& sheets = FWorkbook.WorkSheets();
    if (FirstVisibleTab < sheets.Count()) {
        if (IXLSWorksheet* sheet = sheets.SheetAt(FirstVisibleTab + 1)) {
            sheet->MarkFirstVisible();
        }
    }
    // Only a sheet that exists is activated (more worksheet substreams than sheets must not
    // reach past the collection).
    if (ActiveTab < SheetIndex) {
        if (IXLSWorksheet* sheet = sheets.SheetAt(ActiveTab + 1)) {
            sheet->Activate();
        }
    }
    return xrOk;
}

IXLSWorksheet* TXLSReader::CurrentSheet() const {
    return FWorkbook.WorkSheets().SheetAt(SheetIndex);
}

std::u16string_view TXLSReader::SSTString(std::uint32_t number) const noexcept {
    if (number == 0 || number > FSSTStart.size()) {
        return {};
    }
    return SSTAt(number - 1);
}

int TXLSReader::ReadBiffStream(std::vector<std::span<const std::uint8_t>> pieces) {
    FPieces = std::move(pieces);
    if (FPieces.empty()) {
        FPieces.emplace_back();
    }
    FPiece = 0;
    FPiecePos = 0;
    FRemaining = 0;
    for (const auto& piece : FPieces) {
        FRemaining += piece.size();
    }
    int r = ReadRecords();
    if (r == xrOk) {
        r = ApplyActiveSheet();
    }
    FPieces.clear();
    FGathered.clear();
    return r;
}

int TXLSReader::ReadStream(std::span<const std::uint8_t> stream) {
    FWorkbook.ResetForReading();
    return ReadBiffStream({stream});
}

int TXLSReader::ReadFromRoot(const TXLSOleStorage& root) {
    // "Workbook" holds BIFF8, "Book" BIFF5/BIFF7; names compare without regard to case. A file
    // with both (a dual-stream save) is read from "Workbook".
    TXLSOleStream stream;
    if (root.OpenStream(u"workbook", stream) != xrOk && root.OpenStream(u"book", stream) != xrOk) {
        return xrNoBiffStream;
    }
    // The stream seen in place, run of sectors by run of sectors.
    FWorkbook.ResetForReading();
    const int r = ReadBiffStream(stream.Pieces());
    if (r == xrOk) {
        // The macro project is copied into memory; a file without one, or one that cannot be
        // copied, leaves the workbook without it.
        auto vba =
            std::make_shared<TXLSFileStorage>(Biff8() ? u"_VBA_PROJECT_CUR" : u"_VBA_PROJECT");
        try {
            if (vba->Read(root) == xrOk) {
                FWorkbook.SetVBAStorage(std::move(vba));
            }
        } catch (const std::exception&) {
            // An allocation failure while copying: the storage is simply not kept.
        }
    }
    return r;
}

int TXLSReader::Open(const std::string& fileName) {
    FileName = fileName;
    TXLSOleStorage root;
    const int r = OpenRootStorage(std::filesystem::path(fileName), root);
    if (r != xrOk) {
        return r;
    }
    return ReadFromRoot(root);
}

int TXLSReader::OpenMemory(std::span<const std::uint8_t> fileBytes) {
    TXLSOleStorage root;
    const int r = OpenRootStorage(fileBytes, root);
    if (r != xrOk) {
        return r;
    }
    return ReadFromRoot(root);
}

int ReadWorkbookFile(TXLSWorkbook& workbook, const std::string& fileName, int& fileFormat) {
    TXLSReader reader(workbook);
    const int r = reader.Open(fileName);
    if (r == xrOk) {
        fileFormat = reader.FileFormat();
    }
    return r;
}

int ReadWorkbookMemory(TXLSWorkbook& workbook, std::span<const std::uint8_t> file,
                       int& fileFormat) {
    TXLSReader reader(workbook);
    const int r = reader.OpenMemory(file);
    if (r == xrOk) {
        fileFormat = reader.FileFormat();
    }
    return r;
}

int ReadWorkbookStream(TXLSWorkbook& workbook, std::span<const std::uint8_t> stream,
                       int& fileFormat) {
    TXLSReader reader(workbook);
    const int r = reader.ReadStream(stream);
    if (r == xrOk) {
        fileFormat = reader.FileFormat();
    }
    return r;
}

} // namespace xls
