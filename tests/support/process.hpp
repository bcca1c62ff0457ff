#pragma once
// Runs the built vandrel program for end-to-end tests.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::test {

struct ProcessResult {
  int status = -1;        // exit status; 128 + signal number if killed
  std::string out;        // standard output
  std::string err;        // standard error
};

struct ProcessOptions {
  std::filesystem::path cwd;            // empty: the test's working directory
  std::optional<std::string> input;     // standard input; nullopt: /dev/null
  double timeout_seconds = 120.0;       // killed (status 128+9) after this
  long file_size_limit = -1;            // bytes; >= 0 simulates a full disk (EFBIG)
  long address_space_limit = -1;        // bytes; >= 0 sets RLIMIT_AS, as `ulimit -v` does
  std::filesystem::path stdout_path;    // standard output goes to this file (/dev/full, say), not collected
};

// Path of the built vandrel executable (from the VANDREL_BINARY variable
// that CTest sets).
std::filesystem::path vandrel_binary();

// Runs `program` with `args` and collects its output.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// Shorthand for running vandrel itself.
inline ProcessResult run_vandrel(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  return run_process(vandrel_binary(), args, options);
}

#ifndef _WIN32
// Starts vandrel with `args` (in `cwd`, if given) and, once it has written
// `lines` lines to standard output, sends it `signal`, or with signal 0
// closes the reading end of its standard output, as `vandrel | head` does.
// Gives its exit status (128 + the signal if one ended it) and standard
// error (standard output is only counted).
ProcessResult run_vandrel_interrupted(const std::vector<std::string>& args, int lines, int signal,
                                      const std::filesystem::path& cwd = {});
#endif

// Whole contents of a file ("" if missing).
std::string read_file(const std::filesystem::path& path);

}  // namespace vandrel::test
