// The settings file: exact layout, loading, saving, damaged files.
#include "app/oxpersist.h"

#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace lumatick {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Sixteen bytes, "03" followed by fourteen zero bytes; every well-formed file in these tests
// starts with these bytes and ends with them again.
const std::string kHeader("03\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);

// Fixed-width field: at most width - 1 characters are kept and the rest is zero-filled, so a zero
// byte always ends the field; Field("Edit1_Text", 24) is 10 characters and 14 zero bytes.
std::string Field(const std::string& text, std::size_t width) {
    std::string f = text.substr(0, width - 1);
    f.append(width - f.size(), '\0');
    return f;
}

// Four bytes, lowest first: U32(1000) gives 0xE8, 0x03, 0, 0.
std::string U32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return s;
}

// One entry exactly as the file holds it.
std::string Entry(const std::string& name, const std::string& key, int type,
                  const std::string& data) {
    // Every head before the data marker is 4 + 24 + 64 + 1 + 4 = 97 bytes, so the data starts at
    // byte 101; the damaged-file cases cut entries at these offsets.
    return "||++" + Field(name, 24) + Field(key, 64) + static_cast<char>(type) +
           U32(static_cast<std::uint32_t>(data.size())) + "||->" + data;
}

// Text entries are type 1 and store the text with a terminating zero byte.
std::string TextEntry(const std::string& name, const std::string& text,
                      const std::string& key = "Form1\\oxPersist1") {
    return Entry(name, key, 1, text + '\0');
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Errors are collected rather than shown, so each test can count them and read their
        // messages.
        persist.ReportError = [this](const std::string& m) { errors.push_back(m); };
    }
    TempDir dir;
    std::string path = (dir.Path() / "lumatick.oxp").string();
    TOxPersist persist{path};
    std::vector<std::string> errors;
};

