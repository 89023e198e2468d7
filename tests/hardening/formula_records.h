// FORMULA records and BIFF8 tokens for the cost tests' generated workbooks.
#pragma once

#include "tests/support/biffbuilder.h"

#include <cstddef>
#include <string>

namespace lumatick::test::formula_records {

// A FORMULA record body: row, column, XF, cached result (ignored), flags, chain, tokens.
inline TBytes FormulaBody(int row, int col, const std::string& tokens) {
    TBytes b;
    b.U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(col)).U16(15);
    b.Zeros(8).U16(0).U32(0);
    b.U16(static_cast<unsigned>(tokens.size())).Raw(tokens);
    return b;
}

inline std::string TInt(unsigned v) {
    return TBytes().U8(0x1E).U16(v).Data();
}
inline std::string TRef(int row, int col) { // absolute reference (both relative flags clear)
    return TBytes().U8(0x44).U16(static_cast<unsigned>(row)).U16(static_cast<unsigned>(col)).Data();
}
inline std::string TSum(int arguments) { // SUM with a variable argument count
    return TBytes().U8(0x22).U8(static_cast<unsigned>(arguments)).U16(4).Data();
}
inline std::string TRepeat(const std::string& piece, int times) {
    std::string s;
    s.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) {
        s += piece;
    }
    return s;
}

} // namespace lumatick::test::formula_records
