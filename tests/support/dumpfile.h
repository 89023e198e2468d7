// The cell lines of a dump file: xlsdump's output and the peers' oracle files share the layout
// (one tab-separated line per cell: A1 reference, kind, value, and "formula" for a formula cell),
// read back into cells that compare the way the corpus comparator compares them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumatick::test {

struct TDumpCell {
    std::string Kind; // number integer date text atext bool null fail fault error
    std::string Raw;  // the value field as printed
    bool Formula = false;
    double Number = 0;   // numeric kinds
    std::u16string Text; // text kinds and error texts, decoded
};

bool IsNumericKind(const std::string& kind);
bool IsTextKind(const std::string& kind);

using TCellKey = std::pair<int, int>; // 0-based row, column

struct TDumpSheet {
    std::map<TCellKey, TDumpCell> Cells;
};

struct TDump {
    int OpenCode = -99;
    std::vector<TDumpSheet> Sheets;
    bool Opened() const { return OpenCode >= 1; }
    // The cell at a 1-based sheet position, or nullptr (blank or absent).
    const TDumpCell* Find(int sheet, int row, int col) const;
};

// A1 reference to 0-based (row, column); false when it is not one.
bool ParseA1(const std::string& ref, int& row, int& col);
// 0-based (row, column) to its A1 reference.
std::string A1Name(int row, int col);
// A JSON string (UTF-8 with \" \\ \n \t \uXXXX ... escapes) as UTF-16.
std::u16string DecodeJson(const std::string& json);

TDump ParseDump(const std::string& text);

// Equality as the corpus comparator has it: numeric kinds as floats with a relative tolerance of
// 1e-9, texts as strings whatever their width, everything else by kind and printed value.
bool CellsEqual(const TDumpCell& a, const TDumpCell& b);

// "kind value" of a cell, or "(none)", for failure messages.
std::string Show(const TDumpCell* c);

} // namespace lumatick::test
