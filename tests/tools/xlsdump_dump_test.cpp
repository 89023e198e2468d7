// xlsdump FILE: the output format, and agreement with the peer readers' dumps on every file of the
// shared corpus (compare.py), with every remaining difference explained below.
#include "tests/support/biffbuilder.h"
#include "tests/support/compoundfile.h"
#include "tests/support/testpaths.h"
#include "tests/support/toolrun.h"
#include "tools/xlsdump/dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumatick::test::RunTool;
using lumatick::test::TBiffBuilder;
using lumatick::test::TBytes;
using lumatick::test::TempDir;
using lumatick::test::TToolRun;

TEST(XlsdumpDumpTest, FormatPieces) {
    EXPECT_EQ(xlsdump::CellName(0, 0), "A1");
    EXPECT_EQ(xlsdump::CellName(9, 25), "Z10");
    EXPECT_EQ(xlsdump::CellName(0, 26), "AA1");
    EXPECT_EQ(xlsdump::CellName(65535, 255), "IV65536");
    EXPECT_EQ(xlsdump::ShortestNumber(1), "1");
    EXPECT_EQ(xlsdump::ShortestNumber(0.1), "0.1");
    EXPECT_EQ(xlsdump::ShortestNumber(1e20), "1e+20");
    EXPECT_EQ(xlsdump::ShortestNumber(-2.5e-07), "-2.5e-07");
    EXPECT_EQ(xlsdump::JsonString(u"a\"b\\c\nd\te\x01\u00e9\U0001F600"),
              "\"a\\\"b\\\\c\\nd\\te\\u0001\xC3\xA9\xF0\x9F\x98\x80\"");
    EXPECT_EQ(xlsdump::JsonString(std::u16string(1, char16_t(0xD800)) + u"x"), "\"\\uD800x\"");
}

