// Every formula of the corpus that the printer prints: its text compiled back in the context of
// its workbook and cell must print as the same text, and so must the tree read back from the
// tokens the encoder writes for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "tests/support/testpaths.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/formula_compile.h"
#include "xls/formula/formula_encode.h"
#include "xls/formula/formula_print.h"
#include "xls/model/workbook.h"

namespace {

namespace fs = std::filesystem;
using namespace xls;

// Texts the printer writes that the compiler refuses by design, by the reason they are refused:
// a deleted reference prints as the error constant #REF! (the tree has no node for error
// constants), and a variable-count call of a function number the table lacks prints as _FUNCn
// (no function of that name exists).
bool ExplainedRefusal(const std::u16string& text, const TXLSFormulaTextError& error) {
    // The error kind and the marker in the text must both match. A #REF! text refused for some
    // other reason still counts as a failure.
    if (error.Kind == TXLSFormulaTextErrorKind::feUnsupported &&
        text.find(u"#REF!") != std::u16string::npos) {
        return true;
    }
    return error.Kind == TXLSFormulaTextErrorKind::feUnknownFunction &&
           text.find(u"_FUNC") != std::u16string::npos;
}

// Only called after ExplainedRefusal returned true, so a text without #REF! must be the _FUNC
// case. The string serves as the key of the summary map.
std::string RefusalKind(const std::u16string& text) {
    return text.find(u"#REF!") != std::u16string::npos ? "#REF! (deleted reference)"
                                                       : "_FUNCn (function number not in table)";
}

// Each formula goes through a chain of steps: print, compile, print again, encode, wrap as a
// record, decode and print. Every text along the way must equal the first printed text.
TEST(FormulaCompileCorpus, PrintedFormulasCompileAndEncodeBackToTheSameText) {
    std::size_t printed = 0;
    std::size_t roundTrips = 0;
    std::size_t unprinted = 0;
    std::map<std::string, std::size_t> refused;
    std::size_t failures = 0;
    for (const fs::path& file : lumatick::test::CorpusFiles()) {
        SCOPED_TRACE(file.filename().string());
        TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
        // A file that fails to open is skipped, not reported.
        if (book->Open(file.string()) != xrOk) {
            continue;
        }
        // FileFormat 2 is taken as BIFF8. Any other format is printed, compiled and encoded with
        // the BIFF5 version and 16384 rows.
        const bool biff8 = book->FileFormat() == 2;
        const std::uint16_t version = biff8 ? 0x0600 : 0x0500;
        TXLSCalculator& calc = *book->EnsureCalculator();
        TXLSFormulaPlace place;
        // The printing place and the compile context must share one row count. References are
        // range-checked against it, and whole columns span it, so a mismatch would change the
        // texts.
        place.RowCount = biff8 ? 65536 : 16384;
        place.ExternSheets = book->ExternSheet();
        TXLSFormulaTextContext context;
        context.Functions = &calc.FunctionTable();
        context.ExternSheets = book->ExternSheet();
        context.RowCount = place.RowCount;

        TXLSWorkSheets& sheets = book->WorkSheets();
        // Sheet positions start at 1.
        for (int position = 1; position <= sheets.Count(); ++position) {
            IXLSWorksheet& sheet = *sheets.SheetAt(position);
            TXLSCellHeap& heap = sheet.CellHeap();
            heap.ForEachCell([&](const TXLSCellRef& cell) {
                // After more than 20 failures, the remaining formula cells are skipped so a broken
                // compiler does not flood the output. The loop still visits every cell.
                if (cell.Kind() != TXLSCellKind::ckFormula || failures > 20) {
                    return;
                }
                const TXLSCompiledFormula* formula = heap.Formula(cell);
                if (formula == nullptr) {
                    return;
                }
                place.Row = cell.Row;
                place.Col = cell.Col;
                std::u16string text;
                // A formula the printer cannot print has no text to compile. It is counted but not
                // treated as a failure.
                if (FormulaToText(*formula, place, text) != xrOk) {
                    ++unprinted;
                    return;
                }
                ++printed;
                // Built lazily, so the location text is only assembled when a failure is reported.
                const auto where = [&]() {
                    return "sheet " + std::to_string(position) + " R" +
                           std::to_string(cell.Row + 1) + "C" + std::to_string(cell.Col + 1) +
                           ": =" + WideToUtf8(text);
                };
                std::unique_ptr<TXLSCompiledFormula> compiled;
                TXLSFormulaTextError error;
                if (CompileFormulaText(text, context, compiled, error) != xrOk) {
                    if (ExplainedRefusal(text, error)) {
                        ++refused[RefusalKind(text)];
                    } else {
                        ++failures;
                        ADD_FAILURE()
                            << where() << " refused: " << error.Message << " at " << error.Position;
                    }
                    return;
                }
                std::u16string again;
                // The compiled tree must print exactly as the file's own tree did.
                if (FormulaToText(*compiled, place, again) != xrOk || again != text) {
                    ++failures;
                    ADD_FAILURE() << where() << " prints back as =" << WideToUtf8(again);
                    return;
                }
                std::vector<std::uint8_t> tokens;
                if (EncodeFormulaTokens(compiled->Tree, calc.FunctionTable(), book->ExternSheet(),
                                        version, tokens) != xrOk) {
                    ++failures;
                    ADD_FAILURE() << where() << " not encoded";
                    return;
                }
                // CompileTokens reads a record that starts with the token byte count as two bytes,
                // low byte first. For example, 300 token bytes give 0x2C, 0x01.
                std::vector<std::uint8_t> record(2);
                record[0] = static_cast<std::uint8_t>(tokens.size() & 0xFF);
                record[1] = static_cast<std::uint8_t>(tokens.size() >> 8);
                record.insert(record.end(), tokens.begin(), tokens.end());
                // Offset 0 points at that length prefix, so the tokens are read the way formulas
                // from a file are.
                const auto decoded =
                    calc.CompileTokens(std::span<const std::uint8_t>(record), 0, version);
                std::u16string decodedText;
                if (decoded == nullptr || FormulaToText(*decoded, place, decodedText) != xrOk ||
                    decodedText != text) {
                    ++failures;
                    ADD_FAILURE() << where()
                                  << " reads back from its tokens as =" << WideToUtf8(decodedText);
                    return;
                }
                ++roundTrips;
            });
        }
    }
    // The summary goes to standard output, and refusals are listed by kind.
    std::cout << "[ corpus   ] formulas printed " << printed << ", round-tripped " << roundTrips
              << ", not printed " << unprinted << '\n';
    for (const auto& [kind, count] : refused) {
        std::cout << "[ corpus   ] refused by design: " << kind << ": " << count << '\n';
    }
    // RecordProperty adds the count to the test report.
    RecordProperty("round_trips", static_cast<int>(roundTrips));
    // The corpus holds formulas at all: a compiler that met none would pass vacuously.
    EXPECT_GT(roundTrips, 1000u);
}

} // namespace
