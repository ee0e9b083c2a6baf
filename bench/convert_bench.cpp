// The integer conversion and the number fields: used on every line of a scan.
#include <benchmark/benchmark.h>

#include "convert.hpp"

namespace {

void BM_VAL(benchmark::State& state, const char* text) {
  const kit::Text t = text;
  for (auto _ : state)
    benchmark::DoNotOptimize(kit::VAL(t));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_VAL, channel, "07");
BENCHMARK_CAPTURE(BM_VAL, blank_digit, " 7");
BENCHMARK_CAPTURE(BM_VAL, five_digits, "12345");
BENCHMARK_CAPTURE(BM_VAL, negative, "-32768");
BENCHMARK_CAPTURE(BM_VAL, hexadecimal, "$7FFF");
BENCHMARK_CAPTURE(BM_VAL, malformed, "7x");

// A counter right-aligned in 6, as the progress lines show it.
void BM_NUM(benchmark::State& state) {
  kit::LongInt v = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(kit::NUM(++v, 6));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NUM);

// A file name right-aligned in 12, as a report line shows it.
void BM_FIELD(benchmark::State& state) {
  const kit::Text t = "FREQ.LST";
  for (auto _ : state)
    benchmark::DoNotOptimize(kit::FIELD(t, 12));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FIELD);

}  // namespace
