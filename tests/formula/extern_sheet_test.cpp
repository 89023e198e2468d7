// The external sheet reference table: EXTERNSHEET records, find-or-add, resolution after sheets
// are deleted, formula sheet texts and the writer's numbering.
#include <gtest/gtest.h>

#include "tests/formula/formula_test_util.h"
#include "xls/base/xlsblob.h"

namespace {

using lumatick::test::TFakeSheets;
using lumatick::test::TTokens;

// Version arguments for ReadExternSheet. Per the last case below, a record read with Biff5 leaves
// no entry that resolves.
constexpr std::uint16_t Biff5 = 0x0500;
constexpr std::uint16_t Biff8 = 0x0600;

// The positions Resolve answers, "none" when it fails.
std::string Resolved(const xls::TXLSExternSheet& table, std::int32_t index) {
    // Seeded with a value no sheet position takes. A success that left first and last unwritten
    // would then show up as -7 in the compared text.
    std::int32_t first = -7;
    std::int32_t last = -7;
    // Any result other than 1 counts as failure and prints as "none".
    if (table.Resolve(index, first, last) != 1) {
        return "none";
    }
    // For example, a range over the second and third sheets prints "2..3". A single sheet prints
    // its number twice, as in "1..1".
    return std::to_string(first) + ".." + std::to_string(last);
}

// Sheets is declared before Table, so it is constructed before Table takes its address. The
// fixture is only ever used as a local, so that pointer stays valid for the fixture's lifetime.
struct TExternFixture {
    TFakeSheets Sheets{{u"Sheet1", u"Sheet2", u"Sheet3"}};
    xls::TXLSExternSheet Table{&Sheets};
};

TEST(ExternSheet, ReadsBiff8EntriesOfThisWorkbookOnly) {
    // Expected[i] is the answer for reference index i + 1. Indices past the end of the list are
    // not checked.
    struct TCase {
        const char* Name;
        TTokens Record;
        std::uint16_t Version;
        std::vector<std::string> Expected; // Resolved(1), Resolved(2), ...
    };
    // Each record is a 16-bit count followed by raw entry bytes. The damaged cases (a count larger
    // than the data, a cut-off last entry, a count with nothing behind it, a short or empty
    // record) must still be accepted. Entries that lie whole in the record must resolve, and
    // nothing past them may resolve. An entry for another workbook gives no reference.
    const TCase cases[] = {
        {"this workbook and another",
         TTokens{}.U16(3).Raw({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1, 0, 0, 0, 0, 0}),
         Biff8,
         {"1..1", "2..3", "none"}},
        {"first sheet after last", TTokens{}.U16(1).Raw({0, 0, 2, 0, 0, 0}), Biff8, {"1..3"}},
        {"sheet beyond the workbook",
         TTokens{}.U16(2).Raw({0, 0, 5, 0, 5, 0, 0, 0, 1, 0, 1, 0}),
         Biff8,
         {"none", "2..2"}},
        {"count beyond the record",
         TTokens{}.U16(500).Raw({0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0}),
         Biff8,
         {"1..1", "3..3", "none"}},
        {"partial entry at the end",
         TTokens{}.U16(2).Raw({0, 0, 1, 0, 1, 0, 0, 0, 2}),
         Biff8,
         {"2..2", "none"}},
        {"count 0xFFFF with nothing behind it", TTokens{}.U16(0xFFFF), Biff8, {"none"}},
        {"record shorter than the count", TTokens{}.U8(1), Biff8, {"none"}},
        {"empty record", TTokens{}, Biff8, {"none"}},
        {"biff5 record is ignored", TTokens{}.U16(1).Raw({0, 0, 0, 0, 0, 0}), Biff5, {"none"}},
    };
    // A fresh fixture per case keeps entries of one record out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExternFixture fx;
        // Exactly sized, so the sanitizer build sees a read past the record.
        const std::vector<std::uint8_t> record = c.Record.Bytes;
        // ReadExternSheet returns 1 even for empty, truncated or BIFF5 records. Their damage shows
        // only as references that resolve to "none".
        EXPECT_EQ(fx.Table.ReadExternSheet(record, c.Version), 1);
        for (std::size_t i = 0; i < c.Expected.size(); ++i) {
            // Reference indices start at 1, for the first entry the record held.
            EXPECT_EQ(Resolved(fx.Table, static_cast<std::int32_t>(i + 1)), c.Expected[i])
                << "reference " << i + 1;
        }
    }
}

