#pragma once
// A vandrel compare stopped from outside: started in a folder of its own,
// signalled once it is under way, and waited for, so that the tests of a
// stop check what it left rather than repeat how to make one.

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"

namespace vandrel::test {

struct StoppedCompare {
  bool exited = false;  // by exit, not killed by the signal
  int status = 0;       // the exit status, or the signal that ended it
  std::string out, err;
};

// Runs `vandrel args...` in `dir`, its standard output and error in
// out.txt and err.txt there; sends `signal` once `started()` holds (at most
// 60 s on) and `settle` later; waits for it. `exited` is false too when it
// could not be started or waited for.
inline StoppedCompare stop_compare(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                   int signal, const std::function<bool()>& started,
                                   std::chrono::milliseconds settle = std::chrono::milliseconds(0)) {
  const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
  const std::string binary = vandrel_binary().string();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  StoppedCompare result;
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
      ::_exit(127);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  for (int tries = 0; tries < 6000 && !started(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(settle);
  ::kill(pid, signal);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return result;
  result.exited = WIFEXITED(status);
  result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

}  // namespace vandrel::test
#endif
