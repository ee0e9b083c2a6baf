// Keyboard line input, keyboard reads, the break key and the run-time stop, through whole
// kit sessions.
#include <gtest/gtest.h>

#include "testing.hpp"
#include "utility.hpp"

namespace kit {
namespace {

using testing::run_session;
using testing::Session;

// The session bodies take no arguments and return nothing, so they leave what they read here for
// the tests to check.
Text g_line, g_second;
NumberRead g_num;

void read_one_line() {
  READLN(g_line);
}

// Codes 8, 19 and 127 erase one character, 27 and 1 the whole line, and other control codes such
// as 3 or 0 do nothing. The literals before "de" are split because a hex escape would take d and e
// as further digits. The string with the NUL is given its length, or it would end at once.
TEST(LineInput, EditingKeys) {
  struct Case {
    std::string keys;
    std::string want;
  } cases[] = {
      {"abc\r", "abc"},
      {"abc\x08\x08x\r", "ax"},
      {"abc\x13x\r", "abx"},
      {"abc\x7f\r", "ab"},
      {"abc\x1b"
       "de\r",
       "de"},
      {"abc\x01"
       "de\r",
       "de"},
      {"a\x03\x1a\x02z\r", "az"},
      {"\r", ""},
      {"ab\nxx", "ab"},
      {"ab\r\nxx", "ab"},
      {std::string("\0H\r", 3), "H"},
      {"\xC3\xA6\xC3\xB8\r", "\x91\x9b"},
  };
  for (const Case& c : cases) {
    auto o = run_session(Session{{}, c.keys}, read_one_line);
    EXPECT_EQ(o.status, 0) << c.keys;
    EXPECT_EQ(g_line.str(), c.want) << c.keys;
  }
}

// Each erase writes a backspace, a blank and a backspace, so only "a" is left on row 1. Enter then
// moves the cursor to the start of row 2.
TEST(LineInput, EchoAndErase) {
  auto o = run_session(Session{{}, "abc\x08\x08\r"}, read_one_line);
  EXPECT_EQ(o.row(1), "a");
  EXPECT_EQ(o.screen.wherey(), 2);
  EXPECT_EQ(o.screen.wherex(), 1);
}

// The last four of the 130 characters are dropped, but Enter is still accepted on a full line.
TEST(LineInput, HoldsAt126Characters) {
  auto o = run_session(Session{{}, std::string(130, 'k') + "\r"}, read_one_line);
  EXPECT_EQ(g_line.length(), 126);
}

void read_two_lines() {
  READLN(g_line);
  READLN(g_second);
}

// Re-entry goes by position, not from the start. After "X" two Ctrl-D give the second and third
// letters of "hello"; after "ab" Ctrl-F gives everything from the third on. At "hi!!" the line is
// already longer than "hi", so nothing is added.
TEST(LineInput, CtrlDAndCtrlFReenterThePreviousLine) {
  run_session(Session{{}, "hello\rX\x04\x04\r"}, read_two_lines);
  EXPECT_EQ(g_second, "Xel");
  run_session(Session{{}, "hello\rab\x06\r"}, read_two_lines);
  EXPECT_EQ(g_second, "abllo");
  run_session(Session{{}, "\x06\x04z\rq\r"}, read_two_lines);  // nothing before the first line
  EXPECT_EQ(g_line, "z");
  run_session(Session{{}, "hi\rhi!!\x04\r"}, read_two_lines);  // nothing beyond its end
  EXPECT_EQ(g_second, "hi!!");
}

void text_then_line() {
  READ_TEXT(g_line);
  READLN(g_second);
}

// READ_TEXT stops before the CR of "name". READLN then finds only that CR and delivers an empty
// line, without asking for "more".
TEST(LineInput, TextWithoutLineEndLeavesItForTheNextRead) {
  auto o = run_session(Session{{}, "name\rmore\r"}, text_then_line);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(g_line, "name");
  EXPECT_EQ(g_second, "");
}

void read_number() {
  g_num = READ_NUMBER();
}

// Empty lines and blanks before the number are skipped, and a blank may end it. A dollar sign
// starts a hexadecimal number, so $1F is 31. "4x" fails with value 0, and the session still ends
// with status 0.
TEST(LineInput, NumberRead) {
  struct Case {
    std::string keys;
    bool ok;
    LongInt value;
  } cases[] = {
      {"42 and more\r", true, 42}, {"\r\r  7\r", true, 7}, {"4x\r", false, 0},
      {"$1F\r", true, 31},         {"-3\r", true, -3},     {"99999\r", true, 99999},
  };
  for (const Case& c : cases) {
    auto o = run_session(Session{{}, c.keys}, read_number);
    EXPECT_EQ(o.status, 0) << c.keys;
    EXPECT_EQ(g_num.ok, c.ok) << c.keys;
    EXPECT_EQ(g_num.value, c.value) << c.keys;
  }
}

void number_then_line() {
  g_num = READ_NUMBER();
  READLN(g_line);
}

// "rest" is thrown away with its line end, so READLN has to take a new line.
TEST(LineInput, NumberReadDiscardsTheRestOfItsLine) {
  run_session(Session{{}, "5 rest\rnext\r"}, number_then_line);
  EXPECT_EQ(g_num.value, 5);
  EXPECT_EQ(g_line, "next");
}

// The loop has no exit of its own; only the break key or the end of the input ends the session.
void forever_writing() {
  for (;;) {
    GOTOXY(1, 5);
    WRITE("busy");
    READLN(g_line);
  }
}

// "busy" is written from column 1, the typed "ab" is echoed behind it, and the break adds its mark
// at the cursor.
TEST(BreakKey, EndsWith255AndCaret) {
  auto o = run_session(Session{{}, "ab\x1c"}, forever_writing);
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.row(5), "busyab^C");
  // The end of piped input acts as the break key, so a script never hangs.
  o = run_session(Session{{}, "line\r"}, forever_writing);
  EXPECT_EQ(o.status, 255);
}

void halts() {
  WRITE("bye");
  HALT(1);
}

void missing_file() {
  GOTOXY(1, 3);
  WRITE("hello");
  LineFile f;
  f.open_read(Text("surely-not-here"));
}

// A stop with a nonzero status sends the last screen's text to standard error, so "bye" appears
// there and standard output stays empty. The run-time stop puts its message on standard output
// instead.
TEST(ProgramEnds, OwnStopAndRuntimeStop) {
  auto o = run_session(Session{}, halts);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "bye\n");
  testing::ScratchDir dir;
  o = run_session(Session{}, missing_file);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out.substr(0, 21), "Runtime error 002 at ");
  // The prefix takes 21 characters and the ending 3, which leaves 9 for the place of the error.
  EXPECT_EQ(o.out.size(), 33u);
  EXPECT_EQ(o.out.substr(o.out.size() - 3), ".\r\n");
}

