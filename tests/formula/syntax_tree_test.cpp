// Syntax trees built by hand, the relocation copy, and the function table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "tests/formula/formula_test_util.h"

namespace {

using lumatick::test::Render;
using lumatick::test::RenderRange;
using xls::TXLSRangeItem;
using xls::TXLSRefKind;
using xls::TXLSSyntaxKind;

// AddNode returns the new node's index, or -1 when it refuses.
TEST(SyntaxTree, ChildrenParentsAndRefusedLinks) {
    xls::TXLSSyntaxTree tree;
    const auto one = tree.AddNumber(1);
    const auto text = tree.AddText("x");
    const std::int32_t pair[] = {one, text};
    const auto cat = tree.AddNode(TXLSSyntaxKind::skConcat, pair);
    ASSERT_GE(cat, 0);
    // A node already attached cannot be taken by a second parent, nor can a later node, nor a
    // node listed twice; a refused node leaves the tree as it was.
    const std::int32_t again[] = {one};
    // one already has cat as its parent.
    EXPECT_EQ(tree.AddNode(TXLSSyntaxKind::skNegate, again), -1);
    // cat + 1 is not yet a node index.
    const std::int32_t later[] = {cat + 1};
    EXPECT_EQ(tree.AddNode(TXLSSyntaxKind::skNegate, later), -1);
    const auto two = tree.AddNumber(2);
    const std::int32_t twice[] = {two, two};
    EXPECT_EQ(tree.AddNode(TXLSSyntaxKind::skAdd, twice), -1);
    // The refused AddNode left two free to be attached below.
    EXPECT_EQ(tree.Item(two)->Parent(), nullptr);
    const std::int32_t args[] = {cat, two};
    const auto call = tree.AddFunction(336, "CONCATENATE", args);
    ASSERT_GE(call, 0);
    tree.SetRoot(call);

    const auto* root = tree.Root();
    ASSERT_NE(root, nullptr);
    // Render writes a function as NAME#number(args) and an operator node as (kind args).
    EXPECT_EQ(Render(root), "CONCATENATE#336((cat 1 \"x\"),2)");
    EXPECT_EQ(root->Count(), 2);
    // Children are numbered from 1, so for two children only Child(1) and Child(2) are non-null.
    EXPECT_EQ(root->Child(0), nullptr);
    EXPECT_EQ(root->Child(3), nullptr);
    EXPECT_EQ(root->Child(-1), nullptr);
    EXPECT_EQ(root->Parent(), nullptr);
    // Child(1) is the concat node and its Child(2) is the text, so two Parent steps lead back to
    // the root.
    EXPECT_EQ(root->Child(1)->Child(2)->Parent()->Parent(), root);
    // An attached node cannot become the root.
    tree.SetRoot(one);
    // The refused SetRoot also clears the earlier root rather than keeping call.
    EXPECT_EQ(tree.Root(), nullptr);
}

TEST(SyntaxTree, CopyFromIsIndependent) {
    xls::TXLSSyntaxTree a;
    const std::int32_t kids[] = {a.AddNumber(3)};
    a.SetRoot(a.AddNode(TXLSSyntaxKind::skParen, kids));
    xls::TXLSSyntaxTree b;
    // CopyFrom is deep: b keeps its nodes after a is cleared, and the child's parent points into
    // b.
    b.CopyFrom(a);
    a.Clear();
    ASSERT_NE(b.Root(), nullptr);
    EXPECT_EQ(Render(b.Root()), "(paren 3)");
    EXPECT_EQ(b.Root()->Child(1)->Parent(), b.Root());
}

// Every payload keeps its own value beside its neighbours in the tree's shared storage (texts of
// every length against the word size, a kind too wide for the packed field, empty payloads of a
// kind made through AddNode), through a copy and a take, and a payload change touches one node.
TEST(SyntaxTree, PayloadsStayApartThroughCopyAndChange) {
    const auto wideKind = static_cast<TXLSSyntaxKind>(70000);
    xls::TXLSSyntaxTree tree;
    std::vector<std::int32_t> leaves;
    // Six texts, lengths 0 to 5 and one with non-ASCII bytes, share the tree's storage.
    for (const char* text : {"", "a", "ab", "abc", "abcd", "abcde\x80\xff"}) {
        leaves.push_back(tree.AddText(text));
    }
    // The sign of -0.0 must survive, as signbit checks below.
    leaves.push_back(tree.AddNumber(-0.0));
    leaves.push_back(tree.AddNumber(1e308));
    const TXLSRangeItem range{7, true, false, false, true, 9, 2, 3, TXLSRefKind::rk3DArea, 5};
    leaves.push_back(tree.AddReference(0x5B, range));
    // Payload kinds made with AddNode and no children get default payloads: number 0, code 0 and a
    // default range.
    leaves.push_back(tree.AddNode(TXLSSyntaxKind::skNumber, {}));
    leaves.push_back(tree.AddNode(TXLSSyntaxKind::skReference, {}));
    // odd takes the first two leaves, "" and "a", as children. The remaining nine leaves plus odd
    // give the call ten arguments: Child(1) is "ab", Child(7) is the reference and Child(10) is
    // odd.
    const std::int32_t odd = tree.AddNode(wideKind, std::span(leaves).first(2));
    ASSERT_GE(odd, 0);
    std::vector<std::int32_t> args(leaves.begin() + 2, leaves.end());
    args.push_back(odd);
    // A negative function number and any name are accepted by AddFunction.
    const std::int32_t call = tree.AddFunction(-3, "NAME5", args);
    ASSERT_GE(call, 0);
    tree.SetRoot(call);
    EXPECT_FALSE(tree.SetCode(leaves[0], 1));   // a text has no code
    EXPECT_FALSE(tree.SetRange(call, range));   // nor a function a range
    EXPECT_TRUE(tree.SetCode(leaves[8], 0x3B)); // the reference's code alone changes

    xls::TXLSSyntaxTree copy;
    copy.CopyFrom(tree);
    xls::TXLSSyntaxTree taken;
    // TakeFrom moves the nodes and leaves the source with size 0.
    taken.TakeFrom(tree);
    EXPECT_EQ(tree.Size(), 0);
    // The copied and the taken trees must match node for node, indices included.
    for (const xls::TXLSSyntaxTree* t : {&copy, &taken}) {
        const xls::TXLSSyntaxItem* root = t->Root();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Kind(), TXLSSyntaxKind::skFunction);
        EXPECT_EQ(root->Code(), -3);
        EXPECT_EQ(root->Text(), "NAME5");
        ASSERT_EQ(root->Count(), 10);
        EXPECT_EQ(root->Child(1)->Text(), "ab");
        EXPECT_EQ(root->Child(4)->Text(), "abcde\x80\xff");
        EXPECT_TRUE(std::signbit(root->Child(5)->Number()));
        EXPECT_EQ(root->Child(6)->Number(), 1e308);
        EXPECT_EQ(root->Child(7)->Code(), 0x3B);
        EXPECT_EQ(root->Child(7)->Range(), range);
        EXPECT_EQ(root->Child(7)->Text(), "");
        EXPECT_EQ(root->Child(8)->Number(), 0);
        EXPECT_EQ(root->Child(8)->Count(), 0);
        EXPECT_EQ(root->Child(9)->Code(), 0);
        EXPECT_EQ(root->Child(9)->Range(), TXLSRangeItem());
        const xls::TXLSSyntaxItem* wide = root->Child(10);
        EXPECT_EQ(wide->Kind(), wideKind);
        ASSERT_EQ(wide->Count(), 2);
        EXPECT_EQ(wide->Child(1)->Text(), "");
        EXPECT_EQ(wide->Child(2)->Text(), "a");
        EXPECT_EQ(wide->Child(2)->Parent(), wide);
        EXPECT_EQ(wide->Parent(), root);
        EXPECT_EQ(t->IndexOf(*wide), odd);
    }
}

