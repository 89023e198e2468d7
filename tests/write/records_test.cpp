// Record-level checks of the writer where the format is easy to get wrong: RK exactness, SST
// strings cut at a CONTINUE (the flags byte rule, a header never parted from its first
// character), EXTSST positions, MERGEDCELLS split at the record limit, BOUNDSHEET offsets, the
// FORMULA token limit with STRING after a text result, and 255 sheets with 3-D references.
#include "tests/write/write_fixture.h"
#include "xls/write/xlswrite_records.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace xls::writetest {
namespace {

using lumatick::test::TempDir;

// Compares doubles by bit pattern, so -0 and +0 count as different, and so do two NaNs with
// different payloads, where == would not tell them apart.
std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// Traced from the table: the low two bits of an RK are flags, bit 1 for the integer form and bit 0
// for divided by 100. 1.0 is 1 << 2 | 2 = 0x6. 1.23 is 123 << 2 | 3 = 0x1EF. 0.125 keeps the top
// 32 bits of its double, 0x3FC00000, with both flags clear.
TEST(RkEncoding, TakesTheFirstExactFormAndRefusesTheRest) {
    struct Case {
        double Value;
        bool Encodes;
        // Read only when Encodes is true; for refused values it stays 0 and is never compared.
        std::uint32_t Rk;
    };
    // The integer form holds a signed 30-bit value, so it covers -2^29 to 2^29 - 1. -2^29 becomes
    // 0x80000000 | 2. 2^29 falls outside that range and only fits as a truncated double.
    const Case cases[] = {
        {1.0, true, 0x00000006},         // integer before the truncated double 0x3FF00000
        {100.0, true, 0x00000192},       // integer
        {-1.0, true, 0xFFFFFFFE},        // negative integer
        {1.23, true, 0x000001EF},        // 123 hundredths
        {0.5, true, 0x000000CB},         // 50 hundredths come before the truncated double
        {0.125, true, 0x3FC00000},       // truncated double
        {536870911.0, true, 0x7FFFFFFE}, // 2^29 - 1, the largest integer form
        {-536870912.0, true, 0x80000002},
        {536870912.0, true, 0x41C00000}, // 2^29: beyond the integer form, a truncated double
        {0.1 * 3, false, 0},             // 0.30000000000000004: no form is exact
        {1.0 / 3.0, false, 0},
        {1e300, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0}, // never an RK, however exact
        {std::numeric_limits<double>::infinity(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        // Zeroed first so nothing indeterminate is left when EncodeRK refuses the value; the value
        // is not checked in that case.
        std::uint32_t rk = 0;
        EXPECT_EQ(EncodeRK(c.Value, rk), c.Encodes);
        if (c.Encodes) {
            EXPECT_EQ(rk, c.Rk);
        }
    }
    // -0 keeps its sign: only a form that decodes to -0 itself will do.
    std::uint32_t rk = 0;
    // Encoding -0 is allowed but not required. The integer form 0 would decode to +0 and fail the
    // bit comparison below.
    if (EncodeRK(-0.0, rk)) {
        EXPECT_EQ(Bits(DecodeRK(rk)), Bits(-0.0));
    }
}

TEST(RkEncoding, EveryEncodedNumberDecodesToTheSameBits) {
    // A fixed seed makes each run draw the same 800,000 values, so any failure can be reproduced.
    std::mt19937_64 random(7);
    // Draws from -100,000,000 to 100,000,000. Divided by 100, that is up to a million with two
    // decimals. Taken as whole numbers, every value is well inside the ±2^29 integer form.
    std::uniform_int_distribution<int> cents(-100000000, 100000000);
    int encoded = 0;
    // Four kinds per round: hundredths, whole numbers, doubles whose low 32 bits are zero (always
    // exact as a truncated double unless they are NaN or infinity), and fully random doubles.
    for (int i = 0; i < 200000; ++i) {
        // Hundredths (the common money values), whole numbers and arbitrary bit patterns.
        const double values[] = {cents(random) / 100.0, static_cast<double>(cents(random)),
                                 std::bit_cast<double>(random() & 0xFFFFFFFF00000000ull),
                                 std::bit_cast<double>(random())};
        for (const double v : values) {
            std::uint32_t rk = 0;
            if (EncodeRK(v, rk)) {
                ++encoded;
                // Bit equality rather than ==, so a sign or NaN difference cannot slip through.
                // ASSERT stops at the first bad value instead of flooding the log.
                ASSERT_EQ(Bits(DecodeRK(rk)), Bits(v)) << v;
            }
        }
    }
    // Whole numbers always encode, and the third kind fails only on its rare NaN or infinity
    // patterns, so those two give just under 400,000. Passing the bar therefore also needs the
    // hundredths to encode.
    EXPECT_GT(encoded, 400000);
}

// The SST of the texts, parsed from the stream: (records of SST and its CONTINUEs, EXTSST).
struct TSstLayout {
    // The SST record followed by its CONTINUE records, in stream order.
    std::vector<TRecord> Pieces;
    TRecord ExtSst;
};

// Writes only the SST and EXTSST for `texts`, with 7 as the first count field. The counts test
// below reads that 7 at U32(0) and the number of strings at U32(4).
TSstLayout WriteSstOnly(const std::vector<std::u16string>& texts) {
    TXLSStreamWriter w;
    w.Zeros(100); // the SST does not start at position 0 in a real stream
    std::vector<std::u16string_view> views(texts.begin(), texts.end());
    WriteSST(w, 7, views);
    EXPECT_FALSE(w.Failed());
    TSstLayout layout;
    // Parses only what follows the 100-byte pad. Each Position is then shifted back to a stream
    // position, because EXTSST stores stream positions.
    for (TRecord& r : Records(std::span(w.Data()).subspan(100))) {
        r.Position += 100;
        if (r.Id == rtExtSST) {
            layout.ExtSst = r;
        } else {
            layout.Pieces.push_back(r);
        }
    }
    return layout;
}

TEST(SstWriting, CompressedStringCrossingTheLimitGoesOnAfterAFlagsByte) {
    // 8 bytes of counts, then a string of 3 + 8000 bytes, then one of 3 + 1000: the second one's
    // header fits the first record (8011 + 3 <= 8224) and its characters are cut after 210.
    const std::vector<std::u16string> texts = {std::u16string(8000, u'a'),
                                               std::u16string(1000, u'b'), u"after"};
    const TSstLayout layout = WriteSstOnly(texts);
    ASSERT_EQ(layout.Pieces.size(), 2u);
    EXPECT_EQ(layout.Pieces[0].Id, rtSST);
    // 8 + 8003 + 3 + 210 bytes fill the record exactly to the limit.
    EXPECT_EQ(layout.Pieces[0].Body.size(), BiffMaxBody);
    EXPECT_EQ(layout.Pieces[0].U32(0), 7u);
    EXPECT_EQ(layout.Pieces[0].U32(4), 3u);
    // In the CONTINUE, Body[0] is the flags byte (0, compressed), Body[1..790] are the rest of the
    // 'b's, and "after" starts at 791: count 5, flags at 793, then 'a' at 794.
    const TRecord& cont = layout.Pieces[1];
    EXPECT_EQ(cont.Id, BiffContinueId);
    // The flags byte for the rest of the characters, then 790 'b', then the next string whole.
    ASSERT_GE(cont.Body.size(), 1u + 790 + 3 + 5);
    EXPECT_EQ(cont.Body[0], 0x00);
    EXPECT_EQ(cont.Body[1], 'b');
    EXPECT_EQ(cont.Body[790], 'b');
    EXPECT_EQ(cont.U16(791), 5u);
    EXPECT_EQ(cont.Body[793], 0x00);
    EXPECT_EQ(cont.Body[794], 'a');
}

TEST(SstWriting, Utf16StringNeverSplitsACharacterAndRepeatsItsFlag) {
    // 8 + 3 bytes, then UTF-16 characters: 4106 fit (8212 bytes), leaving one byte, which
    // cannot hold a character: the record ends at 8223 bytes.
    const std::vector<std::u16string> texts = {std::u16string(5000, u'\u0416')};
    const TSstLayout layout = WriteSstOnly(texts);
    ASSERT_EQ(layout.Pieces.size(), 2u);
    EXPECT_EQ(layout.Pieces[0].Body.size(), 8223u);
    // Offset 10 is the first string's flags byte, after the 8 count bytes and its 2-byte length;
    // 0x01 marks UTF-16.
    EXPECT_EQ(layout.Pieces[0].Body[10], 0x01);
    const TRecord& cont = layout.Pieces[1];
    // The 894 characters that did not fit, 2 bytes each, after a repeated 0x01 flags byte.
    EXPECT_EQ(cont.Body.size(), 1u + 2 * (5000 - 4106));
    EXPECT_EQ(cont.Body[0], 0x01);
    EXPECT_EQ(cont.U16(1), 0x0416u);
}

TEST(SstWriting, HeaderWithoutRoomForItsFirstCharacterStartsTheNextRecord) {
    // The first string leaves exactly 4 bytes: a compressed string's header and first character
    // fit (3 + 1), a UTF-16 one's do not (3 + 2), and then it starts the CONTINUE whole, with no
    // flags byte before it.
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        const std::u16string second = wide ? u"\u0416\u0416" : u"zz";
        // 8209 compressed characters: 8 + 3 + 8209 = 8220 bytes, leaving 4 before the 8224 limit.
        const std::vector<std::u16string> texts = {std::u16string(8224 - 8 - 3 - 4, u'a'), second};
        const TSstLayout layout = WriteSstOnly(texts);
        ASSERT_EQ(layout.Pieces.size(), 2u);
        const TRecord& cont = layout.Pieces[1];
        // A UTF-16 header needs 3 + 2 bytes, so the first record stops at 8220. The CONTINUE then
        // opens with the whole header: length 2 at offset 0 and flags 0x01 at offset 2.
        if (wide) {
            EXPECT_EQ(layout.Pieces[0].Body.size(), 8224u - 4);
            EXPECT_EQ(cont.U16(0), 2u);
            EXPECT_EQ(cont.Body[2], 0x01);
        } else {
            // The compressed header and first 'z' take the last 4 bytes, so the second 'z' follows
            // alone after its flags byte.
            EXPECT_EQ(layout.Pieces[0].Body.size(), 8224u);
            EXPECT_EQ(cont.Body[0], 0x00); // the flags byte of the rest: one character
            EXPECT_EQ(cont.Body.size(), 2u);
        }
    }
}

TEST(SstWriting, ExtSstPointsAtEachBucketsFirstString) {
    std::vector<std::u16string> texts;
    texts.reserve(3000);
    for (int i = 0; i < 3000; ++i) {
        // Each string is 0 to 36 'x' plus U+00E9, which still fits one byte, so every string is
        // stored compressed and takes 3 + length bytes.
        texts.push_back(std::u16string(static_cast<std::size_t>(i % 37), u'x') + u"\u00E9");
    }
    const TSstLayout layout = WriteSstOnly(texts);
    ASSERT_GT(layout.Pieces.size(), 1u);
    // Strings per bucket: 3000 / 128 + 1 = 24, which gives ceil(3000 / 24) = 125 buckets of 8
    // bytes after the 2-byte count.
    const std::uint32_t perBucket = 3000 / 128 + 1;
    ASSERT_EQ(layout.ExtSst.U16(0), perBucket);
    const std::size_t buckets = (3000 + perBucket - 1) / perBucket;
    ASSERT_EQ(layout.ExtSst.Body.size(), 2 + 8 * buckets);
    // Walk the strings through the pieces to know where each begins.
    std::vector<std::pair<std::size_t, std::size_t>> starts; // (stream position, piece start)
    std::size_t piece = 0;
    // The first string starts after the SST's two 4-byte counts.
    std::size_t at = 8;
    for (int i = 0; i < 3000; ++i) {
        // A string that starts exactly at a record's end opens the next record with its header,
        // with no flags byte before it.
        if (at >= layout.Pieces[piece].Body.size()) {
            ++piece;
            at = 0;
        }
        // +4 skips the record's id and length. The piece's own position is kept so the in-record
        // offset can be checked.
        starts.emplace_back(layout.Pieces[piece].Position + 4 + at, layout.Pieces[piece].Position);
        const std::size_t n = layout.Pieces[piece].U16(at);
        at += 3 + n; // compressed: U+00E9 fits a byte
        // A string that runs past a record's end continues in the next one after a flags byte,
        // which is why at becomes 1 + over. The loop repeats in case the rest crosses another
        // boundary.
        while (at > layout.Pieces[piece].Body.size()) {
            const std::size_t over = at - layout.Pieces[piece].Body.size();
            ++piece;
            at = 1 + over; // the flags byte, then the rest
        }
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        SCOPED_TRACE(b);
        // Bucket b begins with string b * 24. Its entry holds the stream position at offset 2 + 8b
        // and that position's distance from its record's start at 6 + 8b.
        const auto& [position, pieceStart] = starts[b * perBucket];
        EXPECT_EQ(layout.ExtSst.U32(2 + 8 * b), position);
        EXPECT_EQ(layout.ExtSst.U16(6 + 8 * b), position - pieceStart);
    }
}

TEST(SstWriting, TextsRoundTripThroughTheReader) {
    // Long, wide, empty and repeated texts in cells survive a save and a read.
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    IXLSWorksheet& sheet = *book->WorkSheets().SheetAt(1);
    // Texts chosen for the edge cases: empty, ASCII, Latin-1, CJK, 9000 characters that span
    // several CONTINUEs, and a UTF-16 run followed by ASCII.
    std::vector<std::u16string> texts = {u"",
                                         u"plain",
                                         u"caf\u00E9",
                                         u"\u65E5\u672C",
                                         std::u16string(9000, u'q'),
                                         std::u16string(6000, u'\u0416') + u"end"};
    for (int i = 0; i < 2000; ++i) {
        texts.push_back(u"t" + std::u16string(static_cast<std::size_t>(i % 50), u'-') +
                        (i % 3 == 0 ? u"\u20AC" : u""));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        sheet.StoreText(static_cast<int>(i), 0, texts[i], 0);
        // Every text goes into two cells, so the read-back must resolve repeated texts as well as
        // single ones.
        sheet.StoreText(static_cast<int>(i), 1, texts[i], 0); // the same text again
    }
    TempDir dir;
    TXLSRef<TXLSWorkbook> copy = SaveAndReopen(*book, dir);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (int col = 0; col < 2; ++col) {
            const TXLSValue v = ValueAt(*copy, 1, static_cast<int>(i), col);
            ASSERT_EQ(v.Kind(), TXLSValueKind::vkText) << i;
            ASSERT_EQ(v.AsText(), texts[i]) << i;
        }
    }
}

TEST(MergedCellsWriting, ManyAreasGoIntoSeveralRecordsNeverContinued) {
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    IXLSWorksheet& sheet = *book->WorkSheets().SheetAt(1);
    for (int i = 0; i < 2500; ++i) {
        // One area per even row, spanning columns 0 to 1 + i % 3, i.e. 2 to 4 columns.
        sheet.MergeArea(2 * i, 0, 2 * i, 1 + i % 3);
    }
    const std::vector<TRecord> records = Records(Stream(*book));
    const std::vector<TRecord> merged = RecordsOf(records, rtMergedCells);
    // Three records means 2500 lies above two records' worth of MergedAreasPerRecord and at most
    // three.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].U16(0), MergedAreasPerRecord);
    EXPECT_EQ(merged[1].U16(0), MergedAreasPerRecord);
    EXPECT_EQ(merged[2].U16(0), 2500 - 2 * MergedAreasPerRecord);
    for (const TRecord& r : merged) {
        // A count, then 8 bytes per area; a body of exactly this size shows the areas were not
        // spilled into a CONTINUE.
        EXPECT_EQ(r.Body.size(), 2 + 8 * r.U16(0));
    }
    EXPECT_TRUE(RecordsOf(records, BiffContinueId).empty());

    TempDir dir;
    TXLSRef<TXLSWorkbook> copy = SaveAndReopen(*book, dir);
    std::vector<TXLSArea> areas = copy->WorkSheets().SheetAt(1)->CellHeap().MergedAreas();
    ASSERT_EQ(areas.size(), 2500u);
    TXLSArea area;
    ASSERT_TRUE(copy->WorkSheets().SheetAt(1)->CellHeap().FindMergedArea(4998, 1, area));
    // The last area, i = 2499, is on row 4998 and ends at column 1 + 2499 % 3 = 1.
    EXPECT_EQ(area, (TXLSArea{4998, 0, 4998, 1 + 2499 % 3}));
}

TEST(BoundSheetWriting, OffsetsPointAtEachSheetsBof) {
    TXLSRef<TXLSWorkbook> book = NewBook(3);
    // A name with a non-ASCII character, checked after the reopen.
    book->WorkSheets().SheetAt(2)->SetName(u"Zweite \u00C4");
    book->WorkSheets().SheetAt(1)->StoreNumber(0, 0, 1.5, 0);
    book->WorkSheets().SheetAt(3)->StoreText(4, 4, u"x", 0);
    const std::vector<std::uint8_t> stream = Stream(*book);
    const std::vector<TRecord> records = Records(stream);
    const std::vector<TRecord> bound = RecordsOf(records, rtBoundSheet);
    ASSERT_EQ(bound.size(), 3u);
    std::size_t previous = 0;
    for (const TRecord& r : bound) {
        // A BOUNDSHEET starts with the stream offset of its sheet's BOF.
        const std::size_t offset = r.U32(0);
        // Ensures the 8 bytes inspected below lie inside the stream.
        ASSERT_LT(offset + 8, stream.size());
        // Sheets are written in order, so the offsets must strictly increase.
        EXPECT_GT(offset, previous);
        previous = offset;
        // Record id 0x0809 in little-endian order.
        EXPECT_EQ(stream[offset], 0x09);
        EXPECT_EQ(stream[offset + 1], 0x08);
        EXPECT_EQ(stream[offset + 6], 0x10); // worksheet substream
        EXPECT_EQ(stream[offset + 7], 0x00);
    }
    TempDir dir;
    TXLSRef<TXLSWorkbook> copy = SaveAndReopen(*book, dir);
    ASSERT_EQ(copy->WorkSheets().Count(), 3);
    EXPECT_EQ(copy->WorkSheets().SheetAt(2)->Name(), u"Zweite \u00C4");
    EXPECT_EQ(ValueAt(*copy, 1, 0, 0), TXLSValue::Number(1.5));
    EXPECT_EQ(ValueAt(*copy, 3, 4, 4), TXLSValue::Text(u"x"));
}

TEST(FormulaWriting, TextResultIsFollowedByStringAndLongTokensBecomeTheValue) {
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    IXLSWorksheet& sheet = *book->WorkSheets().SheetAt(1);
    // 5000 UTF-16 characters; the formula A1&A1 doubles that to 10,000, whose 20,000 bytes cannot
    // fit in one record.
    sheet.StoreText(0, 0, std::u16string(5000, u'\u0416'), 0);
    sheet.StoreFormula(0, 1, Compile(*book, u"A1&A1"), 0); // 10,000 wide characters
    // "1+1+...": 3 + 4 bytes a term. 449 terms fit 1800 bytes of tokens, 451 do not.
    const auto sum = [](int terms) {
        std::u16string text = u"1";
        for (int i = 1; i < terms; ++i) {
            text += u"+1";
        }
        return text;
    };
    sheet.StoreFormula(1, 0, Compile(*book, sum(449)), 0);
    sheet.StoreFormula(2, 0, Compile(*book, sum(451)), 0);
    TXLSWriteReport report;
    const std::vector<TRecord> records = Records(Stream(*book, &report));
    // The two cells kept as formulas are A1&A1 and the 449-term sum. The 451-term sum goes over
    // the token limit and is written as its value only.
    EXPECT_EQ(report.Formulas, 2u);
    EXPECT_EQ(report.FormulasAsValues, 1u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Only the formula on row 0 has a text result.
        if (records[i].Id != rtFormula || records[i].U16(0) != 0) {
            continue;
        }
        // Text result: kind 0 with 0xFFFF on top, then STRING right after, continued.
        EXPECT_EQ(records[i].U16(12), 0xFFFFu);
        ASSERT_LT(i + 2, records.size());
        EXPECT_EQ(records[i + 1].Id, rtString);
        // The STRING holds the full character count, then flags 0x01. The CONTINUE that carries
        // the rest repeats that flags byte.
        EXPECT_EQ(records[i + 1].U16(0), 10000u);
        EXPECT_EQ(records[i + 1].Body[2], 0x01);
        EXPECT_EQ(records[i + 2].Id, BiffContinueId);
        EXPECT_EQ(records[i + 2].Body[0], 0x01);
    }
    TempDir dir;
    TXLSRef<TXLSWorkbook> copy = SaveAndReopen(*book, dir);
    EXPECT_EQ(ValueAt(*copy, 1, 0, 1), TXLSValue::Text(std::u16string(10000, u'\u0416')));
    EXPECT_EQ(ValueAt(*copy, 1, 1, 0), TXLSValue::Number(449));
    EXPECT_EQ(ValueAt(*copy, 1, 2, 0), TXLSValue::Number(451));
    IXLSWorksheet& copied = *copy->WorkSheets().SheetAt(1);
    // The formula that fit is read back as a formula cell; the one that did not is a plain number.
    EXPECT_EQ(copied.CellHeap().FindCell(1, 0)->Kind(), TXLSCellKind::ckFormula);
    EXPECT_EQ(copied.CellHeap().FindCell(2, 0)->Kind(), TXLSCellKind::ckNumber);
}

TEST(FormulaWriting, AFailedResultCachesTheErrorTheCellShows) {
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    IXLSWorksheet& sheet = *book->WorkSheets().SheetAt(1);
    const struct {
        std::u16string_view Formula;
        std::uint8_t Error;
        std::u16string_view Shown;
    } cases[] = {
        {u"1/0", 0x07, u"#DIV/0!"},
        // Floating-point faults: a logarithm of 0 and an overflow.
        {u"LOG10(0)", 0x24, u"#NUM!"},
        {u"10^300*10^300", 0x24, u"#NUM!"},
        {u"1+\"a\"", 0x0F, u"#VALUE!"},
    };
    // Row r gets case r, so the row in each FORMULA record picks its expected error.
    for (int row = 0; row < 4; ++row) {
        sheet.StoreFormula(row, 0, Compile(*book, cases[row].Formula), 0);
    }
    int seen = 0;
    for (const TRecord& r : Records(Stream(*book))) {
        if (r.Id != rtFormula) {
            continue;
        }
        const std::size_t row = r.U16(0);
        SCOPED_TRACE(row);
        ASSERT_LT(row, std::size(cases));
        EXPECT_EQ(r.U16(12), 0xFFFFu);
        // Result kind at offset 6 and error code at offset 8, both inside the 0xFFFF-topped
        // result.
        EXPECT_EQ(r.Body[6], 2); // an error
        EXPECT_EQ(r.Body[8], cases[row].Error);
        // The cached code must match the error the original sheet shows for the cell.
        EXPECT_EQ(sheet.CellDisplay(static_cast<int>(row), 0).Text, cases[row].Shown);
        ++seen;
    }
    EXPECT_EQ(seen, 4);
}

TEST(WorkbookWriting, TwoHundredFiftyFiveSheetsWithThreeDReferences) {
    TXLSRef<TXLSWorkbook> book = NewBook(255);
    for (int p = 1; p <= 255; ++p) {
        IXLSWorksheet& sheet = *book->WorkSheets().SheetAt(p);
        sheet.StoreNumber(0, 0, p, 0);
        if (p > 1) {
            // Sheet p's B1 is Sheet1!A1 + p = 1 + p, e.g. 78 on sheet 77.
            sheet.StoreFormula(0, 1, Compile(*book, u"Sheet1!A1+A1"), 0);
        }
    }
    // Sum of every sheet's A1, 1 + 2 + ... + 255 = 32,640.
    book->WorkSheets().SheetAt(255)->StoreFormula(1, 0, Compile(*book, u"SUM(Sheet1:Sheet255!A1)"),
                                                  0);
    book->WorkSheets().SheetAt(200)->Activate();
    const std::vector<TRecord> records = Records(Stream(*book));
    ASSERT_EQ(RecordsOf(records, rtBoundSheet).size(), 255u);
    // A single SUPBOOK, whose first field is the sheet count, 255.
    ASSERT_EQ(RecordsOf(records, rtSupBook).size(), 1u);
    EXPECT_EQ(RecordsOf(records, rtSupBook)[0].U16(0), 255u);
    const std::vector<TRecord> window1 = RecordsOf(records, rtWindow1);
    ASSERT_EQ(window1.size(), 1u);
    // The active tab is zero-based, so sheet 200 is stored as 199.
    EXPECT_EQ(window1[0].U16(10), 199u);

    TempDir dir;
    TXLSRef<TXLSWorkbook> copy = SaveAndReopen(*book, dir);
    ASSERT_EQ(copy->WorkSheets().Count(), 255);
    EXPECT_EQ(copy->ActiveSheet(), copy->WorkSheets().SheetAt(200));
    EXPECT_EQ(copy->WorkSheets().SheetAt(255)->Name(), u"Sheet255");
    EXPECT_EQ(ValueAt(*copy, 77, 0, 1), TXLSValue::Number(78));
    EXPECT_EQ(ValueAt(*copy, 255, 1, 0), TXLSValue::Number(255.0 * 256.0 / 2.0));
}

TEST(WorkbookWriting, CellKindsFormatsAndSettingsComeBack) {
    TXLSRef<TXLSWorkbook> book = NewBook(2);
    IXLSWorksheet& sheet = *book->WorkSheets().SheetAt(1);
    TXLSXFList& xfs = book->XFList();
    const int dateXF = xfs.SetNumberFormat(15, u"yyyy-mm-dd", false);
    const int boldXF = xfs.SetFont(
        15, std::u16string(u"00C87FFF") + u"1" + u"0000" + u"00" + u"00" + u"00" + u"00" + u"Arial",
        false);
    // A row of neighbouring RK numbers (MULRK), blanks (MULBLANK), a NUMBER, a date.
    for (int c = 0; c < 10; ++c) {
        sheet.StoreNumber(0, c, c * 1.25, 0);
        sheet.StoreBlank(1, c, boldXF);
    }
    // 0.1 * 3 has no exact RK form, so it is the only NUMBER record. The date and the -7 both fit
    // RK.
    sheet.StoreNumber(2, 0, 0.1 * 3, 0);
    sheet.StoreNumber(2, 1, 45000.5, dateXF);
    sheet.StoreNumber(65535, 255, -7, 0);
    sheet.Columns().SetColumns(3, 5, 5000, boldXF, true);
    sheet.Rows().SetRow(4, 600, false, true, boldXF, true);
    sheet.FreezePanes(2, 1, 2, 1);
    sheet.Protection().Protected = true;
    sheet.Protection().PasswordHash = 0xCBEB;
    sheet.PageSetup().LeftHeader = u"left";
    sheet.PageSetup().RightFooter = u"page &P";
    sheet.PageSetup().RowBreaks = {10, 20};
    TXLSCustomHyperlink link;
    link.LinkKind = 0;
    link.FirstRow = link.LastRow = 3;
    link.Address = u"https://example.org/";
    link.Description = u"example";
    link.Tooltip = u"tip";
    sheet.Hyperlinks().push_back(link);
    book->Protection().Protected = true;
    ASSERT_EQ(book->SetPaletteColor(8, 0x123456), xrOk);
    TXLSWriteReport report;
    const std::vector<TRecord> records = Records(Stream(*book, &report));
    EXPECT_EQ(RecordsOf(records, rtMulRk).size(), 1u);
    EXPECT_EQ(RecordsOf(records, rtMulBlank).size(), 1u);
    EXPECT_EQ(RecordsOf(records, rtNumber).size(), 1u);
    EXPECT_EQ(RecordsOf(records, rtPalette).size(), 1u);
    const std::vector<TRecord> dims = RecordsOf(records, rtDimensions);
    ASSERT_EQ(dims.size(), 2u);
    // Sheet 1 uses the last row and column, so its DIMENSIONS give 65,536 rows and 256 columns as
    // one-past-the-end values. The empty sheet 2 gives 0.
    EXPECT_EQ(dims[0].U32(4), 65536u);
    EXPECT_EQ(dims[0].U16(10), 256u);
    EXPECT_EQ(dims[1].U32(4), 0u);
    // Ten numbers, ten blanks, and the three single cells on rows 2 and 65535.
    EXPECT_EQ(report.Cells, 10u + 10u + 3u);

    TempDir dir;
    TXLSRef<TXLSWorkbook> copy = SaveAndReopen(*book, dir);
    IXLSWorksheet& s = *copy->WorkSheets().SheetAt(1);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(s.ReadValue(0, c), TXLSValue::Number(c * 1.25));
    }
    EXPECT_EQ(s.ReadValue(2, 0), TXLSValue::Number(0.1 * 3));
    EXPECT_EQ(s.ReadValue(2, 1), TXLSValue::Date(45000.5));
    EXPECT_EQ(s.ReadValue(65535, 255), TXLSValue::Number(-7));
    // Checks through cell (1, 3), a blank given boldXF, that the same font index and its bold flag
    // come back.
    EXPECT_EQ(copy->XFList().GetFontIndex(s.EffectiveXF(1, 3)),
              book->XFList().GetFontIndex(boldXF));
    EXPECT_TRUE(
        copy->XFList().Fonts().Describe(copy->XFList().GetFontIndex(s.EffectiveXF(1, 3))).Bold);
    // Column 4 lies inside the 3 to 5 range that was set hidden with width 5000.
    EXPECT_TRUE(s.Columns().ColumnHidden(4));
    EXPECT_EQ(s.Columns().Find(5)->Width, 5000);
    EXPECT_TRUE(s.Rows().FindRow(4)->HasXF);
    EXPECT_EQ(s.Rows().FindRow(4)->Height, 600);
    EXPECT_TRUE(s.Panes().Frozen);
    EXPECT_EQ(s.Panes().FrozenRows, 2);
    EXPECT_EQ(s.Panes().FrozenCols, 1);
    EXPECT_EQ(s.Protection().PasswordHash, 0xCBEB);
    EXPECT_EQ(s.PageSetup().LeftHeader, u"left");
    EXPECT_EQ(s.PageSetup().RightFooter, u"page &P");
    EXPECT_EQ(s.PageSetup().RowBreaks, (std::vector<int>{10, 20}));
    ASSERT_EQ(s.Hyperlinks().size(), 1u);
    EXPECT_EQ(s.Hyperlinks()[0].Address, u"https://example.org/");
    EXPECT_EQ(s.Hyperlinks()[0].Description, u"example");
    EXPECT_EQ(s.Hyperlinks()[0].Tooltip, u"tip");
    EXPECT_TRUE(copy->Protection().Protected);
    EXPECT_EQ(copy->PaletteColor(8), 0x123456u);
}

TEST(WorkbookWriting, NotesAreLeftOutAndCounted) {
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    IXLSWorksheet& sheet = *book->WorkSheets().SheetAt(1);
    sheet.StoreNumber(0, 0, 1, 0);
    sheet.ForceComment(0, 0)->Text = u"a note";
    TXLSWriteReport report;
    (void)Stream(*book, &report);
    // One cell with a note, so one dropped note.
    EXPECT_EQ(report.NotesDropped, 1u);
}

} // namespace
} // namespace xls::writetest
