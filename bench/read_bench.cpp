// Reading whole workbooks: opens each file given (default: the big benchmark workbooks) the way
// the poll does, several rounds, and prints the best and median time of the whole Open, of the
// compound-file layer alone and of the record reading alone, with the cell count.
//
//     read_bench [file.xls ...]
#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"
#include "xls/storage/ole.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point from, TClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct TFigures {
    std::vector<double> Open, Container, Records;
};

void Print(const char* what, std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    std::printf("  %-10s best %8.4f s   median %8.4f s\n", what, times.front(),
                times[times.size() / 2]);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        const std::filesystem::path bench = std::filesystem::path(LUMATICK_BENCH_DIR);
        for (const char* name : {"big-values.xls", "big-values-biff5.xls", "big-formulas.xls"}) {
            files.push_back((bench / name).string());
        }
    }
    constexpr int Rounds = 7;
    for (const std::string& file : files) {
        TFigures f;
        std::size_t cells = 0;
        int result = 0;
        for (int round = 0; round < Rounds; ++round) {
            // The whole Open: file, container, stream, records, active sheet.
            const auto t0 = TClock::now();
            xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
            result = book->Open(file);
            const auto t1 = TClock::now();
            f.Open.push_back(Seconds(t0, t1));
            cells = 0;
            for (int p = 1; p <= book->WorkSheets().Count(); ++p) {
                cells += book->WorkSheets().SheetAt(p)->CellHeap().CellCount();
            }
            // The container alone, then the records of a stream already in memory.
            const auto t2 = TClock::now();
            xls::TXLSOleStorage root;
            xls::TXLSOleStream stream;
            if (xls::OpenRootStorage(std::filesystem::path(file), root) != xls::xrOk ||
                (root.OpenStream(u"workbook", stream) != xls::xrOk &&
                 root.OpenStream(u"book", stream) != xls::xrOk)) {
                continue;
            }
            const std::vector<std::uint8_t> bytes = stream.ReadAll();
            const auto t3 = TClock::now();
            f.Container.push_back(Seconds(t2, t3));
            xls::TXLSRef<xls::TXLSWorkbook> second = xls::TXLSWorkbook::Create();
            int format = 0;
            const auto t4 = TClock::now();
            (void)xls::ReadWorkbookStream(*second, bytes, format);
            const auto t5 = TClock::now();
            f.Records.push_back(Seconds(t4, t5));
        }
        std::printf("%s: result %d, %zu cells\n", file.c_str(), result, cells);
        Print("Open", f.Open);
        if (!f.Container.empty()) {
            Print("container", f.Container);
            Print("records", f.Records);
        }
    }
    return 0;
}
