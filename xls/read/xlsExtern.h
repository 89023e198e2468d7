// The workbook's table of external sheet references: 3-D references in formulas carry a 1-based
// reference index, and this table maps it to a first and last sheet. Sheets are kept by id (which
// never changes while the workbook lives), not by position (which moves when sheets are added or
// removed), so a reference keeps pointing at the same sheets and stops resolving once one of them
// is deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xls {

class TXLSBlob;

// What the table needs to know about the workbook's sheets. The workbook implements it; the table
// does not own it.
class IXLSSheetDirectory {
public:
    virtual ~IXLSSheetDirectory() = default;
    // The id of the sheet with exactly this name, or -1.
    virtual std::int32_t SheetIdOfName(std::u16string_view name) const = 0;
    // The 1-based position of the sheet with this id, or -1.
    virtual std::int32_t SheetPositionOfId(std::int32_t id) const = 0;
    // The name of the sheet at a 1-based position, or the empty text when there is none.
    virtual std::u16string SheetNameOfPosition(std::int32_t position) const = 0;
};

struct TXLSExternSheetItem {
    std::int32_t FirstSheetId = 0;
    std::int32_t LastSheetId = 0; // never below FirstSheetId
    std::int32_t Valid = 0;       // 1 once filled
    // Writer only: position in the EXTERNSHEET record being written (-1 when it cannot be
    // written) and the sheet positions found while numbering.
    std::int32_t WriteIndex = -1;
    std::int32_t FirstPosition = -1;
    std::int32_t LastPosition = -1;
};

// A file's sheet numbers against the workbook's sheet positions. The sheet numbers of 3-D
// references (0-based) count the file's BOUNDSHEET records in order, chart sheets, macro sheets and
// modules among them; the workbook holds the worksheets only. The reader fills one while it reads
// the globals.
class TXLSSheetNumbers {
public:
    // The next BOUNDSHEET record: the 1-based position of the worksheet it made, or 0 for none.
    void Add(std::int32_t position) { FPositions.push_back(position); }
    void Clear() noexcept { FPositions.clear(); }
    // The position of the worksheet that sheet number n names; 0 when it names none.
    [[nodiscard]] std::int32_t PositionOf(std::uint16_t n) const noexcept {
        return n < FPositions.size() ? FPositions[n] : 0;
    }

private:
    std::vector<std::int32_t> FPositions; // by sheet number
};

class TXLSExternSheet {
public:
    explicit TXLSExternSheet(const IXLSSheetDirectory* sheets = nullptr) : FSheets(sheets) {}

    void SetSheetDirectory(const IXLSSheetDirectory* sheets) { FSheets = sheets; }

    // Reference to the sheets at two 1-based positions. Index -1 (or any index below 1) finds an
    // existing reference to the same sheets or adds one; a positive index adds the reference under
    // exactly that index. Answers the reference index, or -1.
    std::int32_t AddSheetRange(std::int32_t index, std::int32_t firstPosition,
                               std::int32_t lastPosition);
    // As AddSheetRange, with the sheets given by name. An empty or equal last name means one sheet.
    std::int32_t AddByNames(std::int32_t index, std::u16string_view firstName,
                            std::u16string_view lastName);

    // The 1-based positions of the reference's sheets, first <= last. 1, or -1 when the index has
    // no entry or a sheet no longer exists (the outputs are then untouched).
    [[nodiscard]] int Resolve(std::int32_t index, std::int32_t& firstPosition,
                              std::int32_t& lastPosition) const;
    // The names of the reference's first and last sheet (equal for one sheet). 1, or -1 when the
    // reference does not resolve (the outputs are then untouched).
    [[nodiscard]] int SheetNames(std::int32_t index, std::u16string& firstName,
                                 std::u16string& lastName) const;
    // The sheet part of a formula text: 'First' or 'First':'Last'. 1, or -1.
    [[nodiscard]] int SheetText(std::int32_t index, std::u16string& text) const;

    // While a file is read, the reader's map of its sheet numbers; none otherwise.
    void SetSheetNumbers(const TXLSSheetNumbers* numbers) noexcept { FSheetNumbers = numbers; }
    // The positions of the worksheets that a file's sheet numbers first and last name (through
    // the map of the file being read; without one, number n is position n + 1). False when
    // either names no worksheet: a reference to it does not resolve.
    [[nodiscard]] bool PositionsOfNumbers(std::uint16_t first, std::uint16_t last,
                                          std::int32_t& firstPosition,
                                          std::int32_t& lastPosition) const noexcept;

    // EXTERNSHEET (0x0017) in the globals substream. BIFF8 only: earlier versions keep their 3-D
    // sheet numbers in the formulas themselves. Only entries whose SUPBOOK index is 0 (this
    // workbook) and whose sheet numbers both name worksheets are kept; entry i (from 1) becomes
    // reference index i. Always 1.
    int ReadExternSheet(const TXLSBlob& record, std::uint16_t biffVersion);
    int ReadExternSheet(std::span<const std::uint8_t> record, std::uint16_t biffVersion);

    // Writer only. Numbers the entries that are valid and still resolve from 1, in ascending
    // reference index order; every other entry gets -1.
    void RenumberForWriting();
    std::int32_t WriteIndexOf(std::int32_t index) const;
    [[nodiscard]] int ResolveWritten(std::int32_t writePosition, std::int32_t& firstPosition,
                                     std::int32_t& lastPosition) const;
    const std::vector<std::int32_t>& WriteOrder() const { return FWriteOrder; }
    std::int32_t WriteCount() const { return static_cast<std::int32_t>(FWriteOrder.size()); }

    const TXLSExternSheetItem* Find(std::int32_t index) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    std::int32_t LastIndex() const { return FLastIndex; }

private:
    std::int32_t SheetIdOfName(std::u16string_view name) const;
    std::int32_t SheetPositionOfId(std::int32_t id) const;
    std::u16string SheetNameOfPosition(std::int32_t position) const;

    const IXLSSheetDirectory* FSheets = nullptr;
    std::map<std::int32_t, TXLSExternSheetItem> FItems; // by reference index
    // (first sheet id, last sheet id) -> the reference index answered for them
    std::unordered_map<std::uint64_t, std::int32_t> FRangeIndex;
    std::vector<std::int32_t> FWriteOrder;
    std::int32_t FLastIndex = 0;
    const TXLSSheetNumbers* FSheetNumbers = nullptr; // not owned
};

} // namespace xls
