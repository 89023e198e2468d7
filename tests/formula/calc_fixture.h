// Test fixtures for formula evaluation: a builder of BIFF8 token arrays and a small in-memory book
// (sheets of cells and formula cells) that the calculator reads through its cell-source interface.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "xls/base/values.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/read/xlsExtern.h"

namespace xls::test {

// BIFF8 token bytes, written the way a FORMULA record stores them (operands in reverse Polish
// order). Record() prefixes the 16-bit length that CompileTokens reads at offset 0.
class TTokens {
public:
    TTokens& Int(std::uint16_t v) { return Byte(0x1E).U16(v); }
    TTokens& Num(double v) {
        Byte(0x1F);
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) {
            Byte(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
        return *this;
    }
    TTokens& Str(std::string_view ansi) {
        Byte(0x17).Byte(static_cast<std::uint8_t>(ansi.size())).Byte(0);
        for (char c : ansi) {
            Byte(static_cast<std::uint8_t>(c));
        }
        return *this;
    }
    // Value-class cell reference (0x44), relative row and column.
    TTokens& Ref(int row, int col) { return Byte(0x44).U16(row).U16(0xC000 | col); }
    // Reference-class area (0x25): rows, then columns, relative.
    TTokens& Area(int firstRow, int lastRow, int firstCol, int lastCol, std::uint8_t code = 0x25) {
        return Byte(code).U16(firstRow).U16(lastRow).U16(0xC000 | firstCol).U16(0xC000 | lastCol);
    }
    // Value-class area (0x45).
    TTokens& VArea(int firstRow, int lastRow, int firstCol, int lastCol) {
        return Area(firstRow, lastRow, firstCol, lastCol, 0x45);
    }
    // 3-D references; the extern index is the 0-based one of the file.
    TTokens& Ref3D(int externIndex0, int row, int col) {
        return Byte(0x5A).U16(externIndex0).U16(row).U16(0xC000 | col);
    }
    TTokens& Area3D(int externIndex0, int firstRow, int lastRow, int firstCol, int lastCol) {
        return Byte(0x3B)
            .U16(externIndex0)
            .U16(firstRow)
            .U16(lastRow)
            .U16(0xC000 | firstCol)
            .U16(0xC000 | lastCol);
    }
    TTokens& Add() { return Byte(0x03); }
    TTokens& Sub() { return Byte(0x04); }
    TTokens& Mul() { return Byte(0x05); }
    TTokens& Div() { return Byte(0x06); }
    TTokens& Pow() { return Byte(0x07); }
    TTokens& Concat() { return Byte(0x08); }
    TTokens& Lt() { return Byte(0x09); }
    TTokens& Le() { return Byte(0x0A); }
    TTokens& Eq() { return Byte(0x0B); }
    TTokens& Ge() { return Byte(0x0C); }
    TTokens& Gt() { return Byte(0x0D); }
    TTokens& Ne() { return Byte(0x0E); }
    TTokens& Plus() { return Byte(0x12); }
    TTokens& Neg() { return Byte(0x13); }
    TTokens& Percent() { return Byte(0x14); }
    TTokens& Paren() { return Byte(0x15); }
    // Fixed-count function (0x41) and variable-count function (0x42).
    TTokens& Fn(int number) { return Byte(0x41).U16(number); }
    TTokens& FnVar(int argc, int number) {
        return Byte(0x42).Byte(static_cast<std::uint8_t>(argc)).U16(number);
    }
    // The SUM shortcut attribute that follows a lone area.
    TTokens& AttrSum() { return Byte(0x19).Byte(0x10).U16(0); }

    TTokens& Byte(std::uint8_t b) {
        Bytes.push_back(b);
        return *this;
    }
    TTokens& U16(int v) {
        Bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        Bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        return *this;
    }
    // The token bytes behind their 16-bit length. Made at its final size and filled in place:
    // growing a two-byte vector by an insert has g++ 12 at -O3 see a copy past its first buffer.
    std::vector<std::uint8_t> Record() const {
        std::vector<std::uint8_t> record(2 + Bytes.size());
        record[0] = static_cast<std::uint8_t>(Bytes.size() & 0xFF);
        record[1] = static_cast<std::uint8_t>((Bytes.size() >> 8) & 0xFF);
        std::copy(Bytes.begin(), Bytes.end(), record.begin() + 2);
        return record;
    }

    std::vector<std::uint8_t> Bytes;
};

// A book of sheets held in maps. Formula cells keep their compiled formula; reading a cell
// evaluates it as the workbook does (Null on failure). PeekCell calls are counted per cell so
// tests can see what was read.
class TFakeBook : public IXLSSheetDirectory {
public:
    explicit TFakeBook(int sheetCount = 1) : FSheets(static_cast<std::size_t>(sheetCount)) {
        Extern.SetSheetDirectory(this);
        Calc = std::make_unique<TXLSCalculator>(&Extern, nullptr);
        Calc->SetCellSource(std::make_unique<TSource>(*this));
    }

