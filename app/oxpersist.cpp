// The settings file.
#include "app/oxpersist.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumatick {
namespace {

// The header written at the start and again as the trailer. Parse checks only its first two
// characters, and the trailer ends the entry loop because its first four bytes are not the entry
// marker.
constexpr std::string_view kHeader{"03\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16};
constexpr std::string_view kEntryMarker = "||++";
constexpr std::string_view kDataMarker = "||->";
// Field widths include the terminating zero byte, so a stored name holds at most 23 characters and
// a key at most 63.
constexpr std::size_t kNameField = 24;
constexpr std::size_t kKeyField = 64;
// Bytes between the entry marker and the data marker: name field, key field, one type byte and the
// 32-bit data size, 24 + 64 + 1 + 4 = 93.
constexpr std::size_t kHeadSize = kNameField + kKeyField + 1 + 4; // 93

// Only ASCII letters are folded, so Windows-1252 letters above 0x7F must match exactly.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// A fixed-width field up to its first zero byte (or the whole field when it has none).
std::string_view FieldText(std::string_view field) {
    const std::size_t zero = field.find('\0');
    return zero == std::string_view::npos ? field : field.substr(0, zero);
}

std::uint32_t ReadU32(std::string_view bytes) {
    // Little-endian: bytes 01 02 00 00 give 0x0201 = 513. The caller passes at least four bytes.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}

void AppendU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void AppendField(std::string& out, std::string_view text, std::size_t width) {
    // Always leaves at least one zero byte. A 30-character name in the 24-byte field keeps 23
    // characters and gets 1 zero; a 5-character name gets 19 zeros.
    const std::size_t n = std::min(text.size(), width - 1);
    out.append(text.substr(0, n));
    out.append(width - n, '\0');
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interruption by a signal retries, and any other failure leaves errno for the caller.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    // The temporary file must share the target's folder so that the rename stays on one file
    // system. A bare name gives ".", and "/x.oxp" gives "/".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string TOxPersistFile::NormaliseKey(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '\\' && !out.empty() && out.back() == '\\') {
            continue;
        }
        out += c;
    }
    if (!out.empty() && out.front() == '\\') {
        out.erase(0, 1);
    }
    if (!out.empty() && out.back() == '\\') {
        out.pop_back();
    }
    // Cut after trimming, so a key over 63 characters loses its end, which matches what
    // AppendField can store.
    if (out.size() > kKeyField - 1) {
        out.resize(kKeyField - 1);
    }
    return out;
}

std::string TOxPersistFile::CutName(std::string_view name) {
    return std::string(name.substr(0, kNameField - 1));
}

std::string TOxPersistFile::EntryText(const TOxEntry& entry) {
    // Raw entries, and any other type byte, read as empty text.
    if (entry.Type != oxText) {
        return {};
    }
    return std::string(FieldText(entry.Data));
}

TOxPersistFile::TReadResult TOxPersistFile::Read(const std::string& path) {
    // Entries are cleared first, so a missing or unreadable file leaves an empty list rather than
    // what an earlier read held.
    FEntries.clear();
    struct stat st {};
    // Only a definite absence counts as missing. Any other stat failure falls through to opening,
    // which then either reads the file or reports it unreadable.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return TReadResult::rrMissing;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return TReadResult::rrUnreadable;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        return TReadResult::rrUnreadable;
    }
    Parse(bytes.str());
    return TReadResult::rrOk;
}