// With no file, Load leaves every default as it was and creates nothing.
TEST_F(SettingsFileTest, FirstStartKeepsDefaultsAndSaveWritesExactlyThreeEntries) {
    TPersistedSettings settings{"", 20, "192.168.1.100"};
    persist.Load(settings);
    EXPECT_EQ(settings.FileName, "");
    EXPECT_EQ(settings.Interval, 20);
    EXPECT_EQ(settings.Address, "192.168.1.100");
    EXPECT_FALSE(std::filesystem::exists(path));

    settings.FileName = "/home/op/messages.xls";
    persist.Save(settings);
    EXPECT_TRUE(errors.empty());
    // The three entries go in the order file name, interval, address; the interval is stored as
    // its decimal text.
    EXPECT_EQ(ReadFileBytes(path),
              kHeader + TextEntry("JvFilenameEdit1_FileNam", "/home/op/messages.xls") +
                  TextEntry("SpinEdit1_Value", "20") + TextEntry("Edit1_Text", "192.168.1.100") +
                  kHeader);
    // The save leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The data part has no fixed width, so a file name of more than 600 bytes with UTF-8 in it
// survives whole, and spaces around the address are kept.
TEST_F(SettingsFileTest, RoundTripOfLongNamesAndOddTexts) {
    const std::string longName = "/data/" + std::string(600, 'n') + "/\xC3\xA9t\xC3\xA9.xls";
    persist.Save({longName, 7, "  sign.example:2323 "});
    TPersistedSettings loaded{"", 20, "x"};
    persist.Load(loaded);
    EXPECT_EQ(loaded.FileName, longName);
    EXPECT_EQ(loaded.Interval, 7);
    EXPECT_EQ(loaded.Address, "  sign.example:2323 ");

    // An empty stored text empties the file name and address on load, unlike an empty interval
    // text, which leaves the interval alone.
    persist.Save({"", 999, ""}); // empty texts empty the fields
    loaded = {"keep", 20, "keep"};
    persist.Load(loaded);
    EXPECT_EQ(loaded.FileName, "");
    EXPECT_EQ(loaded.Interval, 999);
    EXPECT_EQ(loaded.Address, "");
}

// Worked rules: above 999 gives 999; zero, negatives, letters, spaces and texts too large to
// convert all give 1; leading zeros are accepted.
TEST_F(SettingsFileTest, IntervalTextIsClampedOrReadAsOne) {
    struct Case {
        std::string text;
        int interval;
    } const cases[] = {
        {"abc", 1}, {"5000", 999}, {"0", 1},  {"-5", 1},          {"45", 45},
        {"007", 7}, {" 5", 1},     {"5 ", 1}, {"99999999999", 1}, {"", 20}, // empty: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes = kHeader;
        bytes += TextEntry("SpinEdit1_Value", c.text);
        bytes += kHeader;
        // Each case writes a fresh file holding only the interval entry, so no case depends on the
        // one before.
        WriteFileBytes(path, bytes);
        TPersistedSettings settings{"", 20, ""};
        persist.Load(settings);
        EXPECT_EQ(settings.Interval, c.interval);
    }
}

TEST_F(SettingsFileTest, NamesAndKeysIgnoreLetterCaseAndKeysAreNormalised) {
    // The key here has doubled, leading and trailing backslashes and other letter case, and still
    // matches the component's key.
    WriteFileBytes(path, kHeader + TextEntry("EDIT1_TEXT", "10.0.0.9", R"(\\form1\\\OXPERSIST1\)") +
                             TextEntry("jvfilenameedit1_filename", "/x.xls") + kHeader);
    TPersistedSettings settings{"", 20, "default"};
    persist.Load(settings);
    EXPECT_EQ(settings.Address, "10.0.0.9");
    EXPECT_EQ(settings.FileName, "/x.xls"); // a 24-character name is looked up as its first 23

    // A save rewrites the matched entries with the names and key in their usual spelling.
    persist.Save({"/y.xls", 3, "10.0.0.1"});
    TOxPersistFile file;
    ASSERT_EQ(file.Read(path), TOxPersistFile::TReadResult::rrOk);
    ASSERT_EQ(file.Entries().size(), 3u);
    EXPECT_EQ(file.Entries()[0].Name, "JvFilenameEdit1_FileNam");
    EXPECT_EQ(file.Entries()[2].Name, "Edit1_Text");
    EXPECT_EQ(file.Entries()[2].Key, "Form1\\oxPersist1");
}

TEST_F(SettingsFileTest, OtherEntriesSurviveASaveInTheirOrder) {
    // Entries under other keys, other names under the same key, and unknown types are all kept
    // byte for byte.
    const std::string other =
        Entry("Geometry", "Other\\Component", 2, std::string("\x01\x00\xFF", 3)) +
        TextEntry("Colour", "blue", "Form1\\oxPersist1") + Entry("Odd", "Other", 7, "xyz");
    // Both interval entries, differing only in case, are dropped on save; the three settings
    // entries are then written after all kept entries.
    WriteFileBytes(path, kHeader + other + TextEntry("SpinEdit1_Value", "9") +
                             TextEntry("spinedit1_value", "8") + kHeader);
    persist.Save({"/m.xls", 4, "h"});
    EXPECT_EQ(ReadFileBytes(path),
              kHeader + other + TextEntry("JvFilenameEdit1_FileNam", "/m.xls") +
                  TextEntry("SpinEdit1_Value", "4") + TextEntry("Edit1_Text", "h") + kHeader);
}

// Reading stops at the first unsound entry and keeps what came before it; a wrong or short header
// means nothing is read, and no load failure is reported.
TEST_F(SettingsFileTest, DamagedFilesAreReadAsFarAsTheyAreSound) {
    const std::string good = TextEntry("Edit1_Text", "10.1.1.1");
    const std::string interval = TextEntry("SpinEdit1_Value", "33");
    struct Case {
        const char* what;
        std::string bytes;
        std::string address;
        int interval;
    } const cases[] = {
        {"wrong header", "04" + kHeader.substr(2) + good + kHeader, "default", 20},
        {"short header", std::string("03", 2), "default", 20},
        {"empty file", "", "default", 20},
        {"bad entry marker after the first", kHeader + good + "||+-" + interval.substr(4),
         "10.1.1.1", 20},
        {"bad data marker",
         kHeader + good + interval.substr(0, 101 - 4) + "|->" + interval.substr(101), "10.1.1.1",
         20},
        {"data beyond the end", kHeader + good + interval.substr(0, 93) + U32(1000) + "||->33",
         "10.1.1.1", 20},
        {"data size 4 GiB", kHeader + good + interval.substr(0, 93) + U32(0xFFFFFFFFu) + "||->33",
         "10.1.1.1", 20},
        {"cut inside the head", kHeader + good + interval.substr(0, 50), "10.1.1.1", 20},
        {"no trailer", kHeader + good + interval, "10.1.1.1", 33},
        {"fields without zero bytes",
         kHeader + "||++" + std::string(24, 'E') + std::string(64, 'K') + '\x01' + U32(2) +
             "||->ab" + good,
         "10.1.1.1", 20},
        {"raw entry reads as empty text",
         kHeader + Entry("Edit1_Text", "Form1\\oxPersist1", 2, "1.2.3.4") + kHeader, "", 20},
        {"text without its zero byte",
         kHeader + Entry("Edit1_Text", "Form1\\oxPersist1", 1, "1.2.3.4") + kHeader, "1.2.3.4", 20},
    };
    // Each case starts from the defaults, so a result of "default" or 20 means that entry was not
    // read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(path, c.bytes);
        TPersistedSettings settings{"", 20, "default"};
        persist.Load(settings);
        EXPECT_EQ(settings.Address, c.address);
        EXPECT_EQ(settings.Interval, c.interval);
    }
    EXPECT_TRUE(errors.empty());

    // A file with a bad header is replaced by one that holds the three entries only.
    WriteFileBytes(path, "XX" + kHeader + good);
    // A save over a file whose header is not kHeader keeps none of its entries.
    persist.Save({"", 5, "a"});
    EXPECT_EQ(ReadFileBytes(path), kHeader + TextEntry("JvFilenameEdit1_FileNam", "") +
                                       TextEntry("SpinEdit1_Value", "5") +
                                       TextEntry("Edit1_Text", "a") + kHeader);
}

