// The difference kinds between our formula results and the writer's cached ones, and what they
// ask of a cell: its formula tree, sub-expressions evaluated by the workbook, and the formula
// evaluated again over the peer's values.
#include "tests/tools/formula_differences.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/xlsvalueops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>

namespace lumatick::test {

using namespace xls;

namespace {

// An evaluated value in the dump's terms.
TDumpCell CellOfValue(const TXLSValue& v) {
    // Numbers, integers and dates all become "number" through NumericValue. Booleans go to Raw as
    // "true" or "false" so that CellsEqual can compare them with dump cells.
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

// ---------------------------------------------------------------------------------------------
// Formula trees

const TXLSSyntaxItem* StripParens(const TXLSSyntaxItem* item) {
    // A paren's operand is its Child(1). A nullptr input or child gives nullptr, which every
    // caller checks.
    while (item != nullptr && item->Kind() == TXLSSyntaxKind::skParen) {
        item = item->Child(1);
    }
    return item;
}

// Visits every node (iteratively: corpus formulas are shallow, but trees need not be).
void ForEachNode(const TXLSSyntaxItem* root, const std::function<void(const TXLSSyntaxItem&)>& fn) {
    // Children are pushed last to first, so Child(1) is popped next. This gives a pre-order,
    // left-to-right visit. A nullptr child is skipped and never passed to fn.
    std::vector<const TXLSSyntaxItem*> stack{root};
    while (!stack.empty()) {
        const TXLSSyntaxItem* item = stack.back();
        stack.pop_back();
        if (item == nullptr) {
            continue;
        }
        fn(*item);
        for (std::int32_t i = item->Count(); i >= 1; --i) {
            stack.push_back(item->Child(i));
        }
    }
}

bool AnyNode(const TXLSSyntaxItem* root, const std::function<bool(const TXLSSyntaxItem&)>& pred) {
    bool found = false;
    // The walk always runs to the end. Once found is true, the short-circuit stops calling pred,
    // so later nodes are not evaluated.
    ForEachNode(root, [&](const TXLSSyntaxItem& item) { found = found || pred(item); });
    return found;
}

// codes are function numbers compared with Code(). Nodes of any other kind never match.
bool IsFunction(const TXLSSyntaxItem& item, std::initializer_list<std::int32_t> codes) {
    return item.Kind() == TXLSSyntaxKind::skFunction &&
           std::find(codes.begin(), codes.end(), item.Code()) != codes.end();
}

bool IsComparison(TXLSSyntaxKind kind) {
    // This relies on the comparison kinds being contiguous from skEqual to skLessEqual in the
    // enum.
    return kind >= TXLSSyntaxKind::skEqual && kind <= TXLSSyntaxKind::skLessEqual;
}

// Function numbers whose reference arguments are walked cell by cell (aggregates, AND, OR).
constexpr std::initializer_list<std::int32_t> WalkingFunctions = {0, 4, 5, 6, 7, 36, 37};

// Compact text of a formula (depth-limited: it recurses).
std::string FormulaTextAt(const TXLSSyntaxItem* item, int depth) {
    // Past depth 50, or at a nullptr child, the text is "?" rather than a deeper recursion.
    if (item == nullptr || depth > 50) {
        return "?";
    }
    const auto child = [&](std::int32_t i) { return FormulaTextAt(item->Child(i), depth + 1); };
    switch (item->Kind()) {
    case TXLSSyntaxKind::skReference: {
        const TXLSRangeItem& r = item->Range();
        // A 3D reference gets an "x<ExternIndex>!" prefix. Rows and columns are stored 0-based and
        // printed 1-based, so FirstRow 0, FirstCol 2 gives "R1C3", and an area adds ":R..C..".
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
        // %.15g prints at most 15 significant digits, so 2.5 is "2.5" and 1e20 is "1e+20".
        std::snprintf(buf, sizeof buf, "%.15g", item->Number());
        return buf;
    }
    case TXLSSyntaxKind::skText:
        // Text tokens are 8-bit strings. They are widened, then converted to UTF-8 for the
        // message.
        return "\"" + WideToUtf8(AnsiToWide(item->Text())) + "\"";
    case TXLSSyntaxKind::skParen:
        return "(" + child(1) + ")";
    case TXLSSyntaxKind::skFunction: {
        std::string s = std::string(item->Text()) + "(";
        for (std::int32_t i = 1; i <= item->Count(); ++i) {
            s += (i > 1 ? "," : "") + child(i);
        }
        return s + ")";
    }
    default:
        break;
    }
    // These are the twelve binary operator strings in kind order. Kind values 1002 through 1013
    // index them from zero, so 1002 gives "*" and 1013 gives "^".
    static const char* const ops[] = {"*",  "/", "+", "-",  "&",  "=",
                                      "<>", ">", "<", ">=", "<=", "^"};
    const auto k = static_cast<std::int32_t>(item->Kind());
    if (item->Kind() == TXLSSyntaxKind::skNegate) {
        return "-" + child(1);
    }
    if (item->Kind() == TXLSSyntaxKind::skUnaryPlus) {
        return "+" + child(1);
    }
    if (item->Kind() == TXLSSyntaxKind::skPercent) {
        return child(1) + "%";
    }
    if (k >= 1002 && k <= 1013) {
        return child(1) + ops[k - 1002] + child(2);
    }
    // Any other kind, including one outside the operator range, falls through to "?".
    return "?";
}

// The BIFF error code of an error text; with kPeerErrorBase added it is the result code that
// reading such a cell gives in a re-evaluation over the peer's values.
int ErrorCodeOf(const std::u16string& text) {
    // Texts are matched exactly, with no case folding. Any other text, an empty one included,
    // gives 0xFF.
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
// Every code ErrorCodeOf returns is below this base. Adding it keeps a failed read of a peer error
// cell apart from the same error computed by the formula itself.
constexpr int kPeerErrorBase = 1000;

std::unique_ptr<TXLSCalculator> MakeCalculatorOverPeer(const TFileData& file) {
    // The lambda captures the peer dump by reference, so the dump must outlive the calculator kept
    // in OverPeer.
    const TDump& peer = *file.Peer;
    const int sheetCount = static_cast<int>(peer.Sheets.size());
    return std::make_unique<TXLSCalculator>(
        file.Book->ExternSheet(),
        [&peer, sheetCount](std::int32_t sheet, std::int32_t row, std::int32_t col,
                            TXLSValue& value) -> int {
            // Sheets run 1-based up to the peer's sheet count, rows 0 to 65535 and columns 0 to
            // 255. Anything outside these reports evNoCell.
            if (sheet < 1 || sheet > sheetCount || row < 0 || row > 65535 || col < 0 || col > 255) {
                return evNoCell;
            }
            const TDumpCell* c = peer.Find(sheet, row, col);
            // A cell the peer lacks reads as Null with evOk, the same as a blank.
            if (c == nullptr) {
                value = TXLSValue();
            } else if (IsNumericKind(c->Kind)) {
                value = TXLSValue::Number(c->Number);
            } else if (IsTextKind(c->Kind)) {
                value = TXLSValue::Text(c->Text);
            } else if (c->Kind == "bool") {
                value = TXLSValue::Boolean(c->Raw == "true");
            } else {
                // Any other kind is taken as an error cell, and the read fails with the base plus
                // its code. For example, "#DIV/0!" gives 1007.
                return kPeerErrorBase + ErrorCodeOf(c->Text);
            }
            return evOk;
        });
}

} // namespace

// This uses the workbook's own calculator, created on demand. A non-ok result code and a
// TXLSMathError both yield nullopt, so callers cannot tell them apart.
std::optional<TXLSValue> TCase::Evaluate(const TXLSSyntaxItem* item, TXLSWantedKind wanted) const {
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

bool TCase::AgreesOverPeerValues() const {
    // The result is cached in the mutable fields, so several difference kinds can ask without
    // re-evaluating. The first call decides it for the case's lifetime.
    if (!FReEvaluated) {
        FReEvaluated = true;
        FReAgrees = ReEvaluate();
    }
    return FReAgrees;
}

bool TCase::ReEvaluate() const {
    // Each file gets one peer-valued calculator, made on first use and shared by all cases of that
    // file.
    if (!File->OverPeer) {
        File->OverPeer = MakeCalculatorOverPeer(*File);
    }
    TXLSValue value;
    int code = evOk;
    try {
        // The whole formula is evaluated as it stands, without asking for a kind.
        code = File->OverPeer->EvaluateItem(Sheet, Root(), TXLSWantedKind::wkAsIs, value);
    } catch (const TXLSMathError&) {
        return false;
    }
    // A failure code agrees only with a peer error cell. It can be the read failure passed through
    // (base plus code) or the formula computing that same error. With a peer "#N/A" (0x2A), both
    // 1042 and 42 agree.
    if (code != evOk) {
        if (Peer->Kind != "error") {
            return false;
        }
        const int peerCode = ErrorCodeOf(Peer->Text);
        return code == kPeerErrorBase + peerCode || code == peerCode;
    }
    // Otherwise the value is compared in dump terms, so an array result compares by its first
    // item.
    return CellsEqual(CellOfValue(value), *Peer);
}

const std::vector<TCase::TInput>& TCase::DifferingInputs() const {
    // The list is computed once per case. emplace comes before the walk, so out refers into the
    // cached vector and the returned reference stays valid.
    if (FInputs) {
        return *FInputs;
    }
    std::vector<TInput>& out = FInputs.emplace();
    TXLSExternSheet* externSheet = File->Book->ExternSheet();
    ForEachNode(Root(), [&](const TXLSSyntaxItem& item) {
        if (item.Kind() != TXLSSyntaxKind::skReference) {
            return;
        }
        const TXLSRangeItem& r = item.Range();
        // An array stands for its first item, and an empty array for Null, by recursion on that
        // item or on a fresh default value.
        std::int32_t first = Sheet;
        std::int32_t last = Sheet;
        if ((r.RefKind == TXLSRefKind::rk3DCell || r.RefKind == TXLSRefKind::rk3DArea) &&
            (externSheet == nullptr || externSheet->Resolve(r.ExternIndex, first, last) != 1)) {
            return;
        }
        // The cell count is taken in 64 bits. An inverted range gives a count of zero or less and
        // is skipped, as is any span above 200000 cells. For example, one sheet with rows 1 to 10
        // and columns 1 to 3 is 30 cells.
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
                    // A cell differs when exactly one side is empty, or when both hold values that
                    // CellsEqual rejects. A cell read by two references is listed twice.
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

namespace {

// The differing inputs behind an inherited difference, by what made them differ.
enum class TInputCause : std::uint8_t {
    icUncompiled, // the peer has a formula there; we stored no formula (its tokens did not compile)
    icBoolErr,    // the peer has a Boolean or error constant; we do not read BOOLERR records
    icUpstream,   // a formula cell in both whose values disagree
};

// The loop returns on the first differing input that shows the cause. With no differing inputs,
// every cause is false.
bool HasInputCause(const TCase& c, TInputCause cause) {
    for (const TCase::TInput& in : c.DifferingInputs()) {
        const bool peerFormula = in.Peer != nullptr && in.Peer->Formula;
        const bool oursFormula = in.Ours != nullptr && in.Ours->Formula;
        switch (cause) {
        case TInputCause::icUncompiled:
            // The peer has a formula here while our dump has no cell at all.
            if (peerFormula && in.Ours == nullptr) {
                return true;
            }
            break;
        case TInputCause::icBoolErr:
            // The peer cell is a constant Boolean or error, not a formula, and we have no cell.
            if (!peerFormula && in.Ours == nullptr && in.Peer != nullptr &&
                (in.Peer->Kind == "bool" || in.Peer->Kind == "error")) {
                return true;
            }
            break;
        case TInputCause::icUpstream:
            // Both sides store a formula. Their values already differ, since only differing cells
            // are listed.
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
    // Only reference nodes can be areas. A single-cell reference still counts when a 3D reference
    // spans several sheets.
    const TXLSSyntaxItem* root = c.Root();
    return AnyNode(root, [&](const TXLSSyntaxItem& item) {
        if (item.Kind() != TXLSSyntaxKind::skReference) {
            return false;
        }
        const TXLSRangeItem& r = item.Range();
        bool multi = r.FirstRow != r.LastRow || r.FirstCol != r.LastCol;
        std::int32_t first = 0;
        std::int32_t last = 0;
        // A 3D reference is multi when its extern index resolves to more than one sheet, for
        // example sheets 2 to 4.
        if (r.RefKind == TXLSRefKind::rk3DCell || r.RefKind == TXLSRefKind::rk3DArea) {
            multi =
                multi || (c.File->Book->ExternSheet()->Resolve(r.ExternIndex, first, last) == 1 &&
                          first != last);
        }
        if (!multi) {
            return false;
        }
        // Enclosing parentheses are looked through, so an area in parentheses directly inside a
        // walking function still counts as walked. A reference with no enclosing node is the whole
        // formula and counts as an operand.
        const TXLSSyntaxItem* parent = item.Parent();
        while (parent != nullptr && parent->Kind() == TXLSSyntaxKind::skParen) {
            parent = parent->Parent();
        }
        return parent == nullptr || !IsFunction(*parent, WalkingFunctions);
    });
}

// A failed evaluation maps to vcOther, which the matchers treat as unknown.
TXLSValueClass ClassOfOpt(const std::optional<TXLSValue>& v) {
    return v ? ClassOf(*v) : TXLSValueClass::vcOther;
}

// A comparison between a text and a number or Boolean (our rule converts the right side to the
// left side's kind).
bool HasMixedComparison(const TCase& c) {
    return AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
        if (!IsComparison(item.Kind())) {
            return false;
        }
        // Both sides are evaluated as they stand. Dates count as numbers, so a date against a
        // number is not mixed.
        const TXLSValueClass l = ClassOfOpt(c.Evaluate(item.Child(1)));
        const TXLSValueClass r = ClassOfOpt(c.Evaluate(item.Child(2)));
        const auto kindOf = [](TXLSValueClass k) {
            return k == TXLSValueClass::vcDateTime ? TXLSValueClass::vcNumber : k;
        };
        // A Null or failed side rules the comparison out. For example, "2"=2 matches (text against
        // number), while TRUE=1 does not, having no text side.
        const bool known = l != TXLSValueClass::vcNull && r != TXLSValueClass::vcNull &&
                           l != TXLSValueClass::vcOther && r != TXLSValueClass::vcOther;
        return known && kindOf(l) != kindOf(r) &&
               (l == TXLSValueClass::vcText || r == TXLSValueClass::vcText);
    });
}

// Case-folds Windows-1252 letters (ASCII and the accented Latin-1 capitals).
std::u16string FoldCase(std::u16string s) {
    // A to Z and 0xC0 to 0xDE are shifted up by 32, with 0xD7 left alone, so 0xC4 becomes 0xE4.
    // Every other character is kept as it is.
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
        if (!IsComparison(item.Kind())) {
            return false;
        }
        const std::optional<TXLSValue> l = c.Evaluate(item.Child(1));
        // Only the right side is evaluated wanting text. The left side must already be text.
        const std::optional<TXLSValue> r = c.Evaluate(item.Child(2), TXLSWantedKind::wkText);
        if (ClassOfOpt(l) != TXLSValueClass::vcText || ClassOfOpt(r) != TXLSValueClass::vcText) {
            return false;
        }
        // Both texts pass through their 8-bit form before widening, so the comparison sees the
        // same letters FoldCase handles.
        const std::u16string a = AnsiToWide(AnsiTextOf(*l));
        const std::u16string b = AnsiToWide(AnsiTextOf(*r));
        // A difference in either equality or ordering is flagged. "abc" against "ABC" is unequal
        // raw but equal folded. "a" against "B" sorts the other way raw, since 'a' is 0x61 and 'B'
        // is 0x42.
        return (a == b) != (FoldCase(a) == FoldCase(b)) || (a < b) != (FoldCase(a) < FoldCase(b));
    });
}

// A MOD call whose operands give another remainder under the real-valued, divisor-signed MOD.
bool HasDifferingMod(const TCase& c) {
    return AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
        // Only calls with exactly two arguments are checked.
        if (!IsFunction(item, {39}) || item.Count() != 2) {
            return false;
        }
        // The call and both operands are evaluated separately. Any failure, or a zero divisor,
        // rules the node out.
        const std::optional<TXLSValue> call = c.Evaluate(&item);
        const std::optional<TXLSValue> a = c.Evaluate(item.Child(1), TXLSWantedKind::wkNumber);
        const std::optional<TXLSValue> b = c.Evaluate(item.Child(2), TXLSWantedKind::wkNumber);
        if (!call || !a || !b || NumericValue(*b) == 0) {
            return false;
        }
        const double x = NumericValue(*a);
        const double y = NumericValue(*b);
        // The result is compared with the floored remainder. For x = -7 and y = 3 this is -7 - 3 *
        // floor(-2.33) = 2, while a dividend-signed result would be -1. The test is exact, so any
        // floating difference also matches.
        return NumericValue(*call) != x - y * std::floor(x / y);
    });
}

// LOWER/UPPER of a text with accented letters, and our result equal to the peer's but for case.
bool HasNonAsciiCaseChange(const TCase& c) {
    // Both results must be texts that are equal after FoldCase. Some checked call must also have
    // an argument holding a byte of 0x80 or above. A failed argument evaluation counts as empty
    // text.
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
        for (std::int32_t i = 1; i <= item.Count(); ++i) {
            // Reference arguments, plain or 3D, are left out, since the function walks their
            // cells. A nullptr argument is skipped.
            const TXLSSyntaxItem* arg = StripParens(item.Child(i));
            if (arg == nullptr || arg->Kind() == TXLSSyntaxKind::skReference) {
                continue;
            }
            // Every other argument is evaluated as it stands, and a single text or Boolean result
            // is enough.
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
        // Non-references and 3D references are evaluated whole. A plain reference is read cell by
        // cell from the case's sheet.
        if (arg->Kind() != TXLSSyntaxKind::skReference ||
            arg->Range().RefKind == TXLSRefKind::rk3DCell ||
            arg->Range().RefKind == TXLSRefKind::rk3DArea) {
            return ClassOfOpt(c.Evaluate(arg)) == TXLSValueClass::vcText;
        }
        const TXLSRangeItem& r = arg->Range();
        for (std::int32_t row = r.FirstRow; row <= r.LastRow; ++row) {
            for (std::int32_t col = r.FirstCol; col <= r.LastCol; ++col) {
                TXLSValue v;
                // A cell that fails to fetch is ignored, and one text cell is enough.
                if (c.File->Book->FetchCellValue(c.Sheet, row, col, v) == evOk &&
                    ClassOf(v) == TXLSValueClass::vcText) {
                    return true;
                }
            }
        }
        return false;
    };
    return AnyNode(c.Root(), [&](const TXLSSyntaxItem& item) {
        // For the single-code function only the first argument is tested. For the three-code
        // group, every argument is tested.
        if (IsFunction(item, {1})) {
            return isText(item.Child(1));
        }
        if (!IsFunction(item, {36, 37, 38})) {
            return false;
        }
        for (std::int32_t i = 1; i <= item.Count(); ++i) {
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
    // Only a root call of code 5, looked through parentheses, with a numeric peer result
    // qualifies.
    const TXLSSyntaxItem* root = StripParens(c.Root());
    if (root == nullptr || !IsFunction(*root, {5}) || c.Peer->Kind != "number") {
        return false;
    }
    double sum = 0;
    double magnitude = 0;
    int count = 0;
    // Non-number values are ignored. magnitude sums absolute values and scales the tolerance.
    const auto take = [&](const TXLSValue& v) {
        if (IsNumberValue(v)) {
            sum += NumericValue(v);
            magnitude += std::abs(NumericValue(v));
            ++count;
        }
    };
    for (std::int32_t i = 1; i <= root->Count(); ++i) {
        const TXLSSyntaxItem* arg = StripParens(root->Child(i));
        if (arg == nullptr) {
            return false;
        }
        if (arg->Kind() != TXLSSyntaxKind::skReference ||
            arg->Range().RefKind == TXLSRefKind::rk3DCell ||
            arg->Range().RefKind == TXLSRefKind::rk3DArea) {
            const std::optional<TXLSValue> v = c.Evaluate(arg);
            // A non-reference argument must evaluate. A 3D reference makes the check give up
            // rather than walk its sheets.
            if (!v || arg->Kind() == TXLSSyntaxKind::skReference) {
                return false;
            }
            take(*v);
            continue;
        }
        const TXLSRangeItem& r = arg->Range();
        for (std::int32_t row = r.FirstRow; row <= r.LastRow; ++row) {
            for (std::int32_t col = r.FirstCol; col <= r.LastCol; ++col) {
                TXLSValue v;
                // Every cell of a plain area must fetch from the case's sheet, or the check fails.
                if (c.File->Book->FetchCellValue(c.Sheet, row, col, v) != evOk) {
                    return false;
                }
                take(v);
            }
        }
    }
    // With no numbers the check fails. For example, 1, 2 and 3 give sum 6, count 3, mean 2 and a
    // tolerance of 6e-12 around the peer's number.
    return count > 0 && std::abs(sum / count - c.Peer->Number) <= 1e-12 * magnitude;
}

// ---------------------------------------------------------------------------------------------
// The difference kinds. The first kind whose matcher holds names a disagreement.

const TDifferenceKind Kinds[] = {
    {"clock", "NOW and TODAY read the local clock at evaluation; the cached value is from the save",
     [](const TCase& c) {
         // Any call of either function anywhere in the tree matches, and this kind is tried before
         // the input kinds.
         return AnyNode(c.Root(), [](auto& i) { return IsFunction(i, {74, 221}); });
     }},
    {"input: formula not compiled",
     "shared formulas (ptgExp), array formulas and tokens such as named ranges are not compiled, "
     "so the cell holds no formula and reads as Null; fed the writer's values of the cells it "
     "reads, this formula gives the writer's result",
     [](const TCase& c) {
         // Each input kind needs both a differing input with its cause and agreement once the
         // peer's values are fed in.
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
         // The root must be a bare reference with no differing inputs, and the formula must not
         // agree over peer values, so this kind never takes a case an input kind would explain.
         const TXLSSyntaxItem* root = StripParens(c.Root());
         return c.Ours->Kind == "null" && c.Peer->Kind == "number" && c.Peer->Number == 0 &&
                root->Kind() == TXLSSyntaxKind::skReference && !c.AgreesOverPeerValues() &&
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
         // These are the five aggregate numbers: WalkingFunctions without its last two entries.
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
         // Only the root call is matched, with our Null against the peer's #VALUE!.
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
         // Our result must be a numeric zero and the peer's must be #DIV/0!.
         const TXLSSyntaxItem* root = StripParens(c.Root());
         return IsFunction(*root, {5}) && IsNumericKind(c.Ours->Kind) && c.Ours->Number == 0 &&
                c.Peer->Kind == "error" && c.Peer->Text == u"#DIV/0!";
     }},
    {"peer cached a text result as 0",
     "the headless LibreOffice save of gen-libreoffice-biff8 cached 0 for text results",
     [](const TCase& c) {
         // This matches on the file name alone, for any text result of ours against a peer 0.
         return c.File->Name == "gen-libreoffice-biff8.xls" && IsTextKind(c.Ours->Kind) &&
                c.Peer->Kind == "number" && c.Peer->Number == 0;
     }},
    {"peer cached a Boolean as a number",
     "the writer (Quattro Pro) cached TRUE/FALSE results as the numbers 1/0",
     [](const TCase& c) {
         // TRUE must pair with 1 and FALSE with 0.
         return c.Ours->Kind == "bool" && c.Peer->Kind == "number" &&
                c.Peer->Number == (c.Ours->Raw == "true" ? 1 : 0);
     }},
};

} // namespace

std::span<const TDifferenceKind> DifferenceKinds() {
    // This returns a view of the static table, in the order FindDifferenceKind tries it.
    return Kinds;
}

const TDifferenceKind* FindDifferenceKind(const TCase& c) {
    // Order decides: the first matcher that holds wins, so later kinds see only cases the earlier
    // ones let through. Matchers may evaluate the formula and fill the case's caches.
    for (const TDifferenceKind& k : Kinds) {
        if (k.Matches(c)) {
            return &k;
        }
    }
    return nullptr;
}

std::string FormulaText(const TXLSSyntaxItem* item) {
    // The recursion starts at depth zero.
    return FormulaTextAt(item, 0);
}

} // namespace lumatick::test
