// The download notice: one message to the downloading user per download.
#include "marune.hpp"

namespace marune {

using namespace kit;

// The lines that are the same in every notice of a run, laid out as the file holds them.
void Marune::prepare_mailback() {
  notice_head_.clear();
  notice_head_.line("Download of files");
  notice_head_.line(HEADER.view());
  notice_head_.line("");
  notice_middle_.clear();
  notice_middle_.line("");
  Text from = "You have download a file from " + BBS;
  notice_middle_.line(from.view());
  notice_tail_.clear();
  notice_tail_.line("");
  notice_tail_.line("If there is something else you want to download");
  notice_tail_.line("Please let me know, and I will se if i can");
  notice_tail_.line("Get it on Internet or another place.");
  notice_tail_.line("");
  Text greetings = "Greetings from " + SYSOP + " @ " + BBS;
  notice_tail_.line(greetings.view());
  notice_tail_.line("/EX");
}

// A notice is its own fields between the prepared lines. Its variable lines are built in
// the notice file's line, cut where a composed text of 255 would be cut.
void Marune::SEND_MAILBACK() {
  // The notice shows the whole rest of the line, where the report shows 12 characters.
  COPY_INTO(FIL, IB, file_column_, 255);
  notices_.add("SP ");
  notices_.add(call());
  notices_.end_line();
  notices_.add_block(notice_head_);
  notices_.add("Hello ");
  notices_.add(call());
  notices_.end_line();
  notices_.add_block(notice_middle_);
  notices_.add("The name of the file(s) is ");
  notices_.add(FIL);
  notices_.add(" and you ");
  notices_.cut(255);
  notices_.end_line();
  notices_.add("downloaded the file on the ");
  notices_.add(DATO);
  notices_.add("  at ");
  notices_.add(TID);
  notices_.cut(255);
  notices_.add(" on port ");
  notices_.add(port());
  notices_.end_line();
  notices_.add_block(notice_tail_);
}

}  // namespace marune
