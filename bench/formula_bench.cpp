// Formula compilation over real workbooks: walks the BIFF stream of each file given (default: the
// big formula benchmark), feeds EXTERNSHEET to the extern-sheet table and compiles every FORMULA
// record, then prints how many compiled and how long the compilation took.
//
//     formula_bench [file.xls ...]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "xls/base/xlsblob.h"
#include "xls/formula/formula.h"
#include "xls/read/xlsExtern.h"
#include "xls/storage/ole.h"

namespace {

// Sheets named by position; enough for 3-D references to resolve.
class TPositionSheets : public xls::IXLSSheetDirectory {
public:
    // Number of sheets; Run raises it once per counted sheet record, and positions and ids both
    // run from 1 to Count.
    std::int32_t Count = 0;
    // Linear search over the generated names: "S3" gives 3 when Count is at least 3, and any other
    // name gives -1.
    std::int32_t SheetIdOfName(std::u16string_view name) const override {
        for (std::int32_t i = 1; i <= Count; ++i) {
            if (name == SheetNameOfPosition(i)) {
                return i;
            }
        }
        return -1;
    }
    // Ids and positions are the same number here.
    std::int32_t SheetPositionOfId(std::int32_t id) const override {
        return id >= 1 && id <= Count ? id : -1;
    }
    // The name is "S" plus the decimal position, widened digit by digit, so 12 gives u"S12"; an
    // out-of-range position gives an empty name.
    std::u16string SheetNameOfPosition(std::int32_t position) const override {
        if (position < 1 || position > Count) {
            return {};
        }
        std::u16string name = u"S";
        for (char c : std::to_string(position)) {
            name += static_cast<char16_t>(c);
        }
        return name;
    }
};

// Body views into the byte vector read in Run and is valid only while it lives.
struct TRecord {
    std::uint16_t Id;
    std::span<const std::uint8_t> Body;
};

int Run(const std::filesystem::path& file, bool verbose) {
    xls::TXLSOleStorage root;
    if (xls::OpenRootStorage(file, root) != 1) {
        std::printf("%s: not a compound file\n", file.filename().string().c_str());
        return 1;
    }
    xls::TXLSOleStream stream;
    // "Workbook" is tried first and "Book" only when that fails.
    if (root.OpenStream(u"Workbook", stream) != 1 && root.OpenStream(u"Book", stream) != 1) {
        std::printf("%s: no workbook stream\n", file.filename().string().c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes = stream.ReadAll();
    std::vector<TRecord> records;
    // Each record has a 4-byte header of little-endian id and length: bytes 06 00 1E 00 give id
    // 0x0006 with a 30-byte body.
    for (std::size_t pos = 0; bytes.size() - pos >= 4;) {
        const auto id = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        const std::size_t len = bytes[pos + 2] | (std::size_t{bytes[pos + 3]} << 8);
        pos += 4;
        // A record whose body runs past the stream ends the walk; the records before it are kept.
        if (len > bytes.size() - pos) {
            break;
        }
        records.push_back({id, std::span<const std::uint8_t>(bytes).subspan(pos, len)});
        pos += len;
    }

    TPositionSheets sheets;
    xls::TXLSExternSheet externSheets(&sheets);
    // The calculator resolves sheet references through the extern table and sheets, so both must
    // be complete before anything compiles.
    xls::TXLSCalculator calc(&externSheets, nullptr);
    std::uint16_t version = 0;
    std::vector<std::span<const std::uint8_t>> formulas;
    for (const auto& r : records) {
        // Only the first 0x0809 record sets the version, from its first two bytes read
        // little-endian.
        if (r.Id == 0x0809 && version == 0 && r.Body.size() >= 4) {
            version = static_cast<std::uint16_t>(r.Body[0] | (r.Body[1] << 8));
        } else if (r.Id == 0x0085 && r.Body.size() >= 6 && r.Body[5] == 0) {
            ++sheets.Count;
        } else if (r.Id == 0x0017) {
            (void)externSheets.ReadExternSheet(r.Body, version);
        } else if (r.Id == 0x0006) {
            // Formulas are only collected here, so the timing below covers compilation alone and
            // every sheet and extern entry is already known.
            formulas.push_back(r.Body);
        }
    }

    std::size_t compiled = 0;
    std::size_t nodes = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<xls::TXLSCompiledFormula>> kept;
    kept.reserve(formulas.size());
    for (const auto& f : formulas) {
        auto formula = calc.CompileTokens(f, 20, version);
        // A null result means the formula did not compile; it is neither counted nor kept.
        if (formula != nullptr) {
            ++compiled;
            nodes += static_cast<std::size_t>(formula->Tree.Size());
            kept.push_back(std::move(formula));
        }
    }
    const auto compileTime = std::chrono::steady_clock::now() - start;
    const auto copyStart = std::chrono::steady_clock::now();
    for (auto& f : kept) {
        // The assignment destroys each original, so that destruction is part of the copy timing.
        f = f->CopyWithOffset(1, 0);
    }
    const auto copyTime = std::chrono::steady_clock::now() - copyStart;
    // The copies are destroyed here, after both timings and before printing.
    kept.clear();
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The full line with timings is printed for a single file or more than 1000 formulas; a file
    // with no formulas prints nothing.
    if (verbose || formulas.size() > 1000) {
        std::printf("%-45s biff %04x  formulas %7zu  compiled %7zu  nodes %8zu  compile %8.2f ms"
                    "  copy %8.2f ms\n",
                    file.filename().string().c_str(), version, formulas.size(), compiled, nodes,
                    ms(compileTime), ms(copyTime));
    } else if (!formulas.empty()) {
        std::printf("%-45s biff %04x  formulas %7zu  compiled %7zu\n",
                    file.filename().string().c_str(), version, formulas.size(), compiled);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        // With no arguments the benchmark file under LUMATICK_BENCH_DIR is measured.
        files.emplace_back(std::filesystem::path(LUMATICK_BENCH_DIR) / "big-formulas.xls");
    }
    int failures = 0;
    for (const auto& f : files) {
        // Verbose output only when exactly one file is given; any failed file makes the exit
        // status 1.
        failures += Run(f, files.size() == 1);
    }
    return failures == 0 ? 0 : 1;
}
