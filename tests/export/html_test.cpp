// The HTML export: escaping, the table a sheet becomes (merged areas, hidden rows and columns,
// widths and heights), shared format classes, links, notes, the displayed texts and their
// alignment, and the file written whole or not at all.
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/export/html.h"
#include "xls/export/html_text.h"
#include "xls/formula/formula.h"
#include "xls/formula/formula_compile.h"
#include "xls/model/vxlsxf.h"
#include "xls/model/workbook.h"

#include "tests/support/bounded.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace xls {
namespace {

using lumatick::test::ReadFileBytes;
using lumatick::test::TempDir;
using lumatick::test::WriteFileBytes;

// ---------------------------------------------------------------------------------------------
// A reader of the tables the export writes: enough HTML to find rows, cells and their attributes
// in a document whose markup the export itself wrote (texts inside are escaped, so a '<' in them
// cannot be met).

struct TCell {
    std::map<std::string, std::string> Attributes;
    std::string Inner;
    // Returns an empty string both when the attribute is absent and when its value is empty, so
    // checks such as Attr("colspan") == "" pass in either case.
    std::string Attr(const std::string& name) const {
        const auto found = Attributes.find(name);
        return found == Attributes.end() ? std::string() : found->second;
    }
};
using TRow = std::vector<TCell>;
// Holds one sheet's part of the document: the heading text, the pixel widths of its col tags, the
// style attribute of each tr, and the cells of each row. RowStyles and Rows have the same length
// and order.
struct TTable {
    std::string Heading;
    std::vector<int> ColWidths;
    std::vector<std::string> RowStyles;
    std::vector<TRow> Rows;
};

// Picks every lowercase name="value" pair out of the tag text. Names with digits, hyphens or
// capitals, and values without double quotes, are not found. Values stay escaped as written, and a
// repeated name keeps its last value.
std::map<std::string, std::string> ParseAttributes(const std::string& tag) {
    static const std::regex attribute(R"re(([a-z]+)="([^"]*)")re");
    std::map<std::string, std::string> attributes;
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attribute);
         it != std::sregex_iterator(); ++it) {
        attributes[(*it)[1]] = (*it)[2];
    }
    return attributes;
}

// Each h2 whose id is s followed by digits starts one table. Its body runs up to the next "<h2" or
// to the end of the document, so the col, tr and td tags matched inside that slice belong to that
// sheet. A sheet with no table still yields a TTable, with all vectors empty.
std::vector<TTable> ParseTables(const std::string& html) {
    std::vector<TTable> tables;
    static const std::regex heading(R"re(<h2 id="s\d+">([^<]*)</h2>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), heading);
         it != std::sregex_iterator(); ++it) {
        TTable table;
        table.Heading = (*it)[1];
        // position() counts from html.begin(), so start is an offset into html just past the
        // closing </h2>.
        const auto start = static_cast<std::size_t>(it->position() + it->length());
        const std::size_t next = html.find("<h2", start);
        const std::string body =
            html.substr(start, next == std::string::npos ? std::string::npos : next - start);
        static const std::regex col(R"re(<col style="width:(\d+)px">)re");
        for (auto c = std::sregex_iterator(body.begin(), body.end(), col);
             c != std::sregex_iterator(); ++c) {
            table.ColWidths.push_back(std::stoi((*c)[1]));
        }
        // The lazy *? makes each tr match end at the first </tr> after it, so neighbouring rows
        // are not swallowed into one match. The same holds for td and </td>.
        static const std::regex row(R"re(<tr([^>]*)>([\s\S]*?)</tr>)re");
        static const std::regex cell(R"re(<td([^>]*)>([\s\S]*?)</td>)re");
        for (auto r = std::sregex_iterator(body.begin(), body.end(), row);
             r != std::sregex_iterator(); ++r) {
            // operator[] on the temporary map gives an empty string when the tr has no style
            // attribute, so RowStyles keeps one entry per row.
            table.RowStyles.push_back(ParseAttributes((*r)[1])["style"]);
            const std::string cells = (*r)[2];
            TRow parsed;
            for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell);
                 c != std::sregex_iterator(); ++c) {
                parsed.push_back({ParseAttributes((*c)[1]), (*c)[2]});
            }
            table.Rows.push_back(parsed);
        }
        tables.push_back(table);
    }
    return tables;
}

// Every test starts from a fresh workbook with one added sheet. Html() builds the whole document
// again on each call, so a call made after further edits sees them.
class HtmlExportTest : public ::testing::Test {
protected:
    std::string Html() { return WorkbookHtml(*book); }
    std::vector<TTable> Tables() { return ParseTables(Html()); }

    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    // Taken from book, so it must be declared after book: members are initialized in declaration
    // order.
    IXLSWorksheet* sheet = book->WorkSheets().Add();
};

