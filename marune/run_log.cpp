// The run's line in the system log: what was published where, for the sysop who reads
// the journal rather than the board's mail.
#include <string>

#include "cp865.hpp"
#include "marune.hpp"
#include "os_file.hpp"
#include "system_log.hpp"

namespace marune {

using namespace kit;

namespace {

std::string counted(unsigned long long n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

std::string where(const Text& name) {
  return name.length() == 0 ? "standard output" : whole_name(name.view());
}

}  // namespace

// A relative name after the folder it lies in.
std::string whole_name(std::string_view name) {
  std::string s(name);
  if (s.empty() || s[0] != '/') {
    std::string here = host_to_cp865(os::current_folder());
    if (!here.empty()) s = here + (here.back() == '/' ? "" : "/") + s;
  }
  return s;
}

// After the publish: "week 51: 12 downloads, 13 messages published to …/mail.in".
std::string Marune::run_log_line() const {
  const unsigned long long downloads =
      static_cast<uint32_t>(ZGETNR) + static_cast<uint32_t>(YGETNR) +
      static_cast<uint32_t>(XGETNR) + static_cast<uint32_t>(BGETNR) + static_cast<uint32_t>(YDNR);
  // The week as the report names it (a DOS station's week 0 too), not the one after it.
  std::string line = "week " + std::to_string(reported_week_);
  if (!update_) line += " (TEST: the week stays)";
  line += ": " + counted(downloads, "download", "downloads");
  const std::string report = where(YAPPFIL), notices = where(POSTFIL);
  if (report == notices) {
    line += ", " + counted(downloads + 1, "message", "messages") + " published to " + report;
  } else {
    line += "; the report published to " + report + ", " + counted(downloads, "notice", "notices") +
            " to " + notices;
  }
  if (!time_note_.empty()) line += "; " + time_note_;
  return line;
}

// A run that finished a stopped one says so first, so that the journal counts every
// message: "the stopped run finished: 7 messages published; ".
std::string Marune::settled_part() const {
  if (!settled_run_) return std::string();
  return "the stopped run finished: " + counted(settled_messages_, "message", "messages") +
         " published; ";
}

void Marune::log_run() const {
  SYSTEM_LOG(settled_part() + run_log_line());
}

// What a stop by a signal says of this run, as it stands at each step: what is published
// and what the next run does.
std::string Marune::stop_words() const {
  switch (stage_) {
    case Stage::start:
      return "nothing published";
    case Stage::read:
      return "week " + std::to_string(LOGNR) +
             ": nothing published; the next run runs the week again";
    case Stage::committing:
      return run_log_line() +
             " at the publish's commit point: the next run publishes them from marune.run, or, "
             "where the record did not reach the disk, runs the week again; nothing is sent twice";
    case Stage::committed:
      if (record_.state != RecordKeeper::State::pending)
        return run_log_line() + ", perhaps not all: the publish was under way";
      return run_log_line() +
             ", perhaps not all yet: the next run finishes the publish from marune.run and sends "
             "nothing twice";
    case Stage::published:
      return run_log_line() + "; the next run finishes the week's advance from marune.run";
    case Stage::done:
      break;
  }
  return run_log_line();
}

void Marune::at_stage(Stage s) {
  stage_ = s;
  // A stopped run this one finished is out whatever happens next.
  system_log_stop_words(settled_part() + stop_words());
}

}  // namespace marune