void TOxPersistFile::Parse(std::string_view bytes) {
    FEntries.clear();
    if (bytes.size() < kHeader.size() || bytes.substr(0, 2) != "03") {
        return;
    }
    std::size_t pos = kHeader.size();
    while (pos < bytes.size()) {
        // Every step checks what is left before it reads; the data size comes from the file.
        if (bytes.size() - pos < kEntryMarker.size() ||
            bytes.substr(pos, kEntryMarker.size()) != kEntryMarker) {
            return;
        }
        pos += kEntryMarker.size();
        if (bytes.size() - pos < kHeadSize) {
            return;
        }
        const std::string_view head = bytes.substr(pos, kHeadSize);
        pos += kHeadSize;
        TOxEntry entry;
        entry.Name = CutName(FieldText(head.substr(0, kNameField)));
        // Parse leaves FCurrentKey at the key of the last entry read. Callers must therefore call
        // SetCurrentKey after Read and before Find, Remove or AddText, as Load and Save do.
        FCurrentKey = NormaliseKey(FieldText(head.substr(kNameField, kKeyField)));
        entry.Key = FCurrentKey;
        // The type byte is kept as read, so entries of unknown type are written back unchanged.
        entry.Type = static_cast<std::uint8_t>(head[kNameField + kKeyField]);
        const std::uint32_t size = ReadU32(head.substr(kNameField + kKeyField + 1, 4));
        if (bytes.size() - pos < kDataMarker.size() ||
            bytes.substr(pos, kDataMarker.size()) != kDataMarker) {
            return;
        }
        pos += kDataMarker.size();
        // The size is compared with the bytes that remain rather than added to pos, so a size near
        // 2^32 cannot wrap around. The entries before it stay in the list.
        if (size > bytes.size() - pos) {
            return; // the data would run past the end of the file: the entry is dropped
        }
        entry.Data = std::string(bytes.substr(pos, size));
        pos += size;
        FEntries.push_back(std::move(entry));
    }
}

std::string TOxPersistFile::Serialise() const {
    // Entries are written in list order. Save removes and re-adds its three settings, so they end
    // up after the entries of other programs.
    std::string out(kHeader);
    for (const TOxEntry& e : FEntries) {
        out += kEntryMarker;
        AppendField(out, e.Name, kNameField);
        AppendField(out, e.Key, kKeyField);
        out += static_cast<char>(e.Type);
        AppendU32(out, static_cast<std::uint32_t>(e.Data.size()));
        out += kDataMarker;
        out += e.Data;
    }
    // The trailer repeats the header; Parse stops at it.
    out += kHeader;
    return out;
}

bool TOxPersistFile::Write(const std::string& path, std::string& error) const {
    // mkstemp replaces the six X characters with a unique suffix and creates the file, so two
    // writers never share a temporary file.
    std::string temp = DirectoryOf(path) + "/.lumatick-settings-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "Cannot create file \"" + path + "\". " + std::strerror(errno);
        return false;
    }
    const std::string bytes = Serialise();
    // mkstemp creates the file readable by its owner only, so fchmod widens it to 0644 before it
    // takes the settings file's place. fsync puts the bytes on disk before the rename makes them
    // visible. The first failure stops the chain and leaves errno set.
    const bool written = WriteAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // Saved because the close below may change errno. The message then uses the write error, or
    // close's own error when writing succeeded.
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        error =
            "Cannot write file \"" + path + "\". " + std::strerror(written ? errno : writeErrno);
        ::unlink(temp.c_str());
        return false;
    }
    // rename replaces the old file in one step. On failure the temporary file is removed and the
    // old file stays as it was.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "Cannot create file \"" + path + "\". " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool TOxPersistFile::SameName(const TOxEntry& entry, std::string_view name) const {
    // The name is cut to 23 characters first, so a longer name, such as the 24-character file name
    // value, matches the cut form it was stored under.
    return EqualNoCase(entry.Key, FCurrentKey) && EqualNoCase(entry.Name, CutName(name));
}

const TOxEntry* TOxPersistFile::Find(std::string_view name) const {
    for (const TOxEntry& e : FEntries) {
        if (SameName(e, name)) {
            return &e;
        }
    }
    return nullptr;
}

void TOxPersistFile::Remove(std::string_view name) {
    // Removes every match, so duplicate entries from a read file all go, and a following AddText
    // leaves exactly one.
    std::erase_if(FEntries, [&](const TOxEntry& e) { return SameName(e, name); });
}

void TOxPersistFile::AddText(std::string_view name, std::string_view text) {
    TOxEntry entry;
    entry.Key = FCurrentKey;
    entry.Name = CutName(name);
    entry.Type = oxText;
    entry.Data = std::string(text);
    // EntryText reads up to the first zero byte, so a text with an embedded zero reads back only
    // up to that zero.
    entry.Data += '\0';
    FEntries.push_back(std::move(entry));
}

