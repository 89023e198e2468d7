// Cell formats of a workbook: the XF list (43-digit keys), its styles, number formats and fonts,
// the key builders for XF and FONT records, and the workbook colour palette.
//
// Use: the workbook owns one TXLSXFList and calls LoadDefaults when created, ResetFormats before a
// file is read. The reader hands record bytes over: SetXFFromRecord(index, bytes, biffVersion),
// Fonts().SetFontFromRecord(index, bytes, biffVersion) (a result code: -1 ends the read),
// NumberFormats().SetString(index, text), Styles().AddBuiltInStyle/AddNamedStyle. Format questions
// (IsDateFormat, GetHorizontalAlign, ...) take an XF index and read XF 0 as XF 15. Record bytes
// are a byte span: a TXLSBlob hands its body over as blob.Bytes().
//
// An XF key is 43 upper-case hex digits (1-based positions):
//   1-4 font position, 5-8 number format, 9 locked/hidden/style bits, 10-13 parent style,
//   14-15 alignment byte, 16-17 rotation, 18-19 indent/shrink/direction, 20-27 border lines,
//   28-35 border colours and diagonal style, 36-37 fill pattern, 38-41 fill colours,
//   42-43 used-attribute flags (bit 0 number format, 1 font, 2 alignment, 3 borders, 4 fill,
//   5 protection).
// A font key is 21 hex digits (height 4, colour 4, bold, italic, strikeout, outline, shadow,
// underline 2, subscript, superscript, family 2, character set 2) followed by the font name.
#pragma once

#include "xls/model/xlslist.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace xls {

using TXLSBytes = std::span<const std::uint8_t>;

inline constexpr int FirstCustomFormat = 164;
inline constexpr std::size_t XFKeyLength = 43;
inline constexpr std::size_t FontKeyDigits = 21;

// The default cell format (XF 15 after LoadDefaults); also answered for an XF the list lacks.
inline constexpr std::u16string_view DefaultCellXFKey =
    u"000000001000020000000000000000000000020C000";
// 10-point Arial, colour 0, no attributes.
inline constexpr std::u16string_view DefaultFontKey = u"00C800000000000000000Arial";

// Groups of an XF; the value is the group's bit in the used-attribute flags.
enum class TXLSFormatGroup : std::uint8_t {
    fgNumber = 0,
    fgFont = 1,
    fgAlignment = 2,
    fgBorders = 3,
    fgFill = 4,
    fgProtection = 5,
};

// Key builders from record bodies. Missing bytes of an XF record read as 0 (a short XF still
// takes its index, so later XF indices stay right). biffVersion 0x500..0x5FF selects the BIFF5
// layout, anything else the BIFF8 one.
[[nodiscard]] std::u16string XFKeyFromRecord(TXLSBytes body, int biffVersion);
// xrOk and the key, or xrFailed when the record is shorter than 15 bytes or its name does not
// end exactly at the record's end. Names are 8-bit before BIFF8 (version below 0x600).
[[nodiscard]] int FontKeyFromRecord(TXLSBytes body, int biffVersion, std::u16string& key);

// Value of `digits` hex digits from 0-based offset; a digit beyond the key or not hex reads as 0.
[[nodiscard]] std::uint32_t HexField(std::u16string_view key, std::size_t offset,
                                     std::size_t digits) noexcept;
// Writes `value` as `digits` hex digits at 0-based `at` of `key`, which holds them: HexField's
// inverse.
void PutHex(std::u16string& key, std::size_t at, std::uint32_t value, std::size_t digits);

// 0-based digit offsets of the groups in an XF key, as XFKeyFromRecord lays them out.
inline constexpr std::size_t XFFontAt = 0;
inline constexpr std::size_t XFFormatAt = 4;
inline constexpr std::size_t XFProtectionAt = 8;
inline constexpr std::size_t XFParentAt = 9;
inline constexpr std::size_t XFAlignmentAt = 13;
inline constexpr std::size_t XFBordersAt = 19;
// The fill: pattern (2 digits), then its colours (4 digits: bits 0-6 the pattern colour, bits
// 7-13 the background colour).
inline constexpr std::size_t XFPatternAt = 35;
inline constexpr std::size_t XFUsedAt = 41;
// 0-based digit offsets of the fields of a font key, as FontKeyFromRecord lays them out.
inline constexpr std::size_t FontHeightAt = 0;
inline constexpr std::size_t FontColorAt = 4;
inline constexpr std::size_t FontBoldAt = 8;
inline constexpr std::size_t FontItalicAt = 9;
inline constexpr std::size_t FontUnderlineAt = 13;

