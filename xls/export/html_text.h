// Texts on their way into an HTML document: UTF-16 to UTF-8 with the markup characters escaped,
// and the text a cell shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xls {

class IXLSWorksheet;
class TXLSCellRef;
class TXLSWorkbook;

// Appends `text` to `out` as UTF-8 that is safe inside an element or a quoted attribute value:
// &, <, >, " and ' as character references. Characters an HTML document may not hold (controls
// other than tab, line feed and carriage return; lone surrogates; noncharacters) become U+FFFD,
// so a hostile cell text can neither break the markup nor make the document invalid. With
// `lineBreaks`, each line break (LF, CR LF or a lone CR) becomes <br>.
void AppendHtmlText(std::string& out, std::u16string_view text, bool lineBreaks = false);

// What a cell shows, which decides where the General alignment puts it: numbers and dates to the
// right, Booleans and error values in the middle, texts to the left.
enum class THtmlValueKind : std::uint8_t {
    hvEmpty,
    hvText,
    hvNumber,
    hvBoolean,
    hvError,
};

// The cell's displayed text, into `text` (replaced), and its kind. A formula is evaluated; one
// that fails shows the error value a spreadsheet shows for the failure (#DIV/0!, #VALUE!, #REF!,
// #NUM!), or nothing where there is none. A cell a merged area hides shows nothing.
THtmlValueKind CellText(TXLSWorkbook& book, IXLSWorksheet& sheet, const TXLSCellRef& cell,
                        std::u16string& text);

} // namespace xls