bool TOxPersist::ParseInterval(std::string_view text, int& interval) {
    // Only empty text is refused. Any other text yields a value, so a damaged setting still
    // replaces the default.
    if (text.empty()) {
        return false;
    }
    long long value = 0;
    bool ok = true;
    std::size_t pos = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        pos = 1;
    }
    // A lone sign has no digits and reads as 0.
    if (pos == text.size()) {
        ok = false;
    }
    for (; ok && pos < text.size(); ++pos) {
        // Checking before each digit stops the value just above 2^31, so multiplying by ten cannot
        // overflow long long. A longer run of digits reads as 0.
        if (text[pos] < '0' || text[pos] > '9' || value > 2147483648LL) {
            ok = false;
            break;
        }
        value = value * 10 + (text[pos] - '0');
    }
    // Examples: "30" gives 30; "-5" gives -5 and clamps to 1; "1200" clamps to 999; "12a" and
    // "99999999999" read as 0 and clamp to 1.
    if (!ok || value > (negative ? 2147483648LL : 2147483647LL)) {
        value = 0;
    }
    value = negative ? -value : value;
    interval = static_cast<int>(std::clamp(value, 1LL, 999LL));
    return true;
}

void TOxPersist::Report(const std::string& message) const {
    if (ReportError) {
        ReportError(message);
    }
}

void TOxPersist::Load(TPersistedSettings& settings) const {
    TOxPersistFile file;
    // A missing file silently keeps the defaults. Only a file that exists but cannot be opened or
    // read is reported.
    switch (file.Read(FPath)) {
    case TOxPersistFile::TReadResult::rrMissing:
        return;
    case TOxPersistFile::TReadResult::rrUnreadable:
        Report("Cannot open file \"" + FPath + "\". " + std::strerror(errno));
        return;
    case TOxPersistFile::TReadResult::rrOk:
        break;
    }
    // Must follow Read, which leaves the key of the last parsed entry current.
    file.SetCurrentKey(Key);
    // Each setting is applied only when its entry exists, so absent entries keep the values passed
    // in.
    if (const TOxEntry* e = file.Find(FileNameValue)) {
        settings.FileName = TOxPersistFile::EntryText(*e);
    }
    if (const TOxEntry* e = file.Find(IntervalValue)) {
        int interval = 0;
        if (ParseInterval(TOxPersistFile::EntryText(*e), interval)) {
            settings.Interval = interval;
        }
    }
    if (const TOxEntry* e = file.Find(AddressValue)) {
        settings.Address = TOxPersistFile::EntryText(*e);
    }
}

void TOxPersist::Save(const TPersistedSettings& settings) const {
    TOxPersistFile file;
    // Entries of other programs are written back; an unreadable old file is replaced.
    (void)file.Read(FPath);
    file.SetCurrentKey(Key);
    // Remove runs before AddText, so each setting appears once however many copies the old file
    // held.
    file.Remove(FileNameValue);
    file.AddText(FileNameValue, settings.FileName);
    file.Remove(IntervalValue);
    file.AddText(IntervalValue, std::to_string(settings.Interval));
    file.Remove(AddressValue);
    file.AddText(AddressValue, settings.Address);
    std::string error;
    // A failure is reported, not thrown, and the old file stays in place.
    if (!file.Write(FPath, error)) {
        Report(error);
    }
}

std::string SettingsPathFor(const std::string& executablePath) {
    const std::size_t slash = executablePath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // Examples: /opt/sign/lumatick.exe gives /opt/sign/lumatick.oxp; /opt/sign.d/lumatick, whose
    // last dot lies in the folder name, gives /opt/sign.d/lumatick.oxp; .lumatick gives
    // .lumatick.oxp.
    const std::size_t dot = executablePath.rfind('.');
    // Only a dot inside the file name (not its first character) starts an extension.
    if (dot != std::string::npos && dot > nameStart) {
        return executablePath.substr(0, dot) + ".oxp";
    }
    return executablePath + ".oxp";
}

} // namespace lumatick
