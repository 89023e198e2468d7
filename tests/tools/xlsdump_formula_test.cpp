// Formula results over the shared corpus: xlsdump's value of every formula cell it computes is
// compared with the result the writing spreadsheet cached in the file, as the peer readers report
// it. Every disagreement must be one of the difference kinds listed below, each caused by a rule
// of our evaluator (or reader) that differs from the writer's semantics and recognised by a
// checkable property of the cell, its formula or its inputs; anything else fails the test.
#include "tests/support/testpaths.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/codepage.h"
#include "xls/model/workbook.h"
#include "xls/model/xlsresult.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace xls;

// ---------------------------------------------------------------------------------------------
// Dump files (xlsdump's output and the peers' oracle files share the cell line layout)

struct TDumpCell {
    std::string Kind; // number integer date text atext bool null fail fault error
    std::string Raw;  // the value field as printed
    bool Formula = false;
    double Number = 0;   // numeric kinds
    std::u16string Text; // text kinds and error texts, decoded
};

bool IsNumericKind(const std::string& kind) {
    return kind == "number" || kind == "integer" || kind == "date";
}
bool IsTextKind(const std::string& kind) {
    return kind == "text" || kind == "atext";
}

using TCellKey = std::pair<int, int>; // 0-based row, column

struct TDumpSheet {
    std::map<TCellKey, TDumpCell> Cells;
};

struct TDump {
    int OpenCode = -99;
    std::vector<TDumpSheet> Sheets;
    bool Opened() const { return OpenCode >= 1; }
    // The cell at a 1-based sheet position, or nullptr (blank or absent).
    const TDumpCell* Find(int sheet, int row, int col) const {
        if (sheet < 1 || sheet > static_cast<int>(Sheets.size())) {
            return nullptr;
        }
        const auto& cells = Sheets[static_cast<std::size_t>(sheet - 1)].Cells;
        const auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
};

// A1 reference to 0-based (row, column); false when it is not one.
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
    for (int c = col + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row + 1);
}

// A JSON string (UTF-8 with \" \\ \n \t \uXXXX ... escapes) as UTF-16.
std::u16string DecodeJson(const std::string& json) {
    std::u16string out;
    std::string run;
    const auto flush = [&] {
        out += Utf8ToWide(run);
        run.clear();
    };
    std::size_t i = json.size() >= 2 && json.front() == '"' ? 1 : 0;
    const std::size_t end = i == 1 ? json.size() - 1 : json.size();
    for (; i < end; ++i) {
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
        if (f[0] == "open" && f.size() > 1) {
            dump.OpenCode = std::stoi(f[1]);
        } else if (f[0] == "sheet") {
            dump.Sheets.emplace_back();
        }
        int row = 0;
        int col = 0;
        if (f.size() < 2 || dump.Sheets.empty() || !ParseA1(f[0], row, col)) {
            continue;
        }
        TDumpCell cell;
        cell.Kind = f[1];
        cell.Raw = f.size() > 2 ? f[2] : "";
        cell.Formula = f.size() > 3 && f[3] == "formula";
        if (IsNumericKind(cell.Kind)) {
            cell.Number = std::stod(cell.Raw);
        } else if (IsTextKind(cell.Kind) || cell.Kind == "error" || cell.Kind == "fault") {
            cell.Text = DecodeJson(cell.Raw);
        }
        dump.Sheets.back().Cells[{row, col}] = std::move(cell);
    }
    return dump;
}

// Equality as the corpus comparator has it: numeric kinds as floats with a relative tolerance of
// 1e-9, texts as strings whatever their width, everything else by kind and printed value.
bool CellsEqual(const TDumpCell& a, const TDumpCell& b) {
    if (IsNumericKind(a.Kind) && IsNumericKind(b.Kind)) {
        return a.Number == b.Number ||
               std::abs(a.Number - b.Number) <=
                   std::max(1e-12, 1e-9 * std::max(std::abs(a.Number), std::abs(b.Number)));
    }
    if (IsTextKind(a.Kind) && IsTextKind(b.Kind)) {
        return a.Text == b.Text;
    }
    return a.Kind == b.Kind && a.Raw == b.Raw;
}

// An evaluated value in the dump's terms.
TDumpCell CellOfValue(const TXLSValue& v) {
    TDumpCell c;
    switch (v.Kind()) {
    case TXLSValueKind::vkNull:
        c.Kind = "null";
        break;
    case TXLSValueKind::vkNumber:
    case TXLSValueKind::vkInteger:
    case TXLSValueKind::vkDate:
        c.Kind = "number";
        c.Number = NumericValue(v);
        break;
    case TXLSValueKind::vkText:
        c.Kind = "text";
        c.Text = v.AsText();
        break;
    case TXLSValueKind::vkAnsiText:
        c.Kind = "atext";
        c.Text = AnsiToWide(v.AsAnsiText());
        break;
    case TXLSValueKind::vkBoolean:
        c.Kind = "bool";
        c.Raw = v.AsBoolean() ? "true" : "false";
        break;
    case TXLSValueKind::vkArray:
        return v.AsArray().Items.empty() ? CellOfValue(TXLSValue())
                                         : CellOfValue(v.AsArray().Items[0]);
    }
    return c;
}

