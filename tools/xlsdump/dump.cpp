// xlsdump's main mode: the workbook as the poll sees it, each cell as Cells.Item(row, col).Value
// reads it. A big workbook prints hundreds of thousands of lines: they are gathered in one buffer
// that goes out in large pieces.
#include "tools/xlsdump/dump.h"
#include "tools/xlsdump/formula_text.h"
#include "tools/xlsdump/jsonwrite.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula_compile.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace xlsdump {

using namespace xls;

namespace {

// A growing text buffer filled by the writers of jsonwrite.h: Room(n) gives space for n more
// characters, Commit(end) keeps what was written up to `end`.
class TText {
public:
    char* Room(std::size_t n) {
        if (n > FCapacity - FSize) {
            Grow(n);
        }
        return FData.get() + FSize;
    }
    void Commit(const char* end) { FSize = static_cast<std::size_t>(end - FData.get()); }
    [[nodiscard]] std::size_t Size() const { return FSize; }
    [[nodiscard]] std::string_view View() const { return {FData.get(), FSize}; }
    void Clear() { FSize = 0; }

private:
    void Grow(std::size_t n) {
        const std::size_t capacity = std::max({FCapacity * 2, FSize + n, std::size_t{4096}});
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (FSize > 0) {
            std::memcpy(grown.get(), FData.get(), FSize);
        }
        FData = std::move(grown);
        FCapacity = capacity;
    }

