// Number-format codes: parsing a code into sections of tokens, and choosing the section a value is
// shown through. The layouts of numbers, fractions, dates and texts are in numformat_render.cpp.
#include "xls/format/numformat.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/format/numformat_internal.h"

#include <array>
#include <charconv>

namespace xls {

namespace numfmt {

namespace {

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool StartsWithNoCase(std::u16string_view text, std::size_t at, std::u16string_view word) {
    if (word.size() > text.size() - at) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[at + i]) != Lower(word[i])) {
            return false;
        }
    }
    return true;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, 0, b);
}

// Named colours and their palette indices.
constexpr std::array<std::u16string_view, 8> ColorNames = {
    u"black", u"white", u"red", u"green", u"blue", u"yellow", u"magenta", u"cyan"};

// The section texts of a code: split at ";" outside quotes, escapes and brackets.
std::vector<std::u16string_view> SplitSections(std::u16string_view code) {
    std::vector<std::u16string_view> sections;
    std::size_t start = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char16_t c = code[i];
        if (c == u'"') {
            const std::size_t close = code.find(u'"', i + 1);
            i = close == std::u16string_view::npos ? code.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character belongs to this one
        } else if (c == u'[') {
            const std::size_t close = code.find(u']', i + 1);
            i = close == std::u16string_view::npos ? code.size() : close;
        } else if (c == u';') {
            sections.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(code.substr(start < code.size() ? start : code.size()));
    return sections;
}

class TParser {
public:
    TParser(std::u16string_view text, TSection& section) : FText(text), FSection(section) {}

    void Run() {
        while (FPos < FText.size()) {
            Step();
        }
        Classify();
    }

private:
    void Literal(std::u16string_view text) {
        if (!FSection.Tokens.empty() && FSection.Tokens.back().Kind == TTokenKind::tkLiteral) {
            FSection.Tokens.back().Text.append(text);
        } else {
            Add(TTokenKind::tkLiteral).Text.assign(text);
        }
    }
    void Literal(char16_t c) { Literal(std::u16string_view(&c, 1)); }
    TToken& Add(TTokenKind kind, char16_t ch = 0, int width = 0) {
        TToken& t = FSection.Tokens.emplace_back();
        t.Kind = kind;
        t.Ch = ch;
        t.Width = width;
        return t;
    }
    // The length of the run of `c` (either case) at FPos.
    int RunOf(char16_t c) const {
        std::size_t end = FPos;
        while (end < FText.size() && Lower(FText[end]) == c) {
            ++end;
        }
        return static_cast<int>(end - FPos);
    }

    void Step() {
        const char16_t c = FText[FPos];
        const char16_t lc = Lower(c);
        const bool hasNext = FPos + 1 < FText.size();
        switch (c) {
        case u'"': {
            const std::size_t close = FText.find(u'"', FPos + 1);
            const std::size_t end = close == std::u16string_view::npos ? FText.size() : close;
            Literal(FText.substr(FPos + 1, end - FPos - 1));
            FPos = end + 1;
            return;
        }
        case u'\\':
            if (hasNext) {
                Literal(FText[FPos + 1]);
            }
            FPos += 2;
            return;
        case u'_': // a space as wide as the next character
            Literal(u' ');
            FPos += 2;
            return;
        case u'*': // fill the cell with the next character: no width to fill in text
            FPos += 2;
            return;
        case u'[':
            Bracket();
            return;
        case u'@':
            Add(TTokenKind::tkText);
            ++FPos;
            return;
        case u'0':
        case u'#':
        case u'?':
            Add(TTokenKind::tkDigit, c);
            ++FPos;
            return;
        case u'.':
            Add(TTokenKind::tkPoint);
            ++FPos;
            return;
        case u',':
            Add(TTokenKind::tkComma);
            ++FPos;
            return;
        case u'%':
            Add(TTokenKind::tkPercent);
            ++FPos;
            return;
        case u'/':
            Slash();
            return;
        default:
            break;
        }
        if (StartsWithNoCase(FText, FPos, u"general")) {
            Add(TTokenKind::tkGeneral);
            FPos += 7;
            return;
        }
        if ((c == u'E' || c == u'e') && hasNext &&
            (FText[FPos + 1] == u'+' || FText[FPos + 1] == u'-')) {
            Add(TTokenKind::tkExponent, FText[FPos + 1]);
            FPos += 2;
            return;
        }
        if (StartsWithNoCase(FText, FPos, u"am/pm")) {
            Add(TTokenKind::tkAmPm).Text.assign(FText.substr(FPos, 5));
            FPos += 5;
            return;
        }
        if (StartsWithNoCase(FText, FPos, u"a/p")) {
            Add(TTokenKind::tkAmPm).Text.assign(FText.substr(FPos, 3));
            FPos += 3;
            return;
        }
        TTokenKind kind = TTokenKind::tkLiteral;
        switch (lc) {
        case u'y':
            kind = TTokenKind::tkYear;
            break;
        case u'm':
            kind = TTokenKind::tkMonth;
            break;
        case u'd':
            kind = TTokenKind::tkDay;
            break;
        case u'h':
            kind = TTokenKind::tkHour;
            break;
        case u's':
            kind = TTokenKind::tkSecond;
            break;
        default:
            Literal(c);
            ++FPos;
            return;
        }
        const int width = RunOf(lc);
        Add(kind, 0, width);
        FPos += static_cast<std::size_t>(width);
    }

    // "/" before a digit 1-9 starts a fixed denominator (# ??/16); otherwise it is the fraction bar
    // or, away from digit places, a literal.
    void Slash() {
        ++FPos;
        if (FPos < FText.size() && FText[FPos] >= u'1' && FText[FPos] <= u'9') {
            int value = 0;
            while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9') {
                if (value < 100000) {
                    value = value * 10 + (FText[FPos] - u'0');
                }
                ++FPos;
            }
            Add(TTokenKind::tkSlash);
            Add(TTokenKind::tkFixedDenominator, 0, value);
            return;
        }
        Add(TTokenKind::tkSlash);
    }

    void Bracket() {
        const std::size_t close = FText.find(u']', FPos + 1);
        const std::size_t end = close == std::u16string_view::npos ? FText.size() : close;
        const std::u16string_view inner = FText.substr(FPos + 1, end - FPos - 1);
        FPos = end + 1;
        if (inner.empty()) {
            return;
        }
        if (inner.front() == u'$') {
            // [$text-LCID]: the text is shown (a currency symbol); the locale id chooses names.
            const std::size_t dash = inner.find(u'-');
            const std::u16string_view shown = inner.substr(
                1, dash == std::u16string_view::npos ? std::u16string_view::npos : dash - 1);
            if (!shown.empty()) {
                Literal(shown);
            }
            if (dash != std::u16string_view::npos) {
                const std::u16string_view id = inner.substr(dash + 1);
                // The system's long date and time formats, as en-US writes them.
                if (EqualsNoCase(id, u"F800")) {
                    FSection.SystemFormat = u"dddd, mmmm d, yyyy";
                } else if (EqualsNoCase(id, u"F400")) {
                    FSection.SystemFormat = u"h:mm:ss AM/PM";
                }
            }
            return;
        }
        const char16_t first = inner.front();
        if (first == u'<' || first == u'>' || first == u'=') {
            Condition(inner);
            return;
        }
        for (std::size_t i = 0; i < ColorNames.size(); ++i) {
            if (EqualsNoCase(inner, ColorNames[i])) {
                FSection.Color = 8 + static_cast<int>(i);
                return;
            }
        }
        if (StartsWithNoCase(inner, 0, u"color")) {
            int n = 0;
            const std::u16string_view digits = inner.substr(5);
            bool valid = !digits.empty() && digits.size() <= 2;
            for (const char16_t d : digits) {
                valid = valid && d >= u'0' && d <= u'9';
                n = n * 10 + (d - u'0');
            }
            if (valid && n >= 1 && n <= 56) {
                FSection.Color = n + 7;
            }
            return;
        }
        const char16_t unit = Lower(first);
        if (unit == u'h' || unit == u'm' || unit == u's') {
            for (const char16_t ch : inner) {
                if (Lower(ch) != unit) {
                    return; // another locale feature ([DBNum1], ...): left out
                }
            }
            const TTokenKind kind = unit == u'h'   ? TTokenKind::tkElapsedHour
                                    : unit == u'm' ? TTokenKind::tkElapsedMinute
                                                   : TTokenKind::tkElapsedSecond;
            Add(kind, 0, static_cast<int>(inner.size()));
        }
    }

    void Condition(std::u16string_view inner) {
        std::size_t i = 0;
        TCompare op = TCompare::cmEqual;
        if (inner.starts_with(u"<=")) {
            op = TCompare::cmLessEqual;
            i = 2;
        } else if (inner.starts_with(u">=")) {
            op = TCompare::cmGreaterEqual;
            i = 2;
        } else if (inner.starts_with(u"<>")) {
            op = TCompare::cmNotEqual;
            i = 2;
        } else if (inner.starts_with(u"<")) {
            op = TCompare::cmLess;
            i = 1;
        } else if (inner.starts_with(u">")) {
            op = TCompare::cmGreater;
            i = 1;
        } else {
            i = 1;
        }
        std::string ascii;
        for (; i < inner.size(); ++i) {
            const char16_t ch = inner[i];
            if (ch == u' ') {
                continue;
            }
            if (ch > 0x7F) {
                return;
            }
            ascii.push_back(static_cast<char>(ch));
        }
        double bound = 0;
        const char* first = ascii.data();
        if (!ascii.empty() && ascii.front() == '+') {
            ++first;
        }
        const auto res = std::from_chars(first, ascii.data() + ascii.size(), bound);
        if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size()) {
            return;
        }
        FSection.HasCondition = true;
        FSection.Op = op;
        FSection.Bound = bound;
    }

    // Decides what the section shows and what each ambiguous token means there.
    void Classify() {
        std::vector<TToken>& tokens = FSection.Tokens;
        bool date = false;
        for (const TToken& t : tokens) {
            date = date || IsDateToken(t.Kind);
            FSection.HasText = FSection.HasText || t.Kind == TTokenKind::tkText;
            FSection.HasGeneral = FSection.HasGeneral || t.Kind == TTokenKind::tkGeneral;
        }
        if (date) {
            ClassifyDate(tokens);
        } else {
            ClassifyNumber(tokens);
        }
    }

    static bool IsDateToken(TTokenKind k) {
        switch (k) {
        case TTokenKind::tkYear:
        case TTokenKind::tkMonth:
        case TTokenKind::tkMinute:
        case TTokenKind::tkDay:
        case TTokenKind::tkHour:
        case TTokenKind::tkSecond:
        case TTokenKind::tkAmPm:
        case TTokenKind::tkElapsedHour:
        case TTokenKind::tkElapsedMinute:
        case TTokenKind::tkElapsedSecond:
            return true;
        default:
            return false;
        }
    }

    static std::u16string_view PlainText(const TToken& t) {
        switch (t.Kind) {
        case TTokenKind::tkPoint:
            return u".";
        case TTokenKind::tkComma:
            return u",";
        case TTokenKind::tkPercent:
            return u"%";
        case TTokenKind::tkSlash:
            return u"/";
        default:
            return {};
        }
    }

    void ClassifyDate(std::vector<TToken>& tokens) {
        FSection.Kind = TSectionKind::skDate;
        // m and mm are minutes right after an hour or right before a second, literals between
        // not counting.
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].Kind != TTokenKind::tkMonth || tokens[i].Width > 2) {
                continue;
            }
            TTokenKind before = TTokenKind::tkLiteral;
            for (std::size_t j = i; j-- > 0;) {
                if (IsDateToken(tokens[j].Kind)) {
                    before = tokens[j].Kind;
                    break;
                }
            }
            TTokenKind after = TTokenKind::tkLiteral;
            for (std::size_t j = i + 1; j < tokens.size(); ++j) {
                if (IsDateToken(tokens[j].Kind)) {
                    after = tokens[j].Kind;
                    break;
                }
            }
            if (before == TTokenKind::tkHour || before == TTokenKind::tkElapsedHour ||
                after == TTokenKind::tkSecond || after == TTokenKind::tkElapsedSecond) {
                tokens[i].Kind = TTokenKind::tkMinute;
            }
        }
        // A point followed by zeros after seconds shows fractions of a second; every other
        // number token is plain text in a date.
        std::vector<TToken> out;
        TTokenKind lastTime = TTokenKind::tkLiteral;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            TToken& t = tokens[i];
            if (t.Kind == TTokenKind::tkAmPm) {
                FSection.TwelveHour = true;
            }
            if (IsDateToken(t.Kind)) {
                lastTime = t.Kind;
            }
            if (t.Kind == TTokenKind::tkPoint &&
                (lastTime == TTokenKind::tkSecond || lastTime == TTokenKind::tkElapsedSecond) &&
                i + 1 < tokens.size() && tokens[i + 1].Kind == TTokenKind::tkDigit &&
                tokens[i + 1].Ch == u'0') {
                int width = 0;
                while (i + 1 < tokens.size() && tokens[i + 1].Kind == TTokenKind::tkDigit &&
                       tokens[i + 1].Ch == u'0') {
                    ++width;
                    ++i;
                }
                TToken sub;
                sub.Kind = TTokenKind::tkSubSecond;
                sub.Width = std::min(width, 3);
                FSection.SubSecondDigits = std::max(FSection.SubSecondDigits, sub.Width);
                out.push_back(std::move(sub));
                continue;
            }
            if (t.Kind == TTokenKind::tkDigit || t.Kind == TTokenKind::tkFixedDenominator ||
                t.Kind == TTokenKind::tkExponent || !PlainText(t).empty()) {
                std::u16string text;
                if (t.Kind == TTokenKind::tkDigit) {
                    text.assign(1, t.Ch);
                } else if (t.Kind == TTokenKind::tkFixedDenominator) {
                    text = NumberDigits(t.Width);
                } else if (t.Kind == TTokenKind::tkExponent) {
                    text = std::u16string(u"E") + t.Ch;
                } else {
                    text.assign(PlainText(t));
                }
                AppendLiteral(out, text);
                continue;
            }
            if (t.Kind == TTokenKind::tkLiteral) {
                AppendLiteral(out, t.Text);
                continue;
            }
            if (t.Kind == TTokenKind::tkGeneral || t.Kind == TTokenKind::tkText) {
                continue; // nothing to show in a date
            }
            out.push_back(std::move(t));
        }
        tokens = std::move(out);
    }

    static std::u16string NumberDigits(int value) {
        std::array<char, 12> buf{};
        const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
        return {buf.data(), res.ptr};
    }

    static void AppendLiteral(std::vector<TToken>& out, std::u16string_view text) {
        if (!out.empty() && out.back().Kind == TTokenKind::tkLiteral) {
            out.back().Text.append(text);
            return;
        }
        TToken t;
        t.Kind = TTokenKind::tkLiteral;
        t.Text.assign(text);
        out.push_back(std::move(t));
    }

    void ClassifyNumber(std::vector<TToken>& tokens) {
        FSection.Kind = FSection.HasGeneral ? TSectionKind::skGeneral
                        : FSection.HasText  ? TSectionKind::skText
                                            : TSectionKind::skNumber;
        // The fraction bar: a slash with digit places (or a fixed denominator) right after it and
        // digit places right before it.
        std::size_t slash = tokens.size();
        for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
            if (tokens[i].Kind == TTokenKind::tkSlash &&
                tokens[i - 1].Kind == TTokenKind::tkDigit &&
                (tokens[i + 1].Kind == TTokenKind::tkDigit ||
                 tokens[i + 1].Kind == TTokenKind::tkFixedDenominator)) {
                slash = i;
                break;
            }
        }
        std::size_t exponent = tokens.size();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].Kind == TTokenKind::tkExponent) {
                exponent = i;
                break;
            }
        }
        if (slash < tokens.size()) {
            ClassifyFraction(tokens, slash);
        } else {
            ClassifyDecimal(tokens, exponent);
        }
        for (TToken& t : tokens) {
            if (t.Kind == TTokenKind::tkPercent) {
                ++FSection.Percent;
            }
        }
    }

    void ClassifyFraction(std::vector<TToken>& tokens, std::size_t slash) {
        FSection.Fraction = true;
        // The numerator: the digit places right before the bar; the integer part: digit places
        // before those, when a literal stands between.
        std::size_t numStart = slash;
        while (numStart > 0 && tokens[numStart - 1].Kind == TTokenKind::tkDigit) {
            --numStart;
        }
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            TToken& t = tokens[i];
            if (t.Kind == TTokenKind::tkDigit) {
                t.Part = i < numStart ? TDigitPart::dpInteger
                         : i < slash  ? TDigitPart::dpNumerator
                                      : TDigitPart::dpDenominator;
            } else if (t.Kind == TTokenKind::tkFixedDenominator && i > slash) {
                FSection.FixedDenominator = t.Width;
            } else if (t.Kind == TTokenKind::tkSlash && i != slash) {
                ToLiteral(t, u"/");
            } else if (t.Kind == TTokenKind::tkPoint) {
                ToLiteral(t, u".");
            } else if (t.Kind == TTokenKind::tkComma) {
                ToLiteral(t, u",");
            }
        }
        for (const TToken& t : tokens) {
            if (t.Kind != TTokenKind::tkDigit) {
                continue;
            }
            switch (t.Part) {
            case TDigitPart::dpInteger:
                ++FSection.IntegerPlaces;
                break;
            case TDigitPart::dpNumerator:
                ++FSection.NumeratorPlaces;
                break;
            case TDigitPart::dpDenominator:
                ++FSection.DenominatorPlaces;
                break;
            default:
                break;
            }
        }
    }

    static void ToLiteral(TToken& t, std::u16string_view text) {
        t.Kind = TTokenKind::tkLiteral;
        t.Text.assign(text);
    }

    void ClassifyDecimal(std::vector<TToken>& tokens, std::size_t exponent) {
        bool afterPoint = false;
        bool sawDigit = false;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            TToken& t = tokens[i];
            switch (t.Kind) {
            case TTokenKind::tkDigit:
                sawDigit = true;
                if (i > exponent) {
                    t.Part = TDigitPart::dpExponent;
                    ++FSection.ExponentPlaces;
                } else if (afterPoint) {
                    t.Part = TDigitPart::dpDecimal;
                    ++FSection.DecimalPlaces;
                } else {
                    t.Part = TDigitPart::dpInteger;
                    ++FSection.IntegerPlaces;
                    FSection.IntegerHasHash = FSection.IntegerHasHash || t.Ch == u'#';
                }
                break;
            case TTokenKind::tkPoint:
                if (afterPoint || i > exponent) {
                    ToLiteral(t, u".");
                } else {
                    afterPoint = true;
                }
                break;
            case TTokenKind::tkComma: {
                // Between digit places of the integer part: the thousands separator. After the
                // last digit place (of the integer part or of the decimals): a division by 1000.
                bool digitAfter = false;
                std::size_t j = i + 1;
                for (; j < tokens.size(); ++j) {
                    if (tokens[j].Kind == TTokenKind::tkDigit) {
                        digitAfter = true;
                        break;
                    }
                    if (tokens[j].Kind == TTokenKind::tkPoint ||
                        tokens[j].Kind == TTokenKind::tkExponent) {
                        break;
                    }
                }
                const bool nextIsDigit =
                    i + 1 < tokens.size() && tokens[i + 1].Kind == TTokenKind::tkDigit;
                // Between digit places of the integer part: thousands; after the last one:
                // scaling by a thousand.
                if (sawDigit && !afterPoint && (nextIsDigit || digitAfter) && i < exponent) {
                    FSection.Grouping = true;
                    t.Kind = TTokenKind::tkGrouping;
                } else if (sawDigit && !digitAfter && i < exponent) {
                    ++FSection.ScaleCommas;
                    t.Kind = TTokenKind::tkGrouping; // shows nothing
                } else {
                    ToLiteral(t, u",");
                }
                break;
            }
            case TTokenKind::tkSlash:
                ToLiteral(t, u"/");
                break;
            case TTokenKind::tkFixedDenominator:
                ToLiteral(t, NumberDigits(t.Width));
                break;
            case TTokenKind::tkExponent:
                if (i != exponent) {
                    ToLiteral(t, std::u16string(u"E") + t.Ch);
                }
                break;
            default:
                break;
            }
        }
        FSection.Scientific = exponent < tokens.size();
        FSection.HasPoint = afterPoint;
    }

    std::u16string_view FText;
    TSection& FSection;
    std::size_t FPos = 0;
};

} // namespace

