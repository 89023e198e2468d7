// xlsdump --formulas over the shared corpus: the text of every formula cell we compile is held to
// the text SheetJS prints for the same cell (expected/<file>.sheetjs-formulas.tsv).
//
// Normalisation, applied to both texts before they are compared: spaces outside text constants
// and quoted sheet names are dropped (files store the spaces their author typed as attribute
// tokens; the compiler skips those, SheetJS writes them back), and tabs and line breaks count as
// spaces (the peer's oracle writes them as spaces, and so does xlsdump). Nothing else: letter case,
// quoting and number spelling must agree or be one of the named differences below.
//
// Every other difference must fall into one kind of the table below, each with the reason it is
// not a fault of ours; an unsorted difference fails the test. The counts per kind are printed.
#include "tests/support/testpaths.h"
#include "tools/xlsdump/formula_text.h"
#include "xls/base/codepage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

// A JSON string as both dumps write sheet names: UTF-8 with \" \\ \n \t \r and \uXXXX escapes.
std::u16string DecodeJson(const std::string& json) {
    std::u16string out;
    std::string run;
    const auto flush = [&] {
        out += xls::Utf8ToWide(run);
        run.clear();
    };
    const std::size_t end = json.size() >= 2 ? json.size() - 1 : json.size();
    for (std::size_t i = json.empty() || json.front() != '"' ? 0 : 1; i < end; ++i) {
        if (json[i] != '\\' || i + 1 >= end) {
            run += json[i];
            continue;
        }
        flush();
        const char e = json[++i];
        if (e == 'u' && i + 4 < end) {
            out += static_cast<char16_t>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
            i += 4;
        } else {
            out += e == 'n'   ? u'\n'
                   : e == 't' ? u'\t'
                   : e == 'r' ? u'\r'
                              : static_cast<char16_t>(e);
        }
    }
    flush();
    return out;
}

// One dump's formula texts: sheets in order, each with its name and cell -> text.
struct TSheetTexts {
    std::u16string Name;
    std::map<std::string, std::u16string> Cells; // A1 name -> text (no "=")
};

// xlsdump --formulas output: the fifth field of each formula line. A formula line without the
// field (a formula the printer refused) fails the test.
std::vector<TSheetTexts> ParseOurs(const std::string& dump) {
    std::vector<TSheetTexts> sheets;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const auto f = SplitTabs(line);
        if (f[0] == "sheet" && f.size() == 3) {
            sheets.push_back({DecodeJson(f[2]), {}});
        } else if (f.size() >= 4 && f[3] == "formula") {
            if (f.size() != 5 || f[4].empty() || f[4][0] != '=' || sheets.empty()) {
                ADD_FAILURE() << "formula line without its text: " << line;
                continue;
            }
            sheets.back().Cells[f[0]] = xls::Utf8ToWide(f[4].substr(1));
        }
    }
    return sheets;
}

// The peer's file: `sheet<TAB>n<TAB>name` per worksheet, then `<A1><TAB><text>`.
std::vector<TSheetTexts> ParsePeer(const std::string& text) {
    std::vector<TSheetTexts> sheets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto f = SplitTabs(line);
        if (f[0] == "info" || f.size() < 2) {
            continue;
        }
        if (f[0] == "sheet" && f.size() == 3) {
            sheets.push_back({DecodeJson(f[2]), {}});
        } else if (!sheets.empty()) {
            sheets.back().Cells[f[0]] = xls::Utf8ToWide(f[1]);
        }
    }
    return sheets;
}

// The peer's sheet for ours: the one with the same name, else the one at the same place among
// the worksheets when its name is none of ours (a BIFF5 name read in another code page).
const TSheetTexts* PeerSheet(const std::vector<TSheetTexts>& peer,
                             const std::vector<TSheetTexts>& ours, std::size_t index) {
    for (const auto& s : peer) {
        if (s.Name == ours[index].Name) {
            return &s;
        }
    }
    if (index >= peer.size()) {
        return nullptr;
    }
    for (const auto& s : ours) {
        if (s.Name == peer[index].Name) {
            return nullptr;
        }
    }
    return &peer[index];
}

