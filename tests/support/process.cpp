/*
 * Starts a child program on POSIX systems with redirected standard streams, collects what it
 * writes, and turns how it ended into one status number. The general runner feeds input and drains
 * both outputs in one poll loop, then reaps the child. The second runner counts lines on a small
 * output pipe, disturbs the child at a chosen line and gathers standard error afterwards. Both
 * close the parent's copies of the child's write ends before reading, since end of file is what
 * tells them that the output is over.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vandrel::test {

ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> argv_storage;
#ifdef VANDREL_TEST_EMULATOR
  // A cross build's tests run the target's programs through its emulator.
  argv_storage.emplace_back(VANDREL_TEST_EMULATOR);
#endif
  argv_storage.push_back(program.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  // Pointers are taken only once argv_storage is complete: a later push_back could move the
  // strings and leave these dangling.
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    // Ignored signals and resource limits both survive exec, so setting them here affects the
    // program and not the test process.
    if (options.file_size_limit >= 0) {
      // Writes past the limit then fail with EFBIG, as on a full disk.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                         static_cast<rlim_t>(options.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.input) {
      dup2(in_pipe[0], 0);
    } else {
      const int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    // With a stdout_path the pipe's write end is closed unused on both sides, so the parent reads
    // end of file at once and result.out stays empty.
    if (options.stdout_path.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      const int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0) _exit(127);
      dup2(out, 1);
      close(out);
    }
    dup2(err_pipe[1], 2);
    // A child still holding in_pipe[1] would never see the end of its own standard input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    execvp(argv[0], argv.data());
    // Reached only if exec failed; _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Feed standard input and drain both outputs together, so that neither
  // side blocks on a full pipe.
  signal(SIGPIPE, SIG_IGN);
  std::string input = options.input.value_or("");
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // Without input the write end is closed right away, and -1 keeps it out of the poll set.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_seconds);
  bool out_open = true, err_open = true, killed = false;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    // The 100 ms limit wakes the loop to check the deadline even when the child is silent.
    const int ready = poll(fds, static_cast<nfds_t>(n), 100);
    // After the kill the loop goes on, so output already in the pipes is still collected until
    // both reach end of file.
    if (std::chrono::steady_clock::now() > deadline && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (ready <= 0) continue;
    for (int k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd) {
        const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Closing gives the child its end of input. A failed write, as when the child has closed
        // its standard input, just stops the feeding and is not an error.
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        (fds[k].fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (got < 0 && errno != EINTR)) {
        if (fds[k].fd == out_pipe[0]) out_open = false;
        else err_open = false;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A timeout's SIGKILL (9) gives 137; 127 can mean that chdir, opening stdout_path or exec failed
  // in the child.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

ProcessResult run_vandrel_interrupted(const std::vector<std::string>& args, int lines, int signal,
                                      const std::filesystem::path& cwd) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  // A pipe of one page: vandrel cannot run more than a few hundred lines
  // ahead of the reader, so the signal always lands well before its end.
  ::fcntl(out[0], F_SETPIPE_SZ, 4096);
  // Looked up before the fork, so that an unset variable throws in the parent.
  const std::string binary = vandrel_binary().string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Standard error is read after the end; what vandrel writes there fits a pipe.
  int seen = 0;
  char c = 0;
  // Reading single bytes makes the reader act exactly at the chosen newline. With lines = 3 the
  // third one triggers; if the output ends sooner, nothing is sent.
  while (::read(out[0], &c, 1) == 1) {
    if (c != '\n' || ++seen != lines) continue;
    if (signal != 0) {
      ::kill(pid, signal);
      // Keeps draining after the signal, so that a child still writing is not stuck on the full
      // pipe. The count has passed `lines`, so the signal goes out once.
      continue;
    }
    break;
  }
  ::close(out[0]);
  ProcessResult res;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) res.err.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  res.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return res;
}

}  // namespace vandrel::test
