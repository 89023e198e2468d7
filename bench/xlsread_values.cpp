// xlsread_values: the library's own full read of a workbook, nothing printed. It opens the file as
// the poll does and reads every cell of every sheet's used area through the range interface,
// Cells.Item(row, col).Value, which evaluates every formula; in its non-raising form TryValue,
// which counts a faulting formula instead of raising it. Set beside xlsfloor (the least work a
// read can do) it gives the price of the library itself, without any output format.
//
// Usage: xlsread_values FILE
// Prints one line of counts and a checksum, so that no work can be optimised away; exits 1 when
// Open fails.
#include "xls/base/xlsresult.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"

#include <cstdint>
#include <cstdio>

namespace {

using namespace xls;

struct TTally {
    std::uint64_t Cells = 0;  // values that are not Null
    std::uint64_t Faults = 0; // reads that raised a floating-point fault
    double Sum = 0;           // of numbers and dates
    std::uint64_t Units = 0;  // of texts
};

void Count(const TXLSValue& value, TTally& tally) {
    switch (value.Kind()) {
    case TXLSValueKind::vkNull:
        return;
    case TXLSValueKind::vkNumber:
        tally.Sum += value.AsNumber();
        break;
    case TXLSValueKind::vkDate:
        tally.Sum += value.AsDate();
        break;
    case TXLSValueKind::vkInteger:
        tally.Sum += static_cast<double>(value.AsInteger());
        break;
    case TXLSValueKind::vkText:
        tally.Units += value.AsText().size();
        break;
    case TXLSValueKind::vkAnsiText:
        tally.Units += value.AsAnsiText().size();
        break;
    default:
        break;
    }
    ++tally.Cells;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: xlsread_values FILE\n", stderr);
        return 2;
    }
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    const int result = book->Open(argv[1]);
    if (result != xrOk) {
        std::fprintf(stderr, "xlsread_values: Open answered %d\n", result);
        return 1;
    }
    TTally tally;
    TXLSRef<IXLSWorkSheets> sheets = book->Sheets();
    for (int position = 1; position <= sheets->Count(); ++position) {
        IXLSWorksheet* sheet = sheets->SheetAt(position);
        if (sheet == nullptr) {
            continue;
        }
        const TXLSArea used = sheet->CellHeap().UsedArea();
        TXLSRef<IXLSRange> cells = sheet->Cells();
        for (int row = used.FirstRow; row <= used.LastRow; ++row) {
            for (int col = used.FirstCol; col <= used.LastCol; ++col) {
                // TryValue: a formula whose evaluation faults would raise it from Value.
                TXLSMathFault fault = TXLSMathFault::mfNone;
                const TXLSValue value = cells->Item(row + 1, col + 1)->TryValue(fault);
                if (fault != TXLSMathFault::mfNone) {
                    ++tally.Faults;
                } else {
                    Count(value, tally);
                }
            }
        }
    }
    std::printf("%llu values, %llu faults, sum %.17g, %llu text units\n",
                static_cast<unsigned long long>(tally.Cells),
                static_cast<unsigned long long>(tally.Faults), tally.Sum,
                static_cast<unsigned long long>(tally.Units));
    return 0;
}