// ---------------------------------------------------------------------------------------------
// Normalisation and tokens

std::u16string Normalise(std::u16string_view text) {
    std::u16string out;
    char16_t quote = 0;
    for (char16_t ch : text) {
        if (ch == u'\t' || ch == u'\n' || ch == u'\r') {
            ch = u' ';
        }
        if (quote != 0) {
            out.push_back(ch);
            if (ch == quote) {
                quote = 0; // a doubled quote closes and reopens: the same text
            }
        } else if (ch == u'"' || ch == u'\'') {
            quote = ch;
            out.push_back(ch);
        } else if (ch != u' ') {
            out.push_back(ch);
        }
    }
    return out;
}

enum class TTokKind : unsigned char { tkString, tkSheet, tkNumber, tkWord, tkOther };

struct TTok {
    TTokKind Kind;
    std::u16string Text;
};

bool IsWordChar(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') ||
           ch == u'_' || ch == u'.' || ch == u'$' || ch == u':' || ch >= 0x80;
}

bool IsNumber(std::u16string_view s) {
    const std::string ascii = xls::WideToUtf8(s);
    double v = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    return ec == std::errc() && end == ascii.data() + ascii.size();
}

double NumberOf(std::u16string_view s) {
    const std::string ascii = xls::WideToUtf8(s);
    double v = 0;
    (void)std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    return v;
}

// Texts in double quotes, sheet parts (quoted or not, with their "!"), numbers, other words (cell
// references, function names), and single characters for the rest.
std::vector<TTok> Tokens(std::u16string_view t) {
    std::vector<TTok> toks;
    std::size_t i = 0;
    const auto quoted = [&](char16_t q) {
        std::size_t j = i + 1;
        while (j < t.size()) {
            if (t[j] == q && j + 1 < t.size() && t[j + 1] == q) {
                j += 2;
            } else if (t[j] == q) {
                return j + 1;
            } else {
                ++j;
            }
        }
        return t.size();
    };
    while (i < t.size()) {
        const char16_t ch = t[i];
        std::size_t j = i + 1;
        TTokKind kind = TTokKind::tkOther;
        if (ch == u'"') {
            j = quoted(u'"');
            kind = TTokKind::tkString;
        } else if (ch == u'\'') {
            j = quoted(u'\'');
            kind = TTokKind::tkSheet;
            if (j < t.size() && t[j] == u'!') {
                ++j;
            }
        } else if (IsWordChar(ch)) {
            while (j < t.size() && IsWordChar(t[j])) {
                ++j;
            }
            // 1.5E-7: the exponent's sign belongs to the number.
            const bool numeric = (ch >= u'0' && ch <= u'9') || ch == u'.';
            if (numeric && (t[j - 1] == u'E' || t[j - 1] == u'e') && j < t.size() &&
                (t[j] == u'-' || t[j] == u'+')) {
                ++j;
                while (j < t.size() && t[j] >= u'0' && t[j] <= u'9') {
                    ++j;
                }
            }
            if (j < t.size() && t[j] == u'!') {
                ++j;
                kind = TTokKind::tkSheet;
            } else {
                kind = IsNumber(t.substr(i, j - i)) ? TTokKind::tkNumber : TTokKind::tkWord;
            }
        }
        toks.push_back({kind, std::u16string(t.substr(i, j - i))});
        i = j;
    }
    return toks;
}

// A sheet token's name(s) without quotes and "!"; `quoted` tells whether it had quotes.
std::u16string SheetOf(const TTok& tok, bool& quoted) {
    std::u16string_view s = tok.Text;
    if (!s.empty() && s.back() == u'!') {
        s.remove_suffix(1);
    }
    quoted = s.size() >= 2 && s.front() == u'\'' && s.back() == u'\'';
    if (!quoted) {
        return std::u16string(s);
    }
    std::u16string name;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        name.push_back(s[i]);
        if (s[i] == u'\'' && s[i + 1] == u'\'') {
            ++i;
        }
    }
    return name;
}

