// xlsconvert IN OUT: reads a workbook and saves it in the format OUT's extension names (.xls:
// BIFF8). Messages go to the error stream; the answer is the exit status.
#pragma once

#include <ostream>
#include <string>

namespace xlsconvert {

// Exit statuses.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1; // unreadable input or unwritable output
inline constexpr int ExitUsage = 2;  // wrong arguments or an output format that is not known

// The save format an output name asks for (by its extension, without regard to case), or 0 when
// the extension names none.
int FormatOfName(const std::string& fileName);

int Convert(const std::string& input, const std::string& output, std::ostream& err);

} // namespace xlsconvert
