// Line files: reading a big log a line at a time, and writing the report's lines.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.hpp"
#include "linefile.hpp"

namespace {

constexpr int kLines = 100000;

void read_all(benchmark::State& state, const std::string& bytes, int lines) {
  bench::ScratchFile file(bytes);
  const kit::Text name(std::string_view(file.name()));
  auto in = std::make_unique<kit::LineFile>();  // 64 KiB of buffer: not on the stack
  kit::Text line;
  for (auto _ : state) {
    in->open_read(name);
    while (!in->eof()) {
      in->read_line(line);
      benchmark::DoNotOptimize(line);
    }
    in->close();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Log lines of about 30 characters, as most of a board log is.
void BM_ReadLogLines(benchmark::State& state) {
  read_all(state, bench::log_lines(kLines), kLines);
}
BENCHMARK(BM_ReadLogLines);

// Lines longer than a text holds: the rest of each is passed over.
void BM_ReadLongLines(benchmark::State& state) {
  std::string line(400, 'x');
  line += "\r\n";
  std::string bytes;
  for (int i = 0; i < kLines / 10; ++i)
    bytes += line;
  read_all(state, bytes, kLines / 10);
}
BENCHMARK(BM_ReadLongLines);

// The report's and the notices' lines: short writes gathered into big blocks.
void BM_WriteLines(benchmark::State& state) {
  bench::ScratchFile file("");
  const kit::Text name(std::string_view(file.name()));
  auto out = std::make_unique<kit::LineFile>();
  const kit::Text text = "On   2m 1200  Call = QX2ABC  File : TOOLS/PKZ204 Date = 02-06";
  for (auto _ : state) {
    out->open_write(name);
    for (int i = 0; i < kLines; ++i)
      out->writeln(text);
    out->close();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * kLines * (text.length() + 2));
}
BENCHMARK(BM_WriteLines);

}  // namespace
