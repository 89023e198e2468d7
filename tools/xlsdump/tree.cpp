// xlsdump --tree: walks the storages with an explicit stack (hostile files nest deeply).
#include "tools/xlsdump/tree.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/storage/ole.h"

#include <string>
#include <vector>

namespace xlsdump {

// Each frame holds an open storage, the path prefix for its children, its elements read once, and
// a cursor. Each pass prints one element of the top frame, so nesting depth costs heap memory, not
// call stack.
int PrintTree(const std::filesystem::path& file, std::FILE* out, std::FILE* err) {
    xls::TXLSOleStorage root;
    if (xls::OpenRootStorage(file, root) != xls::xrOk) {
        std::fprintf(err, "xlsdump: %s: not a compound file\n", file.string().c_str());
        return 1;
    }
    struct TFrame {
        xls::TXLSOleStorage Storage;
        std::string Prefix;
        std::vector<xls::TXLSOleElement> Elements;
        std::size_t Next = 0;
    };
    std::vector<TFrame> stack;
    stack.push_back({root, "", root.Elements(), 0});
    while (!stack.empty()) {
        // This is a reference into the vector, and the push_back below may reallocate it, so
        // neither frame nor element may be used after that push.
        TFrame& frame = stack.back();
        if (frame.Next == frame.Elements.size()) {
            stack.pop_back();
            continue;
        }
        const xls::TXLSOleElement& element = frame.Elements[frame.Next++];
        const std::string path = frame.Prefix + xls::WideToUtf8(element.Name);
        std::fprintf(out, "%s\t%llu\t%s\n", element.IsStorage ? "storage" : "stream",
                     static_cast<unsigned long long>(element.Size), path.c_str());
        xls::TXLSOleStorage child;
        // A storage that fails to open is still listed, but its children are skipped without any
        // message.
        if (element.IsStorage && frame.Storage.OpenStorage(element, child) == xls::xrOk) {
            auto elements = child.Elements();
            stack.push_back({std::move(child), path + "/", std::move(elements), 0});
        }
    }
    return 0;
}

} // namespace xlsdump