// ---------------------------------------------------------------------------------------------
// Escaping

TEST(HtmlTextTest, EscapesMarkupAndReplacesWhatADocumentMayNotHold) {
    // One input text, whether line breaks become <br>, and the UTF-8 markup expected.
    struct Case {
        std::u16string Text;
        bool LineBreaks;
        std::string Expected;
    };
    const Case cases[] = {
        {u"a&b<c>d\"e'f", false, "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {u"</td><script>", false, "&lt;/td&gt;&lt;script&gt;"},
        {u"&amp;", false, "&amp;amp;"},
        {u"caf\u00E9 \u20AC", false, "caf\xC3\xA9 \xE2\x82\xAC"},
        {u"\U0001F600", false, "\xF0\x9F\x98\x80"},
        // A lone surrogate, controls and noncharacters become U+FFFD; tab stays.
        {std::u16string(u"a") + char16_t(0xD800) + u"b", false,
         "a\xEF\xBF\xBD"
         "b"},
        {std::u16string(u"x") + char16_t(0xDC00), false, "x\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0)) + u"\u0001\u007F\u0081\t", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\t"},
        {u"\uFFFE\uFDD0", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Line breaks: kept as they are, or <br> for each, whatever its form.
        {u"one\ntwo", false, "one\ntwo"},
        {u"one\ntwo\r\nthree\rfour", true, "one<br>two<br>three<br>four"},
        {u"\n\n", true, "<br><br>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        // The prefix shows that AppendHtmlText appends to the string it is given and leaves what
        // was there before untouched.
        std::string out = "prefix:";
        AppendHtmlText(out, c.Text, c.LineBreaks);
        EXPECT_EQ(out, "prefix:" + c.Expected);
    }
}

// The sheet name goes into the h2 heading, the cell text into its td, and the note into the td's
// title attribute. Each must come out escaped.
TEST_F(HtmlExportTest, CellTextsSheetNamesAndNotesAreEscaped) {
    sheet->SetName(u"R&D <2024>");
    sheet->StoreText(0, 0, u"<b>not bold</b> & \"quoted\"", 0);
    sheet->ForceComment(0, 0)->Text = u"note with \"quotes\" & <tags>";
    const std::string html = Html();
    // No "<b>" anywhere in the document: neither the cell text nor the export's own markup may
    // produce that tag.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find(">R&amp;D &lt;2024&gt;</h2>"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;not bold&lt;/b&gt; &amp; &quot;quoted&quot;</td>"),
              std::string::npos);
    EXPECT_NE(html.find("title=\"note with &quot;quotes&quot; &amp; &lt;tags&gt;\""),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The table

TEST_F(HtmlExportTest, TableCoversTheUsedAreaOnly) {
    // Only B3 and D5 hold values, so the used area is rows 3 to 5 and columns B to D. That gives a
    // 3 by 3 table, and it starts neither at A nor at row 1.
    sheet->StoreText(2, 1, u"first", 0); // B3
    sheet->StoreNumber(4, 3, 7, 0);      // D5
    const std::vector<TTable> tables = Tables();
    ASSERT_EQ(tables.size(), 1u);
    const TTable& t = tables[0];
    EXPECT_EQ(t.Heading, "Sheet1");
    ASSERT_EQ(t.Rows.size(), 3u); // rows 3..5
    EXPECT_EQ(t.ColWidths.size(), 3u);
    for (const TRow& row : t.Rows) {
        EXPECT_EQ(row.size(), 3u); // columns B..D
    }
    EXPECT_EQ(t.Rows[0][0].Inner, "first");
    EXPECT_EQ(t.Rows[2][2].Inner, "7");
    // C4 lies inside the used area but was never stored, so it still has a td, and that td is
    // empty.
    EXPECT_EQ(t.Rows[1][1].Inner, "");
}

TEST_F(HtmlExportTest, EmptySheetHasAHeadingAndNoTable) {
    // The fixture's first sheet stays empty and the second gets A1. Tables are numbered by sheet
    // position from 1, so t1 is missing and t2 is present, while Sheet1 keeps its heading.
    book->WorkSheets().Add()->StoreText(0, 0, u"x", 0);
    const std::string html = Html();
    EXPECT_NE(html.find(">Sheet1</h2>"), std::string::npos);
    EXPECT_EQ(html.find("<table id=\"t1\""), std::string::npos);
    EXPECT_NE(html.find("<table id=\"t2\""), std::string::npos);
}

TEST_F(HtmlExportTest, MergedAreasSpanAndTheCellsTheyCoverAreLeftOut) {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // Each value is row*10+col, so a cell's text names its position. For example, C2 holds
            // 12.
            sheet->StoreNumber(row, col, row * 10 + col, 0);
        }
    }
    sheet->MergeArea(1, 1, 2, 2); // B2:C3
    sheet->MergeArea(0, 3, 3, 3); // D1:D4
    const TTable t = Tables().at(0);
    ASSERT_EQ(t.Rows.size(), 4u);
    // Row 1: A1 B1 C1 D1(rowspan 4); row 2: A2 B2(2x2); row 3: A3; row 4: A4 B4 C4.
    const std::vector<std::vector<std::string>> expected = {
        {"0", "1", "2", "3"}, {"10", "11"}, {"20"}, {"30", "31", "32"}};
    // Cells covered by a merge get no td. Row 2 therefore keeps only A2 and B2: C2 and D2 are
    // covered.
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(t.Rows[r].size(), expected[r].size());
        for (std::size_t c = 0; c < expected[r].size(); ++c) {
            EXPECT_EQ(t.Rows[r][c].Inner, expected[r][c]);
        }
    }
    EXPECT_EQ(t.Rows[0][3].Attr("rowspan"), "4");
    // D1:D4 is one column wide, so it gets a rowspan and no colspan attribute.
    EXPECT_EQ(t.Rows[0][3].Attr("colspan"), "");
    EXPECT_EQ(t.Rows[1][1].Attr("rowspan"), "2");
    EXPECT_EQ(t.Rows[1][1].Attr("colspan"), "2");
}

TEST_F(HtmlExportTest, HiddenRowsAndColumnsAreLeftOutAndMergesSpanWhatStaysVisible) {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            sheet->StoreNumber(row, col, row * 10 + col, 0);
        }
    }
    sheet->Rows().SetRowHidden(1, true);
    // A5 is stored so that row 5 lies inside the used area. Otherwise the zero height on the next
    // line would not be what leaves the row out.
    sheet->StoreNumber(4, 0, 40, 0);
    sheet->Rows().SetRow(4, 0, false, false, 0, true); // a height of 0 hides the row too
    sheet->Columns().SetColumnHidden(0, true);
    sheet->Columns().SetColumn(2, 0, 0, false); // a width of 0 hides the column too
    // The master A3 (value 20) is in hidden column A, so its value must move to B3, the first
    // visible cell of the area.
    sheet->MergeArea(2, 0, 3, 1);               // A3:B4: its master column A is hidden
    const TTable t = Tables().at(0);
    EXPECT_EQ(t.ColWidths.size(), 2u); // B, D
    // Row 2 is hidden and row 5 has zero height, which leaves rows 1, 3 and 4. Column A is hidden
    // and column C has zero width, which leaves B and D.
    ASSERT_EQ(t.Rows.size(), 3u);      // 1, 3, 4
    EXPECT_EQ(t.Rows[0][0].Inner, "1");
    EXPECT_EQ(t.Rows[0][1].Inner, "3");
    // The merged area shows its master's value in its first visible cell, B3, over B3:B4.
    ASSERT_EQ(t.Rows[1].size(), 2u);
    EXPECT_EQ(t.Rows[1][0].Inner, "20");
    // Only one visible column remains inside the merge, so it spans rows 3 and 4 with no colspan.
    // D3 follows it, which makes two cells.
    EXPECT_EQ(t.Rows[1][0].Attr("rowspan"), "2");
    EXPECT_EQ(t.Rows[1][0].Attr("colspan"), "");
    ASSERT_EQ(t.Rows[2].size(), 1u);
    // B4 is covered by the merge, so row 4 holds only D4 = 33.
    EXPECT_EQ(t.Rows[2][0].Inner, "33");
}

