// Runs a command to its end and prints its wall time in seconds, its peak memory (max RSS
// in KiB: its own, or for a shell pipeline that of its largest process) and its exit
// status, on one line. Small on purpose: a child's peak memory counts what it held before
// it started the command, so the runner must not be a big process itself.
//
//     bench_measure [-o FILE] command [args...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* out_name = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    out_name = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: bench_measure [-o FILE] command [args...]\n");
    return 2;
  }
  double start = now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "bench_measure: %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 2;
    }
  }
  double seconds = now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!out_name) {
    std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, code);
    return 0;
  }
  // Written whole under another name and then renamed, so a reader never sees half of it.
  static char tmp[4096];
  std::snprintf(tmp, sizeof tmp, "%s.tmp", out_name);
  FILE* out = std::fopen(tmp, "w");
  if (!out) {
    std::perror(tmp);
    return 2;
  }
  std::fprintf(out, "%.6f %ld %d\n", seconds, usage.ru_maxrss, code);
  if (std::fclose(out) != 0 || std::rename(tmp, out_name) != 0) {
    std::perror(out_name);
    return 2;
  }
  return 0;
}
