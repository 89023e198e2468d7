// The sign's message frame.
#include "app/frames.h"

#include <charconv>

namespace lumatick {

std::string BuildFrame(int number, std::string_view text) {
    // "%3.3d": at least three digits, zero-padded; a negative number keeps its sign in front of
    // the padded digits, as printf does.
    char digits[16];
    const auto unsignedNumber =
        number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, unsignedNumber);
    (void)ec;
    const std::string_view numberText(digits, static_cast<std::size_t>(end - digits));

    std::string frame;
    frame.reserve(10 + numberText.size() + text.size());
    frame += '\x04';
    frame += '\x07';
    if (number < 0) {
        frame += '-';
    }
    if (numberText.size() < 3) {
        frame.append(3 - numberText.size(), '0');
    }
    frame += numberText;
    frame += '\x0A';
    frame += "01";
    if (text.empty()) {
        frame += ' ';
    } else {
        frame += text;
    }
    frame += '\x12';
    return frame;
}

} // namespace lumatick