bool IsAsciiLetter(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}
bool IsDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}

// ---------------------------------------------------------------------------------------------
// The kinds of difference

// Whether the pair of tokens (ours, the peer's) differs for the kind's reason.
using TPairTest = bool (*)(const TTok& ours, const TTok& peer);

struct TKind {
    const char* Name;
    const char* Reason;
    TPairTest Pair;
    int Count = 0;
};

bool UnnamedFunction(const TTok& ours, const TTok& peer) {
    if (ours.Kind != TTokKind::tkWord || peer.Kind != TTokKind::tkWord ||
        ours.Text.rfind(u"_FUNC", 0) != 0 || ours.Text.size() == 5) {
        return false;
    }
    for (std::size_t i = 5; i < ours.Text.size(); ++i) {
        if (!IsDigit(ours.Text[i])) {
            return false;
        }
    }
    return std::all_of(peer.Text.begin(), peer.Text.end(), [](char16_t ch) {
        return (ch >= u'A' && ch <= u'Z') || IsDigit(ch) || ch == u'.' || ch == u'_';
    });
}

bool FifteenDigits(const TTok& ours, const TTok& peer) {
    if (ours.Kind != TTokKind::tkNumber || peer.Kind != TTokKind::tkNumber) {
        return false;
    }
    char rounded[40];
    std::snprintf(rounded, sizeof rounded, "%.15g", NumberOf(peer.Text));
    return NumberOf(ours.Text) == std::strtod(rounded, nullptr);
}

// The same sheet name, bare in one text and quoted in the other.
bool QuotedOnlyBy(const TTok& quotedTok, const TTok& bareTok, std::u16string& name) {
    if (quotedTok.Kind != TTokKind::tkSheet || bareTok.Kind != TTokKind::tkSheet) {
        return false;
    }
    bool quoted = false;
    bool bareQuoted = false;
    name = SheetOf(quotedTok, quoted);
    const std::u16string bare = SheetOf(bareTok, bareQuoted);
    return quoted && !bareQuoted && bare == name;
}

bool NameBeyondAscii(const TTok& ours, const TTok& peer) {
    std::u16string name;
    if (!QuotedOnlyBy(peer, ours, name)) {
        return false;
    }
    bool beyond = false;
    for (const char16_t ch : name) {
        beyond = beyond || ch >= 0x80;
        if (ch < 0x80 && !IsAsciiLetter(ch) && !IsDigit(ch) && ch != u'_') {
            return false; // an ASCII reason to quote: not this kind
        }
    }
    return beyond;
}

bool CellShapedName(const TTok& ours, const TTok& peer) {
    std::u16string name;
    if (!QuotedOnlyBy(ours, peer, name)) {
        return false;
    }
    std::size_t letters = 0;
    while (letters < name.size() && IsAsciiLetter(name[letters])) {
        ++letters;
    }
    if (letters < 1 || letters > 3 || letters == name.size()) {
        return false;
    }
    for (std::size_t i = letters; i < name.size(); ++i) {
        if (!IsDigit(name[i])) {
            return false;
        }
    }
    return true;
}

bool SheetRangeQuotedWhole(const TTok& ours, const TTok& peer) {
    std::u16string names;
    if (!QuotedOnlyBy(peer, ours, names)) {
        return false;
    }
    const std::size_t colon = names.find(u':');
    if (colon == std::u16string::npos || colon == 0 || colon + 1 == names.size()) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char16_t ch = names[i];
        if (i != colon && !IsAsciiLetter(ch) && !IsDigit(ch) && ch != u'_') {
            return false;
        }
    }
    return true;
}

