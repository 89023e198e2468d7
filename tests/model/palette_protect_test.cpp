// The workbook's palette (get, set, reset against the file format's default table) and the
// protection of workbooks and sheets with the password verifier BIFF8 files store.
#include "tests/read/readtest.h"
#include "tests/support/testpaths.h"
#include "xls/model/workbook.h"
#include "xls/storage/ole.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace xls {
namespace {

// A colour written as 0xRRGGBB, in the palette's 0x00BBGGRR form.
constexpr std::uint32_t Bgr(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

TEST(PaletteTest, NewWorkbookHoldsTheDefaultTable) {
    // Rows of the format's default palette as the format's documentation lists them (R G B).
    struct Case {
        int Index;
        std::uint32_t Rgb;
    };
    const Case cases[] = {
        {0, 0x000000},  {1, 0xFFFFFF},  {2, 0xFF0000},  {7, 0x00FFFF},  {8, 0x000000},
        {9, 0xFFFFFF},  {16, 0x800000}, {22, 0xC0C0C0}, {24, 0x9999FF}, {25, 0x993366},
        {30, 0x0066CC}, {40, 0x00CCFF}, {47, 0xFFCC99}, {50, 0x99CC00}, {53, 0xFF6600},
        {55, 0x969696}, {56, 0x003366}, {60, 0x993300}, {62, 0x333399}, {63, 0x333333},
    };
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        EXPECT_EQ(book->PaletteColor(c.Index), Bgr(c.Rgb));
    }
}

TEST(PaletteTest, OnlyTheWorkbookColoursChangeAndResetRestoresThem) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    EXPECT_EQ(book->SetPaletteColor(8, 0x123456), xrOk);
    EXPECT_EQ(book->SetPaletteColor(63, 0xABCDEF), xrOk);
    EXPECT_EQ(book->PaletteColor(8), 0x123456u);
    EXPECT_EQ(book->PaletteColor(63), 0xABCDEFu);

    // Refused, palette unchanged: the fixed colours, positions beyond the table, values with a
    // high byte.
    const struct {
        int Index;
        std::uint32_t Rgb;
    } refused[] = {{0, 0x111111},  {7, 0x111111},    {-1, 0x111111},  {64, 0x111111},
                   {65, 0x111111}, {1000, 0x111111}, {9, 0x01000000}, {9, 0xFFFFFFFF}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.Index);
        EXPECT_EQ(book->SetPaletteColor(r.Index, r.Rgb), xrFailed);
    }
    EXPECT_EQ(book->PaletteColor(0), 0u);
    EXPECT_EQ(book->PaletteColor(7), Bgr(0x00FFFF));
    EXPECT_EQ(book->PaletteColor(9), Bgr(0xFFFFFF));

    // Positions that are no palette entry answer no colour, not black.
    for (int index : {-1, 64, 65, 1 << 20}) {
        EXPECT_EQ(book->PaletteColor(index), XLSNoColor) << index;
    }

    book->ResetPalette();
    EXPECT_EQ(book->PaletteColor(8), Bgr(0x000000));
    EXPECT_EQ(book->PaletteColor(63), Bgr(0x333333));
    for (int i = 0; i < TXLSPalette::EntryCount; ++i) {
        EXPECT_EQ(book->PaletteColor(i), TXLSPalette::Defaults()[static_cast<std::size_t>(i)]);
    }
}

TEST(PaletteTest, ResetUndoesAPaletteRecordReadFromAFile) {
    using test::TBytes;
    TBytes palette;
    palette.U16(2).U8(1).U8(2).U8(3).U8(0).U8(0x10).U8(0x20).U8(0x30).U8(0);
    test::TBiffBuilder globals;
    globals.Record(0x0092, palette);
    const test::TReadResult r = test::ReadOneSheet({}, 0x0600, globals.Stream());
    ASSERT_EQ(r.Result, xrOk);
    EXPECT_EQ(r.Book->PaletteColor(8), 0x030201u);
    EXPECT_EQ(r.Book->PaletteColor(9), 0x302010u);
    r.Book->ResetPalette();
    EXPECT_EQ(r.Book->PaletteColor(8), Bgr(0x000000));
    EXPECT_EQ(r.Book->PaletteColor(9), Bgr(0xFFFFFF));
}

// ---------------------------------------------------------------------------------------------
// Password hash

TEST(PasswordHashTest, KnownVerifiers) {
    // Verifiers published with the format's documentation and checked there against files that
    // peers read; the empty password stands for no password.
    const struct {
        std::u16string_view Password;
        std::uint16_t Hash;
    } cases[] = {
        {u"", 0x0000},
        {u"a", 0xCE88},
        {u"abc", 0xCC1A},
        {u"test", 0xCBEB},
        {u"password", 0x83AF},
        {u"Secret123", 0x9668},
        {u"0123456789ABCDE", 0xB7FA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Password.begin(), c.Password.end()));
        std::uint16_t hash = 1;
        ASSERT_EQ(PasswordHashOf(c.Password, hash), xrOk);
        EXPECT_EQ(hash, c.Hash);
    }
}

