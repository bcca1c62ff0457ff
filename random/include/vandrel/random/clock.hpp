#pragma once
// The one place where vandrel reads the wall clock.
//
// Everything that seeds itself from the time (RNG::init, the per-replicate
// seed of the network model) goes through a ClockSource, so a test or the
// --seed option can pin the clock and reproduce a run exactly.

#include <cstdint>
#include <functional>

namespace vandrel {

// Calendar time in whole seconds since the epoch, as time(nullptr) gives it.
std::int64_t wall_clock_seconds();

// A replaceable clock: returns calendar seconds.
using ClockSource = std::function<std::int64_t()>;

// A clock that always answers `t`.
inline ClockSource pinned_clock(std::int64_t t) {
  return [t] { return t; };
}

}  // namespace vandrel
