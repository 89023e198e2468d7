// Editing a sheet's page setup and hyperlinks: what is accepted, what is refused with the setup
// or list unchanged, and that the texts come back through the reader's own rules.
#include "tests/support/testpaths.h"
#include "xls/model/hyperlinks.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace xls {
namespace {

// Each test gets a fresh workbook with one added sheet, and setup refers into that sheet's page
// setup; members are initialized in declaration order, so book must come before sheet and sheet
// before setup.
class SheetEditTest : public ::testing::Test {
protected:
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    IXLSWorksheet& sheet = *book->WorkSheets().Add();
    TXLSPageSetup& setup = sheet.PageSetup();
};

TEST_F(SheetEditTest, PageSetupValuesAcceptedAndRefused) {
    // SetMargins takes left, right, top and bottom in that order, as the checks below show; a zero
    // margin is accepted.
    ASSERT_EQ(setup.SetMargins(0.25, 0.5, 1.25, 0), xrOk);
    EXPECT_EQ(setup.LeftMargin, 0.25);
    EXPECT_EQ(setup.RightMargin, 0.5);
    EXPECT_EQ(setup.TopMargin, 1.25);
    EXPECT_EQ(setup.BottomMargin, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each bad value goes only into the bottom margin and the header margin, so a whole call is
    // refused when any one argument is negative, NaN or infinite.
    for (double bad : {-0.1, nan, inf}) {
        EXPECT_EQ(setup.SetMargins(1, 1, 1, bad), xrFailed) << bad;
        EXPECT_EQ(setup.SetHeaderFooterMargins(bad, 0.5), xrFailed) << bad;
    }
    EXPECT_EQ(setup.LeftMargin, 0.25); // a refused call changes nothing
    EXPECT_EQ(setup.BottomMargin, 0);
    ASSERT_EQ(setup.SetHeaderFooterMargins(0.3, 0.4), xrOk);
    EXPECT_EQ(setup.HeaderMargin, 0.3);
    EXPECT_EQ(setup.FooterMargin, 0.4);

    // Only orientation 1 is shown accepted here; 0 and 3 are refused and leave it at 1.
    ASSERT_EQ(setup.SetOrientation(1), xrOk);
    EXPECT_EQ(setup.SetOrientation(0), xrFailed);
    EXPECT_EQ(setup.SetOrientation(3), xrFailed);
    EXPECT_EQ(setup.Orientation, 1);

    ASSERT_EQ(setup.SetPaperSize(9), xrOk);
    // 65536 is one past the largest 16-bit value, and -1 is below zero; both leave the paper size
    // at 9.
    EXPECT_EQ(setup.SetPaperSize(-1), xrFailed);
    EXPECT_EQ(setup.SetPaperSize(65536), xrFailed);
    EXPECT_EQ(setup.PaperSize, 9);
}

TEST_F(SheetEditTest, ScaleAndFitToPagesExcludeEachOther) {
    // A zero height is accepted when the width is positive, while both zero is refused further
    // down.
    ASSERT_EQ(setup.SetFitToPages(1, 0), xrOk); // one page wide, as tall as needed
    EXPECT_TRUE(setup.FitToPages);
    EXPECT_EQ(setup.FitToPagesWide, 1);
    EXPECT_EQ(setup.FitToPagesTall, 0);
    // Setting a zoom turns the fit off, and setting a fit turns it back on, while Zoom keeps its
    // 75.
    ASSERT_EQ(setup.SetZoom(75), xrOk);
    EXPECT_FALSE(setup.FitToPages);
    EXPECT_EQ(setup.Zoom, 75);
    ASSERT_EQ(setup.SetFitToPages(2, 3), xrOk);
    EXPECT_TRUE(setup.FitToPages);

    // Refused pairs: both zero, a negative width, and a height of 32768, one past the largest
    // signed 16-bit value.
    const struct { int Wide, Tall; } badFits[] = {{0, 0}, {-1, 1}, {1, 32768}};
    for (const auto& f : badFits) {
        EXPECT_EQ(setup.SetFitToPages(f.Wide, f.Tall), xrFailed) << f.Wide << "x" << f.Tall;
    }
    // 9 and 401 lie just outside the 10 to 400 range whose ends are accepted at the close of this
    // test.
    for (int zoom : {9, 401, 0, -100}) {
        EXPECT_EQ(setup.SetZoom(zoom), xrFailed) << zoom;
    }
    EXPECT_TRUE(setup.FitToPages); // refused calls leave the fit on
    EXPECT_EQ(setup.FitToPagesWide, 2);
    EXPECT_EQ(setup.Zoom, 75);
    EXPECT_EQ(setup.SetZoom(10), xrOk);
    EXPECT_EQ(setup.SetZoom(400), xrOk);
}

// Empty sections are left out of the composed text, so all three empty give an empty text, and a
// literal "&&" is kept as written.
TEST_F(SheetEditTest, HeaderAndFooterTextsReadBackAsTheirSections) {
    const struct {
        std::u16string_view Left, Center, Right, Text;
    } cases[] = {
        {u"Left", u"Centre", u"Right", u"&LLeft&CCentre&RRight"},
        {u"", u"Page &P of &N", u"", u"&CPage &P of &N"},
        {u"AT&&T", u"", u"&D &T", u"&LAT&&T&R&D &T"},
        {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        // Each UTF-16 unit is narrowed to a char, which is readable only because these texts are
        // ASCII.
        SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
        ASSERT_EQ(setup.SetHeader(c.Left, c.Center, c.Right), xrOk);
        // The footer gets the sections swapped, so its left section must read back as the case's
        // right one.
        ASSERT_EQ(setup.SetFooter(c.Right, c.Center, c.Left), xrOk);
        EXPECT_EQ(setup.HeaderText(), c.Text);
        // The reader's split of the composed text gives the sections back.
        const auto header = TXLSReader::SplitHeaderFooter(setup.HeaderText());
        EXPECT_EQ(header.Left, c.Left);
        EXPECT_EQ(header.Centre, c.Center);
        EXPECT_EQ(header.Right, c.Right);
        const auto footer = TXLSReader::SplitHeaderFooter(setup.FooterText());
        EXPECT_EQ(footer.Left, c.Right);
        EXPECT_EQ(footer.Right, c.Left);
    }
}

TEST_F(SheetEditTest, HeaderSectionsThatWouldReadBackOtherwiseAreRefused) {
    ASSERT_EQ(setup.SetHeader(u"keep", u"", u""), xrOk);
    // The 255-character footer is accepted, while a longer composed header is refused.
    const std::u16string longest(253, u'x'); // "&L" + 253 characters = 255
    EXPECT_EQ(setup.SetFooter(longest, u"", u""), xrOk);
    const struct {
        std::u16string_view Left, Center, Right;
    } refused[] = {
        {u"a&Rb", u"", u""},   // opens the right section
        {u"", u"&Lx", u""},    // opens the left section
        {u"", u"x&&&C", u""},  // a literal "&" and then a section code
        {u"tail&", u"", u"y"}, // would pair with the next code
        {u"tail&&", u"c", u""},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.Left.begin(), r.Left.end()) + "|" +
                     std::string(r.Center.begin(), r.Center.end()));
        // Each refused text contains "&" where the reader's split would open another section or
        // join the next code, so the sections would not come back as given.
        EXPECT_EQ(setup.SetHeader(r.Left, r.Center, r.Right), xrFailed);
    }
    EXPECT_EQ(setup.SetHeader(longest, u"", u"r"), xrFailed); // 259 characters in all
    // After every refusal the earlier "keep" header is still in place.
    EXPECT_EQ(setup.LeftHeader, u"keep");
    EXPECT_EQ(setup.HeaderText(), u"&Lkeep");
}

// ---------------------------------------------------------------------------------------------
// Hyperlinks

TEST(HyperlinkKindTest, SchemesFilesAndLocations) {
    // Any address with a scheme before ':' gives kind 0, even with "+" inside the scheme; drive,
    // relative, UNC and bare paths give 2, as does "1ab:x", whose part before ':' starts with a
    // digit; an empty address gives 3.
    const struct {
        std::u16string_view Address;
        int Kind;
    } cases[] = {
        {u"http://example.com/", 0},
        {u"mailto:a@b.c", 0},
        {u"ftp://host/file", 0},
        {u"svn+ssh://host/repo", 0},
        {u"C:\\data\\book.xls", 2},
        {u"..\\other.xls", 2},
        {u"report.pdf", 2},
        {u"\\\\server\\share", 2},
        {u"1ab:x", 2},
        {u"", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HyperlinkKindOf(c.Address), c.Kind)
            << std::string(c.Address.begin(), c.Address.end());
    }
}

TEST_F(SheetEditTest, HyperlinksAddListReplaceRemove) {
    // Areas are 0-based first row, first column, last row, last column; the target holds address,
    // location, tooltip and text, in that order.
    ASSERT_EQ(AddHyperlink(sheet, {0, 0, 0, 0}, {u"http://a/", u"", u"tip", u"A"}), xrOk);
    ASSERT_EQ(AddHyperlink(sheet, {4, 1, 6, 2}, {u"", u"Sheet1!Z9", u"", u""}), xrOk);
    TXLSRef<IXLSRange> c3 = sheet.Range(9, 2, 9, 2);
    ASSERT_EQ(AddHyperlink(*c3, {u"C:\\x.xls", u"Data!A1", u"", u""}), xrOk);

    const auto& links = sheet.Hyperlinks();
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].LinkKind, 0);
    EXPECT_EQ(links[0].Tooltip, u"tip");
    // A link with only a location is kind 3, while a file address with a location is kind 2; Index
    // is the link's 1-based position in the list.
    EXPECT_EQ(links[1].LinkKind, 3);
    EXPECT_EQ(
        (TXLSArea{links[1].FirstRow, links[1].FirstColumn, links[1].LastRow, links[1].LastColumn}),
        (TXLSArea{4, 1, 6, 2}));
    EXPECT_EQ(links[2].LinkKind, 2);
    EXPECT_EQ(links[2].Location, u"Data!A1");
    EXPECT_EQ(links[2].Index, 3);

    // Listing takes every link that touches the area.
    EXPECT_EQ(HyperlinksIn(sheet, {6, 2, 100, 100}).size(), 2u);
    // Rows 1 to 3 touch no link: the first link sits on row 0 and the second starts at row 4.
    EXPECT_EQ(HyperlinksIn(sheet, {1, 0, 3, 255}).size(), 0u);
    EXPECT_EQ(HyperlinksIn(*c3).front().Address, u"C:\\x.xls");

    // A new link over a linked cell replaces that link; the others move up and are renumbered.
    ASSERT_EQ(AddHyperlink(sheet, {5, 2, 5, 2}, {u"https://b/", u"", u"", u""}), xrOk);
    // The new link at (5,2) lies inside the second link's area 4..6 by 1..2, so that link goes;
    // the C10 link moves to second place and the new one is appended, keeping three.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[1].Address, u"C:\\x.xls");
    EXPECT_EQ(links[2].Address, u"https://b/");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(links[static_cast<std::size_t>(i)].Index, i + 1);
    }

    // The return value is the count removed, so repeating the call removes nothing, and the
    // whole-sheet range takes the two left.
    EXPECT_EQ(RemoveHyperlinks(sheet, {0, 0, 0, 0}), 1);
    EXPECT_EQ(RemoveHyperlinks(sheet, {0, 0, 0, 0}), 0);
    EXPECT_EQ(RemoveHyperlinks(*sheet.Cells()), 2);
    EXPECT_TRUE(links.empty());
}

