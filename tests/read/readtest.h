// Helpers of the reader tests: read a built BIFF stream into a new workbook and look at cells.
#pragma once

#include "tests/support/biffbuilder.h"
#include "tests/support/compoundfile.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <string>

namespace xls::test {

using lumatick::test::AsBytes;
using lumatick::test::MakeWorkbookStream;
using lumatick::test::TBiffBuilder;
using lumatick::test::TBytes;

struct TReadResult {
    TXLSRef<TXLSWorkbook> Book = TXLSWorkbook::Create();
    int Result = 0;
    int Format = 0;

    IXLSWorksheet* Sheet(int position) const { return Book->WorkSheets().SheetAt(position); }
    int SheetCount() const { return Book->WorkSheets().Count(); }
    // The value as the poll reads it: Cells.Item(row, col).Value, 1-based.
    TXLSValue Value(int position, int row, int col) const {
        IXLSWorksheet* sheet = Sheet(position);
        if (sheet == nullptr) {
            return {};
        }
        TXLSRef<IXLSRange> item = sheet->Cells()->Item(row, col);
        return item ? item->Value() : TXLSValue();
    }
};

inline TReadResult ReadBiff(const std::string& stream) {
    TReadResult r;
    r.Result = ReadWorkbookStream(*r.Book, AsBytes(stream), r.Format);
    return r;
}

// A BIFF8 workbook with one worksheet "Sheet1" whose records are `sheet`.
inline TReadResult ReadOneSheet(const std::string& sheet, std::uint16_t version = 0x0600,
                                const std::string& extraGlobals = {}) {
    return ReadBiff(MakeWorkbookStream(version, {"Sheet1"}, {sheet}, extraGlobals));
}

} // namespace xls::test
