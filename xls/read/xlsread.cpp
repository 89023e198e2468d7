// The frame of the reader: record headers and bodies, CONTINUE grouping, the BOF/EOF substream
// state machine, the entry points and what happens once every record is read.
#include "xls/read/xlsread.h"

#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"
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

int TXLSReader::ReadRecordHeader(std::uint16_t& type, std::uint16_t& size) {
    TXLSRecordHeader header;
    if (!FStream.ReadHeader(header)) {
        // 0 to 3 bytes left: the end of the stream.
        return xrStreamEnded;
    }
    type = header.Type;
    size = header.Size;
    return xrOk;
}

int TXLSReader::ReadRecordBody(std::uint16_t size, TXLSBlobView& blob) {
    return FStream.ReadBody(size, blob) ? xrOk : xrFailed;
}

int TXLSReader::ReadRecords() {
    // 1. An empty group, at position 0, of type 0.
    FGroup.Reset();
    int position = 0;
    std::uint16_t groupType = 0;
    int r = xrOk;
    // 2. Record after record:
    for (;;) {
        // (Shortcut: the cells and rows standing alone from here on in this run of bytes, stored
        // as steps 2.1 to 2.5 and the dispatch through ReadSheetRecord would store them, each as a
        // group of its own. tests/read/runs_test.cpp holds the two roads equal.)
        if (position == 0) {
            ReadPlainCellRun();
        }
        // 2.1. The next record's header and body.
        std::uint16_t type = 0;
        std::uint16_t size = 0;
        TXLSBlobView body;
        r = ReadRecordHeader(type, size);
        if (r == xrOk) {
            r = ReadRecordBody(size, body);
        }
        // 2.2. The pending group is complete once the next record is not a CONTINUE record, or
        // when the stream has ended. A body that could not be read still lets the group before it
        // be handled, unless the broken record would have belonged to that group.
        if (position > 0 && (r == xrStreamEnded || type != rtContinue)) {
            const int d = DispatchRecord(groupType, FGroup);
            FGroup.Reset();
            if (d != xrOk) {
                r = d;
            }
            position = 0;
        }
        // 2.3. The record just read starts a new group...
        if (r == xrOk && position == 0) {
            // (Shortcut: ...unless it is a cell or row that stands alone, read at once.)
            if (ReadPlainCellRecord(type, body)) {
                continue;
            }
            groupType = type;
        }
        // 2.4. The end of the stream, a broken record or a failed handler ends the loop.
        if (r != xrOk) {
            break;
        }
        // 2.5. The record joins the group.
        FGroup.Put(position, body.Length() > 0 ? &body : nullptr);
        ++position;
    }
    // 3. Running out of records outside any substream is the normal end.
    FGroup.Reset();
    if (r == xrStreamEnded && State == rsOutside) {
        r = xrOk;
    }
    return r;
}

IXLSWorksheet* TXLSReader::PlainCellSheet() const {
    if (State != rsWorksheet || NestedSubstreams != 0 || NoteState != 0) {
        return nullptr;
    }
    return CurrentSheet();
}

bool TXLSReader::ReadPlainCellRecord(std::uint16_t type, const TXLSBlobView& body) {
    // An empty record reaches no reader; a record with a CONTINUE after it makes a group; when the
    // next header is not at hand, the general road decides.
    if (body.Length() == 0 || !GroupEndsAt(FStream.RestOfRun(), 0)) {
        return false;
    }
    IXLSWorksheet* sheet = PlainCellSheet();
    return sheet != nullptr && ReadCellRecord(*sheet, type, body);
}

