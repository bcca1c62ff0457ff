// The progress line on a real pseudo-terminal, and the transcript that
// stays byte for byte what it was whenever standard output is not one.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"

using vandrel::test::TempDir;

namespace {

struct Captured {
  int status = -1;
  std::string out;       // standard output (the terminal's text when it is one)
  std::string terminal;  // what reached the terminal
  double seconds = 0;
};

// Runs vandrel with standard output and/or standard error on a
// pseudo-terminal and the other on a pipe; standard input is /dev/null.
Captured run_with_terminal(const std::vector<std::string>& args, bool out_tty, bool err_tty) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> storage{vandrel::test::vandrel_binary().string()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out_tty ? slave : out_pipe[1], 1);
    dup2(err_tty ? slave : out_pipe[1], 2);
    close(master);
    close(out_pipe[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  close(out_pipe[1]);
  Captured c;
  bool term_open = true, pipe_open = true;
  char buf[4096];
  while (term_open || pipe_open) {
    pollfd fds[2] = {{master, POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
    if (poll(fds, 2, 30000) <= 0) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].revents == 0 || (k == 0 ? !term_open : !pipe_open)) continue;
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) (k == 0 ? c.terminal : c.out).append(buf, static_cast<std::size_t>(n));
      else (k == 0 ? term_open : pipe_open) = false;  // EIO on the terminal once the child is gone
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(master);
  close(out_pipe[0]);
  return c;
}

// Drawings of the progress line: a carriage return that a terminal's own
// line end (CR LF) does not explain.
long drawings(const std::string& s) {
  long n = 0;
  for (std::size_t k = 0; k < s.size(); ++k) n += s[k] == '\r' && (k + 1 == s.size() || s[k + 1] != '\n') ? 1 : 0;
  return n;
}

std::string transcript(int n) {
  std::string t;
  for (int r = 1; r <= n; ++r) t += "matrix " + std::to_string(r) + "\n";
  return t;
}

std::vector<std::string> args_for(const TempDir& dir, std::vector<std::string> more = {}) {
  std::vector<std::string> a = {"-P", "3000", "-A", "3000", "-L", "150000", "--seed", "4", "-n", "120", "-j", "2",
                                "-o", dir.path().string()};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

}  // namespace

TEST(ProgressTerminal, OneLineUpdatedInPlaceOnATerminal) {
  TempDir dir;
  const Captured c = run_with_terminal(args_for(dir), true, true);
  ASSERT_EQ(c.status, 0) << c.terminal;
  EXPECT_EQ(c.terminal.find("matrix "), std::string::npos) << "the line takes the place of the matrix lines";
  EXPECT_NE(c.terminal.find("\r120/120 replicates  "), std::string::npos) << c.terminal;
  EXPECT_EQ(c.terminal.substr(c.terminal.size() - 2), "\r\n") << "the line is ended once, at the end";
  EXPECT_GE(drawings(c.terminal), 2);
  EXPECT_LE(drawings(c.terminal), 10 * c.seconds + 3) << "at most ten drawings a second, over " << c.seconds << " s";
  // Every drawing shows the count, elapsed time and, once a replicate is done, rate and time left.
  EXPECT_NE(c.terminal.find(" elapsed"), std::string::npos);
  EXPECT_NE(c.terminal.find("/s"), std::string::npos);
}

TEST(ProgressTerminal, OffATerminalTheTranscriptIsUnchanged) {
  TempDir piped;
  const auto res = vandrel::test::run_vandrel(args_for(piped));
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, transcript(120));
  EXPECT_EQ(res.err, "");

  // Standard output to a file or pipe, standard error on a terminal: the
  // transcript as it was, and the line on the terminal.
  TempDir mixed;
  const Captured c = run_with_terminal(args_for(mixed), false, true);
  ASSERT_EQ(c.status, 0) << c.terminal;
  EXPECT_EQ(c.out, transcript(120));
  EXPECT_NE(c.terminal.find("\r120/120 replicates"), std::string::npos) << c.terminal;
}

TEST(ProgressTerminal, QuietSilencesBoth) {
  TempDir dir;
  const Captured c = run_with_terminal(args_for(dir, {"-q"}), true, true);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.terminal, "");
  TempDir mixed;
  const Captured m = run_with_terminal(args_for(mixed, {"-q"}), false, true);
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(m.terminal, "");
}
