// The workbook's save operations and xlsconvert: result codes and exit statuses, the name and
// format a save leaves for the next Save, and no half-written or lost file when a save fails.
#include "tests/support/toolrun.h"
#include "tests/write/write_fixture.h"
#include "tools/xlsconvert/convert.h"
#include "xls/storage/ole.h"

#include <filesystem>
#include <fstream>

namespace xls::writetest {
namespace {

namespace fs = std::filesystem;
using lumatick::test::RunTool;
using lumatick::test::TempDir;

std::size_t FilesIn(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

TEST(WorkbookSave, SaveAsThenSaveAgainUnderTheSameName) {
    TempDir dir;
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    book->WorkSheets().SheetAt(1)->StoreNumber(0, 0, 42, 0);
    const std::string first = (dir.Path() / "first.xls").string();
    EXPECT_EQ(book->Save(), xrWriteFailed); // no name yet
    EXPECT_EQ(book->SaveAs(first), xrOk);
    EXPECT_EQ(book->FileName(), first);
    EXPECT_EQ(book->FileFormat(), TXLSWorkbook::sfBiff8);

    book->WorkSheets().SheetAt(1)->StoreNumber(0, 0, 43, 0);
    EXPECT_EQ(book->Save(), xrOk);
    TXLSRef<TXLSWorkbook> copy = TXLSWorkbook::Create();
    ASSERT_EQ(copy->Open(first), xrOk);
    EXPECT_EQ(ValueAt(*copy, 1, 0, 0), TXLSValue::Number(43));
    EXPECT_EQ(FilesIn(dir.Path()), 1u); // no temporary file left behind
}

TEST(WorkbookSave, TheCopyKeepsTheDateSystem) {
    TempDir dir;
    for (const TXLSDateSystem system : {TXLSDateSystem::ds1900, TXLSDateSystem::ds1904}) {
        SCOPED_TRACE(static_cast<int>(system));
        TXLSRef<TXLSWorkbook> book = NewBook(1);
        book->SetDateSystem(system);
        const std::string file = (dir.Path() / "dates.xls").string();
        ASSERT_EQ(book->SaveAs(file), xrOk);
        TXLSRef<TXLSWorkbook> copy = TXLSWorkbook::Create();
        ASSERT_EQ(copy->Open(file), xrOk);
        EXPECT_EQ(copy->DateSystem(), system);
    }
}

TEST(WorkbookSave, FormatsOtherThanBiff8AndHtmlAreRefusedWithoutWriting) {
    TempDir dir;
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    for (const int format : {TXLSWorkbook::sfBiff5, 0, 99}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(book->SaveAs((dir.Path() / "out.xls").string(), format), xrFormatNotSupported);
    }
    EXPECT_EQ(FilesIn(dir.Path()), 0u);
    EXPECT_EQ(book->FileName(), "");
}

TEST(WorkbookSave, TheHtmlFormatExportsAndSaveRepeatsIt) {
    TempDir dir;
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    book->WorkSheets().SheetAt(1)->StoreNumber(0, 0, 42, 0);
    const fs::path page = dir.Path() / "book.html";
    ASSERT_EQ(book->SaveAs(page.string(), TXLSWorkbook::sfHtml), xrOk);
    EXPECT_EQ(book->FileFormat(), TXLSWorkbook::sfHtml);
    EXPECT_NE(lumatick::test::ReadFileBytes(page).find(">42<"), std::string::npos);
    // The next save keeps the format: the page again, not a workbook under an .html name.
    book->WorkSheets().SheetAt(1)->StoreNumber(0, 0, 43, 0);
    ASSERT_EQ(book->Save(), xrOk);
    const std::string again = lumatick::test::ReadFileBytes(page);
    EXPECT_EQ(again.rfind("<!DOCTYPE html>", 0), 0u) << again.substr(0, 40);
    EXPECT_NE(again.find(">43<"), std::string::npos);
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
    // A failed export leaves no file and keeps the last name.
    EXPECT_EQ(book->SaveAs((dir.Path() / "no" / "x.html").string(), TXLSWorkbook::sfHtml),
              xrWriteFailed);
    EXPECT_EQ(book->FileName(), page.string());
}

TEST(WorkbookSave, AFailedSaveLeavesTheOldFileAndNoOther) {
    TempDir dir;
    const fs::path target = dir.Path() / "kept.xls";
    lumatick::test::WriteFileBytes(target, "old contents");
    TXLSRef<TXLSWorkbook> book = NewBook(1);
    // The target is a folder's child that cannot be made: a missing folder.
    EXPECT_EQ(book->SaveAs((dir.Path() / "missing" / "x.xls").string()), xrWriteFailed);
    // The target is a folder: the rename fails after the temporary file was written.
    fs::create_directory(dir.Path() / "folder.xls");
    EXPECT_EQ(book->SaveAs((dir.Path() / "folder.xls").string()), xrWriteFailed);
    EXPECT_EQ(lumatick::test::ReadFileBytes(target), "old contents");
    EXPECT_EQ(FilesIn(dir.Path()), 2u);
    EXPECT_EQ(book->FileName(), "");
}

TEST(Xlsconvert, ExitStatusesAndMessages) {
    TempDir dir;
    const fs::path input = lumatick::test::CorpusDir() / "files" / "gen-libreoffice-biff8.xls";
    const fs::path word = lumatick::test::CorpusDir() / "files" / "poi-word-document-named-xls.xls";
    ASSERT_TRUE(fs::exists(input));
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Message; // part of the error text
        bool Output;         // whether the output file exists afterwards
    };
    const std::string out = (dir.Path() / "out.xls").string();
    const Case cases[] = {
        {{input.string(), out}, 0, "", true},
        {{input.string(), (dir.Path() / "out.csv").string()}, 2, "output format", false},
        {{input.string(), (dir.Path() / "out.html").string()}, 0, "", true},
        {{(dir.Path() / "none.xls").string(), (dir.Path() / "o2.xls").string()},
         1,
         "cannot read",
         false},
        {{word.string(), (dir.Path() / "o3.xls").string()}, 1, "no workbook stream", false},
        {{input.string(), (dir.Path() / "no" / "o4.xls").string()}, 1, "cannot write", false},
        {{input.string()}, 2, "usage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lumatick::test::JoinArguments(c.Args));
        const lumatick::test::TToolRun run = RunTool(XLSCONVERT_PATH, c.Args);
        EXPECT_EQ(run.ExitCode, c.Exit);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        if (c.Args.size() == 2) {
            EXPECT_EQ(fs::exists(c.Args[1]), c.Output);
        }
    }
    // Only the two outputs are left in the folder: no temporary files.
    EXPECT_EQ(FilesIn(dir.Path()), 2u);
    TXLSRef<TXLSWorkbook> copy = TXLSWorkbook::Create();
    EXPECT_EQ(copy->Open(out), xrOk);
    EXPECT_EQ(copy->FileFormat(), 2);
}

TEST(Xlsconvert, OutputFormatFollowsTheExtension) {
    EXPECT_EQ(xlsconvert::FormatOfName("a/b.xls"), TXLSWorkbook::sfBiff8);
    EXPECT_EQ(xlsconvert::FormatOfName("B.XLS"), TXLSWorkbook::sfBiff8);
    EXPECT_EQ(xlsconvert::FormatOfName("b.html"), TXLSWorkbook::sfHtml);
    EXPECT_EQ(xlsconvert::FormatOfName("b.xlsx"), 0);
    EXPECT_EQ(xlsconvert::FormatOfName("xls"), 0);
}

TEST(WorkbookSave, MacroStorageIsCopiedUnchanged) {
    // A corpus file with a macro project: the copy holds the same storage tree.
    for (const fs::path& file : lumatick::test::CorpusFiles()) {
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        if (book->Open(file.string()) != xrOk || book->VBAStorage() == nullptr) {
            continue;
        }
        SCOPED_TRACE(file.filename().string());
        TempDir dir;
        const fs::path copyPath = dir.Path() / "copy.xls";
        ASSERT_EQ(book->SaveAs(copyPath.string()), xrOk);
        TXLSRef<TXLSWorkbook> copy = TXLSWorkbook::Create();
        ASSERT_EQ(copy->Open(copyPath.string()), xrOk);
        ASSERT_NE(copy->VBAStorage(), nullptr);
        EXPECT_EQ(copy->VBAStorage()->Name, book->VBAStorage()->Name);
        EXPECT_EQ(copy->VBAStorage()->Items.size(), book->VBAStorage()->Items.size());
        return;
    }
    GTEST_SKIP() << "no corpus file keeps a macro project";
}

} // namespace
} // namespace xls::writetest