// Builds a range from each bound with its own absolute flag, the reference kind and the extern
// index.
TXLSRangeItem Area(std::int32_t r1, bool r1Abs, std::int32_t r2, bool r2Abs, std::int32_t c1,
                   bool c1Abs, std::int32_t c2, bool c2Abs, TXLSRefKind kind = TXLSRefKind::rkArea,
                   std::int32_t externIndex = 0) {
    TXLSRangeItem r;
    r.FirstRow = r1;
    r.FirstRowAbsolute = r1Abs;
    r.LastRow = r2;
    r.LastRowAbsolute = r2Abs;
    r.FirstCol = c1;
    r.FirstColAbsolute = c1Abs;
    r.LastCol = c2;
    r.LastColAbsolute = c2Abs;
    r.RefKind = kind;
    r.ExternIndex = externIndex;
    return r;
}

// A one-cell range: both corners are equal and share the same flags.
TXLSRangeItem Cell(std::int32_t row, bool rowAbs, std::int32_t col, bool colAbs,
                   TXLSRefKind kind = TXLSRefKind::rkCell, std::int32_t externIndex = 0) {
    return Area(row, rowAbs, row, rowAbs, col, colAbs, col, colAbs, kind, externIndex);
}

// Rendered as r<row>c<col>, with $ before an absolute part. Relative parts move, absolute parts
// stay, and results may go below 0. Bounds are then put in order, each keeping its flag: rows $5
// and 6 moved by -3 become $5 and 3, ordered r3:$r5. A cell kind copies the moved first corner
// into the last. Sums saturate: row 5 + max stays at max, while column 5 + min gives -2147483643.
TEST(CopyWithOffset, MovesRelativeRowsAndColumnsOnly) {
    constexpr auto Max = std::numeric_limits<std::int32_t>::max();
    constexpr auto Min = std::numeric_limits<std::int32_t>::min();
    struct TCase {
        const char* Name;
        TXLSRangeItem Range;
        std::int32_t RowDelta, ColDelta;
        const char* Expected;
    };
    const TCase cases[] = {
        {"plain copy", Area(1, false, 2, true, 1, false, 2, true), 0, 0, "area r1c1:$r2$c2"},
        {"relative area off the sheet", Area(1, false, 2, false, 1, false, 2, false), -1, -2,
         "area r0c-1:r1c0"},
        {"relative row moves", Cell(5, false, 0, true), 2, 3, "cell r7$c0:r7$c0"},
        {"absolute row stays", Cell(5, true, 0, false), 2, 3, "cell $r5c3:$r5c3"},
        {"mixed area turns and is put in order", Area(5, true, 6, false, 0, true, 0, true), -3, 0,
         "area r3$c0:$r5$c0"},
        {"columns put in order with their flags", Area(0, true, 0, true, 4, false, 5, true), 0, 2,
         "area $r0$c5:$r0c6"},
        {"cell keeps last equal to first",
         Area(2, false, 9, true, 2, false, 9, true, TXLSRefKind::rkCell), 1, 1, "cell r3c3:r3c3"},
        {"3-D kind and index kept", Cell(0, false, 0, false, TXLSRefKind::rk3DCell, 4), 1, 0,
         "cell3d r1c0:r1c0 x4"},
        {"3-D area", Area(0, false, 3, false, 0, true, 1, true, TXLSRefKind::rk3DArea, 2), 10, 10,
         "area3d r10$c0:r13$c1 x2"},
        {"huge deltas saturate", Cell(5, false, 5, false), Max, Min,
         "cell r2147483647c-2147483643:r2147483647c-2147483643"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        xls::TXLSCompiledFormula formula;
        formula.Tree.SetRoot(formula.Tree.AddReference(0x44, c.Range));
        // CopyWithOffset returns a new formula and leaves this one unchanged.
        const auto copy = formula.CopyWithOffset(c.RowDelta, c.ColDelta);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->Root(), nullptr);
        EXPECT_EQ(RenderRange(copy->Root()->Range()), c.Expected);
        EXPECT_EQ(copy->Root()->Code(), 0x44);
        // The original is untouched.
        EXPECT_EQ(formula.Root()->Range(), c.Range);
    }
}