std::vector<TKind> DifferenceKinds() {
    return {
        {"function missing from our table",
         "a variable-argument function whose number our function table does not register "
         "compiles without a name, and we write it as _FUNC<number>; SheetJS's table is larger "
         "(the A-functions, the byte-text functions, HYPERLINK, GETPIVOTDATA, macro functions)",
         UnnamedFunction},
        {"number in 15 significant digits",
         "numbers are written in the general format (15 significant digits, an exponent from "
         "1E-4 down); SheetJS writes JavaScript's shortest round-trip decimal "
         "(0.28400000000000003, "
         "0.00001001); ours is the peer's value rounded to 15 digits",
         FifteenDigits},
        {"sheet name beyond ASCII",
         "letters of other scripts need no quotes in a reference (Donn\xC3\xA9"
         "es!B2); SheetJS "
         "quotes every name with a character outside ASCII word characters and CJK",
         NameBeyondAscii},
        {"sheet name shaped like a cell",
         "a sheet named like a cell reference (S2, Sh3) must be quoted or it reads as that cell; "
         "SheetJS quotes names by their characters only",
         CellShapedName},
        {"range of sheets quoted whole",
         "Sheet1:Sheet3!A1 needs no quotes when neither name does; SheetJS quotes the pair "
         "because of the colon",
         SheetRangeQuotedWhole},
    };
}

// The kind every differing token pair belongs to, or nullptr when there is none (token counts
// differ, a pair no kind explains, or pairs of different kinds).
TKind* Classify(const std::u16string& ours, const std::u16string& peer, std::vector<TKind>& kinds) {
    const auto a = Tokens(ours);
    const auto b = Tokens(peer);
    if (a.size() != b.size()) {
        return nullptr;
    }
    for (TKind& kind : kinds) {
        bool all = true;
        for (std::size_t i = 0; i < a.size() && all; ++i) {
            all = a[i].Text == b[i].Text || kind.Pair(a[i], b[i]);
        }
        if (all) {
            return &kind;
        }
    }
    return nullptr;
}

