// Shared pieces of the writer's tests: workbooks built in memory, saved and read back, and the
// records of a written stream.
#pragma once

#include "tests/support/testpaths.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/formula_compile.h"
#include "xls/model/workbook.h"
#include "xls/write/xlswrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace xls::writetest {

// One record of a written stream: its id, its body and the stream position of its header.
struct TRecord {
    std::uint16_t Id = 0;
    std::vector<std::uint8_t> Body;
    std::size_t Position = 0;
    std::uint32_t U16(std::size_t at) const {
        return at + 2 <= Body.size() ? std::uint32_t{Body[at]} | (std::uint32_t{Body[at + 1]} << 8u)
                                     : 0u;
    }
    std::uint32_t U32(std::size_t at) const { return U16(at) | (U16(at + 2) << 16u); }
};

inline std::vector<TRecord> Records(std::span<const std::uint8_t> stream) {
    std::vector<TRecord> records;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        TRecord r;
        r.Position = at;
        r.Id = static_cast<std::uint16_t>(std::uint32_t{stream[at]} |
                                          (std::uint32_t{stream[at + 1]} << 8u));
        const std::size_t size = std::size_t{stream[at + 2]} | (std::size_t{stream[at + 3]} << 8u);
        if (size > stream.size() - at - 4) {
            ADD_FAILURE() << "record at " << at << " runs past the stream";
            break;
        }
        r.Body.assign(stream.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      stream.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
        records.push_back(std::move(r));
        at += 4 + size;
    }
    EXPECT_EQ(at, stream.size()) << "the stream ends inside a record header";
    return records;
}

inline std::vector<TRecord> RecordsOf(const std::vector<TRecord>& all, std::uint16_t id) {
    std::vector<TRecord> out;
    for (const TRecord& r : all) {
        if (r.Id == id) {
            out.push_back(r);
        }
    }
    return out;
}

// A new workbook with `sheets` sheets (Sheet1, Sheet2, ...), the first one active.
inline TXLSRef<TXLSWorkbook> NewBook(int sheets) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    book->XFList().LoadDefaults();
    for (int i = 0; i < sheets; ++i) {
        book->WorkSheets().Add();
    }
    return book;
}

// A formula text compiled for a sheet of the workbook (3-D references add their entries).
inline TXLSFormulaPtr Compile(TXLSWorkbook& book, std::u16string_view text) {
    TXLSFormulaTextContext context;
    context.Functions = &book.EnsureCalculator()->FunctionTable();
    context.ExternSheets = book.ExternSheet();
    TXLSFormulaPtr formula;
    TXLSFormulaTextError error;
    EXPECT_EQ(CompileFormulaText(text, context, formula, error), xrOk) << error.Message;
    return formula;
}

inline std::vector<std::uint8_t> Stream(TXLSWorkbook& book, TXLSWriteReport* report = nullptr) {
    std::vector<std::uint8_t> stream;
    EXPECT_EQ(WriteWorkbookStream(book, stream, report), xrOk);
    return stream;
}

// Saves the workbook into the folder and opens the copy in a new workbook.
inline TXLSRef<TXLSWorkbook> SaveAndReopen(TXLSWorkbook& book, const lumatick::test::TempDir& dir,
                                           TXLSWriteReport* report = nullptr) {
    const std::string path = (dir.Path() / "copy.xls").string();
    EXPECT_EQ(SaveWorkbookFile(book, path, report), xrOk);
    TXLSRef<TXLSWorkbook> copy = TXLSWorkbook::Create();
    EXPECT_EQ(copy->Open(path), xrOk);
    return copy;
}

inline TXLSValue ValueAt(TXLSWorkbook& book, int sheet, int row, int col) {
    IXLSWorksheet* ws = book.WorkSheets().SheetAt(sheet);
    return ws == nullptr ? TXLSValue() : ws->ReadValue(row, col);
}

} // namespace xls::writetest
