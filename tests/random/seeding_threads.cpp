// Generators seeded from the clock on many threads at once: every seeding
// takes a counter value of its own, so no two of them share a stream, and
// the counter ends exactly where the same number of seedings one after
// another leaves it. Under the thread sanitizer build a plain (non-atomic)
// counter is also reported as a data race.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;

TEST(SeedingThreads, EachSeedingTakesACounterValueOfItsOwn) {
  constexpr int threads = 8;
  constexpr int per_thread = 2000;
  constexpr std::int64_t t = 1700000000;  // one pinned second for everyone
  const std::uint32_t start = RNG::tm.load();

  std::vector<std::vector<std::uint32_t>> seeds(threads);
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k) {
    pool.emplace_back([&seeds, k] {
      std::vector<std::uint32_t>& mine = seeds[static_cast<std::size_t>(k)];
      for (int i = 0; i < per_thread; ++i) {
        RNG rng(0u);
        rng.init(t);
        mine.push_back(rng.state()[0]);
        RNG from_clock;  // the default constructor seeds the same way
        static_cast<void>(from_clock);
      }
    });
  }
  for (std::thread& th : pool) th.join();

  // The seeds of init(t) are t + counter for counter values that were each
  // taken once; together with the clock seedings they are exactly the
  // first 2 * threads * per_thread steps of the counter from `start`.
  std::vector<std::uint32_t> taken;
  for (const auto& mine : seeds) {
    for (std::uint32_t s : mine) taken.push_back(s - static_cast<std::uint32_t>(t));
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()) << "two seedings took one counter value";

  constexpr std::uint32_t seedings = 2u * threads * per_thread;
  std::vector<std::uint32_t> possible;
  for (std::uint32_t k = 0; k < seedings; ++k) possible.push_back(start + k * 123457u);
  std::sort(possible.begin(), possible.end());
  EXPECT_TRUE(std::includes(possible.begin(), possible.end(), taken.begin(), taken.end()));
  EXPECT_EQ(RNG::tm.load(), start + seedings * 123457u);
}

}  // namespace