TEST(PasswordHashTest, MatchesTheVerifierExcelWroteForAbc) {
    // The corpus's XOR-obfuscated workbook, written by Excel with the password "abc": its FILEPASS
    // record (type 0, key, verifier) carries the same 16-bit verifier as a PASSWORD record.
    TXLSOleStorage root;
    ASSERT_EQ(
        OpenRootStorage(lumatick::test::CorpusDir() / "files" / "poi-xor-encryption-abc.xls", root),
        xrOk);
    TXLSOleStream stream;
    ASSERT_EQ(root.OpenStream(u"Workbook", stream), xrOk);
    const std::vector<std::uint8_t> bytes = stream.ReadAll();
    std::size_t at = 0;
    int verifier = -1;
    while (bytes.size() - at >= 4) {
        const auto type = static_cast<unsigned>(bytes[at] | (bytes[at + 1] << 8));
        const auto length = static_cast<std::size_t>(bytes[at + 2] | (bytes[at + 3] << 8));
        if (type == 0x002F && length >= 6 && bytes.size() - at - 4 >= 6) {
            verifier = bytes[at + 8] | (bytes[at + 9] << 8);
            break;
        }
        at += 4 + length;
        if (at > bytes.size()) {
            break;
        }
    }
    ASSERT_NE(verifier, -1) << "no FILEPASS record";
    std::uint16_t hash = 0;
    ASSERT_EQ(PasswordHashOf(u"abc", hash), xrOk);
    EXPECT_EQ(hash, verifier);
}

TEST(PasswordHashTest, RefusesWhatTheVerifierCannotHold) {
    std::uint16_t hash = 0x1234;
    EXPECT_EQ(PasswordHashOf(u"0123456789ABCDEF", hash), xrFailed); // 16 characters
    EXPECT_EQ(PasswordHashOf(u"\u0436abc", hash), xrFailed);        // not in Windows-1252
    EXPECT_EQ(hash, 0x1234);
    // Windows-1252 characters beyond ASCII are taken by their code-page byte: the euro sign is
    // 0x80, so "\u20AC" and the byte 0x80 hash alike, and the character differs from "?".
    ASSERT_EQ(PasswordHashOf(u"\u20AC", hash), xrOk);
    EXPECT_EQ(hash, PasswordHash("\x80"));
    EXPECT_NE(hash, PasswordHash("?"));
}

// ---------------------------------------------------------------------------------------------
// Protect and unprotect

TEST(ProtectionTest, WorkbookProtectUnprotect) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    EXPECT_FALSE(book->IsProtected());

    book->Protect();
    EXPECT_TRUE(book->IsProtected());
    EXPECT_FALSE(book->Protection().HasPassword());
    // Without a password any password opens it.
    EXPECT_EQ(book->Unprotect(u"whatever"), xrOk);
    EXPECT_FALSE(book->IsProtected());

    ASSERT_EQ(book->Protect(u"abc"), xrOk);
    EXPECT_TRUE(book->IsProtected());
    EXPECT_EQ(book->Protection().PasswordHash, 0xCC1A);
    EXPECT_EQ(book->Unprotect(u"abd"), xrFailed);
    EXPECT_EQ(book->Unprotect(u""), xrFailed);
    EXPECT_TRUE(book->IsProtected());
    EXPECT_EQ(book->Unprotect(u"abc"), xrOk);
    EXPECT_FALSE(book->IsProtected());
    EXPECT_FALSE(book->Protection().HasPassword());

    // A password that cannot be hashed leaves the protection as it was.
    ASSERT_EQ(book->Protect(u"test"), xrOk);
    EXPECT_EQ(book->Protect(u"much too long password"), xrFailed);
    EXPECT_EQ(book->Protection().PasswordHash, 0xCBEB);
    // The empty password protects without one; Protect() drops a stored hash.
    ASSERT_EQ(book->Protect(u""), xrOk);
    EXPECT_TRUE(book->IsProtected());
    EXPECT_FALSE(book->Protection().HasPassword());
    ASSERT_EQ(book->Protect(u"test"), xrOk);
    book->Protect();
    EXPECT_FALSE(book->Protection().HasPassword());
    book->Unprotect();
    EXPECT_FALSE(book->IsProtected());
}

TEST(ProtectionTest, HashesReadFromAFileAreKeptAndCompared) {
    // A workbook protected with "password" and a sheet with "Secret123", as the PROTECT and
    // PASSWORD records of a file say.
    using test::TBytes;
    test::TBiffBuilder globals;
    globals.Record(0x0012, TBytes().U16(1)).Record(0x0013, TBytes().U16(0x83AF));
    test::TBiffBuilder sheet;
    sheet.Record(0x0012, TBytes().U16(1)).Record(0x0013, TBytes().U16(0x9668));
    const test::TReadResult r = test::ReadOneSheet(sheet.Stream(), 0x0600, globals.Stream());
    ASSERT_EQ(r.Result, xrOk);
    EXPECT_EQ(r.Book->Protection().PasswordHash, 0x83AF);
    TXLSProtection& sheetProtection = r.Sheet(1)->Protection();
    EXPECT_EQ(sheetProtection.PasswordHash, 0x9668);

    EXPECT_FALSE(sheetProtection.PasswordMatches(u"password"));
    EXPECT_EQ(sheetProtection.Unprotect(u"password"), xrFailed);
    EXPECT_EQ(sheetProtection.PasswordHash, 0x9668);
    EXPECT_EQ(sheetProtection.Unprotect(u"Secret123"), xrOk);
    EXPECT_FALSE(sheetProtection.Protected);

    EXPECT_EQ(r.Book->Unprotect(u"Secret123"), xrFailed);
    EXPECT_EQ(r.Book->Protection().PasswordHash, 0x83AF);
    EXPECT_EQ(r.Book->Unprotect(u"password"), xrOk);
    EXPECT_FALSE(r.Book->IsProtected());
}

} // namespace
} // namespace xls
