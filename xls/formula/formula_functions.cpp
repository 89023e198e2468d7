// The worksheet function table: every function the token decoder knows, by BIFF function number,
// with its fixed argument count (-1 for a variable count) and the token class of its arguments.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xls/formula/formula.h"

namespace xls {

namespace {

// One row of the static table. It is a literal type holding a std::string_view name, so
// BuiltinFunctions and the number index built from it are fixed at compile time.
struct TBuiltinFunction {
    // This is the function number a formula token stores. It is also this row's slot in
    // BuiltinByNumber.
    std::int32_t Number;
    std::string_view Name;
    std::int32_t ArgCount;
    TXLSArgClass ArgClass;
};

// Sorted by number. Numbers absent here (53-55, 79-81, ...) are unknown: a fixed-count token with
// one of them does not compile, a variable-count one compiles with an empty name.
constexpr TBuiltinFunction BuiltinFunctions[] = {
    {0, "COUNT", -1, TXLSArgClass::acReference},
    {1, "IF", -1, TXLSArgClass::acValue},
    {2, "ISNA", 1, TXLSArgClass::acValue},
    {3, "ISERROR", 1, TXLSArgClass::acValue},
    {4, "SUM", -1, TXLSArgClass::acReference},
    {5, "AVERAGE", -1, TXLSArgClass::acReference},
    {6, "MIN", -1, TXLSArgClass::acReference},
    {7, "MAX", -1, TXLSArgClass::acReference},
    {8, "ROW", -1, TXLSArgClass::acReference},
    {9, "COLUMN", -1, TXLSArgClass::acReference},
    {10, "NA", 0, TXLSArgClass::acReference},
    {11, "NPV", -1, TXLSArgClass::acValue},
    {12, "STDEV", -1, TXLSArgClass::acReference},
    {13, "DOLLAR", -1, TXLSArgClass::acValue},
    {14, "FIXED", -1, TXLSArgClass::acValue},
    {15, "SIN", 1, TXLSArgClass::acValue},
    {16, "COS", 1, TXLSArgClass::acValue},
    {17, "TAN", 1, TXLSArgClass::acValue},
    {18, "ATAN", 1, TXLSArgClass::acValue},
    {19, "PI", 0, TXLSArgClass::acValue},
    {20, "SQRT", 1, TXLSArgClass::acValue},
    {21, "EXP", 1, TXLSArgClass::acValue},
    {22, "LN", 1, TXLSArgClass::acValue},
    {23, "LOG10", 1, TXLSArgClass::acValue},
    {24, "ABS", 1, TXLSArgClass::acValue},
    {25, "INT", 1, TXLSArgClass::acValue},
    {26, "SIGN", 1, TXLSArgClass::acValue},
    {27, "ROUND", 2, TXLSArgClass::acValue},
    {28, "LOOKUP", -1, TXLSArgClass::acReference},
    {29, "INDEX", -1, TXLSArgClass::acReference},
    {30, "REPT", 2, TXLSArgClass::acValue},
    {31, "MID", 3, TXLSArgClass::acValue},
    {32, "LEN", 1, TXLSArgClass::acValue},
    {33, "VALUE", 1, TXLSArgClass::acValue},
    {34, "TRUE", 0, TXLSArgClass::acValue},
    {35, "FALSE", 0, TXLSArgClass::acValue},
    {36, "AND", -1, TXLSArgClass::acValue},
    {37, "OR", -1, TXLSArgClass::acValue},
    {38, "NOT", 1, TXLSArgClass::acValue},
    {39, "MOD", 2, TXLSArgClass::acValue},
    {40, "DCOUNT", 3, TXLSArgClass::acReference},
    {41, "DSUM", 3, TXLSArgClass::acReference},
    {42, "DAVERAGE", 3, TXLSArgClass::acReference},
    {43, "DMIN", 3, TXLSArgClass::acReference},
    {44, "DMAX", 3, TXLSArgClass::acReference},
    {45, "DSTDEV", 3, TXLSArgClass::acReference},
    {46, "VAR", -1, TXLSArgClass::acReference},
    {47, "DVAR", 3, TXLSArgClass::acReference},
    {48, "TEXT", 2, TXLSArgClass::acValue},
    {49, "LINEST", -1, TXLSArgClass::acReference},
    {50, "TREND", -1, TXLSArgClass::acReference},
    {51, "LOGEST", -1, TXLSArgClass::acReference},
    {52, "GROWTH", -1, TXLSArgClass::acReference},
    {56, "PV", -1, TXLSArgClass::acValue},
    {57, "FV", -1, TXLSArgClass::acValue},
    {58, "NPER", -1, TXLSArgClass::acValue},
    {59, "PMT", -1, TXLSArgClass::acValue},
    {60, "RATE", -1, TXLSArgClass::acValue},
    {61, "MIRR", 3, TXLSArgClass::acReference},
    {62, "IRR", -1, TXLSArgClass::acReference},
    {63, "RAND", 0, TXLSArgClass::acValue},
    {64, "MATCH", -1, TXLSArgClass::acReference},
    {65, "DATE", 3, TXLSArgClass::acValue},
    {66, "TIME", 3, TXLSArgClass::acValue},
    {67, "DAY", 1, TXLSArgClass::acValue},
    {68, "MONTH", 1, TXLSArgClass::acValue},
    {69, "YEAR", 1, TXLSArgClass::acValue},
    {70, "WEEKDAY", -1, TXLSArgClass::acValue},
    {71, "HOUR", 1, TXLSArgClass::acValue},
    {72, "MINUTE", 1, TXLSArgClass::acValue},
    {73, "SECOND", 1, TXLSArgClass::acValue},
    {74, "NOW", 0, TXLSArgClass::acValue},
    {75, "AREAS", 1, TXLSArgClass::acReference},
    {76, "ROWS", 1, TXLSArgClass::acReference},
    {77, "COLUMNS", 1, TXLSArgClass::acReference},
    {78, "OFFSET", -1, TXLSArgClass::acReference},
    {82, "SEARCH", -1, TXLSArgClass::acValue},
    {83, "TRANSPOSE", 1, TXLSArgClass::acValue},
    {86, "TYPE", 1, TXLSArgClass::acValue},
    {97, "ATAN2", 2, TXLSArgClass::acValue},
    {98, "ASIN", 1, TXLSArgClass::acValue},
    {99, "ACOS", 1, TXLSArgClass::acValue},
    {100, "CHOOSE", -1, TXLSArgClass::acValue},
    {101, "HLOOKUP", -1, TXLSArgClass::acReference},
    {102, "VLOOKUP", -1, TXLSArgClass::acReference},
    {105, "ISREF", 1, TXLSArgClass::acReference},
    {109, "LOG", -1, TXLSArgClass::acValue},
    {111, "CHAR", 1, TXLSArgClass::acValue},
    {112, "LOWER", 1, TXLSArgClass::acValue},
    {113, "UPPER", 1, TXLSArgClass::acValue},
    {114, "PROPER", 1, TXLSArgClass::acValue},
    {115, "LEFT", -1, TXLSArgClass::acValue},
    {116, "RIGHT", -1, TXLSArgClass::acValue},
    {117, "EXACT", 2, TXLSArgClass::acValue},
    {118, "TRIM", 1, TXLSArgClass::acValue},
    {119, "REPLACE", 4, TXLSArgClass::acValue},
    {120, "SUBSTITUTE", -1, TXLSArgClass::acValue},
    {121, "CODE", 1, TXLSArgClass::acValue},
    {124, "FIND", -1, TXLSArgClass::acValue},
    {125, "CELL", -1, TXLSArgClass::acReference},
    {126, "ISERR", 1, TXLSArgClass::acValue},
    {127, "ISTEXT", 1, TXLSArgClass::acValue},
    {128, "ISNUMBER", 1, TXLSArgClass::acValue},
    {129, "ISBLANK", 1, TXLSArgClass::acValue},
    {130, "T", 1, TXLSArgClass::acReference},
    {131, "N", 1, TXLSArgClass::acReference},
    {140, "DATEVALUE", 1, TXLSArgClass::acValue},
    {141, "TIMEVALUE", 1, TXLSArgClass::acValue},
    {142, "SLN", 3, TXLSArgClass::acValue},
    {143, "SYD", 4, TXLSArgClass::acValue},
    {144, "DDB", -1, TXLSArgClass::acValue},
    {148, "INDIRECT", -1, TXLSArgClass::acValue},
    {150, "CALL", -1, TXLSArgClass::acValue},
    {162, "CLEAN", 1, TXLSArgClass::acValue},
    {163, "MDETERM", 1, TXLSArgClass::acArray},
    {164, "MINVERSE", 1, TXLSArgClass::acArray},
    {165, "MMULT", 2, TXLSArgClass::acArray},
    {167, "IPMT", -1, TXLSArgClass::acValue},
    {168, "PPMT", -1, TXLSArgClass::acValue},
    {169, "COUNTA", -1, TXLSArgClass::acReference},
    {183, "PRODUCT", -1, TXLSArgClass::acReference},
    {184, "FACT", 1, TXLSArgClass::acValue},
    {189, "DPRODUCT", 3, TXLSArgClass::acReference},
    {190, "ISNONTEXT", 1, TXLSArgClass::acValue},
    {193, "STDEVP", -1, TXLSArgClass::acReference},
    {194, "VARP", -1, TXLSArgClass::acReference},
    {195, "DSTDEVP", 3, TXLSArgClass::acReference},
    {196, "DVARP", 3, TXLSArgClass::acReference},
    {197, "TRUNC", -1, TXLSArgClass::acValue},
    {198, "ISLOGICAL", 1, TXLSArgClass::acValue},
    {199, "DCOUNTA", 3, TXLSArgClass::acReference},
    {212, "ROUNDUP", 2, TXLSArgClass::acValue},
    {213, "ROUNDDOWN", 2, TXLSArgClass::acValue},
    {216, "RANK", -1, TXLSArgClass::acReference},
    {219, "ADDRESS", -1, TXLSArgClass::acValue},
    {220, "DAYS360", -1, TXLSArgClass::acValue},
    {221, "TODAY", 0, TXLSArgClass::acValue},
    {222, "VDB", -1, TXLSArgClass::acValue},
    {227, "MEDIAN", -1, TXLSArgClass::acReference},
    {228, "SUMPRODUCT", -1, TXLSArgClass::acArray},
    {229, "SINH", 1, TXLSArgClass::acValue},
    {230, "COSH", 1, TXLSArgClass::acValue},
    {231, "TANH", 1, TXLSArgClass::acValue},
    {232, "ASINH", 1, TXLSArgClass::acValue},
    {233, "ACOSH", 1, TXLSArgClass::acValue},
    {234, "ATANH", 1, TXLSArgClass::acValue},
    {235, "DGET", 3, TXLSArgClass::acReference},
    {244, "INFO", 1, TXLSArgClass::acValue},
    {247, "DB", -1, TXLSArgClass::acValue},
    {252, "FREQUENCY", 2, TXLSArgClass::acReference},
    {261, "ERROR.TYPE", 1, TXLSArgClass::acValue},
    {267, "REGISTER.ID", -1, TXLSArgClass::acValue},
    {269, "AVEDEV", -1, TXLSArgClass::acReference},
    {270, "BETADIST", -1, TXLSArgClass::acValue},
    {271, "GAMMALN", 1, TXLSArgClass::acValue},
    {272, "BETAINV", -1, TXLSArgClass::acValue},
    {273, "BINOMDIST", 4, TXLSArgClass::acValue},
    {274, "CHIDIST", 2, TXLSArgClass::acValue},
    {275, "CHIINV", 2, TXLSArgClass::acValue},
    {276, "COMBIN", 2, TXLSArgClass::acValue},
    {277, "CONFIDENCE", 3, TXLSArgClass::acValue},
    {278, "CRITBINOM", 3, TXLSArgClass::acValue},
    {279, "EVEN", 1, TXLSArgClass::acValue},
    {280, "EXPONDIST", 3, TXLSArgClass::acValue},
    {281, "FDIST", 3, TXLSArgClass::acValue},
    {282, "FINV", 3, TXLSArgClass::acValue},
    {283, "FISHER", 1, TXLSArgClass::acValue},
    {284, "FISHERINV", 1, TXLSArgClass::acValue},
    {285, "FLOOR", 2, TXLSArgClass::acValue},
    {286, "GAMMADIST", 4, TXLSArgClass::acValue},
    {287, "GAMMAINV", 3, TXLSArgClass::acValue},
    {288, "CEILING", 2, TXLSArgClass::acValue},
    {289, "HYPGEOMDIST", 4, TXLSArgClass::acValue},
    {290, "LOGNORMDIST", 3, TXLSArgClass::acValue},
    {291, "LOGINV", 3, TXLSArgClass::acValue},
    {292, "NEGBINOMDIST", 3, TXLSArgClass::acValue},
    {293, "NORMDIST", 4, TXLSArgClass::acValue},
    {294, "NORMSDIST", 1, TXLSArgClass::acValue},
    {295, "NORMINV", 3, TXLSArgClass::acValue},
    {296, "NORMSINV", 1, TXLSArgClass::acValue},
    {297, "STANDARDIZE", 3, TXLSArgClass::acValue},
    {298, "ODD", 1, TXLSArgClass::acValue},
    {299, "PERMUT", 2, TXLSArgClass::acValue},
    {300, "POISSON", 3, TXLSArgClass::acValue},
    {301, "TDIST", 3, TXLSArgClass::acValue},
    {302, "WEIBULL", 4, TXLSArgClass::acValue},
    {303, "SUMXMY2", 2, TXLSArgClass::acArray},
    {304, "SUMX2MY2", 2, TXLSArgClass::acArray},
    {305, "SUMX2PY2", 2, TXLSArgClass::acArray},
    {306, "CHITEST", 2, TXLSArgClass::acArray},
    {307, "CORREL", 2, TXLSArgClass::acArray},
    {308, "COVAR", 2, TXLSArgClass::acArray},
    {309, "FORECAST", 3, TXLSArgClass::acArray},
    {310, "FTEST", 2, TXLSArgClass::acArray},
    {311, "INTERCEPT", 2, TXLSArgClass::acArray},
    {312, "PEARSON", 2, TXLSArgClass::acArray},
    {313, "RSQ", 2, TXLSArgClass::acArray},
    {314, "STEYX", 2, TXLSArgClass::acArray},
    {315, "SLOPE", 2, TXLSArgClass::acArray},
    {316, "TTEST", 4, TXLSArgClass::acArray},
    {317, "PROB", -1, TXLSArgClass::acArray},
    {318, "DEVSQ", -1, TXLSArgClass::acReference},
    {319, "GEOMEAN", -1, TXLSArgClass::acReference},
    {320, "HARMEAN", -1, TXLSArgClass::acReference},
    {321, "SUMSQ", -1, TXLSArgClass::acReference},
    {322, "KURT", -1, TXLSArgClass::acReference},
    {323, "SKEW", -1, TXLSArgClass::acReference},
    {324, "ZTEST", -1, TXLSArgClass::acReference},
    {325, "LARGE", 2, TXLSArgClass::acReference},
    {326, "SMALL", 2, TXLSArgClass::acReference},
    {327, "QUARTILE", 2, TXLSArgClass::acReference},
    {328, "PERCENTILE", 2, TXLSArgClass::acReference},
    {329, "PERCENTRANK", -1, TXLSArgClass::acReference},
    {330, "MODE", -1, TXLSArgClass::acArray},
    {331, "TRIMMEAN", 2, TXLSArgClass::acReference},
    {332, "TINV", 2, TXLSArgClass::acValue},
    {336, "CONCATENATE", -1, TXLSArgClass::acValue},
    {337, "POWER", 2, TXLSArgClass::acValue},
    {342, "RADIANS", 1, TXLSArgClass::acValue},
    {343, "DEGREES", 1, TXLSArgClass::acValue},
    {344, "SUBTOTAL", -1, TXLSArgClass::acReference},
    {345, "SUMIF", -1, TXLSArgClass::acReference},
    {346, "COUNTIF", 2, TXLSArgClass::acReference},
    {347, "COUNTBLANK", 1, TXLSArgClass::acReference},
    {354, "ROMAN", -1, TXLSArgClass::acValue},
};

// The limit relies on the rows being sorted by number. The last row holds the highest number
// (354), so the limit is 355, which is the size of the index array. A row with a higher number
// placed earlier would index past that array.
constexpr std::size_t BuiltinCount = std::size(BuiltinFunctions);
constexpr std::int32_t BuiltinNumberLimit = BuiltinFunctions[BuiltinCount - 1].Number + 1;

// Function number -> position in BuiltinFunctions, -1 for a number the table lacks.
constexpr auto BuiltinByNumber = [] {
    // std::int16_t is wide enough for a position, because the table has far fewer rows than 32767.
    // The array is value-initialised, then set to -1 so that every number without a row reads as
    // absent.
    std::array<std::int16_t, BuiltinNumberLimit> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < BuiltinCount; ++i) {
        // Positions and numbers match up to 52 and drift apart after the first gap. For example,
        // number 56 (PV) is stored at position 53 because 53-55 are absent.
        index[static_cast<std::size_t>(BuiltinFunctions[i].Number)] = static_cast<std::int16_t>(i);
    }
    return index;
}();

// Constant-time lookup of a row by function number. Example: 4 finds slot 4, which is SUM. 54 is
// in range but its slot holds -1, so the result is nullptr. 355 and any negative number fail the
// range check and also give nullptr.
const TBuiltinFunction* FindBuiltin(std::int32_t number) {
    // The check comes before the cast, because a negative number cast to std::size_t would wrap to
    // a huge index.
    if (number < 0 || number >= BuiltinNumberLimit) {
        return nullptr;
    }
    const std::int16_t i = BuiltinByNumber[static_cast<std::size_t>(number)];
    return i < 0 ? nullptr : &BuiltinFunctions[static_cast<std::size_t>(i)];
}

// The built-in functions as entries, made once per process for the callers that ask for entries
// (the decoder itself only reads names and argument counts, straight from BuiltinFunctions).
const THashFuncEntry& BuiltinEntry(const TBuiltinFunction& f) {
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe. It is filled in table order, so the i-th entry mirrors the i-th row.
    static const std::vector<THashFuncEntry> entries = [] {
        std::vector<THashFuncEntry> made;
        made.reserve(BuiltinCount);
        for (const TBuiltinFunction& g : BuiltinFunctions) {
            made.push_back({std::string(g.Name), g.Number, g.ArgCount, g.ArgClass});
        }
        return made;
    }();
    // The entry's position is the pointer difference from the start of the table. So f must be an
    // element of BuiltinFunctions, which is true of every pointer FindBuiltin and the scan in
    // FindByName pass here. The returned reference lives until the process ends.
    return entries[static_cast<std::size_t>(&f - BuiltinFunctions)];
}

} // namespace

