// Formula text: the walk over a compiled formula's tree that writes it the way a spreadsheet shows
// it, with references in A1 style from the cell that holds the formula.
#include "xls/formula/formula_print.h"

#include <string>
#include <string_view>
#include <vector>

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/numtext.h"
#include "xls/read/xlsExtern.h"

namespace xls {

namespace {

// Reference tokens whose relative rows and columns are offsets from the formula's cell (shared
// formulas and conditional formats store these); their class variants differ in bits 0x60.
constexpr std::int32_t tkRefN = 0x2C;
constexpr std::int32_t tkAreaN = 0x2D;

constexpr std::u16string_view RefError = u"#REF!";

bool IsRelativeOffsetToken(std::int32_t code) {
    const std::int32_t base = code < 0x20 ? code : ((code & 0x1F) | 0x20);
    return base == tkRefN || base == tkAreaN;
}

// A value that wrapped around an axis of `count` cells, as the file's program reads an offset
// added to the formula's own row or column.
std::int32_t Wrap(std::int64_t value, std::int32_t count) {
    const std::int64_t m = value % count;
    return static_cast<std::int32_t>(m < 0 ? m + count : m);
}

void AppendAscii(std::u16string& out, std::string_view ascii) {
    out.append(ascii.begin(), ascii.end());
}

void AppendDecimal(std::u16string& out, std::int64_t value) {
    AppendAscii(out, std::to_string(value));
}

// A text with every `quote` in it doubled, as a quoted text writes it.
void AppendDoubled(std::u16string& out, std::u16string_view text, char16_t quote) {
    for (const char16_t ch : text) {
        if (ch == quote) {
            out.push_back(quote);
        }
        out.push_back(ch);
    }
}

// One end of a reference after the formula's place is applied: row and column, and whether
// each is absolute.
struct TRefEnd {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    bool RowAbsolute = false;
    bool ColAbsolute = false;
};

// An end of a reference resolved against the place; false when it lies outside the sheet (a
// relocated copy moved it off, or a hand-built range).
bool ResolveEnd(std::int32_t row, bool rowAbsolute, std::int32_t col, bool colAbsolute,
                bool offsets, const TXLSFormulaPlace& place, TRefEnd& end) {
    end.RowAbsolute = rowAbsolute;
    end.ColAbsolute = colAbsolute;
    end.Row = row;
    end.Col = col;
    if (offsets && !rowAbsolute) {
        end.Row = Wrap(std::int64_t{place.Row} + row, place.RowCount);
    }
    if (offsets && !colAbsolute) {
        end.Col = Wrap(std::int64_t{place.Col} + col, place.ColCount);
    }
    return end.Row >= 0 && end.Row < place.RowCount && end.Col >= 0 && end.Col < place.ColCount;
}

void AppendColumn(std::u16string& out, const TRefEnd& end) {
    if (end.ColAbsolute) {
        out.push_back(u'$');
    }
    out += ColumnLetters(end.Col);
}

void AppendRow(std::u16string& out, const TRefEnd& end) {
    if (end.RowAbsolute) {
        out.push_back(u'$');
    }
    AppendDecimal(out, std::int64_t{end.Row} + 1);
}

// The sheet part of a 3-D reference with its "!", or #REF! when its sheets are gone.
void AppendSheetPart(std::u16string& out, const TXLSRangeItem& range,
                     const TXLSFormulaPlace& place) {
    std::u16string first;
    std::u16string last;
    if (place.ExternSheets == nullptr ||
        place.ExternSheets->SheetNames(range.ExternIndex, first, last) != xrOk) {
        out += RefError;
        return;
    }
    if (first == last) {
        out += QuotedSheetName(first);
    } else if (!SheetNameNeedsQuotes(first) && !SheetNameNeedsQuotes(last)) {
        out += first;
        out.push_back(u':');
        out += last;
    } else {
        // Both names inside one pair of quotes: 'Jan 1:Mar 1'!A1.
        out.push_back(u'\'');
        AppendDoubled(out, first, u'\'');
        out.push_back(u':');
        AppendDoubled(out, last, u'\'');
        out.push_back(u'\'');
    }
    out.push_back(u'!');
}

void AppendReference(std::u16string& out, const TXLSSyntaxItem& item,
                     const TXLSFormulaPlace& place) {
    const TXLSRangeItem& r = item.Range();
    const bool offsets = IsRelativeOffsetToken(item.Code());
    const bool area = r.RefKind == TXLSRefKind::rkArea || r.RefKind == TXLSRefKind::rk3DArea;
    const bool threeD = r.RefKind == TXLSRefKind::rk3DCell || r.RefKind == TXLSRefKind::rk3DArea;
    if (threeD) {
        AppendSheetPart(out, r, place);
    }
    TRefEnd first;
    TRefEnd last;
    if (!ResolveEnd(r.FirstRow, r.FirstRowAbsolute, r.FirstCol, r.FirstColAbsolute, offsets, place,
                    first) ||
        (area && !ResolveEnd(r.LastRow, r.LastRowAbsolute, r.LastCol, r.LastColAbsolute, offsets,
                             place, last))) {
        // The sheet part, if any, stays: Sheet2!#REF! names what was lost.
        out += RefError;
        return;
    }
    if (!area) {
        AppendColumn(out, first);
        AppendRow(out, first);
        return;
    }
    // Whole rows (3:5) and whole columns (A:B) are shown without the other axis's ends.
    const bool allColumns = first.Col == 0 && last.Col == place.ColCount - 1;
    const bool allRows = first.Row == 0 && last.Row == place.RowCount - 1;
    if (allColumns) {
        AppendRow(out, first);
        out.push_back(u':');
        AppendRow(out, last);
    } else if (allRows) {
        AppendColumn(out, first);
        out.push_back(u':');
        AppendColumn(out, last);
    } else {
        AppendColumn(out, first);
        AppendRow(out, first);
        out.push_back(u':');
        AppendColumn(out, last);
        AppendRow(out, last);
    }
}

void AppendTextConstant(std::u16string& out, std::string_view ansi) {
    out.push_back(u'"');
    AppendDoubled(out, AnsiToWide(ansi), u'"');
    out.push_back(u'"');
}

std::u16string_view BinaryOperator(TXLSSyntaxKind kind) {
    switch (kind) {
    case TXLSSyntaxKind::skMultiply:
        return u"*";
    case TXLSSyntaxKind::skDivide:
        return u"/";
    case TXLSSyntaxKind::skAdd:
        return u"+";
    case TXLSSyntaxKind::skSubtract:
        return u"-";
    case TXLSSyntaxKind::skConcat:
        return u"&";
    case TXLSSyntaxKind::skEqual:
        return u"=";
    case TXLSSyntaxKind::skNotEqual:
        return u"<>";
    case TXLSSyntaxKind::skGreater:
        return u">";
    case TXLSSyntaxKind::skLess:
        return u"<";
    case TXLSSyntaxKind::skGreaterEqual:
        return u">=";
    case TXLSSyntaxKind::skLessEqual:
        return u"<=";
    case TXLSSyntaxKind::skPower:
        return u"^";
    default:
        return {};
    }
}

// What a node writes around its children: before the first, between two, after the last.
struct TNodeText {
    std::u16string Before;
    std::u16string_view Between;
    std::u16string_view After;
};

// The node's own text; false for a kind the library does not make or an operator with the wrong
// number of operands (its text would not say what the tree holds).
bool NodeText(const TXLSSyntaxItem& item, const TXLSFormulaPlace& place, TNodeText& text) {
    const bool summed = item.Spelling() == TXLSSpelling::spSummed;
    text.Before.clear();
    text.Between = {};
    text.After = summed ? u")" : u"";
    if (summed) {
        text.Before = u"SUM(";
    }
    const auto operands = [&item](std::int32_t n) { return item.Count() == n; };
    switch (item.Kind()) {
    case TXLSSyntaxKind::skReference:
        AppendReference(text.Before, item, place);
        return operands(0);
    case TXLSSyntaxKind::skNumber:
        text.Before += NumberToWideText(item.Number(), u'.');
        return operands(0);
    case TXLSSyntaxKind::skText:
        AppendTextConstant(text.Before, item.Text());
        return operands(0);
    case TXLSSyntaxKind::skParen:
        text.Before += u'(';
        text.After = summed ? u"))" : u")";
        return operands(1);
    case TXLSSyntaxKind::skNegate:
        text.Before += u'-';
        return operands(1);
    case TXLSSyntaxKind::skUnaryPlus:
        text.Before += u'+';
        return operands(1);
    case TXLSSyntaxKind::skPercent:
        text.After = summed ? u"%)" : u"%";
        return operands(1);
    case TXLSSyntaxKind::skFunction:
        if (item.Spelling() == TXLSSpelling::spImpliedSum && item.Count() == 1) {
            return true; // the reference alone
        }
        // A variable-count function whose number the table lacks has no name; its number
        // keeps the text from reading as a parenthesised list.
        if (item.Text().empty()) {
            AppendAscii(text.Before, "_FUNC");
            AppendDecimal(text.Before, item.Code());
        } else {
            AppendAscii(text.Before, item.Text());
        }
        text.Before += u'(';
        text.Between = u",";
        text.After = summed ? u"))" : u")";
        return true;
    default:
        text.Between = BinaryOperator(item.Kind());
        return !text.Between.empty() && operands(2);
    }
}

} // namespace

std::u16string ColumnLetters(std::int32_t col) {
    std::u16string letters;
    std::int64_t n = std::int64_t{col} + 1;
    if (n < 1) {
        return letters;
    }
    while (n > 0) {
        const auto digit = (n - 1) % 26;
        letters.insert(letters.begin(), static_cast<char16_t>(u'A' + digit));
        n = (n - 1) / 26;
    }
    return letters;
}

bool SheetNameNeedsQuotes(std::u16string_view name) {
    if (name.empty()) {
        return true;
    }
    const auto isDigit = [](char16_t ch) { return ch >= u'0' && ch <= u'9'; };
    const auto isAsciiLetter = [](char16_t ch) {
        return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
    };
    for (const char16_t ch : name) {
        // Letters of other scripts read as name characters; the Latin-1 block's symbols and
        // spaces (0x80-0xBF, x, /) and the ASCII punctuation do not.
        const bool nameChar = isAsciiLetter(ch) || isDigit(ch) || ch == u'_' || ch == u'.' ||
                              (ch >= 0x00C0 && ch != 0x00D7 && ch != 0x00F7 &&
                               !(ch >= 0x2000 && ch <= 0x206F) && ch != 0x3000 && ch != 0xFEFF);
        if (!nameChar) {
            return true;
        }
    }
    if (isDigit(name.front())) {
        return true;
    }
    // A1 style: one to three letters, then digits.
    std::size_t i = 0;
    while (i < name.size() && isAsciiLetter(name[i])) {
        ++i;
    }
    if (i >= 1 && i <= 3 && i < name.size()) {
        std::size_t j = i;
        while (j < name.size() && isDigit(name[j])) {
            ++j;
        }
        if (j == name.size()) {
            return true;
        }
    }
    // R1C1 style: R, C, R2, C3, RC, R2C3 (either letter case).
    i = 0;
    const auto skipDigits = [&]() {
        while (i < name.size() && isDigit(name[i])) {
            ++i;
        }
    };
    if (i < name.size() && (name[i] == u'R' || name[i] == u'r')) {
        ++i;
        skipDigits();
    }
    if (i < name.size() && (name[i] == u'C' || name[i] == u'c')) {
        ++i;
        skipDigits();
    }
    return i == name.size();
}

std::u16string QuotedSheetName(std::u16string_view name) {
    if (!SheetNameNeedsQuotes(name)) {
        return std::u16string(name);
    }
    std::u16string quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back(u'\'');
    AppendDoubled(quoted, name, u'\'');
    quoted.push_back(u'\'');
    return quoted;
}

int FormulaToText(const TXLSCompiledFormula& formula, const TXLSFormulaPlace& place,
                  std::u16string& text) {
    return FormulaToText(formula.Root(), place, text);
}

int FormulaToText(const TXLSSyntaxItem* root, const TXLSFormulaPlace& place, std::u16string& text) {
    text.clear();
    if (root == nullptr || place.RowCount < 1 || place.ColCount < 1) {
        return xrFailed;
    }
    // The walk keeps, per open node, the text it writes after its children and the index of the
    // next child to visit: a formula nested thousands deep is a long vector, not a deep call.
    struct TFrame {
        const TXLSSyntaxItem* Item;
        std::u16string_view Between;
        std::u16string_view After;
        std::int32_t Next;
    };
    std::vector<TFrame> stack;
    TNodeText node;
    const auto open = [&](const TXLSSyntaxItem* item) {
        if (item == nullptr || !NodeText(*item, place, node)) {
            return false;
        }
        text += node.Before;
        stack.push_back({item, node.Between, node.After, 1});
        return true;
    };
    if (!open(root)) {
        text.clear();
        return xrFailed;
    }
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next > frame.Item->Count()) {
            text += frame.After;
            stack.pop_back();
            continue;
        }
        if (frame.Next > 1) {
            text += frame.Between;
        }
        const TXLSSyntaxItem* child = frame.Item->Child(frame.Next);
        ++frame.Next;
        if (!open(child)) { // may move the frames: `frame` is not used after this
            text.clear();
            return xrFailed;
        }
    }
    return xrOk;
}

} // namespace xls
