// xlsdump's main mode: the workbook as the poll sees it, each cell as Cells.Item(row, col).Value
// reads it.
//
// A big workbook prints hundreds of thousands of lines, so the text is built by hand into one
// buffer that goes out in large pieces: cell names and integers through std::to_chars, JSON texts
// with a plain-ASCII fast path, numbers as whole values or short decimals where they are, and
// through our own shortest-digits search (shortest.h) otherwise.
#include "tools/xlsdump/dump.h"
#include "tools/xlsdump/formula_text.h"
#include "tools/xlsdump/shortest.h"

#include "xls/formula/xlsvalueops.h"
#include "xls/model/codepage.h"
#include "xls/model/workbook.h"
#include "xls/model/xlsresult.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xlsdump {

using namespace xls;

namespace {

// A growing text buffer written through raw pointers: Room(n) gives space for n more characters,
// Commit(end) takes what was written up to `end`.
class TText {
public:
    char* Room(std::size_t n) {
        if (n > capacity_ - size_) {
            Grow(n);
        }
        return data_.get() + size_;
    }
    void Commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void Append(const char* text, std::size_t n) {
        std::memcpy(Room(n), text, n);
        size_ += n;
    }
    template <std::size_t N> void Append(const char (&literal)[N]) { Append(literal, N - 1); }
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    void Put(char c) {
        *Room(1) = c;
        ++size_;
    }
    [[nodiscard]] std::size_t Size() const { return size_; }
    [[nodiscard]] std::string_view View() const { return {data_.get(), size_}; }
    void Truncate(std::size_t size) { size_ = size; }
    [[nodiscard]] std::string Str() const { return std::string(View()); }

private:
    void Grow(std::size_t n) {
        const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) {
            std::memcpy(grown.get(), data_.get(), size_);
        }
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

void AppendInteger(TText& out, long long value) {
    char* p = out.Room(24);
    out.Commit(std::to_chars(p, p + 24, value).ptr);
}

// Column letters: columns go up to IV (256), at most two letters. Looked up rather than worked
// out, as every line starts with them.
struct TColumnName {
    std::array<char, 2> Letters;
    std::uint8_t Length;
};

constexpr auto kColumnNames = [] {
    std::array<TColumnName, 256> names{};
    for (std::size_t col = 0; col < names.size(); ++col) {
        const auto last = static_cast<char>('A' + col % 26);
        names[col] = col < 26 ? TColumnName{{last, 0}, 1}
                              : TColumnName{{static_cast<char>('A' + col / 26 - 1), last}, 2};
    }
    return names;
}();

// Writes two characters whatever the name's length.
char* PutColumnName(char* p, int col) {
    const TColumnName& name = kColumnNames[static_cast<std::size_t>(col) & 0xFF];
    std::memcpy(p, name.Letters.data(), 2);
    return p + name.Length;
}

// The decimal row number of the row being dumped, written once per row rather than per cell.
class TRowName {
public:
    // The most characters Put writes (it may write past the name's end, within this room).
    static constexpr std::size_t Room = 2 + 8;