TEST_F(HtmlExportTest, RowWhollyCoveredByAMergeStillHasItsRow) {
    sheet->StoreText(0, 0, u"tall", 0);
    // A1:B3 covers every cell of rows 2 and 3. Those rows are still written as empty tr elements,
    // so the rowspan of 3 has rows to span.
    sheet->MergeArea(0, 0, 2, 1);
    const TTable t = Tables().at(0);
    ASSERT_EQ(t.Rows.size(), 3u);
    EXPECT_EQ(t.Rows[0].size(), 1u);
    EXPECT_EQ(t.Rows[0][0].Attr("rowspan"), "3");
    EXPECT_EQ(t.Rows[0][0].Attr("colspan"), "2");
    EXPECT_TRUE(t.Rows[1].empty());
    EXPECT_TRUE(t.Rows[2].empty());
}

TEST_F(HtmlExportTest, ColumnWidthsAndRowHeightsComeFromTheSheet) {
    sheet->StoreNumber(0, 0, 1, 0);
    sheet->StoreNumber(1, 2, 1, 0);
    sheet->Columns().SetColumn(1, 256 * 20, 0, false);   // 20 character widths
    // 600 stands for 30 points here, so the height unit is a twentieth of a point.
    sheet->Rows().SetRow(1, 600, false, false, 0, true); // 30 points
    const std::string html = Html();
    const TTable t = ParseTables(html).at(0);
    // The default width 2340 is 64 pixels; 20 characters of 7 pixels are 140.
    EXPECT_EQ(t.ColWidths, (std::vector<int>{64, 140, 64}));
    // The table's width is the sum of its column widths: 64 + 140 + 64 = 268.
    EXPECT_NE(html.find("<table id=\"t1\" style=\"width:268px\">"), std::string::npos);
    ASSERT_EQ(t.RowStyles.size(), 2u);
    // Row 1 keeps the sheet's default height, so its tr has no inline style. The default is
    // written once, as the rule "#t1 tr" checked below.
    EXPECT_EQ(t.RowStyles[0], ""); // the sheet's default height, from the style sheet
    EXPECT_EQ(t.RowStyles[1], "height:30pt");
    EXPECT_NE(html.find("#t1 tr{height:12.75pt}"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Formats

TEST_F(HtmlExportTest, EachFormatInUseHasOneClassSharedByItsCells) {
    TXLSXFList& xfs = book->XFList();
    const int bold = xfs.SetFont(0, u"00C800001000000000000Arial", false);
    const int right = xfs.SetHorizontalAlign(0, 3, false);
    // This format is created but given to no cell, to show that no rule is written for it.
    const int unused = xfs.SetWrapText(0, true, false);
    // Five cells share each format, so a class per format gives one rule for each, not one per
    // cell.
    for (int row = 0; row < 5; ++row) {
        sheet->StoreText(row, 0, u"b", bold);
        sheet->StoreText(row, 1, u"r", right);
        sheet->StoreText(row, 2, u"plain", 0);
        sheet->StoreNumber(row, 3, 1, 0);
    }
    const std::string html = Html();
    const std::string boldClass = "x" + std::to_string(bold);
    const std::string rightClass = "x" + std::to_string(right);
    // One rule per format in use; none for a format no cell shows.
    std::size_t rules = 0;
    // Counts the class rules that begin a line with ".x". Cells in format 0 get no class, so only
    // the bold and right formats should be counted.
    for (std::size_t at = html.find("\n.x"); at != std::string::npos;
         at = html.find("\n.x", at + 1)) {
        ++rules;
    }
    EXPECT_EQ(rules, 2u);
    EXPECT_NE(html.find("\n." + boldClass + "{"), std::string::npos);
    EXPECT_NE(html.find("\n." + rightClass + "{"), std::string::npos);
    EXPECT_EQ(html.find("\n.x" + std::to_string(unused) + "{"), std::string::npos);
    // The search for font-weight starts at the bold rule, so a match in an earlier rule cannot
    // satisfy it.
    const std::size_t boldRule = html.find("\n." + boldClass + "{");
    EXPECT_NE(html.find("font-weight:bold", boldRule), std::string::npos);
    const TTable t = ParseTables(html).at(0);
    for (const TRow& row : t.Rows) {
        EXPECT_EQ(row[0].Attr("class"), boldClass);
        EXPECT_EQ(row[1].Attr("class"), rightClass);
        EXPECT_EQ(row[2].Attr("class"), ""); // the default format is every cell's base style
    }
}

// With general alignment, a number gets class n and text gets no class. A number whose format sets
// its own alignment gets that format's x class instead of n.
TEST_F(HtmlExportTest, GeneralAlignmentFollowsTheValue) {
    TXLSXFList& xfs = book->XFList();
    const int left = xfs.SetHorizontalAlign(0, 1, false);
    sheet->StoreNumber(0, 0, 1.5, 0);
    sheet->StoreText(0, 1, u"text", 0);
    sheet->StoreNumber(0, 2, 2, left);
    sheet->StoreText(0, 3, u"last", 0);
    const TTable t = Tables().at(0);
    EXPECT_EQ(t.Rows[0][0].Attr("class"), "n");
    EXPECT_EQ(t.Rows[0][0].Inner, "1.5");
    EXPECT_EQ(t.Rows[0][1].Attr("class"), "");
    EXPECT_EQ(t.Rows[0][2].Attr("class"), "x" + std::to_string(left));
}

// Text gets class o when the cell to its right is empty or when it sits in the table's last
// column. E2 widens the used area to column E, so E1 exists as an empty cell to the right of D1.
TEST_F(HtmlExportTest, TextRunsOnOnlyOverAnEmptyNeighbour) {
    sheet->StoreText(0, 0, u"long text", 0);
    sheet->StoreText(0, 2, u"long text", 0);
    sheet->StoreText(0, 3, u"neighbour", 0);
    sheet->StoreText(1, 4, u"x", 0);
    const TTable t = Tables().at(0);
    EXPECT_EQ(t.Rows[0][0].Attr("class"), "o"); // B1 is empty
    EXPECT_EQ(t.Rows[0][2].Attr("class"), "");  // D1 is not
    EXPECT_EQ(t.Rows[0][3].Attr("class"), "o"); // E1 is empty
    EXPECT_EQ(t.Rows[1][4].Attr("class"), "o"); // nothing right of the last column
}

TEST_F(HtmlExportTest, FontsFillsBordersAndAlignmentBecomeCss) {
    TXLSXFList& xfs = book->XFList();
    // Italic, double underline, 12 points, colour 10 (red), "Courier New" of the modern family.
    int xf = xfs.SetFont(0, u"00F0000A0100002000300Courier New", false);
    // Solid fill in colour 13 (yellow); thin left and medium bottom borders in colours 12 and 10.
    xf = xfs.SetGroupField(xf, TXLSFormatGroup::fgFill, 35, u"01000D", false);
    xf = xfs.SetGroupField(xf, TXLSFormatGroup::fgBorders, 19, u"000C200100000500", false);
    xf = xfs.SetHorizontalAlign(xf, 2, false);
    xf = xfs.SetVerticalAlign(xf, 0, false);
    xf = xfs.SetWrapText(xf, true, false);
    sheet->StoreText(0, 0, u"one\ntwo", xf);
    const std::string html = Html();
    // The rule is cut from ".x<n>{" to the first "}", so each expected property must come from
    // this format's own rule and not from another one.
    const std::size_t rule = html.find("\n.x" + std::to_string(xf) + "{");
    ASSERT_NE(rule, std::string::npos);
    const std::string css = html.substr(rule, html.find('}', rule) - rule);
    for (const char* expected :
         {"font-family:\"Courier New\",monospace", "font-size:12pt", "font-style:italic",
          "font-weight:normal", "text-decoration:underline double", "color:#ff0000",
          "background-color:#ffff00", "text-align:center", "vertical-align:top",
          "white-space:normal", "border-left:1px solid #0000ff",
          "border-bottom:2px solid #ff0000"}) {
        EXPECT_NE(css.find(expected), std::string::npos) << expected << " in " << css;
    }
    // Only left and bottom borders were set, so the rule must not name a top border.
    EXPECT_EQ(css.find("border-top"), std::string::npos);
    // A wrapped cell's line break is a line break in the document.
    EXPECT_NE(html.find(">one<br>two</td>"), std::string::npos);
}

TEST_F(HtmlExportTest, ColoursComeFromTheWorkbooksPalette) {
    TXLSXFList& xfs = book->XFList();
    const int xf = xfs.SetFont(0, u"00C8000A0000000000000Arial", false); // colour 10
    sheet->StoreText(0, 0, u"red?", xf);
    // The value stores red in its low byte, so 0x563412 is written as #123456. The rule must then
    // show the palette's changed colour rather than a fixed one for this entry.
    book->Palette().SetColor(3, 0x563412); // entry 10 becomes #123456 (red in the low byte)
    const std::string html = Html();
    const std::size_t rule = html.find("\n.x" + std::to_string(xf) + "{");
    ASSERT_NE(rule, std::string::npos);
    EXPECT_NE(html.find("color:#123456", rule), std::string::npos);
}

// A font name holding a quote and tags is written as a quoted CSS string. The quote and angle
// brackets become hex escapes, each ended by a space: " as \22, < as \3C, > as \3E.
TEST_F(HtmlExportTest, HostileFontNameCannotLeaveTheStyleSheet) {
    const int xf = book->XFList().SetFont(0, u"00C800000000000000000a\"</style><script>", false);
    sheet->StoreText(0, 0, u"x", xf);
    const std::string html = Html();
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // find and rfind agreeing means "</style>" occurs exactly once in the whole document.
    EXPECT_EQ(html.find("</style>"), html.rfind("</style>")); // only the real one
    EXPECT_NE(html.find("\"a\\22 \\3C /style\\3E \\3C script\\3E \""), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Links and notes

TEST_F(HtmlExportTest, LinksBecomeAnchorsWhenTheirTargetIsSafe) {
    IXLSWorksheet* second = book->WorkSheets().Add();
    // This second sheet's anchor is #s2, which is what the internal link below must point to.
    second->SetName(u"Q1 sales");
    second->StoreText(0, 0, u"target", 0);
    const std::u16string texts[] = {u"web", u"script", u"inside", u"nowhere", u"drive", u"plain"};
    for (int row = 0; row < 6; ++row) {
        sheet->StoreText(row, 0, texts[row], 0);
    }
    // Sets only the rows of the link. The texts all sit in column A, and the link's columns are
    // left as the struct sets them.
    auto link = [&](int row, std::u16string address, std::u16string location) {
        TXLSCustomHyperlink l;
        l.FirstRow = l.LastRow = row;
        l.Address = std::move(address);
        l.Location = std::move(location);
        sheet->Hyperlinks().push_back(l);
    };
    link(0, u"https://example.org/?a=1&b=\"2\"", u"");
    // A javascript address, written here in mixed case, gives no anchor, so the cell keeps its
    // plain text.
    link(1, u"JavaScript:alert(1)", u"");
    // A location naming an existing sheet, quoted here because the name has a space, becomes a
    // link to that sheet's heading inside the document.
    link(2, u"", u"'Q1 sales'!A1");
    link(3, u"", u"Missing!A1");
    // A drive path becomes a file URL with forward slashes, and the location is appended after #.
    link(4, u"C:\\docs\\report.xls", u"Sheet1!B2");
    const TTable t = Tables().at(0);
    EXPECT_EQ(t.Rows[0][0].Inner,
              "<a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\">web</a>");
    EXPECT_EQ(t.Rows[1][0].Inner, "script");
    EXPECT_EQ(t.Rows[2][0].Inner, "<a href=\"#s2\">inside</a>");
    EXPECT_EQ(t.Rows[3][0].Inner, "nowhere");
    EXPECT_EQ(t.Rows[4][0].Inner, "<a href=\"file:///C:/docs/report.xls#Sheet1!B2\">drive</a>");
    EXPECT_EQ(t.Rows[5][0].Inner, "plain");
}

TEST_F(HtmlExportTest, LinkOverAnAreaReachesEveryCellWithText) {
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            sheet->StoreText(row, col, u"t", 0);
        }
    }
    // The link covers B2:B3. Only those two of the nine text cells may be wrapped in an anchor.
    TXLSCustomHyperlink l;
    l.FirstRow = 1;
    l.LastRow = 2;
    l.FirstColumn = 1;
    l.LastColumn = 1;
    l.Address = u"http://a.example/";
    sheet->Hyperlinks().push_back(l);
    const TTable t = Tables().at(0);
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t col = 0; col < 3; ++col) {
            // Inner starting with "<a href" marks a linked cell. This must be true exactly for
            // rows 2 and 3 of column B.
            const bool linked = row >= 1 && col == 1;
            EXPECT_EQ(t.Rows[row][col].Inner.find("<a href") == 0, linked) << row << "," << col;
        }
    }
}

TEST_F(HtmlExportTest, OverlappingLinksTheLaterStartWinsThenTheFirstListed) {
    for (int row = 0; row < 4; ++row) {
        sheet->StoreText(row, 0, u"t", 0);
    }
    auto link = [&](int first, int last, std::u16string address) {
        TXLSCustomHyperlink l;
        l.FirstRow = first;
        l.LastRow = last;
        l.Address = std::move(address);
        sheet->Hyperlinks().push_back(l);
    };
    // The whole link covers rows 1 to 4. Row 2 has a link that starts later, and row 3 has two
    // links with the same start. Row 4 has only the whole link.
    link(0, 3, u"http://whole/");
    link(1, 1, u"http://second/");
    link(2, 2, u"http://third-a/");
    link(2, 2, u"http://third-b/");
    const TTable t = Tables().at(0);
    EXPECT_EQ(t.Rows[0][0].Inner, "<a href=\"http://whole/\">t</a>");
    EXPECT_EQ(t.Rows[1][0].Inner, "<a href=\"http://second/\">t</a>");
    // The two links on row 3 start on the same row, so the one listed first, third-a, is the one
    // written.
    EXPECT_EQ(t.Rows[2][0].Inner, "<a href=\"http://third-a/\">t</a>");
    EXPECT_EQ(t.Rows[3][0].Inner, "<a href=\"http://whole/\">t</a>");
}

// 50,000 links, each over column D of every row, on a sheet of 65,536 rows of four cells: finding
// each cell's link by testing every link costs 13 billion steps; the export must not.
TEST(HtmlExportCost, ManyLinksOverAFullSheetStayCheap) {
    // RunBounded runs the work and reports whether it finished and what the work returned. The
    // lambda returns an empty string on success, and otherwise a description of the miscount.
    const lumatick::test::TCost cost = lumatick::test::RunBounded([]() -> std::string {
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        IXLSWorksheet* sheet = book->WorkSheets().Add();
        for (int row = 0; row < XLSRowCount; ++row) {
            for (int col = 0; col < 4; ++col) {
                sheet->StoreText(row, col, u"cell", 0);
            }
        }
        for (int i = 0; i < 50000; ++i) {
            TXLSCustomHyperlink l;
            l.LastRow = XLSMaxRow;
            l.FirstColumn = l.LastColumn = 3;
            l.Address = u"http://x/" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
            sheet->Hyperlinks().push_back(l);
        }
        const std::string html = WorkbookHtml(*book);
        // Column D is the last column, so its anchor is followed directly by the end of the cell
        // and of the row. Counting this string counts linked D cells, and there must be one per
        // row.
        const std::string linked = "<a href=\"http://x/a\">cell</a></td></tr>";
        std::size_t count = 0;
        for (std::size_t at = html.find(linked); at != std::string::npos;
             at = html.find(linked, at + 1)) {
            ++count;
        }
        return count == XLSRowCount ? "" : "linked cells: " + std::to_string(count);
    });
    EXPECT_TRUE(cost.Finished) << lumatick::test::Describe(cost);
    EXPECT_EQ(cost.Error, "");
}

TEST_F(HtmlExportTest, NotesBecomeTitles) {
    sheet->StoreText(0, 0, u"with note", 0);
    sheet->ForceComment(0, 0)->Text = u"first line\nsecond";
    sheet->StoreText(0, 1, u"without", 0);
    // A note on B3, an empty cell, is enough to widen the used area to row 3. The note then
    // appears as the title of an empty td.
    sheet->ForceComment(2, 1)->Text = u"on an empty cell";
    const TTable t = Tables().at(0);
    // The line break stays a raw newline inside the attribute value; it is not turned into <br>.
    EXPECT_EQ(t.Rows[0][0].Attr("title"), "first line\nsecond");
    EXPECT_EQ(t.Rows[0][1].Attr("title"), "");
    EXPECT_EQ(t.Rows[2][1].Attr("title"), "on an empty cell");
}

// ---------------------------------------------------------------------------------------------
// Displayed texts

TEST_F(HtmlExportTest, FormulaResultsAndErrorsAreShown) {
    sheet->StoreNumber(0, 0, 6, 0);
    sheet->StoreNumber(0, 1, 0, 0);
    // A1 is 6 and B1 is 0, so A1*7 gives 42 and A1/B1 divides by zero. A1>1 is TRUE, and the
    // concatenation gives a<b>, which must come out escaped.
    const std::pair<int, std::u16string_view> formulas[] = {
        {2, u"A1*7"},          {3, u"A1/B1"},     {4, u"A1>1"},
        {5, u"\"a\"&\"<b>\""}, {6, u"LOG10(B1)"}, // a floating-point fault: #NUM!, as the cell's
                                                  // displayed text
    };
    TXLSFormulaTextContext context;
    // The compile context takes its function table from the workbook's calculator, which LOG10
    // needs.
    context.Functions = &book->EnsureCalculator()->FunctionTable();
    for (const auto& [col, text] : formulas) {
        TXLSFormulaPtr formula;
        TXLSFormulaTextError error;
        // Each formula must compile. On failure the test stops and names the column.
        ASSERT_EQ(CompileFormulaText(text, context, formula, error), xrOk) << col;
        sheet->StoreFormula(0, col, std::move(formula), 0);
    }
    const TTable t = Tables().at(0);
    ASSERT_EQ(t.Rows[0].size(), 7u);
    EXPECT_EQ(t.Rows[0][2].Inner, "42");
    EXPECT_EQ(t.Rows[0][2].Attr("class"), "n");
    EXPECT_EQ(t.Rows[0][3].Inner, "#DIV/0!");
    // Errors and booleans get class c, while the numeric result in C1 gets class n like a stored
    // number.
    EXPECT_EQ(t.Rows[0][3].Attr("class"), "c");
    EXPECT_EQ(t.Rows[0][4].Inner, "TRUE");
    EXPECT_EQ(t.Rows[0][4].Attr("class"), "c");
    EXPECT_EQ(t.Rows[0][5].Inner, "a&lt;b&gt;");
    EXPECT_EQ(t.Rows[0][6].Inner, "#NUM!");
    // The exported text equals the sheet's own displayed text for G1, converted to UTF-8.
    EXPECT_EQ(t.Rows[0][6].Inner, WideToUtf8(sheet->CellDisplay(0, 6).Text));
}

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(HtmlExportTest, ExportWritesTheDocumentWholeAndLeavesNoTemporaryFile) {
    sheet->StoreText(0, 0, u"saved", 0);
    TempDir dir;
    const std::filesystem::path out = dir.Path() / "book.html";
    // A file already at the target must be replaced by the full document.
    WriteFileBytes(out, "old contents");
    ASSERT_EQ(book->ExportHtml(out.string()), xrOk);
    // The bytes written to disk equal what WorkbookHtml returns for the same workbook.
    EXPECT_EQ(ReadFileBytes(out), Html());
    std::size_t files = 0;
    // Exactly one entry in the folder: book.html. No temporary file is left next to it.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(HtmlExportTest, ExportIntoAMissingFolderFailsAndWritesNothing) {
    TempDir dir;
    const std::filesystem::path out = dir.Path() / "no-such-folder" / "book.html";
    EXPECT_EQ(ExportHtml(*book, out.string()), xrFailed);
    // The export fails and does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(out.parent_path()));
    // Over a folder of the same name: the rename is refused, the folder stays, nothing is left.
    const std::filesystem::path folder = dir.Path() / "taken.html";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder / "inside");
    EXPECT_EQ(ExportHtml(*book, folder.string()), xrFailed);
    // The directory and the file inside it survive the failed export.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    // The folder's only entry is still taken.html, so the failed attempt left no temporary file
    // behind.
    EXPECT_EQ(files, 1u);
}