void TXLSReader::ReadPlainCellRun() {
    // The cell readers only store cells and row settings: what opens or closes the shortcut, and
    // the sheet, stay as they are while the run is read.
    IXLSWorksheet* sheet = PlainCellSheet();
    if (sheet == nullptr) {
        return;
    }
    // A record is taken when ReadPlainCellRecord would take it after the general road read it:
    // its body is not empty and it lies, with the header after it, in this run.
    const std::span<const std::uint8_t> run = FStream.RestOfRun();
    std::size_t ahead = 0;
    TXLSRecordHeader header;
    while (TXLSRecordStream::PeekHeader(run, ahead, header) && header.Size != 0) {
        const std::size_t next = ahead + 4 + header.Size;
        if (!GroupEndsAt(run, next) ||
            !ReadCellRecord(*sheet, header.Type,
                            TXLSBlobView(run.subspan(ahead + 4, header.Size)))) {
            break;
        }
        ahead = next;
    }
    FStream.Skip(ahead);
}

bool TXLSReader::ReadCellRecord(IXLSWorksheet& sheet, std::uint16_t type,
                                const TXLSBlobView& body) {
    switch (type) {
    case rtNumber:
        ReadNumber(sheet, body);
        return true;
    case rtRK:
        ReadRK(sheet, body);
        return true;
    case rtLabelSST:
        ReadLabelSST(sheet, body);
        return true;
    case rtMulRk:
        ReadMulRK(sheet, body);
        return true;
    case rtFormula:
        ReadFormula(sheet, body);
        return true;
    case rtLabel:
        ReadLabel(sheet, body);
        return true;
    case rtBlank:
        ReadBlank(sheet, body);
        return true;
    case rtMulBlank:
        ReadMulBlank(sheet, body);
        return true;
    case rtRow:
        ReadRow(sheet, body);
        return true;
    default: // every other worksheet record: ReadSheetRecord's own
        return false;
    }
}

int TXLSReader::DispatchRecord(std::uint16_t type, const TXLSBlobArray& group) {
    if (State == rsWorksheet && NestedSubstreams > 0) {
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
        State = rsOutside;
        return xrOk;
    }
    switch (State) {
    case rsOutside:
        return type == rtBOF ? ReadBOF(group.Get(0)) : xrOk;
    case rsGlobals:
        return ReadGlobalsRecord(type, group);
    case rsWorksheet:
        if (type == rtBOF) {
            // Only a chart's BOF opens a substream embedded in a worksheet. Any other BOF here
            // (a worksheet whose EOF is missing, say) is not taken for one: it goes to the
            // worksheet's handler like any record it does not know, and the next EOF closes the
            // worksheet, so the worksheets after it are still read.
            const TXLSBlobView* bof = group.Get(0);
            if (bof != nullptr && bof->Length() >= 5 && bof->GetWord(2) == bkChart) {
                ++NestedSubstreams;
                return xrOk;
            }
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
        State = rsGlobals;
        if (version == XLSBiff5 || version == XLSBiff8) {
            BiffVersion = version;
        }
    } else if (kind == bkWorksheet) {
        NoteTexts.Clear();
        State = rsWorksheet;
        PanesFrozen = false;
        FitToPage = false;
        NestedSubstreams = 0;
        ++SheetIndex;
    }
    // Chart, macro, module and workspace substreams leave State outside: their records up to the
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

int TXLSReader::ReadBiffStream(const std::vector<std::span<const std::uint8_t>>& runs) {
    // The workbook's reference table translates the file's sheet numbers through the reader's map
    // while the file is read (formulas are compiled as their records arrive), and never after.
    struct TSheetNumbersInUse {
        TXLSExternSheet* Table;
        ~TSheetNumbersInUse() {
            if (Table != nullptr) {
                Table->SetSheetNumbers(nullptr);
            }
        }
    } inUse{FWorkbook.ExternSheet()};
    FSheetNumbers.Clear();
    if (inUse.Table != nullptr) {
        inUse.Table->SetSheetNumbers(&FSheetNumbers);
    }
    FStream.Start(runs, FLongestRun);
    int r = ReadRecords();
    if (r == xrOk) {
        r = ApplyActiveSheet();
    }
    FStream.Finish();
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
