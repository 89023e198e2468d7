// The library's function table, every entry, against the table written down as data
// (tests/data/formula/function-table.tsv, made by scripts/function_table_tsv.py): number, name,
// argument count and argument class, found both ways, and nothing registered beyond it.
#include "xls/formula/formula.h"

#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace xls {
namespace {

struct TFunctionRow {
    std::int32_t Number = 0;
    std::string Name;
    std::int32_t ArgCount = 0;
    TXLSArgClass ArgClass = TXLSArgClass::acValue;
};

// The rows of the data file; a malformed line fails the test that reads it.
std::vector<TFunctionRow> ReadRows() {
    const auto path = lumatick::test::TestDataDir() / "formula" / "function-table.tsv";
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<TFunctionRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::istringstream fields(line);
        TFunctionRow row;
        std::string klass;
        if (!(fields >> row.Number >> row.Name >> row.ArgCount >> klass) ||
            (klass != "R" && klass != "V" && klass != "A")) {
            ADD_FAILURE() << "malformed line: " << line;
            continue;
        }
        row.ArgClass = klass == "R"   ? TXLSArgClass::acReference
                       : klass == "V" ? TXLSArgClass::acValue
                                      : TXLSArgClass::acArray;
        rows.push_back(row);
    }
    return rows;
}

TEST(FunctionTableData, EveryEntryMatchesTheWrittenTable) {
    const std::vector<TFunctionRow> rows = ReadRows();
    ASSERT_EQ(rows.size(), 225u);
    THashFunc table;
    table.RegisterBuiltinFunctions();
    EXPECT_EQ(table.Count(), static_cast<std::int32_t>(rows.size()));

    std::set<std::int32_t> numbers;
    for (const TFunctionRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Number << ' ' << row.Name);
        numbers.insert(row.Number);
        const THashFuncEntry* byName = table.FindByName(row.Name);
        const THashFuncEntry* byNumber = table.FindByNumber(row.Number);
        ASSERT_NE(byName, nullptr);
        ASSERT_NE(byNumber, nullptr);
        EXPECT_EQ(byName, byNumber);
        EXPECT_EQ(byName->Name, row.Name);
        EXPECT_EQ(byName->Number, row.Number);
        EXPECT_EQ(byName->ArgCount, row.ArgCount);
        EXPECT_EQ(byName->ArgClass, row.ArgClass);
        EXPECT_EQ(table.NameByNumber(row.Number), row.Name);
        EXPECT_EQ(table.ArgCountByNumber(row.Number), row.ArgCount);
    }
    EXPECT_EQ(numbers.size(), rows.size()) << "a number is written twice";
    // No number outside the written table is registered.
    for (std::int32_t n = -1; n <= 0x7FFF; ++n) {
        if (!numbers.contains(n)) {
            EXPECT_EQ(table.NameByNumber(n), "") << n;
        }
    }
}

} // namespace
} // namespace xls