std::string Show(const TDumpCell* c) {
    if (c == nullptr) {
        return "(none)";
    }
    return c->Kind + " " + (IsTextKind(c->Kind) ? WideToUtf8(c->Text) : c->Raw);
}

// ---------------------------------------------------------------------------------------------
// Formula trees

const TXLSSyntaxItem* StripParens(const TXLSSyntaxItem* item) {
    while (item != nullptr && item->Kind == TXLSSyntaxKind::skParen) {
        item = item->Child(1);
    }
    return item;
}

// Visits every node (iteratively: corpus formulas are shallow, but trees need not be).
void ForEachNode(const TXLSSyntaxItem* root, const std::function<void(const TXLSSyntaxItem&)>& fn) {
    std::vector<const TXLSSyntaxItem*> stack{root};
    while (!stack.empty()) {
        const TXLSSyntaxItem* item = stack.back();
        stack.pop_back();
        if (item == nullptr) {
            continue;
        }
        fn(*item);
        for (std::int32_t i = item->Count; i >= 1; --i) {
            stack.push_back(item->Child(i));
        }
    }
}

bool AnyNode(const TXLSSyntaxItem* root, const std::function<bool(const TXLSSyntaxItem&)>& pred) {
    bool found = false;
    ForEachNode(root, [&](const TXLSSyntaxItem& item) { found = found || pred(item); });
    return found;
}

bool IsFunction(const TXLSSyntaxItem& item, std::initializer_list<std::int32_t> codes) {
    return item.Kind == TXLSSyntaxKind::skFunction &&
           std::find(codes.begin(), codes.end(), item.Code) != codes.end();
}

bool IsComparison(TXLSSyntaxKind kind) {
    return kind >= TXLSSyntaxKind::skEqual && kind <= TXLSSyntaxKind::skLessEqual;
}

// Function numbers whose reference arguments are walked cell by cell (aggregates, AND, OR).
constexpr std::initializer_list<std::int32_t> WalkingFunctions = {0, 4, 5, 6, 7, 36, 37};

