// Reads a whole workbook the way its users do: every sheet, every stored cell's Value through the
// sheet's Cells range (formula cells evaluated on demand, then read again from the cache), the
// poll's cells A1..A102 of every sheet, every formula through the workbook's evaluator (as xlsdump
// prints it), and a few multi-cell ranges. Shared by the fuzz targets and the mutation test.
#pragma once

#include <cstddef>

namespace xls {
class TXLSWorkbook;
}

namespace lumatick::fuzz {

struct TWalkCounts {
    std::size_t Sheets = 0;
    std::size_t Cells = 0;
    std::size_t Formulas = 0;
    std::size_t Faults = 0; // floating-point faults raised by evaluation (a legitimate outcome)
};

// Anything evaluation raises other than its floating-point fault escapes: that is a finding.
TWalkCounts ReadWholeWorkbook(xls::TXLSWorkbook& book);

} // namespace lumatick::fuzz