void show_args() {
  g_line = PARAMSTR(1);
  g_second = PARAMSTR(2);
}

// The program's own name is left out. Tabs, outer blanks and an empty argument survive as they
// are, while UTF-8 becomes code page 865: C3 A6 turns into 91. Asking for an argument that was not
// given yields an empty text.
TEST(CommandLine, EachArgumentIsTakenWhole) {
  char a0[] = "prog", a1[] = "one\ttwo", a2[] = "\xC3\xA6", a3[] = "", a4[] = " my file.cfg ";
  char* argv[] = {a0, a1, a2, a3, a4};
  auto words = command_words(5, argv);
  EXPECT_EQ(words, (std::vector<std::string>{"one\ttwo", "\x91", "", " my file.cfg "}));
  run_session(Session{{"only"}, ""}, show_args);
  EXPECT_EQ(g_line, "only");
  EXPECT_EQ(g_second, "");
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

// The name is what follows the last slash. When nothing follows it, or the command is empty or
// null, the fallback name is used.
TEST(CommandLine, TheProgramsNameIsTheCommandsBaseName) {
  EXPECT_EQ(program_name_of("/usr/bin/marune"), "marune");
  EXPECT_EQ(program_name_of("./tessil"), "tessil");
  EXPECT_EQ(program_name_of("kolvert"), "kolvert");
  EXPECT_EQ(program_name_of(""), kFallbackProgramName);
  EXPECT_EQ(program_name_of("dir/"), kFallbackProgramName);
  EXPECT_EQ(program_name_of(nullptr), kFallbackProgramName);
}

}  // namespace
}  // namespace kit
