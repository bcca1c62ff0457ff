#pragma once
// How a run fails, and the exit statuses the faces give those failures.
//
// Every failure of a run leaves through one of two exceptions: UsageError
// (exit 2) when the request was refused, RunError (exit 1) when the work
// could not be carried out. The program prints "vandrel: " and the message
// on standard error; the packages raise their own errors with the same words.

#include <iosfwd>
#include <stdexcept>

namespace vandrel::run {

constexpr int kOk = 0;
constexpr int kFailure = 1;  // the work could not be carried out (files, memory)
constexpr int kUsage = 2;    // the input was refused

// The input was refused: bad options, arguments or input files.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The work could not be carried out (a file that cannot be written, memory).
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The streams a run talks through: the dialogue's answers, the transcript
// ("matrix r" lines) and the messages.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

}  // namespace vandrel::run
