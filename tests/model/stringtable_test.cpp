// The workbook's text store: reference counts, freed-index reuse, HighIndex, many texts.
#include "xls/model/stringtable.h"
#include "xls/model/xlshash.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace xls {
namespace {

std::u16string Text(int i) {
    return u"text " + std::u16string(TIndexKey(i).View());
}

TEST(StringTableTest, EqualTextsShareOneCountedEntry) {
    TXLSStringTable t;
    const int a = t.AddString(u"alpha");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(t.AddString(u"alpha"), a);
    EXPECT_EQ(t.RefCount(a), 2);
    EXPECT_EQ(t.UniqueCount(), 1);
    EXPECT_EQ(t.TotalRefs(), 2);
    const int b = t.AddString(u"Alpha"); // case-sensitive
    EXPECT_EQ(b, 2);
    EXPECT_EQ(t.IndexOf(u"alpha"), a);
    EXPECT_EQ(t.IndexOf(u"beta"), 0);

    t.ReleaseString(a);
    EXPECT_EQ(t.GetText(a), u"alpha");
    EXPECT_EQ(t.RefCount(a), 1);
    t.ReleaseString(a);
    EXPECT_EQ(t.GetText(a), u"");
    EXPECT_EQ(t.RefCount(a), 0);
    EXPECT_EQ(t.IndexOf(u"alpha"), 0);
    EXPECT_EQ(t.FreeCount(), 1);
    t.ReleaseString(a); // already free: ignored
    EXPECT_EQ(t.TotalRefs(), 1);
    EXPECT_EQ(t.UniqueCount(), 1);
}

TEST(StringTableTest, FreedIndicesAreReusedLastFreedFirst) {
    TXLSStringTable t;
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(t.AddString(Text(i)), i);
    }
    t.ReleaseString(2);
    t.ReleaseString(4);
    EXPECT_EQ(t.HighIndex(), 5);
    EXPECT_EQ(t.AddString(u"new a"), 4);
    EXPECT_EQ(t.AddString(u"new b"), 2);
    EXPECT_EQ(t.AddString(u"new c"), 6);
    EXPECT_EQ(t.GetText(4), u"new a");
    EXPECT_EQ(t.IndexOf(Text(4)), 0);
}

TEST(StringTableTest, ReleasingTheHighestEntryLowersHighIndex) {
    TXLSStringTable t;
    for (int i = 1; i <= 3; ++i) {
        t.AddString(Text(i));
    }
    t.ReleaseString(3);
    EXPECT_EQ(t.HighIndex(), 2);
    EXPECT_EQ(t.FreeCount(), 0);
    EXPECT_EQ(t.GetText(3), u""); // above HighIndex
    EXPECT_EQ(t.AddString(u"again"), 3);

    // A free entry at the top blocks further lowering: the stack keeps it.
    t.ReleaseString(2);
    t.ReleaseString(3);
    EXPECT_EQ(t.HighIndex(), 2);
    EXPECT_EQ(t.FreeCount(), 1);
    EXPECT_EQ(t.AddString(u"x"), 2);
    EXPECT_EQ(t.AddString(u"y"), 3);
}

