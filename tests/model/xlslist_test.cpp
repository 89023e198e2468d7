// Keyed lists: key lists with usage counting and packing, object lists, string lists.
#include "xls/model/xlslist.h"

#include <gtest/gtest.h>

#include <string>

namespace xls {
namespace {

// Builds "key" followed by the decimal text of i, so KeyN(15) is "key15".
std::u16string KeyN(int i) {
    return u"key" + std::u16string(TIndexKey(i).View());
}

// A list shaped like the XF list: Base 0, positions 0..15 built in and filled.
class XfLikeList : public ::testing::Test {
protected:
    void SetUp() override {
        // Base 0 makes index 0 the first position; the 16 fixed positions are filled by SetKeyAt
        // but, being built in, take no use.
        List.SetBase(0);
        List.SetFixedCount(16);
        List.SetDefaultKey(u"default");
        for (int i = 0; i < 16; ++i) {
            List.SetKeyAt(i, KeyN(i));
        }
    }
    // Answers -1 for an index with no entry, so a hole is told apart from an entry whose usage is
    // 0.
    int UsageOf(int index) const {
        const TXLSKeyEntry* e = List.EntryAt(index);
        return e != nullptr ? e->Usage : -1;
    }
    TXLSKeyList List;
};

TEST(KeyListTest, NewListDefaults) {
    TXLSKeyList l;
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Capacity(), 50);
    EXPECT_EQ(l.Base(), 1);
    EXPECT_EQ(l.FixedCount(), 0);
    EXPECT_EQ(l.UsedCount(), 0);
    EXPECT_EQ(l.KeyOf(1), u"");
}

TEST_F(XfLikeList, BuiltInPositionsAreNotCounted) {
    EXPECT_EQ(List.Count(), 16);
    EXPECT_EQ(List.UsedCount(), 0);
    EXPECT_EQ(UsageOf(0), 0);
    EXPECT_EQ(UsageOf(15), 0);
    EXPECT_EQ(List.KeyOf(15), u"key15");
}

TEST_F(XfLikeList, KeyOfOutsideTheListGivesDefault) {
    // Any index outside 0 to Count - 1, down to INT32_MIN and up to INT32_MAX, answers the default
    // key.
    EXPECT_EQ(List.KeyOf(-1), u"default");
    EXPECT_EQ(List.KeyOf(List.Count()), u"default");
    EXPECT_EQ(List.KeyOf(INT32_MIN), u"default");
    EXPECT_EQ(List.KeyOf(INT32_MAX), u"default");
}

TEST_F(XfLikeList, SetKeyAtBeyondCountLeavesHoles) {
    // Setting index 20 on a list of 16 raises Count to 21 and leaves 16 to 19 as holes; an entry
    // set outside the fixed positions starts with one use.
    List.SetKeyAt(20, u"twenty");
    EXPECT_EQ(List.Count(), 21);
    EXPECT_EQ(List.KeyOf(17), u"default");
    EXPECT_FALSE(List.Holds(17));
    EXPECT_EQ(UsageOf(20), 1);
    EXPECT_EQ(List.UsedCount(), 1);
    EXPECT_EQ(List.IndexOfKey(u"twenty"), 20);

    // ChangeUsage takes one use from its first index and gives one to its second; either side is
    // skipped when it is built in or holds no entry.
    List.ChangeUsage(0, 20); // index 0 is built in: releases nothing
    EXPECT_EQ(UsageOf(20), 2);
    List.ChangeUsage(20, 15); // 15 is built in: not counted
    EXPECT_EQ(UsageOf(20), 1);
    EXPECT_EQ(UsageOf(15), 0);
    List.ChangeUsage(20, 17); // 17 holds no entry: nothing counted
    // UsedCount counts entries with a nonzero usage, not uses, so it falls to 0 once index 20
    // reaches 0.
    EXPECT_EQ(UsageOf(20), 0);
    EXPECT_EQ(List.UsedCount(), 0);
    EXPECT_EQ(List.KeyOf(20), u"twenty"); // a key is never forgotten
}

TEST_F(XfLikeList, ReleaseNeverDrivesUsageBelowZero) {
    List.SetKeyAt(16, u"a");
    List.ChangeUsage(16, 0);
    List.ChangeUsage(16, 0);
    EXPECT_EQ(UsageOf(16), 0);
    EXPECT_EQ(List.UsedCount(), 0);
    List.AddUsage(16);
    EXPECT_EQ(UsageOf(16), 1);
    EXPECT_EQ(List.UsedCount(), 1);
}

TEST_F(XfLikeList, RekeyKeepsMovesOrAppends) {
    List.SetKeyAt(16, u"a");
    List.SetKeyAt(17, u"b");
    // The same key at the old index: nothing changes.
    EXPECT_EQ(List.Rekey(16, u"a"), 16);
    EXPECT_EQ(UsageOf(16), 1);
    // A key present elsewhere: one use moves.
    EXPECT_EQ(List.Rekey(16, u"b"), 17);
    EXPECT_EQ(UsageOf(16), 0);
    EXPECT_EQ(UsageOf(17), 2);
    EXPECT_EQ(List.UsedCount(), 1);
    // A new key: appended at Count with one use, one use taken from the old index.
    EXPECT_EQ(List.Rekey(17, u"c"), 18);
    EXPECT_EQ(List.Count(), 19);
    EXPECT_EQ(UsageOf(18), 1);
    EXPECT_EQ(UsageOf(17), 1);
    EXPECT_EQ(List.UsedCount(), 2);
    EXPECT_EQ(List.KeyOf(18), u"c");
    // From no format (0 releases nothing) to an existing key.
    EXPECT_EQ(List.Rekey(0, u"c"), 18);
    EXPECT_EQ(UsageOf(18), 2);
}

TEST_F(XfLikeList, KeyAtIndexZeroIsNeverFoundThroughItsKey) {
    // The key map answers 0 for an absent key, so a key stored at index 0 reads as absent and
    // is appended again.
    const int n = List.Count();
    // With 16 positions filled n is 16, so "key0" lands there a second time.
    EXPECT_EQ(List.Rekey(3, u"key0"), n);
    EXPECT_EQ(List.KeyOf(n), u"key0");
}

TEST_F(XfLikeList, SetKeyAtReplacingAUsedEntryKeepsUsedCountTrue) {
    List.SetKeyAt(16, u"a");
    // Replacing the key of an entry already in use adds no second use, so its usage and UsedCount
    // stay at 1.
    List.SetKeyAt(16, u"b");
    EXPECT_EQ(List.UsedCount(), 1);
    EXPECT_EQ(UsageOf(16), 1);
    EXPECT_EQ(List.KeyOf(16), u"b");
}

TEST_F(XfLikeList, PackNumbersBuiltInAndUsedEntries) {
    List.SetKeyAt(16, u"a");
    List.SetKeyAt(17, u"b");
    List.SetKeyAt(18, u"c");
    List.ChangeUsage(17, 0); // b unused
    // Pack keeps the 16 built-in entries and the used a and c, 18 in all, in order; NewIndex is a
    // kept entry's place in Packed plus one, so 18 maps to 18 with c at Packed()[17], and a
    // dropped or absent index maps to 0.
    List.Pack();
    EXPECT_EQ(List.UsedCount(), 18);
    ASSERT_EQ(List.Packed().size(), 18u);
    EXPECT_EQ(List.NewIndex(0), 1);
    EXPECT_EQ(List.NewIndex(15), 16);
    EXPECT_EQ(List.NewIndex(16), 17);
    EXPECT_EQ(List.NewIndex(17), 0);
    EXPECT_EQ(List.NewIndex(18), 18);
    EXPECT_EQ(List.NewIndex(99), 0);
    EXPECT_EQ(List.Packed()[17]->Key, u"c");
    EXPECT_EQ(List.Packed()[17]->OldIndex, 18);
}

TEST_F(XfLikeList, ResetUsageAndClear) {
    List.SetKeyAt(16, u"a");
    List.AddUsage(16);
    List.ResetUsage();
    EXPECT_EQ(UsageOf(16), 0);
    EXPECT_EQ(List.UsedCount(), 0);

    // 120 entries need a capacity of 150, as room grows in steps of 50 from the starting 50.
    for (int i = 17; i < 120; ++i) {
        List.SetKeyAt(i, KeyN(i));
    }
    EXPECT_EQ(List.Capacity(), 150);
    List.Pack();
    // Clear forgets every key, the built-in ones too, and the packed list, and shrinks the room
    // back to 50, but keeps Base, FixedCount and the default key.
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.Capacity(), 50);
    EXPECT_EQ(List.UsedCount(), 0);
    EXPECT_TRUE(List.Packed().empty());
    EXPECT_EQ(List.Base(), 0);
    EXPECT_EQ(List.FixedCount(), 16);
    EXPECT_EQ(List.KeyOf(3), u"default");
    EXPECT_FALSE(List.ContainsKey(u"key3"));
}

