// The `main` that fuzz targets get when they are not built with libFuzzer: it runs
// LLVMFuzzerTestOneInput over every file of the folders (or single files) given on the command
// line, so crashers, hangs and hostile inputs found once are replayed by every normal and sanitizer
// test run. A finding shows as a sanitizer report or a crash of this program; a run that reaches
// the end has passed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Names starting with '.' (.gitkeep) and README files describe a folder; they are not inputs.
bool IsInput(const fs::path& file) {
    const std::string name = file.filename().string();
    return !name.empty() && name.front() != '.' && name.rfind("README", 0) != 0;
}

// Every input file under `root` (recursively), sorted so the order is the same on every machine.
bool CollectInputs(const fs::path& root, std::vector<fs::path>& files) {
    std::error_code ec;
    if (fs::is_regular_file(root, ec)) {
        files.push_back(root);
        return true;
    }
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "replay: no such file or folder: %s\n", root.string().c_str());
        return false;
    }
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && IsInput(it->path())) {
            found.push_back(it->path());
        }
    }
    if (ec) {
        std::fprintf(stderr, "replay: cannot list %s: %s\n", root.string().c_str(),
                     ec.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

bool ReadWhole(const fs::path& file, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        ok = CollectInputs(argv[i], files) && ok;
    }
    std::vector<std::uint8_t> bytes;
    for (const auto& file : files) {
        if (!ReadWhole(file, bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
            ok = false;
            continue;
        }
        // Print the name first: if the input crashes the program, the log says which one it was.
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.string().c_str(), bytes.size());
        // A copy of exactly the file's size, so that ASan sees a read one past the end.
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    }
    std::printf("replay: %zu inputs\n", files.size());
    return ok ? 0 : 1;
}
