#pragma once
// Two RNG instances used from two threads at once must give exactly what
// they give one after the other: nothing of one instance may leak into the
// other (set-up caches above all).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "vandrel/random/rng.hpp"

namespace vandrel::test {

// `draw(rng, which, i)` is call i of instance `which` (0 or 1), seeded 100 + which.
inline void expect_instances_independent(int calls, const std::function<std::int32_t(RNG&, int, int)>& draw) {
  auto run = [&](int which, std::vector<std::int32_t>& out) {
    RNG rng(static_cast<std::uint32_t>(100 + which));
    out.resize(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) out[static_cast<std::size_t>(i)] = draw(rng, which, i);
  };
  std::vector<std::int32_t> alone[2];
  run(0, alone[0]);
  run(1, alone[1]);
  std::vector<std::int32_t> together[2];
  std::thread a(run, 0, std::ref(together[0]));
  std::thread b(run, 1, std::ref(together[1]));
  a.join();
  b.join();
  EXPECT_EQ(together[0], alone[0]);
  EXPECT_EQ(together[1], alone[1]);
}

}  // namespace vandrel::test
