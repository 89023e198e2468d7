// Cell store measurements: memory per cell of a dense 65,536 x 10 sheet of numbers, and the
// throughput of ForceCell, the reader's direct store, FindCell and a range's Value.
#include "xls/model/workbook.h"

#include <benchmark/benchmark.h>

namespace {

using namespace xls;

constexpr int Rows = 65536;
constexpr int Cols = 10;

void FillDense(IXLSWorksheet& sheet) {
    for (int row = 0; row < Rows; ++row) {
        for (int col = 0; col < Cols; ++col) {
            sheet.StoreNumber(row, col, row * 0.5 + col, 15);
        }
    }
}

// Memory of the table and records per cell; reported once per run, the loop only refills.
void BM_DenseSheetBytesPerCell(benchmark::State& state) {
    double bytesPerCell = 0;
    for (auto _ : state) {
        auto book = TXLSWorkbook::Create();
        IXLSWorksheet* sheet = book->WorkSheets().Add();
        FillDense(*sheet);
        const TXLSCellHeap& heap = sheet->CellHeap();
        bytesPerCell =
            static_cast<double>(heap.MemoryUsed()) / static_cast<double>(heap.CellCount());
        benchmark::DoNotOptimize(bytesPerCell);
    }
    state.counters["bytes_per_cell"] = bytesPerCell;
    state.counters["record_bytes"] = static_cast<double>(sizeof(TXLSCellRef));
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}
BENCHMARK(BM_DenseSheetBytesPerCell)->Unit(benchmark::kMillisecond);

void BM_ForceCell(benchmark::State& state) {
    for (auto _ : state) {
        auto book = TXLSWorkbook::Create();
        TXLSCellHeap& heap = book->WorkSheets().Add()->CellHeap();
        for (int row = 0; row < Rows; ++row) {
            for (int col = 0; col < Cols; ++col) {
                benchmark::DoNotOptimize(heap.ForceCell(row, col));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}
BENCHMARK(BM_ForceCell)->Unit(benchmark::kMillisecond);

// The reader's road for a NUMBER/RK record: value, generation and XF in one lookup.
void BM_StoreNumber(benchmark::State& state) {
    for (auto _ : state) {
        auto book = TXLSWorkbook::Create();
        FillDense(*book->WorkSheets().Add());
    }
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}
BENCHMARK(BM_StoreNumber)->Unit(benchmark::kMillisecond);

// The same cells through Item + the value setter + SetCellXF, the road of the range interface.
void BM_StoreThroughRange(benchmark::State& state) {
    for (auto _ : state) {
        auto book = TXLSWorkbook::Create();
        IXLSWorksheet* sheet = book->WorkSheets().Add();
        TXLSRef<IXLSRange> cells = sheet->Cells();
        for (int row = 0; row < Rows; ++row) {
            for (int col = 0; col < Cols; ++col) {
                cells->Item(row + 1, col + 1)->SetValue(TXLSValue::Number(row * 0.5 + col));
                sheet->SetCellXF(row, col, 15);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}
BENCHMARK(BM_StoreThroughRange)->Unit(benchmark::kMillisecond);

class TFilled {
public:
    TFilled() : FSheet(FBook->WorkSheets().Add()) { FillDense(*FSheet); }
    IXLSWorksheet& Sheet() { return *FSheet; }

private:
    TXLSRef<TXLSWorkbook> FBook = TXLSWorkbook::Create();
    IXLSWorksheet* FSheet;
};

void BM_FindCell(benchmark::State& state) {
    TFilled filled;
    const TXLSCellHeap& heap = filled.Sheet().CellHeap();
    for (auto _ : state) {
        for (int row = 0; row < Rows; ++row) {
            for (int col = 0; col < Cols; ++col) {
                benchmark::DoNotOptimize(heap.FindCell(row, col));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}
BENCHMARK(BM_FindCell)->Unit(benchmark::kMillisecond);

// Value of a number cell: lookup, kind, effective format and the date-format question.
void BM_ReadValue(benchmark::State& state) {
    TFilled filled;
    IXLSWorksheet& sheet = filled.Sheet();
    for (auto _ : state) {
        for (int row = 0; row < Rows; ++row) {
            for (int col = 0; col < Cols; ++col) {
                benchmark::DoNotOptimize(sheet.ReadValue(row, col));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
}
BENCHMARK(BM_ReadValue)->Unit(benchmark::kMillisecond);

// The application's road: Item (a counted range object) and Value for every cell.
void BM_ItemValue(benchmark::State& state) {
    TFilled filled;
    TXLSRef<IXLSRange> cells = filled.Sheet().Cells();
    for (auto _ : state) {
        for (int row = 1; row <= Rows; row += 16) {
            benchmark::DoNotOptimize(cells->Item(row, 1)->Value());
        }
    }
    state.SetItemsProcessed(state.iterations() * (Rows / 16));
}
BENCHMARK(BM_ItemValue);

// Merged areas: one entry over a whole sheet of dense cells, the same entry repeated, and an area
// that grows by one row per entry (each swallowing the one before).
void BM_MergeWholeSheet(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto book = TXLSWorkbook::Create();
        IXLSWorksheet* sheet = book->WorkSheets().Add();
        FillDense(*sheet);
        state.ResumeTiming();
        sheet->MergeArea(0, 0, XLSMaxRow, XLSMaxCol);
        benchmark::DoNotOptimize(sheet->CellHeap().MemoryUsed());
    }
}
BENCHMARK(BM_MergeWholeSheet)->Unit(benchmark::kMillisecond);

void BM_MergeRepeatedWholeSheet(benchmark::State& state) {
    auto book = TXLSWorkbook::Create();
    IXLSWorksheet* sheet = book->WorkSheets().Add();
    for (auto _ : state) {
        sheet->MergeArea(0, 0, XLSMaxRow, XLSMaxCol);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MergeRepeatedWholeSheet);

void BM_MergeGrowingByRows(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto book = TXLSWorkbook::Create();
        IXLSWorksheet* sheet = book->WorkSheets().Add();
        for (int row = 0; row < steps; ++row) {
            sheet->MergeArea(0, 0, row, XLSMaxCol);
        }
    }
    state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_MergeGrowingByRows)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
