// The shared string table: strings cut by CONTINUE records, width switches, runs and phonetic
// blocks that cross record boundaries, and hostile counts.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"

#include <gtest/gtest.h>

namespace xls::test {
namespace {

// Book is declared before Reader, so it exists when the reader is constructed on it. Both stay
// alive after the read so that tests can query SSTString and the workbook's cells.
struct TSstRead {
    TXLSRef<TXLSWorkbook> Book = TXLSWorkbook::Create();
    std::unique_ptr<TXLSReader> Reader = std::make_unique<TXLSReader>(*Book);
    int Result = 0;
};

// Reads a workbook whose globals hold the SST group given as pieces (record, CONTINUE, ...).
std::unique_ptr<TSstRead> ReadSst(const std::vector<std::string>& pieces,
                                  const std::string& sheet = {}) {
    auto r = std::make_unique<TSstRead>();
    // The first piece becomes the SST record and each later piece a CONTINUE record.
    const std::string globals = TBiffBuilder().Pieces(rtSST, pieces).Stream();
    const std::string stream = MakeWorkbookStream(0x0600, {"S"}, {sheet}, globals);
    r->Result = r->Reader->ReadStream(AsBytes(stream));
    return r;
}

// The total and unique string counts are both set to the same value.
std::string SstHeader(std::uint32_t unique) {
    return TBytes().U32(unique).U32(unique).Data();
}

TEST(SstTest, StringsAndLabelSst) {
    const std::string body =
        SstHeader(3) + TBytes().Str16("a", true).Str16("bb", true).Str16("", true).Data();
    const std::string sheet =
        TBiffBuilder().LabelSst(0, 0, 0, 1).LabelSst(1, 0, 0, 2).LabelSst(2, 0, 0, 3).Stream();
    auto r = ReadSst({body}, sheet);
    ASSERT_EQ(r->Result, xrOk);
    EXPECT_EQ(r->Reader->SSTCount, 3);
    EXPECT_EQ(r->Reader->SSTString(1), u"a");
    EXPECT_EQ(r->Reader->SSTString(2), u"bb");
    EXPECT_EQ(r->Reader->SSTString(3), u"");
    // A second view over the same workbook lets the cells be read through the usual helper.
    TReadResult view;
    view.Book = r->Book;
    EXPECT_EQ(view.Value(1, 1, 1), TXLSValue::Text(u"bb"));
    EXPECT_EQ(view.Value(1, 2, 1), TXLSValue::Text(u""));
    // A string number beyond the table gives an empty text cell.
    EXPECT_EQ(view.Value(1, 3, 1), TXLSValue::Text(u""));
}

TEST(SstTest, StringsCutByContinueRecords) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::u16string first;
        std::u16string second;
    };
    // Character counts count characters, not bytes. Each CONTINUE piece that goes on inside a
    // string's characters begins with a flags byte that sets the width for the rest. In the first
    // case, 3 of the 5 characters are UTF-16 and the last 2 are 8-bit.
    const Case cases[] = {
        {"UTF-16 continues as 8-bit after a flags byte of 0",
         {SstHeader(2) + TBytes().U16(5).U8(1).Wide(u"\u0391\u0392\u0393").Data(),
          TBytes().U8(0).Raw("de").Str16("z", true).Data()},
         u"\u0391\u0392\u0393de",
         u"z"},
        {"8-bit continues as UTF-16",
         {SstHeader(2) + TBytes().U16(4).U8(0).Raw("ab").Data(),
          TBytes().U8(1).Wide(u"\u00e9\u4e2d").Str16("z", true).Data()},
         u"ab\u00e9\u4e2d",
         u"z"},
        {"cut over three records",
         {SstHeader(2) + TBytes().U16(6).U8(0).Raw("ab").Data(), TBytes().U8(0).Raw("cd").Data(),
          TBytes().U8(1).Wide(u"ef").Str16("z", true).Data()},
         u"abcdef",
         u"z"},
        {"header at the very end of a record, characters in the next",
         {SstHeader(2) + TBytes().U16(2).U8(0).Data(),
          TBytes().U8(0).Raw("ab").Str16("z", true).Data()},
         u"ab",
         u"z"},
        {"rich text cut in its characters, runs in the next record",
         {SstHeader(2) + TBytes().U16(4).U8(0x08).U16(2).Raw("ab").Data(),
          TBytes().U8(0).Raw("cd").U32(0x00010000).U32(0x00030002).Str16("z", true).Data()},
         u"abcd",
         u"z"},
        {"runs of a whole string reach into the next record",
         {SstHeader(2) + TBytes().U16(2).U8(0x08).U16(2).Raw("ab").U32(1).U16(0).Data(),
          TBytes().U16(0).Str16("z", true).Data()},
         u"ab",
         u"z"},
        {"phonetic block of 10 bytes",
         {SstHeader(2) +
          TBytes().U16(2).U8(0x04).U32(10).Raw("ab").Zeros(10).Str16("z", true).Data()},
         u"ab",
         u"z"},
        {"phonetic block split over the boundary, rich and phonetic together",
         {SstHeader(2) + TBytes().U16(2).U8(0x0D).U16(1).U32(10).Wide(u"ab").U32(0).Zeros(3).Data(),
          TBytes().Zeros(7).Str16("z", true).Data()},
         u"ab",
         u"z"},
    };
    // In the last case, flags 0x0D combine UTF-16, one run of 4 bytes and a 10-byte phonetic
    // block. 3 bytes of that block are in the first record and 7 in the next, and all of them must
    // be skipped before "z".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ReadSst(c.pieces);
        ASSERT_EQ(r->Result, xrOk);
        EXPECT_EQ(r->Reader->SSTCount, 2);
        EXPECT_EQ(r->Reader->SSTString(1), c.first);
        EXPECT_EQ(r->Reader->SSTString(2), c.second);
    }
}

