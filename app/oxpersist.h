// The settings file beside the executable, and oxPersist1, the component that keeps the window's
// three settings in it.
//
// Layout (little-endian, nothing between the parts):
//   header   16 bytes  "03" and 14 zero bytes
//   entry    "||++", value name (24 bytes, NUL-terminated), key (64 bytes, NUL-terminated),
//            type (1 = text, 2 = raw data), data size (32 bits), "||->", data
//            (text: the characters and one zero byte)
//   ...
//   trailer  the 16 header bytes again (its first four bytes end the entry loop)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumatick {

inline constexpr std::uint8_t oxText = 1;
inline constexpr std::uint8_t oxRaw = 2;

struct TOxEntry {
    std::string Key;  // normalised, at most 63 characters
    std::string Name; // at most 23 characters
    std::uint8_t Type = oxText;
    std::string Data; // text entries: the characters and the terminating zero byte
};

class TOxPersistFile {
public:
    enum class TReadResult : std::uint8_t { rrOk, rrMissing, rrUnreadable };

    // Reads as far as the file is sound: a wrong header gives no entries; a damaged entry, a short
    // read or a data size beyond the end of the file ends the list with the entries before it.
    TReadResult Read(const std::string& path);
    // Parses file bytes (what Read does after reading the file).
    void Parse(std::string_view bytes);
    std::string Serialise() const;
    // Writes a temporary file in the same folder, flushes it to disk and renames it over the old
    // file, so that a crash or a full disk never leaves a half-written settings file. False with
    // a reason on failure (the old file is then untouched).
    bool Write(const std::string& path, std::string& error) const;

    void SetCurrentKey(std::string_view key) { FCurrentKey = NormaliseKey(key); }
    // The first entry with this name under the current key (letter case ignored), or none.
    const TOxEntry* Find(std::string_view name) const;
    // Removes every entry with this name under the current key.
    void Remove(std::string_view name);
    void AddText(std::string_view name, std::string_view text);

    const std::vector<TOxEntry>& Entries() const { return FEntries; }

    // Runs of backslashes become one, then one leading and one trailing backslash go; at most 63
    // characters.
    static std::string NormaliseKey(std::string_view key);
    // At most 23 characters.
    static std::string CutName(std::string_view name);
    // The text of an entry: a raw entry gives the empty text; a text entry its characters up to
    // the zero byte.
    static std::string EntryText(const TOxEntry& entry);

private:
    bool SameName(const TOxEntry& entry, std::string_view name) const;

    std::vector<TOxEntry> FEntries;
    std::string FCurrentKey;
};

// The three settings of the window as stored.
struct TPersistedSettings {
    std::string FileName; // native path bytes (UTF-8)
    int Interval = 20;
    std::string Address; // Windows-1252
};

// oxPersist1: loads the settings once at start and saves them once at the end. Failures that the
// operator must hear of (a file that exists but cannot be read, a save that cannot be written)
// go to ReportError, a message box in the window.
class TOxPersist {
public:
    static constexpr std::string_view Key = "Form1\\oxPersist1";
    static constexpr std::string_view FileNameValue = "JvFilenameEdit1_FileName"; // cut to 23
    static constexpr std::string_view IntervalValue = "SpinEdit1_Value";
    static constexpr std::string_view AddressValue = "Edit1_Text";

    explicit TOxPersist(std::string path) : FPath(std::move(path)) {}

    // Applies the entries found to the settings; a missing file changes nothing.
    void Load(TPersistedSettings& settings) const;
    // Keeps the entries of other programs, replaces the three settings, writes atomically.
    void Save(const TPersistedSettings& settings) const;

    const std::string& Path() const { return FPath; }
    std::function<void(const std::string&)> ReportError;

    // The interval text of the file: a strict decimal clamped to 1..999; anything else reads as 0
    // and so as 1. Empty is "no value" (nullopt-like: returns false).
    static bool ParseInterval(std::string_view text, int& interval);

private:
    void Report(const std::string& message) const;
    std::string FPath;
};

// <directory of the executable>/<its name with the last extension replaced by (or with) ".oxp">.
std::string SettingsPathFor(const std::string& executablePath);

} // namespace lumatick
