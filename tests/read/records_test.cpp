// The record stream: CONTINUE grouping, result codes, the BOF/EOF substream machine, RK numbers.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace xls::test {
namespace {

std::string Cells(std::initializer_list<double> values) {
    TBiffBuilder b;
    int col = 0;
    for (double v : values) {
        b.Number(0, col++, 0, v);
    }
    return b.Stream();
}

// Reverses the order of the sectors of the compound file's first big stream "Workbook" on disk
// (the data moved along, the chain rewritten), so that the stream reads the same but no two of
// its sectors follow each other: every record that crosses a 512-byte boundary crosses runs.
std::string ScatterWorkbookSectors(std::string file) {
    const auto get32 = [&file](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 4; i-- > 0;) {
            v = (v << 8) | static_cast<unsigned char>(file[at + i]);
        }
        return v;
    };
    const auto set32 = [&file](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            file[at + i] = static_cast<char>(v >> (8 * i));
        }
    };
    const auto offset = [](std::uint32_t sector) { return (std::size_t{sector} + 1) * 512; };
    const std::size_t fat = offset(get32(0x4C)); // one FAT sector is enough here
    std::size_t entry = 0;
    for (std::size_t id = 0; id < 4 && entry == 0; ++id) {
        const std::size_t at = offset(get32(0x30)) + std::size_t{128} * id;
        if (file.compare(at, 16, std::string("W\0o\0r\0k\0b\0o\0o\0k\0", 16)) == 0) {
            entry = at;
        }
    }
    std::vector<std::uint32_t> chain;
    for (std::uint32_t s = get32(entry + 0x74); s < 0xFFFFFFFA;
         s = get32(fat + std::size_t{4} * s)) {
        chain.push_back(s);
    }
    std::vector<std::string> data;
    data.reserve(chain.size());
    for (const std::uint32_t s : chain) {
        data.push_back(file.substr(offset(s), 512));
    }
    std::vector<std::uint32_t> places(chain.rbegin(), chain.rend());
    for (std::size_t i = 0; i < places.size(); ++i) {
        file.replace(offset(places[i]), 512, data[i]);
        set32(fat + std::size_t{4} * places[i], i + 1 < places.size() ? places[i + 1] : 0xFFFFFFFE);
    }
    set32(entry + 0x74, places.front());
    return file;
}

