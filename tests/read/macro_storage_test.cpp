// The macro project a workbook keeps from the file it was opened from: the storage named after the
// BIFF version of the globals ("_VBA_PROJECT_CUR" for BIFF8, "_VBA_PROJECT" before), copied only
// after a read that succeeded, and dropped by the next open.
#include "tests/read/readtest.h"
#include "tests/support/testpaths.h"
#include "xls/base/biffrecords.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xls::test {
namespace {

using lumatick::test::MakeCompoundFile;
using lumatick::test::TCompoundItem;

// "path=bytes" for every stream of a kept storage tree, "path/" for every storage, depth first.
void Flatten(const TXLSFileStorage& storage, const std::string& prefix,
             std::vector<std::string>& out) {
    for (const auto& item : storage.Items) {
        const std::string path = prefix + WideToUtf8(item->Name);
        if (item->IsStorage()) {
            out.push_back(path + "/");
            Flatten(static_cast<const TXLSFileStorage&>(*item), path + "/", out);
            continue;
        }
        const auto& stream = static_cast<const TXLSFileStream&>(*item);
        const auto bytes = stream.Data ? stream.Data->Bytes() : std::span<const std::uint8_t>();
        out.push_back(path + "=" + std::string(bytes.begin(), bytes.end()));
    }
}

std::string WorkbookStream(std::uint16_t version, const std::string& extraGlobals = {}) {
    return MakeWorkbookStream(version, {"Sheet1"}, {TBiffBuilder().Number(0, 0, 15, 1).Stream()},
                              extraGlobals);
}

const std::vector<TCompoundItem> kProjectCur = {{"_VBA_PROJECT_CUR/VBA/dir", "dir bytes"},
                                                {"_VBA_PROJECT_CUR/PROJECT", "ID=\"{1}\""}};
const std::vector<TCompoundItem> kProject = {{"_VBA_PROJECT/VBA/dir", "old dir"},
                                             {"_VBA_PROJECT/PROJECT", "Name=\"P\""}};

struct TFileCase {
    const char* What;
    std::string StreamName;
    std::string Stream;
    std::vector<TCompoundItem> Extra;
    int Result;
    const char* KeptName; // nullptr: none kept
    std::vector<std::string> KeptTree;
};

std::vector<TFileCase> FileCases() {
    // A FONT record too short to hold a name ends the read with a failure.
    const std::string brokenFont =
        TBiffBuilder().Record(rtFont, std::string("\x01\x02", 2)).Stream();
    return {
        {"BIFF8 with its project",
         "Workbook",
         WorkbookStream(0x0600),
         kProjectCur,
         xrOk,
         "_VBA_PROJECT_CUR",
         {"VBA/", "VBA/dir=dir bytes", "PROJECT=ID=\"{1}\""}},
        {"BIFF8 with a BIFF5 project only",
         "Workbook",
         WorkbookStream(0x0600),
         kProject,
         xrOk,
         nullptr,
         {}},
        {"BIFF5 with its project",
         "Book",
         WorkbookStream(0x0500),
         kProject,
         xrOk,
         "_VBA_PROJECT",
         {"VBA/", "VBA/dir=old dir", "PROJECT=Name=\"P\""}},
        {"BIFF5 with a BIFF8 project only",
         "Book",
         WorkbookStream(0x0500),
         kProjectCur,
         xrOk,
         nullptr,
         {}},
        {"no project", "Workbook", WorkbookStream(0x0600), {}, xrOk, nullptr, {}},
        {"a read that fails",
         "Workbook",
         WorkbookStream(0x0600, brokenFont),
         kProjectCur,
         xrFailed,
         nullptr,
         {}},
    };
}

std::string WriteCase(const lumatick::test::TempDir& dir, const TFileCase& c, int n) {
    std::vector<TCompoundItem> items = {{c.StreamName, c.Stream}};
    items.insert(items.end(), c.Extra.begin(), c.Extra.end());
    const auto path = dir.Path() / ("case" + std::to_string(n) + ".xls");
    lumatick::test::WriteFileBytes(path, MakeCompoundFile(items));
    return path.string();
}

void ExpectKept(TXLSWorkbook& book, const TFileCase& c) {
    TXLSFileStorage* kept = book.VBAStorage();
    if (c.KeptName == nullptr) {
        EXPECT_EQ(kept, nullptr);
        return;
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(WideToUtf8(kept->Name), c.KeptName);
    std::vector<std::string> tree;
    Flatten(*kept, "", tree);
    EXPECT_EQ(tree, c.KeptTree);
}

TEST(MacroStorageTest, KeptByVersionOnlyAfterAReadThatSucceeded) {
    lumatick::test::TempDir dir;
    const std::vector<TFileCase> cases = FileCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TFileCase& c = cases[i];
        SCOPED_TRACE(c.What);
        const std::string path = WriteCase(dir, c, static_cast<int>(i));
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        EXPECT_EQ(book->Open(path), c.Result);
        ExpectKept(*book, c);
    }
}

// Every open starts from nothing: what an earlier file kept is gone, whether or not the next file
// has a project of its own and whether or not its read succeeds.
TEST(MacroStorageTest, NextOpenDropsTheEarlierProject) {
    lumatick::test::TempDir dir;
    const std::vector<TFileCase> cases = FileCases();
    const std::string withProject = WriteCase(dir, cases[0], 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TFileCase& next = cases[i];
        SCOPED_TRACE(next.What);
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        ASSERT_EQ(book->Open(withProject), xrOk);
        ASSERT_NE(book->VBAStorage(), nullptr);
        EXPECT_EQ(book->Open(WriteCase(dir, next, static_cast<int>(i) + 100)), next.Result);
        ExpectKept(*book, next);
    }
}

} // namespace
} // namespace xls::test