    char* Put(char* p, int row, int col) {
        if (row != row_) {
            row_ = row;
            length_ = static_cast<std::size_t>(
                std::to_chars(digits_.data(), digits_.data() + digits_.size(), row + 1).ptr -
                digits_.data());
        }
        // A fixed-size copy (the room covers it) costs less than one of the exact length.
        p = PutColumnName(p, col);
        std::memcpy(p, digits_.data(), digits_.size());
        return p + length_;
    }
    void Append(TText& out, int row, int col) { out.Commit(Put(out.Room(Room), row, col)); }

private:
    int row_ = -1;
    std::array<char, Room - 2> digits_{};
    std::size_t length_ = 0;
};

// At most 4 bytes.
char* PutUtf8(char* p, char32_t cp) {
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

// 6 bytes: \uXXXX.
char* PutHexEscape(char* p, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *p++ = '\\';
    *p++ = 'u';
    *p++ = kHex[(unit >> 12) & 0xF];
    *p++ = kHex[(unit >> 8) & 0xF];
    *p++ = kHex[(unit >> 4) & 0xF];
    *p++ = kHex[unit & 0xF];
    return p;
}

// Copies the longest run of units at the start of `text` that print as themselves in JSON (0x20
// to 0x7F but a quote or a backslash), a block of units at a time; answers how many units it
// copied. `out` has room for 8 bytes beyond the units copied.
std::size_t CopyPlainRun(const char16_t* text, std::size_t n, char* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i control = _mm_set1_epi16(0x1F);
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    // The units of `units` that print as themselves, two mask bits per unit.
    const auto plainMask = [&](__m128i units) {
        // Below 0x80 (no high bits), so that the signed comparison with 0x1F holds too.
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, highBits), _mm_setzero_si128());
        const __m128i printable = _mm_cmpgt_epi16(units, control);
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash));
        const __m128i plain = _mm_andnot_si128(special, _mm_and_si128(ascii, printable));
        return static_cast<unsigned>(_mm_movemask_epi8(plain));
    };
    // Copies the eight units from `at` as bytes (those past a special unit are written over
    // later); answers how many of them are plain before the first that is not.
    const auto block = [&](std::size_t at) {
        __m128i units;
        std::memcpy(&units, text + at, sizeof units);
        const unsigned mask = plainMask(units);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(units, units));
        // The mask has 16 bits, so ~mask has a set bit at 16 when all eight are plain.
        return static_cast<std::size_t>(std::countr_zero(~mask)) / 2;
    };
    // The same for the four units from `at` (eight bytes are stored, the last four zeros).
    const auto halfBlock = [&](std::size_t at) {
        const __m128i units = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at));
        const unsigned mask = plainMask(units) & 0xFFu; // the empty upper lanes do not count
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(units, units));
        return static_cast<std::size_t>(std::countr_zero(~mask)) / 2;
    };
    if (n >= 4 && n < 8) {
        // A short text (a word or a code) as two half blocks, the second overlapping the first.
        const std::size_t plain = halfBlock(0);
        return plain < 4 ? plain : n - 4 + halfBlock(n - 4);
    }
    for (; n - i >= 8; i += 8) {
        const std::size_t plain = block(i);
        if (plain < 8) {
            return i + plain;
        }
    }
    if (i < n && n >= 8) {
        // The last units as one block that overlaps units already found plain, so the first
        // unit that is not plain lies at or after i.
        return n - 8 + block(n - 8);
    }
#endif
    // A text shorter than a block, one unit at a time.
    for (; i < n; ++i) {
        const char16_t c = text[i];
        if (c < 0x20 || c >= 0x80 || c == u'"' || c == u'\\') {
            return i;
        }
        out[i] = static_cast<char>(c);
    }
    return i;
}

// The room PutJson needs for a text of n units: every UTF-16 unit takes at most 6 bytes (an
// escape; a surrogate pair takes 4 for two), and the plain runs are written in blocks of up to 8
// bytes.
constexpr std::size_t JsonRoom(std::size_t n) {
    return 6 * n + 2 + 8;
}

char* PutJson(char* p, std::u16string_view text) {
    const std::size_t n = text.size();
    *p++ = '"';
    std::size_t i = 0;
    while (i < n) {
        // Most cell texts are plain ASCII, or mostly.
        const std::size_t run = CopyPlainRun(text.data() + i, n - i, p);
        p += run;
        i += run;
        if (i == n) {
            break;
        }
        const char16_t c = text[i];
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            *p++ = static_cast<char>(c);
        } else if (c == u'"' || c == u'\\') {
            *p++ = '\\';
            *p++ = static_cast<char>(c);
        } else if (c == u'\n') {
            *p++ = '\\';
            *p++ = 'n';
        } else if (c == u'\t') {
            *p++ = '\\';
            *p++ = 't';
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            p = PutUtf8(p, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
            p = PutHexEscape(p, c); // a control character, or a lone surrogate
        } else {
            p = PutUtf8(p, c);
        }
        ++i;
    }
    *p++ = '"';
    return p;
}

void AppendJson(TText& out, std::u16string_view text) {
    out.Commit(PutJson(out.Room(JsonRoom(text.size())), text));
}

// The room PutShortest needs.
constexpr std::size_t ShortestRoom = 64;

