// Test input locations and scratch folders.
#include "tests/support/testpaths.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace lumatick::test {

std::filesystem::path SharedDir() {
    return LUMATICK_UNPACKED_DATA;
}
std::filesystem::path CorpusDir() {
    return SharedDir() / "corpus";
}
std::vector<std::filesystem::path> CorpusFiles() {
    const std::filesystem::path folder = CorpusDir() / "files";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // Any iteration error ends the loop, and the error is then thrown below together with the
    // empty case.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    if (ec || files.empty()) {
        throw std::runtime_error("no corpus workbooks in " + folder.string() +
                                 " (the build unpacks tests/data/corpus there)");
    }
    // Sorting gives the same order on every run, whatever order the directory listing returns.
    std::sort(files.begin(), files.end());
    return files;
}

std::filesystem::path TestDataDir() {
    return LUMATICK_TEST_DATA;
}

TempDir::TempDir() {
    // One counter per process, shared safely between threads, gives names such as
    // "lumatick-test-4242-0". A name that already exists makes create_directory return false, and
    // the next number is tried.
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        FPath = base / ("lumatick-test-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1)));
        if (std::filesystem::create_directory(FPath)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Removal errors are swallowed, so the destructor never throws.
    std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers both a failed open and a failed write, because writing to a stream that
    // could not be opened leaves it failed.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace lumatick::test