TEST(SstTest, TableEndsEarly) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        int count;
        std::u16string last; // text of entry count + 1 (the unfinished string), if any
    };
    // count is the number of strings read whole. Where a string was cut off with its characters
    // read, those characters are kept as entry count + 1. In the first case "de" is never added,
    // because the empty CONTINUE ends the table first.
    const Case cases[] = {
        {"an empty CONTINUE record ends the table",
         {SstHeader(3) + TBytes().Str16("a", true).U16(4).U8(0).Raw("bc").Data(), "",
          TBytes().U8(0).Raw("de").Str16("f", true).Data()},
         1,
         u"bc"},
        {"a string header that does not fit in its record",
         {SstHeader(3) + TBytes().Str16("a", true).U16(4).Data(),
          TBytes().U8(0).Raw("bcde").Data()},
         1,
         u""},
        {"a run count that does not fit",
         {SstHeader(2) + TBytes().Str16("a", true).U16(1).U8(0x08).Data()},
         1,
         u""},
        {"more strings announced than present",
         {SstHeader(1000) + TBytes().Str16("a", true).Str16("b", true).Data()},
         2,
         u""},
        {"fewer strings announced than present",
         {SstHeader(1) + TBytes().Str16("a", true).Str16("b", true).Data()},
         1,
         u""},
        {"characters run out with the last record",
         {SstHeader(2) + TBytes().Str16("a", true).U16(40).U8(1).Wide(u"xy").Data()},
         1,
         u"xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ReadSst(c.pieces);
        ASSERT_EQ(r->Result, xrOk);
        EXPECT_EQ(r->Reader->SSTCount, c.count);
        EXPECT_EQ(r->Reader->SSTString(1), u"a");
        EXPECT_EQ(r->Reader->SSTString(static_cast<std::uint32_t>(c.count) + 1), c.last);
    }
}

TEST(SstTest, HugeAnnouncedCountsAllocateNothingTheBytesDoNotBack) {
    // Only one string is present, so storage must follow the bytes read, not the announced count,
    // for each of these values.
    for (const std::uint32_t unique : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(unique);
        auto r = ReadSst({SstHeader(unique) + TBytes().Str16("a", true).Data()});
        ASSERT_EQ(r->Result, xrOk);
        EXPECT_LE(r->Reader->SSTSize(), 1u);
    }
    // A record too short to hold the count reads as 0 strings.
    auto tiny = ReadSst({"\x01\x02"});
    EXPECT_EQ(tiny->Result, xrOk);
    EXPECT_EQ(tiny->Reader->SSTCount, 0);
}

TEST(SstTest, LongTableOverManyContinueRecords) {
    // 3000 strings of 30 characters, cut every 8224 bytes like real writers do (anywhere inside a
    // string's characters, with a flags byte in front of the rest).
    std::string all;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 3000; ++i) {
        std::string s = "string-" + std::to_string(i);
        s.resize(30, static_cast<char>('a' + i % 26));
        expected.emplace_back(s.begin(), s.end());
        all += TBytes().Str16(s, true).Data();
    }
    std::vector<std::string> pieces{SstHeader(3000)};
    std::size_t at = 0;
    // Each string takes 33 bytes: a 2-byte count, a flags byte and 30 8-bit characters.
    std::size_t inString = 0; // offset inside the current string's 33 bytes
    while (at < all.size()) {
        // Each record body is limited to 8224 bytes. The first piece already holds the 8-byte
        // header, and every later piece may hold a flags byte, so room is measured against the
        // piece as it stands.
        const std::size_t room = 8224 - pieces.back().size();
        std::size_t take = std::min(room, all.size() - at);
        // Never cut inside a string's 3-byte header.
        const std::size_t endOffset = (inString + take) % 33;
        // A cut 1 or 2 bytes into a string would split its count or flags byte. Taking endOffset
        // fewer bytes moves the cut back to the string's start, so inString is only ever 0 or at
        // least 3.
        if (at + take < all.size() && endOffset > 0 && endOffset < 3) {
            take -= endOffset;
        }
        pieces.back() += all.substr(at, take);
        at += take;
        inString = (inString + take) % 33;
        if (at < all.size()) {
            // A cut inside the characters needs a flags byte of 0 in front of the rest, while a
            // cut at a string boundary starts the next record empty.
            pieces.emplace_back(inString >= 3 ? std::string(1, '\0') : std::string());
        }
    }
    // 3000 × 33 bytes is about 99000 bytes, which must be spread over more than ten records for
    // the test to cover many boundaries.
    ASSERT_GT(pieces.size(), 10u);
    auto r = ReadSst(pieces);
    ASSERT_EQ(r->Result, xrOk);
    ASSERT_EQ(r->Reader->SSTCount, 3000);
    for (std::uint32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(r->Reader->SSTString(i + 1), expected[i]) << i;
    }
}

} // namespace
} // namespace xls::test
