// Formulas: the syntax trees that stored BIFF token arrays compile into, the compiled formula a
// formula cell owns, the worksheet function table, and the calculator (one per workbook) that
// compiles token arrays and evaluates the trees.
//
// Trees are stored flat: a TXLSSyntaxTree keeps every node of one formula in a single vector of
// small fixed-size nodes, and the children's indices and the payloads of some kinds (numbers,
// texts, references, functions) in a second vector of words. Nothing in a tree is owned through a
// pointer to another node, so destroying or copying a tree is a copy of two vectors, however deep
// the formula nests (a token array can nest thousands of operators); compiling costs two
// allocations per formula, not one or two per token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xls/base/values.h"

namespace xls {

class TXLSBlob;
class TXLSExternSheet;
enum class TXLSMathFault : std::uint8_t; // xlsvalueops.h

// Node kinds. The numbers are those the rest of the library (and the writer) use; a Kind outside
// this list can only come from a caller building a tree by hand, and evaluation rejects it.
enum class TXLSSyntaxKind : std::int32_t {
    skReference = 1,
    skNumber = 2,
    skText = 3,
    skParen = 5,
    skNegate = 1000,
    skUnaryPlus = 1001,
    skMultiply = 1002,
    skDivide = 1003,
    skAdd = 1004,
    skSubtract = 1005,
    skConcat = 1006,
    skEqual = 1007,
    skNotEqual = 1008,
    skGreater = 1009,
    skLess = 1010,
    skGreaterEqual = 1011,
    skLessEqual = 1012,
    skPower = 1013,
    skPercent = 1014,
    skFunction = 2000,
};

enum class TXLSRefKind : std::int32_t {
    rkCell = 1,
    rk3DCell = 2,
    rkArea = 3,
    rk3DArea = 4,
};

// How the file wrote a node where the tree's shape does not tell; only the formula text reads it
// (evaluation gives every spelling the same value).
enum class TXLSSpelling : std::uint8_t {
    spPlain = 0,
    // An operand the file summed with its SUM attribute (a one-argument SUM stored as the
    // operand plus an attribute token): written SUM(operand).
    spSummed = 1,
    // A SUM call the compiler put over a formula that is one bare reference-class reference:
    // written as that reference alone.
    spImpliedSum = 2,
};

// The conversion a sub-evaluation is asked for.
enum class TXLSWantedKind : std::int32_t {
    wkAsIs = 0,
    wkText = 1,
    wkNumber = 2,
    wkBoolean = 3,
};

// The token class the encoder gives a function's arguments.
enum class TXLSArgClass : std::int32_t {
    acReference = 0,
    acValue = 1,
    acArray = 2,
};

// The cells a reference names. Rows and columns are 0-based; an "absolute" flag is set when the
// token's relative bit was clear, and only relative rows/columns move in a relocation copy. For
// single cells the last row/column and their flags equal the first ones. Rows and columns are
// 32-bit because a relocated reference may leave the sheet (evaluation then fails).
struct TXLSRangeItem {
    std::int32_t FirstRow = 0;
    bool FirstRowAbsolute = false;
    bool LastRowAbsolute = false;
    bool FirstColAbsolute = false;
    bool LastColAbsolute = false;
    std::int32_t LastRow = 0;
    std::int32_t FirstCol = 0;
    std::int32_t LastCol = 0;
    TXLSRefKind RefKind = TXLSRefKind::rkCell;
    std::int32_t ExternIndex = 0; // 3-D kinds: 1-based index into the extern-sheet table