// While the table is still lazy, the count is the number of static rows. After the switch it is
// the size of the owned entries, which includes any later registrations.
std::int32_t THashFunc::Count() const {
    return FBuiltinsOnly ? static_cast<std::int32_t>(BuiltinCount)
                         : static_cast<std::int32_t>(FEntries.size());
}

// Turns the lazy table into owned entries and indexes. Nothing happens if it has already been
// turned.
void THashFunc::Materialize() {
    if (!FBuiltinsOnly) {
        return;
    }
    // The flag has to be cleared before registering. RegisterBuiltinEntries goes through
    // RegisterFunction, which calls this method again and calls FindByNumber. With the flag still
    // set, the first call would recurse without end. The second would return a pointer into the
    // static entries, making the subtraction from FEntries.data() meaningless.
    FBuiltinsOnly = false;
    RegisterBuiltinEntries();
}

// Adds an entry or replaces one. A match by name is tried first, then a match by number. So one
// call can rename an entry (same number, new name) or renumber it (same name, new number).
// Example: registering "SUMX" with number 4 finds no name match, matches SUM by number, and turns
// that entry into SUMX.
void THashFunc::RegisterFunction(std::string_view name, std::int32_t number, std::int32_t argCount,
                                 TXLSArgClass argClass) {
    // Registering while still lazy would add an entry that no lookup sees, because lazy lookups
    // answer from the static table. Materializing first copies the built-ins into the owned maps.
    Materialize();
    std::int32_t index = -1;
    if (const auto found = FByName.find(std::string(name)); found != FByName.end()) {
        index = found->second;
    } else if (const THashFuncEntry* byNumber = FindByNumber(number); byNumber != nullptr) {
        index = static_cast<std::int32_t>(byNumber - FEntries.data());
    }
    // With no match, a default entry is appended and its position becomes the index.
    if (index < 0) {
        index = static_cast<std::int32_t>(FEntries.size());
        FEntries.emplace_back();
    }
    THashFuncEntry& entry = FEntries[static_cast<std::size_t>(index)];
    // A replaced entry gives up its old name and number.
    if (!entry.Name.empty() && entry.Name != name) {
        // In the "SUMX" example, "SUM" is removed here, so FindByName("SUM") then returns nullptr.
        FByName.erase(entry.Name);
    }
    // The old number's slot is cleared only when the number actually changes and the slot still
    // points at this entry. A slot another entry has since taken over is left alone.
    if (entry.Number >= 0 && static_cast<std::size_t>(entry.Number) < FByNumber.size() &&
        FByNumber[static_cast<std::size_t>(entry.Number)] == index && entry.Number != number) {
        FByNumber[static_cast<std::size_t>(entry.Number)] = -1;
    }
    entry.Name.assign(name);
    entry.Number = number;
    entry.ArgCount = argCount;
    entry.ArgClass = argClass;
    // The name index is written after the assignment, so its key is the new name.
    FByName[entry.Name] = index;
    // An entry with a negative number is stored but can be reached only by name. The same holds
    // for numbers of 0x8000 and above.
    if (number >= 0) {
        // Function numbers are below 0x8000 (the top bit of the stored word is a macro flag), so
        // the direct index stays small.
        const auto slot = static_cast<std::size_t>(number);
        if (slot < 0x8000) {
            if (slot >= FByNumber.size()) {
                // New slots are filled with -1, so the numbers in between stay absent. Example:
                // with 355 slots, registering number 400 grows the vector to 401; slots 355-399
                // hold -1 and slot 400 holds the new index.
                FByNumber.resize(slot + 1, -1);
            }
            FByNumber[slot] = index;
        }
    }
}