// Compact text of a formula, for failure messages.
std::string FormulaText(const TXLSSyntaxItem* item, int depth = 0) {
    if (item == nullptr || depth > 50) {
        return "?";
    }
    const auto child = [&](std::int32_t i) { return FormulaText(item->Child(i), depth + 1); };
    switch (item->Kind) {
    case TXLSSyntaxKind::skReference: {
        const TXLSRangeItem& r = item->Range;
        std::string s = r.RefKind == TXLSRefKind::rk3DCell || r.RefKind == TXLSRefKind::rk3DArea
                            ? "x" + std::to_string(r.ExternIndex) + "!"
                            : "";
        s += "R" + std::to_string(r.FirstRow + 1) + "C" + std::to_string(r.FirstCol + 1);
        if (r.LastRow != r.FirstRow || r.LastCol != r.FirstCol) {
            s += ":R" + std::to_string(r.LastRow + 1) + "C" + std::to_string(r.LastCol + 1);
        }
        return s;
    }
    case TXLSSyntaxKind::skNumber: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", item->Number);
        return buf;
    }
    case TXLSSyntaxKind::skText:
        return "\"" + WideToUtf8(AnsiToWide(item->Text)) + "\"";
    case TXLSSyntaxKind::skParen:
        return "(" + child(1) + ")";
    case TXLSSyntaxKind::skFunction: {
        std::string s = item->Text + "(";
        for (std::int32_t i = 1; i <= item->Count; ++i) {
            s += (i > 1 ? "," : "") + child(i);
        }
        return s + ")";
    }
    default:
        break;
    }
    static const char* const ops[] = {"*",  "/", "+", "-",  "&",  "=",
                                      "<>", ">", "<", ">=", "<=", "^"};
    const auto k = static_cast<std::int32_t>(item->Kind);
    if (item->Kind == TXLSSyntaxKind::skNegate) {
        return "-" + child(1);
    }
    if (item->Kind == TXLSSyntaxKind::skUnaryPlus) {
        return "+" + child(1);
    }
    if (item->Kind == TXLSSyntaxKind::skPercent) {
        return child(1) + "%";
    }
    if (k >= 1002 && k <= 1013) {
        return child(1) + ops[k - 1002] + child(2);
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// One disagreeing formula cell and what the matchers may ask about it

struct TFileData {
    std::string Name;
    TXLSWorkbook* Book = nullptr;
    const TDump* Ours = nullptr;
    const TDump* Peer = nullptr;
    mutable std::unique_ptr<TXLSCalculator> OverPeer; // reads every cell from the peer's values
};

// The BIFF error code of an error text; with kPeerErrorBase added it is the result code that
// reading such a cell gives in a re-evaluation over the peer's values.
int ErrorCodeOf(const std::u16string& text) {
    static const std::pair<const char16_t*, int> codes[] = {
        {u"#NULL!", 0x00}, {u"#DIV/0!", 0x07}, {u"#VALUE!", 0x0F}, {u"#REF!", 0x17},
        {u"#NAME?", 0x1D}, {u"#NUM!", 0x24},   {u"#N/A", 0x2A}};
    for (const auto& [name, code] : codes) {
        if (text == name) {
            return code;
        }
    }
    return 0xFF;
}
constexpr int kPeerErrorBase = 1000;

std::unique_ptr<TXLSCalculator> MakeCalculatorOverPeer(const TFileData& file);

struct TCase {
    const TFileData* File = nullptr;
    int Sheet = 0; // 1-based position
    int Row = 0;
    int Col = 0;
    const TDumpCell* Ours = nullptr;
    const TDumpCell* Peer = nullptr;
    const TXLSCompiledFormula* Formula = nullptr;

    const TXLSSyntaxItem* Root() const { return Formula->Root(); }

    // A sub-expression evaluated by the workbook's own calculator; nullopt on a failure code or
    // a fault.
    std::optional<TXLSValue> Evaluate(const TXLSSyntaxItem* item,
                                      TXLSWantedKind wanted = TXLSWantedKind::wkAsIs) const {
        TXLSValue v;
        try {
            if (File->Book->EnsureCalculator()->EvaluateItem(Sheet, item, wanted, v) != evOk) {
                return std::nullopt;
            }
        } catch (const TXLSMathError&) {
            return std::nullopt;
        }
        return v;
    }

    // The formula evaluated again, every cell it reads taken from the peer's values (a blank
    // cell is Null; an error cell fails the read with kPeerErrorBase + its code). True when this
    // gives the peer's result, or the failure its error value stands for.
    bool AgreesOverPeerValues() const {
        if (!ReEvaluated_) {
            ReEvaluated_ = true;
            ReAgrees_ = ReEvaluate();
        }
        return ReAgrees_;
    }

    // The cells of the formula's references whose values differ between our dump and the peer's.
    struct TInput {
        int Sheet, Row, Col;
        const TDumpCell* Ours;
        const TDumpCell* Peer;
    };
    const std::vector<TInput>& DifferingInputs() const;

private:
    bool ReEvaluate() const;
    mutable std::optional<std::vector<TInput>> Inputs_;
    mutable bool ReEvaluated_ = false;
    mutable bool ReAgrees_ = false;
};

bool TCase::ReEvaluate() const {
    if (!File->OverPeer) {
        File->OverPeer = MakeCalculatorOverPeer(*File);
    }
    TXLSValue value;
    int code = evOk;
    try {
        code = File->OverPeer->EvaluateItem(Sheet, Root(), TXLSWantedKind::wkAsIs, value);
    } catch (const TXLSMathError&) {
        return false;
    }
    if (code != evOk) {
        if (Peer->Kind != "error") {
            return false;
        }
        const int peerCode = ErrorCodeOf(Peer->Text);
        return code == kPeerErrorBase + peerCode || code == peerCode;
    }
    return CellsEqual(CellOfValue(value), *Peer);
}

std::unique_ptr<TXLSCalculator> MakeCalculatorOverPeer(const TFileData& file) {
    const TDump& peer = *file.Peer;
    const int sheetCount = static_cast<int>(peer.Sheets.size());
    return std::make_unique<TXLSCalculator>(
        file.Book->ExternSheet(),
        [&peer, sheetCount](std::int32_t sheet, std::int32_t row, std::int32_t col,
                            TXLSValue& value) -> int {
            if (sheet < 1 || sheet > sheetCount || row < 0 || row > 65535 || col < 0 || col > 255) {
                return evNoCell;
            }
            const TDumpCell* c = peer.Find(sheet, row, col);
            if (c == nullptr) {
                value = TXLSValue();
            } else if (IsNumericKind(c->Kind)) {
                value = TXLSValue::Number(c->Number);
            } else if (IsTextKind(c->Kind)) {
                value = TXLSValue::Text(c->Text);
            } else if (c->Kind == "bool") {
                value = TXLSValue::Boolean(c->Raw == "true");
            } else {
                return kPeerErrorBase + ErrorCodeOf(c->Text);
            }
            return evOk;
        });
}

const std::vector<TCase::TInput>& TCase::DifferingInputs() const {
    if (Inputs_) {
        return *Inputs_;
    }
    std::vector<TInput>& out = Inputs_.emplace();
    TXLSExternSheet* extern_ = File->Book->ExternSheet();
    ForEachNode(Root(), [&](const TXLSSyntaxItem& item) {
        if (item.Kind != TXLSSyntaxKind::skReference) {
            return;
        }
        const TXLSRangeItem& r = item.Range;
        std::int32_t first = Sheet;
        std::int32_t last = Sheet;
        if ((r.RefKind == TXLSRefKind::rk3DCell || r.RefKind == TXLSRefKind::rk3DArea) &&
            (extern_ == nullptr || extern_->Resolve(r.ExternIndex, first, last) != 1)) {
            return;
        }
        const std::int64_t cells = std::int64_t{last - first + 1} * (r.LastRow - r.FirstRow + 1) *
                                   (r.LastCol - r.FirstCol + 1);
        if (cells <= 0 || cells > 200000) {
            return;
        }
        for (std::int32_t s = first; s <= last; ++s) {
            for (std::int32_t row = r.FirstRow; row <= r.LastRow; ++row) {
                for (std::int32_t col = r.FirstCol; col <= r.LastCol; ++col) {
                    const TDumpCell* ours = File->Ours->Find(s, row, col);
                    const TDumpCell* peer = File->Peer->Find(s, row, col);
                    // A formula that gave Null stands where the peer may have no cell.
                    const bool oursEmpty = ours == nullptr || ours->Kind == "null";
                    if (oursEmpty != (peer == nullptr) ||
                        (!oursEmpty && !CellsEqual(*ours, *peer))) {
                        out.push_back({s, row, col, ours, peer});
                    }
                }
            }
        }
    });
    return out;
}

// The differing inputs behind an inherited difference, by what made them differ.
enum class TInputCause : std::uint8_t {
    icUncompiled, // the peer has a formula there; we stored no formula (its tokens did not compile)
    icBoolErr,    // the peer has a Boolean or error constant; we do not read BOOLERR records
    icUpstream,   // a formula cell in both whose values disagree
};

bool HasInputCause(const TCase& c, TInputCause cause) {
    for (const TCase::TInput& in : c.DifferingInputs()) {
        const bool peerFormula = in.Peer != nullptr && in.Peer->Formula;
        const bool oursFormula = in.Ours != nullptr && in.Ours->Formula;
        switch (cause) {
        case TInputCause::icUncompiled:
            if (peerFormula && in.Ours == nullptr) {
                return true;
            }
            break;
        case TInputCause::icBoolErr:
            if (!peerFormula && in.Ours == nullptr && in.Peer != nullptr &&
                (in.Peer->Kind == "bool" || in.Peer->Kind == "error")) {
                return true;
            }
            break;
        case TInputCause::icUpstream:
            if (oursFormula && peerFormula) {
                return true;
            }
            break;
        }
    }
    return false;
}

// A multi-cell reference evaluated as an operand (not walked by an aggregate or AND/OR).
bool HasAreaOperand(const TCase& c) {
    const TXLSSyntaxItem* root = c.Root();
    return AnyNode(root, [&](const TXLSSyntaxItem& item) {
        if (item.Kind != TXLSSyntaxKind::skReference) {
            return false;
        }
        const TXLSRangeItem& r = item.Range;
        bool multi = r.FirstRow != r.LastRow || r.FirstCol != r.LastCol;
        std::int32_t first = 0;
        std::int32_t last = 0;
        if (r.RefKind == TXLSRefKind::rk3DCell || r.RefKind == TXLSRefKind::rk3DArea) {
            multi =
                multi || (c.File->Book->ExternSheet()->Resolve(r.ExternIndex, first, last) == 1 &&
                          first != last);
        }
        if (!multi) {
            return false;
        }
        const TXLSSyntaxItem* parent = item.Parent();
        while (parent != nullptr && parent->Kind == TXLSSyntaxKind::skParen) {
            parent = parent->Parent();
        }
        return parent == nullptr || !IsFunction(*parent, WalkingFunctions);
    });
}

TXLSValueClass ClassOfOpt(const std::optional<TXLSValue>& v) {
    return v ? ClassOf(*v) : TXLSValueClass::vcOther;
}

// A comparison between a text and a number or Boolean (our rule converts the right side to the
// left side's kind).
bool HasMixedComparison(const TCase& c) {
    return AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
        if (!IsComparison(item.Kind)) {
            return false;
        }
        const TXLSValueClass l = ClassOfOpt(c.Evaluate(item.Child(1)));
        const TXLSValueClass r = ClassOfOpt(c.Evaluate(item.Child(2)));
        const auto kindOf = [](TXLSValueClass k) {
            return k == TXLSValueClass::vcDateTime ? TXLSValueClass::vcNumber : k;
        };
        const bool known = l != TXLSValueClass::vcNull && r != TXLSValueClass::vcNull &&
                           l != TXLSValueClass::vcOther && r != TXLSValueClass::vcOther;
        return known && kindOf(l) != kindOf(r) &&
               (l == TXLSValueClass::vcText || r == TXLSValueClass::vcText);
    });
}