TEST(StringTableTest, OutOfRangeIndicesAnswerNeutrally) {
    TXLSStringTable t;
    t.AddString(u"a");
    for (int index : {0, -1, 2, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(t.GetText(index), u"");
        EXPECT_EQ(t.GetWriteIndex(index), -1);
        EXPECT_EQ(t.RefCount(index), 0);
        t.ReleaseString(index);
        t.RetainString(index, index);
    }
    EXPECT_EQ(t.TotalRefs(), 1);
    EXPECT_EQ(t.RefCount(1), 1);
}

TEST(StringTableTest, EmptyTextIsATextLikeAnyOther) {
    TXLSStringTable t;
    const int e = t.AddString(u"");
    EXPECT_EQ(e, 1);
    EXPECT_EQ(t.AddString(u""), e);
    EXPECT_EQ(t.RefCount(e), 2);
    EXPECT_EQ(t.IndexOf(u""), e);
}

TEST(StringTableTest, RetainMovesAReference) {
    TXLSStringTable t;
    const int a = t.AddString(u"a");
    const int b = t.AddString(u"b");
    t.RetainString(a, b);
    EXPECT_EQ(t.RefCount(b), 2);
    EXPECT_EQ(t.GetText(a), u"");
    // A free entry is not revived as an empty, unindexed text.
    t.RetainString(0, a);
    EXPECT_EQ(t.RefCount(a), 0);
    EXPECT_EQ(t.TotalRefs(), 2);
    // Same index with a single reference: the text survives.
    const int c = t.AddString(u"c");
    t.RetainString(c, c);
    EXPECT_EQ(t.RefCount(c), 1);
    EXPECT_EQ(t.GetText(c), u"c");
}

TEST(StringTableTest, NumberForWritingSkipsFreeEntries) {
    TXLSStringTable t;
    for (int i = 1; i <= 4; ++i) {
        t.AddString(Text(i));
    }
    t.ReleaseString(2);
    t.NumberForWriting();
    EXPECT_EQ(t.GetWriteIndex(1), 0);
    EXPECT_EQ(t.GetWriteIndex(2), -1);
    EXPECT_EQ(t.GetWriteIndex(3), 1);
    EXPECT_EQ(t.GetWriteIndex(4), 2);
}

TEST(StringTableTest, ManyTextsKeepTheirIndicesThroughGrowthAndRelease) {
    TXLSStringTable t;
    constexpr int n = 70000;
    for (int i = 1; i <= n; ++i) {
        ASSERT_EQ(t.AddString(Text(i)), i);
    }
    EXPECT_EQ(t.HighIndex(), n);
    EXPECT_EQ(t.AllocatedEntries() % StringPageSize, 0);
    EXPECT_GT(t.AllocatedEntries(), n);
    EXPECT_GE(t.BucketCount(), static_cast<std::size_t>(n)); // about one entry per bucket
    EXPECT_EQ(t.HashCount(), n);
    for (int i = 1; i <= n; i += 7) {
        ASSERT_EQ(t.AddString(Text(i)), i);
        ASSERT_EQ(t.GetText(i), Text(i));
    }
    // Release every odd index once more than it was added, i.e. free them all.
    for (int i = 1; i <= n; i += 2) {
        const int refs = t.RefCount(i);
        for (int r = 0; r < refs; ++r) {
            t.ReleaseString(i);
        }
    }
    EXPECT_EQ(t.UniqueCount(), n / 2);
    EXPECT_EQ(t.HashCount(), n / 2);
    for (int i = 2; i <= n; i += 2) {
        ASSERT_EQ(t.IndexOf(Text(i)), i);
    }
    for (int i = 1; i <= n; i += 2) {
        ASSERT_EQ(t.IndexOf(Text(i)), 0);
    }
    // New texts fill the freed indices before HighIndex grows.
    const int high = t.HighIndex();
    for (int i = 0; i < n / 2; ++i) {
        const int index = t.AddString(u"new " + Text(i));
        ASSERT_LE(index, high);
        ASSERT_EQ(index % 2, 1);
    }
    EXPECT_EQ(t.FreeCount(), 0);
    EXPECT_EQ(t.AddString(u"one more"), high + 1);
}

} // namespace
} // namespace xls