TEST_F(HtmlExportTest, ExportThroughALinkReplacesItsFileAndToADeviceStreams) {
    sheet->StoreText(0, 0, u"linked", 0);
    TempDir dir;
    const std::filesystem::path file = dir.Path() / "real.html";
    const std::filesystem::path link = dir.Path() / "link.html";
    WriteFileBytes(file, "old");
    std::filesystem::create_symlink(file, link);
    ASSERT_EQ(ExportHtml(*book, link.string()), xrOk);
    // The link stays a symbolic link, and the file it points to receives the new document.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(file), Html());
    // Renaming over a device would replace the device: the document is written into it instead.
    if (std::filesystem::is_character_file("/dev/null")) {
        EXPECT_EQ(ExportHtml(*book, "/dev/null"), xrOk);
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    }
}

TEST(ConvertToHtmlTest, ReportsFilesThatAreNoWorkbooks) {
    TempDir dir;
    const std::filesystem::path out = dir.Path() / "out.html";
    std::string error;
    // A missing input is reported as xrNotCompound, with the file name in the error text, and no
    // output file is created.
    EXPECT_EQ(ConvertToHtml((dir.Path() / "missing.xls").string(), out.string(), error),
              xrNotCompound);
    EXPECT_NE(error.find("missing.xls"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ConvertToHtmlTest, EveryCorpusWorkbookExports) {
    TempDir dir;
    int exported = 0;
    for (const std::filesystem::path& file : lumatick::test::CorpusFiles()) {
        SCOPED_TRACE(file.filename().string());
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        const int opened = book->Open(file.string());
        if (opened != xrOk) {
            // Files that do not open are skipped. Every file that does open must also convert.
            continue; // encrypted or damaged files of the corpus: the reader's business
        }
        const std::filesystem::path out = dir.Path() / (file.stem().string() + ".html");
        std::string error;
        ASSERT_EQ(ConvertToHtml(file.string(), out.string(), error), xrOk) << error;
        const std::string html = ReadFileBytes(out);
        // rfind with position 0 can only match at the start, so this checks that the document
        // begins with the doctype line.
        EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
        EXPECT_NE(html.find("</html>\n"), std::string::npos);
        // One heading per sheet.
        std::size_t headings = 0;
        for (std::size_t at = html.find("<h2 "); at != std::string::npos;
             at = html.find("<h2 ", at + 1)) {
            ++headings;
        }
        // One h2 per sheet, including sheets with no table, as the empty-sheet test shows.
        EXPECT_EQ(headings, static_cast<std::size_t>(book->WorkSheets().Count()));
        ++exported;
    }
    // More than 100 exported files shows the corpus was found and actually read.
    EXPECT_GT(exported, 100);
}

} // namespace
} // namespace xls