TEST(RecordStreamTest, RecordsCrossingRunsOfSectorsReadAsInOneRun) {
    TBiffBuilder sheet;
    for (int row = 0; row < 400; ++row) {
        sheet.Number(row, 0, 0, row * 1.5).Label(row, 1, 0, "text " + std::to_string(row), true);
    }
    const std::string stream = MakeWorkbookStream(0x0600, {"Sheet1"}, {sheet.Stream()});
    const std::string file = lumatick::test::MakeCompoundFile({{"Workbook", stream}});
    const std::string scattered = ScatterWorkbookSectors(file);
    ASSERT_NE(scattered, file);

    TXLSOleStorage root;
    ASSERT_EQ(OpenRootStorage(AsBytes(scattered), root), xrOk);
    TXLSOleStream workbook;
    ASSERT_EQ(root.OpenStream(u"Workbook", workbook), xrOk);
    EXPECT_GT(workbook.Pieces().size(), 20u);
    std::string joined;
    for (const auto piece : workbook.Pieces()) {
        joined.append(piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, stream);

    TReadResult whole;
    whole.Result = ReadWorkbookMemory(*whole.Book, AsBytes(file), whole.Format);
    TReadResult pieces;
    pieces.Result = ReadWorkbookMemory(*pieces.Book, AsBytes(scattered), pieces.Format);
    ASSERT_EQ(whole.Result, 1);
    EXPECT_EQ(pieces.Result, 1);
    for (int row = 1; row <= 400; ++row) {
        EXPECT_EQ(pieces.Value(1, row, 1), TXLSValue::Number((row - 1) * 1.5)) << row;
        EXPECT_EQ(pieces.Value(1, row, 2), whole.Value(1, row, 2)) << row;
    }
}

// A sheet of nothing but the records read one after the other in a run (ROW, NUMBER, RK,
// LABELSST, MULRK, FORMULA, LABEL, BLANK), its sectors scattered: a record that crosses into the
// next run of sectors, or whose next header lies there, must be read from the joined bytes.
TEST(RecordStreamTest, RunsOfCellRecordsAcrossRunsOfSectors) {
    TBiffBuilder globals;
    globals.Sst({"north", "east", "south", "west", "centre"});
    TBiffBuilder sheet;
    for (int row = 0; row < 300; ++row) {
        const auto rk = static_cast<std::uint32_t>(row * 2) << 2 | 0x02; // an integer RK
        TBytes mulRk;
        mulRk.U16(static_cast<std::uint16_t>(row)).U16(3);
        for (int i = 0; i < 1 + row % 4; ++i) {
            mulRk.U16(0).U32(static_cast<std::uint32_t>(row + i) << 2 | 0x02);
        }
        mulRk.U16(static_cast<std::uint16_t>(3 + row % 4));
        // =row+1: two integer tokens and an addition.
        const TBytes formula = TBytes()
                                   .U16(static_cast<std::uint16_t>(row))
                                   .U16(8)
                                   .U16(0)
                                   .F64(0)
                                   .U16(0)
                                   .U32(0)
                                   .U16(7)
                                   .U8(0x1E)
                                   .U16(static_cast<std::uint16_t>(row))
                                   .U8(0x1E)
                                   .U16(1)
                                   .U8(0x03);
        // A custom height of 200 + row twips.
        const TBytes rowRecord = TBytes()
                                     .U16(static_cast<std::uint16_t>(row))
                                     .U16(0)
                                     .U16(10)
                                     .U16(static_cast<std::uint16_t>(200 + row))
                                     .U16(0)
                                     .U16(0)
                                     .U32(0x40u);
        sheet.Record(rtRow, rowRecord)
            .Number(row, 0, 0, row * 1.25)
            .Rk(row, 1, 0, rk)
            .LabelSst(row, 2, 0, static_cast<std::uint32_t>(row % 5))
            .Record(rtMulRk, mulRk)
            .Record(rtFormula, formula)
            .Label(row, 9, 0, "label " + std::to_string(row), true)
            .Blank(row, 10, 15);
    }
    const std::string stream =
        MakeWorkbookStream(0x0600, {"Sheet1"}, {sheet.Stream()}, globals.Stream());
    const std::string file = lumatick::test::MakeCompoundFile({{"Workbook", stream}});
    const std::string scattered = ScatterWorkbookSectors(file);
    ASSERT_NE(scattered, file);
    const char16_t* const names[] = {u"north", u"east", u"south", u"west", u"centre"};
    for (const std::string* bytes : {&file, &scattered}) {
        SCOPED_TRACE(bytes == &file ? "one run" : "scattered");
        TReadResult r;
        r.Result = ReadWorkbookMemory(*r.Book, AsBytes(*bytes), r.Format);
        ASSERT_EQ(r.Result, xrOk);
        for (int row = 0; row < 300; ++row) {
            SCOPED_TRACE(row);
            ASSERT_EQ(r.Value(1, row + 1, 1), TXLSValue::Number(row * 1.25));
            ASSERT_EQ(r.Value(1, row + 1, 2), TXLSValue::Number(row * 2));
            ASSERT_EQ(r.Value(1, row + 1, 3), TXLSValue::Text(names[row % 5]));
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(r.Value(1, row + 1, 4 + i),
                          i <= row % 4 ? TXLSValue::Number(row + i) : TXLSValue());
            }
            ASSERT_EQ(r.Value(1, row + 1, 9), TXLSValue::Number(row + 1));
            const std::string label = "label " + std::to_string(row);
            ASSERT_EQ(r.Value(1, row + 1, 10),
                      TXLSValue::Text(std::u16string(label.begin(), label.end())));
            const TXLSCellRef* blank = r.Sheet(1)->CellHeap().FindCell(row, 10);
            ASSERT_NE(blank, nullptr);
            ASSERT_EQ(blank->XF, 15);
            const TXLSRowInfo* info = r.Sheet(1)->Rows().FindRow(row);
            ASSERT_NE(info, nullptr);
            ASSERT_EQ(info->Height, 200 + row);
        }
    }
}

