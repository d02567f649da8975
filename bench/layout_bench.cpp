// Cost of laying out 1,000 cells: a column of 40 rows of 25 flexed cells, and a table of 40 rows
// by 25 columns, each relaid out at a new width (as when the editor is resized). Each case reports
// the time per full layout and the cells per second. Run it from a release build.

#include "gui/layout/LayoutTable.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Corvel::GUI::Layout;

constexpr int kRows = 40;
constexpr int kColumns = 25;

CGroupLayoutCell* NewBenchBox(int width, int height)
{
    auto* box = new CGroupLayoutCell(width, height, 0, 0, 0, kLayoutRow);
    box->SetAutoSize(false);
    return box;
}

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void BM_LayoutRowsOfFlexedCells(benchmark::State& state)
{
    CGroupLayoutCell column(1000, 0, 4, 4, 2, kLayoutColumn);
    column.SetAutoWidth(false);
    CLayoutOptions flexed;
    flexed.SetFlex(1.0f);
    for (int r = 0; r < kRows; ++r) {
        auto* row = new CGroupLayoutCell(0, 0, 2, 2, 3, kLayoutRow);
        for (int c = 0; c < kColumns; ++c)
            row->AddCell(NewBenchBox(10 + c % 7, 8 + c % 5), flexed, true);
        CLayoutOptions fill;
        fill.SetRelativeWidth(1.0f);
        column.AddCell(row, fill, true);
    }
    column.SetAutoLayout(true, true);
    int width = 1000;
    for (auto _ : state) {
        width = width == 1000 ? 1200 : 1000;
        column.SetPresetSize(Corvel::Core::C2DSize(width, 0));
        benchmark::DoNotOptimize(column.GetNaturalSize());
    }
    Report(state);
}

void BM_LayoutTable(benchmark::State& state)
{
    CTableLayoutCell table(1000, 800, 4, 4, 2, 2);
    table.SetAutoSize(false);
    CLayoutOptions flexed;
    flexed.SetFlex(1.0f);
    for (int r = 0; r < kRows; ++r) {
        table.AddRow({-1.0, -1, r % 2 == 0 ? 1.0 : 0.0});
        for (int c = 0; c < kColumns; ++c)
            table.AddCell(NewBenchBox(10 + c % 7, 8 + r % 5), c % 3 == 0 ? flexed : CLayoutOptions(), true);
    }
    table.SetAutoLayout(true, true);
    int width = 1000;
    for (auto _ : state) {
        width = width == 1000 ? 1200 : 1000;
        table.SetPresetSize(Corvel::Core::C2DSize(width, 800));
        benchmark::DoNotOptimize(table.GetNaturalSize());
    }
    Report(state);
}

} // namespace

BENCHMARK(BM_LayoutRowsOfFlexedCells);
BENCHMARK(BM_LayoutTable);
BENCHMARK_MAIN();
