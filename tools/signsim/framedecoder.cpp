// Frame decoding for the sign emulator.
#include "tools/signsim/framedecoder.h"

#include "xls/base/codepage.h"

namespace signsim {
namespace {

constexpr std::string_view kLeadIn = "\x04\x07";
constexpr char kSeparator = '\x0A';
constexpr char kTerminator = '\x12';

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void TFrameDecoder::Feed(std::string_view bytes) {
    FBuffer.append(bytes);
    Drain();
}

// Hands the first count bytes to OnGarbage before erasing them, so the callback sees exactly what
// is dropped; a count of zero reports nothing.
void TFrameDecoder::Skip(std::size_t count, std::string_view reason) {
    if (count == 0) {
        return;
    }
    if (OnGarbage) {
        OnGarbage(reason, std::string_view(FBuffer).substr(0, count));
    }
    FBuffer.erase(0, count);
}

// Each pass emits one frame, skips some bytes and starts over, or returns to wait for more input.
// Bytes ahead of the first lead-in are always discarded first, so FBuffer starts with 0x04 0x07
// from the header checks on.
void TFrameDecoder::Drain() {
    for (;;) {
        const std::size_t lead = FBuffer.find(kLeadIn);
        if (lead == std::string::npos) {
            // Keep a trailing 0x04: it may be the first half of a lead-in.
            const std::size_t keep = !FBuffer.empty() && FBuffer.back() == kLeadIn[0] ? 1 : 0;
            Skip(FBuffer.size() - keep, "bytes outside a frame");
            return;
        }
        Skip(lead, "bytes outside a frame");

        // Header: digits, 0x0A, "01". Wait for more bytes while it may still be complete.
        std::size_t pos = kLeadIn.size();
        while (pos < FBuffer.size() && IsDigit(FBuffer[pos])) {
            ++pos;
        }
        // The digits run to the end of the buffer. Since pos counts the two lead-in bytes, more
        // than 14 digits (pos 17 or more) are dropped; fewer wait for more input.
        if (pos == FBuffer.size()) {
            if (pos > 16) {
                Skip(pos, "message number too long");
                continue;
            }
            return;
        }
        const bool haveDigits = pos > kLeadIn.size();
        // Skipping through pos removes the lead-in too, so the next find cannot match the same one
        // again.
        if (!haveDigits || FBuffer[pos] != kSeparator) {
            Skip(pos, "frame without a message number and line feed");
            continue;
        }
        const std::size_t numberEnd = pos;
        ++pos;
        // With fewer than two bytes after 0x0A, one byte that is not '0' already rules out "01";
        // otherwise wait.
        if (FBuffer.size() - pos < 2) {
            if (FBuffer.size() > pos && FBuffer[pos] != '0') {
                Skip(pos, "frame without the field 01");
                continue;
            }
            return;
        }
        if (FBuffer.compare(pos, 2, "01") != 0) {
            Skip(pos, "frame without the field 01");
            continue;
        }
        pos += 2;
        const std::size_t end = FBuffer.find(kTerminator, pos);
        if (end == std::string::npos) {
            // The size compared is the whole buffer, header included, and all of it is dropped
            // once it exceeds MaxFrame.
            if (FBuffer.size() > MaxFrame) {
                Skip(FBuffer.size(), "frame without a terminator");
            }
            return;
        }
        TFrame frame;
        // Number leaves out the lead-in, Text lies between "01" and 0x12, and Bytes keeps the
        // terminator.
        frame.Number = FBuffer.substr(kLeadIn.size(), numberEnd - kLeadIn.size());
        frame.Text = FBuffer.substr(pos, end - pos);
        frame.Bytes = FBuffer.substr(0, end + 1);
        FBuffer.erase(0, end + 1);
        if (OnFrame) {
            OnFrame(frame);
        }
    }
}

// Anything still held, even a lone trailing 0x04, goes to OnGarbage; an empty buffer reports
// nothing.
void TFrameDecoder::Finish() {
    Skip(FBuffer.size(), "incomplete frame at the end of the connection");
}

std::string PrintableText(std::string_view ansi) {
    std::string out;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : ansi) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes below 0x20 and 0x7F become \x with two hex digits (0x0A gives \x0A), and a
        // backslash is doubled so an escape in the output stays distinguishable from sent text.
        if (b < 0x20 || b == 0x7F || b == '\\') {
            if (b == '\\') {
                out += "\\\\";
            } else {
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
            continue;
        }
        out += xls::WideToUtf8(std::u16string(1, xls::AnsiCharToWide(b)));
    }
    return out;
}

// Uppercase hex pairs with one space between them: 0x04 0x07 gives "04 07", and empty input gives
// an empty string.
std::string HexBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i != 0) {
            out += ' ';
        }
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

} // namespace signsim
