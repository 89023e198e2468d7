// Where tests find their inputs, and a scratch folder that cleans up after itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumatick::test {

// ../shared beside the checkout: corpus/ and bench/.
std::filesystem::path SharedDir();
// The regular files of ../shared/corpus/files, sorted by name; empty when the corpus is absent.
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
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

} // namespace lumatick::test