TEST(XlsdumpFormulaText, CorpusAgreesWithThePeerUpToNamedDifferences) {
    const fs::path expected = lumatick::test::SharedDir() / "corpus" / "expected";
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    if (files.empty() || !fs::is_directory(expected)) {
        GTEST_SKIP() << "the shared corpus is not there";
    }
    lumatick::test::TempDir temp;
    std::vector<TKind> kinds = DifferenceKinds();
    int compared = 0;
    int equal = 0;
    int peerFailedCells = 0; // cells of files the peer fails to read
    int peerOnly = 0;        // the peer's formula cells we do not compile (not compared)
    for (const fs::path& file : files) {
        const fs::path peerFile = expected / (file.filename().string() + ".sheetjs-formulas.tsv");
        if (!fs::exists(peerFile)) {
            continue;
        }
        SCOPED_TRACE(file.filename().string());
        const fs::path out = temp.Path() / "dump.tsv";
        const int status = std::system((std::string(XLSDUMP_PATH) + " --formulas " +
                                        Quote(file.string()) + " >" + Quote(out.string()))
                                           .c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const auto ours = ParseOurs(lumatick::test::ReadFileBytes(out));
        const std::string peerText = lumatick::test::ReadFileBytes(peerFile);
        const auto peer = ParsePeer(peerText);
        const bool peerFailed = peerText.rfind("info\terror\t", 0) == 0;

        int peerCells = 0;
        for (const auto& s : peer) {
            peerCells += static_cast<int>(s.Cells.size());
        }
        int matched = 0;
        for (std::size_t index = 0; index < ours.size(); ++index) {
            const TSheetTexts* peerSheet = PeerSheet(peer, ours, index);
            for (const auto& [cell, text] : ours[index].Cells) {
                if (peerFailed) {
                    ++peerFailedCells;
                    continue;
                }
                const auto found = peerSheet == nullptr ? decltype(peerSheet->Cells.end()){}
                                                        : peerSheet->Cells.find(cell);
                if (peerSheet == nullptr || found == peerSheet->Cells.end()) {
                    ADD_FAILURE() << "no peer formula for " << xls::WideToUtf8(ours[index].Name)
                                  << "!" << cell << ": " << xls::WideToUtf8(text);
                    continue;
                }
                ++matched;
                ++compared;
                const std::u16string a = Normalise(text);
                const std::u16string b = Normalise(found->second);
                if (a == b) {
                    ++equal;
                } else if (TKind* kind = Classify(a, b, kinds)) {
                    ++kind->Count;
                } else {
                    ADD_FAILURE() << "unsorted difference at " << xls::WideToUtf8(ours[index].Name)
                                  << "!" << cell << "\n  ours: " << xls::WideToUtf8(text)
                                  << "\n  peer: " << xls::WideToUtf8(found->second);
                }
            }
        }
        peerOnly += peerCells - matched;
    }
    std::ostringstream report;
    report << "formula texts against SheetJS: " << compared << " compared, " << equal
           << " equal after normalisation\n";
    for (const TKind& kind : kinds) {
        report << "  " << kind.Count << "  " << kind.Name << ": " << kind.Reason << "\n";
    }
    report << "  " << peerFailedCells
           << "  not compared, SheetJS fails to read the file (its oracle says \"info error\")\n"
           << "  " << peerOnly
           << "  not compared, formulas SheetJS shows that we do not compile (shared and array "
              "formulas, names, booleans, errors, missing arguments, range operators)\n";
    std::cout << report.str();
    EXPECT_GT(compared, 1000); // the corpus holds tens of thousands; a broken parse shows here
}

// The option adds the fifth field to formula lines and changes nothing else.
TEST(XlsdumpFormulaText, OptionOnlyAddsTheTextField) {
    const fs::path files = lumatick::test::SharedDir() / "corpus" / "files";
    if (!fs::is_directory(files)) {
        GTEST_SKIP() << "the shared corpus is not there";
    }
    lumatick::test::TempDir temp;
    for (const char* name : {"gen-gnumeric-biff8.xls", "gen-gnumeric-biff7.xls",
                             "poi-formula-eval-testdata.xls", "poi-55906-multisheetrefs.xls"}) {
        SCOPED_TRACE(name);
        const auto run = [&](const std::string& option) {
            const fs::path out = temp.Path() / "out.tsv";
            const int status =
                std::system((std::string(XLSDUMP_PATH) + option + " " +
                             Quote((files / name).string()) + " >" + Quote(out.string()))
                                .c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            return lumatick::test::ReadFileBytes(out);
        };
        const std::string plain = run("");
        std::istringstream withText(run(" --formulas"));
        std::string stripped;
        int texts = 0;
        for (std::string line; std::getline(withText, line);) {
            const auto f = SplitTabs(line);
            if (f.size() == 5 && f[3] == "formula" && f[4].starts_with("=")) {
                line.resize(line.rfind('\t'));
                ++texts;
            }
            stripped += line + "\n";
        }
        EXPECT_GT(texts, 0);
        EXPECT_EQ(stripped, plain);
    }
}

// Tabs and line breaks inside a text constant would break the line: they are written as spaces.
TEST(XlsdumpFormulaText, ControlCharactersInTextsBecomeSpaces) {
    auto book = xls::TXLSWorkbook::Create();
    xls::TXLSCompiledFormula formula;
    const std::int32_t parts[] = {formula.Tree.AddText("a\tb\r\nc"), formula.Tree.AddNumber(1)};
    formula.Tree.SetRoot(formula.Tree.AddNode(xls::TXLSSyntaxKind::skConcat, parts));
    EXPECT_EQ(xlsdump::FormulaTextField(*book, formula, 0, 0), "\t=\"a b  c\"&1");
    // A formula the printer refuses adds nothing.
    EXPECT_EQ(xlsdump::FormulaTextField(*book, xls::TXLSCompiledFormula{}, 0, 0), "");
}

} // namespace