// Case-folds Windows-1252 letters (ASCII and the accented Latin-1 capitals).
std::u16string FoldCase(std::u16string s) {
    for (char16_t& ch : s) {
        if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) {
            ch = static_cast<char16_t>(ch + 32);
        }
    }
    return s;
}

// A comparison of two texts whose outcome differs when case is ignored.
bool HasCaseSensitiveComparison(const TCase& c) {
    return AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
        if (!IsComparison(item.Kind)) {
            return false;
        }
        const std::optional<TXLSValue> l = c.Evaluate(item.Child(1));
        const std::optional<TXLSValue> r = c.Evaluate(item.Child(2), TXLSWantedKind::wkText);
        if (ClassOfOpt(l) != TXLSValueClass::vcText || ClassOfOpt(r) != TXLSValueClass::vcText) {
            return false;
        }
        const std::u16string a = AnsiToWide(AnsiTextOf(*l));
        const std::u16string b = AnsiToWide(AnsiTextOf(*r));
        return (a == b) != (FoldCase(a) == FoldCase(b)) || (a < b) != (FoldCase(a) < FoldCase(b));
    });
}

// A MOD call whose operands give another remainder under the real-valued, divisor-signed MOD.
bool HasDifferingMod(const TCase& c) {
    return AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
        if (!IsFunction(item, {39}) || item.Count != 2) {
            return false;
        }
        const std::optional<TXLSValue> call = c.Evaluate(&item);
        const std::optional<TXLSValue> a = c.Evaluate(item.Child(1), TXLSWantedKind::wkNumber);
        const std::optional<TXLSValue> b = c.Evaluate(item.Child(2), TXLSWantedKind::wkNumber);
        if (!call || !a || !b || NumericValue(*b) == 0) {
            return false;
        }
        const double x = NumericValue(*a);
        const double y = NumericValue(*b);
        return NumericValue(*call) != x - y * std::floor(x / y);
    });
}

