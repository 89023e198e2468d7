// TXLSBlob and TXLSBlobView: getters at and beyond the end of the buffer, counted strings, the
// append side.
#include "xls/base/xlsblob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace xls {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// GetWord(1) reads bytes 0x02 then 0x03 as 0x0302, and GetSignedLong(5) reads 06 07 08 FF as
// 0xFF080706, which is negative as a signed 32-bit value.
TEST(BlobTest, GettersReadLittleEndianInsideTheBuffer) {
    const auto bytes = Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF});
    const TXLSBlob blob = TXLSBlob::FromBytes(bytes);
    EXPECT_EQ(blob.Length(), 9u);
    EXPECT_EQ(blob.GetByte(8), 0xFF);
    EXPECT_EQ(blob.GetWord(1), 0x0302);
    EXPECT_EQ(blob.GetLong(0), 0x04030201u);
    EXPECT_EQ(blob.GetSignedLong(5), static_cast<std::int32_t>(0xFF080706u));
    EXPECT_FALSE(blob.OverRead());

    // A default-constructed blob grows on append; the double written by AddDouble reads back
    // exactly at offset 0.
    TXLSBlob d;
    d.AddDouble(-1234.5625);
    EXPECT_EQ(d.GetDouble(0), -1234.5625);
    EXPECT_FALSE(d.OverRead());
}

// A field that starts or ends beyond Length() reads its missing bytes as 0 and sets the sticky
// flag, for the owned blob and for a view alike. Capacity beyond Length() does not count as
// readable.
TEST(BlobTest, ReadsBeyondLengthGiveZeroAndSetTheStickyFlag) {
    struct Case {
        const char* name;
        std::size_t offset;
        int width; // 1, 2, 4 or 8 (double)
        std::uint64_t expected;
        bool overRead;
    };
    // Each field reads its present bytes low first and fills the rest with 0: the word at 3 is
    // 0xDD then 0, giving 0x00DD, and the double at 0 keeps 0xDDCCBBAA in its low half. The
    // SIZE_MAX cases check that offset plus width does not wrap around into the buffer.
    const Case cases[] = {
        {"last byte", 3, 1, 0xDD, false},
        {"byte at Length", 4, 1, 0, true},
        {"byte far beyond", 1000000, 1, 0, true},
        {"byte at SIZE_MAX", SIZE_MAX, 1, 0, true},
        {"word ending at Length", 2, 2, 0xDDCC, false},
        {"word straddling the end", 3, 2, 0x00DD, true},
        {"long straddling the end", 1, 4, 0x00DDCCBB, true},
        {"long at SIZE_MAX - 1", SIZE_MAX - 1, 4, 0, true},
        {"double straddling the end", 0, 8, 0xDDCCBBAA, true},
    };
    const auto bytes = Bytes({0xAA, 0xBB, 0xCC, 0xDD});
    // The 60 spare bytes of capacity let the cases show that only Length() bounds the reads.
    TXLSBlob owned(64); // capacity larger than the bytes in use
    owned.AddBytes(bytes);
    ASSERT_EQ(owned.Capacity(), 64u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view per case starts with a clear flag, while the shared owned blob is cleared
        // just below instead.
        const TXLSBlobView view(bytes);
        std::uint64_t fromBlob = 0;
        std::uint64_t fromView = 0;
        owned.ClearOverRead();
        switch (c.width) {
        case 1:
            fromBlob = owned.GetByte(c.offset);
            fromView = view.GetByte(c.offset);
            break;
        case 2:
            fromBlob = owned.GetWord(c.offset);
            fromView = view.GetWord(c.offset);
            break;
        case 4:
            fromBlob = owned.GetLong(c.offset);
            fromView = view.GetLong(c.offset);
            break;
        default:
            // Comparing the double's bit pattern keeps partly zero-filled values exact and
            // comparable with the integer cases.
            fromBlob = std::bit_cast<std::uint64_t>(owned.GetDouble(c.offset));
            fromView = std::bit_cast<std::uint64_t>(view.GetDouble(c.offset));
            break;
        }
        EXPECT_EQ(fromBlob, c.expected);
        EXPECT_EQ(fromView, c.expected);
        EXPECT_EQ(owned.OverRead(), c.overRead);
        EXPECT_EQ(view.OverRead(), c.overRead);
        // The flag stays set through later good reads until cleared.
        (void)view.GetByte(0);
        EXPECT_EQ(view.OverRead(), c.overRead);
    }
}

