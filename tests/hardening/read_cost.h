// The one check every generated hostile workbook goes through: in a bounded child, open the file
// from memory, read every value as xlsdump does, check what the shape must give, and count the
// evaluator's steps; then hold the child's memory and time to the budget for the file's size.
#pragma once

#include "fuzz/support/walk.h"
#include "tests/support/bounded.h"
#include "tests/support/compoundfile.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace xls::costtest {

// `keepAs` names the copy kept for inspection; `check` answers "" when the read gave what it must.
inline void ExpectReadWithinBudget(const std::string& file, const std::string& keepAs,
                                   const std::function<std::string(TXLSWorkbook&)>& check,
                                   std::uint64_t stepBound) {
    lumatick::test::KeepHostileFile(keepAs, file);
    const lumatick::test::TCost cost = lumatick::test::RunBounded([&]() -> std::string {
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        int format = 0;
        if (const int result = ReadWorkbookMemory(*book, lumatick::test::AsBytes(file), format);
            result != xrOk) {
            return "read gave " + std::to_string(result);
        }
        (void)lumatick::fuzz::ReadWholeWorkbook(*book);
        if (std::string e = check(*book); !e.empty()) {
            return e;
        }
        const std::uint64_t steps = book->EnsureCalculator()->EvaluationSteps();
        if (steps > stepBound) {
            return std::to_string(steps) + " evaluation steps, more than " +
                   std::to_string(stepBound);
        }
        return "";
    });
    std::printf("    %s (%zu bytes): %s\n", keepAs.c_str(), file.size(),
                lumatick::test::Describe(cost).c_str());
    EXPECT_EQ(cost.Error, "");
    EXPECT_EQ(lumatick::test::OverBudget(cost, file.size()), "");
}

} // namespace xls::costtest