    friend bool operator==(const TXLSRangeItem&, const TXLSRangeItem&) = default;
};

class TXLSSyntaxTree;

// One node of a syntax tree: 16 bytes, whatever its kind, so that a formula made of one-byte
// tokens (parentheses, unary minus, chains of operators) costs about 20 bytes of memory per token
// (the node and its entry in its parent's child list). The node keeps its kind, spelling and
// position; what only some kinds have (a number, a text, a reference's cells, a function's number
// and name) and the children's indices lie in the tree's word pool, where the node's block
// starts. Nodes live inside their TXLSSyntaxTree and are reached through it (Root, Item) and
// through Child/Parent; a node pointer stays valid as long as its tree is unchanged. A node finds
// its tree through its own position (the tree's first vector entry points back at the tree), so
// a node copied out of its tree means nothing.
class TXLSSyntaxItem {
public:
    TXLSSyntaxKind Kind() const;
    TXLSSpelling Spelling() const { return FSpelling; }
    // Text constant (Windows-1252), or the function's name; empty for other kinds.
    std::string_view Text() const;
    double Number() const;     // number constant; 0 for other kinds
    std::int32_t Code() const; // reference: the token code byte; function: the BIFF function number
    std::int32_t Count() const; // number of children
    // The reference's cells; the default range for other kinds.
    TXLSRangeItem Range() const;
    bool HasRange() const { return Kind() == TXLSSyntaxKind::skReference; }
    // The child at a 1-based index; nullptr outside 1..Count.
    const TXLSSyntaxItem* Child(std::int32_t index) const;
    // The node this one is a child of; nullptr for the root (or an unattached node). Not stored:
    // it is searched for among the later nodes (a parent comes after its children), which costs
    // the child lists between the two. The library itself never asks.
    const TXLSSyntaxItem* Parent() const;

private:
    friend class TXLSSyntaxTree;
    TXLSSyntaxItem() = default;

    // A kind outside 16 bits (only a hand-built tree has one) is kept in the payload.
    static constexpr std::int16_t WideKind = -32768;

    const TXLSSyntaxTree& Tree() const;
    const std::int32_t* Payload() const;

    std::int16_t FKind = 0;
    TXLSSpelling FSpelling = TXLSSpelling::spPlain;
    bool FAttached = false; // a child of some node
    std::int32_t FSelf = 0; // position in the tree's node vector (0 is the tree's own entry)
    // Nodes: where their block starts in the word pool (the payload, then the children's
    // indices) and where the children start; a node's children run up to the next node's block.
    // The tree's own entry: the tree.
    struct TBlock {
        std::int32_t Start;
        std::int32_t First;
    };
    union TPlace {
        TBlock Block;
        const TXLSSyntaxTree* Tree;
    } FPlace{};
};

// The nodes of one formula, built bottom-up: a node is added after its children and takes them in
// source order (left operand / first argument first). Every node may be a child of one node only.
// Not copyable or movable (nodes find the tree through it); use CopyFrom.
//
// Storage: one vector of 16-byte nodes (its first entry points back at the tree) and one pool of
// 32-bit words holding, node after node, each node's payload and its children's indices. Nothing
// is owned through a pointer to another node, so destroying or copying a tree is a copy of two
// vectors, however deep the formula nests.
class TXLSSyntaxTree {
public:
    TXLSSyntaxTree() = default;
    TXLSSyntaxTree(const TXLSSyntaxTree&) = delete;
    TXLSSyntaxTree& operator=(const TXLSSyntaxTree&) = delete;
    ~TXLSSyntaxTree() = default;

    // Each Add answers the new node's index, or -1 when a child index is not an earlier, still
    // unattached node (the tree is left unchanged then), or the tree would outgrow 32-bit indices.
    std::int32_t AddNumber(double number);
    std::int32_t AddText(std::string_view text);
    std::int32_t AddReference(std::int32_t code, const TXLSRangeItem& range);
    // Any kind with the given children; operators and skParen use it. A kind that carries a
    // payload gets the empty one (0, "", the default range, function 0).
    std::int32_t AddNode(TXLSSyntaxKind kind, std::span<const std::int32_t> children);
    std::int32_t AddFunction(std::int32_t number, std::string_view name,
                             std::span<const std::int32_t> children);
    // The root must be an unattached node; -1 clears it.
    void SetRoot(std::int32_t index);

