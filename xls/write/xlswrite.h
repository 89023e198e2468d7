// The BIFF8 writer: a workbook in memory written as a Workbook stream (globals, then one
// substream per sheet), wrapped in a compound file with the macro-project storage the workbook
// kept, and saved through a temporary file beside the target so that a failure never leaves a
// half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace xls {

class TXLSWorkbook;

// What a write did besides the cells, for callers that tell the user.
struct TXLSWriteReport {
    std::size_t Sheets = 0;
    std::size_t Cells = 0;    // cell records written (a MULRK or MULBLANK counts its cells)
    std::size_t Formulas = 0; // FORMULA records
    // Formula cells whose tree has no token form, or whose tokens are longer than a cell formula
    // may be: their value is written instead.
    std::size_t FormulasAsValues = 0;
    // Cell notes are not written: a BIFF8 note needs a drawing layer this writer does not make.
    std::size_t NotesDropped = 0;
    std::size_t LinksDropped = 0; // hyperlinks too long for one record
};

// The Workbook stream of a workbook. Formula cells are evaluated for their cached results.
// xrOk, or xrFailed when a record could not be kept within BIFF8's limit.
[[nodiscard]] int WriteWorkbookStream(TXLSWorkbook& book, std::vector<std::uint8_t>& stream,
                                      TXLSWriteReport* report = nullptr);
// The whole compound file: the Workbook stream and, when the workbook kept one, its macro-project
// storage copied unchanged.
[[nodiscard]] int WriteWorkbookFile(TXLSWorkbook& book, std::vector<std::uint8_t>& file,
                                    TXLSWriteReport* report = nullptr);
// Saves the compound file under a name: written to a temporary file in the same folder, then
// renamed over the target. xrOk, xrFailed when the workbook could not be written, xrWriteFailed
// when the file could not (the target is then untouched).
[[nodiscard]] int SaveWorkbookFile(TXLSWorkbook& book, const std::filesystem::path& fileName,
                                   TXLSWriteReport* report = nullptr);

} // namespace xls
