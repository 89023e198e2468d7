// Where tests find their inputs, and a scratch folder that cleans up after itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumatick::test {

// The repository's reader corpus and bench message workbook, unpacked into the build from
// tests/data: corpus/ (files/, expected/, compare.py, MANIFEST.tsv, ...) and bench/messages.xls.
std::filesystem::path SharedDir();
// SharedDir() / "corpus".
std::filesystem::path CorpusDir();
// The regular files of corpus/files, sorted by name. Throws when there are none: a test over the
// corpus that found no corpus has tested nothing.
std::vector<std::filesystem::path> CorpusFiles();
// tests/data of the checkout.
std::filesystem::path TestDataDir();

// A fresh folder under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

} // namespace lumatick::test