    // Changes to a node's payload; false (nothing changed) when the node has no such field.
    bool SetSpelling(std::int32_t index, TXLSSpelling spelling);
    bool SetCode(std::int32_t index, std::int32_t code);           // references and functions
    bool SetRange(std::int32_t index, const TXLSRangeItem& range); // references

    const TXLSSyntaxItem* Root() const;
    std::int32_t RootIndex() const { return FRoot; }
    const TXLSSyntaxItem* Item(std::int32_t index) const;
    std::int32_t Size() const {
        return FItems.empty() ? 0 : static_cast<std::int32_t>(FItems.size() - 1);
    }
    std::int32_t IndexOf(const TXLSSyntaxItem& item) const;

    void Clear();
    void Release(); // Clear and give the memory back
    std::size_t Capacity() const { return FItems.capacity(); }
    void Reserve(std::size_t nodes, std::size_t slots);
    // Replaces this tree by a copy of another (a copy of two vectors, no recursion).
    void CopyFrom(const TXLSSyntaxTree& other);
    // Takes the other tree's nodes (the other is left empty).
    void TakeFrom(TXLSSyntaxTree& other);

private:
    friend class TXLSSyntaxItem;
    // Checks that every child is an earlier, unattached node (once in the list) and marks them
    // attached; false, with nothing changed, when one is not.
    bool TakeChildren(std::span<const std::int32_t> children);
    // Adds the node whose payload was appended to the pool from `start` on (the children have
    // been taken); -1 when an index would outgrow 32 bits.
    std::int32_t Finish(std::int32_t kind, std::size_t start,
                        std::span<const std::int32_t> children);
    std::int32_t Refuse(std::span<const std::int32_t> children, std::size_t start);
    void AppendText(std::string_view text);
    void AppendWords(const void* data, std::size_t bytes);
    TXLSSyntaxItem* Node(std::int32_t index);
    void PointBack(); // the first entry points at this tree again after the vectors moved

    std::vector<TXLSSyntaxItem> FItems; // [0] points at this tree; node i is [i + 1]
    std::vector<std::int32_t> FWords;   // payloads and child indices, a block per node
    std::int32_t FRoot = -1;
};

// The accessors the evaluator calls at every step.

inline const TXLSSyntaxTree& TXLSSyntaxItem::Tree() const {
    return *(this - FSelf)->FPlace.Tree;
}

inline const std::int32_t* TXLSSyntaxItem::Payload() const {
    return Tree().FWords.data() + FPlace.Block.Start;
}

inline TXLSSyntaxKind TXLSSyntaxItem::Kind() const {
    return FKind != WideKind ? static_cast<TXLSSyntaxKind>(FKind)
                             : static_cast<TXLSSyntaxKind>(*Payload());
}

inline std::int32_t TXLSSyntaxItem::Count() const {
    const TXLSSyntaxTree& tree = Tree();
    const auto next = static_cast<std::size_t>(FSelf) + 1;
    const std::int32_t end = next < tree.FItems.size()
                                 ? this[1].FPlace.Block.Start
                                 : static_cast<std::int32_t>(tree.FWords.size());
    return end - FPlace.Block.First;
}

inline const TXLSSyntaxItem* TXLSSyntaxItem::Child(std::int32_t index) const {
    if (index < 1 || index > Count()) {
        return nullptr;
    }
    const std::int32_t child = Tree().FWords[static_cast<std::size_t>(FPlace.Block.First) +
                                             static_cast<std::size_t>(index - 1)];
    return this - FSelf + 1 + child;
}

// A formula cell's compiled formula: the tree plus the evaluator's cycle guard and cache. The
// cell owns it through std::unique_ptr. Not copyable or movable; CopyWithOffset makes copies.
class TXLSCompiledFormula {
public:
    TXLSCompiledFormula() = default;
    TXLSCompiledFormula(const TXLSCompiledFormula&) = delete;
    TXLSCompiledFormula& operator=(const TXLSCompiledFormula&) = delete;

    const TXLSSyntaxItem* Root() const { return Tree.Root(); }

