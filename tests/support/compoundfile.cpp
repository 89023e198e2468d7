// Compound-file builder for tests, on top of the library's writer.
#include "tests/support/compoundfile.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <stdexcept>

namespace lumatick::test {

// Copies each char of the string into one byte.
std::vector<std::uint8_t> AsBytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// For each item the path is walked from the root. Every name before a slash opens or creates a
// storage, and the last name becomes a stream. "_VBA_PROJECT_CUR/VBA/dir" gives two storages and
// the stream dir.
std::string MakeCompoundFile(const std::vector<TCompoundItem>& items, std::uint32_t sectorSize) {
    xls::TXLSOleWriter writer(sectorSize);
    for (const auto& [path, bytes] : items) {
        xls::TXLSOleWriteStorage storage = writer.Root();
        std::size_t begin = 0;
        for (;;) {
            const std::size_t slash = path.find('/', begin);
            // When no slash remains, slash - begin is huge and substr takes the rest of the path.
            const std::u16string name = xls::Utf8ToWide(path.substr(begin, slash - begin));
            if (slash == std::string::npos) {
                xls::TXLSOleWriteStream stream;
                if (storage.CreateStream(name, stream) != xls::xrOk) {
                    throw std::invalid_argument("cannot create stream " + path);
                }
                stream.Write(AsBytes(bytes));
                break;
            }
            xls::TXLSOleWriteStorage child;
            // An existing storage is opened before one is created. This lets two items that share
            // a path prefix place their streams in the same storage.
            if (storage.OpenStorage(name, child) != xls::xrOk &&
                storage.CreateStorage(name, child) != xls::xrOk) {
                throw std::invalid_argument("cannot create storage in " + path);
            }
            storage = child;
            begin = slash + 1;
            // A path ending in '/' stops right after creating its storage, leaving that storage
            // empty.
            if (begin == path.size()) {
                break;
            }
        }
    }
    // Saving happens once, after all items are in place.
    const std::vector<std::uint8_t> bytes = writer.Save();
    return {bytes.begin(), bytes.end()};
}

} // namespace lumatick::test