std::unique_ptr<TSection> ParseSection(std::u16string_view text) {
    auto section = std::make_unique<TSection>();
    TParser(text, *section).Run();
    if (!section->SystemFormat.empty()) {
        // A system format stands for the whole section; its colour and condition stay.
        auto system = std::make_unique<TSection>();
        TParser(section->SystemFormat, *system).Run();
        system->Color = section->Color;
        system->HasCondition = section->HasCondition;
        system->Op = section->Op;
        system->Bound = section->Bound;
        return system;
    }
    return section;
}

bool TSection::Matches(double value) const {
    switch (Op) {
    case TCompare::cmEqual:
        return value == Bound;
    case TCompare::cmNotEqual:
        return value != Bound;
    case TCompare::cmLess:
        return value < Bound;
    case TCompare::cmLessEqual:
        return value <= Bound;
    case TCompare::cmGreater:
        return value > Bound;
    case TCompare::cmGreaterEqual:
        return value >= Bound;
    }
    return false;
}

} // namespace numfmt

using numfmt::TSection;
using numfmt::TSectionKind;

TXLSNumberFormat::TXLSNumberFormat(std::u16string_view code, TXLSNumberLocale locale)
    : FLocale(locale) {
    // An empty code (a format id without a text) shows like General.
    const std::vector<std::u16string_view> parts =
        numfmt::SplitSections(code.empty() ? std::u16string_view(u"General") : code);
    // A fifth section and beyond is not part of any valid code: left out.
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i) {
        FSections.push_back(numfmt::ParseSection(parts[i]));
    }
    FConditional =
        FSections[0]->HasCondition || (FSections.size() > 1 && FSections[1]->HasCondition);
}