TEST(KeyListTest, BaseOneNumbersFromOne) {
    TXLSKeyList l;
    // With Base 1 and nothing at index 0, Rekey(0, ...) releases nothing and appends at 1, then 2;
    // asking for "x" again finds 1 and gives it a second use.
    EXPECT_EQ(l.Rekey(0, u"x"), 1);
    EXPECT_EQ(l.Rekey(0, u"y"), 2);
    EXPECT_EQ(l.Rekey(0, u"x"), 1);
    EXPECT_EQ(l.KeyOf(0), u"");
    EXPECT_EQ(l.KeyOf(2), u"y");
    EXPECT_EQ(l.EntryAt(1)->Usage, 2);
    EXPECT_EQ(l.UsedCount(), 2);
    l.SetKeyAt(0, u"below base"); // no position: ignored
    EXPECT_EQ(l.Count(), 2);
}

TEST(ObjListTest, AddAppendsOrReplacesByKey) {
    TXLSObjList l;
    // A new key is appended from Base 1, while a key already present is replaced at its old
    // position, so the count stays 2 and Item(1) is the replacement.
    EXPECT_EQ(l.Add(std::make_unique<TXLSObjEntry>(u"a")), 1);
    EXPECT_EQ(l.Add(std::make_unique<TXLSObjEntry>(u"b")), 2);
    auto replacement = std::make_unique<TXLSObjEntry>(u"a");
    const TXLSObjEntry* raw = replacement.get();
    EXPECT_EQ(l.Add(std::move(replacement)), 1);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Item(1), raw);
    EXPECT_EQ(l.Item(0), nullptr);
    EXPECT_EQ(l.Item(3), nullptr);
    EXPECT_EQ(l.Item(2)->Key, u"b");
    EXPECT_EQ(l.Add(nullptr), -1);

    // Clear keeps the Base set just before it, so the next Add lands at 0.
    l.SetBase(0);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Capacity(), 50);
    EXPECT_EQ(l.Add(std::make_unique<TXLSObjEntry>(u"b")), 0);
}

