// The sign's message frame: how one message of a sheet travels to the sign.
#pragma once

#include <string>
#include <string_view>

namespace lumatick {

// Frame layout, in this order with nothing between:
//   0x04 0x07              lead-in
//   "%3.3d" of the number  the message's 1-based number within its sheet (more digits above 999)
//   0x0A                   separator
//   "01"                   fixed field
//   text                   the message, one byte per character (Windows-1252), unchanged;
//                          an empty text is sent as a single space
//   0x12                   terminator
// The sign sees control characters inside the text as they are; nothing is escaped.
std::string BuildFrame(int number, std::string_view text);

} // namespace lumatick
