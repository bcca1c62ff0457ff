#pragma once
// How many 32-bit draws a call consumed: the KISS state moves one fixed
// step per draw, so stepping a copy of the state from before the call until
// it equals the state after counts them without instrumenting the library.

#include "vandrel/random/rng.hpp"

namespace vandrel::test {

// Number of 32-bit draws that took `before` to `after`, or -1 if more than
// `limit`.
inline int draws_between(RNG before, const RNG& after, int limit = 100000) {
  for (int k = 0; k <= limit; ++k) {
    if (before.state() == after.state()) return k;
    before.rand_int32();
  }
  return -1;
}

}  // namespace vandrel::test