TEST(RecordStreamTest, ResultCodes) {
    const std::string globals =
        TBiffBuilder().Bof(0x0600, bkGlobals).BoundSheet("S", true).Eof().Stream();
    struct Case {
        const char* name;
        std::string stream;
        int result;
        int sheets;
    };
    const Case cases[] = {
        {"ends after last EOF", globals + TBiffBuilder().Bof(0x0600, 0x10).Eof().Stream(), 1, 1},
        {"zero filler after last EOF",
         globals + TBiffBuilder().Bof(0x0600, 0x10).Eof().Stream() + std::string(4099, '\0'), 1, 1},
        {"fragment of 3 bytes after last EOF",
         globals + TBiffBuilder().Bof(0x0600, 0x10).Eof().Stream() + "\x03\x02\x01", 1, 1},
        {"stream ends inside a worksheet",
         globals + TBiffBuilder().Bof(0x0600, 0x10).Number(0, 0, 0, 1).Stream(), 100, 1},
        {"stream ends inside the globals", TBiffBuilder().Bof(0x0600, bkGlobals).Stream(), 100, 0},
        {"body shorter than its header says", globals + std::string("\x03\x02\x0E\x00\x00\x00", 6),
         -1, 1},
        {"first BOF is a worksheet", TBiffBuilder().Bof(0x0600, bkWorksheet).Eof().Stream(), -1, 0},
        {"globals BOF of version 0x0400",
         TBiffBuilder().Bof(0x0400, bkGlobals).BoundSheet("S", false).Eof().Stream(), -1, 0},
        {"BIFF5 globals", TBiffBuilder().Bof(0x0500, bkGlobals).Eof().Stream(), 1, 0},
        {"empty stream", std::string(), 1, 0},
        {"no BOF at all", TBiffBuilder().Number(0, 0, 0, 1).Stream(), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TReadResult r = ReadBiff(c.stream);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.SheetCount(), c.sheets);
    }
}

TEST(RecordStreamTest, CellsReadBeforeTheStreamEndsStay) {
    const std::string stream =
        MakeWorkbookStream(0x0600, {"A"}, {}) +
        TBiffBuilder().Bof(0x0600, bkWorksheet).Number(0, 0, 0, 7).Number(1, 0, 0, 8).Stream();
    const TReadResult r = ReadBiff(stream);
    EXPECT_EQ(r.Result, xrStreamEnded);
    EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Number(7));
    // The last record is handled too: the end of the stream completes its group.
    EXPECT_EQ(r.Value(1, 2, 1), TXLSValue::Number(8));
}

TEST(RecordStreamTest, BrokenBodyStillLetsTheRecordBeforeItBeHandled) {
    const std::string head = MakeWorkbookStream(0x0600, {"A"}, {}) +
                             TBiffBuilder().Bof(0x0600, bkWorksheet).Number(0, 0, 0, 5).Stream();
    // A NUMBER header announcing 14 bytes with 2 present: the NUMBER before it is stored.
    const TReadResult broken = ReadBiff(head + std::string("\x03\x02\x0E\x00\x01\x00", 6));
    EXPECT_EQ(broken.Result, xrFailed);
    EXPECT_EQ(broken.Value(1, 1, 1), TXLSValue::Number(5));
    // A broken CONTINUE belongs to the group before it, which is then never handled.
    const TReadResult brokenContinue = ReadBiff(head + std::string("\x3C\x00\x0E\x00\x01\x00", 6));
    EXPECT_EQ(brokenContinue.Result, xrFailed);
    EXPECT_TRUE(brokenContinue.Value(1, 1, 1).IsNull());
}