TEST(CopyWithOffset, CopiesEveryNodeAndStartsWithAFreshCache) {
    xls::TXLSCompiledFormula formula;
    auto& t = formula.Tree;
    const auto ref = t.AddReference(0x44, Cell(1, false, 1, true));
    const auto text = t.AddText("abc");
    const std::int32_t args[] = {ref, text};
    const auto call = t.AddFunction(117, "EXACT", args);
    const auto num = t.AddNumber(0.5);
    const std::int32_t sum[] = {call, num};
    t.SetRoot(t.AddNode(TXLSSyntaxKind::skAdd, sum));
    formula.Busy = true;
    formula.Generation = 9;
    formula.CachedValue = xls::TXLSValue::Number(3);

    // Only the relative row moves, from r1 to r2. The copy starts not busy, at generation 0, with
    // a null cached value.
    const auto copy = formula.CopyWithOffset(1, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->Busy);
    EXPECT_EQ(copy->Generation, 0);
    EXPECT_TRUE(copy->CachedValue.IsNull());
    EXPECT_EQ(Render(copy->Root()), "(add EXACT#117([0x44 cell r2$c1:r2$c1],\"abc\") 0.5)");
    EXPECT_EQ(Render(formula.Root()), "(add EXACT#117([0x44 cell r1$c1:r1$c1],\"abc\") 0.5)");
    // The copy's nodes belong to the copy.
    EXPECT_EQ(copy->Tree.IndexOf(*copy->Root()->Child(1)->Child(2)), text);
    // IndexOf returns -1 for a node that belongs to another tree.
    EXPECT_EQ(formula.Tree.IndexOf(*copy->Root()), -1);
}

