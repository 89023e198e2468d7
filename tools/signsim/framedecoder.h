// Cuts the byte stream of one sign connection into message frames:
//   0x04 0x07, the message number in decimal digits, 0x0A, "01", the text, 0x12.
// Anything else is reported as garbage and skipped; decoding resumes at the next lead-in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace signsim {

struct TFrame {
    std::string Number; // the digits as sent
    std::string Text;   // Windows-1252 bytes as sent
    std::string Bytes;  // the whole frame
};

class TFrameDecoder {
public:
    // A frame longer than this without its terminator is taken for garbage.
    static constexpr std::size_t MaxFrame = 65536;

    std::function<void(const TFrame&)> OnFrame;
    // What was skipped and why.
    std::function<void(std::string_view reason, std::string_view bytes)> OnGarbage;

    void Feed(std::string_view bytes);
    // The connection ended: whatever is left is an incomplete frame or garbage.
    void Finish();

private:
    void Drain();
    void Skip(std::size_t count, std::string_view reason);

    std::string FBuffer;
};

// The text for a terminal: Windows-1252 to UTF-8, control characters and backslashes escaped so
// that each message stays on one line.
std::string PrintableText(std::string_view ansi);
std::string HexBytes(std::string_view bytes);

} // namespace signsim