TEST(RecordStreamTest, ShortBofIsIgnored) {
    // A 4-byte "globals BOF" changes nothing: the cell records after it are outside any substream.
    TBiffBuilder b;
    b.Record(rtBOF, TBytes().U16(0x0600).U16(bkGlobals).Data());
    b.BoundSheet("Lost", true).Eof();
    b.Raw(MakeWorkbookStream(0x0600, {"Kept"}, {""}));
    const TReadResult r = ReadBiff(b.Stream());
    EXPECT_EQ(r.Result, xrOk);
    ASSERT_EQ(r.SheetCount(), 1);
    EXPECT_EQ(r.Sheet(1)->Name(), u"Kept");
}

TEST(RecordStreamTest, ContinueGrouping) {
    // The SST handler sees its record and both CONTINUE records as one group: the third string
    // lives in the second CONTINUE record.
    std::string sst = TBytes().U32(3).U32(3).Str16("a", true).Data();
    const std::string s2 = TBytes().Str16("bb", true).Data();
    const std::string s3 = TBytes().Str16("ccc", true).Data();
    TBiffBuilder globals;
    globals.Pieces(rtSST, {sst, s2, s3});
    // A CONTINUE record after the globals EOF joins the EOF's group and is ignored with it.
    const std::string sheet = TBiffBuilder().LabelSst(0, 0, 0, 2).Stream();
    std::string stream = MakeWorkbookStream(0x0600, {"S"}, {}, globals.Stream());
    stream +=
        TBiffBuilder().Record(rtContinue, "xyz").Bof(0x0600, bkWorksheet).Raw(sheet).Eof().Stream();
    // A CONTINUE record at the very start forms a group of its own, taken by no handler.
    const TReadResult r = ReadBiff(TBiffBuilder().Record(rtContinue, "\x09\x08").Stream() + stream);
    EXPECT_EQ(r.Result, xrOk);
    EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Text(u"ccc"));
}

TEST(RecordStreamTest, FileFormatFollowsTheGlobalsVersion) {
    for (const std::uint16_t version : {std::uint16_t{0x0500}, std::uint16_t{0x0600}}) {
        SCOPED_TRACE(version);
        const TReadResult r = ReadOneSheet(Cells({1}), version);
        EXPECT_EQ(r.Result, xrOk);
        EXPECT_EQ(r.Format, version == 0x0600 ? 2 : 1);
    }
    // The format is left alone when the read fails.
    TReadResult failed;
    failed.Format = 42;
    failed.Result = ReadWorkbookStream(
        *failed.Book, AsBytes(TBiffBuilder().Bof(0x0600, 0x10).Stream()), failed.Format);
    EXPECT_EQ(failed.Result, xrFailed);
    EXPECT_EQ(failed.Format, 42);
}

TEST(SubstreamTest, ChartAndMacroSheetsAreSkippedAndDoNotCountAsWorksheets) {
    TBiffBuilder b;
    b.Bof(0x0600, bkGlobals)
        .BoundSheet("Data", true)
        .BoundSheet("Chart1", true, 2)
        .BoundSheet("Macro1", true, 1)
        .BoundSheet("More", true)
        .Eof();
    b.Bof(0x0600, bkWorksheet).Number(0, 0, 0, 1).Eof();
    b.Bof(0x0600, bkChart).Number(0, 0, 0, 99).Eof();
    b.Bof(0x0600, bkMacroSheet).Number(0, 0, 0, 98).Eof();
    b.Bof(0x0600, bkWorksheet).Number(0, 0, 0, 2).Eof();
    const TReadResult r = ReadBiff(b.Stream());
    EXPECT_EQ(r.Result, xrOk);
    ASSERT_EQ(r.SheetCount(), 2);
    EXPECT_EQ(r.Sheet(1)->Name(), u"Data");
    EXPECT_EQ(r.Sheet(2)->Name(), u"More");
    EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Number(1));
    EXPECT_EQ(r.Value(2, 1, 1), TXLSValue::Number(2));
}

