// The record stream's slower paths: starting on a list of runs, and headers and bodies that cross
// from one run of bytes into the next.
#include "xls/read/xlsstream.h"

#include <algorithm>

namespace xls {

void TXLSRecordStream::Start(const std::vector<std::span<const std::uint8_t>>& runs,
                             std::size_t longestRun) {
    FRuns.clear();
    FGathered.clear();
    FRemaining = 0;
    for (std::span<const std::uint8_t> run : runs) {
        // Empty runs are left out, so that the position rests at the end of a run only in the
        // last one.
        while (!run.empty()) {
            const std::size_t n = longestRun > 0 ? std::min(longestRun, run.size()) : run.size();
            FRuns.push_back(run.first(n));
            FRemaining += n;
            run = run.subspan(n);
        }
    }
    if (FRuns.empty()) {
        FRuns.emplace_back();
    }
    FRun = 0;
    FRunPos = 0;
}

void TXLSRecordStream::Finish() {
    FRuns.assign(1, {});
    FRun = 0;
    FRunPos = 0;
    FRemaining = 0;
    FGathered.clear();
}

bool TXLSRecordStream::ReadHeaderAcrossRuns(TXLSRecordHeader& header) {
    if (FRemaining < 4) {
        // 0 to 3 bytes left: the end of the stream.
        FRemaining = 0;
        return false;
    }
    std::uint8_t bytes[4];
    CopyBytes(4, bytes);
    return PeekHeader(bytes, 0, header);
}

std::span<const std::uint8_t> TXLSRecordStream::Gather(std::size_t n) {
    FGathered.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(n));
    const std::span<std::uint8_t> out(FGathered.back().get(), n);
    CopyBytes(n, out);
    return out;
}

void TXLSRecordStream::CopyBytes(std::size_t n, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < n) {
        const std::span<const std::uint8_t> run = FRuns[FRun];
        const std::size_t here = std::min(n - done, run.size() - FRunPos);
        std::copy_n(run.begin() + static_cast<std::ptrdiff_t>(FRunPos), here,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
        done += here;
        Skip(here);
    }
}

} // namespace xls