// Plain ASCII is copied several units at a time: a unit that needs escaping or encoding must be
// caught at every position of such a group, and the text after it must still come out whole.
TEST(XlsdumpDumpTest, JsonCatchesSpecialUnitsAtEveryPosition) {
    const struct {
        char16_t Unit;
        const char* Written;
    } cases[] = {{u'"', "\\\""}, {u'\\', "\\\\"},    {u'\n', "\\n"},     {0x1F, "\\u001F"},
                 {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"},
                 {u' ', " "},    {u'~', "~"}};
    // Every length up to two blocks of eight and one more: one unit at a time, two overlapping
    // half blocks, whole blocks, and a last block that overlaps the one before.
    const std::string letters = "abcdefghijklmnopq";
    for (std::size_t length = 1; length <= letters.size(); ++length) {
        const std::string plain = letters.substr(0, length);
        EXPECT_EQ(xlsdump::JsonString(std::u16string(plain.begin(), plain.end())),
                  "\"" + plain + "\"");
        for (const auto& c : cases) {
            for (std::size_t at = 0; at < length; ++at) {
                std::u16string text(plain.begin(), plain.end());
                text[at] = c.Unit;
                std::string expected = "\"" + plain + "\"";
                expected.replace(at + 1, 1, c.Written);
                SCOPED_TRACE(testing::Message()
                             << "unit " << int(c.Unit) << " at " << at << " of " << length);
                EXPECT_EQ(xlsdump::JsonString(text), expected);
            }
        }
    }
}

// Numbers are written without the general shortest-round-trip search where their digits are
// known in advance; the text must stay exactly what std::to_chars gives, for every layout.
TEST(XlsdumpDumpTest, NumbersAreWrittenAsToCharsWritesThem) {
    const double specials[] = {0.0,
                               -0.0,
                               1,
                               -1,
                               0.1,
                               0.001,
                               0.0001,
                               1e-5,
                               100000,
                               123456,
                               1e14,
                               99999999999999.9,
                               1e15,
                               1e16,
                               123456789012345,
                               1234567890123456,
                               9007199254740993.0,
                               1e21,
                               1e22,
                               1e23,
                               5841.32,
                               -485607.86,
                               0.01,
                               0.05,
                               0.1 + 0.2,
                               99999,
                               -99999,
                               99999.5,
                               -100000,
                               9999999999999.99,
                               10000000000000.01,
                               2.675,
                               40475.5,
                               0.8530423062897784,
                               40475.67787037037,
                               -2.5e-07,
                               1e-8,
                               1.5e-8,
                               1e-9,
                               1.23e-7,
                               9999999.99999999,
                               10000000.0000001,
                               12345678.9,
                               1e100,
                               5e-324,
                               1.7976931348623157e308,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    std::vector<double> values(std::begin(specials), std::end(specials));
    std::mt19937_64 random(7);
    // Whole numbers below 10^5 either way, the commonest numbers of all, are written as their
    // digits by a writer of their own; 10^5 itself goes the general way.
    for (int m = -100000; m <= 100000; ++m) {
        values.push_back(m);
    }
    // Hundredths, the commonest fractions, have a writer of their own: every pair of decimals
    // (one of them a trailing zero, or none), both signs, small and large whole parts.
    for (int m = -30000; m <= 30000; ++m) {
        values.push_back(m / 100.0);
    }
    for (int i = 0; i < 20000; ++i) {
        const auto hundredths = static_cast<double>(random() % 100000000000000000ull);
        values.push_back((i % 2 == 0 ? 1 : -1) * hundredths / std::pow(10.0, 2 + i % 3));
    }
    for (int i = 0; i < 200000; ++i) {
        // Decimals of every length and scale, binary fractions and arbitrary bit patterns.
        const auto digits = static_cast<int>(random() % 17);
        const auto mantissa = static_cast<double>(random() % 100000000000000000ull);
        const double scaled = std::trunc(mantissa / std::pow(10.0, 17 - digits));
        const int exponent = static_cast<int>(random() % 30) - 12;
        switch (i % 4) {
        case 0:
            values.push_back(scaled / std::pow(10.0, exponent));
            break;
        case 1:
            values.push_back(-scaled * std::pow(10.0, exponent));
            break;
        case 2:
            values.push_back(std::ldexp(static_cast<double>(random() >> 11),
                                        static_cast<int>(random() % 120) - 90));
            break;
        default: {
            const std::uint64_t bits = random();
            double any = 0;
            std::memcpy(&any, &bits, sizeof any);
            if (!std::isnan(any)) {
                values.push_back(any);
            }
        }
        }
    }
    int mismatches = 0;
    for (const double v : values) {
        char buf[64];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        const std::string expected(buf, end);
        if (xlsdump::ShortestNumber(v) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "for " << expected << " got " << xlsdump::ShortestNumber(v);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// --reverse reads the end of a formula chain first, and prints the same lines in the same order.
TEST(XlsdumpDumpTest, ReverseReadPrintsTheSameDump) {
    const fs::path files[] = {
        lumatick::test::SharedDir() / "corpus" / "files" / "poi-govstat-ooe.xls",
        lumatick::test::SharedDir() / "corpus" / "files" / "poi-formula-eval-testdata.xls",
        lumatick::test::SharedDir() / "bench" / "messages.xls",
    };
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(fs::exists(file));
        std::ostringstream forward;
        std::ostringstream reverse;
        EXPECT_EQ(xlsdump::DumpWorkbook(file.string(), forward), 0);
        EXPECT_EQ(xlsdump::DumpWorkbook(file.string(), reverse, xlsdump::TDumpOrder::doReverse), 0);
        const std::string lines = forward.str();
        EXPECT_GT(std::count(lines.begin(), lines.end(), '\n'), 10);
        EXPECT_EQ(lines, reverse.str());
    }
}

TEST(XlsdumpDumpTest, DumpsAWorkbookFile) {
    TempDir dir;
    TBiffBuilder sheet1;
    sheet1.Number(0, 0, 0, 2.5).Label(0, 1, 0, "tab\there", true).Blank(1, 0, 0);
    sheet1.Rk(2, 27, 0, 0x192u).LabelSst(3, 0, 0, 0);
    TBiffBuilder globals;
    globals.Sst({"shared \"one\""});
    const std::string stream = lumatick::test::MakeWorkbookStream(
        0x0600, {"First", "Zweite \xC4"}, {sheet1.Stream(), ""}, globals.Stream());
    const fs::path file = dir.Path() / "book.xls";
    lumatick::test::WriteFileBytes(file, lumatick::test::MakeCompoundFile({{"Workbook", stream}}));
    const fs::path missing = dir.Path() / "missing.xls";

    struct Case {
        fs::path file;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {file, 0,
         "open\t1\t2\n"
         "sheet\t1\t\"First\"\n"
         "A1\tnumber\t2.5\n"
         "B1\ttext\t\"tab\\there\"\n"
         "AB3\tnumber\t100\n"
         "A4\ttext\t\"shared \\\"one\\\"\"\n"
         "sheet\t2\t\"Zweite \xC3\x84\"\n"},
        {missing, 0, "open\t-2\t0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const TToolRun run = RunTool(XLSDUMP_PATH, {c.file.string()});
        EXPECT_EQ(run.ExitCode, c.exitCode);
        EXPECT_EQ(run.Out, c.out);
        EXPECT_EQ(run.Err, "");
    }
}

// Files that fail compare.py --strict against one oracle, and why. Each is a difference the
// corpus README lists as expected, or a file the peer refuses to read:
struct TExplained {
    const char* file;
    const char* oracle;
    const char* rule;
};
const TExplained Explained[] = {
    // Non-master cells of merged areas read as Null (merged-null). edr-nocodepage-embedded5 is read
    // by xlrd without formatting_info (its retry for a BIFF5 file without CODEPAGE), so the xlrd
    // oracle has no merge lines and the same 117 merged-away cells count as missing there; the
    // SheetJS oracle, which has the areas, counts them as merged-null.
    {"edr-nocodepage-embedded5.xls", "xlrd", "missing=117"},
    {"edr-nocodepage-embedded5.xls", "sheetjs", "merged-null=117"},
    {"edr-string-continuation.xls", "xlrd", "merged-null=64"},
    {"edr-string-continuation.xls", "sheetjs", "merged-null=64"},
    // Sheet names that are invalid (too long, a character of []:*?/\, or repeated) keep the
    // generated name.
    {"gen-gnumeric-biff7.xls", "xlrd", "invalid-name=1"},
    {"gen-gnumeric-biff7.xls", "sheetjs", "invalid-name=1"},
    {"poi-book-in-capitals.xls", "xlrd", "invalid-name=1"},
    {"poi-book-in-capitals.xls", "sheetjs", "invalid-name=1"},
    // The CODEPAGE record is not read: 8-bit texts are always Windows-1252.
    {"parseexcel-test95j.xls", "xlrd", "codepage=3"},
    {"parseexcel-test95j.xls", "sheetjs", "codepage=3"},
    {"phpss-maccentraleurope5.xls", "xlrd", "codepage=2"},
    {"phpss-maccentraleurope5.xls", "sheetjs", "codepage=2"},
    {"sheetjs5-numfmt-russian.xls", "xlrd", "codepage=14"},
    {"sheetjs5-numfmt-russian.xls", "sheetjs", "codepage=14"},
    {"sheetjs5-phonetic.xls", "sheetjs", "codepage=2"},
    // BIFF2-4 streams and a globals BOF of version 0x0580 are refused.
    {"sheetjs-crlf-biff2.xls", "xlrd", "expected-refusal=1"},
    {"sheetjs-crlf-biff2.xls", "sheetjs", "expected-refusal=1"},
    {"sheetjs-crlf-biff3.xls", "xlrd", "expected-refusal=1"},
    {"sheetjs-crlf-biff3.xls", "sheetjs", "expected-refusal=1"},
    {"sheetjs-crlf-biff4.xls", "xlrd", "expected-refusal=1"},
    {"sheetjs-crlf-biff4.xls", "sheetjs", "expected-refusal=1"},
    {"poi-64130-bof-0580.xls", "sheetjs", "expected-refusal=1"},
    // One peer refuses a file the other reads (both agree with us where they read it).
    {"calamine-sst-unique-count.xls", "xlrd", "peer refuses"},
    {"edr-excellibrary-newdoc.xls", "xlrd", "peer refuses"},
    {"phpss-badendian.xls", "xlrd", "peer refuses"},
    {"sheetjs-phpexcel-bad-cfb-dir.xls", "xlrd", "peer refuses"},
    {"sheetjs5-phonetic.xls", "xlrd", "peer refuses"},
    {"xlrd-corrupted-error.xls", "xlrd", "peer refuses"},
    {"xlrd-namesdemo.xls", "sheetjs", "peer refuses"},
};

TEST(XlsdumpDumpTest, AgreesWithThePeersOnTheCorpus) {
    const fs::path corpus = lumatick::test::SharedDir() / "corpus";
    if (!fs::is_directory(corpus / "files")) {
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    TempDir dir;
    const fs::path dumps = dir.Path() / "dumps";
    fs::create_directories(dumps);
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    ASSERT_FALSE(files.empty());
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        const TToolRun run = RunTool(XLSDUMP_PATH, {f.string()});
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Err, "");
        lumatick::test::WriteFileBytes(dumps / (f.filename().string() + ".tsv"), run.Out);
    }

    const std::vector<std::string> compare{(corpus / "compare.py").string(), "--all",
                                           dumps.string()};
    // Every file passes against at least one peer that reads it, with the README's rules.
    const TToolRun summary = RunTool("/usr/bin/python3", compare);
    ASSERT_EQ(summary.ExitCode, 0) << summary.Out;
    EXPECT_NE(summary.Out.find(std::to_string(files.size()) + " passed, 0 failed"),
              std::string::npos)
        << summary.Out;

    // With --strict every expected difference fails its file: exactly the ones explained above,
    // each with nothing else wrong (no mismatching, missing or extra cells beyond the rule).
    std::vector<std::string> strict = compare;
    strict.emplace_back("--strict");
    std::set<std::string> failing;
    std::istringstream lines(RunTool("/usr/bin/python3", strict).Out);
    const std::regex failLine(R"(^FAIL (\S+) \[(\w+)\] (.*)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, failLine)) {
            continue;
        }
        const std::string key = m[1].str() + " " + m[2].str();
        failing.insert(key);
        const TExplained* why = nullptr;
        for (const TExplained& e : Explained) {
            if (key == std::string(e.file) + " " + e.oracle) {
                why = &e;
            }
        }
        if (why == nullptr) {
            ADD_FAILURE() << "unexplained difference: " << line;
            continue;
        }
        EXPECT_NE(line.find(why->rule), std::string::npos) << line;
        EXPECT_NE(line.find("mismatch=0 missing="), std::string::npos) << line;
        EXPECT_NE(line.find("extra=0"), std::string::npos) << line;
        if (std::string(why->rule) != "missing=117") {
            EXPECT_NE(line.find("missing=0"), std::string::npos) << line;
        }
    }
    for (const TExplained& e : Explained) {
        EXPECT_EQ(failing.count(std::string(e.file) + " " + e.oracle), 1u)
            << "explained but no longer different: " << e.file << " " << e.oracle;
    }
}

} // namespace
