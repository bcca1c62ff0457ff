#pragma once
// How vandrel's subcommands plug into the one command line.
//
// Each subcommand lives in a file of its own and has one entry point that
// adds its CLI11 subcommand (options, help) to the top-level app and returns
// the function that runs it once parsing chose it. Every failure leaves
// through one path: throw UsageError (exit 2) or RunError (exit 1), and
// main_entry prints "vandrel: " and the message on standard error. CLI11's
// own parse errors take the same path.

#include <functional>
#include <iosfwd>
#include <stdexcept>

namespace CLI {
class App;
}

namespace vandrel::app {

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

struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Runs the chosen subcommand; returns its exit status (kOk, or a status of
// its own such as draw's). Throws UsageError or RunError.
using Runner = std::function<int(Console&)>;

}  // namespace vandrel::app
