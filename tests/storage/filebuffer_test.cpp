// Whole-file reads: every byte comes back whatever the file's size, and a path that is not a
// readable file is refused.
#include "xls/base/memory.h"
#include "xls/storage/filebuffer.h"

#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

using xls::TXLSFileBuffer;

TEST(FileBufferTest, ReadsEveryByteAtAnySize) {
    lumatick::test::TempDir dir;
    // Around the sizes where the buffer's first guess and its growth meet.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
          std::size_t{65537}, std::size_t{(4u << 20) + 3}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        const auto path = dir.Path() / "file.bin";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        TXLSFileBuffer buffer;
        ASSERT_TRUE(buffer.Read(path));
        const auto read = buffer.Bytes();
        ASSERT_EQ(read.size(), size);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin()));
        // The same through a header check that accepts: the header read first is not lost.
        TXLSFileBuffer checked;
        ASSERT_TRUE(checked.Read(path, 512, [](std::span<const std::uint8_t>) { return true; }));
        ASSERT_EQ(checked.Bytes().size(), size);
        EXPECT_TRUE(std::equal(checked.Bytes().begin(), checked.Bytes().end(), bytes.begin()));
    }
}

// The check sees the first bytes only (fewer when the file is shorter), and a refusal reads no
// further.
TEST(FileBufferTest, HeaderCheckSeesTheFirstBytesAndCanRefuse) {
    lumatick::test::TempDir dir;
    const auto path = dir.Path() / "file.bin";
    for (const std::size_t size : {std::size_t{3}, std::size_t{100000}}) {
        SCOPED_TRACE(size);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << std::string(size, 'x');
        }
        static std::size_t seen = 0;
        TXLSFileBuffer buffer;
        EXPECT_FALSE(buffer.Read(path, 512, [](std::span<const std::uint8_t> header) {
            seen = header.size();
            return false;
        }));
        EXPECT_EQ(seen, std::min<std::size_t>(size, 512));
        EXPECT_TRUE(buffer.Bytes().empty());
    }
}

TEST(FileBufferTest, RefusesWhatIsNotAReadableFile) {
    lumatick::test::TempDir dir;
    TXLSFileBuffer buffer;
    EXPECT_FALSE(buffer.Read(dir.Path() / "missing.xls"));
    EXPECT_FALSE(buffer.Read(dir.Path()));
    EXPECT_TRUE(buffer.Bytes().empty());
}

// Zeroed arrays hand out zeros at every size, small ones from the heap and big ones mapped from
// the system, and keep what is written to them.
TEST(ZeroedArrayTest, EntriesStartAtZeroAndKeepWhatIsWritten) {
    // Around the size (2 MB here) from which blocks are mapped on their own.
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{1000}, (std::size_t{1} << 19) - 1, std::size_t{1} << 19,
          std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
        SCOPED_TRACE(count);
        auto array = xls::MakeZeroedArray<std::uint32_t>(count);
        ASSERT_NE(array.get(), nullptr);
        // Spot checks across the whole array, its last entry included.
        EXPECT_EQ(array[count - 1], 0u);
        for (std::size_t i = 0; i < count; i += 4099) {
            EXPECT_EQ(array[i], 0u);
        }
        for (std::size_t i = 0; i < count; i += 4099) {
            array[i] = static_cast<std::uint32_t>(i + 1);
        }
        array[count - 1] = 77;
        for (std::size_t i = 0; i + 1 < count; i += 4099) {
            EXPECT_EQ(array[i], i + 1);
        }
        EXPECT_EQ(array[count - 1], 77u);
    }
}

} // namespace
