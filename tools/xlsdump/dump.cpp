// xlsdump's main mode: the workbook as the poll sees it, through Cells.Item(row, col).Value.
//
// A big workbook prints hundreds of thousands of lines, so the text is built by hand into one
// buffer that goes out in large pieces: cell names and integers through std::to_chars, JSON texts
// with a plain-ASCII fast path, numbers that are small whole values without the shortest-round-
// trip search (whose answer for them is known in advance).
#include "tools/xlsdump/dump.h"

#include "xls/formula/xlsvalueops.h"
#include "xls/model/codepage.h"
#include "xls/model/workbook.h"
#include "xls/model/xlsresult.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace xlsdump {

using namespace xls;

namespace {

void AppendInteger(std::string& out, long long value) {
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void AppendCellName(std::string& out, int row, int col) {
    // Columns go up to IV (256): at most two letters.
    if (col >= 26) {
        out += static_cast<char>('A' + col / 26 - 1);
    }
    out += static_cast<char>('A' + col % 26);
    AppendInteger(out, row + 1);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        const char bytes[2] = {static_cast<char>(0xC0 | (cp >> 6)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 2);
    } else if (cp < 0x10000) {
        const char bytes[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                               static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[4] = {
            static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 4);
    }
}

void AppendHexEscape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char bytes[6] = {'\\',
                           'u',
                           kHex[(unit >> 12) & 0xF],
                           kHex[(unit >> 8) & 0xF],
                           kHex[(unit >> 4) & 0xF],
                           kHex[unit & 0xF]};
    out.append(bytes, 6);
}

void AppendJson(std::string& out, std::u16string_view text) {
    out += '"';
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // The run of characters that go out as they are (printable ASCII but '"' and '\').
        std::size_t j = i;
        while (j < n && text[j] >= 0x20 && text[j] < 0x80 && text[j] != u'"' && text[j] != u'\\') {
            ++j;
        }
        if (j > i) {
            const std::size_t start = out.size();
            out.resize(start + (j - i));
            char* dst = out.data() + start;
            for (std::size_t k = i; k < j; ++k) {
                *dst++ = static_cast<char>(text[k]);
            }
            i = j;
            if (i == n) {
                break;
            }
        }
        const char16_t c = text[i];
        if (c == u'"') {
            out.append("\\\"", 2);
        } else if (c == u'\\') {
            out.append("\\\\", 2);
        } else if (c == u'\n') {
            out.append("\\n", 2);
        } else if (c == u'\t') {
            out.append("\\t", 2);
        } else if (c < 0x20) {
            AppendHexEscape(out, c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendHexEscape(out, c); // a lone surrogate
        } else {
            AppendUtf8(out, c);
        }
        ++i;
    }
    out += '"';
}

// The shortest round-trip text of a number, as std::to_chars gives it. A whole number below 2^53
// needs all its digits up to the last non-zero one, so the choice between the fixed and the
// scientific form (the shorter, fixed on a tie) can be made by counting: no search needed.
void AppendShortest(std::string& out, double value) {
    constexpr double limit = 9007199254740992.0; // 2^53
    if (value > -limit && value < limit && value == std::trunc(value) &&
        !(value == 0 && std::signbit(value))) {
        const auto whole = static_cast<long long>(value);
        char buf[24];
        const auto result = std::to_chars(buf, buf + sizeof buf, whole);
        const char* digits = buf[0] == '-' ? buf + 1 : buf;
        const auto length = static_cast<std::size_t>(result.ptr - digits);
        std::size_t significant = length;
        while (significant > 1 && digits[significant - 1] == '0') {
            --significant;
        }
        // d[.ddd]e+XX: the exponent has at least two digits, and below 2^53 never more.
        const std::size_t scientific = significant + (significant > 1 ? 1 : 0) + 4;
        if (length <= scientific) {
            out.append(buf, result.ptr);
            return;
        }
    }
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// "<kind>\t<value>" of a value; Null prints as "null\t".
void AppendKindAndValue(std::string& out, const TXLSValue& v) {
    switch (v.Kind()) {
    case TXLSValueKind::vkNull:
        out.append("null\t");
        return;
    case TXLSValueKind::vkNumber:
        out.append("number\t");
        AppendShortest(out, v.AsNumber());
        return;
    case TXLSValueKind::vkInteger:
        out.append("integer\t");
        AppendInteger(out, v.AsInteger());
        return;
    case TXLSValueKind::vkDate:
        out.append("date\t");
        AppendShortest(out, v.AsDate());
        return;
    case TXLSValueKind::vkText:
        out.append("text\t");
        AppendJson(out, v.AsText());
        return;
    case TXLSValueKind::vkAnsiText:
        out.append("atext\t");
        AppendJson(out, AnsiToWide(v.AsAnsiText()));
        return;
    case TXLSValueKind::vkBoolean:
        out.append(v.AsBoolean() ? "bool\ttrue" : "bool\tfalse");
        return;
    case TXLSValueKind::vkArray:
        break;
    }
    // A formula whose result is a whole range: the first element stands for it.
    const TXLSValueArray& array = v.AsArray();
    if (array.Items.empty()) {
        out.append("null\t");
    } else {
        AppendKindAndValue(out, array.Items.front());
    }
}

// The line of one cell, appended to `out`; nothing for a cell that is not a formula and reads
// Null.
void AppendCell(TXLSWorkbook& book, IXLSWorksheet& sheet, IXLSRange& cells, int row, int col,
                bool formula, std::string& out) {
    const std::size_t start = out.size();
    AppendCellName(out, row, col);
    out += '\t';
    if (!formula) {
        TXLSRef<IXLSRange> item = cells.Item(row + 1, col + 1);
        const TXLSValue value = item ? item->Value() : TXLSValue();
        if (value.IsNull()) {
            out.resize(start);
            return;
        }
        AppendKindAndValue(out, value);
        out += '\n';
        return;
    }
    TXLSCellRef* cell = sheet.CellHeap().FindCell(row, col);
    TXLSCompiledFormula* compiled = cell != nullptr ? sheet.CellHeap().Formula(*cell) : nullptr;
    TXLSValue value;
    TXLSMathFault fault{};
    const int code = compiled != nullptr
                         ? book.TryEvaluateFormula(sheet.Position(), *compiled, value, fault)
                         : evBadItem;
    if (code == evOk) {
        // The value as the poll reads it (a number in a date format reads as a date); the
        // formula's cached result answers, so nothing is evaluated twice.
        TXLSRef<IXLSRange> item = cells.Item(row + 1, col + 1);
        if (item) {
            AppendKindAndValue(out, item->Value());
        } else {
            AppendKindAndValue(out, value);
        }
    } else if (code == evMathFault) {
        // A floating-point fault raised by the evaluator (Value would throw it).
        out.append("fault\t");
        AppendJson(out, Utf8ToWide(MathFaultMessage(fault)));
    } else {
        out.append("fail\t");
        AppendInteger(out, code);
    }
    out.append("\tformula\n");
}

// Output gathered in one buffer and handed to the stream in large pieces.
class TOutput {
public:
    explicit TOutput(std::ostream& out) : out_(out) { text_.reserve(FlushAt + 4096); }
    ~TOutput() { Flush(); }
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    std::string& Text() { return text_; }
    void MaybeFlush() {
        if (text_.size() >= FlushAt) {
            Flush();
        }
    }
    void Flush() {
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

private:
    static constexpr std::size_t FlushAt = std::size_t{1} << 20;
    std::ostream& out_;
    std::string text_;
};

void AppendSheetLine(std::string& out, int position, const IXLSWorksheet& sheet) {
    out.append("sheet\t");
    AppendInteger(out, position);
    out += '\t';
    AppendJson(out, sheet.Name());
    out += '\n';
}

void DumpSheet(TXLSWorkbook& book, IXLSWorksheet& sheet, TOutput& output) {
    TXLSRef<IXLSRange> cells = sheet.Cells();
    // Reading values never creates cell records, so the store can be walked while it is read.
    sheet.CellHeap().ForEachCell([&](const TXLSCellRef& cell) {
        AppendCell(book, sheet, *cells, cell.Row, cell.Col, cell.Kind() == TXLSCellKind::ckFormula,
                   output.Text());
        output.MaybeFlush();
    });
}

// The reverse read: sheets from last to first and each sheet's cells from its last to its first,
// so that the end of a formula chain is evaluated before its start. The lines are kept and
// printed in the usual order afterwards, so the output is the same as that of the forward read.
void DumpSheetsReversed(TXLSWorkbook& book, IXLSWorkSheets& sheets, TOutput& output) {
    struct TCellAt {
        int Row;
        int Col;
        bool Formula;
    };
    struct TSheetLines {
        std::string Text;                // the cells' lines, last cell first
        std::vector<std::size_t> Starts; // where each line begins in Text
    };
    const int count = sheets.Count();
    std::vector<TSheetLines> lines(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int position = count; position >= 1; --position) {
        IXLSWorksheet* sheet = sheets.SheetAt(position);
        if (sheet == nullptr) {
            continue;
        }
        std::vector<TCellAt> at;
        sheet->CellHeap().ForEachCell([&at](const TXLSCellRef& cell) {
            at.push_back({cell.Row, cell.Col, cell.Kind() == TXLSCellKind::ckFormula});
        });
        TXLSRef<IXLSRange> cells = sheet->Cells();
        TSheetLines& sheetLines = lines[static_cast<std::size_t>(position - 1)];
        for (auto it = at.rbegin(); it != at.rend(); ++it) {
            sheetLines.Starts.push_back(sheetLines.Text.size());
            AppendCell(book, *sheet, *cells, it->Row, it->Col, it->Formula, sheetLines.Text);
        }
    }
    for (int position = 1; position <= count; ++position) {
        IXLSWorksheet* sheet = sheets.SheetAt(position);
        if (sheet == nullptr) {
            continue;
        }
        AppendSheetLine(output.Text(), position, *sheet);
        const TSheetLines& sheetLines = lines[static_cast<std::size_t>(position - 1)];
        std::size_t end = sheetLines.Text.size();
        for (auto it = sheetLines.Starts.rbegin(); it != sheetLines.Starts.rend(); ++it) {
            output.Text().append(sheetLines.Text, *it, end - *it);
            end = *it;
            output.MaybeFlush();
        }
    }
}

} // namespace

std::string CellName(int row, int col) {
    std::string name;
    AppendCellName(name, row, col);
    return name;
}

std::string JsonString(std::u16string_view text) {
    std::string out;
    AppendJson(out, text);
    return out;
}

std::string ShortestNumber(double value) {
    std::string out;
    AppendShortest(out, value);
    return out;
}

int DumpWorkbook(const std::string& path, std::ostream& out, TDumpOrder order) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    const int result = book->Open(path);
    TOutput output(out);
    std::string& text = output.Text();
    text.append("open\t");
    AppendInteger(text, result);
    text += '\t';
    AppendInteger(text, result == xrOk ? book->FileFormat() : 0);
    text += '\n';
    TXLSRef<IXLSWorkSheets> sheets = book->Sheets();
    if (order == TDumpOrder::doReverse) {
        DumpSheetsReversed(*book, *sheets, output);
        return 0;
    }
    const int count = sheets->Count();
    for (int position = 1; position <= count; ++position) {
        IXLSWorksheet* sheet = sheets->SheetAt(position);
        if (sheet == nullptr) {
            continue;
        }
        AppendSheetLine(text, position, *sheet);
        DumpSheet(*book, *sheet, output);
    }
    return 0;
}

} // namespace xlsdump
