// The download notice: one message to the downloading user per download.
#include "marune.hpp"

namespace marune {

using namespace kit;

// The lines that are the same in every notice of a run, laid out as the file holds them.
void Marune::FORBERED_MAILBACK() {
  MAIL_HOVED.clear();
  MAIL_HOVED.line("Download of files");
  MAIL_HOVED.line(HEADER.view());
  MAIL_HOVED.line("");
  MAIL_MIDTE.clear();
  MAIL_MIDTE.line("");
  Text from = "You have download a file from " + BBS;
  MAIL_MIDTE.line(from.view());
  MAIL_HALE.clear();
  MAIL_HALE.line("");
  MAIL_HALE.line("If there is something else you want to download");
  MAIL_HALE.line("Please let me know, and I will se if i can");
  MAIL_HALE.line("Get it on Internet or another place.");
  MAIL_HALE.line("");
  Text greetings = "Greetings from " + SYSOP + " @ " + BBS;
  MAIL_HALE.line(greetings.view());
  MAIL_HALE.line("/EX");
}

// A notice is its own fields between the prepared lines. Its variable lines are built in
// the notice file's line, cut where a composed text of 255 would be cut.
void Marune::SEND_MAILBACK() {
  // The notice shows the whole rest of the line, where the report shows 12 characters.
  COPY_INTO(FIL, IB, FILCOL, 255);
  POST.add("SP ");
  POST.add(CALL());
  POST.end_line();
  POST.add_block(MAIL_HOVED);
  POST.add("Hello ");
  POST.add(CALL());
  POST.end_line();
  POST.add_block(MAIL_MIDTE);
  POST.add("The name of the file(s) is ");
  POST.add(FIL);
  POST.add(" and you ");
  POST.cut(255);
  POST.end_line();
  POST.add("downloaded the file on the ");
  POST.add(DATO);
  POST.add("  at ");
  POST.add(TID);
  POST.cut(255);
  POST.add(" on port ");
  POST.add(PORT());
  POST.end_line();
  POST.add_block(MAIL_HALE);
}

}  // namespace marune