TEST_F(SheetEditTest, HyperlinksRefusedLeaveTheListAlone) {
    ASSERT_EQ(AddHyperlink(sheet, {0, 0, 0, 0}, {u"http://a/", u"", u"", u""}), xrOk);
    // One character over MaxHyperlinkText, used for both the address and the tooltip cases.
    const std::u16string tooLong(MaxHyperlinkText + 1, u'x');
    const struct {
        const char* What;
        TXLSArea Area;
        TXLSHyperlinkTarget Target;
    } refused[] = {
        {"no address, no location", {0, 0, 0, 0}, {u"", u"", u"tip", u"text"}},
        {"reversed area", {3, 0, 2, 0}, {u"http://b/", u"", u"", u""}},
        {"row beyond the sheet", {0, 0, 65536, 0}, {u"http://b/", u"", u"", u""}},
        {"column before the sheet", {0, -1, 0, 0}, {u"http://b/", u"", u"", u""}},
        {"long address", {0, 0, 0, 0}, {tooLong, u"", u"", u""}},
        {"long tooltip", {0, 0, 0, 0}, {u"http://b/", u"", tooLong, u""}},
    };
    for (const auto& r : refused) {
        // Each refusal must leave the list as it was, holding only the first link.
        EXPECT_EQ(AddHyperlink(sheet, r.Area, r.Target), xrFailed) << r.What;
    }
    ASSERT_EQ(sheet.Hyperlinks().size(), 1u);
    EXPECT_EQ(sheet.Hyperlinks()[0].Address, u"http://a/");
}

