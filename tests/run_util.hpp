#pragma once
// Running a built program end to end: a fresh temporary directory, the input
// on standard input, and the exit status, standard output, standard error and
// peak memory of the run. Shared by the end-to-end tests of csect and
// csect-import.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace csect::testing_util {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended the run, if one did
  bool signalled_with_temporary = false;  // kill_once_temporary: a temporary was there when the signal went
  long max_rss_kib = 0;  // peak resident memory of the run
  std::string out, err;
};

struct Options {
  long fsize_limit = -1;  // RLIMIT_FSIZE in bytes; csect itself must turn SIGXFSZ into EFBIG
  mode_t umask_value = 022;
  bool unprivileged = false;  // run as nobody when the tests run as root (root writes anywhere)
  bool close_stdin = false;
  int kill_after_us = -1;     // SIGKILL the child this long after it starts
  int kill_signal = SIGKILL;  // what kill_after_us and kill_once_temporary send
  // Send kill_signal as soon as a temporary ("*.tmp-*") shows in the run
  // directory (polled); the child starts with SIGINT, SIGTERM and SIGHUP at
  // their default actions, as under a terminal.
  bool kill_once_temporary = false;
  unsigned alarm_s = 60;      // a run that hangs is ended by SIGALRM
  const char* stdin_path = nullptr;  // standard input from this file instead of the input text
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class Workdir {
public:
  Workdir() {
    std::string tmpl = (fs::temp_directory_path() / "csect-e2e-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    fs::create_directory(root_ / "run");
  }
  ~Workdir() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path dir() const { return root_ / "run"; }
  fs::path root() const { return root_; }
  fs::path at(const std::string& name) const { return dir() / name; }

  Result run(const std::string& input, std::vector<std::string> args = {},
             const Options& opt = {}) const {
    return exec(CSECT_BIN, input, std::move(args), opt);
  }

  Result exec(const std::string& bin, const std::string& input, std::vector<std::string> args,
              const Options& opt = {}) const {
    if (opt.stdin_path == nullptr) write_file(root_ / "stdin", input);
    const fs::path in_path = opt.stdin_path == nullptr ? root_ / "stdin" : fs::path(opt.stdin_path);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open(in_path.c_str(), O_RDONLY);
      const int out = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open((root_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (opt.close_stdin) ::close(0);
      if (opt.kill_once_temporary) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
      }
      if (::chdir(dir().c_str()) != 0) ::_exit(127);
      if (opt.unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      ::umask(opt.umask_value);
      ::alarm(opt.alarm_s);
      if (opt.fsize_limit >= 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit lim = {static_cast<rlim_t>(opt.fsize_limit), static_cast<rlim_t>(opt.fsize_limit)};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }
      // CSECT_E2E_WRAPPER runs the binary under an emulator, e.g.
      // "qemu-x86_64 -cpu Nehalem" for a processor without AVX2.
      std::vector<std::string> words;
      if (const char* wrapper = std::getenv("CSECT_E2E_WRAPPER"); wrapper != nullptr) {
        std::istringstream in(wrapper);
        for (std::string word; in >> word;) words.push_back(word);
      }
      words.push_back(bin);
      for (std::string& a : args) words.push_back(a);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    if (opt.kill_after_us >= 0) {
      ::usleep(static_cast<useconds_t>(opt.kill_after_us));
      ::kill(pid, SIGKILL);
    }
    bool temporary_seen = false;
    if (opt.kill_once_temporary) {
      for (int polls = 0; polls < 200000 && !temporary_seen; ++polls) {  // 40 s at most
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir(), ec)) {
          temporary_seen = temporary_seen || e.path().filename().string().find(".tmp-") != std::string::npos;
        }
        if (temporary_seen) {
          ::kill(pid, opt.kill_signal);
          break;
        }
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
          break;  // it ended first
        }
        ::usleep(200);
      }
    }
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    Result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    r.signalled_with_temporary = temporary_seen;
    r.max_rss_kib = usage.ru_maxrss;
    r.out = read_file(root_ / "stdout");
    r.err = read_file(root_ / "stderr");
    return r;
  }

  // Names in the run directory, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  fs::path root_;
};

}  // namespace csect::testing_util
