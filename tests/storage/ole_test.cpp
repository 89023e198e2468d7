// The compound-file reader and writer: round trips in both sector sizes, mini and big streams,
// DIFAT sectors beyond the header, name lookup, deep nesting, other readers' view of our files,
// and opening from a file.
#include "tests/support/compoundfile.h"
#include "tests/support/testpaths.h"
#include "tests/support/toolrun.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace xls {
namespace {

using lumatick::test::AsBytes;
using lumatick::test::MakeCompoundFile;

// Bytes whose content depends on the position and a seed, so a misplaced sector shows.
std::string Pattern(std::size_t size, unsigned seed) {
    // Each character is the top 8 bits of a linear congruential step, so different seeds give
    // different sequences and a sector read from the wrong place differs from the expected bytes;
    // size 0 gives an empty string.
    std::string s(size, '\0');
    // The seed is multiplied out before the sequence starts, so adjacent seeds such as 1 and 2 do
    // not begin from adjacent states.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Turns the bytes into a std::string so EXPECT_EQ can compare them with the expected strings and
// print both on failure.
std::string ToString(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

// "stream<TAB>size<TAB>path" lines, depth-first in enumeration order.
void ListTree(const TXLSOleStorage& storage, const std::string& prefix,
              std::vector<std::string>& out) {
    // Each storage's children are listed right after its own line and before its next sibling;
    // ASSERT_EQ inside this void helper returns only from the current call.
    for (const auto& e : storage.Elements()) {
        // Each UTF-16 name is converted to UTF-8 so the paths compare with the tests' char
        // strings.
        const std::string path = prefix + WideToUtf8(e.Name);
        out.push_back((e.IsStorage ? "storage\t" : "stream\t") + std::to_string(e.Size) + "\t" +
                      path);
        if (e.IsStorage) {
            TXLSOleStorage child;
            ASSERT_EQ(storage.OpenStorage(e, child), xrOk);
            ListTree(child, path + "/", out);
        }
    }
}

// Opens each '/'-separated part as a storage, then the last part as a stream; the markers "<no
// storage>" and "<no stream>" tell which step failed, so tests can expect a failed lookup as a
// plain string.
std::string ReadStream(const TXLSOleStorage& root, const std::u16string& path) {
    // Works on a copy, so the caller's root is not moved down the tree.
    TXLSOleStorage storage = root;
    std::size_t begin = 0;
    // For "a/b/c" this opens storage "a", then "b", and leaves begin at 4 so the stream name is
    // "c"; a path without '/' skips the loop.
    for (std::size_t slash; (slash = path.find(u'/', begin)) != std::u16string::npos;
         begin = slash + 1) {
        TXLSOleStorage child;
        if (storage.OpenStorage(path.substr(begin, slash - begin), child) != xrOk) {
            return "<no storage>";
        }
        storage = child;
    }
    TXLSOleStream stream;
    if (storage.OpenStream(path.substr(begin), stream) != xrOk) {
        return "<no stream>";
    }
    return ToString(stream.ReadAll());
}

class OleRoundTripTest : public ::testing::TestWithParam<std::uint32_t> {};

// Sizes around every boundary that matters: empty, inside one mini sector, exactly one, the largest
// mini stream (4095), the smallest big stream (4096), several sectors with a partial last one.
TEST_P(OleRoundTripTest, WrittenFileReadsBackInEnumerationOrder) {
    const std::uint32_t sectorSize = GetParam();
    // A trailing '/' makes an empty storage rather than a stream; "b" holds 3 * sectorSize + 1
    // bytes, three full sectors plus one byte (1537 or 12289).
    const std::vector<lumatick::test::TCompoundItem> items = {
        {"Workbook", Pattern(10000, 1)},
        {"\x05SummaryInformation", Pattern(200, 2)},
        {"Empty", ""},
        {"_VBA_PROJECT_CUR/VBA/dir", Pattern(63, 3)},
        {"_VBA_PROJECT_CUR/VBA/Module1", Pattern(4095, 4)},
        {"_VBA_PROJECT_CUR/PROJECT", Pattern(4096, 5)},
        {"_VBA_PROJECT_CUR/EmptyStorage/", ""},
        {"Exact", Pattern(64, 6)},
        {"b", Pattern(3 * sectorSize + 1, 7)},
        {"A", Pattern(1, 8)},
    };
    const std::string file = MakeCompoundFile(items, sectorSize);
    // The writer's output must be a whole number of sectors in both sizes.
    ASSERT_EQ(file.size() % sectorSize, 0u);
    // The header byte at 0x1E holds the sector shift, the power of two of the sector size: 2^9 =
    // 512, 2^12 = 4096.
    EXPECT_EQ(static_cast<unsigned char>(file[0x1E]), sectorSize == 512 ? 9 : 12);

    TXLSOleStorage root;
    ASSERT_EQ(OpenRootStorage(AsBytes(file), root), xrOk);
    std::vector<std::string> tree;
    ListTree(root, "", tree);
    // Enumeration follows the sibling tree in order: shorter names first, then by upper-cased
    // code units ("A" < "b" although 'b' > 'B').
    const std::vector<std::string> expected = {
        "stream\t1\tA",
        "stream\t" + std::to_string(3 * sectorSize + 1) + "\tb",
        "stream\t0\tEmpty",
        "stream\t64\tExact",
        "stream\t10000\tWorkbook",
        "storage\t0\t_VBA_PROJECT_CUR",
        "storage\t0\t_VBA_PROJECT_CUR/VBA",
        "stream\t63\t_VBA_PROJECT_CUR/VBA/dir",
        "stream\t4095\t_VBA_PROJECT_CUR/VBA/Module1",
        "stream\t4096\t_VBA_PROJECT_CUR/PROJECT",
        "storage\t0\t_VBA_PROJECT_CUR/EmptyStorage",
        "stream\t200\t\x05SummaryInformation",
    };
    EXPECT_EQ(tree, expected);

    // Empty storages have no bytes to compare; SCOPED_TRACE names the path in any failure message.
    for (const auto& [path, bytes] : items) {
        if (path.back() == '/') {
            continue;
        }
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadStream(root, Utf8ToWide(path)), bytes);
    }

    // Sequential reads in odd-sized pieces cross sector boundaries the same way.
    TXLSOleStream stream;
    ASSERT_EQ(root.OpenStream(u"Workbook", stream), xrOk);
    std::string pieces;
    std::vector<std::uint8_t> buffer(333);
    // Read returns how many bytes it gave, 0 at the end; 10000 bytes in pieces of 333 make 30 full
    // reads and a last one of 10, so most reads start at offsets that are not sector-aligned.
    for (std::size_t n; (n = stream.Read(buffer)) > 0;) {
        pieces.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(pieces, items[0].second);
    EXPECT_EQ(stream.Position(), 10000u);
    // Our writer stores big streams in consecutive sectors, so they can be seen in place.
    const auto view = stream.ContiguousBytes();
    EXPECT_EQ(std::string(view.begin(), view.end()), items[0].second);
}

// Runs the round trip once with 512-byte and once with 4096-byte sectors.
INSTANTIATE_TEST_SUITE_P(SectorSizes, OleRoundTripTest, ::testing::Values(512u, 4096u));

// ~7 MB in 512-byte sectors needs more than 109 FAT sectors, so the FAT list continues in DIFAT
// sectors beyond the header.
TEST(OleTest, BigStreamNeedsDifatSectorsBeyondTheHeader) {
    // 7 MiB + 123 bytes fill 14337 sectors of 512 bytes; at 128 FAT entries per sector the stream
    // alone needs 113 FAT sectors, more than the header's 109 slots.
    const std::string big = Pattern(7 * 1024 * 1024 + 123, 9);
    const std::string file = MakeCompoundFile({{"Workbook", big}, {"Small", "abc"}});
    const auto bytes = AsBytes(file);
    // Only the first 512 bytes form the header.
    TXLSBlobView header(std::span<const std::uint8_t>(bytes).first(512));
    EXPECT_GT(header.GetLong(0x2C), 109u); // FAT sectors
    EXPECT_GT(header.GetLong(0x48), 0u);   // DIFAT sectors

    TXLSOleStorage root;
    ASSERT_EQ(OpenRootStorage(bytes, root), xrOk);
    EXPECT_EQ(ReadStream(root, u"Workbook"), big);
    // The 3-byte stream checks that small streams still resolve when the FAT list spans DIFAT
    // sectors.
    EXPECT_EQ(ReadStream(root, u"Small"), "abc");
}

TEST(OleTest, NamesMatchWithoutRegardToCase) {
    // The third name holds non-ASCII letters in UTF-8, the lower-case forms of the upper-case path
    // looked up below.
    const std::string file = MakeCompoundFile({{"Workbook", "w"},
                                               {"_VBA_PROJECT_CUR/VBA/dir", "d"},
                                               {"\xC3\xA9t\xC3\xA9 \xD0\xB4", "accented"}});
    TXLSOleStorage root;
    ASSERT_EQ(OpenRootStorage(AsBytes(file), root), xrOk);
    struct Case {
        std::u16string path;
        std::string expected;
    };
    // Case is folded on both sides; a name that only starts or extends a stored one ("Work",
    // "Workbook2") finds nothing.
    const Case cases[] = {
        {u"workbook", "w"},
        {u"WORKBOOK", "w"},
        {u"_vba_project_cur/vba/DIR", "d"},
        {u"\u00C9T\u00C9 \u0414", "accented"}, // Latin-1 and Cyrillic upper case
        {u"Workbook2", "<no stream>"},
        {u"Work", "<no stream>"},
        {u"_VBA_PROJECT_CUR", "<no stream>"}, // a storage is not a stream
        {u"Workbook/x", "<no storage>"},      // nor a stream a storage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        EXPECT_EQ(ReadStream(root, c.path), c.expected);
    }
    // These pairs cover capitals outside Latin-1 and Greek final sigma, which folds to the same
    // capital as ordinary sigma.
    EXPECT_EQ(OleUpperCase(u'\u00FF'), u'\u0178');
    EXPECT_EQ(OleUpperCase(u'\u0105'), u'\u0104');
    EXPECT_EQ(OleUpperCase(u'\u013A'), u'\u0139');
    EXPECT_EQ(OleUpperCase(u'\u03C2'), u'\u03A3');
}

TEST(OleTest, WriterRejectsBadNamesAndDuplicateStorages) {
    TXLSOleWriter writer;
    TXLSOleWriteStorage root = writer.Root();
    TXLSOleWriteStorage storage;
    TXLSOleWriteStream stream;
    // Names must be 1 to 31 code units without '/': 32 units fail, 31 pass.
    EXPECT_EQ(root.CreateStorage(u"", storage), xrFailed);
    EXPECT_EQ(root.CreateStorage(std::u16string(32, u'x'), storage), xrFailed);
    EXPECT_EQ(root.CreateStream(u"a/b", stream), xrFailed);
    EXPECT_EQ(root.CreateStorage(std::u16string(31, u'x'), storage), xrOk);
    // A storage name that differs from an existing one only in case fails, and a stream cannot
    // take a storage's name either.
    EXPECT_EQ(root.CreateStorage(std::u16string(31, u'X'), storage), xrFailed); // name exists
    EXPECT_EQ(root.CreateStream(std::u16string(31, u'x'), stream), xrFailed);   // a storage has it
    ASSERT_EQ(root.CreateStream(u"S", stream), xrOk);
    EXPECT_EQ(stream.Write(AsBytes("first")), 5u);
    // A stream with an existing stream's name, compared without case, replaces it, so the root
    // ends with two elements and "S" holds "2nd".
    ASSERT_EQ(root.CreateStream(u"s", stream), xrOk); // replaces
    EXPECT_EQ(stream.Write(AsBytes("2nd")), 3u);

    TXLSOleStorage read;
    ASSERT_EQ(OpenRootStorage(writer.Save(), read), xrOk);
    EXPECT_EQ(read.Elements().size(), 2u);
    EXPECT_EQ(ReadStream(read, u"S"), "2nd");
}

// Nesting costs heap, not call stack: enumeration, lookup, the storage copy and its destruction
// all handle thousands of levels.
TEST(OleTest, DeepNestingIsEnumeratedAndCopied) {
    constexpr int depth = 5000;
    TXLSOleWriter writer;
    TXLSOleWriteStorage storage = writer.Root();
    for (int i = 0; i < depth; ++i) {
        TXLSOleWriteStorage child;
        // The top level is named _VBA_PROJECT_CUR so TXLSFileStorage can copy it by name; the 4999
        // levels below are all "L", making the tree a single chain.
        ASSERT_EQ(storage.CreateStorage(i == 0 ? u"_VBA_PROJECT_CUR" : u"L", child), xrOk);
        storage = child;
    }
    TXLSOleWriteStream stream;
    ASSERT_EQ(storage.CreateStream(u"leaf", stream), xrOk);
    stream.Write(AsBytes("deep"));

    TXLSOleStorage root;
    ASSERT_EQ(OpenRootStorage(writer.Save(), root), xrOk);
    TXLSFileStorage copy(u"_VBA_PROJECT_CUR");
    ASSERT_EQ(copy.Read(root), xrOk);
    const TXLSFileItem* item = &copy;
    int levels = 0;
    // Follows each storage's only child down to the leaf stream, so a chain of 5000 storages gives
    // levels == 5000.
    while (item->IsStorage()) {
        const auto& items = static_cast<const TXLSFileStorage*>(item)->Items;
        ASSERT_EQ(items.size(), 1u);
        item = items[0].get();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    const auto* leaf = static_cast<const TXLSFileStream*>(item);
    ASSERT_TRUE(leaf->Data.has_value());
    EXPECT_EQ(ToString({leaf->Data->Bytes().begin(), leaf->Data->Bytes().end()}), "deep");

    TXLSOleWriter again;
    TXLSOleWriteStorage againRoot = again.Root();
    ASSERT_EQ(copy.Write(againRoot), xrOk);
    // writer.Save() runs a second time here, so Save must be repeatable; the copy written back
    // must match the first file byte for byte.
    EXPECT_EQ(again.Save(), writer.Save());
}

TEST(OleTest, FileStorageCopiesASubtreeAndWritesItBack) {
    // Sizes straddle the 4096-byte line between mini and big streams: 300 and 700 are small, 5000
    // is big.
    const std::string file = MakeCompoundFile({
        {"Workbook", Pattern(5000, 1)},
        {"_VBA_PROJECT_CUR/PROJECT", Pattern(300, 2)},
        {"_VBA_PROJECT_CUR/VBA/_VBA_PROJECT", Pattern(5000, 3)},
        {"_VBA_PROJECT_CUR/VBA/dir", Pattern(700, 4)},
        {"_VBA_PROJECT_CUR/Empty/", ""},
    });
    TXLSOleStorage root;
    ASSERT_EQ(OpenRootStorage(AsBytes(file), root), xrOk);

    // A name that only starts a stored storage name is not found, and a failed Read leaves Items
    // empty.
    TXLSFileStorage missing(u"_VBA_PROJECT");
    EXPECT_EQ(missing.Read(root), xrFailed);
    EXPECT_TRUE(missing.Items.empty());
    TXLSFileStream notThere(u"Nothing", 10);
    EXPECT_EQ(notThere.Read(root), xrFailed);

    TXLSFileStorage vba(u"_vba_project_cur"); // found without regard to case
    ASSERT_EQ(vba.Read(root), xrOk);
    // Items follow sibling-tree order, shorter names first: VBA (3), Empty (5), PROJECT (7).
    ASSERT_EQ(vba.Items.size(), 3u); // PROJECT, VBA, Empty in enumeration order (VBA < Empty)
    EXPECT_EQ(vba.Items[0]->Name, u"VBA");
    EXPECT_EQ(vba.Items[1]->Name, u"Empty");
    EXPECT_EQ(vba.Items[2]->Name, u"PROJECT");
    const auto& project = static_cast<const TXLSFileStream&>(*vba.Items[2]);
    EXPECT_EQ(project.Size, 300);
    EXPECT_EQ(project.Data->Length(), 300u);

    TXLSOleWriter writer;
    TXLSOleWriteStorage out = writer.Root();
    ASSERT_EQ(vba.Write(out), xrOk);
    // Writing the same subtree again fails because the storage name already exists in the target.
    EXPECT_EQ(vba.Write(out), xrFailed); // the storage exists now
    TXLSOleStorage back;
    ASSERT_EQ(OpenRootStorage(writer.Save(), back), xrOk);
    std::vector<std::string> original;
    std::vector<std::string> copied;
    TXLSOleStorage sub;
    ASSERT_EQ(root.OpenStorage(u"_VBA_PROJECT_CUR", sub), xrOk);
    ListTree(sub, "", original);
    ASSERT_EQ(back.OpenStorage(u"_VBA_PROJECT_CUR", sub), xrOk);
    ListTree(sub, "", copied);
    EXPECT_EQ(copied, original);
    // Contents are compared separately because ListTree checks only names, kinds and sizes.
    for (const char16_t* path : {u"_VBA_PROJECT_CUR/PROJECT", u"_VBA_PROJECT_CUR/VBA/_VBA_PROJECT",
                                 u"_VBA_PROJECT_CUR/VBA/dir"}) {
        EXPECT_EQ(ReadStream(back, path), ReadStream(root, path));
    }
}

TEST(OleTest, OpeningFromAFileKeepsNoHandle) {
    lumatick::test::TempDir dir;
    const auto path = dir.Path() / "book.xls";
    lumatick::test::WriteFileBytes(path, MakeCompoundFile({{"Workbook", Pattern(9000, 1)}}));
    TXLSOleStorage root;
    ASSERT_EQ(OpenRootStorage(path, root), xrOk);
    // Removing the file right after opening checks that the storage no longer needs it.
    std::filesystem::remove(path);
    EXPECT_EQ(ReadStream(root, u"Workbook"), Pattern(9000, 1));

    const auto text = dir.Path() / "text.xls";
    lumatick::test::WriteFileBytes(text, "col1,col2\n1,2\n");
    // A text file, a missing file, a folder and a path under a nonexistent folder all give
    // xrNotCompound, and a failed open leaves root closed although it was open before.
    EXPECT_EQ(OpenRootStorage(text, root), xrNotCompound);
    EXPECT_FALSE(root.IsOpen());
    EXPECT_EQ(OpenRootStorage(dir.Path() / "missing.xls", root), xrNotCompound);
    EXPECT_EQ(OpenRootStorage(dir.Path(), root), xrNotCompound); // a folder
    EXPECT_EQ(OpenRootStorage(std::filesystem::path(u"/nonexistent/\u00E9.xls"), root),
              xrNotCompound);
}

// CRC-32 (the zlib polynomial), to compare stream contents with what another reader saw.
std::uint32_t Crc32(const std::string& bytes) {
    // Reflected CRC-32: start from all ones, take one bit at a time, invert at the end, so it
    // equals Python's zlib.crc32 on the same bytes.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones when the bit shifted out is 1 and zero otherwise, so the
            // polynomial is XORed in only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Other readers open what we write: python3-olefile, with its checks raised to errors, lists the
// same streams with the same bytes.
TEST(OleTest, OlefileReadsOurFiles) {
    if (!lumatick::test::PythonHasModule("olefile")) {
        GTEST_SKIP() << "python3-olefile is not installed";
    }
    lumatick::test::TempDir dir;
    const auto scriptFile = dir.Path() / "list.py";
    // The script lists streams only, sorted, as "path<TAB>crc" lines; raise_defects turns
    // olefile's checks into errors, so a non-zero exit means it rejected the file.
    lumatick::test::WriteFileBytes(
        scriptFile,
        "import olefile,zlib,sys\n"
        "o=olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "out=open(sys.argv[2],'w')\n"
        "for p in sorted(o.listdir(streams=True, storages=False)):\n"
        "  out.write('/'.join(p)+'\\t'+str(zlib.crc32(o.openstream(p).read()))+'\\n')\n");
    for (const std::uint32_t sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        std::vector<lumatick::test::TCompoundItem> items = {
            {"Workbook", Pattern(sectorSize == 512 ? 7 * 1024 * 1024 : 70000, 1)},
            {"\x05SummaryInformation", Pattern(200, 2)},
            {"_VBA_PROJECT_CUR/VBA/dir", Pattern(63, 3)},
            {"_VBA_PROJECT_CUR/PROJECT", Pattern(4096, 5)},
            {"E", ""},
        };
        // Sizes run from 0 to 3783 in steps of 97, all below 4096, so these streams sit in the
        // mini stream.
        for (int i = 0; i < 40; ++i) { // enough siblings for a tree several levels deep
            items.emplace_back("Many/S" + std::to_string(i),
                               Pattern(static_cast<std::size_t>(i) * 97, 7));
        }
        const auto file = dir.Path() / ("f" + std::to_string(sectorSize) + ".xls");
        const auto listing = dir.Path() / "listing.txt";
        lumatick::test::WriteFileBytes(file, MakeCompoundFile(items, sectorSize));
        const lumatick::test::TToolRun olefile = lumatick::test::RunTool(
            "/usr/bin/python3", {scriptFile.string(), file.string(), listing.string()});
        ASSERT_EQ(olefile.ExitCode, 0) << "olefile rejected the file: " << olefile.Err;
        // For these ASCII names, sorting by path string gives the same order as Python's sorted
        // listing, so the texts compare whole.
        std::sort(items.begin(), items.end());
        std::string expected;
        for (const auto& [path, bytes] : items) {
            expected += path + "\t" + std::to_string(Crc32(bytes)) + "\n";
        }
        EXPECT_EQ(lumatick::test::ReadFileBytes(listing), expected);
    }
}

} // namespace
} // namespace xls