// A font key decoded for the range views.
struct TXLSFontInfo {
    double Size = 10;  // points
    int Color = -4105; // palette index, -4105 automatic (0x7FFF)
    bool Bold = false;
    bool Italic = false;
    bool Strikeout = false;
    bool Outline = false;
    bool Shadow = false;
    bool Subscript = false;
    bool Superscript = false;
    int Underline = 0;
    int Family = 0;
    int CharSet = 0;
    std::u16string Name;
};

class TXLSFontList : public TXLSKeyList {
public:
    TXLSFontList();
    // Stores the FONT record's key at index; a malformed record stores DefaultKey and answers
    // xrFailed.
    [[nodiscard]] int SetFontFromRecord(int index, TXLSBytes body, int biffVersion);
    [[nodiscard]] TXLSFontInfo Describe(int position) const;
    // Packed numbers 1..4 are file fonts 0..3; from 5 on the file skips index 4.
    [[nodiscard]] int NewIndex(int index) const noexcept override;
};

class TXLSNumFormatList : public TXLSStringList {
public:
    TXLSNumFormatList();
    // The workbook's own text, else for indices below 164 the built-in text.
    [[nodiscard]] const std::u16string& GetString(int index) const noexcept override;
    // A workbook format with the text, else a built-in one, else a new workbook format.
    int Add(std::u16string_view text) override;
    [[nodiscard]] const TXLSStringList& BuiltIns() const noexcept { return FBuiltIns; }

private:
    // The built-in texts never change: one list serves every workbook of the process.
    const TXLSStringList& FBuiltIns;
};

class TXLSXFList;

struct TXLSStyleEntry : TXLSObjEntry {
    TXLSStyleEntry(std::u16string_view key, int xf) : TXLSObjEntry(key), XF(xf) {}
    int XF = 0;
};

class TXLSStyles : public TXLSObjList {
public:
    explicit TXLSStyles(TXLSXFList* xfList);
    // Key: the number as two hex digits.
    int AddBuiltInStyle(int number, int xf);
    // Key: "XX" and the name.
    int AddNamedStyle(std::u16string_view name, int xf);
    // XF of the style at position, 0 when there is none.
    [[nodiscard]] int StyleXF(int position) const noexcept;
    [[nodiscard]] TXLSXFList* XFList() const noexcept { return FXFList; }

private:
    TXLSXFList* FXFList; // back reference, not owned
};

class TXLSXFList : public TXLSKeyList {
public:
    TXLSXFList();
    ~TXLSXFList() override;

    [[nodiscard]] TXLSStyles& Styles() noexcept { return *FStyles; }
    [[nodiscard]] const TXLSStyles& Styles() const noexcept { return *FStyles; }
    [[nodiscard]] TXLSNumFormatList& NumberFormats() noexcept { return *FNumberFormats; }
    [[nodiscard]] const TXLSNumFormatList& NumberFormats() const noexcept {
        return *FNumberFormats;
    }
    [[nodiscard]] TXLSFontList& Fonts() noexcept { return *FFonts; }
    [[nodiscard]] const TXLSFontList& Fonts() const noexcept { return *FFonts; }

    // The formats of a new workbook: built-in styles, XF 0..15, fonts 0..3, formats 5..8.
    void LoadDefaults();
    // Empties every list before a file is read (only built-in number formats remain).
    void ResetFormats();

    // Stores the XF record's key at index (the reader's XF counter).
    void SetXFFromRecord(int index, TXLSBytes body, int biffVersion);

    // The key a format question reads for xf: XF 0 is read as XF 15, and an XF the list does not
    // hold reads as the default cell format.
    [[nodiscard]] std::u16string_view XFKey(int xf) const noexcept;
    // The key whose group g answers for xf: the XF's own when its used bit is set, else the
    // parent style's when that one does not set the bit itself, else the XF's own.
    [[nodiscard]] std::u16string_view ResolvedKey(int xf, TXLSFormatGroup g) const noexcept;