TXLSNumberFormat::~TXLSNumberFormat() = default;

TXLSDisplay TXLSNumberFormat::Format(const TXLSValue& value, TXLSDateSystem system) const {
    switch (value.Kind()) {
    case TXLSValueKind::vkNull:
        return {};
    case TXLSValueKind::vkNumber:
        return FormatNumber(value.AsNumber(), system);
    case TXLSValueKind::vkInteger:
        return FormatNumber(value.AsInteger(), system);
    case TXLSValueKind::vkDate:
        return FormatNumber(value.AsDate(), system);
    case TXLSValueKind::vkText:
        return FormatText(value.AsText());
    case TXLSValueKind::vkAnsiText:
        // 8-bit texts are Windows-1252: 0x80..0x9F are the euro sign, curly quotes and dashes.
        return FormatText(AnsiToWide(value.AsAnsiText()));
    case TXLSValueKind::vkBoolean:
        return {value.AsBoolean() ? u"TRUE" : u"FALSE", -1};
    case TXLSValueKind::vkArray:
        break;
    }
    const TXLSValueArray& array = value.AsArray();
    return array.Items.empty() ? TXLSDisplay() : Format(array.Items.front(), system);
}

TXLSDisplay TXLSNumberFormat::FormatNumber(double value, TXLSDateSystem system) const {
    // A last section for texts (m/d/yy;@) is the text section wherever it stands: the number
    // sections are the ones before it.
    std::size_t count = FSections.size();
    if (count > 1 && FSections[count - 1]->Kind == TSectionKind::skText) {
        --count;
    }
    const TSection* section = FSections[0].get();
    bool showMinus = value < 0;
    if (FConditional) {
        // The first section whose condition holds; the third (or the second without a condition
        // of its own) takes everything else. The minus sign stays with the number.
        const TSection& first = *FSections[0];
        if (first.HasCondition ? first.Matches(value) : value >= 0) {
            section = &first;
        } else if (count > 1 && (!FSections[1]->HasCondition || FSections[1]->Matches(value))) {
            // The second section is the negative one when its condition is the plain [<0]: it
            // writes its own sign then.
            const TSection& second = *FSections[1];
            section = &second;
            if (second.HasCondition && second.Op == numfmt::TCompare::cmLess && second.Bound == 0) {
                showMinus = false;
            }
        } else if (count > 2 && FSections[1]->HasCondition) {
            section = FSections[2].get();
        } else if (count > 1 && FSections[1]->HasCondition) {
            return {std::u16string(u"###########"), -1}; // no section for this value
        }
    } else if (value < 0 && count > 1) {
        section = FSections[1].get();
        showMinus = false; // the negative section writes its own sign, if any
    } else if (value == 0 && count > 2) {
        section = FSections[2].get();
    }
    if (section->Kind == TSectionKind::skDate && value < 0) {
        return {std::u16string(u"#######"), section->Color}; // no date before the first day
    }
    if (section->Kind == TSectionKind::skText) {
        // A section for texts: a number shows in General.
        std::u16string text = GeneralText(value < 0 && !showMinus ? -value : value, FLocale);
        return {std::move(text), section->Color};
    }
    return {numfmt::RenderNumber(*section, value < 0 ? -value : value, showMinus && value < 0,
                                 system, FLocale),
            section->Color};
}