// An empty formula still yields a copy object, with no root.
TEST(CopyWithOffset, EmptyFormulaCopiesToEmpty) {
    xls::TXLSCompiledFormula formula;
    const auto copy = formula.CopyWithOffset(1, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Root(), nullptr);
}

TEST(FunctionTable, BuiltinEntries) {
    xls::THashFunc table;
    table.RegisterBuiltinFunctions();
    // An ArgCount of -1 marks a variable argument count.
    EXPECT_EQ(table.Count(), 225);

    struct TCase {
        std::int32_t Number;
        const char* Name;
        std::int32_t ArgCount;
        xls::TXLSArgClass ArgClass;
    };
    using xls::TXLSArgClass;
    const TCase cases[] = {
        {0, "COUNT", -1, TXLSArgClass::acReference},
        {1, "IF", -1, TXLSArgClass::acValue},
        {4, "SUM", -1, TXLSArgClass::acReference},
        {10, "NA", 0, TXLSArgClass::acReference},
        {31, "MID", 3, TXLSArgClass::acValue},
        {52, "GROWTH", -1, TXLSArgClass::acReference},
        {56, "PV", -1, TXLSArgClass::acValue},
        {100, "CHOOSE", -1, TXLSArgClass::acValue},
        {119, "REPLACE", 4, TXLSArgClass::acValue},
        {163, "MDETERM", 1, TXLSArgClass::acArray},
        {228, "SUMPRODUCT", -1, TXLSArgClass::acArray},
        {261, "ERROR.TYPE", 1, TXLSArgClass::acValue},
        {267, "REGISTER.ID", -1, TXLSArgClass::acValue},
        {316, "TTEST", 4, TXLSArgClass::acArray},
        {330, "MODE", -1, TXLSArgClass::acArray},
        {346, "COUNTIF", 2, TXLSArgClass::acReference},
        {354, "ROMAN", -1, TXLSArgClass::acValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto* byName = table.FindByName(c.Name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName->Number, c.Number);
        EXPECT_EQ(byName->ArgCount, c.ArgCount);
        EXPECT_EQ(byName->ArgClass, c.ArgClass);
        EXPECT_EQ(table.NameByNumber(c.Number), c.Name);
        EXPECT_EQ(table.ArgCountByNumber(c.Number), c.ArgCount);
    }
    // Every registered number names an entry that finds its way back.
    int registered = 0;
    // Unregistered numbers give an empty name and ArgCount -2. Because 225 numbers are found in -5
    // to 999 and Count is 225, every built-in number lies in that range.
    for (std::int32_t n = -5; n < 1000; ++n) {
        const auto name = table.NameByNumber(n);
        if (name.empty()) {
            EXPECT_EQ(table.ArgCountByNumber(n), -2) << n;
            continue;
        }
        ++registered;
        ASSERT_NE(table.FindByName(name), nullptr) << n;
        EXPECT_EQ(table.FindByName(name)->Number, n);
    }
    EXPECT_EQ(registered, 225);
    // Gaps inside the built-in range and numbers beyond it, all unregistered.
    for (std::int32_t missing : {53, 54, 55, 79, 80, 81, 84, 85, 87, 96, 355, -1, 0x7FFF,
                                 std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(table.NameByNumber(missing), "");
        EXPECT_EQ(table.ArgCountByNumber(missing), -2);
    }
    // Names are compared exactly.
    EXPECT_EQ(table.FindByName("sum"), nullptr);
    EXPECT_EQ(table.FindByName("SUM "), nullptr);
    EXPECT_EQ(table.FindByName(""), nullptr);
}

TEST(FunctionTable, RegisteringAgainReplaces) {
    xls::THashFunc table;
    table.RegisterFunction("FOO", 400, 2, xls::TXLSArgClass::acValue);
    // Registering a name again moves it to the new number and frees the old one.
    table.RegisterFunction("FOO", 401, 1, xls::TXLSArgClass::acArray);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.NameByNumber(400), "");
    EXPECT_EQ(table.NameByNumber(401), "FOO");
    EXPECT_EQ(table.ArgCountByNumber(401), 1);
    // Taking FOO's number evicts FOO, so the count stays 1.
    table.RegisterFunction("BAR", 401, 3, xls::TXLSArgClass::acValue);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.FindByName("FOO"), nullptr);
    EXPECT_EQ(table.NameByNumber(401), "BAR");
    // A number the direct index does not cover is still found by name.
    table.RegisterFunction("BIG", 0x8000, 0, xls::TXLSArgClass::acValue);
    ASSERT_NE(table.FindByName("BIG"), nullptr);
    EXPECT_EQ(table.NameByNumber(0x8000), "");
}