// LOWER/UPPER of a text with accented letters, and our result equal to the peer's but for case.
bool HasNonAsciiCaseChange(const TCase& c) {
    return IsTextKind(c.Ours->Kind) && IsTextKind(c.Peer->Kind) &&
           FoldCase(c.Ours->Text) == FoldCase(c.Peer->Text) &&
           AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
               if (!IsFunction(item, {112, 113})) {
                   return false;
               }
               const std::optional<TXLSValue> arg =
                   c.Evaluate(item.Child(1), TXLSWantedKind::wkText);
               const std::string text = arg ? AnsiTextOf(*arg) : std::string();
               return std::any_of(text.begin(), text.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
           });
}

// An aggregate (COUNT SUM AVERAGE MIN MAX) or AND/OR given a text or Boolean directly.
bool HasDirectNonNumberArgument(const TCase& c, std::initializer_list<std::int32_t> functions) {
    return AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
        if (!IsFunction(item, functions)) {
            return false;
        }
        for (std::int32_t i = 1; i <= item.Count; ++i) {
            const TXLSSyntaxItem* arg = StripParens(item.Child(i));
            if (arg == nullptr || arg->Kind == TXLSSyntaxKind::skReference) {
                continue;
            }
            const TXLSValueClass k = ClassOfOpt(c.Evaluate(arg));
            if (k == TXLSValueClass::vcText || k == TXLSValueClass::vcBoolean) {
                return true;
            }
        }
        return false;
    });
}

// A text met where a Boolean is wanted: an argument of NOT, AND or OR, or an IF condition, given
// directly or as a cell of a reference argument.
bool HasTextAsBoolean(const TCase& c) {
    const auto isText = [&](const TXLSSyntaxItem* arg) {
        arg = StripParens(arg);
        if (arg == nullptr) {
            return false;
        }
        if (arg->Kind != TXLSSyntaxKind::skReference ||
            arg->Range.RefKind == TXLSRefKind::rk3DCell ||
            arg->Range.RefKind == TXLSRefKind::rk3DArea) {
            return ClassOfOpt(c.Evaluate(arg)) == TXLSValueClass::vcText;
        }
        const TXLSRangeItem& r = arg->Range;
        for (std::int32_t row = r.FirstRow; row <= r.LastRow; ++row) {
            for (std::int32_t col = r.FirstCol; col <= r.LastCol; ++col) {
                TXLSValue v;
                if (c.File->Book->FetchCellValue(c.Sheet, row, col, v) == evOk &&
                    ClassOf(v) == TXLSValueClass::vcText) {
                    return true;
                }
            }
        }
        return false;
    };
    return AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
        if (IsFunction(item, {1})) {
            return isText(item.Child(1));
        }
        if (!IsFunction(item, {36, 37, 38})) {
            return false;
        }
        for (std::int32_t i = 1; i <= item.Count; ++i) {
            if (isText(item.Child(i))) {
                return true;
            }
        }
        return false;
    });
}