    [[nodiscard]] int GetNumberFormatIndex(int xf) const noexcept;
    [[nodiscard]] const std::u16string& GetNumberFormat(int xf) const noexcept;
    // Asked for every number cell read, so the cached answer is given inline.
    [[nodiscard]] bool IsDateFormat(int xf) const noexcept {
        if (xf < 0 || static_cast<std::size_t>(xf) >= DateCacheSize) {
            return ComputeIsDateFormat(xf);
        }
        const std::uint64_t stamp =
            std::max({ChangeStamp(), FStyles->ChangeStamp(), FNumberFormats->ChangeStamp()});
        if (stamp != FDateStamp) {
            FDateCache.fill(0);
            FDateStamp = stamp;
        }
        std::uint8_t& known = FDateCache[static_cast<std::size_t>(xf)];
        if (known == 0) {
            known = ComputeIsDateFormat(xf) ? 2 : 1;
        }
        return known == 2;
    }
    [[nodiscard]] int GetFontIndex(int xf) const noexcept;
    // Views into the list's keys: valid until the list changes.
    [[nodiscard]] std::u16string_view GetAlignment(int xf) const noexcept;
    [[nodiscard]] int GetHorizontalAlign(int xf) const noexcept;
    [[nodiscard]] int GetVerticalAlign(int xf) const noexcept;
    [[nodiscard]] bool GetWrapText(int xf) const noexcept;
    [[nodiscard]] int GetRotation(int xf) const noexcept;
    [[nodiscard]] std::u16string_view GetBorders(int xf) const noexcept;
    [[nodiscard]] std::u16string_view GetPattern(int xf) const noexcept;

    // Setters of the range's format properties: the answer is the XF index of the changed key,
    // which the caller stores; releaseOld gives one use of xf back.
    [[nodiscard]] int SetGroupField(int xf, TXLSFormatGroup g, std::size_t offset,
                                    std::u16string_view digits, bool releaseOld);
    [[nodiscard]] int SetNumberFormat(int xf, std::u16string_view format, bool releaseOld);
    [[nodiscard]] int SetHorizontalAlign(int xf, int code, bool releaseOld);
    [[nodiscard]] int SetVerticalAlign(int xf, int code, bool releaseOld);
    [[nodiscard]] int SetWrapText(int xf, bool wrap, bool releaseOld);
    // Files the font key in Fonts and points the XF at it.
    [[nodiscard]] int SetFont(int xf, std::u16string_view fontKey, bool releaseOld);

private:
    [[nodiscard]] bool ComputeIsDateFormat(int xf) const noexcept;

    std::unique_ptr<TXLSStyles> FStyles;
    std::unique_ptr<TXLSNumFormatList> FNumberFormats;
    std::unique_ptr<TXLSFontList> FFonts;
    // IsDateFormat answers by XF index (0 unknown, 1 no, 2 yes), valid while none of the lists
    // they derive from (XF keys, styles, number formats) has changed since FDateStamp. Every
    // number cell's value asks this question, and the answer costs a text search.
    static constexpr std::size_t DateCacheSize = 4096;
    mutable std::array<std::uint8_t, DateCacheSize> FDateCache{};
    mutable std::uint64_t FDateStamp = 0;
};

// Whether a number format text shows dates: after upper-casing, it holds "DD", "MM", "YY", "HH" or
// "SS" anywhere (quotes, brackets and escapes count like any other characters).
[[nodiscard]] bool IsDateFormatText(std::u16string_view format) noexcept;

// A border colour as the range views answer it: -4142 none, -4105 automatic, else the colour.
[[nodiscard]] int BorderColorToRange(int value) noexcept;

// What a palette lookup answers for an index that names no palette position: no colour of the
// 0x00BBGGRR form has a high byte.
inline constexpr std::uint32_t XLSNoColor = 0xFFFFFFFFu;

// The workbook's 64 colours as 0x00BBGGRR (red in the low byte).
class TXLSPalette {
public:
    static constexpr int EntryCount = 64;

    TXLSPalette() { Reset(); }
    void Reset() noexcept;
    [[nodiscard]] std::uint32_t Entry(int position) const noexcept;
    // Colour i (1-based, as in a PALETTE record) replaces entry i + 7; i beyond 56 is ignored.
    void SetColor(int i, std::uint32_t rgb) noexcept;
    // A PALETTE record: a count, then 4-byte entries (red, green, blue, unused). Only the entries
    // the record holds are read.
    void ReadPaletteRecord(TXLSBytes body) noexcept;
    [[nodiscard]] static const std::array<std::uint32_t, EntryCount>& Defaults() noexcept;

private:
    std::array<std::uint32_t, EntryCount> FEntries{};
};

} // namespace xls
