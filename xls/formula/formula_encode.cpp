// The token encoder and the function signatures it and the text compiler share: how many
// arguments each function takes and in which token class each argument is written.
#include "xls/formula/formula_encode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/formula_compile.h"
#include "xls/read/xlsExtern.h"

namespace xls {

namespace {

// A function whose arguments are not all values, or whose count varies. Params holds one letter
// per parameter: R reference, V value, A array, D "reference when the argument is one, else
// value"; a trailing '+' repeats the letter before it for every further argument. Functions not
// listed take values and return a value.
struct TSignature {
    std::int32_t Number;
    std::int32_t Least;
    std::int32_t Most;
    char Result;
    std::string_view Params;
};

// Sorted by number.
constexpr TSignature Signatures[] = {
    {0, 1, 30, 'V', "D+"},    // COUNT
    {1, 2, 3, 'R', "VRR"},    // IF
    {4, 1, 30, 'V', "D+"},    // SUM
    {5, 1, 30, 'V', "D+"},    // AVERAGE
    {6, 1, 30, 'V', "D+"},    // MIN
    {7, 1, 30, 'V', "D+"},    // MAX
    {8, 0, 1, 'V', "R"},      // ROW
    {9, 0, 1, 'V', "R"},      // COLUMN
    {11, 2, 30, 'V', "VD+"},  // NPV
    {12, 1, 30, 'V', "D+"},   // STDEV
    {13, 1, 2, 'V', "V+"},    // DOLLAR
    {14, 2, 3, 'V', "V+"},    // FIXED
    {28, 2, 3, 'V', "VRR"},   // LOOKUP
    {29, 2, 4, 'R', "RVVV"},  // INDEX
    {36, 1, 30, 'V', "D+"},   // AND
    {37, 1, 30, 'V', "D+"},   // OR
    {40, 3, 3, 'V', "RRR"},   // DCOUNT
    {41, 3, 3, 'V', "RRR"},   // DSUM
    {42, 3, 3, 'V', "RRR"},   // DAVERAGE
    {43, 3, 3, 'V', "RRR"},   // DMIN
    {44, 3, 3, 'V', "RRR"},   // DMAX
    {45, 3, 3, 'V', "RRR"},   // DSTDEV
    {46, 1, 30, 'V', "D+"},   // VAR
    {47, 3, 3, 'V', "RRR"},   // DVAR
    {49, 1, 4, 'A', "RRVV"},  // LINEST
    {50, 1, 4, 'A', "RRRV"},  // TREND
    {51, 1, 4, 'A', "RRVV"},  // LOGEST
    {52, 1, 4, 'A', "RRRV"},  // GROWTH
    {56, 3, 5, 'V', "V+"},    // PV
    {57, 3, 5, 'V', "V+"},    // FV
    {58, 3, 5, 'V', "V+"},    // NPER
    {59, 3, 5, 'V', "V+"},    // PMT
    {60, 3, 6, 'V', "V+"},    // RATE
    {61, 3, 3, 'V', "RVV"},   // MIRR
    {62, 1, 2, 'V', "RV"},    // IRR
    {64, 2, 3, 'V', "VRR"},   // MATCH
    {70, 1, 2, 'V', "V+"},    // WEEKDAY
    {75, 1, 1, 'V', "R"},     // AREAS
    {76, 1, 1, 'V', "R"},     // ROWS
    {77, 1, 1, 'V', "R"},     // COLUMNS
    {78, 3, 5, 'R', "RVVVV"}, // OFFSET
    {82, 2, 3, 'V', "V+"},    // SEARCH
    {83, 1, 1, 'A', "A"},     // TRANSPOSE
    {100, 2, 30, 'R', "VR+"}, // CHOOSE
    {101, 3, 4, 'V', "VRRV"}, // HLOOKUP
    {102, 3, 4, 'V', "VRRV"}, // VLOOKUP
    {105, 1, 1, 'V', "R"},    // ISREF
    {109, 1, 2, 'V', "V+"},   // LOG
    {115, 1, 2, 'V', "V+"},   // LEFT
    {116, 1, 2, 'V', "V+"},   // RIGHT
    {120, 3, 4, 'V', "V+"},   // SUBSTITUTE
    {124, 2, 3, 'V', "V+"},   // FIND
    {125, 1, 2, 'V', "VR"},   // CELL
    {130, 1, 1, 'V', "R"},    // T
    {131, 1, 1, 'V', "R"},    // N
    {144, 4, 5, 'V', "V+"},   // DDB
    {148, 1, 2, 'R', "VV"},   // INDIRECT
    {163, 1, 1, 'V', "A"},    // MDETERM
    {164, 1, 1, 'A', "A"},    // MINVERSE
    {165, 2, 2, 'A', "AA"},   // MMULT
    {167, 4, 6, 'V', "V+"},   // IPMT
    {168, 4, 6, 'V', "V+"},   // PPMT
    {169, 1, 30, 'V', "D+"},  // COUNTA
    {183, 1, 30, 'V', "D+"},  // PRODUCT
    {189, 3, 3, 'V', "RRR"},  // DPRODUCT
    {193, 1, 30, 'V', "D+"},  // STDEVP
    {194, 1, 30, 'V', "D+"},  // VARP
    {195, 3, 3, 'V', "RRR"},  // DSTDEVP
    {196, 3, 3, 'V', "RRR"},  // DVARP
    {197, 1, 2, 'V', "V+"},   // TRUNC
    {199, 3, 3, 'V', "RRR"},  // DCOUNTA
    {216, 2, 3, 'V', "VRV"},  // RANK
    {219, 2, 5, 'V', "V+"},   // ADDRESS
    {220, 2, 3, 'V', "V+"},   // DAYS360
    {222, 5, 7, 'V', "V+"},   // VDB
    {227, 1, 30, 'V', "D+"},  // MEDIAN
    {228, 1, 30, 'V', "A+"},  // SUMPRODUCT
    {235, 3, 3, 'V', "RRR"},  // DGET
    {247, 4, 5, 'V', "V+"},   // DB
    {252, 2, 2, 'A', "RR"},   // FREQUENCY
    {269, 1, 30, 'V', "D+"},  // AVEDEV
    {270, 3, 5, 'V', "V+"},   // BETADIST
    {272, 3, 5, 'V', "V+"},   // BETAINV
    {303, 2, 2, 'V', "AA"},   // SUMXMY2
    {304, 2, 2, 'V', "AA"},   // SUMX2MY2
    {305, 2, 2, 'V', "AA"},   // SUMX2PY2
    {306, 2, 2, 'V', "AA"},   // CHITEST
    {307, 2, 2, 'V', "AA"},   // CORREL
    {308, 2, 2, 'V', "AA"},   // COVAR
    {309, 3, 3, 'V', "VAA"},  // FORECAST
    {310, 2, 2, 'V', "AA"},   // FTEST
    {311, 2, 2, 'V', "AA"},   // INTERCEPT
    {312, 2, 2, 'V', "AA"},   // PEARSON
    {313, 2, 2, 'V', "AA"},   // RSQ
    {314, 2, 2, 'V', "AA"},   // STEYX
    {315, 2, 2, 'V', "AA"},   // SLOPE
    {316, 4, 4, 'V', "AAVV"}, // TTEST
    {317, 3, 4, 'V', "AAVV"}, // PROB
    {318, 1, 30, 'V', "D+"},  // DEVSQ
    {319, 1, 30, 'V', "D+"},  // GEOMEAN
    {320, 1, 30, 'V', "D+"},  // HARMEAN
    {321, 1, 30, 'V', "D+"},  // SUMSQ
    {322, 1, 30, 'V', "D+"},  // KURT
    {323, 1, 30, 'V', "D+"},  // SKEW
    {324, 2, 3, 'V', "RVV"},  // ZTEST
    {325, 2, 2, 'V', "RV"},   // LARGE
    {326, 2, 2, 'V', "RV"},   // SMALL
    {327, 2, 2, 'V', "RV"},   // QUARTILE
    {328, 2, 2, 'V', "RV"},   // PERCENTILE
    {329, 2, 3, 'V', "RVV"},  // PERCENTRANK
    {330, 1, 30, 'V', "A+"},  // MODE
    {331, 2, 2, 'V', "RV"},   // TRIMMEAN
    {336, 1, 30, 'V', "V+"},  // CONCATENATE
    {344, 2, 30, 'V', "VR+"}, // SUBTOTAL
    {345, 2, 3, 'V', "RVR"},  // SUMIF
    {346, 2, 2, 'V', "RV"},   // COUNTIF
    {347, 1, 1, 'V', "R"},    // COUNTBLANK
    {354, 1, 2, 'V', "V+"},   // ROMAN
};

const TSignature* FindSignature(std::int32_t number) {
    const auto* found =
        std::lower_bound(std::begin(Signatures), std::end(Signatures), number,
                         [](const TSignature& s, std::int32_t n) { return s.Number < n; });
    return found != std::end(Signatures) && found->Number == number ? found : nullptr;
}

// The letter of the 0-based parameter.
char ParamLetter(const TSignature* signature, std::int32_t index) {
    if (signature == nullptr || signature->Params.empty()) {
        return 'V';
    }
    const std::string_view p = signature->Params;
    const bool repeats = p.back() == '+';
    const auto letters = static_cast<std::int32_t>(repeats ? p.size() - 1 : p.size());
    if (index < letters) {
        return p[static_cast<std::size_t>(index)];
    }
    return repeats && letters > 0 ? p[static_cast<std::size_t>(letters - 1)] : 'V';
}

constexpr std::int32_t FunctionIf = 1;
constexpr std::int32_t FunctionChoose = 100;

// Functions whose formulas a spreadsheet program recalculates every time (the volatile
// attribute): RAND, NOW, OFFSET, CELL, INDIRECT, TODAY, INFO.
bool IsVolatile(std::int32_t number) {
    return number == 63 || number == 74 || number == 78 || number == 125 || number == 148 ||
           number == 221 || number == 244;
}

// Skips parenthesis nodes down to the node they enclose.
const TXLSSyntaxItem* Unparen(const TXLSSyntaxItem* item) {
    while (item != nullptr && item->Kind() == TXLSSyntaxKind::skParen) {
        item = item->Child(1);
    }
    return item;
}

char ResultClassOf(const TXLSSyntaxItem& item) {
    if (item.Kind() != TXLSSyntaxKind::skFunction) {
        return 'V';
    }
    const TSignature* s = FindSignature(item.Code());
    return s == nullptr ? 'V' : s->Result;
}

TXLSTokenClass ClassOfLetter(char letter, const TXLSSyntaxItem* argument) {
    switch (letter) {
    case 'R':
        return TXLSTokenClass::tcReference;
    case 'A':
        return TXLSTokenClass::tcArray;
    case 'D': {
        const TXLSSyntaxItem* inner = Unparen(argument);
        const bool reference =
            inner != nullptr &&
            (inner->Kind() == TXLSSyntaxKind::skReference ||
             (inner->Kind() == TXLSSyntaxKind::skFunction && ResultClassOf(*inner) == 'R'));
        return reference ? TXLSTokenClass::tcReference : TXLSTokenClass::tcValue;
    }
    default:
        return TXLSTokenClass::tcValue;
    }
}

} // namespace

bool FunctionArgumentRange(const THashFunc& functions, std::int32_t number, std::int32_t& least,
                           std::int32_t& most) {
    const std::int32_t count = functions.ArgCountByNumber(number);
    if (count == -2) {
        return false;
    }
    if (count >= 0) {
        least = most = count;
        return true;
    }
    const TSignature* s = FindSignature(number);
    least = s == nullptr ? 1 : s->Least;
    most = s == nullptr ? 30 : s->Most;
    return true;
}

std::vector<TXLSTokenClass> TokenClasses(const TXLSSyntaxTree& tree) {
    std::vector<TXLSTokenClass> wanted(static_cast<std::size_t>(tree.Size()),
                                       TXLSTokenClass::tcValue);
    std::vector<TXLSTokenClass> written(wanted.size(), TXLSTokenClass::tcValue);
    // A child is always an earlier node than its parent, so walking the nodes from the last to
    // the first meets every parent before its children.
    for (std::int32_t i = tree.Size() - 1; i >= 0; --i) {
        const TXLSSyntaxItem& item = *tree.Item(i);
        const TXLSTokenClass want = wanted[static_cast<std::size_t>(i)];
        const auto give = [&](std::int32_t child, TXLSTokenClass c) {
            if (const TXLSSyntaxItem* ch = item.Child(child)) {
                wanted[static_cast<std::size_t>(tree.IndexOf(*ch))] = c;
            }
        };
        TXLSTokenClass own = want;
        switch (item.Kind()) {
        case TXLSSyntaxKind::skReference:
        case TXLSSyntaxKind::skNumber:
        case TXLSSyntaxKind::skText:
            break;
        case TXLSSyntaxKind::skParen:
            give(1, want);
            break;
        case TXLSSyntaxKind::skFunction: {
            if (item.Spelling() == TXLSSpelling::spImpliedSum && item.Count() == 1) {
                // Stands for a bare reference stored in reference class.
                give(1, TXLSTokenClass::tcReference);
                break;
            }
            const char result = ResultClassOf(item);
            if (want == TXLSTokenClass::tcReference) {
                own = result == 'R' ? TXLSTokenClass::tcReference : TXLSTokenClass::tcValue;
            }
            const TSignature* s = FindSignature(item.Code());
            for (std::int32_t k = 1; k <= item.Count(); ++k) {
                give(k, ClassOfLetter(ParamLetter(s, k - 1), item.Child(k)));
            }
            break;
        }
        default:
            // Operators take values, or arrays inside an array argument.
            own =
                want == TXLSTokenClass::tcArray ? TXLSTokenClass::tcArray : TXLSTokenClass::tcValue;
            for (std::int32_t k = 1; k <= item.Count(); ++k) {
                give(k, own);
            }
            break;
        }
        written[static_cast<std::size_t>(i)] = own;
    }
    return written;
}

namespace {

constexpr std::uint8_t tkRef = 0x24;
constexpr std::uint8_t tkArea = 0x25;
constexpr std::uint8_t tkRef3d = 0x3A;
constexpr std::uint8_t tkArea3d = 0x3B;

std::uint8_t WithClass(std::uint8_t base, TXLSTokenClass c) {
    return static_cast<std::uint8_t>((base & 0x1F) | 0x20) +
           static_cast<std::uint8_t>(0x20 * static_cast<int>(c));
}

} // namespace

void AssignTokenClasses(TXLSSyntaxTree& tree) {
    const std::vector<TXLSTokenClass> classes = TokenClasses(tree);
    for (std::int32_t i = 0; i < tree.Size(); ++i) {
        const TXLSSyntaxItem* item = tree.Item(i);
        if (!item->HasRange()) {
            continue;
        }
        std::uint8_t base = tkRef;
        switch (item->Range().RefKind) {
        case TXLSRefKind::rkArea:
            base = tkArea;
            break;
        case TXLSRefKind::rk3DCell:
            base = tkRef3d;
            break;
        case TXLSRefKind::rk3DArea:
            base = tkArea3d;
            break;
        default:
            break;
        }
        tree.SetCode(i, WithClass(base, classes[static_cast<std::size_t>(i)]));
    }
}

namespace {

constexpr std::uint16_t BiffVersion8 = 0x0600;

class TTokenWriter {
public:
    std::vector<std::uint8_t>& Out;

