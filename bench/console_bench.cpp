// Console writes into the screen model, headless: what a scan pays per line for its display.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "console.hpp"
#include "convert.hpp"

namespace {

using namespace kit;

// MARUNE's count for one log line, as a live figure: stored, formatted only when looked at.
void BM_FigureLine(benchmark::State& state) {
  bench::QuietConsole quiet;
  LongInt line = 0;
  for (auto _ : state) {
    ++line;
    SHOW_FIGURELN(15, 17, "Line number : ", line, 6);
  }
  benchmark::DoNotOptimize(console().screen.at(15, 17));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FigureLine);

// The same figure formatted on every update, as if a frame were drawn for each line.
void BM_FigureLineLookedAt(benchmark::State& state) {
  bench::QuietConsole quiet;
  LongInt line = 0;
  for (auto _ : state) {
    ++line;
    SHOW_FIGURELN(15, 17, "Line number : ", line, 6);
    benchmark::DoNotOptimize(console().screen.at(15, 17));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FigureLineLookedAt);

// The same count written out in full: GOTOXY, WRITE, NUM and WRITELN.
void BM_ProgressLine(benchmark::State& state) {
  bench::QuietConsole quiet;
  LongInt line = 0;
  for (auto _ : state) {
    ++line;
    GOTOXY(15, 17);
    WRITE("Line number : ");
    WRITELN(NUM(line, 6));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProgressLine);

// Lines written at the bottom row: every line end scrolls the screen up one row.
void BM_WriteScrolling(benchmark::State& state) {
  bench::QuietConsole quiet;
  const Text text = "060205190802FZGET RULES.TXT  and some more text to fill the row";
  GOTOXY(1, 25);
  for (auto _ : state)
    WRITELN(text);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteScrolling);

// A full row of text that wraps onto the next row and scrolls.
void BM_WriteWrapping(benchmark::State& state) {
  bench::QuietConsole quiet;
  const std::string text(80, 'x');
  GOTOXY(1, 25);
  for (auto _ : state)
    WRITE(text);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 80);
}
BENCHMARK(BM_WriteWrapping);

}  // namespace
