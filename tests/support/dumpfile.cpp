// Reading dump files back into cells.
#include "tests/support/dumpfile.h"

#include "xls/base/codepage.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace lumatick::test {

bool IsNumericKind(const std::string& kind) {
    return kind == "number" || kind == "integer" || kind == "date";
}
bool IsTextKind(const std::string& kind) {
    return kind == "text" || kind == "atext";
}

const TDumpCell* TDump::Find(int sheet, int row, int col) const {
    // Sheet numbers start at 1, so 0 and anything past the count give nullptr.
    if (sheet < 1 || sheet > static_cast<int>(Sheets.size())) {
        return nullptr;
    }
    const auto& cells = Sheets[static_cast<std::size_t>(sheet - 1)].Cells;
    const auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
}

// Columns use letters A to Z as digits 1 to 26, with at most three letters, followed by decimal
// digits. "AB10" gives col 1·26 + 2 = 28 and row 10, which are returned as row 9 and col 27. "A0"
// fails because the row becomes -1. On failure, row and col may already have been changed.
bool ParseA1(const std::string& ref, int& row, int& col) {
    std::size_t i = 0;
    col = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
        col = col * 26 + (ref[i] - 'A' + 1);
        ++i;
    }
    if (i == 0 || i > 3 || i == ref.size()) {
        return false;
    }
    row = 0;
    for (std::size_t j = i; j < ref.size(); ++j) {
        // The row is checked before each new digit, which stops it from overflowing int.
        if (ref[j] < '0' || ref[j] > '9' || row > 1000000) {
            return false;
        }
        row = row * 10 + (ref[j] - '0');
    }
    --row;
    --col;
    return row >= 0;
}

std::string A1Name(int row, int col) {
    std::string letters;
    // Works like base 26 with no zero digit. For col 27, c = 28 gives 'B' from (28 - 1) % 26 = 1,
    // then c = 27 / 26 = 1 gives 'A', so the result is "AB".
    for (int c = col + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row + 1);
}

std::u16string DecodeJson(const std::string& json) {
    std::u16string out;
    std::string run;
    // Plain bytes are collected and converted from UTF-8 together. This keeps multi-byte
    // characters such as "\xC3\xA9" from being split by an escape.
    const auto flush = [&] {
        out += xls::Utf8ToWide(run);
        run.clear();
    };
    // Quotes are stripped only when the text starts with one. The last character is then dropped
    // without being checked.
    std::size_t i = json.size() >= 2 && json.front() == '"' ? 1 : 0;
    const std::size_t end = i == 1 ? json.size() - 1 : json.size();
    for (; i < end; ++i) {
        // A backslash in the last position has nothing to escape and is kept as it is.
        if (json[i] != '\\' || i + 1 >= end) {
            run += json[i];
            continue;
        }
        flush();
        const char e = json[++i];
        switch (e) {
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case 'b':
            out += u'\b';
            break;
        case 'f':
            out += u'\f';
            break;
        case 'u':
            if (i + 4 < end) {
                out += static_cast<char16_t>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
                i += 4;
            }
            break;
        default:
            out += static_cast<char16_t>(e);
        }
    }
    flush();
    return out;
}

TDump ParseDump(const std::string& text) {
    TDump dump;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            f.push_back(line.substr(start, tab - start));
        }
        f.push_back(line.substr(start));
        // Lines that start with "open" and "sheet" are handled here. Like "merge" lines, they then
        // fail ParseA1, because those names are lowercase.
        if (f[0] == "open" && f.size() > 1) {
            dump.OpenCode = std::stoi(f[1]);
        } else if (f[0] == "sheet") {
            dump.Sheets.emplace_back();
        }
        int row = 0;
        int col = 0;
        // Cell lines that come before the first sheet line are ignored.
        if (f.size() < 2 || dump.Sheets.empty() || !ParseA1(f[0], row, col)) {
            continue;
        }
        TDumpCell cell;
        cell.Kind = f[1];
        cell.Raw = f.size() > 2 ? f[2] : "";
        cell.Formula = f.size() > 3 && f[3] == "formula";
        if (IsNumericKind(cell.Kind)) {
            // stod throws when a numeric kind has a value that is not a number.
            cell.Number = std::stod(cell.Raw);
        } else if (IsTextKind(cell.Kind) || cell.Kind == "error" || cell.Kind == "fault") {
            cell.Text = DecodeJson(cell.Raw);
        }
        // A reference that appears twice keeps its last line.
        dump.Sheets.back().Cells[{row, col}] = std::move(cell);
    }
    return dump;
}

bool CellsEqual(const TDumpCell& a, const TDumpCell& b) {
    if (IsNumericKind(a.Kind) && IsNumericKind(b.Kind)) {
        // The exact equality test comes first so that equal infinities match. After that, 1000000
        // against 1000000.0005 differs by 5e-4, which is within the allowed 1e-3, so the two are
        // equal.
        return a.Number == b.Number ||
               std::abs(a.Number - b.Number) <=
                   std::max(1e-12, 1e-9 * std::max(std::abs(a.Number), std::abs(b.Number)));
    }
    if (IsTextKind(a.Kind) && IsTextKind(b.Kind)) {
        return a.Text == b.Text;
    }
    // Error, bool, null and the other kinds must have the same kind and the same printed text.
    return a.Kind == b.Kind && a.Raw == b.Raw;
}

std::string Show(const TDumpCell* c) {
    if (c == nullptr) {
        return "(none)";
    }
    return c->Kind + " " + (IsTextKind(c->Kind) ? xls::WideToUtf8(c->Text) : c->Raw);
}

} // namespace lumatick::test