// The built-in set answers from static tables until a registration changes it; then the table
// holds its own copy, with the change on top.
TEST(FunctionTable, RegisteringOverTheBuiltins) {
    xls::THashFunc table;
    table.RegisterBuiltinFunctions();
    // Filling twice leaves the count at 225.
    table.RegisterBuiltinFunctions(); // a second fill changes nothing
    EXPECT_EQ(table.Count(), 225);
    table.RegisterFunction("FOO", 400, 2, xls::TXLSArgClass::acValue);
    EXPECT_EQ(table.Count(), 226);
    EXPECT_EQ(table.NameByNumber(400), "FOO");
    EXPECT_EQ(table.NameByNumber(4), "SUM");
    ASSERT_NE(table.FindByName("COUNTIF"), nullptr);
    EXPECT_EQ(table.FindByName("COUNTIF")->Number, 346);
    // A built-in replaced by name keeps its place; its number moves.
    table.RegisterFunction("SUM", 401, 2, xls::TXLSArgClass::acArray);
    EXPECT_EQ(table.Count(), 226);
    // SUM's old number 4 is freed.
    EXPECT_EQ(table.NameByNumber(4), "");
    EXPECT_EQ(table.ArgCountByNumber(401), 2);
    EXPECT_EQ(table.FindByNumber(401)->ArgClass, xls::TXLSArgClass::acArray);
    // A table with entries of its own takes the built-ins in as entries.
    xls::THashFunc mixed;
    // The built-ins override an entry of the same name: ROMAN moves to 354, 999 is freed, and the
    // count is the built-in 225.
    mixed.RegisterFunction("ROMAN", 999, 1, xls::TXLSArgClass::acValue);
    mixed.RegisterBuiltinFunctions();
    EXPECT_EQ(mixed.Count(), 225);
    EXPECT_EQ(mixed.FindByName("ROMAN")->Number, 354);
    EXPECT_EQ(mixed.NameByNumber(999), "");
}

TEST(FunctionTable, CalculatorFillsItOnCreation) {
    // Even constructed with two null arguments, the calculator holds the filled built-in table.
    xls::TXLSCalculator calc(nullptr, nullptr);
    EXPECT_EQ(calc.FunctionTable().Count(), 225);
    EXPECT_EQ(calc.FunctionTable().NameByNumber(4), "SUM");
}

} // namespace
