// Formula compilation: the flat syntax tree, the compiled formula and its relocation copy, and the
// decoder from BIFF5/BIFF8 token arrays (the parsed form a FORMULA record stores) to trees.
#include "xls/formula/formula.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "xls/base/codepage.h"
#include "xls/base/xlsblob.h"
#include "xls/read/xlsExtern.h"

namespace xls {

// ---------------------------------------------------------------------------------------------
// Syntax items and trees
//
// A node's block in the word pool: its payload, then its children's indices.
//   skNumber     the double, in two words
//   skText       the length, then the characters, four to a word
//   skReference  the token code, then the TXLSRangeItem's bytes
//   skFunction   the function number, the name's length, then its characters
//   a kind outside 16 bits: the kind
// Other kinds have no payload.

namespace {

constexpr std::size_t WordBytes = sizeof(std::int32_t);
static_assert(sizeof(TXLSRangeItem) % WordBytes == 0);
static_assert(std::is_trivially_copyable_v<TXLSRangeItem>);
static_assert(sizeof(double) == 2 * WordBytes);
// The promise the node's layout was made for; a change that widens it should be deliberate.
static_assert(sizeof(TXLSSyntaxItem) == 16);

constexpr std::size_t MaxWords = std::numeric_limits<std::int32_t>::max();

bool FitsInt16(std::int32_t kind) {
    return kind > std::numeric_limits<std::int16_t>::min() &&
           kind <= std::numeric_limits<std::int16_t>::max();
}

} // namespace

std::string_view TXLSSyntaxItem::Text() const {
    std::size_t at = 0;
    switch (Kind()) {
    case TXLSSyntaxKind::skText:
        at = 0;
        break;
    case TXLSSyntaxKind::skFunction:
        at = 1;
        break;
    default:
        return {};
    }
    const std::int32_t* payload = Payload();
    return {reinterpret_cast<const char*>(payload + at + 1), static_cast<std::size_t>(payload[at])};
}

double TXLSSyntaxItem::Number() const {
    if (Kind() != TXLSSyntaxKind::skNumber) {
        return 0;
    }
    double number = 0;
    std::memcpy(&number, Payload(), sizeof number);
    return number;
}

std::int32_t TXLSSyntaxItem::Code() const {
    const TXLSSyntaxKind kind = Kind();
    if (kind != TXLSSyntaxKind::skReference && kind != TXLSSyntaxKind::skFunction) {
        return 0;
    }
    return *Payload();
}

TXLSRangeItem TXLSSyntaxItem::Range() const {
    TXLSRangeItem range;
    if (Kind() == TXLSSyntaxKind::skReference) {
        std::memcpy(static_cast<void*>(&range), Payload() + 1, sizeof range);
    }
    return range;
}

const TXLSSyntaxItem* TXLSSyntaxItem::Parent() const {
    if (!FAttached) {
        return nullptr;
    }
    const TXLSSyntaxTree& tree = Tree();
    const std::int32_t self = FSelf - 1;
    for (const TXLSSyntaxItem* later = this + 1; later != tree.FItems.data() + tree.FItems.size();
         ++later) {
        const auto first = static_cast<std::size_t>(later->FPlace.Block.First);
        const auto count = static_cast<std::size_t>(later->Count());
        for (std::size_t k = 0; k < count; ++k) {
            if (tree.FWords[first + k] == self) {
                return later;
            }
        }
    }
    return nullptr;
}

bool TXLSSyntaxTree::TakeChildren(std::span<const std::int32_t> children) {
    const std::int32_t newIndex = Size();
    // Each child must be an earlier node that is not attached yet (and appear once in the list);
    // marks are set as we go and taken back if a later child is refused.
    std::size_t taken = 0;
    for (; taken < children.size(); ++taken) {
        const std::int32_t c = children[taken];
        if (c < 0 || c >= newIndex || c == FRoot || Node(c)->FAttached) {
            break;
        }
        Node(c)->FAttached = true;
    }
    if (taken != children.size()) {
        for (std::size_t i = 0; i < taken; ++i) {
            Node(children[i])->FAttached = false;
        }
        return false;
    }
    return true;
}

std::int32_t TXLSSyntaxTree::Refuse(std::span<const std::int32_t> children, std::size_t start) {
    for (const std::int32_t c : children) {
        Node(c)->FAttached = false;
    }
    FWords.resize(start);
    return -1;
}

std::int32_t TXLSSyntaxTree::Finish(std::int32_t kind, std::size_t start,
                                    std::span<const std::int32_t> children) {
    if (FWords.size() > MaxWords - children.size() ||
        FItems.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return Refuse(children, start);
    }
    if (FItems.empty()) {
        TXLSSyntaxItem self;
        self.FPlace.Tree = this;
        FItems.push_back(self);
    }
    TXLSSyntaxItem item;
    item.FKind = FitsInt16(kind) ? static_cast<std::int16_t>(kind) : TXLSSyntaxItem::WideKind;
    item.FSelf = static_cast<std::int32_t>(FItems.size());
    item.FPlace.Block = {static_cast<std::int32_t>(start),
                         static_cast<std::int32_t>(FWords.size())};
    FWords.insert(FWords.end(), children.begin(), children.end());
    FItems.push_back(item);
    return item.FSelf - 1;
}

void TXLSSyntaxTree::AppendWords(const void* data, std::size_t bytes) {
    const std::size_t at = FWords.size();
    FWords.resize(at + (bytes + WordBytes - 1) / WordBytes, 0);
    if (bytes > 0) {
        std::memcpy(FWords.data() + at, data, bytes);
    }
}

void TXLSSyntaxTree::AppendText(std::string_view text) {
    FWords.push_back(static_cast<std::int32_t>(text.size()));
    AppendWords(text.data(), text.size());
}

std::int32_t TXLSSyntaxTree::AddNumber(double number) {
    const std::size_t start = FWords.size();
    AppendWords(&number, sizeof number);
    return Finish(static_cast<std::int32_t>(TXLSSyntaxKind::skNumber), start, {});
}

std::int32_t TXLSSyntaxTree::AddText(std::string_view text) {
    const std::size_t start = FWords.size();
    if (text.size() > (MaxWords - start) / 2) {
        return -1;
    }
    AppendText(text);
    return Finish(static_cast<std::int32_t>(TXLSSyntaxKind::skText), start, {});
}

std::int32_t TXLSSyntaxTree::AddReference(std::int32_t code, const TXLSRangeItem& range) {
    const std::size_t start = FWords.size();
    FWords.push_back(code);
    AppendWords(&range, sizeof range);
    return Finish(static_cast<std::int32_t>(TXLSSyntaxKind::skReference), start, {});
}

std::int32_t TXLSSyntaxTree::AddNode(TXLSSyntaxKind kind, std::span<const std::int32_t> children) {
    if (!TakeChildren(children)) {
        return -1;
    }
    const std::size_t start = FWords.size();
    const auto wide = static_cast<std::int32_t>(kind);
    switch (kind) {
    case TXLSSyntaxKind::skNumber:
        FWords.insert(FWords.end(), 2, 0);
        break;
    case TXLSSyntaxKind::skText:
        FWords.push_back(0);
        break;
    case TXLSSyntaxKind::skReference: {
        const TXLSRangeItem range;
        FWords.push_back(0);
        AppendWords(&range, sizeof range);
        break;
    }
    case TXLSSyntaxKind::skFunction:
        FWords.insert(FWords.end(), 2, 0);
        break;
    default:
        if (!FitsInt16(wide)) {
            FWords.push_back(wide);
        }
        break;
    }
    return Finish(wide, start, children);
}

std::int32_t TXLSSyntaxTree::AddFunction(std::int32_t number, std::string_view name,
                                         std::span<const std::int32_t> children) {
    const std::size_t start = FWords.size();
    if (name.size() > (MaxWords - start) / 2 || !TakeChildren(children)) {
        return -1;
    }
    FWords.push_back(number);
    AppendText(name);
    return Finish(static_cast<std::int32_t>(TXLSSyntaxKind::skFunction), start, children);
}

void TXLSSyntaxTree::SetRoot(std::int32_t index) {
    if (index < 0 || index >= Size() || Node(index)->FAttached) {
        FRoot = -1;
        return;
    }
    FRoot = index;
}

bool TXLSSyntaxTree::SetSpelling(std::int32_t index, TXLSSpelling spelling) {
    if (index < 0 || index >= Size()) {
        return false;
    }
    Node(index)->FSpelling = spelling;
    return true;
}

bool TXLSSyntaxTree::SetCode(std::int32_t index, std::int32_t code) {
    const TXLSSyntaxItem* item = Item(index);
    if (item == nullptr || (item->Kind() != TXLSSyntaxKind::skReference &&
                            item->Kind() != TXLSSyntaxKind::skFunction)) {
        return false;
    }
    FWords[static_cast<std::size_t>(item->FPlace.Block.Start)] = code;
    return true;
}

bool TXLSSyntaxTree::SetRange(std::int32_t index, const TXLSRangeItem& range) {
    const TXLSSyntaxItem* item = Item(index);
    if (item == nullptr || item->Kind() != TXLSSyntaxKind::skReference) {
        return false;
    }
    std::memcpy(FWords.data() + item->FPlace.Block.Start + 1, &range, sizeof range);
    return true;
}

const TXLSSyntaxItem* TXLSSyntaxTree::Root() const {
    return Item(FRoot);
}

const TXLSSyntaxItem* TXLSSyntaxTree::Item(std::int32_t index) const {
    if (index < 0 || index >= Size()) {
        return nullptr;
    }
    return &FItems[static_cast<std::size_t>(index) + 1];
}

TXLSSyntaxItem* TXLSSyntaxTree::Node(std::int32_t index) {
    return &FItems[static_cast<std::size_t>(index) + 1];
}

std::int32_t TXLSSyntaxTree::IndexOf(const TXLSSyntaxItem& item) const {
    if (FItems.size() < 2 || &item <= FItems.data() || &item >= FItems.data() + FItems.size()) {
        return -1;
    }
    return static_cast<std::int32_t>(&item - FItems.data()) - 1;
}

void TXLSSyntaxTree::Clear() {
    FItems.clear();
    FWords.clear();
    FRoot = -1;
}

void TXLSSyntaxTree::Release() {
    FItems = {};
    FWords = {};
    FRoot = -1;
}

void TXLSSyntaxTree::Reserve(std::size_t nodes, std::size_t slots) {
    FItems.reserve(nodes + 1);
    FWords.reserve(slots);
}

void TXLSSyntaxTree::CopyFrom(const TXLSSyntaxTree& other) {
    if (&other == this) {
        return;
    }
    // Assigning into empty vectors allocates exactly what the copy needs.
    FItems.clear();
    FItems.shrink_to_fit();
    FItems = other.FItems;
    FWords.clear();
    FWords.shrink_to_fit();
    FWords = other.FWords;
    FRoot = other.FRoot;
    PointBack();
}

void TXLSSyntaxTree::TakeFrom(TXLSSyntaxTree& other) {
    if (&other == this) {
        return;
    }
    FItems = std::move(other.FItems);
    FWords = std::move(other.FWords);
    FRoot = other.FRoot;
    other.Clear();
    PointBack();
}

void TXLSSyntaxTree::PointBack() {
    if (!FItems.empty()) {
        FItems.front().FPlace.Tree = this;
    }
}

// ---------------------------------------------------------------------------------------------
// Compiled formula: relocation copy

namespace {

// Deltas are applied in 64 bits and saturated, so repeated relocation of a hostile formula never
// overflows; within the sheet's range the result is the plain sum.
std::int32_t Shift(std::int32_t value, bool absolute, std::int32_t delta) {
    if (absolute) {
        return value;
    }
    const std::int64_t moved = std::int64_t{value} + delta;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        moved, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void Relocate(TXLSRangeItem& r, std::int32_t rowDelta, std::int32_t colDelta) {
    r.FirstRow = Shift(r.FirstRow, r.FirstRowAbsolute, rowDelta);
    r.FirstCol = Shift(r.FirstCol, r.FirstColAbsolute, colDelta);
    if (r.RefKind == TXLSRefKind::rkCell || r.RefKind == TXLSRefKind::rk3DCell) {
        r.LastRow = r.FirstRow;
        r.LastRowAbsolute = r.FirstRowAbsolute;
        r.LastCol = r.FirstCol;
        r.LastColAbsolute = r.FirstColAbsolute;
        return;
    }
    r.LastRow = Shift(r.LastRow, r.LastRowAbsolute, rowDelta);
    r.LastCol = Shift(r.LastCol, r.LastColAbsolute, colDelta);
    // A mixed absolute/relative area can turn inside out; put each axis back in order, the flags
    // travelling with their row or column.
    if (r.LastRow < r.FirstRow) {
        std::swap(r.FirstRow, r.LastRow);
        std::swap(r.FirstRowAbsolute, r.LastRowAbsolute);
    }
    if (r.LastCol < r.FirstCol) {
        std::swap(r.FirstCol, r.LastCol);
        std::swap(r.FirstColAbsolute, r.LastColAbsolute);
    }
}

} // namespace

std::unique_ptr<TXLSCompiledFormula>
TXLSCompiledFormula::CopyWithOffset(std::int32_t rowDelta, std::int32_t colDelta) const {
    auto copy = std::make_unique<TXLSCompiledFormula>();
    // The tree is flat, so the copy is a pass over its nodes however deep the formula nests.
    copy->Tree.CopyFrom(Tree);
    for (std::int32_t i = 0; i < copy->Tree.Size(); ++i) {
        if (copy->Tree.Item(i)->HasRange()) {
            TXLSRangeItem range = copy->Tree.Item(i)->Range();
            Relocate(range, rowDelta, colDelta);
            copy->Tree.SetRange(i, range);
        }
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Token decoding

namespace {

constexpr std::uint16_t BiffVersion8 = 0x0600;

// Token codes (the reference-class form; value and array classes add 0x20 / 0x40).
constexpr std::uint8_t tkAdd = 0x03;
constexpr std::uint8_t tkNotEqual = 0x0E;
constexpr std::uint8_t tkUnaryPlus = 0x12; // 0x13 unary minus and 0x14 percent follow it
constexpr std::uint8_t tkParen = 0x15;
constexpr std::uint8_t tkString = 0x17;
constexpr std::uint8_t tkAttr = 0x19;
constexpr std::uint8_t tkInteger = 0x1E;
constexpr std::uint8_t tkNumber = 0x1F;
constexpr std::uint8_t tkFunc = 0x21;
constexpr std::uint8_t tkFuncVar = 0x22;
constexpr std::uint8_t tkRef = 0x24;
constexpr std::uint8_t tkArea = 0x25;
constexpr std::uint8_t tkRefN = 0x2C;
constexpr std::uint8_t tkAreaN = 0x2D;
constexpr std::uint8_t tkRef3d = 0x3A;
constexpr std::uint8_t tkArea3d = 0x3B;

constexpr std::uint8_t AttrChoose = 0x04;
constexpr std::uint8_t AttrSum = 0x10;
constexpr std::int32_t FunctionSum = 4;

// Binary operator tokens 0x03..0x0E in code order.
constexpr TXLSSyntaxKind BinaryKinds[] = {
    TXLSSyntaxKind::skAdd,          TXLSSyntaxKind::skSubtract,  TXLSSyntaxKind::skMultiply,
    TXLSSyntaxKind::skDivide,       TXLSSyntaxKind::skPower,     TXLSSyntaxKind::skConcat,
    TXLSSyntaxKind::skLess,         TXLSSyntaxKind::skLessEqual, TXLSSyntaxKind::skEqual,
    TXLSSyntaxKind::skGreaterEqual, TXLSSyntaxKind::skGreater,   TXLSSyntaxKind::skNotEqual,
};

// The base token of a class variant: 0x44 and 0x64 are 0x24; codes below 0x20 have no classes.
constexpr std::uint8_t BaseToken(std::uint8_t code) {
    return code < 0x20 ? code : static_cast<std::uint8_t>((code & 0x1F) | 0x20);
}

// A bounded cursor over the token array (which has been checked to lie inside the record). Any
// read past the array's end sets the view's sticky flag, and the decoder checks the flag after
// every token: an operand cut short by the array's length or by the record fails the whole
// compilation rather than being taken from the bytes that follow (hostile or damaged files).
struct TTokenReader {
    TXLSBlobView View;
    std::size_t Pos = 0;

    std::uint8_t Byte() {
        const auto v = View.GetByte(Pos);
        Pos += 1;
        return v;
    }
    std::uint16_t Word() {
        const auto v = View.GetWord(Pos);
        Pos += 2;
        return v;
    }
    double Double() {
        const auto v = View.GetDouble(Pos);
        Pos += 8;
        return v;
    }
    void Skip(std::size_t n) {
        // Mark an over-read when the skipped bytes are not all there.
        if (n > 0) {
            (void)View.GetByte(Pos + n - 1);
        }
        Pos += n;
    }
    bool Failed() const { return View.OverRead(); }
};

// Row/column fields of one cell in the BIFF5 layout: row word (bits 0-13 row, bit 14 column
// relative, bit 15 row relative), then the column byte.
void ReadCellBiff5(std::uint16_t rowWord, std::uint8_t col, std::int32_t& row, bool& rowAbs,
                   std::int32_t& column, bool& colAbs) {
    row = rowWord & 0x3FFF;
    colAbs = (rowWord & 0x4000) == 0;
    rowAbs = (rowWord & 0x8000) == 0;
    column = col;
}

// BIFF8: plain 16-bit row, column word with the column in bits 0-7 and the same two flags.
void ReadCellBiff8(std::uint16_t rowWord, std::uint16_t colWord, std::int32_t& row, bool& rowAbs,
                   std::int32_t& column, bool& colAbs) {
    row = rowWord;
    column = colWord & 0x00FF;
    colAbs = (colWord & 0x4000) == 0;
    rowAbs = (colWord & 0x8000) == 0;
}

void ReadCellPart(TTokenReader& in, bool biff8, TXLSRangeItem& r) {
    if (biff8) {
        const auto row = in.Word();
        const auto col = in.Word();
        ReadCellBiff8(row, col, r.FirstRow, r.FirstRowAbsolute, r.FirstCol, r.FirstColAbsolute);
    } else {
        const auto row = in.Word();
        const auto col = in.Byte();
        ReadCellBiff5(row, col, r.FirstRow, r.FirstRowAbsolute, r.FirstCol, r.FirstColAbsolute);
    }
    r.LastRow = r.FirstRow;
    r.LastRowAbsolute = r.FirstRowAbsolute;
    r.LastCol = r.FirstCol;
    r.LastColAbsolute = r.FirstColAbsolute;
}

void ReadAreaPart(TTokenReader& in, bool biff8, TXLSRangeItem& r) {
    const auto firstRow = in.Word();
    const auto lastRow = in.Word();
    if (biff8) {
        const auto firstCol = in.Word();
        const auto lastCol = in.Word();
        ReadCellBiff8(firstRow, firstCol, r.FirstRow, r.FirstRowAbsolute, r.FirstCol,
                      r.FirstColAbsolute);
        ReadCellBiff8(lastRow, lastCol, r.LastRow, r.LastRowAbsolute, r.LastCol, r.LastColAbsolute);
    } else {
        const auto firstCol = in.Byte();
        const auto lastCol = in.Byte();
        ReadCellBiff5(firstRow, firstCol, r.FirstRow, r.FirstRowAbsolute, r.FirstCol,
                      r.FirstColAbsolute);
        ReadCellBiff5(lastRow, lastCol, r.LastRow, r.LastRowAbsolute, r.LastCol, r.LastColAbsolute);
    }
}

} // namespace

TXLSFormula::TXLSFormula(TXLSExternSheet* externSheets, std::int32_t fileFormat)
    : ExternSheets(externSheets), FileFormat(fileFormat) {
    FunctionTable.RegisterBuiltinFunctions();
}

std::unique_ptr<TXLSCompiledFormula>
TXLSFormula::CompileTokens(std::span<const std::uint8_t> record, std::size_t start,
                           std::uint16_t version) {
    const bool biff8 = version >= BiffVersion8;

    // The 16-bit length and the whole token array must lie inside the record.
    if (start > record.size() || record.size() - start < 2) {
        return nullptr;
    }
    const std::size_t length = record[start] | (std::size_t{record[start + 1]} << 8);
    const std::size_t first = start + 2;
    if (length > record.size() - first) {
        return nullptr;
    }

    TTokenReader in{TXLSBlobView(record.subspan(first, length)), 0};
    TXLSSyntaxTree& tree = FScratch;
    tree.Clear();
    FStack.clear();

    auto pop = [this]() {
        const std::int32_t top = FStack.back();
        FStack.pop_back();
        return top;
    };

    bool failed = false;
    while (!failed && in.Pos < length) {
        const std::uint8_t code = in.Byte();
        const std::uint8_t token = BaseToken(code);
        std::int32_t pushed = -1;

        if (code >= 0x80) {
            failed = true;
        } else if (token >= tkAdd && token <= tkNotEqual) {
            if (FStack.size() < 2) {
                failed = true;
            } else {
                const std::int32_t right = pop();
                const std::int32_t left = pop();
                const std::int32_t children[] = {left, right};
                pushed = tree.AddNode(BinaryKinds[token - tkAdd], children);
            }
        } else if (token >= tkUnaryPlus && token <= tkParen) {
            if (FStack.empty()) {
                failed = true;
            } else {
                static constexpr TXLSSyntaxKind unaryKinds[] = {
                    TXLSSyntaxKind::skUnaryPlus, TXLSSyntaxKind::skNegate,
                    TXLSSyntaxKind::skPercent, TXLSSyntaxKind::skParen};
                const std::int32_t operand[] = {pop()};
                pushed = tree.AddNode(unaryKinds[token - tkUnaryPlus], operand);
            }
        } else {
            switch (token) {
            case tkString: {
                const std::size_t count = in.Byte();
                const bool wide = biff8 && (in.Byte() & 0x01) != 0;
                const std::size_t bytes = wide ? 2 * count : count;
                in.Skip(bytes);
                if (in.Failed()) {
                    break;
                }
                const std::size_t at = in.Pos - bytes;
                // The node keeps 8-bit text in the ANSI code page; UTF-16 characters outside it
                // become '?'.
                std::string text = wide ? WideToAnsi(in.View.GetWideString(at, bytes))
                                        : in.View.GetAnsiString(at, bytes);
                pushed = tree.AddText(std::move(text));
                break;
            }
            case tkAttr: {
                // Attributes (the SUM shortcut, jumps of IF and CHOOSE, spaces) are for the
                // recalculation engine of the original program; the tree does not need them.
                // Only the text of the formula keeps one trace of them: the SUM attribute stands
                // for a one-argument SUM over the operand before it.
                const std::uint8_t options = in.Byte();
                const std::size_t value = in.Word();
                if ((options & AttrChoose) != 0) {
                    in.Skip(2 * (value + 1));
                }
                if ((options & AttrSum) != 0 && !FStack.empty()) {
                    tree.SetSpelling(FStack.back(), TXLSSpelling::spSummed);
                }
                break;
            }
            case tkInteger:
                pushed = tree.AddNumber(in.Word());
                break;
            case tkNumber:
                pushed = tree.AddNumber(in.Double());
                break;
            case tkFunc:
            case tkFuncVar: {
                std::int32_t argCount = 0;
                std::int32_t number = 0;
                if (token == tkFunc) {
                    number = in.Word();
                    argCount = FunctionTable.ArgCountByNumber(number);
                } else {
                    argCount = in.Byte();
                    number = in.Word();
                }
                if (in.Failed() || argCount < 0 ||
                    FStack.size() < static_cast<std::size_t>(argCount)) {
                    failed = true;
                    break;
                }
                // The arguments are the top argCount items, first argument deepest.
                const auto argStart = FStack.size() - static_cast<std::size_t>(argCount);
                FArgs.assign(FStack.begin() + static_cast<std::ptrdiff_t>(argStart), FStack.end());
                FStack.resize(argStart);
                pushed = tree.AddFunction(number, FunctionTable.NameByNumber(number), FArgs);
                break;
            }
            case tkRef:
            case tkRefN: {
                TXLSRangeItem r;
                r.RefKind = TXLSRefKind::rkCell;
                ReadCellPart(in, biff8, r);
                if (!in.Failed()) {
                    pushed = tree.AddReference(code, r);
                }
                break;
            }
            case tkArea:
            case tkAreaN: {
                TXLSRangeItem r;
                r.RefKind = TXLSRefKind::rkArea;
                ReadAreaPart(in, biff8, r);
                if (!in.Failed()) {
                    pushed = tree.AddReference(code, r);
                }
                break;
            }
            case tkRef3d:
            case tkArea3d: {
                TXLSRangeItem r;
                std::int32_t externIndex = -1;
                if (biff8) {
                    // 0-based EXTERNSHEET index; the table numbers its references from 1.
                    externIndex = std::int32_t{in.Word()} + 1;
                } else {
                    // External-link index (0 or negative: this workbook), 8 reserved bytes, first
                    // and last sheet (0-based).
                    const auto link = static_cast<std::int16_t>(in.Word());
                    in.Skip(8);
                    const std::uint16_t firstSheet = in.Word();
                    const std::uint16_t lastSheet = in.Word();
                    if (link > 0 || firstSheet == 0xFFFF || lastSheet == 0xFFFF) {
                        failed = true;
                        break;
                    }
                    if (in.Failed()) {
                        break;
                    }
                    // The sheet numbers count every sheet of the file; one that names no
                    // worksheet (a chart sheet, say) does not resolve.
                    std::int32_t firstPos = 0;
                    std::int32_t lastPos = 0;
                    if (ExternSheets != nullptr && !ExternSheets->PositionsOfNumbers(
                                                       firstSheet, lastSheet, firstPos, lastPos)) {
                        failed = true;
                        break;
                    }
                    externIndex = ExternSheets == nullptr
                                      ? -1
                                      : ExternSheets->AddSheetRange(-1, firstPos, lastPos);
                }
                if (token == tkRef3d) {
                    r.RefKind = TXLSRefKind::rk3DCell;
                    ReadCellPart(in, biff8, r);
                } else {
                    r.RefKind = TXLSRefKind::rk3DArea;
                    ReadAreaPart(in, biff8, r);
                }
                if (in.Failed()) {
                    break;
                }
                if (biff8) {
                    std::int32_t firstPos = 0;
                    std::int32_t lastPos = 0;
                    if (ExternSheets == nullptr ||
                        ExternSheets->Resolve(externIndex, firstPos, lastPos) != 1) {
                        failed = true;
                        break;
                    }
                }
                r.ExternIndex = externIndex;
                pushed = tree.AddReference(code, r);
                break;
            }
            default:
                // Shared-formula and table links, arrays, names, deleted and memory references,
                // intersection/union/range operators, missing arguments, error and boolean
                // constants: not supported, so the formula is not compiled.
                failed = true;
                break;
            }
        }

        if (in.Failed()) {
            failed = true;
        }
        if (!failed && pushed >= 0) {
            FStack.push_back(pushed);
        } else if (!failed && pushed < 0 && token != tkAttr) {
            failed = true; // a node the tree refused: cannot happen with indices from the stack
        }
    }

    if (failed || FStack.size() != 1) {
        ResetScratch();
        return nullptr;
    }
    std::int32_t root = pop();

    // A formula that is a bare reference-class reference (stored with the SUM shortcut
    // attribute, or a lone reference the file kept in reference class) sums its cells. The SUM
    // node stands for the attribute when there was one; otherwise the text leaves it out.
    const TXLSSyntaxItem* rootItem = tree.Item(root);
    if (rootItem->Kind() == TXLSSyntaxKind::skReference) {
        const auto c = rootItem->Code();
        if (c == tkRef || c == tkArea || c == tkRefN || c == tkAreaN || c == tkRef3d ||
            c == tkArea3d) {
            const bool summed = rootItem->Spelling() == TXLSSpelling::spSummed;
            tree.SetSpelling(root, TXLSSpelling::spPlain);
            const std::int32_t only[] = {root};
            root = tree.AddFunction(FunctionSum, "SUM", only);
            if (!summed) {
                tree.SetSpelling(root, TXLSSpelling::spImpliedSum);
            }
        }
    }
    tree.SetRoot(root);

    auto formula = std::make_unique<TXLSCompiledFormula>();
    formula->Tree.CopyFrom(tree);
    ResetScratch();
    return formula;
}

void TXLSFormula::ResetScratch() {
    // Keep the scratch space of ordinary formulas between calls, but do not hold on to the
    // megabytes a freak formula needed.
    constexpr std::size_t KeepNodes = 4096;
    FScratch.Clear();
    FStack.clear();
    if (FScratch.Capacity() > KeepNodes || FStack.capacity() > KeepNodes) {
        FScratch.Release();
        FStack = {};
        FArgs = {};
    }
}

// ---------------------------------------------------------------------------------------------
// Calculator (construction and compilation; evaluation lives with the worksheet functions)

TXLSCalculator::TXLSCalculator(TXLSExternSheet* externSheets, TXLSFetchCell fetchCell,
                               std::int32_t fileFormat)
    : FEngine(std::make_unique<TXLSFormula>(externSheets, fileFormat)),
      FFetchCell(std::move(fetchCell)) {}

TXLSCalculator::~TXLSCalculator() = default;

std::unique_ptr<TXLSCompiledFormula>
TXLSCalculator::CompileTokens(const TXLSBlob& record, std::size_t start, std::uint16_t version) {
    return FEngine->CompileTokens(record.Bytes(), start, version);
}

std::unique_ptr<TXLSCompiledFormula>
TXLSCalculator::CompileTokens(std::span<const std::uint8_t> record, std::size_t start,
                              std::uint16_t version) {
    return FEngine->CompileTokens(record, start, version);
}

} // namespace xls
