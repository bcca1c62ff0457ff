#pragma once
// Stopping a run between two replicates: one hook for every face.
//
// A stop is asked for by request_stop: the command line's signal handlers
// (SIGINT, SIGTERM, SIGHUP) call it, and so do Python's and R's checks for
// an interrupt. Every run that is going on then stops after the replicate
// it is committing, as it would after an error: the network files written
// so far stay, the manifest and the summary record exactly those, the
// pictures and the degree plot are written, and no temporary is left.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vandrel/platform/platform.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel::run {

// Asks every run of this process to stop after the replicate it is
// committing. `signal` names the reason (SIGINT for an interrupt). Safe to
// call from a signal handler and from any thread.
void request_stop(int signal) noexcept;

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string signal_name(int signal);

// A run that stopped on request, after replicate `last` (committed by
// every sink), or before its first one (`last` then is first - 1).
class Stopped : public std::runtime_error {
 public:
  Stopped(int signal, std::int32_t last);
  int signal() const { return signal_; }
  std::int32_t last() const { return last_; }

 private:
  int signal_;
  std::int32_t last_;
};

// The last sink of a run of replicates first..: throws Stopped once a stop
// was requested after it was made, right after every other sink committed
// the replicate (one that x only walked past stops it before `first`).
class StopOnRequest final : public Sink {
 public:
  explicit StopOnRequest(std::int32_t first = 1);
  bool requested() const;
  int signal() const;  // of the latest request
  // The last replicate of the range that every sink committed (first - 1: none).
  std::int32_t last() const { return last_; }
  void commit(const Replicate& rep) override;

 private:
  std::int32_t first_;
  std::int32_t last_;
  unsigned seen_;
};

// While one lives, SIGINT, SIGTERM and SIGHUP ask for a stop instead of
// ending the process (a second one of a kind ends it). The command line
// holds one around a run; the packages leave the interpreter's handlers
// alone and call request_stop from their interrupt checks.
class StopOnSignals {
 public:
  StopOnSignals();

 private:
  platform::StopSignals signals_;
};

}  // namespace vandrel::run