// While lazy, this is a linear scan with an exact, case-sensitive comparison, and it returns a
// pointer into the static entries. Otherwise it is a hash lookup that first copies the name into a
// std::string key.
const THashFuncEntry* THashFunc::FindByName(std::string_view name) const {
    if (FBuiltinsOnly) {
        for (const TBuiltinFunction& f : BuiltinFunctions) {
            if (f.Name == name) {
                // This is the one lazy-mode lookup that builds the static entries vector, because
                // callers here want an entry rather than just a name or count.
                return &BuiltinEntry(f);
            }
        }
        return nullptr;
    }
    const auto found = FByName.find(std::string(name));
    return found == FByName.end() ? nullptr : &FEntries[static_cast<std::size_t>(found->second)];
}

const THashFuncEntry* THashFunc::FindByNumber(std::int32_t number) const {
    if (FBuiltinsOnly) {
        const TBuiltinFunction* f = FindBuiltin(number);
        return f == nullptr ? nullptr : &BuiltinEntry(*f);
    }
    // Numbers below zero or beyond the slots ever grown are absent. The slot vector only ever
    // grows up to the highest registered number below 0x8000.
    if (number < 0 || static_cast<std::size_t>(number) >= FByNumber.size()) {
        return nullptr;
    }
    const std::int32_t index = FByNumber[static_cast<std::size_t>(number)];
    return index < 0 ? nullptr : &FEntries[static_cast<std::size_t>(index)];
}