TEST(BlobTest, StringsAreCutAtLength) {
    const auto bytes = Bytes({'a', 'b', 'c', 0x41, 0x00, 0x42});
    const TXLSBlobView view(bytes);
    EXPECT_EQ(view.GetAnsiString(0, 3), "abc");
    EXPECT_FALSE(view.OverRead());
    EXPECT_EQ(view.GetWideString(3, 3), u"A"); // the odd byte is ignored
    EXPECT_FALSE(view.OverRead());
    EXPECT_EQ(view.GetWideString(3, 4), u"A"); // the second unit would need a byte beyond the end
    EXPECT_TRUE(view.OverRead());
    view.ClearOverRead();
    // The result keeps the embedded zero byte and stops at the buffer's end, so 100 requested
    // bytes give the 2 that are present.
    EXPECT_EQ(view.GetAnsiString(4, 100), std::string("\0B", 2));
    EXPECT_TRUE(view.OverRead());
    view.ClearOverRead();
    EXPECT_EQ(view.GetAnsiString(7, 1), "");
    EXPECT_TRUE(view.OverRead());
    view.ClearOverRead();
    EXPECT_EQ(view.GetAnsiString(6, 0), ""); // an empty string right at the end is fine
    EXPECT_FALSE(view.OverRead());
}

TEST(BlobTest, ReadStringHandlesEveryLayout) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool oneByteLength;
        bool hasFlags;
        std::u16string expected;
        std::size_t endPosition;
        bool overRead;
    };
    // The position moves by the layout the count declares, not by the bytes actually present: the
    // count 5 plus two header bytes ends at 7 in a 4-byte buffer, and a missing 16-bit count with
    // its flags byte still ends at 3.
    const Case cases[] = {
        {"one-byte count, 8-bit", Bytes({2, 'h', 'i', 'x'}), true, false, u"hi", 3, false},
        {"16-bit count, 8-bit", Bytes({2, 0, 'h', 'i'}), false, false, u"hi", 4, false},
        {"flags 0: 8-bit via Windows-1252", Bytes({2, 0, 0x00, 0x80, 0xE9}), false, true,
         u"\u20AC\u00E9", 5, false},
        {"flags 1: UTF-16", Bytes({1, 1, 0x3B, 0x26}), true, true, u"\u263B", 4, false},
        {"other flag bits ignored", Bytes({1, 0xFE, 'z'}), true, true, u"z", 3, false},
        {"characters run past the end", Bytes({5, 0, 'a', 'b'}), true, true, u"ab", 7, true},
        {"count itself missing", Bytes({}), false, true, u"", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TXLSBlob blob = TXLSBlob::FromBytes(c.bytes);
        std::size_t position = 0;
        EXPECT_EQ(blob.ReadString(position, c.oneByteLength, c.hasFlags), c.expected);
        EXPECT_EQ(position, c.endPosition);
        EXPECT_EQ(blob.OverRead(), c.overRead);
    }
}

// The initial capacity of 2 is smaller than the first two words, so appends must grow the buffer.
TEST(BlobTest, WriterAppendsGrowsAndPatches) {
    TXLSBlob blob(2);
    blob.AddWord(0x0809);
    blob.AddWord(0); // size, patched below
    blob.AddLong(0xDEADBEEF);
    blob.AddAnsiString("ok");
    blob.AddWideString(u"\u00E9");
    blob.AddDouble(0.5);
    TXLSBlob tail;
    tail.AddByte(0x7F);
    blob.AddBlob(tail);
    // The patched size covers everything after the first two words: 21 bytes in all minus 4 gives
    // 17.
    EXPECT_TRUE(blob.PutWord(2, static_cast<std::uint16_t>(blob.Length() - 4)));
    EXPECT_FALSE(blob.PutLong(blob.Length() - 2, 1)); // would run past Length
    EXPECT_GE(blob.Capacity(), blob.Length());

    // AddAnsiString writes its bytes with no count, AddWideString writes little-endian UTF-16, and
    // 0.5 is the double 0x3FE0000000000000 stored low byte first.
    const auto expected = Bytes({0x09, 0x08, 17, 0, 0xEF, 0xBE, 0xAD, 0xDE, 'o',  'k', 0xE9,
                                 0x00, 0,    0,  0, 0,    0,    0,    0xE0, 0x3F, 0x7F});
    ASSERT_EQ(blob.Length(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), blob.Bytes().begin()));

    // A length beyond the capacity stops at the capacity instead of growing the buffer.
    blob.SetLength(1000);
    EXPECT_EQ(blob.Length(), blob.Capacity());
    blob.SetLength(4);
    EXPECT_EQ(blob.Length(), 4u);
    EXPECT_EQ(blob.GetLong(2), 17u); // bytes beyond the new Length read as 0
    EXPECT_TRUE(blob.OverRead());
}

TEST(BlobTest, ViewSubRangeStaysInsideItsParent) {
    const auto bytes = Bytes({1, 2, 3, 4, 5});
    const TXLSBlobView view(bytes);
    // The range asked for runs past the parent, so it is cut to the 2 bytes that remain and the
    // parent view records the over-read.
    const TXLSBlobView sub = view.Sub(3, 10);
    EXPECT_TRUE(view.OverRead());
    EXPECT_EQ(sub.Length(), 2u);
    EXPECT_EQ(sub.GetWord(0), 0x0504);
    // The sub-view's own length bounds its reads, so offset 2 reads 0 and sets the sub-view's
    // flag.
    EXPECT_EQ(sub.GetByte(2), 0);
    EXPECT_TRUE(sub.OverRead());
}

} // namespace
} // namespace xls
