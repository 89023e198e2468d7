// TXLSRecordStream, the cursor over a workbook's BIFF stream that the reader takes its records
// from: record headers and bodies, with one checked look at a header where it lies.
//
// The compound file is read into memory once and the stream is seen in place, as the runs of
// sectors it is made of; every record body is a view into those bytes (only a record that crosses
// from one run into the next is gathered into a buffer of its own), so reading allocates nothing
// per record.
#pragma once

#include "xls/base/xlsblob.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace xls {

// The four bytes before every record body: its type (offset 0) and the size of its body (2).
struct TXLSRecordHeader {
    std::uint16_t Type = 0;
    std::uint16_t Size = 0;
};

class TXLSRecordStream {
public:
    // Starts reading the stream made of `runs`, in order. With `longestRun` above 0 the runs are
    // first cut into runs of at most that many bytes (tests: runs of 3 bytes or fewer never hold
    // a whole header, so no record can be looked at in place).
    void Start(const std::vector<std::span<const std::uint8_t>>& runs, std::size_t longestRun = 0);
    // Lets go of the runs and of the records gathered from them.
    void Finish();

    // Bytes of the stream not read yet.
    [[nodiscard]] std::size_t Remaining() const noexcept { return FRemaining; }

    // The bytes from the current position to the end of the current run, where records can be
    // looked at in place.
    [[nodiscard]] std::span<const std::uint8_t> RestOfRun() const noexcept {
        return FRuns[FRun].subspan(FRunPos);
    }
    // The one look at a record header: the header at offset `at` of `bytes`, when its four bytes
    // lie there; false otherwise. Every header the reader reads passes through here (one that
    // crosses into the next run is gathered first). A header found in RestOfRun is one the stream
    // holds: the run lies inside the stream.
    [[nodiscard]] static bool PeekHeader(std::span<const std::uint8_t> bytes, std::size_t at,
                                         TXLSRecordHeader& header) noexcept {
        if (at > bytes.size() || bytes.size() - at < 4) {
            return false;
        }
        const TXLSBlobView view(bytes.subspan(at, 4));
        header = {view.GetWord(0), view.GetWord(2)};
        return true;
    }

    // The next header; false, at the end of the stream, when fewer than four bytes are left
    // (they are dropped).
    [[nodiscard]] bool ReadHeader(TXLSRecordHeader& header) {
        if (PeekHeader(RestOfRun(), 0, header)) {
            Skip(4);
            return true;
        }
        return ReadHeaderAcrossRuns(header);
    }
    // The next `size` bytes as a record body (none for size 0); false, with the rest of the
    // stream dropped, when fewer are left.
    [[nodiscard]] bool ReadBody(std::size_t size, TXLSBlobView& body) {
        body = TXLSBlobView();
        if (size == 0) {
            return true;
        }
        if (FRemaining < size) {
            FRemaining = 0;
            return false;
        }
        if (size <= FRuns[FRun].size() - FRunPos) {
            body = TXLSBlobView(FRuns[FRun].subspan(FRunPos, size));
            Skip(size);
        } else {
            body = TXLSBlobView(Gather(size));
        }
        return true;
    }
    // Passes over n bytes of RestOfRun.
    void Skip(std::size_t n) noexcept {
        FRunPos += n;
        FRemaining -= n;
        if (FRunPos == FRuns[FRun].size() && FRun + 1 < FRuns.size()) {
            ++FRun;
            FRunPos = 0;
        }
    }

private:
    [[nodiscard]] bool ReadHeaderAcrossRuns(TXLSRecordHeader& header);
    // The next n bytes (n <= FRemaining) copied into a buffer kept to Finish.
    [[nodiscard]] std::span<const std::uint8_t> Gather(std::size_t n);
    // The next n bytes (n <= FRemaining) copied to `out`.
    void CopyBytes(std::size_t n, std::span<std::uint8_t> out);

    // The runs of bytes, the current run, the position inside it and the bytes left in the stream.
    // The position reaches the end of a run only in the last run.
    std::vector<std::span<const std::uint8_t>> FRuns{{}};
    std::size_t FRun = 0;
    std::size_t FRunPos = 0;
    std::size_t FRemaining = 0;
    // Records that cross runs, gathered (as many as the runs, at most).
    std::vector<std::unique_ptr<std::uint8_t[]>> FGathered;
};

} // namespace xls
