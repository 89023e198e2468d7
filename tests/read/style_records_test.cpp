// STYLE records into the workbook's style list: built-in styles by number, user styles by name (an
// 8-bit count in BIFF5, a 16-bit count and a flags byte in BIFF8), each with its XF.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"
#include "xls/model/vxlsxf.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace xls::test {
namespace {

// What the style list holds after the read, position by position: key and XF.
std::vector<std::pair<std::u16string, int>> StylesOf(TXLSWorkbook& book) {
    TXLSStyles& styles = book.XFList().Styles();
    std::vector<std::pair<std::u16string, int>> out;
    for (int p = 0; p < styles.Count(); ++p) {
        const auto* entry = dynamic_cast<const TXLSStyleEntry*>(styles.Item(p));
        if (entry == nullptr) {
            out.emplace_back(u"<none>", -1);
            continue;
        }
        EXPECT_EQ(styles.StyleXF(p), entry->XF) << p;
        out.emplace_back(entry->Key, entry->XF);
    }
    return out;
}

TEST(StyleRecordsTest, BuiltInStylesByNumberUserStylesByName) {
    using TStyles = std::vector<std::pair<std::u16string, int>>;
    TBiffBuilder biff8;
    biff8.Record(rtStyle, TBytes().U16(0x8000u | 16).U8(3).U8(0xFF)); // built-in 3 (Comma) -> 16
    biff8.Record(rtStyle, TBytes().U16(17).U16(4).U8(0).Raw("Mine"));
    biff8.Record(rtStyle, TBytes().U16(18).U16(2).U8(1).Wide(u"\u00e9\u5e74"));
    biff8.Record(rtStyle, TBytes().U16(19).U16(3).U8(5).Raw("abc")); // flags other than 1: 8-bit
    biff8.Record(rtStyle, TBytes().U16(0x7000u | 21).U16(1).U8(0).Raw("z")); // bits 12-14 ignored
    biff8.Record(rtStyle, TBytes().U16(15).U16(0).U8(0));                    // empty name: nothing
    biff8.Record(rtStyle, TBytes().U16(22).U16(4).U8(0).Raw("Mine"));        // the same name again
    biff8.Record(rtStyle, TBytes().U16(0x8000u | 23).U8(0).U8(0xFF));        // built-in 0 (Normal)

    TBiffBuilder biff5;
    biff5.Record(rtStyle, TBytes().U16(0x8000u | 16).U8(3).U8(0xFF));
    biff5.Record(rtStyle, TBytes().U16(20).U8(4).Raw("Name"));
    biff5.Record(rtStyle, TBytes().U16(24).U8(4).Raw("Caf\xE9")); // Windows-1252
    biff5.Record(rtStyle, TBytes().U16(20).U8(0));                // empty name: nothing

    struct Case {
        const char* What;
        std::uint16_t Version;
        std::string Globals;
        TStyles Expected;
    } const cases[] = {
        {"BIFF8",
         0x0600,
         biff8.Stream(),
         {{u"03", 16},
          {u"XXMine", 22},
          {u"XX\u00e9\u5e74", 18},
          {u"XXabc", 19},
          {u"XXz", 21},
          {u"00", 23}}},
        {"BIFF5", 0x0500, biff5.Stream(), {{u"03", 16}, {u"XXName", 20}, {u"XXCaf\u00e9", 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TReadResult r = ReadOneSheet("", c.Version, c.Globals);
        ASSERT_EQ(r.Result, xrOk);
        EXPECT_EQ(StylesOf(*r.Book), c.Expected);
        EXPECT_EQ(r.Book->XFList().Styles().StyleXF(static_cast<int>(c.Expected.size())), 0);
    }
}

} // namespace
} // namespace xls::test
