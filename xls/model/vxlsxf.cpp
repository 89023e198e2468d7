// Cell formats: XF list with its styles, number formats and fonts; format questions and setters.
#include "xls/model/vxlsxf.h"

#include <algorithm>

#include "xls/base/xlsresult.h"

namespace xls {

namespace {

// Digits of the XF key groups that are wider than a field.
constexpr std::size_t kAlignmentDigits = 6;
constexpr std::size_t kBordersDigits = 16;
constexpr std::size_t kPatternDigits = 6;

// Span of digits that each group owns in an XF key.
struct TGroupSpan {
    std::size_t At;
    std::size_t Digits;
};
constexpr TGroupSpan kGroupSpans[] = {
    {XFFormatAt, 4},                   // fgNumber
    {XFFontAt, 4},                     // fgFont
    {XFAlignmentAt, kAlignmentDigits}, // fgAlignment
    {XFBordersAt, kBordersDigits},     // fgBorders
    {XFPatternAt, kPatternDigits},     // fgFill
    {XFProtectionAt, 1},               // fgProtection
};

constexpr std::u16string_view kXF0Key = u"000000001FFFF20000000000000000000000020C000";
constexpr std::u16string_view kXF1To14Key = u"000000001FFFF20000000000000000000000020C0F4";

struct TBuiltInFormat {
    int Index;
    std::u16string_view Text;
};
constexpr TBuiltInFormat kBuiltInFormats[] = {
    {0, u"General"},
    {1, u"0"},
    {2, u"0.00"},
    {3, u"#,##0"},
    {4, u"#,##0.00"},
    {5, u"\"$\"#,##0_);(\"$\"#,##0)"},
    {6, u"\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, u"\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {9, u"0%"},
    {10, u"0.00%"},
    {11, u"0.00E+00"},
    {12, u"# ?/?"},
    {13, u"# ?\?/?\?"},
    {14, u"M/D/YY"},
    {15, u"D-MM-YY"},
    {16, u"D-MMM"},
    {17, u"MMM-YY"},
    {18, u"h:mm AM/PM"},
    {19, u"h:mm:ss AM/PM"},
    {20, u"h:mm"},
    {21, u"h:mm:ss"},
    {22, u"M/D/YY h:mm"},
    {37, u"_(#,##0_);(#,##0)"},
    {38, u"_(#,##0_);[Red](#,##0)"},
    {39, u"_(#,##0.00_);(#,##0.00)"},
    {40, u"_(#,##0.00_);[Red](#,##0.00)"},
    {41, u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {42, u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {43, u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)"},
    {44, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {45, u"mm:ss"},
    {46, u"[h]:mm:ss"},
    {47, u"mm:ss.0"},
    {48, u"##0.0E+0"},
    {49, u"@"},
};

// The workbook's own currency formats of a new workbook (indices 5 to 8).
constexpr std::u16string_view kDefaultCurrencyFormats[] = {
    u"(\"$\"#,##0_);(\"$\"#,##0)",
    u"(\"$\"#,##0_);[Red](\"$\"#,##0)",
    u"(\"$\"#,##0.00_);(\"$\"#,##0.00)",
    u"(\"$\"#,##0.00_);[Red](\"$\"#,##0.00)",
};

// Reads the last two key digits (offset 41) as one byte and tests the group's bit in it. For
// example, flags "14" make 0x14, so alignment (bit 2) and fill (bit 4) are set and the number
// format (bit 0) is not.
bool UsedBit(std::u16string_view key, TXLSFormatGroup g) noexcept {
    return ((HexField(key, XFUsedAt, 2) >> static_cast<unsigned>(g)) & 1u) != 0;
}

// An offset past the key gives an empty view, and substr clamps the length, so a short key answers
// fewer digits than asked for.
std::u16string_view Digits(std::u16string_view key, std::size_t at, std::size_t n) noexcept {
    if (at >= key.size()) {
        return {};
    }
    return key.substr(at, n);
}

} // namespace

// ---- TXLSFontList ------------------------------------------------------------------------------

TXLSFontList::TXLSFontList() {
    SetBase(0);
    // The four fixed positions match the four fonts LoadDefaults stores at 0 to 3.
    SetFixedCount(4);
    SetDefaultKey(DefaultFontKey);
}

// A failed record still fills its index with DefaultKey, so the fonts after it keep their indices;
// the result code goes back to the reader.
int TXLSFontList::SetFontFromRecord(int index, TXLSBytes body, int biffVersion) {
    std::u16string key;
    const int result = FontKeyFromRecord(body, biffVersion, key);
    SetKeyAt(index, result == xrOk ? std::u16string_view(key) : DefaultKey());
    return result;
}

// Height is in twentieths of a point. DefaultFontKey's "00C8" is 200, which gives 10.0 points;
// colour 0x7FFF becomes -4105. The name is every digit from position 21 on.
TXLSFontInfo TXLSFontList::Describe(int position) const {
    const std::u16string_view key = KeyOf(position);
    TXLSFontInfo info;
    info.Size = HexField(key, 0, 4) / 20.0;
    const std::uint32_t color = HexField(key, 4, 4);
    info.Color = color == 0x7FFF ? -4105 : static_cast<int>(color);
    auto flag = [&](std::size_t at) { return at < key.size() && key[at] == u'1'; };
    info.Bold = flag(8);
    info.Italic = flag(9);
    info.Strikeout = flag(10);
    info.Outline = flag(11);
    info.Shadow = flag(12);
    // Underline is two hex digits, while the other flags are single '1' or '0' characters.
    info.Underline = static_cast<int>(HexField(key, 13, 2));
    info.Subscript = flag(15);
    info.Superscript = flag(16);
    info.Family = static_cast<int>(HexField(key, 17, 2));
    info.CharSet = static_cast<int>(HexField(key, 19, 2));
    if (key.size() > FontKeyDigits) {
        info.Name.assign(key.substr(FontKeyDigits));
    }
    return info;
}

// The base class answers a packed number. Packed 1..4 become 0..3, and 5 and up pass unchanged
// because the file skips font index 4: packed 3 gives 2 and packed 5 gives 5.
int TXLSFontList::NewIndex(int index) const noexcept {
    const int packed = TXLSKeyList::NewIndex(index);
    return packed < 5 ? packed - 1 : packed;
}

// ---- TXLSNumFormatList -------------------------------------------------------------------------

namespace {

// Made on first use (thread-safe) and only read afterwards.
const TXLSStringList& BuiltInFormats() {
    // A function-local static is built once; C++ makes its first-use initialisation thread-safe,
    // and the list is const after that.
    static const std::unique_ptr<const TXLSStringList> list = [] {
        auto built = std::make_unique<TXLSStringList>();
        for (const TBuiltInFormat& f : kBuiltInFormats) {
            built->SetString(f.Index, f.Text);
        }
        return std::unique_ptr<const TXLSStringList>(std::move(built));
    }();
    return *list;
}

} // namespace

TXLSNumFormatList::TXLSNumFormatList()
    : TXLSStringList(FirstCustomFormat), FBuiltIns(BuiltInFormats()) {}

// The workbook's own text comes first, so LoadDefaults' currency texts at 5..8 hide the built-ins
// at those indices. The built-in text is used only when the own text is empty and the index is
// below 164.
const std::u16string& TXLSNumFormatList::GetString(int index) const noexcept {
    const std::u16string& own = OwnString(index);
    if (own.empty() && index >= 0 && index < FirstCustomFormat) {
        return FBuiltIns.GetString(index);
    }
    return own;
}

// Adding an existing text creates no duplicate. A fresh list given u"0.00" answers the built-in
// index 2 and stores nothing, and a text the workbook already holds answers its own index.
int TXLSNumFormatList::Add(std::u16string_view text) {
    if (Contains(text)) {
        return IndexOf(text);
    }
    if (FBuiltIns.Contains(text)) {
        return FBuiltIns.IndexOf(text);
    }
    return TXLSStringList::Add(text);
}

// ---- TXLSStyles --------------------------------------------------------------------------------

TXLSStyles::TXLSStyles(TXLSXFList* xfList) : FXFList(xfList) {
    SetBase(0);
}

int TXLSStyles::AddBuiltInStyle(int number, int xf) {
    std::u16string key;
    key.resize(2);
    // Only the low byte of number is kept, as two digits: number 3 gives key "03".
    PutHex(key, 0, static_cast<std::uint32_t>(number) & 0xFFu, 2);
    return Add(std::make_unique<TXLSStyleEntry>(key, xf));
}

int TXLSStyles::AddNamedStyle(std::u16string_view name, int xf) {
    // "XX" is not hex, so a named style's key can never equal a built-in style's two-digit key.
    std::u16string key = u"XX";
    key += name;
    return Add(std::make_unique<TXLSStyleEntry>(key, xf));
}

int TXLSStyles::StyleXF(int position) const noexcept {
    // Every entry of the style list is a style entry: only the two adders above fill it.
    const auto* style = static_cast<const TXLSStyleEntry*>(Item(position));
    // A position with no entry answers XF 0.
    return style != nullptr ? style->XF : 0;
}

// ---- TXLSXFList --------------------------------------------------------------------------------

TXLSXFList::TXLSXFList()
    : FStyles(std::make_unique<TXLSStyles>(this)),
      FNumberFormats(std::make_unique<TXLSNumFormatList>()),
      FFonts(std::make_unique<TXLSFontList>()) {
    SetBase(0);
    // The sixteen fixed positions match XF 0..15, which LoadDefaults fills.
    SetFixedCount(16);
    // An XF the list does not hold (a file with fewer XF records than its cells name) answers
    // as the default cell format, so every group still reads from a well-formed key.
    SetDefaultKey(DefaultCellXFKey);
}

TXLSXFList::~TXLSXFList() = default;

void TXLSXFList::LoadDefaults() {
    // Each pair is a built-in style number and the XF it points at, added in this order.
    static constexpr std::pair<int, int> kStyles[] = {{3, 10}, {4, 12}, {6, 11},
                                                      {7, 13}, {5, 14}, {0, 0}};
    for (const auto& [number, xf] : kStyles) {
        FStyles->AddBuiltInStyle(number, xf);
    }
    for (int i = 0; i < 4; ++i) {
        // The currency texts are stored as the workbook's own strings at 5..8, and GetString
        // prefers them over the built-ins.
        FNumberFormats->SetString(5 + i, kDefaultCurrencyFormats[i]);
    }
    for (int i = 0; i < 4; ++i) {
        FFonts->SetKeyAt(i, DefaultFontKey);
    }
    // Ties the default font key to position 0.
    FFonts->MapKey(DefaultFontKey, 0);
    // XF 1 to 14 share one key, which differs from XF 0's only in the last two digits, the
    // used-attribute flags.
    SetKeyAt(0, kXF0Key);
    for (int i = 1; i <= 14; ++i) {
        SetKeyAt(i, kXF1To14Key);
    }
    // XFKey reads XF 0 as this position, so cells with XF 0 get the default cell format.
    SetKeyAt(15, DefaultCellXFKey);
}

void TXLSXFList::ResetFormats() {
    Clear();
    FStyles->Clear();
    // A fresh list holds only the built-in texts. References earlier taken from NumberFormats()
    // point at the old list and must not be used after this.
    FNumberFormats = std::make_unique<TXLSNumFormatList>();
    FFonts->Clear();
}

void TXLSXFList::SetXFFromRecord(int index, TXLSBytes body, int biffVersion) {
    SetKeyAt(index, XFKeyFromRecord(body, biffVersion));
}

std::u16string_view TXLSXFList::XFKey(int xf) const noexcept {
    // Only this lookup maps 0 to 15; ResolvedKey and SetGroupField reach XF 0's own key through
    // KeyOf(0).
    return KeyOf(xf == 0 ? 15 : xf);
}

std::u16string_view TXLSXFList::ResolvedKey(int xf, TXLSFormatGroup g) const noexcept {
    const std::u16string_view own = XFKey(xf);
    if (UsedBit(own, g)) {
        return own;
    }
    // The parent style field is a position in the style list; parent 0 names XF 0 itself.
    const int parent = static_cast<int>(HexField(own, XFParentAt, 4));
    // StyleXF gives 0 for a missing style, so an unknown parent also falls back to KeyOf(0).
    const std::u16string_view style = KeyOf(parent == 0 ? 0 : FStyles->StyleXF(parent));
    // If the style sets the group's bit itself, the XF's own digits answer. An XF whose flags are
    // "00" with parent 0 reads XF 0's key unless XF 0 sets that bit.
    return UsedBit(style, g) ? own : style;
}

int TXLSXFList::GetNumberFormatIndex(int xf) const noexcept {
    return static_cast<int>(HexField(ResolvedKey(xf, TXLSFormatGroup::fgNumber), XFFormatAt, 4));
}

const std::u16string& TXLSXFList::GetNumberFormat(int xf) const noexcept {
    return FNumberFormats->GetString(GetNumberFormatIndex(xf));
}

bool TXLSXFList::ComputeIsDateFormat(int xf) const noexcept {
    return IsDateFormatText(GetNumberFormat(xf));
}

int TXLSXFList::GetFontIndex(int xf) const noexcept {
    return static_cast<int>(HexField(ResolvedKey(xf, TXLSFormatGroup::fgFont), XFFontAt, 4));
}

// The six digits are the alignment byte, the rotation and the indent/shrink/direction byte.
std::u16string_view TXLSXFList::GetAlignment(int xf) const noexcept {
    return Digits(ResolvedKey(xf, TXLSFormatGroup::fgAlignment), XFAlignmentAt, kAlignmentDigits);
}

int TXLSXFList::GetHorizontalAlign(int xf) const noexcept {
    // The horizontal code is the low three bits of the alignment byte's low digit. For a byte
    // "2A", 0xA & 7 gives 2, and wrap (0xA & 8) is on.
    return static_cast<int>(HexField(GetAlignment(xf), 1, 1) & 7u);
}

int TXLSXFList::GetVerticalAlign(int xf) const noexcept {
    // The vertical code is the high digit & 7, which is bits 4-6 of the byte, the bits
    // SetVerticalAlign writes.
    return static_cast<int>(HexField(GetAlignment(xf), 0, 1) & 7u);
}

bool TXLSXFList::GetWrapText(int xf) const noexcept {
    return (HexField(GetAlignment(xf), 1, 1) & 8u) != 0;
}

int TXLSXFList::GetRotation(int xf) const noexcept {
    return static_cast<int>(HexField(GetAlignment(xf), 2, 2));
}

std::u16string_view TXLSXFList::GetBorders(int xf) const noexcept {
    return Digits(ResolvedKey(xf, TXLSFormatGroup::fgBorders), XFBordersAt, kBordersDigits);
}

std::u16string_view TXLSXFList::GetPattern(int xf) const noexcept {
    return Digits(ResolvedKey(xf, TXLSFormatGroup::fgFill), XFPatternAt, kPatternDigits);
}

int TXLSXFList::SetGroupField(int xf, TXLSFormatGroup g, std::size_t offset,
                              std::u16string_view digits, bool releaseOld) {
    const TGroupSpan span = kGroupSpans[static_cast<std::size_t>(g)];
    // Padding to 43 digits makes sure the writes below, up to XFUsedAt + 1, stay inside the key.
    std::u16string key(XFKey(xf));
    key.resize(XFKeyLength, u'0');
    // The group starts from what the getters answer for it, then takes the new field.
    const std::u16string_view resolved = ResolvedKey(xf, g);
    // The whole group is first copied from the key that answers it now, possibly the parent
    // style's. Setting the used bit then changes no other field of the group: only the new digits
    // differ.
    for (std::size_t i = 0; i < span.Digits; ++i) {
        const std::size_t at = span.At + i;
        key[at] = at < resolved.size() ? resolved[at] : u'0';
    }
    // The writes stop before the used flags, so digits can never overwrite them. The offset is not
    // checked against the group's span.
    for (std::size_t i = 0; i < digits.size() && offset + i < XFUsedAt; ++i) {
        key[offset + i] = digits[i];
    }
    // Marks the group as the XF's own, so later getters read this key and not the style's.
    PutHex(key, XFUsedAt, HexField(key, XFUsedAt, 2) | (1u << static_cast<unsigned>(g)), 2);
    // With -1 no use of xf is given back; the caller stores the index Rekey answers.
    return Rekey(releaseOld ? xf : -1, key);
}

int TXLSXFList::SetNumberFormat(int xf, std::u16string_view format, bool releaseOld) {
    std::u16string digits(4, u'0');
    // Add answers an existing index or a new one. Index 164 is written as "00A4".
    PutHex(digits, 0, static_cast<std::uint32_t>(FNumberFormats->Add(format)), 4);
    return SetGroupField(xf, TXLSFormatGroup::fgNumber, XFFormatAt, digits, releaseOld);
}

namespace {
// The alignment byte (digits 14-15) with some bits replaced.
std::u16string AlignmentByte(std::u16string_view alignment, std::uint32_t mask,
                             std::uint32_t bits) {
    std::u16string digits(2, u'0');
    // Reads the first two alignment digits as one byte and swaps in the masked bits. Byte 0x2A
    // with mask 7 and code 3 gives (0x28 | 3) = 0x2B, written as "2B".
    PutHex(digits, 0, (HexField(alignment, 0, 2) & ~mask) | (bits & mask), 2);
    return digits;
}
} // namespace

int TXLSXFList::SetHorizontalAlign(int xf, int code, bool releaseOld) {
    const std::u16string digits =
        AlignmentByte(GetAlignment(xf), 0x07u, static_cast<std::uint32_t>(code));
    return SetGroupField(xf, TXLSFormatGroup::fgAlignment, XFAlignmentAt, digits, releaseOld);
}

int TXLSXFList::SetVerticalAlign(int xf, int code, bool releaseOld) {
    const std::u16string digits =
        AlignmentByte(GetAlignment(xf), 0x70u, static_cast<std::uint32_t>(code) << 4);
    return SetGroupField(xf, TXLSFormatGroup::fgAlignment, XFAlignmentAt, digits, releaseOld);
}

int TXLSXFList::SetWrapText(int xf, bool wrap, bool releaseOld) {
    // Only bit 3 changes.
    const std::u16string digits = AlignmentByte(GetAlignment(xf), 0x08u, wrap ? 0x08u : 0u);
    return SetGroupField(xf, TXLSFormatGroup::fgAlignment, XFAlignmentAt, digits, releaseOld);
}

int TXLSXFList::SetFont(int xf, std::u16string_view fontKey, bool releaseOld) {
    // The old font is the one the getters resolve, possibly the style's, and one use of it is
    // given back only with releaseOld. Rekey answers the position of the new key, which becomes
    // the XF's four font digits.
    const int font = FFonts->Rekey(releaseOld ? GetFontIndex(xf) : -1, fontKey);
    std::u16string digits(4, u'0');
    PutHex(digits, 0, static_cast<std::uint32_t>(font), 4);
    return SetGroupField(xf, TXLSFormatGroup::fgFont, XFFontAt, digits, releaseOld);
}

} // namespace xls
