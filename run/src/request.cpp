/*
 * Turns a run's settings into its plan, the text that identifies its stream and its first
 * manifest. Calling seeded or unseeded sets seed, x_clock and start together, and drops recorded
 * replicate clocks. The other methods only read these fields.
 */
#include "vandrel/run/request.hpp"

#include "vandrel/platform/platform.hpp"
#include "vandrel/random/clock.hpp"

namespace vandrel::run {

void RunRequest::seeded(std::int64_t T) {
  seed = T;
  x_clock = T;
  start = stream_start(T);
  replicate_clocks.clear();
}

void RunRequest::unseeded(ClockSource source) {
  clock = std::move(source);
  seed.reset();
  // Read once: start must come from the same value that the identity and manifest record.
  x_clock = clock();
  start = stream_start(x_clock);
  replicate_clocks.clear();
}

RunPlan RunRequest::plan(unsigned job_count) const {
  RunPlan p;
  p.P = P;
  p.A = A;
  p.L = L;
  p.flavour = flavour;
  p.first = range.first;
  p.last = range.last;
  p.start = start;
  // The seed wins over clock, which seeded leaves as it was.
  p.clock = seed ? pinned_clock(*seed) : clock;
  p.replicate_clocks = replicate_clocks;
  p.jobs = job_count;
  return p;
}

std::string stream_identity(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour, std::int64_t x_clock,
                            std::optional<std::int64_t> seed) {
  std::string id = "P=" + std::to_string(P) + " A=" + std::to_string(A) + " L=" + std::to_string(L) +
                   " libc=" + std::string(flavour_name(flavour)) + " x_clock=" + std::to_string(x_clock);
  // run_range locks its folder with this text too, passing its seed also as x_clock, just as
  // seeded sets them.
  if (seed) id += " seed=" + std::to_string(*seed);
  return id;
}

std::string RunRequest::identity() const {
  const std::string id = stream_identity(P, A, L, flavour, x_clock, seed);
  if (seed) return id;
  if (replayed) return id + " recorded clocks";
  // The clock decides: no other run is the same stream.
  return id + " clock of process " + std::to_string(platform::process_id());
}

Manifest RunRequest::manifest_before() const {
  Manifest m = run_manifest(P, A, L, replicates, flavour, seed, x_clock);
  m.shard = shard;
  m.names = names;
  return m;
}

}  // namespace vandrel::run