TEST(SubstreamTest, EmbeddedChartInsideAWorksheetIsSkippedWhole) {
    // The chart's cached series values (NUMBER, LABEL) must not land in the worksheet, and the
    // worksheet's records after the chart's EOF are still read.
    TBiffBuilder sheet;
    sheet.Number(0, 0, 0, 1);
    sheet.Bof(0x0600, bkChart).Number(0, 0, 0, 555).Number(5, 5, 0, 556);
    sheet.Bof(0x0600, bkChart).Number(0, 1, 0, 557).Eof(); // nested deeper still
    sheet.Label(0, 2, 0, "series", true).Eof();
    sheet.Number(1, 0, 0, 2);
    const TReadResult r = ReadOneSheet(sheet.Stream());
    EXPECT_EQ(r.Result, xrOk);
    EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Number(1));
    EXPECT_EQ(r.Value(1, 2, 1), TXLSValue::Number(2));
    EXPECT_TRUE(r.Value(1, 6, 6).IsNull());
    EXPECT_TRUE(r.Value(1, 1, 2).IsNull());
    EXPECT_TRUE(r.Value(1, 1, 3).IsNull());
}

TEST(SubstreamTest, OnlyAChartBofNestsInsideAWorksheet) {
    // Sheet A: A1, a BOF of the given kind, A2, EOF, A3. A chart's substream is skipped and A
    // goes on after its EOF; any other BOF is not taken for one, so A2 is A's and that EOF closes
    // A (A3 then stands outside any substream).
    struct Case {
        std::uint16_t Kind;
        bool Nests;
    };
    const Case cases[] = {
        {bkChart, true},     {bkWorksheet, false}, {bkMacroSheet, false},
        {bkVBModule, false}, {bkGlobals, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        TBiffBuilder a;
        a.Number(0, 0, 0, 1).Bof(0x0600, c.Kind).Number(1, 0, 0, 2).Eof().Number(2, 0, 0, 3);
        const TReadResult r =
            ReadBiff(MakeWorkbookStream(0x0600, {"A", "B"}, {a.Stream(), Cells({4})}));
        EXPECT_EQ(r.Result, xrOk);
        EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Number(1));
        EXPECT_EQ(r.Value(1, 2, 1), c.Nests ? TXLSValue() : TXLSValue::Number(2));
        EXPECT_EQ(r.Value(1, 3, 1), c.Nests ? TXLSValue::Number(3) : TXLSValue());
        EXPECT_EQ(r.Value(2, 1, 1), TXLSValue::Number(4));
    }
}

TEST(SubstreamTest, AWorksheetWithoutItsEofLeavesTheLaterWorksheetsToBeRead) {
    // The first worksheet's EOF is missing: the second worksheet's BOF is not taken for a
    // substream of its own (its records land in the first sheet, and its EOF closes it), and the
    // worksheet after it is read as the next worksheet substream, into the second sheet.
    TBiffBuilder b;
    b.Bof(0x0600, bkGlobals).BoundSheet("A", true).BoundSheet("B", true).BoundSheet("C", true);
    b.Eof();
    b.Bof(0x0600, bkWorksheet).Number(0, 0, 0, 1);
    b.Bof(0x0600, bkWorksheet).Number(1, 0, 0, 2).Eof();
    b.Bof(0x0600, bkWorksheet).Number(0, 0, 0, 3).Eof();
    const TReadResult r = ReadBiff(b.Stream());
    EXPECT_EQ(r.Result, xrOk);
    EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Number(1));
    EXPECT_EQ(r.Value(1, 2, 1), TXLSValue::Number(2));
    EXPECT_EQ(r.Value(2, 1, 1), TXLSValue::Number(3));
}