// The plain mean (sum / count) of the numbers the root AVERAGE call sees, when it agrees with the
// peer's result while our running mean does not.
bool PlainMeanAgrees(const TCase& c) {
    const TXLSSyntaxItem* root = StripParens(c.Root());
    if (root == nullptr || !IsFunction(*root, {5}) || c.Peer->Kind != "number") {
        return false;
    }
    double sum = 0;
    double magnitude = 0;
    int count = 0;
    const auto take = [&](const TXLSValue& v) {
        if (IsNumberValue(v)) {
            sum += NumericValue(v);
            magnitude += std::abs(NumericValue(v));
            ++count;
        }
    };
    for (std::int32_t i = 1; i <= root->Count; ++i) {
        const TXLSSyntaxItem* arg = StripParens(root->Child(i));
        if (arg == nullptr) {
            return false;
        }
        if (arg->Kind != TXLSSyntaxKind::skReference ||
            arg->Range.RefKind == TXLSRefKind::rk3DCell ||
            arg->Range.RefKind == TXLSRefKind::rk3DArea) {
            const std::optional<TXLSValue> v = c.Evaluate(arg);
            if (!v || arg->Kind == TXLSSyntaxKind::skReference) {
                return false;
            }
            take(*v);
            continue;
        }
        const TXLSRangeItem& r = arg->Range;
        for (std::int32_t row = r.FirstRow; row <= r.LastRow; ++row) {
            for (std::int32_t col = r.FirstCol; col <= r.LastCol; ++col) {
                TXLSValue v;
                if (c.File->Book->FetchCellValue(c.Sheet, row, col, v) != evOk) {
                    return false;
                }
                take(v);
            }
        }
    }
    return count > 0 && std::abs(sum / count - c.Peer->Number) <= 1e-12 * magnitude;
}

// ---------------------------------------------------------------------------------------------
// The difference kinds. The first kind whose matcher holds names a disagreement.

struct TDifferenceKind {
    const char* Name;
    const char* Rule;
    bool (*Matches)(const TCase&);
};

const TDifferenceKind DifferenceKinds[] = {
    {"clock", "NOW and TODAY read the local clock at evaluation; the cached value is from the save",
     [](const TCase& c) {
         return AnyNode(c.Root(), [](auto& i) { return IsFunction(i, {74, 221}); });
     }},
    {"input: formula not compiled",
     "shared formulas (ptgExp), array formulas and tokens such as named ranges are not compiled, "
     "so the cell holds no formula and reads as Null; fed the writer's values of the cells it "
     "reads, this formula gives the writer's result",
     [](const TCase& c) {
         return HasInputCause(c, TInputCause::icUncompiled) && c.AgreesOverPeerValues();
     }},
    {"input: BOOLERR cell",
     "BOOLERR records (Boolean and error constants) are not read, so those cells are Null; fed "
     "the writer's values, this formula gives the writer's result",
     [](const TCase& c) {
         return HasInputCause(c, TInputCause::icBoolErr) && c.AgreesOverPeerValues();
     }},
    {"input: referenced formula differs",
     "a formula cell this formula reads disagrees for one of the listed reasons; fed the writer's "
     "values, this formula gives the writer's result",
     [](const TCase& c) {
         return HasInputCause(c, TInputCause::icUpstream) && c.AgreesOverPeerValues();
     }},
    {"blank reference is Null",
     "the top level keeps the kind its expression produced: a formula that is a reference to a "
     "blank cell is Null, where the writer shows 0",
     [](const TCase& c) {
         const TXLSSyntaxItem* root = StripParens(c.Root());
         return c.Ours->Kind == "null" && c.Peer->Kind == "number" && c.Peer->Number == 0 &&
                root->Kind == TXLSSyntaxKind::skReference && !c.AgreesOverPeerValues() &&
                c.DifferingInputs().empty();
     }},
    {"area operand is summed",
     "a multi-cell reference used as an operand or a one-argument function's argument yields the "
     "sum of its numeric cells; the writer takes the cell in the formula's row or column "
     "(implicit intersection), or #VALUE! when there is none",
     HasAreaOperand},
    {"mixed-kind comparison",
     "a comparison converts the right side to the left side's kind (a number against a text is "
     "compared as text); the writer orders by kind (numbers before texts before Booleans) and "
     "never finds a text equal to a number",
     HasMixedComparison},
    {"case-sensitive text comparison",
     "texts compare as Windows-1252 bytes, case-sensitively; the writer ignores case",
     HasCaseSensitiveComparison},
    {"MOD on rounded operands",
     "MOD rounds both operands to integers (ties to even) and truncates, the sign following the "
     "dividend; the writer's MOD works on the real values and follows the divisor's sign",
     HasDifferingMod},
    {"LOWER/UPPER on ASCII only",
     "LOWER and UPPER change the letters A-Z only; the writer changes accented letters too",
     HasNonAsciiCaseChange},
    {"aggregate skips direct texts",
     "the aggregate steps take numbers only: a text (even \"2\") or a Boolean given directly as "
     "an argument is skipped, where the writer converts it",
     [](const TCase& c) {
         return HasDirectNonNumberArgument(c, {0, 4, 5, 6, 7});
     }},
    {"text to Boolean",
     "a text converts to a Boolean as TRUE when it reads \"true\" in any case, else FALSE (NOT, "
     "AND, OR, an IF condition); the writer gives #VALUE! for other texts and AND/OR skip texts "
     "inside references",
     HasTextAsBoolean},
    {"AND/OR of no values is Null",
     "AND and OR ignore Null values and give Null when they meet nothing else; the writer gives "
     "#VALUE!",
     [](const TCase& c) {
         const TXLSSyntaxItem* root = StripParens(c.Root());
         return IsFunction(*root, {36, 37}) && c.Ours->Kind == "null" && c.Peer->Kind == "error" &&
                c.Peer->Text == u"#VALUE!";
     }},
    {"running-mean AVERAGE",
     "AVERAGE keeps a running mean (m * n/(n+1) + x/(n+1)); the writer divides the sum by the "
     "count, so rounding differs where the numbers cancel",
     PlainMeanAgrees},
    {"AVERAGE of no numbers is 0",
     "AVERAGE with no number converts its Null result to 0; the writer gives #DIV/0!",
     [](const TCase& c) {
         const TXLSSyntaxItem* root = StripParens(c.Root());
         return IsFunction(*root, {5}) && IsNumericKind(c.Ours->Kind) && c.Ours->Number == 0 &&
                c.Peer->Kind == "error" && c.Peer->Text == u"#DIV/0!";
     }},
    {"peer cached a text result as 0",
     "the headless LibreOffice save of gen-libreoffice-biff8 cached 0 for text results",
     [](const TCase& c) {
         return c.File->Name == "gen-libreoffice-biff8.xls" && IsTextKind(c.Ours->Kind) &&
                c.Peer->Kind == "number" && c.Peer->Number == 0;
     }},
    {"peer cached a Boolean as a number",
     "the writer (Quattro Pro) cached TRUE/FALSE results as the numbers 1/0",
     [](const TCase& c) {
         return c.Ours->Kind == "bool" && c.Peer->Kind == "number" &&
                c.Peer->Number == (c.Ours->Raw == "true" ? 1 : 0);
     }},
};

