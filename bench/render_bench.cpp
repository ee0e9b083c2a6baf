// The terminal renderer: the bytes that turn one frame into the next.
#include <benchmark/benchmark.h>

#include <string>

#include "convert.hpp"
#include "render.hpp"
#include "screen.hpp"

namespace {

using namespace kit;

// A screen full of text in the given colours, every row different.
Screen full_screen(char first, int fg, int bg) {
  Screen s;
  s.textcolor(fg);
  s.textbackground(bg);
  s.clrscr();
  for (int r = 1; r <= Screen::kRows; ++r) {
    s.gotoxy(1, r);
    std::string row;
    for (int c = 0; c < (r == Screen::kRows ? 79 : 80); ++c)
      row += static_cast<char>(first + (r + c) % 26);
    s.write(row);
  }
  return s;
}

void report(benchmark::State& state, const std::string& out) {
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_out"] = static_cast<double>(out.size());
}

// Every cell changes: characters and colours (a screen cleared in another colour and
// filled, as KOLVERT's pages are).
void BM_RenderFullChange(benchmark::State& state) {
  const Screen a = full_screen('a', LIGHTGRAY, BLACK);
  const Screen b = full_screen('A', YELLOW, BLUE);
  std::string out;
  out.reserve(64 * 1024);
  for (auto _ : state) {
    out.clear();
    render(&a, b, TermSize{}, Charset::utf8(), out);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out);
}
BENCHMARK(BM_RenderFullChange);

// The first frame: the terminal is cleared and everything is drawn.
void BM_RenderFirstFrame(benchmark::State& state) {
  const Screen b = full_screen('A', YELLOW, BLUE);
  std::string out;
  out.reserve(64 * 1024);
  for (auto _ : state) {
    out.clear();
    render(nullptr, b, TermSize{}, Charset::utf8(), out);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out);
}
BENCHMARK(BM_RenderFirstFrame);

// A scan's frame: only the line count on row 17 has changed.
void BM_RenderCounterChange(benchmark::State& state) {
  Screen a = full_screen('a', LIGHTGRAY, BLACK);
  Screen b = a;
  a.gotoxy(15, 17);
  a.write(("Line number : " + NUM(123456, 6)).view());
  b.gotoxy(15, 17);
  b.write(("Line number : " + NUM(124999, 6)).view());
  std::string out;
  out.reserve(64 * 1024);
  for (auto _ : state) {
    out.clear();
    render(&a, b, TermSize{}, Charset::utf8(), out);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out);
}
BENCHMARK(BM_RenderCounterChange);

}  // namespace
