// Hash tables keyed by text: hash values, bucket growth, typed tables, the sparse text array.
#include "xls/model/xlshash.h"

#include <gtest/gtest.h>

#include <string>

namespace xls {
namespace {

TEST(HashTest, HashOfKnownKeys) {
    struct Case {
        std::u16string_view Key;
        std::uint32_t Hash;
    };
    // Worked out apart from the code: h = h * 33 + unit over the UTF-16 code units, the answer
    // h + (h >> 5), all modulo 2^32. "A" is 65 + 2; "AB" is 65 * 33 + 66 = 2211, plus 69.
    const Case cases[] = {
        {u"", 0},
        {u"A", 67},
        {u"AB", 2280},
        {u"12345", 61838170},
        // h * 33 wraps modulo 2^32 after a few characters.
        {u"abcdefghij", 2247192443u},
        {u"-2147483648", 2416711468u},
        // Code units, not code points: an accented letter is one unit, an emoji two.
        {u"\u00e9t\u00e9", 265854},
        {u"\U0001F600", 1942475},
        {u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF", 3309246691u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(c.Key)));
        EXPECT_EQ(THash::HashOf(c.Key), c.Hash);
    }
    // "A" hashes to 67, and 67 & 7 is 3: the bucket it takes in a table of 8 buckets, whose Mask
    // is 7.
    EXPECT_EQ(THash::HashOf(u"A") & 7u, 3u);
}

TEST(HashTest, BareTableMakesNoEntries) {
    // A bare THash makes no entries: FindOrAdd answers nullptr and the count stays 0, unlike the
    // typed table that FindOrAdd serves further down.
    THash h;
    EXPECT_EQ(h.FindOrAdd(u"x"), nullptr);
    EXPECT_EQ(h.Count(), 0);
    EXPECT_FALSE(h.Contains(u"x"));
}

TEST(HashTest, GrowsBeforeTheNinthInsertionAndKeepsEveryKey) {
    THashInteger h;
    EXPECT_EQ(h.BucketCount(), 8u);
    EXPECT_EQ(h.Mask(), 7u);
    for (int i = 0; i < 8; ++i) {
        // TIndexKey(i).View() is the decimal text of i, which is why Find(u"3") meets the key made
        // from 3 in the next test.
        h.SetValue(TIndexKey(i).View(), i * 10);
    }
    EXPECT_EQ(h.Count(), 8);
    EXPECT_EQ(h.BucketCount(), 8u);
    // Eight buckets hold eight entries; the ninth SetValue doubles the table to 16 buckets with
    // Mask 15 before inserting, and every earlier key is still found after the rehash.
    h.SetValue(u"ninth", 99);
    EXPECT_EQ(h.BucketCount(), 16u);
    EXPECT_EQ(h.Mask(), 15u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(h.GetValue(TIndexKey(i).View()), i * 10) << i;
    }
    EXPECT_EQ(h.GetValue(u"ninth"), 99);
}

TEST(HashTest, FindOrAddOfPresentKeyStillGrowsAndAddsNothing) {
    THashInteger h;
    for (int i = 0; i < 8; ++i) {
        h.SetValue(TIndexKey(i).View(), i);
    }
    THashIntEntry* before = h.Find(u"3");
    ASSERT_NE(before, nullptr);
    // The table is full at 8 entries in 8 buckets, so FindOrAdd grows it to 16 before it looks the
    // key up, then hands back the existing entry without adding one.
    EXPECT_EQ(h.FindOrAdd(u"3"), before);
    EXPECT_EQ(h.Count(), 8);
    EXPECT_EQ(h.BucketCount(), 16u);
}

TEST(HashTest, ManyKeysOneChainPerBucketOnAverage) {
    THashInteger h;
    constexpr int n = 20000;
    for (int i = 0; i < n; ++i) {
        h.SetValue(TIndexKey(i).View(), i);
    }
    EXPECT_EQ(h.Count(), n);
    // The buckets end at least as many as the entries and a power of two, so Mask is BucketCount -
    // 1 and chains average at most one entry.
    EXPECT_GE(h.BucketCount(), static_cast<std::size_t>(n));
    EXPECT_EQ(h.BucketCount() & (h.BucketCount() - 1), 0u); // a power of two
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(h.GetValue(TIndexKey(i).View()), i);
    }
    EXPECT_FALSE(h.Contains(u"-1"));
    EXPECT_FALSE(h.Contains(u"20000"));
}

TEST(HashTest, CollidingKeysAreComparedExactly) {
    // "Aa" and "B@" collide: 65*33+97 == 66*33+64.
    ASSERT_EQ(THash::HashOf(u"Aa"), THash::HashOf(u"B@"));
    THashInteger h;
    h.SetValue(u"Aa", 1);
    h.SetValue(u"B@", 2);
    EXPECT_EQ(h.GetValue(u"Aa"), 1);
    EXPECT_EQ(h.GetValue(u"B@"), 2);
    EXPECT_EQ(h.GetValue(u"aa"), 0); // case-sensitive
    EXPECT_EQ(h.Count(), 2);
}

TEST(HashTest, GrowMovesOnlyEntriesThatChangeBucketAndKeepsOrder) {
    // Two keys that stay in bucket 0 of 16 and two that move to bucket 8, all in bucket 0 of 8.
    std::vector<std::u16string> stay;
    std::vector<std::u16string> move;
    // Scans decimal keys until it has two of each kind: the low three hash bits pick bucket 0 of
    // 8, and bit 3 then decides between bucket 0 and bucket 8 of 16.
    for (int i = 0; stay.size() < 2 || move.size() < 2; ++i) {
        const TIndexKey k(i);
        const std::uint32_t hash = THash::HashOf(k.View());
        if ((hash & 7u) != 0) {
            continue;
        }
        auto& group = (hash & 8u) == 0 ? stay : move;
        if (group.size() < 2) {
            group.emplace_back(k.View());
        }
    }
    THashInteger h;
    h.SetValue(stay[0], 1);
    h.SetValue(move[0], 2);
    h.SetValue(stay[1], 3);
    h.SetValue(move[1], 4);
    auto narrow = [](const std::u16string& w) { return std::string(w.begin(), w.end()); };
    // One chain, newest first.
    EXPECT_EQ(h.Keys(), (std::vector<std::string>{narrow(move[1]), narrow(stay[1]), narrow(move[0]),
                                                  narrow(stay[0])}));
    // Grow walks the old chain from its head: stayers remain in bucket 0 in their order, and each
    // mover is pushed to the front of bucket 8, so move[1], met first, ends up behind move[0].
    h.Grow(1);
    // Stayers keep their order in bucket 0; movers go to the front of bucket 8 one by one.
    EXPECT_EQ(h.Keys(), (std::vector<std::string>{narrow(stay[1]), narrow(stay[0]), narrow(move[0]),
                                                  narrow(move[1])}));
    EXPECT_EQ(h.GetValue(move[1]), 4);
}

TEST(HashTest, MaxBucketsStopsGrowth) {
    THashInteger h;
    // With the cap at 8 the table never grows, so 100 keys share 8 buckets in chains and are all
    // still found.
    h.SetMaxBuckets(8);
    for (int i = 0; i < 100; ++i) {
        h.SetValue(TIndexKey(i).View(), i);
    }
    EXPECT_EQ(h.BucketCount(), 8u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(h.GetValue(TIndexKey(i).View()), i);
    }
}

TEST(HashTest, KeysAreListedBucketByBucket) {
    THashInteger h;
    h.SetValue(u"A", 1);  // bucket 3
    h.SetValue(u"AB", 2); // bucket 0
    // "A" hashes to 67 and lands in bucket 3, "AB" to 2280 and lands in 0, and Keys walks the
    // buckets from 0, so "AB" comes first.
    EXPECT_EQ(h.Keys(), (std::vector<std::string>{"AB", "A"}));
}

TEST(HashTest, ClearStartsOver) {
    THashString h;
    for (int i = 0; i < 50; ++i) {
        h.SetValue(TIndexKey(i).View(), "v");
    }
    // The 50 keys had grown the table; Clear drops every entry and returns to the starting 8
    // buckets, and the table takes new keys afterwards.
    h.Clear();
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(h.BucketCount(), 8u);
    EXPECT_FALSE(h.Contains(u"3"));
    h.SetValue(u"3", "w");
    EXPECT_EQ(h.GetValue(u"3"), "w");
}

TEST(HashTest, TypedTablesAnswerNeutralValuesForAbsentKeys) {
    THashString s;
    THashInteger i;
    THashBool b;
    // Absent keys answer the empty text, 0 and false, the same values a stored key can hold.
    EXPECT_EQ(s.GetValue(u"x"), "");
    EXPECT_EQ(i.GetValue(u"x"), 0);
    EXPECT_FALSE(b.GetValue(u"x"));
    s.SetValue(u"x", "abc");
    i.SetValue(u"x", -5);
    b.SetValue(u"x", true);
    EXPECT_EQ(s.GetValue(u"x"), "abc");
    EXPECT_EQ(i.GetValue(u"x"), -5);
    EXPECT_TRUE(b.GetValue(u"x"));
    i.SetValue(u"x", 7); // overwrite, no second entry
    EXPECT_EQ(i.GetValue(u"x"), 7);
    EXPECT_EQ(i.Count(), 1);
}

TEST(WideStringArrayTest, SparseItemsByDecimalKey) {
    TWideStringArray a;
    // Items are keyed by the decimal text of the index, so Contains takes that text, down to
    // "-2147483648" for INT32_MIN, and Keys lists the texts.
    a.SetItem(7, u"seven");
    EXPECT_EQ(a.GetItem(7), u"seven");
    // An absent index answers the empty text, and HasItem tells it apart from a stored one.
    EXPECT_EQ(a.GetItem(8), u"");
    EXPECT_FALSE(a.HasItem(8));
    EXPECT_EQ(a.Keys(), std::vector<std::string>{"7"});
    a.SetItem(-3, u"neg");
    a.SetItem(INT32_MIN, u"min");
    a.SetItem(INT32_MAX, u"max");
    EXPECT_TRUE(a.Contains(u"-3"));
    EXPECT_TRUE(a.Contains(u"-2147483648"));
    EXPECT_TRUE(a.Contains(u"2147483647"));
    EXPECT_EQ(a.GetItem(INT32_MIN), u"min");
    EXPECT_EQ(a.GetItem(0), u"");
    a.SetItem(0, u"zero");
    EXPECT_TRUE(a.Contains(u"0"));
}

TEST(WideStringArrayTest, AppendBuildsATextFromPieces) {
    TWideStringArray a;
    // AppendItem adds to the text already stored at that index; appending an empty piece to a new
    // index still creates the item.
    a.AppendItem(1, u"ab");
    a.AppendItem(1, u"cd");
    a.AppendItem(2, u"");
    EXPECT_EQ(a.GetItem(1), u"abcd");
    EXPECT_TRUE(a.HasItem(2));
    EXPECT_EQ(a.GetItem(2), u"");
}

} // namespace
} // namespace xls
