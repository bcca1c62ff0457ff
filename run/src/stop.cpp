/*
 * Records requests to stop and lets a run end between replicates. request_stop stores the signal
 * and raises a counter; a StopOnRequest remembers the counter from its construction, takes any
 * change as a request, and throws Stopped from commit with the last replicate done.
 */
#include "vandrel/run/stop.hpp"

#include <atomic>
#include <csignal>

namespace vandrel::run {

namespace {

// Lock-free atomics may be touched from a signal handler. Each request
// counts, so that a run started after one is not stopped by it.
std::atomic<unsigned> requests{0};
std::atomic<int> latest{0};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int signal) { request_stop(signal); }

}  // namespace

void request_stop(int signal) noexcept {
  // Stored before the count rises, so whoever sees the new count also finds its signal, or a later
  // one.
  latest.store(signal);
  requests.fetch_add(1);
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
      return "SIGHUP";
#endif
    default:
      return "signal " + std::to_string(signal);
  }
}

Stopped::Stopped(int signal, std::int32_t last)
    : std::runtime_error(signal_name(signal) + " received: stopped after replicate " + std::to_string(last)),
      signal_(signal),
      last_(last) {}

// Until a replicate commits, the last one done is the one before `first`.
StopOnRequest::StopOnRequest(std::int32_t first) : first_(first), last_(first - 1), seen_(requests.load()) {}

bool StopOnRequest::requested() const { return requests.load() != seen_; }

int StopOnRequest::signal() const { return latest.load(); }

void StopOnRequest::commit(const Replicate& rep) {
  // Replicates before `first_` do not move `last_`, but a stop is still answered at them.
  if (rep.r >= first_) last_ = rep.r;
  if (requested()) throw Stopped(signal(), last_);
}

StopOnSignals::StopOnSignals() : signals_(on_stop_signal) {}

}  // namespace vandrel::run