    // Stores a constant (Null removes the cell) and advances the generation.
    void Set(int sheet, int row, int col, TXLSValue value) {
        Sheet(sheet)[{row, col}] = TCell{std::move(value), nullptr};
        Advance();
    }
    // Compiles the tokens into the cell; fails the test when they do not compile.
    TXLSCompiledFormula* SetFormula(int sheet, int row, int col, const TTokens& tokens) {
        auto formula = Compile(tokens);
        TXLSCompiledFormula* raw = formula.get();
        Sheet(sheet)[{row, col}] = TCell{TXLSValue(), std::move(formula)};
        Advance();
        return raw;
    }
    std::unique_ptr<TXLSCompiledFormula> Compile(const TTokens& tokens) const {
        const auto record = tokens.Record();
        auto formula = Calc->CompileTokens(std::span<const std::uint8_t>(record), 0, 0x0600);
        EXPECT_NE(formula, nullptr) << "tokens do not compile";
        return formula;
    }
    TXLSCompiledFormula* FormulaAt(int sheet, int row, int col) {
        auto it = Sheet(sheet).find({row, col});
        return it == Sheet(sheet).end() ? nullptr : it->second.Formula.get();
    }
    // The cell's value as the workbook hands it to a reader: formulas evaluated, Null on failure.
    int Read(int sheet, int row, int col, TXLSValue& value) {
        auto& cells = Sheet(sheet);
        auto it = cells.find({row, col});
        if (it == cells.end()) {
            value = TXLSValue();
            return evOk;
        }
        if (!it->second.Formula) {
            value = it->second.Value;
            return evOk;
        }
        const int code = Calc->Evaluate(sheet, *it->second.Formula, Generation, value);
        if (code != evOk) {
            value = TXLSValue();
        }
        return code;
    }
    // Compiles and evaluates a one-off formula on a sheet.
    int Eval(const TTokens& tokens, TXLSValue& value, int sheet = 1) const {
        auto formula = Compile(tokens);
        if (!formula) {
            return -999;
        }
        return Calc->Evaluate(sheet, *formula, Generation, value);
    }
    int Peeks(int sheet, int row, int col) const {
        auto it = FPeekCount.find({sheet, row, col});
        return it == FPeekCount.end() ? 0 : it->second;
    }
    int TotalPeeks() const {
        int n = 0;
        for (const auto& [key, count] : FPeekCount) {
            n += count;
        }
        return n;
    }
    void ClearPeeks() { FPeekCount.clear(); }
    void Advance() { Generation = Generation == -1 ? 1 : Generation + 1; }

    // IXLSSheetDirectory: sheet ids are positions.
    std::int32_t SheetIdOfName(std::u16string_view name) const override {
        for (int p = 1; p <= static_cast<int>(FSheets.size()); ++p) {
            if (SheetNameOfPosition(p) == name) {
                return p;
            }
        }
        return -1;
    }
    std::int32_t SheetPositionOfId(std::int32_t id) const override {
        return id >= 1 && id <= static_cast<int>(FSheets.size()) ? id : -1;
    }
    std::u16string SheetNameOfPosition(std::int32_t position) const override {
        if (position < 1 || position > static_cast<int>(FSheets.size())) {
            return {};
        }
        return u"Sheet" + std::u16string(1, static_cast<char16_t>(u'0' + position));
    }

    TXLSExternSheet Extern;
    std::unique_ptr<TXLSCalculator> Calc;
    std::int32_t Generation = 1;

private:
    struct TCell {
        TXLSValue Value;
        std::unique_ptr<TXLSCompiledFormula> Formula;
    };
    using TCells = std::map<std::pair<int, int>, TCell>; // row-major order