    // A new, independent formula whose relative rows and columns are moved by the deltas (0, 0
    // for a plain copy). No bound is applied; each axis of an area is put back in order, its
    // absolute flags travelling with the rows/columns. Busy clear, Generation 0, Null cache.
    std::unique_ptr<TXLSCompiledFormula> CopyWithOffset(std::int32_t rowDelta,
                                                        std::int32_t colDelta) const;

    TXLSSyntaxTree Tree;
    bool Busy = false; // set while the formula is being evaluated (cycle guard)
    // The fault of a remembered evaluation that raised one (CachedCode evMathFault).
    TXLSMathFault CachedFault{};
    TXLSValue CachedValue;       // value of the remembered evaluation (Null when it failed)
    std::int32_t Generation = 0; // workbook generation of the remembered evaluation; 0 means none
    // Code of the remembered evaluation. A failure is remembered for its generation as a success
    // is: otherwise every read of a cell on a failing chain or ring walks the chain again, and
    // reading a sheet costs the square of the chain's length.
    std::int32_t CachedCode = 1;
};

struct THashFuncEntry {
    std::string Name;
    std::int32_t Number = 0;
    std::int32_t ArgCount = 0; // -1: variable count
    TXLSArgClass ArgClass = TXLSArgClass::acValue;
};

// The function table: entries found by name (exact comparison) and by BIFF function number.
class THashFunc {
public:
    THashFunc() = default;

    // A second registration of a name or number replaces the first.
    void RegisterFunction(std::string_view name, std::int32_t number, std::int32_t argCount,
                          TXLSArgClass argClass);
    const THashFuncEntry* FindByName(std::string_view name) const;
    const THashFuncEntry* FindByNumber(std::int32_t number) const;
    // Empty when the number is not registered.
    std::string_view NameByNumber(std::int32_t number) const;
    // The entry's ArgCount, or -2 when the number is not registered.
    std::int32_t ArgCountByNumber(std::int32_t number) const;
    std::int32_t Count() const;

    // Fills the table with the worksheet functions the compiler knows (225 of them).
    void RegisterBuiltinFunctions();

private:
    // Copies the built-in set into the table's own entries (before a registration changes it).
    void Materialize();
    void RegisterBuiltinEntries();

    // The table is exactly the built-in set and answers from static tables; the members below
    // are then empty.
    bool FBuiltinsOnly = false;
    std::vector<THashFuncEntry> FEntries;
    std::unordered_map<std::string, std::int32_t> FByName; // -> index into FEntries
    std::vector<std::int32_t> FByNumber;                   // number -> index, -1 when none
};

// The decoding engine: the function table and the scratch space reused by every compilation.
class TXLSFormula {
public:
    TXLSFormula(TXLSExternSheet* externSheets, std::int32_t fileFormat);

    // Decodes the token array whose 16-bit length stands at `start` in the record bytes. Versions
    // below 0x0600 select the BIFF5 layouts. nullptr when the tokens do not compile, including
    // any operand that would be read beyond the record or beyond the token array's length.
    std::unique_ptr<TXLSCompiledFormula> CompileTokens(std::span<const std::uint8_t> record,
                                                       std::size_t start, std::uint16_t version);

    THashFunc FunctionTable;
    TXLSExternSheet* ExternSheets = nullptr; // not owned
    std::int32_t FileFormat = 2;             // read only by the token encoder

private:
    void ResetScratch();