TEST(HyperlinkFileTest, LinksReadFromAFileAreEditedInPlace) {
    // Excel's file with two links: A5 -> http://poi.apache.org/ ("Foo"), B9 ->
    // http://poi.apache.org/hssf/ ("Bar"), as xlrd reads them.
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    ASSERT_EQ(book->Open(
                  (lumatick::test::CorpusDir() / "files" / "poi-with-two-hyperlinks.xls").string()),
              xrOk);
    IXLSWorksheet& sheet = *book->WorkSheets().SheetAt(1);
    // (8,1) is B9 in 0-based terms; as the second link in the file it has Index 2.
    const auto found = HyperlinksIn(sheet, {8, 1, 8, 1});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Address, u"http://poi.apache.org/hssf/");
    EXPECT_EQ(found[0].Description, u"Bar");
    EXPECT_EQ(found[0].Index, 2);

    // Rows 0 to 4 of column A cover only the A5 link; the B9 link left behind is renumbered to 1.
    EXPECT_EQ(RemoveHyperlinks(sheet, {0, 0, 4, 0}), 1);
    ASSERT_EQ(sheet.Hyperlinks().size(), 1u);
    EXPECT_EQ(sheet.Hyperlinks()[0].Description, u"Bar");
    EXPECT_EQ(sheet.Hyperlinks()[0].Index, 1);
}

} // namespace
} // namespace xls
