// Fuzz target: formula compilation and evaluation. The input is one byte choosing the token layouts
// (bit 0 set: BIFF8, else BIFF5) and two relocation deltas, then the bytes of a FORMULA record from
// the 16-bit token-array length on. The tokens are compiled, evaluated twice (the second read comes
// from the cache) inside a small fixed workbook of three sheets, copied with an offset and the copy
// evaluated, and every result turned into each wanted kind.
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/read/xlsExtern.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

using xls::TXLSValue;

constexpr std::int32_t kSheets = 3;

class TFixedSheets : public xls::IXLSSheetDirectory {
public:
    std::int32_t SheetIdOfName(std::u16string_view name) const override {
        for (std::int32_t i = 1; i <= kSheets; ++i) {
            if (name == SheetNameOfPosition(i)) {
                return i + 10;
            }
        }
        return -1;
    }
    std::int32_t SheetPositionOfId(std::int32_t id) const override {
        return id > 10 && id <= 10 + kSheets ? id - 10 : -1;
    }
    std::u16string SheetNameOfPosition(std::int32_t position) const override {
        return position >= 1 && position <= kSheets
                   ? u"S" + std::u16string(1, static_cast<char16_t>(u'0' + position))
                   : std::u16string();
    }
};

// The fixed workbook's cells: values of every kind, formula cells (one feeding another, one that
// reads itself, two that read each other) and a cell in the last row and column.
class TFixedCells : public xls::IXLSCellSource {
public:
    struct TCell {
        TXLSValue Value;
        std::unique_ptr<xls::TXLSCompiledFormula> Formula;
    };
    using TKey = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

    bool HasSheet(std::int32_t sheetIndex) override {
        return sheetIndex >= 1 && sheetIndex <= kSheets;
    }
    int PeekCell(std::int32_t sheetIndex, std::int32_t row, std::int32_t col, TXLSValue& value,
                 xls::TXLSCompiledFormula*& formula) override {
        formula = nullptr;
        if (!HasSheet(sheetIndex) || row < 0 || row > 65535 || col < 0 || col > 255) {
            return xls::evNoCell;
        }
        const auto it = Cells.find({sheetIndex, row, col});
        if (it == Cells.end()) {
            value = TXLSValue::Null();
        } else if (it->second.Formula) {
            formula = it->second.Formula.get();
        } else {
            value = it->second.Value;
        }
        return xls::evOk;
    }
    bool NextCell(std::int32_t sheetIndex, std::int32_t lastRow, std::int32_t firstCol,
                  std::int32_t lastCol, std::int32_t& row, std::int32_t& col) override {
        for (auto it = Cells.lower_bound({sheetIndex, row, col}); it != Cells.end(); ++it) {
            const auto [s, r, c] = it->first;
            if (s != sheetIndex || r > lastRow) {
                return false;
            }
            if (c >= firstCol && c <= lastCol) {
                row = r;
                col = c;
                return true;
            }
        }
        return false;
    }
    std::int32_t Generation() override { return 1; }

    void Put(std::int32_t s, std::int32_t r, std::int32_t c, TXLSValue v) {
        Cells[{s, r, c}].Value = std::move(v);
    }

    std::map<TKey, TCell> Cells;
};

struct TFixedWorkbook {
    TFixedSheets Sheets;
    xls::TXLSExternSheet Extern{&Sheets};
    xls::TXLSCalculator Calc;
    TFixedCells* Cells = nullptr;