TEST(ObjListTest, GrowsInStepsOfFifty) {
    TXLSObjList l;
    for (int i = 0; i < 51; ++i) {
        ASSERT_EQ(l.Add(std::make_unique<TXLSObjEntry>(KeyN(i))), i + 1);
    }
    // The 51st entry goes past the starting room of 50, which grows by 50 to 100; with Base 1 it
    // sits at index 51.
    EXPECT_EQ(l.Capacity(), 100);
    EXPECT_EQ(l.Item(51)->Key, KeyN(50));
}

TEST(StringListTest, SetStringFillsTheGapAndAddFindsIt) {
    TXLSStringList l;
    // Setting index 5 on an empty list fills 0 to 4 with empty texts, so Count is 6; Add then
    // finds a stored text and appends only new ones.
    l.SetString(5, u"five");
    EXPECT_EQ(l.Count(), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(l.GetString(i), u"") << i;
    }
    EXPECT_EQ(l.Add(u"five"), 5);
    EXPECT_EQ(l.Add(u"six"), 6);
    EXPECT_EQ(l.Count(), 7);
    EXPECT_EQ(l.GetString(-1), u"");
    EXPECT_EQ(l.GetString(7), u"");
    l.SetString(-1, u"ignored");
    EXPECT_FALSE(l.Contains(u"ignored"));
}

TEST(StringListTest, ReplacedTextKeepsItsReverseEntry) {
    TXLSStringList l;
    l.SetString(u"old", 2); // argument order of the second entry point
    // Overwriting the text at 2 keeps the reverse entry of the old text, so both texts look up 2;
    // a text never stored answers 0.
    l.SetString(2, u"new");
    EXPECT_EQ(l.GetString(2), u"new");
    EXPECT_EQ(l.IndexOf(u"old"), 2);
    EXPECT_EQ(l.IndexOf(u"new"), 2);
    EXPECT_EQ(l.IndexOf(u"absent"), 0);
}

TEST(StringListTest, GrowthFromAnInitialCount) {
    // An initial count of 164 leaves room for 50 more, 214 in all.
    TXLSStringList l(164);
    EXPECT_EQ(l.Count(), 164);
    EXPECT_EQ(l.Capacity(), 214);
    EXPECT_EQ(l.Add(u"x"), 164);
    EXPECT_EQ(l.Add(u"x"), 164);
    for (int i = 0; i < 60; ++i) {
        l.Add(KeyN(i));
    }
    EXPECT_EQ(l.Count(), 225);
    EXPECT_GE(l.Capacity(), l.Count());
    EXPECT_EQ(l.GetString(224), KeyN(59));
    l.SetString(1000, u"far");
    // Setting index 1000 needs 1001 slots, and the room becomes 1001 + 50 = 1051.
    EXPECT_EQ(l.Capacity(), 1051);
    EXPECT_EQ(l.Add(u"far"), 1000);
}

} // namespace
} // namespace xls
