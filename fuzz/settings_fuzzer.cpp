// Fuzz target: the settings file. The bytes are parsed as a settings file, the three settings are
// looked up and converted as at load, replaced as at save, and the file written back is parsed
// again: it must hold the same entries.
#include "app/oxpersist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using lumatick::TOxPersist;
    using lumatick::TOxPersistFile;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TOxPersistFile file;
    file.Parse(bytes);
    // Load: every entry's text, the interval clamped to the spin edit's range.
    file.SetCurrentKey(TOxPersist::Key);
    for (const std::string_view name :
         {TOxPersist::FileNameValue, TOxPersist::IntervalValue, TOxPersist::AddressValue}) {
        if (const auto* entry = file.Find(name)) {
            const std::string text = TOxPersistFile::EntryText(*entry);
            int interval = 0;
            if (TOxPersist::ParseInterval(text, interval) && (interval < 1 || interval > 999)) {
                std::abort();
            }
        }
    }
    // Save: the three entries replaced, everything else kept, and the result reads back alike.
    file.Remove(TOxPersist::FileNameValue);
    file.AddText(TOxPersist::FileNameValue, "/tmp/messages.xls");
    file.Remove(TOxPersist::IntervalValue);
    file.AddText(TOxPersist::IntervalValue, "20");
    const std::string written = file.Serialise();
    TOxPersistFile again;
    again.Parse(written);
    if (again.Entries().size() != file.Entries().size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < file.Entries().size(); ++i) {
        const auto& a = file.Entries()[i];
        const auto& b = again.Entries()[i];
        if (a.Name != b.Name || a.Type != b.Type || a.Data != b.Data) {
            std::abort();
        }
    }
    return 0;
}