TEST_F(SettingsFileTest, SaveThatCannotBeWrittenKeepsTheOldFile) {
    // A file-size limit makes the write fail the way a full disk does, for root as well.
    persist.Save({"/old.xls", 5, "a"});
    const std::string before = ReadFileBytes(path);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action for SIGXFSZ ends the process; ignoring it turns passing the limit into a
    // failed write.
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The new file name alone is over 1000 bytes, so the save must pass 200 bytes.
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    persist.Save({"/new/" + std::string(1000, 'n') + ".xls", 6, "b"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(errors.size(), 1u);
    // The reported message names the settings file.
    EXPECT_NE(errors[0].find(path), std::string::npos);
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1); // no temporary file left behind
}

TEST_F(SettingsFileTest, SaveIntoAMissingFolderIsReported) {
    // The folder is not created, so the save fails and reports one error.
    TOxPersist nowhere((dir.Path() / "missing" / "lumatick.oxp").string());
    nowhere.ReportError = [this](const std::string& m) { errors.push_back(m); };
    nowhere.Save({"", 20, ""});
    EXPECT_EQ(errors.size(), 1u);
}

// Only the extension of the last path part is replaced or added: the dot in the folder "x.y" is
// left alone, and a name that starts with a dot gets ".oxp" appended.
TEST(SettingsPath, BesideTheExecutableWithExtensionOxp) {
    EXPECT_EQ(SettingsPathFor("/opt/lumatick/bin/lumatick"), "/opt/lumatick/bin/lumatick.oxp");
    EXPECT_EQ(SettingsPathFor("/opt/x.y/Lumatick.exe"), "/opt/x.y/Lumatick.oxp");
    EXPECT_EQ(SettingsPathFor("/opt/x.y/lumatick"), "/opt/x.y/lumatick.oxp");
    EXPECT_EQ(SettingsPathFor("/opt/.hidden"), "/opt/.hidden.oxp");
}

TEST(SettingsKey, Normalisation) {
    // Runs of backslashes become one and backslashes at either end are removed.
    EXPECT_EQ(TOxPersistFile::NormaliseKey("\\\\Form1\\\\\\oxPersist1\\\\"), "Form1\\oxPersist1");
    // A key is cut to 63 characters, leaving room in its 64-byte field for the zero byte; CutName
    // cuts a name to 23 for its 24-byte field.
    EXPECT_EQ(TOxPersistFile::NormaliseKey(std::string(100, 'k')), std::string(63, 'k'));
    EXPECT_EQ(TOxPersistFile::CutName("JvFilenameEdit1_FileName"), "JvFilenameEdit1_FileNam");
}

} // namespace
} // namespace lumatick
