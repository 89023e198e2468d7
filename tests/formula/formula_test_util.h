// Helpers for the formula tests: a token-array builder, a FORMULA-like record around it, a fake
// sheet collection for the extern-sheet table, and a compact rendering of syntax trees.
#pragma once

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "xls/formula/formula.h"
#include "xls/read/xlsExtern.h"

namespace lumatick::test {

// Little-endian token bytes.
struct TTokens {
    std::vector<std::uint8_t> Bytes;

    TTokens& U8(unsigned v) {
        Bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    TTokens& U16(unsigned v) {
        U8(v & 0xFF);
        return U8((v >> 8) & 0xFF);
    }
    TTokens& F64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) {
            U8(static_cast<unsigned>((bits >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    TTokens& Raw(std::initializer_list<unsigned> bytes) {
        for (unsigned b : bytes) {
            U8(b);
        }
        return *this;
    }
    TTokens& Append(const TTokens& other) {
        Bytes.insert(Bytes.end(), other.Bytes.begin(), other.Bytes.end());
        return *this;
    }
    TTokens& Int(unsigned v) { return U8(0x1E).U16(v); }
    std::size_t Size() const { return Bytes.size(); }
};

// The prefix a FORMULA record has before its token-array length (row, column, XF, cached result,
// flags, chn): 20 bytes the compiler must not look at, filled with a marker.
inline constexpr std::size_t FormulaStart = 20;

// A record holding the prefix, the 16-bit length `length` and then `tokens` (plus `trailing`
// extra bytes). The vector is sized exactly, so a sanitizer sees any read past it.
inline std::vector<std::uint8_t> FormulaRecord(const TTokens& tokens, std::size_t length,
                                               std::size_t trailing = 0) {
    std::vector<std::uint8_t> record(FormulaStart, 0xA5);
    record.push_back(static_cast<std::uint8_t>(length & 0xFF));
    record.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    record.insert(record.end(), tokens.Bytes.begin(), tokens.Bytes.end());
    record.insert(record.end(), trailing, 0x5A);
    return record;
}
inline std::vector<std::uint8_t> FormulaRecord(const TTokens& tokens) {
    return FormulaRecord(tokens, tokens.Size());
}

// Sheets with ids that differ from their positions, so a mix-up of the two shows.
class TFakeSheets : public xls::IXLSSheetDirectory {
public:
    explicit TFakeSheets(std::vector<std::u16string> names) {
        for (auto& n : names) {
            Sheets.emplace_back(NextId++, std::move(n));
        }
    }
    std::int32_t SheetIdOfName(std::u16string_view name) const override {
        for (const auto& s : Sheets) {
            if (s.second == name) {
                return s.first;
            }
        }
        return -1;
    }
    std::int32_t SheetPositionOfId(std::int32_t id) const override {
        for (std::size_t i = 0; i < Sheets.size(); ++i) {
            if (Sheets[i].first == id) {
                return static_cast<std::int32_t>(i + 1);
            }
        }
        return -1;
    }
    std::u16string SheetNameOfPosition(std::int32_t position) const override {
        if (position < 1 || static_cast<std::size_t>(position) > Sheets.size()) {
            return {};
        }
        return Sheets[static_cast<std::size_t>(position - 1)].second;
    }
    void Delete(std::int32_t position) { Sheets.erase(Sheets.begin() + (position - 1)); }

    std::vector<std::pair<std::int32_t, std::u16string>> Sheets;
    std::int32_t NextId = 11;
};

inline const char* KindName(xls::TXLSSyntaxKind kind) {
    using K = xls::TXLSSyntaxKind;
    switch (kind) {
    case K::skParen:
        return "paren";
    case K::skNegate:
        return "neg";
    case K::skUnaryPlus:
        return "plus";
    case K::skMultiply:
        return "mul";
    case K::skDivide:
        return "div";
    case K::skAdd:
        return "add";
    case K::skSubtract:
        return "sub";
    case K::skConcat:
        return "cat";
    case K::skEqual:
        return "eq";
    case K::skNotEqual:
        return "ne";
    case K::skGreater:
        return "gt";
    case K::skLess:
        return "lt";
    case K::skGreaterEqual:
        return "ge";
    case K::skLessEqual:
        return "le";
    case K::skPower:
        return "pow";
    case K::skPercent:
        return "pct";
    default:
        return "?";
    }
}

inline std::string RenderRange(const xls::TXLSRangeItem& r) {
    std::ostringstream out;
    static const char* kinds[] = {"?", "cell", "cell3d", "area", "area3d"};
    const auto k = static_cast<int>(r.RefKind);
    out << (k >= 1 && k <= 4 ? kinds[k] : "?") << ' ' << (r.FirstRowAbsolute ? "$" : "") << 'r'
        << r.FirstRow << (r.FirstColAbsolute ? "$" : "") << 'c' << r.FirstCol << ':'
        << (r.LastRowAbsolute ? "$" : "") << 'r' << r.LastRow << (r.LastColAbsolute ? "$" : "")
        << 'c' << r.LastCol;
    if (r.RefKind == xls::TXLSRefKind::rk3DCell || r.RefKind == xls::TXLSRefKind::rk3DArea) {
        out << " x" << r.ExternIndex;
    }
    return out.str();
}

// Renders a (small) tree: numbers as they are, texts in quotes (bytes above 0x7E as \xNN),
// references as "[0x24 cell r1c2:r1c2]", operators as "(add a b)", functions as "NAME#n(a,b)".
// Also checks on the way that every child's Parent is the node it hangs under.
inline std::string Render(const xls::TXLSSyntaxItem* item) {
    if (item == nullptr) {
        return "<none>";
    }
    std::ostringstream out;
    switch (item->Kind) {
    case xls::TXLSSyntaxKind::skNumber:
        out << item->Number;
        break;
    case xls::TXLSSyntaxKind::skText:
        out << '"';
        for (const char ch : item->Text) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c > 0x7E) {
                static const char hex[] = "0123456789ABCDEF";
                out << "\\x" << hex[c >> 4] << hex[c & 15];
            } else {
                out << ch;
            }
        }
        out << '"';
        break;
    case xls::TXLSSyntaxKind::skReference:
        out << "[0x" << std::hex << item->Code << std::dec << ' ' << RenderRange(item->Range)
            << ']';
        break;
    case xls::TXLSSyntaxKind::skFunction: {
        out << item->Text << '#' << item->Code << '(';
        for (std::int32_t i = 1; i <= item->Count; ++i) {
            out << (i > 1 ? "," : "") << Render(item->Child(i));
        }
        out << ')';
        break;
    }
    default:
        out << '(' << KindName(item->Kind);
        for (std::int32_t i = 1; i <= item->Count; ++i) {
            out << ' ' << Render(item->Child(i));
        }
        out << ')';
        break;
    }
    for (std::int32_t i = 1; i <= item->Count; ++i) {
        if (item->Child(i) == nullptr || item->Child(i)->Parent() != item) {
            return "<broken parent link>";
        }
    }
    return out.str();
}

} // namespace lumatick::test
