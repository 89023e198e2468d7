// A cell's displayed text: a value shown through a number-format code, as a spreadsheet shows it in
// a cell of standard width. This layer stands on base alone, so any caller (the model's ranges, an
// exporter, a tool) can render a value with nothing but the value, the format code and the
// workbook's date system.
//
// Use:
//   TXLSFormatCache formats;                                      // one per workbook
//   const TXLSNumberFormat& f = formats.Get(u"#,##0.00;[Red]-#,##0.00");
//   TXLSDisplay shown = f.Format(TXLSValue::Number(-1234.5), TXLSDateSystem::ds1900);
//   // shown.Text == u"-1,234.50", shown.Color == 10 (palette index of red)
// A format code is parsed once, when it is first asked for; rendering never fails. A format id
// without a code of the workbook's own turns into its code through BuiltInFormatCode.
//
// What a code holds: up to four sections separated by ";" (positive; negative; zero; text, or
// chosen by conditions such as [>100]), colours ([Red], [Color12]), digit places 0 # ?, thousands
// separators and scaling commas, decimals, percent, scientific E+00, fractions (# ?/?, # ??/16),
// literal text ("..", \x, _x as one space, *x fill left out), @ for texts, General, dates and times
// (d dd ddd dddd m mm mmm mmmm mmmmm yy yyyy h hh m mm s ss .00 AM/PM A/P, elapsed [h] [mm] [ss])
// and locale tags ([$-409] left out, [$EUR-407] shows its currency text).
#pragma once

#include "xls/base/values.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

// How a workbook counts its date serials: from 1900 (serial 1 is 1 January 1900, with the
// spreadsheet's 29 February 1900 at serial 60) or from 1904 (serial 0 is 1 January 1904), as its
// DATEMODE record says.
enum class TXLSDateSystem : std::uint8_t { ds1900, ds1904 };

// The separators a number is written with.
struct TXLSNumberLocale {
    char16_t Decimal = u'.';
    char16_t Thousands = u',';
};

// What a format shows for a value: the text and the colour of the section that showed it.
struct TXLSDisplay {
    std::u16string Text;
    // A palette index as cell formats number colours: [Black] 8, [White] 9, [Red] 10, [Green] 11,
    // [Blue] 12, [Yellow] 13, [Magenta] 14, [Cyan] 15, [ColorN] N + 7; -1 when the section names
    // no colour.
    int Color = -1;
};

namespace numfmt {
struct TSection; // the parsed form of one section (numformat.cpp)
}

// One parsed format code.
class TXLSNumberFormat {
public:
    explicit TXLSNumberFormat(std::u16string_view code,
                              TXLSNumberLocale locale = TXLSNumberLocale());
    ~TXLSNumberFormat();
    TXLSNumberFormat(const TXLSNumberFormat&) = delete;
    TXLSNumberFormat& operator=(const TXLSNumberFormat&) = delete;

    // Any cell value: numbers, integers and dates through the number sections, texts through the
    // text section, booleans as TRUE and FALSE, Null as the empty text, an array by its first
    // element.
    [[nodiscard]] TXLSDisplay Format(const TXLSValue& value, TXLSDateSystem system) const;
    [[nodiscard]] TXLSDisplay FormatNumber(double value, TXLSDateSystem system) const;
    [[nodiscard]] TXLSDisplay FormatText(std::u16string_view text) const;

private:
    std::vector<std::unique_ptr<numfmt::TSection>> FSections;
    TXLSNumberLocale FLocale;
    bool FConditional = false; // the first or second section has a condition
};

// Parsed formats by their code text, each parsed on first use and kept until the cache goes.
class TXLSFormatCache {
public:
    explicit TXLSFormatCache(TXLSNumberLocale locale = TXLSNumberLocale()) : FLocale(locale) {}
    [[nodiscard]] const TXLSNumberFormat& Get(std::u16string_view code);
    void Clear() { FFormats.clear(); }

private:
    std::map<std::u16string, std::unique_ptr<TXLSNumberFormat>, std::less<>> FFormats;
    TXLSNumberLocale FLocale;
};

// The code a spreadsheet shows for a built-in format id that the workbook does not define itself
// (the en-US texts: 14 m/d/yyyy, 15 d-mmm-yy, 37 #,##0 ;(#,##0), ...). Ids that only East-Asian
// versions define read as their nearest plain format; any other unknown id reads as General.
[[nodiscard]] std::u16string_view BuiltInFormatCode(int id) noexcept;

// The General format alone, the way a cell of standard width shows a number: at most eleven
// characters besides the sign, else scientific notation with up to six significant digits.
[[nodiscard]] std::u16string GeneralText(double value,
                                         TXLSNumberLocale locale = TXLSNumberLocale());

// The error text a formula cell shows for a failed evaluation's result code (7 #DIV/0!,
// 15 #VALUE!, a missing cell #REF!, an arithmetic fault #NUM!, a function that is not computed
// #NAME?); the empty text for a success.
[[nodiscard]] std::u16string_view ErrorText(int resultCode) noexcept;

} // namespace xls
