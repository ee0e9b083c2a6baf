// Live figures against the writes they stand for: GOTOXY, WRITE of the label, WRITE of
// NUM and a line end. Whenever anyone looks, the screen must be the same either way.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "backend.hpp"
#include "program.hpp"
#include "render.hpp"
#include "testing.hpp"
#include "utility.hpp"

namespace kit {
namespace {

struct Place {
  int col, row;
  FigureLabel label;
  int width;
  bool line_end;
};

// The programs' figures, and the places where a figure cannot stay lazy or overlaps another.
const Place kPlaces[] = {
    {15, 17, "Line number : ", 6, true},
    {15, 18, "Connects    : ", 6, true},
    {15, 17, "Number of ID : ", 6, false},  // the same place, another label
    {15, 17, "Writing of ID : ", 6, false},
    {22, 17, "", 2, false},    // inside the first ones
    {70, 9, "ab", 3, false},   // a long number reaches column 80 and wraps
    {66, 9, "wide", 0, true},  // overlaps the one before
    {1, 25, "Z", 4, true},     // the line end scrolls
    {75, 25, "x", 2, false},   // a long number wraps and scrolls
    {1, 1, "", 1, false},
    {0, 5, "off", 2, false},  // GOTOXY off the screen: written at the cursor
    {10, 26, "off", 2, true},
    {5, 12, "big field ", 40, false},
};

void eager(Screen& s, const Place& f, int32_t value) {
  s.gotoxy(f.col, f.row);
  s.write(std::string_view(f.label.text(), f.label.size()));
  s.write(NUM(value, f.width).view());
  if (f.line_end) s.line_end();
}

std::string cells_of(const Screen& s) {
  std::string out;
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kCols; ++c) {
      out += static_cast<char>(s.at(c, r).ch);
      out += static_cast<char>(s.at(c, r).attr);
    }
  return out;
}

TEST(Figure, NumberTextIsNums) {
  const int32_t values[] = {0,       7,      -7,      99999,      999999,
                            1000000, -99999, -100000, 2147483647, -2147483647 - 1};
  for (int width : {0, 1, 2, 6, 11, 12, 255, 300}) {
    for (int32_t v : values) {
      char buf[256];
      int start = figure_number(v, width, buf);
      EXPECT_EQ(std::string(buf + start, 256 - start), NUM(v, width).str()) << v << " " << width;
    }
  }
}

// A random mix of figure updates and every other screen operation, the same on two
// screens: one written eagerly, one through figures. The cursor, the attribute and the
// bells must agree after every step; cells, rows, frames and copies at random moments.
TEST(Figure, SameAsTheWritesAtEveryLook) {
  std::mt19937 rng(1913);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int nplaces = static_cast<int>(std::size(kPlaces));
  for (int round = 0; round < 60; ++round) {
    Screen e, l;
    Screen e_shown, l_shown;  // what a terminal shows of each, after the last frame
    bool drawn = false;
    int32_t counters[std::size(kPlaces)] = {};
    // Most rounds use the programs' figures only, so that they stay lazy for long.
    const int specs_in_use = round % 3 == 0 ? nplaces : 2 + round % 4;
    for (int step = 0; step < 3000; ++step) {
      const int op = pick(0, 99);
      if (op < 70) {
        const int i = pick(0, specs_in_use - 1);
        int32_t v;
        switch (pick(0, 9)) {
          case 0:
            v = static_cast<int32_t>(rng());  // any length, negative too
            break;
          case 1:
            v = pick(-120, 120);
            break;
          case 2:
            v = counters[i] = 999990 + pick(0, 20);  // about to grow a digit, or shrink
            break;
          default:
            v = ++counters[i];
        }
        eager(e, kPlaces[i], v);
        l.figure(kPlaces[i].col, kPlaces[i].row, kPlaces[i].label, v, kPlaces[i].width,
                 kPlaces[i].line_end);
      } else if (op < 76) {
        std::string text;
        const char alphabet[] = "ab c\x07\x08\n\r";
        for (int n = pick(0, 30); n > 0; --n)
          text += alphabet[pick(0, 8)];
        e.write(text);
        l.write(text);
      } else if (op < 82) {
        const int col = pick(0, 81), row = pick(0, 26);
        e.gotoxy(col, row);
        l.gotoxy(col, row);
      } else if (op < 86) {
        const int c = pick(0, 31);
        e.textcolor(c), l.textcolor(c);
        const int b = pick(0, 7);
        e.textbackground(b), l.textbackground(b);
      } else if (op < 88) {
        e.clreol(), l.clreol();
      } else if (op < 89) {
        e.clrscr(), l.clrscr();
      } else if (op < 91) {
        e.line_end(), l.line_end();
      } else if (op < 94) {
        const int r = pick(1, 25);
        ASSERT_EQ(e.row_text(r), l.row_text(r)) << round << " " << step;
      } else if (op < 96) {
        // A frame: the terminal's bytes from what it showed before.
        std::string fe, fl;
        render(drawn ? &e_shown : nullptr, e, {}, Charset::utf8(), fe);
        render(drawn ? &l_shown : nullptr, l, {}, Charset::utf8(), fl);
        ASSERT_EQ(fe, fl) << round << " " << step;
        e_shown = e, l_shown = l;
        drawn = true;
      } else if (op < 97) {
        const Screen copy = l;  // a copy taken unformatted formats on its own
        ASSERT_EQ(cells_of(copy), cells_of(e)) << round << " " << step;
      } else {
        ASSERT_EQ(cells_of(l), cells_of(e)) << round << " " << step;
        ASSERT_EQ(screen_dump(l), screen_dump(e));
      }
      ASSERT_EQ(l.wherex(), e.wherex()) << round << " " << step;
      ASSERT_EQ(l.wherey(), e.wherey()) << round << " " << step;
      ASSERT_EQ(l.TEXTATTR, e.TEXTATTR);
      ASSERT_EQ(l.take_bells(), e.take_bells());
    }
    ASSERT_EQ(screen_dump(l), screen_dump(e)) << round;
  }
}

TEST(Figure, EveryUpdateIsAChangeForTheBackend) {
  Screen s;
  uint64_t v = s.version();
  s.figure(15, 17, "n : ", 1, 6, true);
  EXPECT_GT(s.version(), v);
  v = s.version();
  s.figure(15, 17, "n : ", 2, 6, true);  // the quick path
  EXPECT_GT(s.version(), v);
}

// Sees the screen every third change, as a terminal would draw a frame.
class SamplingBackend : public Backend {
 public:
  void changed(const Screen& s) override { seen += s.row_text(17).substr(14, 20) + "|"; }
  int changes_per_look() const override { return 3; }
  std::string seen;
};

void count_to_seven() {
  for (int n = 1; n <= 7; ++n)
    SHOW_FIGURELN(15, 17, "Line number : ", n, 6);
}

TEST(Figure, TheBackendSeesTheFiguresMove) {
  SamplingBackend backend;
  ScriptKeys keys("");
  RunSetup setup;
  setup.backend = &backend;
  setup.keys = &keys;
  Screen last;
  EXPECT_EQ(run(setup, count_to_seven, &last), 0);
  EXPECT_EQ(backend.seen, "Line number :      1|Line number :      4|Line number :      7|");
  EXPECT_EQ(last.wherey(), 18);
}

// Hears only of buffer fills: the console itself never tells it of a change.
class FillBackend : public Backend {
 public:
  void changed(const Screen& s) override {
    ++calls;
    last_row = s.row_text(17).substr(14, 21);
  }
  int changes_per_look() const override { return 1 << 30; }
  int calls = 0;
  std::string last_row;
};

// A count, then a long read without a console call, as in TESSIL's load pass.
void count_then_read() {
  SHOW_FIGURE(15, 17, "Number of ID : ", 42, 6);
  LineFile f;
  f.open_read(Text("big"));
  Text line;
  while (!f.eof())
    f.read_line(line);
  f.close();
}

TEST(Figure, ALongReadLetsTheBackendDrawAtEveryBufferFill) {
  testing::ScratchDir dir;
  std::string big;
  while (big.size() < 300 * 1024)
    big += "30418_Q2MAIL\r\n";
  testing::ScratchDir::write("big", big);
  FillBackend backend;
  ScriptKeys keys("");
  RunSetup setup;
  setup.backend = &backend;
  setup.keys = &keys;
  EXPECT_EQ(run(setup, count_then_read), 0);
  EXPECT_GE(backend.calls, 300 / 64);  // the buffer holds 64 KiB
  EXPECT_EQ(backend.last_row, "Number of ID :     42");
}

// The break key at a figure acts where the figure would have been written.
void break_then_figure() {
  SHOW_FIGURELN(15, 17, "Line number : ", 1, 6);
  request_break();
  SHOW_FIGURELN(15, 18, "Connects    : ", 5, 6);
}
void break_then_writes() {
  GOTOXY(15, 17);
  WRITE("Line number : ");
  WRITELN(NUM(1, 6));
  request_break();
  GOTOXY(15, 18);
  WRITE("Connects    : ");
  WRITELN(NUM(5, 6));
}

TEST(Figure, BreakKeyAsWithTheWrites) {
  auto lazy = testing::run_session({}, break_then_figure);
  auto plain = testing::run_session({}, break_then_writes);
  EXPECT_EQ(lazy.status, 255);
  EXPECT_EQ(screen_dump(lazy.screen), screen_dump(plain.screen));
  EXPECT_EQ(lazy.text_at(15, 18, 2), "^C");
}

}  // namespace
}  // namespace kit