    TFixedWorkbook()
        : Calc(&Extern, [](std::int32_t, std::int32_t, std::int32_t, TXLSValue& value) {
              value = TXLSValue::Null();
              return xls::evOk;
          }) {
        // EXTERNSHEET entries 1..4: each sheet alone, then all three.
        for (std::int32_t i = 1; i <= kSheets; ++i) {
            (void)Extern.AddSheetRange(i, i, i);
        }
        (void)Extern.AddSheetRange(kSheets + 1, 1, kSheets);
        auto cells = std::make_unique<TFixedCells>();
        Cells = cells.get();
        for (std::int32_t s = 1; s <= kSheets; ++s) {
            cells->Put(s, 0, 0, TXLSValue::Number(1.5 * s));
            cells->Put(s, 0, 1, TXLSValue::Integer(7));
            cells->Put(s, 0, 2, TXLSValue::Text(u" 12 "));
            cells->Put(s, 0, 3, TXLSValue::AnsiText("abc"));
            cells->Put(s, 0, 4, TXLSValue::Date(45000.25));
            cells->Put(s, 0, 5, TXLSValue::Boolean(true));
            cells->Put(s, 1, 0, TXLSValue::Number(-3));
            cells->Put(s, 1, 2, TXLSValue::Integer(2147483647));
            cells->Put(s, 3, 0, TXLSValue::Number(0));
            cells->Put(s, 65535, 255, TXLSValue::Number(1e300));
        }
        // B2 = A1+1; A3 = A3; B3 = C3; C3 = B3 (rows and columns from 0 in the tokens).
        PutFormula(2, 1, 1, {0x24, 0, 0, 0, 0xC0, 0x1E, 1, 0, 0x03});
        PutFormula(1, 2, 0, {0x24, 2, 0, 0, 0xC0});
        PutFormula(1, 2, 1, {0x24, 2, 0, 2, 0xC0});
        PutFormula(1, 2, 2, {0x24, 2, 0, 1, 0xC0});
        Calc.SetCellSource(std::move(cells));
    }

    void PutFormula(std::int32_t s, std::int32_t r, std::int32_t c,
                    std::vector<std::uint8_t> tokens) {
        std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(tokens.size()), 0};
        record.insert(record.end(), tokens.begin(), tokens.end());
        Cells->Cells[{s, r, c}].Formula = Calc.CompileTokens(record, 0, 0x0600);
        if (!Cells->Cells[{s, r, c}].Formula) {
            std::abort();
        }
    }
};

TFixedWorkbook& Workbook() {
    static TFixedWorkbook workbook;
    return workbook;
}

void EvaluateAll(xls::TXLSCalculator& calc, xls::TXLSCompiledFormula& formula,
                 std::int32_t generation) {
    for (int pass = 0; pass < 2; ++pass) {
        TXLSValue value;
        int result = 0;
        try {
            result = calc.Evaluate(1, formula, generation, value);
        } catch (const xls::TXLSMathError&) {
            // A floating-point fault is how evaluation reports overflow and friends. The formula
            // must have been released on the way out.
            if (formula.Busy) {
                std::abort();
            }
            continue;
        }
        if (formula.Busy) {
            std::abort();
        }
        if (result != xls::evOk) {
            continue;
        }
        for (const auto wanted : {xls::TXLSWantedKind::wkText, xls::TXLSWantedKind::wkNumber,
                                  xls::TXLSWantedKind::wkBoolean}) {
            TXLSValue converted = value;
            try {
                (void)calc.Convert(converted, wanted);
            } catch (const xls::TXLSMathError&) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint16_t version = (data[0] & 1) != 0 ? 0x0600 : 0x0500;
    const auto rowDelta = static_cast<std::int8_t>(data[1]);
    const auto colDelta = static_cast<std::int8_t>(data[2]);
    // The FORMULA record: 20 bytes of cell position, format and cached result, then the tokens.
    std::vector<std::uint8_t> record(20, 0);
    record.insert(record.end(), data + 3, data + size);

    TFixedWorkbook& workbook = Workbook();
    auto formula = workbook.Calc.CompileTokens(std::span<const std::uint8_t>(record), 20, version);
    if (!formula) {
        return 0;
    }
    static std::int32_t generation = 1;
    ++generation;
    EvaluateAll(workbook.Calc, *formula, generation);
    auto copy = formula->CopyWithOffset(rowDelta * 1000, colDelta);
    if (!copy) {
        std::abort();
    }
    EvaluateAll(workbook.Calc, *copy, generation + 1);
    ++generation;
    return 0;
}