// Returns an empty view for an unknown number. While lazy, the view is over the table's string
// literal. Otherwise it is over the entry's stored name, so it reflects a later rename of that
// number.
std::string_view THashFunc::NameByNumber(std::int32_t number) const {
    if (FBuiltinsOnly) {
        // Lazy lookups by number read the row directly and never build the static entries vector.
        const TBuiltinFunction* f = FindBuiltin(number);
        return f == nullptr ? std::string_view() : f->Name;
    }
    const THashFuncEntry* entry = FindByNumber(number);
    return entry == nullptr ? std::string_view() : std::string_view(entry->Name);
}

// -2 means the number is unknown, which keeps it apart from -1 (variable count) and the fixed
// counts 0 and up. Examples: 4 (SUM) gives -1, 27 (ROUND) gives 2, and 54 gives -2.
std::int32_t THashFunc::ArgCountByNumber(std::int32_t number) const {
    if (FBuiltinsOnly) {
        const TBuiltinFunction* f = FindBuiltin(number);
        return f == nullptr ? -2 : f->ArgCount;
    }
    const THashFuncEntry* entry = FindByNumber(number);
    return entry == nullptr ? -2 : entry->ArgCount;
}

// Gives the table the built-in set. It is a no-op when the table is already lazy.
void THashFunc::RegisterBuiltinFunctions() {
    if (FBuiltinsOnly) {
        return;
    }
    if (FEntries.empty()) {
        // An empty table filled with the built-in set answers from the static table until a
        // registration changes it: a calculator costs no allocation for its function table.
        FBuiltinsOnly = true;
        return;
    }
    // A table that already holds entries gets the built-ins through RegisterFunction. A built-in
    // therefore replaces an existing entry with its name or its number. For example, a custom
    // entry numbered 4 becomes SUM and loses its own name.
    RegisterBuiltinEntries();
}

// Each built-in goes through RegisterFunction, the same path a caller's registration takes, so the
// name and number indexes stay in step with FEntries.
void THashFunc::RegisterBuiltinEntries() {
    FEntries.reserve(FEntries.size() + std::size(BuiltinFunctions));
    // Sized once: the name index and the number index would otherwise grow step by step.
    FByName.reserve(FByName.size() + std::size(BuiltinFunctions));
    // 0x200 (512) slots cover the 355 that numbers 0-354 need, with room to spare. This sets
    // capacity only; the slots themselves are added by the resize in RegisterFunction.
    FByNumber.reserve(0x200);
    // The rows are sorted, so each row extends the slot vector at most once, and it never grows
    // past the reserved capacity.
    for (const TBuiltinFunction& f : BuiltinFunctions) {
        RegisterFunction(f.Name, f.Number, f.ArgCount, f.ArgClass);
    }
}

} // namespace xls
