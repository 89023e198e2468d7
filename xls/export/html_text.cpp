// Escaping texts for HTML, and a cell's displayed text.
#include "xls/export/html_text.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/numtext.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"

namespace xls {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points an HTML document must not contain as characters: the C0 controls but tab, line feed,
// form feed and carriage return; DEL and the C1 controls; the noncharacters.
bool Forbidden(char32_t c) {
    if (c < 0x20) {
        return c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D;
    }
    if (c >= 0x7F && c <= 0x9F) {
        return true;
    }
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

void AppendHtmlText(std::string& out, std::u16string_view text, bool lineBreaks) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        switch (c) {
        case u'&':
            out += "&amp;";
            continue;
        case u'<':
            out += "&lt;";
            continue;
        case u'>':
            out += "&gt;";
            continue;
        case u'"':
            out += "&quot;";
            continue;
        case u'\'':
            out += "&#39;";
            continue;
        case u'\r':
        case u'\n':
            if (lineBreaks) {
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                    ++i;
                }
                out += "<br>";
                continue;
            }
            break;
        default:
            break;
        }
        AppendUtf8(out, Forbidden(c) ? kReplacement : c);
    }
}

// The one place a cell's value becomes the text the document shows: the value through the cell's
// number format, as the sheet shows it (dates as dates, currencies, percentages, a `;;;` format
// hiding the value). The kind of the value decides the alignment a General cell gets.
THtmlValueKind CellText(TXLSWorkbook& book, IXLSWorksheet& sheet, const TXLSCellRef& cell,
                        std::u16string& text) {
    text.clear();
    if (cell.MergedAway()) {
        return THtmlValueKind::hvEmpty;
    }
    // A formula is evaluated once, here: its value is shown as the value of any other cell.
    TXLSValue value;
    if (cell.Kind() == TXLSCellKind::ckFormula) {
        TXLSCompiledFormula* formula = sheet.CellHeap().Formula(cell);
        TXLSMathFault fault{};
        const int code = formula != nullptr
                             ? book.TryEvaluateFormula(sheet.Position(), *formula, value, fault)
                             : evBadItem;
        switch (code) {
        case evOk:
            break;
        case evDivZero:
        case evValue:
        case evNoCell:
        case evMathFault:
            text = ErrorText(code);
            return THtmlValueKind::hvError;
        default:
            // A function that is not computed, a circular reference, a damaged formula: the
            // value is unknown, and showing nothing says so best.
            return THtmlValueKind::hvEmpty;
        }
    } else {
        sheet.ReadValueInto(cell, value);
    }
    THtmlValueKind kind = THtmlValueKind::hvEmpty;
    switch (value.Kind()) {
    case TXLSValueKind::vkText:
    case TXLSValueKind::vkAnsiText:
        kind = THtmlValueKind::hvText;
        break;
    case TXLSValueKind::vkNumber:
    case TXLSValueKind::vkInteger:
    case TXLSValueKind::vkDate:
        kind = THtmlValueKind::hvNumber;
        break;
    case TXLSValueKind::vkBoolean:
        kind = THtmlValueKind::hvBoolean;
        break;
    default:
        return THtmlValueKind::hvEmpty;
    }
    text = sheet.DisplayOf(cell, value).Text;
    return text.empty() ? THtmlValueKind::hvEmpty : kind;
}

} // namespace xls