// The number as std::to_chars writes its shortest round trip: the fewest significant digits that
// read back as the same double, in fixed or scientific layout, whichever is shorter (fixed on a
// tie). Most numbers of a workbook are whole or have a few decimals, and for those the digits can
// be found without the general search: a decimal of at most 15 significant digits is the only one
// of that length that reads back as its double (a double holds 15 decimal digits exactly), so
// when value = m / 10^k exactly for a whole m below 10^15, the digits of m are the shortest ones.
// One test at the largest usable k covers every smaller one: value x 10^k lies within 0.5 of the
// whole m x 10^(k - j) whenever value = m / 10^j, so rounding finds it, and stripping its trailing
// zeros gives back m.
char* PutShortest(char* p, double value) {
    // The largest k tried: eight decimals, with seven digits before the point.
    constexpr int most = 8;
    static constexpr double kPow10[most + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    constexpr double limit = 1e15;
    // Whole numbers below 10^5, the most common of all, are their digits: no layout in scientific
    // form is shorter before five trailing zeros.
    if (value > -1e5 && value < 1e5 && !(value == 0 && std::signbit(value))) {
        const auto whole = static_cast<int>(value);
        if (whole == value) {
            *p = '-';
            return WriteWhole(p + (whole < 0 ? 1 : 0),
                              static_cast<std::uint32_t>(whole < 0 ? -whole : whole));
        }
    }
    if (std::isfinite(value) && !(value == 0 && std::signbit(value))) {
        const auto nearestWhole = [](double x) {
            // Below 10^15 the nearest whole number fits a 64-bit integer.
            return static_cast<double>(static_cast<long long>(x < 0 ? x - 0.5 : x + 0.5));
        };
        // Whole numbers first; then the one test at the largest k that keeps value x 10^k below
        // the limit.
        const double magnitude = std::fabs(value);
        if (magnitude < limit) {
            double mantissa = nearestWhole(value);
            int k = 0;
            if (mantissa != value) {
                k = most;
                while (k > 0 && !(magnitude * kPow10[k] < limit)) {
                    --k;
                }
                mantissa = nearestWhole(value * kPow10[k]);
                if (k == 0 || mantissa / kPow10[k] != value) {
                    return WriteShortest(p, value);
                }
            }
            const auto digits = static_cast<std::uint64_t>(std::fabs(mantissa));
            *p = '-';
            p += value < 0 ? 1 : 0;
            // Two decimals (amounts of money, the most common fractions) have a writer of their
            // own: not whole, so one or two decimals that no scientific form beats.
            constexpr std::uint64_t toHundredths = 1000000; // 10^(most - 2)
            if (k == most && digits % toHundredths == 0) {
                return WriteHundredths(p, digits / toHundredths);
            }
            return WriteDecimal(p, digits, -k);
        }
    }
    return WriteShortest(p, value);
}

void AppendShortest(TText& out, double value) {
    out.Commit(PutShortest(out.Room(ShortestRoom), value));
}

// The kinds of most cells, whose "<kind>\t<value>" PutKindAndValue writes.
bool IsCommonKind(TXLSValueKind kind) {
    return kind == TXLSValueKind::vkNumber || kind == TXLSValueKind::vkDate ||
           kind == TXLSValueKind::vkInteger || kind == TXLSValueKind::vkText;
}

// The room PutKindAndValue needs for v: the longest kind word with its tab, and the value.
std::size_t KindAndValueRoom(const TXLSValue& v) {
    return 8 + (v.Kind() == TXLSValueKind::vkText ? JsonRoom(v.AsText().size()) : ShortestRoom);
}

// "<kind>\t<value>" of a value of a common kind. The kind words are copied eight bytes at a time;
// what lies past a word is written over.
inline char* PutKindAndValue(char* p, const TXLSValue& v) {
    switch (v.Kind()) {
    case TXLSValueKind::vkNumber:
        std::memcpy(p, "number\t", 8);
        return PutShortest(p + 7, v.AsNumber());
    case TXLSValueKind::vkDate:
        std::memcpy(p, "date\t\0\0", 8);
        return PutShortest(p + 5, v.AsDate());
    case TXLSValueKind::vkInteger:
        std::memcpy(p, "integer\t", 8);
        return std::to_chars(p + 8, p + 8 + ShortestRoom, v.AsInteger()).ptr;
    default:
        std::memcpy(p, "text\t\0\0", 8);
        return PutJson(p + 5, v.AsText());
    }
}

// "<kind>\t<value>" of a value; Null prints as "null\t".
void AppendKindAndValue(TText& out, const TXLSValue& v) {
    if (IsCommonKind(v.Kind())) {
        out.Commit(PutKindAndValue(out.Room(KindAndValueRoom(v)), v));
        return;
    }
    switch (v.Kind()) {
    case TXLSValueKind::vkNull:
        out.Append("null\t");
        return;
    case TXLSValueKind::vkAnsiText:
        out.Append("atext\t");
        AppendJson(out, AnsiToWide(v.AsAnsiText()));
        return;
    case TXLSValueKind::vkBoolean:
        if (v.AsBoolean()) {
            out.Append("bool\ttrue");
        } else {
            out.Append("bool\tfalse");
        }
        return;
    default: // an array; the common kinds are written above
        break;
    }
    // A formula whose result is a whole range: the first element stands for it.
    const TXLSValueArray& array = v.AsArray();
    if (array.Items.empty()) {
        out.Append("null\t");
    } else {
        AppendKindAndValue(out, array.Items.front());
    }
}

// The message of a fault as UTF-16, made once per kind of fault.
const std::u16string& FaultText(TXLSMathFault fault) {
    static std::array<std::u16string, 8> texts;
    std::u16string& text = texts[static_cast<std::size_t>(fault) % texts.size()];
    if (text.empty()) {
        text = Utf8ToWide(MathFaultMessage(fault));
    }
    return text;
}

// The values read by one walk: texts go to a value of their own, whose room every later text
// reuses, so that reading a text cell seldom allocates.
struct TReadValues {
    TXLSValue Text;
    TXLSValue Other;
    bool Formulas = false; // a formula cell's line ends with its text (--formulas)
};

// The line of a value of the common kinds (and nothing for Null), written into room taken once
// for the whole line; false, with nothing written, for the other kinds.
bool AppendPlainLine(TText& out, TRowName& rowName, const TXLSCellRef& cell, const TXLSValue& v) {
    if (v.IsNull()) {
        return true;
    }
    if (!IsCommonKind(v.Kind())) {
        return false;
    }
    // Name, tab, kind and value, the line's end.
    char* p = out.Room(TRowName::Room + 1 + KindAndValueRoom(v) + 1);
    p = rowName.Put(p, cell.Row, cell.Col);
    *p++ = '\t';
    p = PutKindAndValue(p, v);
    *p++ = '\n';
    out.Commit(p);
    return true;
}

// The line of one cell, appended to `out`; nothing for a cell that is not a formula and reads
// Null. The value is the one Cells.Item(row + 1, col + 1).Value gives, read from the record the
// walk is on rather than through a range object made for each cell.
void AppendCell(TXLSWorkbook& book, IXLSWorksheet& sheet, const TXLSCellRef& cell,
                TRowName& rowName, TReadValues& values, TText& out) {
    if (cell.Kind() != TXLSCellKind::ckFormula) {
        TXLSValue& value = cell.Kind() == TXLSCellKind::ckText ? values.Text : values.Other;
        sheet.ReadValueInto(cell, value);
        if (!AppendPlainLine(out, rowName, cell, value)) {
            rowName.Append(out, cell.Row, cell.Col);
            out.Put('\t');
            AppendKindAndValue(out, value);
            out.Put('\n');
        }
        return;
    }
    rowName.Append(out, cell.Row, cell.Col);
    out.Put('\t');
    TXLSCompiledFormula* compiled = sheet.CellHeap().Formula(cell);
    TXLSValue value;
    TXLSMathFault fault{};
    const int code = compiled != nullptr
                         ? book.TryEvaluateFormula(sheet.Position(), *compiled, value, fault)
                         : evBadItem;
    if (code == evOk) {
        // The value as the poll reads it (a number in a date format reads as a date); the
        // formula's cached result answers, so nothing is evaluated twice.
        AppendKindAndValue(out, sheet.ReadValue(cell));
    } else if (code == evMathFault) {
        // A floating-point fault raised by the evaluator (Value would throw it).
        out.Append("fault\t");
        AppendJson(out, FaultText(fault));
    } else {
        out.Append("fail\t");
        AppendInteger(out, code);
    }
    out.Append("\tformula");
    if (values.Formulas && compiled != nullptr) {
        out.Append(xlsdump::FormulaTextField(book, *compiled, cell.Row, cell.Col));
    }
    out.Put('\n');
}

// Output gathered in one buffer and handed to the stream in large pieces.
class TOutput {
public:
    // `write` takes each piece of the output.
    explicit TOutput(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
    ~TOutput() { Flush(); }
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    TText& Text() { return text_; }
    void MaybeFlush() {
        if (text_.Size() >= FlushAt) {
            Flush();
        }
    }
    void Flush() {
        write_(text_.View());
        text_.Truncate(0);
    }

private:
    // Small enough to stay in the processor's cache between flushes, and to be the few pages the
    // output ever touches.
    static constexpr std::size_t FlushAt = std::size_t{1} << 17;
    std::function<void(std::string_view)> write_;
    TText text_;
};

void AppendSheetLine(TText& out, int position, const IXLSWorksheet& sheet) {
    out.Append("sheet\t");
    AppendInteger(out, position);
    out.Put('\t');
    AppendJson(out, sheet.Name());
    out.Put('\n');
}

void DumpSheet(TXLSWorkbook& book, IXLSWorksheet& sheet, TOutput& output, bool formulas) {
    TRowName rowName;
    TReadValues values;
    values.Formulas = formulas;
    // Reading values never creates cell records, so the store can be walked while it is read,
    // and every record lies in the used area, outside which no slot needs a look.
    TXLSCellHeap& heap = sheet.CellHeap();
    heap.ForEachCellIn(heap.UsedArea(), [&](const TXLSCellRef& cell) {
        AppendCell(book, sheet, cell, rowName, values, output.Text());
        output.MaybeFlush();
    });
}

// The reverse read: every formula is evaluated first, sheets from last to first and each sheet's
// cells from its last to its first, so that the end of a formula chain is computed before its
// start; the dump in the usual order then reads the results the workbook cached. A formula that
// failed or faulted has no cache and is evaluated again there, in the usual order, so the output
// is the same as that of the forward read.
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

} // namespace

std::string CellName(int row, int col) {
    TText name;
    TRowName().Append(name, row, col);
    return name.Str();
}

std::string JsonString(std::u16string_view text) {
    TText out;
    AppendJson(out, text);
    return out.Str();
}

std::string ShortestNumber(double value) {
    TText out;
    AppendShortest(out, value);
    return out.Str();
}

namespace {

void Dump(const std::string& path, std::function<void(std::string_view)> write, TDumpOrder order,
          TXLSRef<TXLSWorkbook>* keep, bool formulas) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    const int result = book->Open(path);
    TOutput output(std::move(write));
    TText& text = output.Text();
    text.Append("open\t");
    AppendInteger(text, result);
    text.Put('\t');
    AppendInteger(text, result == xrOk ? book->FileFormat() : 0);
    text.Put('\n');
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
        AppendSheetLine(text, position, *sheet);
        DumpSheet(*book, *sheet, output, formulas);
    }
    if (keep != nullptr) {
        *keep = book;
    }
}

} // namespace

int DumpWorkbook(const std::string& path, std::ostream& out, TDumpOrder order,
                 TXLSRef<TXLSWorkbook>* keep, bool formulas) {
    Dump(
        path,
        [&out](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        },
        order, keep, formulas);
    return 0;
}

bool DumpWorkbook(const std::string& path, std::FILE* out, int& code, TDumpOrder order,
                  TXLSRef<TXLSWorkbook>* keep, bool formulas) {
    bool written = true;
    Dump(
        path,
        [out, &written](std::string_view piece) {
            written = written && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        },
        order, keep, formulas);
    code = 0;
    return written && std::fflush(out) == 0;
}

} // namespace xlsdump
