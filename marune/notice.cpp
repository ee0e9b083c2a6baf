// The download notice: one message to the downloading user per download.
#include "marune.hpp"

namespace marune {

using namespace kit;

void Marune::SEND_MAILBACK() {
  // The notice shows the whole rest of the line, where the report shows 12 characters.
  FIL = COPY(IB, IB[14] == 'Y' && IB[15] == 'D' ? 17 : 19, 255);
  blank_line_ends(FIL);
  POST.writeln("SP " + CALL());
  POST.writeln("Download of files");
  POST.writeln(HEADER);
  POST.writeln();
  POST.writeln("Hello " + CALL());
  POST.writeln();
  POST.writeln("You have download a file from " + BBS);
  POST.writeln("The name of the file(s) is " + FIL + " and you ");
  POST.write("downloaded the file on the " + DATO + "  at " + TID);
  POST.write(" on port ");
  POST.writeln(PORT());
  POST.writeln();
  POST.writeln("If there is something else you want to download");
  POST.writeln("Please let me know, and I will se if i can");
  POST.writeln("Get it on Internet or another place.");
  POST.writeln();
  POST.writeln("Greetings from " + SYSOP + " @ " + BBS);
  POST.writeln("/EX");
}

}  // namespace marune