    std::unique_ptr<char[]> FData;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};

// Writes a word (a literal without its terminating zero).
template <std::size_t N> char* WriteWord(char* p, const char (&word)[N]) {
    std::memcpy(p, word, N - 1);
    return p + N - 1;
}

// The longest kind word with its tab.
constexpr std::size_t KindRoom = 8;

// The room WriteKindAndValue needs for v.
std::size_t KindAndValueRoom(const TXLSValue& v) {
    switch (v.Kind()) {
    case TXLSValueKind::vkText:
        return KindRoom + JsonRoom(v.AsText().size());
    case TXLSValueKind::vkAnsiText:
        return KindRoom + JsonRoom(v.AsAnsiText().size()); // one UTF-16 unit per byte
    case TXLSValueKind::vkArray:
        return v.AsArray().Items.empty() ? KindRoom : KindAndValueRoom(v.AsArray().Items.front());
    default:
        return KindRoom + NumberRoom;
    }
}

// "<kind>\t<value>" of a value; Null writes "null\t".
char* WriteKindAndValue(char* p, const TXLSValue& v) {
    switch (v.Kind()) {
    case TXLSValueKind::vkNull:
        return WriteWord(p, "null\t");
    case TXLSValueKind::vkNumber:
        return WriteNumber(WriteWord(p, "number\t"), v.AsNumber());
    case TXLSValueKind::vkDate:
        return WriteNumber(WriteWord(p, "date\t"), v.AsDate());
    case TXLSValueKind::vkInteger:
        return WriteInteger(WriteWord(p, "integer\t"), v.AsInteger());
    case TXLSValueKind::vkText:
        return WriteJson(WriteWord(p, "text\t"), v.AsText());
    case TXLSValueKind::vkAnsiText:
        return WriteJson(WriteWord(p, "atext\t"), AnsiToWide(v.AsAnsiText()));
    case TXLSValueKind::vkBoolean:
        return v.AsBoolean() ? WriteWord(p, "bool\ttrue") : WriteWord(p, "bool\tfalse");
    case TXLSValueKind::vkArray:
        break;
    }
    // A formula whose result is a whole range: the first element stands for it.
    const TXLSValueArray& array = v.AsArray();
    return array.Items.empty() ? WriteWord(p, "null\t") : WriteKindAndValue(p, array.Items.front());
}

// The message of a fault as UTF-16, made once per kind of fault: a formula that faults tends to
// be copied down a whole column.
const std::u16string& FaultText(TXLSMathFault fault) {
    static std::array<std::u16string, 8> texts;
    std::u16string& text = texts[static_cast<std::size_t>(fault) % texts.size()];
    if (text.empty()) {
        text = Utf8ToWide(MathFaultMessage(fault));
    }
    return text;
}

// What the dump adds to the usual lines.
struct TDumpFields {
    bool Formulas = false; // "\t=" and the formula's text after a formula cell's line
    bool Text = false;     // "\t" and the cell's displayed text (JSON) at the end of every line
};

// The end of a cell's line: the displayed text when asked for, and the line break.
void AppendLineEnd(IXLSWorksheet& sheet, const TXLSCellRef& cell, const TDumpFields& fields,
                   TText& out) {
    if (fields.Text) {
        const TXLSDisplay shown = sheet.CellDisplay(cell);
        char* p = out.Room(1 + JsonRoom(shown.Text.size()));
        *p++ = '\t';
        out.Commit(WriteJson(p, shown.Text));
    }
    out.Commit(WriteWord(out.Room(1), "\n"));
}

// The end of a formula cell's line: with `formulas`, "\t=" and the formula's text first.
void AppendFormulaEnd(TXLSWorkbook& book, IXLSWorksheet& sheet, const TXLSCellRef& cell,
                      const TDumpFields& fields, TText& out) {
    if (fields.Formulas) {
        if (const TXLSCompiledFormula* compiled = sheet.CellHeap().Formula(cell)) {
            const std::string field = FormulaTextField(book, *compiled, cell.Row, cell.Col);
            char* p = out.Room(field.size());
            out.Commit(std::copy(field.begin(), field.end(), p));
        }
    }
    AppendLineEnd(sheet, cell, fields, out);
}

// The line of one cell, appended to `out`. The value is the one Cells.Item(row + 1, col + 1).Value
// gives, read from the record the walk is on rather than through a range object made for each
// cell. A cell that is not a formula and reads Null has no line; a formula cell always has one,
// marked "formula", and one that a merged area hides reads Null like any hidden cell, without its
// formula being evaluated. `value` is scratch room that keeps its text buffer from one cell to the
// next. With `formulas`, a formula cell's line ends with "\t=" and the formula's text; with
// `text`, every line ends with the cell's displayed text.
void AppendCell(TXLSWorkbook& book, IXLSWorksheet& sheet, const TXLSCellRef& cell, TXLSValue& value,
                const TDumpFields& fields, TText& out) {
    // The cell's name and tab before the value, and "\tformula\n" after it.
    constexpr std::size_t lineRoom = CellNameRoom + 1 + 9;
    const bool formula = cell.Kind() == TXLSCellKind::ckFormula;
    if (!formula || cell.MergedAway()) {
        sheet.ReadValueInto(cell, value);
        if (!formula && value.IsNull()) {
            return;
        }
        char* p = out.Room(lineRoom + KindAndValueRoom(value));
        p = WriteCellName(p, cell.Row, cell.Col);
        *p++ = '\t';
        p = WriteKindAndValue(p, value);
        if (!formula) {
            out.Commit(p);
            AppendLineEnd(sheet, cell, fields, out);
            return;
        }
        out.Commit(WriteWord(p, "\tformula"));
        AppendFormulaEnd(book, sheet, cell, fields, out);
        return;
    }
    TXLSCompiledFormula* compiled = sheet.CellHeap().Formula(cell);
    TXLSValue result;
    TXLSMathFault fault{};
    const int code = compiled != nullptr
                         ? book.TryEvaluateFormula(sheet.Position(), *compiled, result, fault)
                         : evBadItem;
    std::u16string_view faultText;
    if (code == evOk) {
        // The value as the poll reads it (a number in a date format reads as a date); the
        // formula's cached result answers, so nothing is evaluated twice.
        sheet.ReadValueInto(cell, value);
    } else if (code == evMathFault) {
        faultText = FaultText(fault);
    }
    char* p = out.Room(lineRoom + KindAndValueRoom(value) + JsonRoom(faultText.size()));
    p = WriteCellName(p, cell.Row, cell.Col);
    *p++ = '\t';
    if (code == evOk) {
        p = WriteKindAndValue(p, value);
    } else if (code == evMathFault) {
        // A floating-point fault raised by the evaluator (Value would throw it).
        p = WriteJson(WriteWord(p, "fault\t"), faultText);
    } else {
        p = WriteInteger(WriteWord(p, "fail\t"), code);
    }
    out.Commit(WriteWord(p, "\tformula"));
    AppendFormulaEnd(book, sheet, cell, fields, out);
}

// Appends "sheet\t<position>\t<name>\n".
void AppendSheetLine(TText& out, int position, std::u16string_view name) {
    char* p = out.Room(KindRoom + IntegerRoom + 1 + JsonRoom(name.size()) + 1);
    p = WriteInteger(WriteWord(p, "sheet\t"), position);
    *p++ = '\t';
    p = WriteJson(p, name);
    *p++ = '\n';
    out.Commit(p);
}

// Appends "open\t<result>\t<format>\n".
void AppendOpenLine(TText& out, int result, int format) {
    char* p = out.Room(KindRoom + 2 * IntegerRoom + 2);
    p = WriteInteger(WriteWord(p, "open\t"), result);
    *p++ = '\t';
    p = WriteInteger(p, format);
    *p++ = '\n';
    out.Commit(p);
}

// Output gathered in one buffer and handed to the stream in large pieces.
class TOutput {
public:
    // `write` takes each piece of the output.
    explicit TOutput(std::function<void(std::string_view)> write) : FWrite(std::move(write)) {}
    ~TOutput() { Flush(); }
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    TText& Text() { return FText; }
    void MaybeFlush() {
        if (FText.Size() >= FlushAt) {
            Flush();
        }
    }
    void Flush() {
        FWrite(FText.View());
        FText.Clear();
    }

private:
    // Small enough to stay in the processor's cache between flushes.
    static constexpr std::size_t FlushAt = std::size_t{1} << 17;
    std::function<void(std::string_view)> FWrite;
    TText FText;
};

void DumpSheet(TXLSWorkbook& book, IXLSWorksheet& sheet, const TDumpFields& fields,
               TOutput& output) {
    TXLSValue value;
    // Reading values never creates cell records, so the store can be walked while it is read,
    // and every record lies in the used area, outside which no slot needs a look.
    TXLSCellHeap& heap = sheet.CellHeap();
    heap.ForEachCellIn(heap.UsedArea(), [&](const TXLSCellRef& cell) {
        AppendCell(book, sheet, cell, value, fields, output.Text());
        output.MaybeFlush();
    });
}

// The reverse read: every formula is evaluated first, sheets from last to first and each sheet's
// cells from its last to its first, so that the end of a formula chain is computed before its
// start; the dump in the usual order then reads the results the workbook remembered (failures and
// faults included), so the output is the same as that of the forward read.
void EvaluateFormulasReversed(TXLSWorkbook& book, IXLSWorkSheets& sheets) {
    std::vector<TXLSCompiledFormula*> formulas;
    for (int position = sheets.Count(); position >= 1; --position) {
        IXLSWorksheet* sheet = sheets.SheetAt(position);
        if (sheet == nullptr) {
            continue;
        }
        TXLSCellHeap& heap = sheet->CellHeap();
        formulas.clear();
        heap.ForEachCell([&](const TXLSCellRef& cell) {
            if (cell.MergedAway()) {
                return; // hidden: it reads Null and is not evaluated
            }
            if (TXLSCompiledFormula* formula = heap.Formula(cell)) {
                formulas.push_back(formula);
            }
        });
        // Reverse iterators, not a reversed view, which clang 14 cannot build.
        // NOLINTNEXTLINE(modernize-loop-convert)
        for (auto it = formulas.rbegin(); it != formulas.rend(); ++it) {
            TXLSValue value;
            TXLSMathFault fault{};
            (void)book.TryEvaluateFormula(position, **it, value, fault);
        }
    }
}

void Dump(const std::string& path, std::function<void(std::string_view)> write, TDumpOrder order,
          const TDumpFields& fields) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    const int result = book->Open(path);
    TOutput output(std::move(write));
    AppendOpenLine(output.Text(), result, result == xrOk ? book->FileFormat() : 0);
    TXLSRef<IXLSWorkSheets> sheets = book->Sheets();
    if (order == TDumpOrder::doReverse) {
        EvaluateFormulasReversed(*book, *sheets);
    }
    const int count = sheets->Count();
    for (int position = 1; position <= count; ++position) {
        IXLSWorksheet* sheet = sheets->SheetAt(position);
        if (sheet == nullptr) {
            continue;
        }
        AppendSheetLine(output.Text(), position, sheet->Name());
        DumpSheet(*book, *sheet, fields, output);
    }
}

} // namespace

