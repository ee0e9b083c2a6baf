// The download notice: one message to the downloading user per download.
#include "marune.hpp"

namespace marune {

using namespace kit;

// Each line is built straight in the notice file's line, cut where a composed text of 255
// would be cut, and written once.
void Marune::SEND_MAILBACK() {
  // The notice shows the whole rest of the line, where the report shows 12 characters.
  FIL = COPY(IB, FILCOL, 255);
  POST.add("SP ");
  POST.add(CALL());
  POST.end_line();
  POST.line("Download of files");
  POST.line(HEADER);
  POST.line("");
  POST.add("Hello ");
  POST.add(CALL());
  POST.end_line();
  POST.line("");
  POST.add("You have download a file from ");
  POST.add(BBS);
  POST.cut(255);
  POST.end_line();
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
  POST.line("");
  POST.line("If there is something else you want to download");
  POST.line("Please let me know, and I will se if i can");
  POST.line("Get it on Internet or another place.");
  POST.line("");
  POST.add("Greetings from ");
  POST.add(SYSOP);
  POST.add(" @ ");
  POST.add(BBS);
  POST.cut(255);
  POST.end_line();
  POST.line("/EX");
}

}  // namespace marune
