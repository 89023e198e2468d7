// The font and fill of a range's cells, as a range hands them out: TXLSFont and TXLSInterior read
// the first cell's effective format and set a change on every cell of the range, through new XF
// entries of the workbook's format list (an XF key is never changed in place: other cells may
// share it).
//
// Colour numbers are the range views' own: 1..56 stand for palette positions 8..63 (7 is taken
// off when reading, added when setting); a position below 8 is answered as itself; -4105 is
// automatic, -4142 none.
#pragma once

#include "xls/model/cellref.h"
#include "xls/model/xlsobject.h"

#include <string>
#include <string_view>

namespace xls {

class IXLSRange;

class TXLSFont {
public:
    explicit TXLSFont(IXLSRange& range);

    [[nodiscard]] std::u16string Name() const;
    [[nodiscard]] double Size() const; // points
    [[nodiscard]] bool Bold() const;
    [[nodiscard]] bool Italic() const;
    // The FONT record's code: 0 none, 1 single, 2 double, 0x21 single and 0x22 double accounting.
    [[nodiscard]] int Underline() const;
    // 1..56, a fixed colour 0..7, or -4105 for automatic (and for the system colours).
    [[nodiscard]] int Color() const;

    // Setters answer xrOk, or xrFailed with nothing changed for a value the FONT record cannot
    // hold: a name empty or longer than 31 characters, a size outside 1..409 points, another
    // underline code, a colour other than 1..56 and -4105.
    [[nodiscard]] int SetName(std::u16string_view name);
    [[nodiscard]] int SetSize(double points); // kept to whole twips (1/20 point)
    [[nodiscard]] int SetBold(bool bold);
    [[nodiscard]] int SetItalic(bool italic);
    [[nodiscard]] int SetUnderline(int underline);
    [[nodiscard]] int SetColor(int color);

private:
    TXLSRef<IXLSRange> FRange;
};

class TXLSInterior {
public:
    explicit TXLSInterior(IXLSRange& range);

    // The pattern's (foreground) colour: -4142 when the cell has no fill, else as above.
    [[nodiscard]] int Color() const;
    // The XF record's fill pattern: 0 none, 1 solid, 2..18 the hatched and dotted patterns.
    [[nodiscard]] int Pattern() const;

    // 1..56 or -4105 colours the fill, solid when there was none; 0 and -4142 remove the fill.
    // xrFailed, nothing changed, for any other value.
    [[nodiscard]] int SetColor(int color);
    // 0..18; the colours stay. xrFailed, nothing changed, for any other value.
    [[nodiscard]] int SetPattern(int pattern);

private:
    TXLSRef<IXLSRange> FRange;
};

} // namespace xls