TEST(SubstreamTest, MoreWorksheetSubstreamsThanSheetsAreIgnored) {
    TBiffBuilder b;
    b.Raw(MakeWorkbookStream(0x0600, {"Only"}, {Cells({1})}));
    b.Bof(0x0600, bkWorksheet).Number(0, 0, 0, 2).Eof();
    const TReadResult r = ReadBiff(b.Stream());
    EXPECT_EQ(r.Result, xrOk);
    ASSERT_EQ(r.SheetCount(), 1);
    EXPECT_EQ(r.Value(1, 1, 1), TXLSValue::Number(1));
}

TEST(SubstreamTest, Window1ChoosesTheActiveAndFirstVisibleSheet) {
    struct Case {
        std::uint16_t activeTab;
        std::uint16_t firstVisible;
        int activePosition;
        int firstVisibleIndex;
    };
    const Case cases[] = {
        {2, 0, 3, 0},
        {1, 2, 2, 2},
        {3, 3, 1, 0},      // beyond the sheets: the first sheet stays active
        {0xFFFF, 0, 1, 0}, // far beyond
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeTab);
        TBiffBuilder b;
        b.Bof(0x0600, bkGlobals);
        for (const char* name : {"A", "B", "C"}) {
            b.BoundSheet(name, true);
        }
        b.Window1(0, 0).Window1(c.activeTab, c.firstVisible).Eof(); // the last WINDOW1 counts
        for (int i = 0; i < 3; ++i) {
            b.Bof(0x0600, bkWorksheet).Eof();
        }
        const TReadResult r = ReadBiff(b.Stream());
        ASSERT_EQ(r.Result, xrOk);
        ASSERT_NE(r.Book->ActiveSheet(), nullptr);
        EXPECT_EQ(r.Book->ActiveSheet()->Position(), c.activePosition);
        EXPECT_EQ(r.Book->FirstVisibleSheet(), c.firstVisibleIndex);
        for (int p = 1; p <= 3; ++p) {
            EXPECT_EQ(r.Sheet(p)->Selected(), p == c.activePosition) << p;
        }
    }
}

TEST(SubstreamTest, NoSheetIsActivatedAfterAFailedRead) {
    TBiffBuilder b;
    b.Bof(0x0600, bkGlobals).BoundSheet("A", true).BoundSheet("B", true).Window1(1, 0).Eof();
    b.Bof(0x0600, bkWorksheet).Eof();
    b.Raw(std::string("\x03\x02\x0E\x00\x01", 5)); // truncated record
    const TReadResult r = ReadBiff(b.Stream());
    EXPECT_EQ(r.Result, xrFailed);
    ASSERT_NE(r.Book->ActiveSheet(), nullptr);
    EXPECT_EQ(r.Book->ActiveSheet()->Position(), 1);
}

TEST(DecodeRKTest, Values) {
    struct Case {
        std::uint32_t rk;
        double value;
    };
    const Case cases[] = {
        {0x00000002u, 0},           {0x00000192u, 100},  {0xFFFFFFFEu, -1},
        {0xFFFFFF9Eu, -25},         {0x3FF00000u, 1.0},  {0x3FF00001u, 0.01},
        {0x0000B6B3u, 116.92},      {0xBFF00000u, -1.0}, {0x80000002u, -536870912.0},
        {0x7FFFFFFEu, 536870911.0}, {0x00000003u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rk);
        EXPECT_DOUBLE_EQ(TXLSReader::DecodeRK(c.rk), c.value);
    }
}

TEST(RecordNamesTest, TableCoversTheHandledRecords) {
    EXPECT_EQ(RecordName(rtLabelSST), "LABELSST");
    EXPECT_EQ(RecordName(0x0809), "BOF");
    EXPECT_EQ(RecordName(0x1234), "");
}

} // namespace
} // namespace xls::test