namespace xls {
namespace {

// Adds and releases in a random order over a small vocabulary, with the index sized both ways
// (grown step by step, and reserved up front): every referenced text is found at its index and
// every released one is gone, however the index's runs of slots were shifted by removals.
// Texts lie in shared blocks; once much more room is freed than used, the texts in use move to
// fresh blocks. Every text must come through the move whole, under its index, findable, and a
// text added from a view of the table itself must be copied before anything moves.
TEST(StringTableTest, TextsSurviveTheReclaimOfFreedRoom) {
    TXLSStringTable t;
    const auto Long = [](int i) { return std::u16string(1000, u'a') + Text(i); };
    std::vector<int> indices;
    indices.reserve(3000);
    for (int i = 0; i < 3000; ++i) {
        indices.push_back(t.AddString(Long(i)));
    }
    for (int i = 0; i < 3000; ++i) {
        if (i % 10 != 0) {
            t.ReleaseString(indices[static_cast<std::size_t>(i)]);
        }
    }
    // A text taken from the table itself, added again as a new text: the reclaim runs inside.
    const std::u16string_view kept = t.GetText(indices[0]);
    const int copy = t.AddString(kept.substr(0, 500));
    EXPECT_EQ(t.GetText(copy), std::u16string(500, u'a'));
    for (int i = 0; i < 3000; i += 10) {
        SCOPED_TRACE(i);
        const int index = indices[static_cast<std::size_t>(i)];
        EXPECT_EQ(t.GetText(index), Long(i));
        EXPECT_EQ(t.IndexOf(Long(i)), index);
        EXPECT_EQ(t.RefCount(index), 1);
    }
    EXPECT_EQ(t.IndexOf(Long(1)), 0);
    EXPECT_EQ(t.UniqueCount(), 301);
}

// Texts that lie in shared memory are kept in place, and that memory lives as long as the table
// needs it: after its first owner lets go, and until a reclaim has copied the texts out.
TEST(StringTableTest, SharedTextsStayInPlaceWhileTheTableNeedsThem) {
    TXLSStringTable t;
    const auto Long = [](int i) { return std::u16string(1000, u'b') + Text(i); };
    std::u16string all;
    std::vector<std::size_t> starts;
    for (int i = 0; i < 3000; ++i) {
        starts.push_back(all.size());
        all += Long(i);
    }
    auto owner = std::make_shared<std::u16string>(all);
    const std::u16string_view shared(*owner);
    t.ShareTexts(owner, shared);
    std::weak_ptr<std::u16string> watch = owner;
    owner.reset();
    ASSERT_FALSE(watch.expired()); // the table holds it now

    std::vector<int> indices;
    for (int i = 0; i < 3000; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const std::u16string_view text = shared.substr(starts[at], Long(i).size());
        indices.push_back(t.AddString(text));
        EXPECT_EQ(t.GetText(indices.back()).data(), text.data()) << "copied: " << i;
    }
    // A text that lies only partly inside the shared memory is copied.
    const std::u16string outside = u"not shared";
    EXPECT_NE(t.GetText(t.AddString(outside)).data(), outside.data());

    // Freed room outgrows the texts in use: the next new text reclaims it, copying the texts out
    // of the shared memory, which is then let go.
    for (int i = 0; i < 3000; ++i) {
        if (i % 10 != 0) {
            t.ReleaseString(indices[static_cast<std::size_t>(i)]);
        }
    }
    (void)t.AddString(u"one more");
    EXPECT_TRUE(watch.expired());
    for (int i = 0; i < 3000; i += 10) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.GetText(indices[static_cast<std::size_t>(i)]), Long(i));
    }
}

TEST(StringTableTest, RandomAddsAndReleasesAgreeWithAPlainModel) {
    for (const std::size_t reserve : {std::size_t{0}, std::size_t{300}}) {
        SCOPED_TRACE(reserve);
        TXLSStringTable t;
        t.ReserveIndex(reserve);
        std::mt19937 random(11);
        std::map<std::u16string, std::pair<int, int>> model; // text -> index, references
        for (int step = 0; step < 60000; ++step) {
            const std::u16string text = Text(static_cast<int>(random() % 400));
            auto it = model.find(text);
            if (random() % 3 != 0 || it == model.end()) {
                const int index = t.AddString(text);
                if (it == model.end()) {
                    model[text] = {index, 1};
                } else {
                    ASSERT_EQ(index, it->second.first);
                    ++it->second.second;
                }
            } else {
                t.ReleaseString(it->second.first);
                if (--it->second.second == 0) {
                    model.erase(it);
                }
            }
        }
        EXPECT_EQ(t.HashCount(), static_cast<int>(model.size()));
        EXPECT_EQ(t.UniqueCount(), static_cast<int>(model.size()));
        for (int i = 0; i < 400; ++i) {
            const std::u16string text = Text(i);
            const auto it = model.find(text);
            ASSERT_EQ(t.IndexOf(text), it == model.end() ? 0 : it->second.first);
            if (it != model.end()) {
                EXPECT_EQ(t.GetText(it->second.first), text);
                EXPECT_EQ(t.RefCount(it->second.first), it->second.second);
            }
        }
    }
}

} // namespace
} // namespace xls
