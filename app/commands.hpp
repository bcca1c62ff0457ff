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

#include "vandrel/run/errors.hpp"

namespace CLI {
class App;
}

namespace vandrel::app {

// The command line is a face of the run library: its names are the app's.
using namespace vandrel::run;

// Runs the chosen subcommand; returns its exit status (kOk, or a status of
// its own such as draw's). Throws UsageError or RunError.
using Runner = std::function<int(Console&)>;

}  // namespace vandrel::app
