// Start-up (help, or the name of the file and its loading), the command loop and the quit.
#include <memory>

#include "kolvert.hpp"
#include "options.hpp"

namespace kolvert {
void Kolvert::help_text() {
  const char* const rows[kHelpRows] = {
      nullptr,
      "",
      "",
      "",
      " This Program are Made By Vostik/Hadrel to Make changing af CFG",
      " files for Brannox.",
      "",
      nullptr,
      "",
      " This Program run seperate from Brannox",
      "",
      "",
      " The Program Starts Like This :",
      "",
      " KOLVERT.exe  or KOLVERT.exe <cfgfile>.<ext>.",
      "",
      "",
      " Questions and bug reports: see the README that comes with this suite.",
  };
  for (int r = 0; r < kHelpRows; ++r)
    if (rows[r]) help_rows_[r] = rows[r];
  help_rows_[0] = " " + HEADER;
  help_rows_[7] = " KOLVERT " + VERNR + " can EDIT/ADD/DELETE and Save CFG files.";
}

// The usage block after the help text.
constexpr std::string_view kUsage[] = {
    "Usage: kolvert [FILE | /? | -h | --help | --version]",
    "",
    "  FILE           the swap-exception file to edit; asked for when not given,",
    "                 and an empty answer is Brannox.Cfg",
    "  /?             the help screen",
    "  -h, --help     this text",
    "      --version  the title line, the suite's version and the licence",
    "",
    "The manual: man kolvert",
};

// Nothing is read, written or drawn for these. Any other word is a file name, as ever.
void Kolvert::answer_options() {
  kit::ANSWER_OPTION({"kolvert", help_rows_, kUsage, HEADER});
}

void Kolvert::main() {
  ANTCFG = 0;
  VERNR = "v. 1.4";
  VERDATE = " 26. August 1996";
  HEADER = "Update of CFG file " + VERNR + "  " + VERDATE + "  Teodric  Hadrel/Vostik";
  help_text();
  answer_options();
  if (kit::PARAMSTR(1) == "/?") help_screen();
  kit::CLRSCR();
  if (kit::PARAMSTR(1).empty()) {
    kit::GOTOXY(1, 1);
    kit::WRITELN(HEADER);
    kit::GOTOXY(10, 5);
    kit::WRITE("What is the name of the CFG file ? ");
    // The line end stays waiting; the first command prompt takes it as an empty answer.
    kit::READ_TEXT(NYFIL);
    CFGFIL = NYFIL;
  } else {
    CFGFIL = kit::PARAMNAME(1);
  }
  if (CFGFIL.empty()) CFGFIL = "Brannox.Cfg";
  INDLAES_CFG();
  command_loop();
  quit();
}

// Rows 1 to 4 stand on the red bar's colours, the rest in black on light gray.
void Kolvert::help_screen() {
  kit::TEXTCOLOR(kit::BLACK);
  kit::TEXTBACKGROUND(kit::LIGHTGRAY);
  kit::CLRSCR();
  red_bar();
  for (int r = 0; r < kHelpRows; ++r) {
    if (r == 4) {
      kit::TEXTCOLOR(kit::BLACK);
      kit::TEXTBACKGROUND(kit::LIGHTGRAY);
    }
    kit::WRITELN(help_rows_[r]);
  }
  for (int i = 0; i < 10; ++i) {
    kit::WRITE(kit::CHR(7));
    kit::DELAY(1000);
  }
  kit::WRITELN();
  kit::GOTOXY(2, 24);
  kit::WRITE(" Press <Enter> for clear Screen");
  kit::READLN();
  kit::TEXTCOLOR(kit::WHITE);
  kit::TEXTBACKGROUND(kit::BLACK);
  kit::CLRSCR();
  kit::HALT(1);
}

void Kolvert::command_loop() {
  do {
    UDSKRIV_SCR();
    if (SVAR == "D") {
      DELETE_CFG();
    } else if (SVAR == "A") {
      ADD_CFG();
    } else if (SVAR == "E") {
      EDIT_CFG();
    } else if (SVAR == "S") {
      save();
    }
  } while (!(SVAR == "Q"));
}

// Quitting saves nothing and asks nothing. After a failed save that no save has mended,
// the run ends with that save's code.
void Kolvert::quit() {
  kit::TEXTCOLOR(kit::WHITE);
  kit::TEXTBACKGROUND(kit::BLACK);
  kit::CLRSCR();
  if (save_error_ != 0) kit::HALT(save_error_);
}

void body() {
  auto program = std::make_unique<Kolvert>();
  program->main();
}

}  // namespace kolvert