    void Byte(std::uint32_t v) { Out.push_back(static_cast<std::uint8_t>(v & 0xFF)); }
    void Word(std::uint32_t v) {
        Byte(v);
        Byte(v >> 8);
    }
    void Double(double d) {
        const auto bits = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 8; ++i) {
            Byte(static_cast<std::uint32_t>(bits >> (8 * i)));
        }
    }
    void PatchWord(std::size_t at, std::size_t v) {
        Out[at] = static_cast<std::uint8_t>(v & 0xFF);
        Out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    std::size_t Size() const { return Out.size(); }
};

// BIFF8 column word: the column in bits 0-7, the relative flags of the column and the row.
std::uint32_t ColWordBiff8(std::int32_t col, bool rowAbs, bool colAbs) {
    return static_cast<std::uint32_t>(col & 0xFF) | (colAbs ? 0u : 0x4000u) |
           (rowAbs ? 0u : 0x8000u);
}

std::uint32_t RowWordBiff5(std::int32_t row, bool rowAbs, bool colAbs) {
    return static_cast<std::uint32_t>(row & 0x3FFF) | (colAbs ? 0u : 0x4000u) |
           (rowAbs ? 0u : 0x8000u);
}

bool InSheet(const TXLSRangeItem& r, bool biff8) {
    const std::int32_t rows = biff8 ? 65536 : 16384;
    return r.FirstRow >= 0 && r.LastRow >= 0 && r.FirstRow < rows && r.LastRow < rows &&
           r.FirstCol >= 0 && r.LastCol >= 0 && r.FirstCol < 256 && r.LastCol < 256;
}

bool WriteReference(TTokenWriter& w, const TXLSSyntaxItem& item, const TXLSExternSheet* externs,
                    bool biff8) {
    const TXLSRangeItem& r = item.Range();
    if (!InSheet(r, biff8)) {
        return false;
    }
    const bool area = r.RefKind == TXLSRefKind::rkArea || r.RefKind == TXLSRefKind::rk3DArea;
    const bool threeD = r.RefKind == TXLSRefKind::rk3DCell || r.RefKind == TXLSRefKind::rk3DArea;
    w.Byte(static_cast<std::uint32_t>(item.Code()));
    if (threeD) {
        std::int32_t firstPos = 0;
        std::int32_t lastPos = 0;
        if (externs == nullptr || externs->Resolve(r.ExternIndex, firstPos, lastPos) != 1) {
            return false;
        }
        if (biff8) {
            w.Word(static_cast<std::uint32_t>(r.ExternIndex - 1));
        } else {
            // This workbook (link index -1), eight reserved bytes, first and last sheet number.
            w.Word(0xFFFF);
            for (int i = 0; i < 8; ++i) {
                w.Byte(0);
            }
            w.Word(static_cast<std::uint32_t>(firstPos - 1));
            w.Word(static_cast<std::uint32_t>(lastPos - 1));
        }
    }
    if (biff8) {
        if (area) {
            w.Word(static_cast<std::uint32_t>(r.FirstRow));
            w.Word(static_cast<std::uint32_t>(r.LastRow));
            w.Word(ColWordBiff8(r.FirstCol, r.FirstRowAbsolute, r.FirstColAbsolute));
            w.Word(ColWordBiff8(r.LastCol, r.LastRowAbsolute, r.LastColAbsolute));
        } else {
            w.Word(static_cast<std::uint32_t>(r.FirstRow));
            w.Word(ColWordBiff8(r.FirstCol, r.FirstRowAbsolute, r.FirstColAbsolute));
        }
    } else if (area) {
        w.Word(RowWordBiff5(r.FirstRow, r.FirstRowAbsolute, r.FirstColAbsolute));
        w.Word(RowWordBiff5(r.LastRow, r.LastRowAbsolute, r.LastColAbsolute));
        w.Byte(static_cast<std::uint32_t>(r.FirstCol));
        w.Byte(static_cast<std::uint32_t>(r.LastCol));
    } else {
        w.Word(RowWordBiff5(r.FirstRow, r.FirstRowAbsolute, r.FirstColAbsolute));
        w.Byte(static_cast<std::uint32_t>(r.FirstCol));
    }
    return true;
}

bool WriteText(TTokenWriter& w, std::string_view ansi, bool biff8) {
    if (ansi.size() > 255) {
        return false;
    }
    w.Byte(0x17);
    w.Byte(static_cast<std::uint32_t>(ansi.size()));
    if (!biff8) {
        for (const char ch : ansi) {
            w.Byte(static_cast<std::uint8_t>(ch));
        }
        return true;
    }
    // Plain ASCII is stored in 8 bits; anything else as UTF-16, since the 8-bit form means
    // Latin-1, not the Windows code page the tree keeps.
    const bool ascii = std::all_of(ansi.begin(), ansi.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    w.Byte(ascii ? 0 : 1);
    if (ascii) {
        for (const char ch : ansi) {
            w.Byte(static_cast<std::uint8_t>(ch));
        }
    } else {
        for (const char16_t ch : AnsiToWide(ansi)) {
            w.Word(ch);
        }
    }
    return true;
}

void WriteNumber(TTokenWriter& w, double number) {
    if (number >= 0 && number <= 65535 && std::floor(number) == number &&
        !(number == 0 && std::signbit(number))) {
        w.Byte(0x1E);
        w.Word(static_cast<std::uint32_t>(number));
    } else {
        w.Byte(0x1F);
        w.Double(number);
    }
}

std::uint8_t OperatorToken(TXLSSyntaxKind kind) {
    switch (kind) {
    case TXLSSyntaxKind::skAdd:
        return 0x03;
    case TXLSSyntaxKind::skSubtract:
        return 0x04;
    case TXLSSyntaxKind::skMultiply:
        return 0x05;
    case TXLSSyntaxKind::skDivide:
        return 0x06;
    case TXLSSyntaxKind::skPower:
        return 0x07;
    case TXLSSyntaxKind::skConcat:
        return 0x08;
    case TXLSSyntaxKind::skLess:
        return 0x09;
    case TXLSSyntaxKind::skLessEqual:
        return 0x0A;
    case TXLSSyntaxKind::skEqual:
        return 0x0B;
    case TXLSSyntaxKind::skGreaterEqual:
        return 0x0C;
    case TXLSSyntaxKind::skGreater:
        return 0x0D;
    case TXLSSyntaxKind::skNotEqual:
        return 0x0E;
    case TXLSSyntaxKind::skUnaryPlus:
        return 0x12;
    case TXLSSyntaxKind::skNegate:
        return 0x13;
    case TXLSSyntaxKind::skPercent:
        return 0x14;
    case TXLSSyntaxKind::skParen:
        return 0x15;
    default:
        return 0;
    }
}

std::int32_t OperandCount(TXLSSyntaxKind kind) {
    switch (kind) {
    case TXLSSyntaxKind::skUnaryPlus:
    case TXLSSyntaxKind::skNegate:
    case TXLSSyntaxKind::skPercent:
    case TXLSSyntaxKind::skParen:
        return 1;
    default:
        return 2;
    }
}

// One node being written: its next child, and for IF and CHOOSE where their jump attributes
// stand (patched once the call's last token is written).
struct TFrame {
    const TXLSSyntaxItem* Item;
    std::int32_t Index;
    std::int32_t Next;
    std::size_t Jump;                // IF: the tAttrIf; CHOOSE: the tAttrChoose
    std::vector<std::size_t> Skips;  // the tAttrSkip after each branch / choice
    std::vector<std::size_t> Starts; // CHOOSE: where each choice starts
};

} // namespace

int EncodeFormulaTokens(const TXLSSyntaxTree& tree, const THashFunc& functions,
                        const TXLSExternSheet* externSheets, std::uint16_t version,
                        std::vector<std::uint8_t>& tokens) {
    tokens.clear();
    const TXLSSyntaxItem* root = tree.Root();
    if (root == nullptr) {
        return xrFailed;
    }
    const bool biff8 = version >= BiffVersion8;
    const std::vector<TXLSTokenClass> classes = TokenClasses(tree);
    TTokenWriter w{tokens};

    for (std::int32_t i = 0; i < tree.Size(); ++i) {
        const TXLSSyntaxItem* item = tree.Item(i);
        if (item->Kind() == TXLSSyntaxKind::skFunction && IsVolatile(item->Code())) {
            w.Byte(0x19);
            w.Byte(0x01);
            w.Word(0);
            break;
        }
    }

    const auto fail = [&tokens]() {
        tokens.clear();
        return xrFailed;
    };

    std::vector<TFrame> stack;
    stack.push_back({root, tree.RootIndex(), 1, 0, {}, {}});
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        const TXLSSyntaxItem& item = *frame.Item;
        const bool isIf = item.Kind() == TXLSSyntaxKind::skFunction && item.Code() == FunctionIf &&
                          item.Spelling() != TXLSSpelling::spImpliedSum;
        const bool isChoose = item.Kind() == TXLSSyntaxKind::skFunction &&
                              item.Code() == FunctionChoose && item.Count() >= 2;

        // Between children: the jump attributes of IF and CHOOSE.
        if (frame.Next > 1 && frame.Next <= item.Count() + 1) {
            if (isIf) {
                if (frame.Next == 2) {
                    frame.Jump = w.Size();
                    w.Byte(0x19);
                    w.Byte(0x02);
                    w.Word(0);
                } else {
                    frame.Skips.push_back(w.Size());
                    w.Byte(0x19);
                    w.Byte(0x08);
                    w.Word(0);
                }
            } else if (isChoose) {
                if (frame.Next == 2) {
                    frame.Jump = w.Size();
                    w.Byte(0x19);
                    w.Byte(0x04);
                    w.Word(static_cast<std::uint32_t>(item.Count() - 1));
                    for (std::int32_t k = 0; k < item.Count(); ++k) {
                        w.Word(0);
                    }
                } else {
                    frame.Skips.push_back(w.Size());
                    w.Byte(0x19);
                    w.Byte(0x08);
                    w.Word(0);
                }
            }
        }

        if (frame.Next <= item.Count()) {
            const TXLSSyntaxItem* child = item.Child(frame.Next);
            ++frame.Next;
            if (isChoose && frame.Next > 2) {
                frame.Starts.push_back(w.Size());
            }
            if (child == nullptr) {
                return fail();
            }
            const std::int32_t childIndex = tree.IndexOf(*child);
            stack.push_back({child, childIndex, 1, 0, {}, {}}); // `frame` not used after this
            continue;
        }

        // All children written: the node's own token.
        const TXLSTokenClass own = classes[static_cast<std::size_t>(frame.Index)];
        switch (item.Kind()) {
        case TXLSSyntaxKind::skReference:
            if (!WriteReference(w, item, externSheets, biff8)) {
                return fail();
            }
            break;
        case TXLSSyntaxKind::skNumber:
            WriteNumber(w, item.Number());
            break;
        case TXLSSyntaxKind::skText:
            if (!WriteText(w, item.Text(), biff8)) {
                return fail();
            }
            break;
        case TXLSSyntaxKind::skFunction: {
            if (item.Spelling() == TXLSSpelling::spImpliedSum && item.Count() == 1) {
                break; // the bare reference alone
            }
            // A function the table does not hold (an add-in's, or one a newer program knows)
            // came from a variable-count token: it goes back as one, with its arguments as read.
            std::int32_t least = 0;
            std::int32_t most = 127;
            const bool known = FunctionArgumentRange(functions, item.Code(), least, most);
            if (item.Count() < least || item.Count() > most || item.Count() > 127 ||
                item.Code() < 0 || item.Code() > 0xFFFF) {
                return fail();
            }
            const std::int32_t fixed = known ? functions.ArgCountByNumber(item.Code()) : -1;
            const std::uint32_t classBits = 0x20u * static_cast<std::uint32_t>(own);
            if (fixed >= 0) {
                w.Byte(0x21 + classBits);
                w.Word(static_cast<std::uint32_t>(item.Code()));
            } else {
                w.Byte(0x22 + classBits);
                w.Byte(static_cast<std::uint32_t>(item.Count()));
                w.Word(static_cast<std::uint32_t>(item.Code()));
            }
            const std::size_t end = w.Size();
            // Skip offsets count to the last byte of the call, less one.
            for (const std::size_t skip : frame.Skips) {
                w.PatchWord(skip + 2, end - (skip + 4) - 1);
            }
            if (isIf) {
                // To the first token of the false branch: just past the skip after the true one.
                const std::size_t target = frame.Skips.empty() ? end : frame.Skips.front() + 4;
                w.PatchWord(frame.Jump + 2, target - (frame.Jump + 4));
            } else if (isChoose) {
                const std::size_t table = frame.Jump + 4;
                for (std::size_t k = 0; k < frame.Starts.size(); ++k) {
                    w.PatchWord(table + 2 * k, frame.Starts[k] - table);
                }
                // The last entry points at the call token.
                w.PatchWord(table + 2 * frame.Starts.size(), end - (fixed >= 0 ? 3 : 4) - table);
            }
            break;
        }
        default: {
            const std::uint8_t token = OperatorToken(item.Kind());
            if (token == 0 || item.Count() != OperandCount(item.Kind())) {
                return fail();
            }
            w.Byte(token);
            break;
        }
        }
        if (item.Spelling() == TXLSSpelling::spSummed) {
            w.Byte(0x19);
            w.Byte(0x10);
            w.Word(0);
        }
        stack.pop_back();
    }
    if (tokens.size() > 0xFFFF) {
        return fail();
    }
    return xrOk;
}

} // namespace xls