    TCells& Sheet(int sheet) { return FSheets.at(static_cast<std::size_t>(sheet - 1)); }

    class TSource final : public IXLSCellSource {
    public:
        explicit TSource(TFakeBook& book) : FBook(book) {}
        bool HasSheet(std::int32_t sheet) override {
            return sheet >= 1 && sheet <= static_cast<int>(FBook.FSheets.size());
        }
        int PeekCell(std::int32_t sheet, std::int32_t row, std::int32_t col, TXLSValue& value,
                     TXLSCompiledFormula*& formula) override {
            formula = nullptr;
            if (!HasSheet(sheet) || row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
                return evNoCell;
            }
            ++FBook.FPeekCount[{sheet, row, col}];
            auto& cells = FBook.Sheet(sheet);
            auto it = cells.find({row, col});
            if (it == cells.end()) {
                value = TXLSValue();
            } else if (it->second.Formula) {
                formula = it->second.Formula.get();
            } else {
                value = it->second.Value;
            }
            return evOk;
        }
        bool NextCell(std::int32_t sheet, std::int32_t lastRow, std::int32_t firstCol,
                      std::int32_t lastCol, std::int32_t& row, std::int32_t& col) override {
            auto& cells = FBook.Sheet(sheet);
            for (auto it = cells.lower_bound({row, col}); it != cells.end(); ++it) {
                const auto [r, c] = it->first;
                if (r > lastRow) {
                    return false;
                }
                if (c >= firstCol && c <= lastCol && (r > row || c >= col)) {
                    row = r;
                    col = c;
                    return true;
                }
            }
            return false;
        }
        std::int32_t Generation() override { return FBook.Generation; }

    private:
        TFakeBook& FBook;
    };

    std::vector<TCells> FSheets;
    std::map<std::tuple<int, int, int>, int> FPeekCount;
};

inline TXLSValue Ansi(const char* s) {
    return TXLSValue::AnsiText(s);
}
inline TXLSValue Wide(const char16_t* s) {
    return TXLSValue::Text(s);
}
inline TXLSValue Num(double v) {
    return TXLSValue::Number(v);
}
inline TXLSValue Int(std::int32_t v) {
    return TXLSValue::Integer(v);
}
inline TXLSValue Bool(bool v) {
    return TXLSValue::Boolean(v);
}
inline TXLSValue Date(double v) {
    return TXLSValue::Date(v);
}

// Prints a value for failure messages.
inline std::string Show(const TXLSValue& v) {
    std::string s = ValueKindName(v.Kind());
    switch (v.Kind()) {
    case TXLSValueKind::vkNumber:
        return s + " " + std::to_string(v.AsNumber());
    case TXLSValueKind::vkInteger:
        return s + " " + std::to_string(v.AsInteger());
    case TXLSValueKind::vkDate:
        return s + " " + std::to_string(v.AsDate());
    case TXLSValueKind::vkAnsiText:
        return s + " \"" + v.AsAnsiText() + "\"";
    case TXLSValueKind::vkText: {
        std::string t;
        for (char16_t c : v.AsText()) {
            t.push_back(c < 128 ? static_cast<char>(c) : '?');
        }
        return s + " \"" + t + "\"";
    }
    case TXLSValueKind::vkBoolean:
        return s + (v.AsBoolean() ? " TRUE" : " FALSE");
    default:
        return s;
    }
}

// A table case: cells of sheet 1, a token array, the expected code and (on success) value.
struct TCellSetup {
    int row;
    int col;
    TXLSValue value;
};

struct TEvalCase {
    const char* name;
    std::vector<TCellSetup> cells; // sheet 1
    TTokens tokens;
    int code;
    TXLSValue value; // checked when code is 1
};

inline void RunCases(const std::vector<TEvalCase>& cases) {
    for (const TEvalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeBook book;
        for (const TCellSetup& cell : c.cells) {
            book.Set(1, cell.row, cell.col, cell.value);
        }
        TXLSValue v = Ansi("untouched");
        EXPECT_EQ(book.Eval(c.tokens, v), c.code);
        if (c.code == evOk) {
            EXPECT_EQ(v, c.value) << Show(v);
        }
    }
}

} // namespace xls::test
