// xlsdump's main mode: opens a workbook as the poll does and prints its sheets and cells, one
// line per item, TAB-separated (open result, sheet names, cell kinds and values).
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>

namespace xlsdump {

// The order in which formulas are evaluated. The output is the same for both: doReverse first
// evaluates every formula, sheets from last to first and each sheet's cells bottom-up (so the end
// of a formula chain is computed first), then prints the dump in the usual order from the cached
// results. It exists for measurements.
enum class TDumpOrder : unsigned char { doForward, doReverse };

// Prints the dump of the workbook file at `path`; the exit status (0 whenever the file could be
// examined, even when Open answered a negative code). `formulas` adds a fifth field to each
// formula cell's line: "=" and the formula's text. `text` adds a last field to every cell line:
// the text the cell shows (its value through its number format, or a formula's error text) as
// a JSON string.
int DumpWorkbook(const std::string& path, std::ostream& out,
                 TDumpOrder order = TDumpOrder::doForward, bool formulas = false,
                 bool text = false);
// The same into a C stream: the command line writes to stdout this way, so that the program
// never sets up the C++ standard streams and their locale (a good part of a small file's time).
// False when writing failed.
bool DumpWorkbook(const std::string& path, std::FILE* out, TDumpOrder order = TDumpOrder::doForward,
                  bool formulas = false, bool text = false);

// xlsdump --eval: opens the workbook, evaluates a formula text (UTF-8, a leading "=" optional) on
// its active sheet and prints one line: the result's kind and value as a cell line writes them
// ("number\t7", "text\t\"abc\"", "fail\t15", "fault\t\"...\"") to `out`. A file that does not open
// or a text that does not compile is told on `err` (with the position of the character the
// compiler stopped at). The exit status: 0 with a result line, 1 otherwise.
int EvaluateFormulaText(const std::string& path, const std::string& formula, std::FILE* out,
                        std::FILE* err);

} // namespace xlsdump