int DumpWorkbook(const std::string& path, std::ostream& out, TDumpOrder order, bool formulas,
                 bool text) {
    Dump(
        path,
        [&out](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        },
        order, TDumpFields{formulas, text});
    return 0;
}

int EvaluateFormulaText(const std::string& path, const std::string& formula, std::FILE* out,
                        std::FILE* err) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    const int opened = book->Open(path);
    if (opened != xrOk) {
        std::fprintf(err, "xlsdump: %s: the workbook does not open (%d)\n", path.c_str(), opened);
        return 1;
    }
    TXLSValue value;
    TXLSFormulaTextError error;
    TXLSMathFault fault{};
    const int code = book->EvaluateText(Utf8ToWide(formula), value, &error, &fault);
    if (code == evBadItem && error.Kind != TXLSFormulaTextErrorKind::feNone) {
        std::fprintf(err, "xlsdump: the formula does not compile: %s (at character %d)\n",
                     error.Message.c_str(), static_cast<int>(error.Position));
        return 1;
    }
    const std::u16string_view faultText =
        code == evMathFault ? std::u16string_view(FaultText(fault)) : std::u16string_view();
    TText line;
    char* p = line.Room(KindAndValueRoom(value) + JsonRoom(faultText.size()) + IntegerRoom + 1);
    if (code == evOk) {
        p = WriteKindAndValue(p, value);
    } else if (code == evMathFault) {
        p = WriteJson(WriteWord(p, "fault\t"), faultText);
    } else {
        p = WriteInteger(WriteWord(p, "fail\t"), code);
    }
    *p++ = '\n';
    line.Commit(p);
    const std::string_view text = line.View();
    const bool written =
        std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
    return written ? 0 : 1;
}

bool DumpWorkbook(const std::string& path, std::FILE* out, TDumpOrder order, bool formulas,
                  bool text) {
    bool written = true;
    Dump(
        path,
        [out, &written](std::string_view piece) {
            written = written && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        },
        order, TDumpFields{formulas, text});
    return written && std::fflush(out) == 0;
}

} // namespace xlsdump