// ---------------------------------------------------------------------------------------------

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

struct TCounts {
    int Computed = 0;                       // xlsdump printed a value
    int Agreed = 0;                         // ... equal to the peer's cached result
    int NoPeer = 0;                         // ... no peer read the file
    int NotCompiled = 0;                    // a peer's formula cell we hold no formula for
    std::map<std::string, int> NotComputed; // fail / fault, by code or message
    std::map<std::string, int> Disagreed;   // by difference kind
    int Unexplained = 0;
};

TEST(XlsdumpFormulaTest, FormulaResultsAgreeWithTheWritersCachedValues) {
    const fs::path corpus = lumatick::test::CorpusDir();
    lumatick::test::TempDir dir;
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    ASSERT_FALSE(files.empty());

    TCounts counts;
    // LUMATICK_FORMULA_DETAILS=FILE lists every disagreement with its kind (one TSV line each).
    const char* detailsPath = std::getenv("LUMATICK_FORMULA_DETAILS");
    const std::unique_ptr<FILE, int (*)(FILE*)> detailsFile(
        detailsPath != nullptr ? std::fopen(detailsPath, "w") : nullptr, &std::fclose);
    FILE* details = detailsFile.get();
    int peersDiffer = 0;
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const fs::path out = dir.Path() / "dump.tsv";
        const int status = std::system(
            (std::string(XLSDUMP_PATH) + " " + Quote(path.string()) + " >" + Quote(out.string()))
                .c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const TDump ours = ParseDump(lumatick::test::ReadFileBytes(out));

        // The first peer that read the file is the judge; where both read it, they report the
        // same cached results.
        std::vector<TDump> peers;
        for (const char* oracle : {"xlrd", "sheetjs"}) {
            const fs::path p = corpus / "expected" / (name + "." + oracle + ".tsv");
            if (fs::exists(p)) {
                TDump d = ParseDump(lumatick::test::ReadFileBytes(p));
                if (d.Opened()) {
                    peers.push_back(std::move(d));
                }
            }
        }
        const TDump* peer = peers.empty() ? nullptr : &peers.front();
        if (peers.size() == 2) {
            for (std::size_t s = 0; s < peers[0].Sheets.size(); ++s) {
                for (const auto& [key, cell] : peers[0].Sheets[s].Cells) {
                    const TDumpCell* other =
                        peers[1].Find(static_cast<int>(s) + 1, key.first, key.second);
                    if (cell.Formula && (other == nullptr || !CellsEqual(cell, *other))) {
                        ++peersDiffer;
                    }
                }
            }
        }

        // The workbook itself, opened when a disagreement needs its formulas.
        TXLSRef<TXLSWorkbook> book;
        TFileData file{name, nullptr, &ours, peer, nullptr};

        for (std::size_t s = 0; s < ours.Sheets.size(); ++s) {
            const int sheet = static_cast<int>(s) + 1;
            for (const auto& [key, cell] : ours.Sheets[s].Cells) {
                if (!cell.Formula) {
                    continue;
                }
                if (cell.Kind == "fail" || cell.Kind == "fault") {
                    ++counts.NotComputed[cell.Kind + " " +
                                         (cell.Kind == "fail" ? cell.Raw : WideToUtf8(cell.Text))];
                    continue;
                }
                ++counts.Computed;
                if (!peer) {
                    ++counts.NoPeer;
                    continue;
                }
                const TDumpCell* theirs = peer->Find(sheet, key.first, key.second);
                ASSERT_NE(theirs, nullptr) << A1Name(key.first, key.second);
                if (CellsEqual(cell, *theirs)) {
                    ++counts.Agreed;
                    continue;
                }
                if (!book) {
                    book = TXLSWorkbook::Create();
                    ASSERT_EQ(book->Open(path.string()), xrOk);
                    file.Book = book.Get();
                }
                IXLSWorksheet* ws = book->Sheets()->SheetAt(sheet);
                TXLSCellRef* ref = ws->CellHeap().FindCell(key.first, key.second);
                ASSERT_NE(ref, nullptr);
                TCase c;
                c.File = &file;
                c.Sheet = sheet;
                c.Row = key.first;
                c.Col = key.second;
                c.Ours = &cell;
                c.Peer = theirs;
                c.Formula = ws->CellHeap().Formula(*ref);
                ASSERT_NE(c.Formula, nullptr);
                const TDifferenceKind* kind = nullptr;
                for (const TDifferenceKind& k : DifferenceKinds) {
                    if (k.Matches(c)) {
                        kind = &k;
                        break;
                    }
                }
                if (details != nullptr) {
                    std::fprintf(details, "%s\t%d\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), sheet,
                                 A1Name(key.first, key.second).c_str(),
                                 kind != nullptr ? kind->Name : "UNEXPLAINED", Show(&cell).c_str(),
                                 Show(theirs).c_str(), FormulaText(c.Root()).c_str());
                }
                if (kind != nullptr) {
                    ++counts.Disagreed[kind->Name];
                    continue;
                }
                ++counts.Unexplained;
                ADD_FAILURE() << "unexplained: " << name << " sheet " << sheet << " "
                              << A1Name(key.first, key.second) << " = " << FormulaText(c.Root())
                              << ": ours " << Show(&cell) << ", peer " << Show(theirs);
            }
            // Formula cells of the peer that hold no formula with us.
            if (peer && s < peer->Sheets.size()) {
                for (const auto& [key, cell] : peer->Sheets[s].Cells) {
                    const TDumpCell* mine = ours.Find(sheet, key.first, key.second);
                    if (cell.Formula && (mine == nullptr || !mine->Formula)) {
                        ++counts.NotCompiled;
                    }
                }
            }
        }
    }

    std::printf("formula cells computed: %d (agreed %d, disagreed %d, unexplained %d, no peer "
                "value %d)\n",
                counts.Computed, counts.Agreed,
                counts.Computed - counts.Agreed - counts.NoPeer - counts.Unexplained,
                counts.Unexplained, counts.NoPeer);
    for (const TDifferenceKind& k : DifferenceKinds) {
        std::printf("  disagreed %6d  %s\n", counts.Disagreed[k.Name], k.Name);
    }
    int notComputed = 0;
    for (const auto& [what, n] : counts.NotComputed) {
        notComputed += n;
    }
    std::printf("formula cells not computed: %d\n", notComputed);
    for (const auto& [what, n] : counts.NotComputed) {
        std::printf("  %6d  %s\n", n, what.c_str());
    }
    std::printf("peer formula cells holding no compiled formula with us (shared and array "
                "formulas, refused tokens): %d\n",
                counts.NotCompiled);
    EXPECT_EQ(counts.Unexplained, 0);
    EXPECT_EQ(peersDiffer, 0);
    EXPECT_GT(counts.Agreed, counts.Computed / 2);
    // Every listed kind still occurs: a kind that no cell shows any more is stale.
    for (const TDifferenceKind& k : DifferenceKinds) {
        EXPECT_GT(counts.Disagreed[k.Name], 0) << "no disagreement of kind " << k.Name;
    }
}

} // namespace