// The same kind of record passed as a TXLSBlob rather than a byte vector is read the same way.
// LastIndex then counts the single entry read.
TEST(ExternSheet, ReadsTheRecordBuffer) {
    TExternFixture fx;
    const auto blob = xls::TXLSBlob::FromBytes(TTokens{}.U16(1).Raw({0, 0, 1, 0, 2, 0}).Bytes);
    EXPECT_EQ(fx.Table.ReadExternSheet(blob, Biff8), 1);
    EXPECT_EQ(Resolved(fx.Table, 1), "2..3");
    EXPECT_EQ(fx.Table.LastIndex(), 1);
}

TEST(ExternSheet, FindOrAddAndExplicitIndices) {
    TExternFixture fx;
    auto& t = fx.Table;
    // An index of -1 means find an entry for these sheets or add one; the first entry added gets
    // index 1.
    const auto a = t.AddSheetRange(-1, 2, 2);
    EXPECT_EQ(a, 1);
    // A repeated lookup returns the existing index instead of adding a duplicate, and an index of
    // 0 behaves the same as -1.
    EXPECT_EQ(t.AddSheetRange(-1, 2, 2), a);
    EXPECT_EQ(t.AddSheetRange(0, 2, 2), a);
    // The order of the two sheets does not matter.
    const auto b = t.AddSheetRange(-1, 3, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(t.AddSheetRange(-1, 1, 3), b);
    EXPECT_EQ(Resolved(t, b), "1..3");
    // An explicit index adds a further entry, which then answers for those sheets.
    EXPECT_EQ(t.AddSheetRange(7, 2, 2), 7);
    EXPECT_EQ(t.LastIndex(), 7);
    // Find-or-add now answers with the newest entry, 7, while index 1 still resolves to "2..2".
    EXPECT_EQ(t.AddSheetRange(-1, 2, 2), 7);
    EXPECT_EQ(Resolved(t, a), "2..2");
    // A new entry after an explicit index takes LastIndex + 1, here 8.
    EXPECT_EQ(t.AddSheetRange(-1, 3, 3), 8);
    // By names: an empty last name means one sheet; unknown names fail.
    EXPECT_EQ(t.AddByNames(-1, u"Sheet3", u""), 8);
    EXPECT_EQ(t.AddByNames(-1, u"Sheet3", u"Sheet3"), 8);
    EXPECT_EQ(t.AddByNames(-1, u"Nope", u""), -1);
    EXPECT_EQ(t.AddByNames(-1, u"Sheet1", u"Nope"), -1);
    EXPECT_EQ(t.AddByNames(-1, u"sheet1", u""), -1); // names compare exactly
    // Sheet positions outside 1..3, here 4 and 0, are refused with -1 rather than added.
    EXPECT_EQ(t.AddSheetRange(-1, 4, 4), -1);
    EXPECT_EQ(t.AddSheetRange(-1, 0, 1), -1);
    // Index 0, a negative index and index 3 (in the gap below the explicit 7) all resolve to
    // nothing.
    EXPECT_EQ(Resolved(t, 0), "none");
    EXPECT_EQ(Resolved(t, 3), "none");
    EXPECT_EQ(Resolved(t, -1), "none");
}

// Resolve answers against the directory as it is after the deletion. An entry whose first or last
// sheet is gone fails. The ends of any other entry shift down past the removed sheet: 1..3 with
// sheet 2 removed becomes 1..2, and 3..3 becomes 2..2.
TEST(ExternSheet, DeletedSheetsNoLongerResolve) {
    TExternFixture fx;
    auto& t = fx.Table;
    const auto second = t.AddSheetRange(-1, 2, 2);
    const auto third = t.AddSheetRange(-1, 3, 3);
    const auto both = t.AddSheetRange(-1, 2, 3);
    const auto firstToThird = t.AddSheetRange(-1, 1, 3);
    fx.Sheets.Delete(2);
    EXPECT_EQ(Resolved(t, second), "none");
    EXPECT_EQ(Resolved(t, third), "2..2");
    EXPECT_EQ(Resolved(t, both), "none");
    EXPECT_EQ(Resolved(t, firstToThird), "1..2");
}

// Names are quoted, and a range prints as 'first':'last'. A successful call replaces the output
// string rather than appending to it. An unknown index returns -1 and leaves the string untouched.
TEST(ExternSheet, SheetText) {
    TExternFixture fx;
    auto& t = fx.Table;
    std::u16string text = u"unchanged";
    EXPECT_EQ(t.SheetText(t.AddSheetRange(-1, 2, 3), text), 1);
    EXPECT_EQ(text, u"'Sheet2':'Sheet3'");
    EXPECT_EQ(t.SheetText(t.AddSheetRange(-1, 1, 1), text), 1);
    EXPECT_EQ(text, u"'Sheet1'");
    text = u"unchanged";
    EXPECT_EQ(t.SheetText(99, text), -1);
    EXPECT_EQ(text, u"unchanged");
}

// With no sheet directory, adding fails. ReadExternSheet still returns 1 but keeps no entries, so
// Count stays 0.
TEST(ExternSheet, WithoutSheetDirectoryEverythingFails) {
    xls::TXLSExternSheet t;
    EXPECT_EQ(t.AddSheetRange(-1, 1, 1), -1);
    EXPECT_EQ(t.AddByNames(-1, u"Sheet1", u""), -1);
    EXPECT_EQ(t.ReadExternSheet(TTokens{}.U16(1).Raw({0, 0, 0, 0, 0, 0}).Bytes, Biff8), 1);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(Resolved(t, 1), "none");
}

// After the deletion, RenumberForWriting drops entry b, whose sheet is gone. It numbers the
// survivors from 1 in table order: a becomes 1 and c becomes 2. WriteIndexOf maps table indices to
// these numbers and answers -1 for dropped or unknown indices. ResolveWritten takes the written
// numbers.
TEST(ExternSheet, WriterNumbering) {
    TExternFixture fx;
    auto& t = fx.Table;
    const auto a = t.AddSheetRange(-1, 1, 1);
    const auto b = t.AddSheetRange(-1, 2, 2);
    const auto c = t.AddSheetRange(-1, 3, 3);
    fx.Sheets.Delete(2);
    t.RenumberForWriting();
    EXPECT_EQ(t.WriteCount(), 2);
    EXPECT_EQ(t.WriteIndexOf(a), 1);
    EXPECT_EQ(t.WriteIndexOf(b), -1);
    EXPECT_EQ(t.WriteIndexOf(c), 2);
    EXPECT_EQ(t.WriteIndexOf(42), -1);
    EXPECT_EQ(t.WriteOrder(), (std::vector<std::int32_t>{a, c}));
    std::int32_t first = 0;
    std::int32_t last = 0;
    // Written number 2 is entry c, whose sheet moved from position 3 to 2.
    ASSERT_EQ(t.ResolveWritten(2, first, last), 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);
    // Number 3 is past WriteCount, and 0 is below the first number, so both fail.
    EXPECT_EQ(t.ResolveWritten(3, first, last), -1);
    EXPECT_EQ(t.ResolveWritten(0, first, last), -1);
    // Find looks up by table index. The stored positions of c now read 2..2, so renumbering also
    // updated the entry itself.
    const auto* item = t.Find(c);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FirstPosition, 2);
    EXPECT_EQ(item->LastPosition, 2);
}

} // namespace