    TXLSSyntaxTree FScratch;          // nodes under construction; capacity kept between calls
    std::vector<std::int32_t> FStack; // syntax stack of node indices
    std::vector<std::int32_t> FArgs;  // children of the node being made
};

// Reads one cell's value for evaluation: (1-based sheet position, 0-based row, 0-based column,
// out value) -> result code. The workbook supplies it (its FetchCellValue).
using TXLSFetchCell = std::function<int(std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                                        TXLSValue& value)>;

// What evaluation reads from the workbook. The workbook implements it so that the calculator
// evaluates referenced formula cells itself, on its own work stack (a chain of formula cells then
// costs heap, not machine stack), and walks only the cells that exist. A calculator without one
// reads every cell through FetchCell, which evaluates formula cells itself.
class IXLSCellSource {
public:
    virtual ~IXLSCellSource() = default;
    // Whether a sheet exists at this 1-based position.
    virtual bool HasSheet(std::int32_t sheetIndex) = 0;
    // The cell at (1-based sheet, 0-based row and column): 1 with `formula` set for a formula
    // cell (value untouched), else with `value` set (Null for a missing, blank or merged-away
    // cell); -1 when the sheet, row or column lies outside the workbook.
    [[nodiscard]] virtual int PeekCell(std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                                       TXLSValue& value, TXLSCompiledFormula*& formula) = 0;
    // Moves (row, col) to the first existing cell at or after it in row-major order, within rows
    // up to lastRow and columns firstCol..lastCol (a row after the first starts at firstCol). All
    // coordinates lie inside the sheet, which exists. False when there is none.
    virtual bool NextCell(std::int32_t sheetIndex, std::int32_t lastRow, std::int32_t firstCol,
                          std::int32_t lastCol, std::int32_t& row, std::int32_t& col) = 0;
    // The workbook's recalculation generation, for the formula cells met while evaluating.
    virtual std::int32_t Generation() = 0;
};

// The step a reference walk feeds cells to.
enum class TXLSStepKind : std::uint8_t {
    stAggregate, // AggregateStep: COUNT 0, SUM 4, AVERAGE 5, MIN 6, MAX 7
    stLogical,   // LogicalStep: AND 36, OR 37
};

// The evaluator's work stack (xlscalc.cpp); a deleter keeps the type private to that file.
struct TXLSEvalState;
struct TXLSEvalStateDeleter {
    void operator()(TXLSEvalState* state) const;
};

// One per workbook, created on first need and owned by the workbook.
class TXLSCalculator {
public:
    TXLSCalculator(TXLSExternSheet* externSheets, TXLSFetchCell fetchCell,
                   std::int32_t fileFormat = 2);
    ~TXLSCalculator();
    TXLSCalculator(const TXLSCalculator&) = delete;
    TXLSCalculator& operator=(const TXLSCalculator&) = delete;

    // --- compilation (formula.cpp) ---
    // `start` is the offset of the 16-bit token-array length (20 in a FORMULA record); `version`
    // the reader's BiffVersion. nullptr when the tokens do not compile.
    [[nodiscard]] std::unique_ptr<TXLSCompiledFormula>
    CompileTokens(const TXLSBlob& record, std::size_t start, std::uint16_t version);
    [[nodiscard]] std::unique_ptr<TXLSCompiledFormula>
    CompileTokens(std::span<const std::uint8_t> record, std::size_t start, std::uint16_t version);

    TXLSFormula& Engine() { return *FEngine; }
    const THashFunc& FunctionTable() const { return FEngine->FunctionTable; }
    TXLSExternSheet* ExternSheets() const { return FEngine->ExternSheets; }
    // The workbook re-points the calculator when it replaces its extern-sheet table.
    void SetExternSheets(TXLSExternSheet* externSheets) { FEngine->ExternSheets = externSheets; }
    std::int32_t FileFormat() const { return FEngine->FileFormat; }
    void SetFileFormat(std::int32_t fileFormat) { FEngine->FileFormat = fileFormat; }
    const TXLSFetchCell& FetchCell() const { return FFetchCell; }

    // --- evaluation: xlscalc.cpp, xlscalc_functions.cpp ---
    // Result codes are the ev* constants of xls/base/xlsresult.h. Every evaluation runs on the
    // calculator's own work stack; arithmetic faults raise TXLSMathError (xlsvalueops.h) after
    // every formula on the way has been released (Busy clear, cache invalid).
    //
    // The cells evaluation reads. The workbook gives one when it creates the calculator.
    void SetCellSource(std::unique_ptr<IXLSCellSource> source);
    IXLSCellSource* CellSource() const { return FCellSource.get(); }

