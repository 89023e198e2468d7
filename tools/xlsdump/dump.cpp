// xlsdump's main mode: the workbook as the poll sees it, through Cells.Item(row, col).Value.
#include "tools/xlsdump/dump.h"

#include "xls/formula/xlsvalueops.h"
#include "xls/model/codepage.h"
#include "xls/model/workbook.h"
#include "xls/model/xlsresult.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace xlsdump {

using namespace xls;

std::string CellName(int row, int col) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row + 1);
}

std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    const auto hex = [&out](unsigned unit) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", unit);
        out += buf;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20) {
            hex(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            out += WideToUtf8(text.substr(i, 2));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            hex(c); // a lone surrogate
        } else {
            out += WideToUtf8(text.substr(i, 1));
        }
    }
    out += '"';
    return out;
}

std::string ShortestNumber(double value) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

namespace {

// "<kind>\t<value>" of a value; Null prints as "null\t".
std::string KindAndValue(const TXLSValue& v) {
    switch (v.Kind()) {
    case TXLSValueKind::vkNull:
        return "null\t";
    case TXLSValueKind::vkNumber:
        return "number\t" + ShortestNumber(v.AsNumber());
    case TXLSValueKind::vkInteger:
        return "integer\t" + std::to_string(v.AsInteger());
    case TXLSValueKind::vkDate:
        return "date\t" + ShortestNumber(v.AsDate());
    case TXLSValueKind::vkText:
        return "text\t" + JsonString(v.AsText());
    case TXLSValueKind::vkAnsiText:
        return "atext\t" + JsonString(AnsiToWide(v.AsAnsiText()));
    case TXLSValueKind::vkBoolean:
        return v.AsBoolean() ? "bool\ttrue" : "bool\tfalse";
    case TXLSValueKind::vkArray:
        break;
    }
    // A formula whose result is a whole range: the first element stands for it.
    const TXLSValueArray& array = v.AsArray();
    return array.Items.empty() ? "null\t" : KindAndValue(array.Items.front());
}

struct TCellAt {
    int Row;
    int Col;
    bool Formula;
};

void DumpSheet(TXLSWorkbook& book, IXLSWorksheet& sheet, std::ostream& out) {
    std::vector<TCellAt> cells;
    sheet.CellHeap().ForEachCell([&cells](TXLSCellRef& cell) {
        cells.push_back({cell.Row, cell.Col, cell.Kind() == TXLSCellKind::ckFormula});
    });
    TXLSRef<IXLSRange> range = sheet.Cells();
    for (const TCellAt& at : cells) {
        std::string line;
        if (!at.Formula) {
            TXLSRef<IXLSRange> item = range->Item(at.Row + 1, at.Col + 1);
            const TXLSValue value = item ? item->Value() : TXLSValue();
            if (value.IsNull()) {
                continue;
            }
            line = KindAndValue(value);
        } else {
            TXLSCellRef* cell = sheet.CellHeap().FindCell(at.Row, at.Col);
            TXLSCompiledFormula* formula =
                cell != nullptr ? sheet.CellHeap().Formula(*cell) : nullptr;
            TXLSValue value;
            try {
                const int code = formula != nullptr
                                     ? book.EvaluateFormula(sheet.Position(), *formula, value)
                                     : evBadItem;
                if (code == evOk) {
                    // The value as the poll reads it (a number in a date format reads as a
                    // date); the formula's cached result answers, so nothing is evaluated twice.
                    TXLSRef<IXLSRange> item = range->Item(at.Row + 1, at.Col + 1);
                    line = KindAndValue(item ? item->Value() : value);
                } else {
                    line = "fail\t" + std::to_string(code);
                }
            } catch (const TXLSMathError& fault) {
                // A floating-point fault raised by the evaluator.
                line = "fault\t" + JsonString(Utf8ToWide(fault.what()));
            }
            line += "\tformula";
        }
        out << CellName(at.Row, at.Col) << '\t' << line << '\n';
    }
}

} // namespace

int DumpWorkbook(const std::string& path, std::ostream& out) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    const int result = book->Open(path);
    out << "open\t" << result << '\t' << (result == xrOk ? book->FileFormat() : 0) << '\n';
    TXLSRef<IXLSWorkSheets> sheets = book->Sheets();
    const int count = sheets->Count();
    for (int position = 1; position <= count; ++position) {
        IXLSWorksheet* sheet = sheets->SheetAt(position);
        if (sheet == nullptr) {
            continue;
        }
        out << "sheet\t" << position << '\t' << JsonString(sheet->Name()) << '\n';
        DumpSheet(*book, *sheet, out);
    }
    return 0;
}

} // namespace xlsdump