TXLSDisplay TXLSNumberFormat::FormatText(std::u16string_view text) const {
    // The fourth section; or a lone section that shows texts (with @); else the text as it is.
    const TSection* section = nullptr;
    if (FSections.size() == 4 || FSections.back()->Kind == TSectionKind::skText) {
        section = FSections.back().get();
    }
    if (section == nullptr) {
        return {std::u16string(text), -1};
    }
    return {numfmt::RenderText(*section, text), section->Color};
}

const TXLSNumberFormat& TXLSFormatCache::Get(std::u16string_view code) {
    const auto it = FFormats.find(code);
    if (it != FFormats.end()) {
        return *it->second;
    }
    auto format = std::make_unique<TXLSNumberFormat>(code, FLocale);
    const TXLSNumberFormat& result = *format;
    FFormats.emplace(std::u16string(code), std::move(format));
    return result;
}

std::u16string_view BuiltInFormatCode(int id) noexcept {
    switch (id) {
    case 1:
    case 59:
        return u"0";
    case 2:
    case 60:
        return u"0.00";
    case 3:
    case 61:
        return u"#,##0";
    case 4:
    case 62:
        return u"#,##0.00";
    case 5:
        return u"\"$\"#,##0_);(\"$\"#,##0)";
    case 6:
        return u"\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7:
        return u"\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8:
        return u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9:
    case 67:
        return u"0%";
    case 10:
    case 68:
        return u"0.00%";
    case 11:
        return u"0.00E+00";
    case 12:
    case 69:
        return u"# ?/?";
    case 13:
    case 70:
        return u"# ?\?/?\?"; // escaped: "??/" would read as a trigraph
    case 14:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 71:
    case 72:
        // The locale's short date; en-US shows the year with four digits.
        return u"m/d/yyyy";
    case 15:
    case 73:
        return u"d-mmm-yy";
    case 16:
    case 74:
        return u"d-mmm";
    case 17:
    case 75:
        return u"mmm-yy";
    case 18:
        return u"h:mm AM/PM";
    case 19:
        return u"h:mm:ss AM/PM";
    case 20:
    case 76:
        return u"h:mm";
    case 21:
    case 77:
        return u"h:mm:ss";
    case 22:
    case 78:
        return u"m/d/yyyy h:mm";
    case 37:
        return u"#,##0 ;(#,##0)";
    case 38:
        return u"#,##0 ;[Red](#,##0)";
    case 39:
        return u"#,##0.00;(#,##0.00)";
    case 40:
        return u"#,##0.00;[Red](#,##0.00)";
    case 41:
        return u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
    case 42:
        return u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)";
    case 43:
        return u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
    case 44:
        return u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)";
    case 45:
    case 79:
        return u"mm:ss";
    case 46:
    case 80:
        return u"[h]:mm:ss";
    case 47:
    case 81:
        return u"mm:ss.0";
    case 48:
        return u"##0.0E+0";
    case 49:
        return u"@";
    default:
        return u"General";
    }
}

std::u16string_view ErrorText(int resultCode) noexcept {
    switch (resultCode) {
    case evOk:
        return {};
    case evDivZero:
        return u"#DIV/0!";
    case evValue:
        return u"#VALUE!";
    case evNoCell:
        return u"#REF!";
    case evUnsupported:
    case evBadItem:
        return u"#NAME?";
    case evCircular:
        // A spreadsheet shows a circular reference's cell as 0 (and warns elsewhere).
        return u"0";
    default:
        return u"#NUM!"; // an arithmetic fault
    }
}

} // namespace xls
