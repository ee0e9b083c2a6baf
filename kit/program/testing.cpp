/*
 * Runs a program body on scripted keys and an in-memory backend, and returns its status, final
 * screen and output as one Outcome. The log sink binds a datagram socket and names it in
 * KIT_SYSTEM_LOG, a process-wide variable, so it must exist before the runs it observes; their
 * lines queue until lines() drains them.
 */
#include "testing.hpp"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "keys.hpp"

namespace kit::testing {
namespace {

class CapturingBackend : public HeadlessBackend {
 public:
  std::string out, err;

 protected:
  int write_out(std::string_view s) override {
    out += s;
    return 0;
  }
  void write_err(std::string_view s) override { err += s; }
};

}  // namespace

std::string Outcome::row(int r) const {
  std::string s = screen.row_text(r);
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

std::string Outcome::text_at(int col, int r, int n) const {
  // Columns count from 1, substr from 0: col 3 with n 2 takes offsets 2 and 3.
  return screen.row_text(r).substr(col - 1, n);
}

Outcome run_session(const Session& s, void (*body)()) {
  CapturingBackend backend;
  ScriptKeys keys(s.keys);
  RunSetup setup;
  setup.args = s.args;
  setup.backend = &backend;
  setup.keys = &keys;
  setup.no_delay = true;
  setup.unattended = s.unattended;
  setup.program = s.program;
  Outcome o;
  o.status = run(setup, body, &o.screen);
  o.out = backend.out;
  o.err = backend.err;
  return o;
}

SystemLogSink::SystemLogSink() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kit-log-XXXXXX").string();
  // mkdtemp fills in the X's in place, so tmpl must be writable.
  folder_ = mkdtemp(tmpl.data());
  path_ = folder_ + "/log";
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::strncpy(at.sun_path, path_.c_str(), sizeof at.sun_path - 1);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::setenv("KIT_SYSTEM_LOG", path_.c_str(), 1);
}

SystemLogSink::~SystemLogSink() {
  ::unsetenv("KIT_SYSTEM_LOG");
  ::close(fd_);
  // Passing ec keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::vector<std::string> SystemLogSink::lines() {
  std::vector<std::string> got;
  char buf[2048];
  // An empty queue gives -1 at once and ends the loop; an empty datagram gives 0 and is kept.
  for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) >= 0;)
    got.emplace_back(buf, static_cast<size_t>(n));
  return got;
}

}  // namespace kit::testing