    // A formula's value: -101 when it is being evaluated already (value untouched), its cache
    // when its Generation equals `generation`, else a fresh evaluation of its Root (cached on
    // success, cache invalidated on failure).
    [[nodiscard]] int Evaluate(std::int32_t sheetIndex, TXLSCompiledFormula& formula,
                               std::int32_t generation, TXLSValue& value);
    // Evaluate without raising: an arithmetic fault answers evMathFault and the fault in `fault`
    // (the formulas on the way released just the same). For callers that read many formulas
    // and expect faults among them: a raised exception costs far more than the evaluation.
    [[nodiscard]] int TryEvaluate(std::int32_t sheetIndex, TXLSCompiledFormula& formula,
                                  std::int32_t generation, TXLSValue& value, TXLSMathFault& fault);
    // One syntax item converted to the wanted kind; -102 for a missing item or unknown kind. The
    // value is set only on success.
    [[nodiscard]] int EvaluateItem(std::int32_t sheetIndex, const TXLSSyntaxItem* item,
                                   TXLSWantedKind wanted, TXLSValue& value);
    [[nodiscard]] int Convert(TXLSValue& value, TXLSWantedKind wanted);
    // A reference node's value: one cell's value, or for several cells (rows, columns or sheets)
    // the sum of those holding numbers (Null when none does).
    [[nodiscard]] int ReadReference(std::int32_t sheetIndex, const TXLSSyntaxItem& item,
                                    TXLSValue& value);
    // Feeds the cells of a reference node, sheet by sheet, row by row, column by column, to a
    // step; the first code other than 1 ends the walk. Only existing cells are visited (a missing
    // cell is Null, which every step ignores); coordinates outside the workbook give -1 where a
    // cell-by-cell walk would have met them first.
    [[nodiscard]] int ForEachCell(std::int32_t sheetIndex, const TXLSSyntaxItem& item,
                                  TXLSStepKind step, std::int32_t stepCode, TXLSValue& accumulator,
                                  TXLSValue& counter);
    // A function call node (skFunction) converted to the wanted kind; -100 for every function
    // that is not computed.
    [[nodiscard]] int CallFunction(std::int32_t sheetIndex, const TXLSSyntaxItem& item,
                                   TXLSWantedKind wanted, TXLSValue& value);
    [[nodiscard]] static int AggregateStep(std::int32_t code, const TXLSValue& x,
                                           TXLSValue& accumulator, TXLSValue& counter);
    // The same reporting a fault in the sticky flag `fault` instead of raising it.
    [[nodiscard]] static int TryAggregateStep(std::int32_t code, const TXLSValue& x,
                                              TXLSValue& accumulator, TXLSValue& counter,
                                              TXLSMathFault& fault);
    [[nodiscard]] static int LogicalStep(std::int32_t code, const TXLSValue& x,
                                         TXLSValue& accumulator, TXLSValue& counter);

    // The clock NOW and TODAY read: days since 30 December 1899, the time of day as the fraction.
    // The local wall clock unless a test sets another.
    using TClock = std::function<double()>;
    void SetClock(TClock clock);
    static double LocalNow();

    // How deep formula evaluations may nest (a formula reading a formula cell reading ...) before
    // the evaluation fails with the "Stack overflow" fault; 1,048,576 unless changed.
    void SetNestingLimit(std::size_t limit);

    // Steps the evaluator has taken since the calculator was made (one per frame visit: a
    // formula, an operator or function, a reference, each cell of a walk). Evaluation work grows
    // with the formulas' tokens and the cells their ranges cover; tests hold it to that.
    std::uint64_t EvaluationSteps() const;

private:
    TXLSEvalState& State();

    std::unique_ptr<TXLSFormula> FEngine;
    TXLSFetchCell FFetchCell;
    std::unique_ptr<IXLSCellSource> FCellSource;
    std::unique_ptr<TXLSEvalState, TXLSEvalStateDeleter> FState; // made on first evaluation
};

} // namespace xls
