// Wall time of two commands, run alternately many times so that both see
// the same machine load: prints the median of each in ms, and their ratio.
// Usage: alternate RUNS STDIN_A -- COMMAND_A... -- STDIN_B -- COMMAND_B...
// (STDIN is a file for the command's standard input, or /dev/null.)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Command {
  const char* input;
  std::vector<char*> argv;
};

double run_once(const Command& c) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(c.input, O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
    execvp(c.argv[0], c.argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "alternate: %s failed\n", c.argv[0]);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: alternate RUNS STDIN_A -- COMMAND_A... -- STDIN_B -- COMMAND_B...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  Command cmd[2];
  int i = 2;
  for (Command& c : cmd) {
    c.input = argv[i++];
    if (i >= argc || std::strcmp(argv[i++], "--") != 0) return 2;
    while (i < argc && std::strcmp(argv[i], "--") != 0) c.argv.push_back(argv[i++]);
    c.argv.push_back(nullptr);
    ++i;  // the "--" between the two commands
  }
  std::vector<double> a, b;
  for (int r = 0; r < runs; ++r) {  // each first in every other round
    if (r % 2 == 0) {
      a.push_back(run_once(cmd[0]));
      b.push_back(run_once(cmd[1]));
    } else {
      b.push_back(run_once(cmd[1]));
      a.push_back(run_once(cmd[0]));
    }
  }
  const double ma = median(a), mb = median(b);
  std::printf("%.2f %.2f %.2f\n", ma, mb, ma / mb);
  return 0;
}
