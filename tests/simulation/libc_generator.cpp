// The C library generators that the assembly draws its picks from.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "vandrel/random/libc_random.hpp"

namespace vandrel {
namespace {

#ifdef __GLIBC__
// Against the host's own random()/srandom(), seed for seed, including the
// seeds that start negative as a signed word and the seed 0 (taken as 1).
TEST(GnuRandom, MatchesTheHostLibrary) {
  std::vector<std::uint32_t> seeds = {0u, 1u, 2u, 16807u, 127773u, 2147483646u, 2147483647u, 2147483648u,
                                      2147483649u, 4294967295u, 1766000000u};
  std::mt19937 pick(20240601u);
  for (int k = 0; k < 40; ++k) seeds.push_back(static_cast<std::uint32_t>(pick()));
  for (const std::uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ::srandom(seed);
    GnuRandom ours(seed);
    for (int n = 0; n < 5000; ++n) ASSERT_EQ(ours.random(), static_cast<std::int32_t>(::random())) << "value " << n;
    // Reseeding the same object starts over.
    ours.srandom(seed);
    ::srandom(seed);
    ASSERT_EQ(ours.random(), static_cast<std::int32_t>(::random()));
  }
}
#endif

// The recurrence written out on an unrolled array, independently of the ring
// kept by the class: r[i] = r[i-3] + r[i-31] mod 2^32, output r[i] >> 1,
// after r[0..30] from the multiplicative seeding, r[31..33] = r[0..2] and
// 310 values discarded.
TEST(GnuRandom, FollowsTheAdditiveRecurrence) {
  for (const std::uint32_t seed : {1u, 12345u, 2147483647u}) {
    std::vector<std::uint32_t> r(34 + 310 + 1000);
    r[0] = seed;
    for (std::size_t i = 1; i < 31; ++i)
      r[i] = static_cast<std::uint32_t>((16807ull * r[i - 1]) % 2147483647ull);
    for (std::size_t i = 31; i < 34; ++i) r[i] = r[i - 31];
    for (std::size_t i = 34; i < r.size(); ++i) r[i] = r[i - 3] + r[i - 31];
    GnuRandom g(seed);
    for (std::size_t i = 344; i < r.size(); ++i)
      ASSERT_EQ(g.random(), static_cast<std::int32_t>(r[i] >> 1)) << "seed " << seed << " index " << i;
  }
}

TEST(LibcGenerators, DiscardMovesOnAsThatManyCalls) {
  for (const std::uint64_t n : {0ull, 1ull, 30ull, 31ull, 32ull, 1000ull, 123457ull}) {
    GnuRandom a(7), b(7);
    WindowsRand c(7), d(7);
    for (std::uint64_t k = 0; k < n; ++k) (void)a.random(), (void)c.random();
    b.discard(n);
    d.discard(n);
    EXPECT_EQ(a, b) << n;
    EXPECT_EQ(c, d) << n;
    EXPECT_EQ(a.random(), b.random()) << n;
  }
}

// A block of values is the same as that many calls, and stepping back over
// values taken returns a generator equal to the one before them (so a
// generator that ran ahead can be handed back where its values stopped).
template <class G>
void check_blocks_and_steps_back(std::uint32_t seed) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{30}, std::size_t{31}, std::size_t{32},
                              std::size_t{64}, std::size_t{1000}}) {
    G start(seed);
    (void)start.random();  // indices away from their initial places
    G calls = start, block = start;
    std::vector<std::uint32_t> got(n);
    block.generate(got.data(), n);
    for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(got[k], static_cast<std::uint32_t>(calls.random())) << k;
    EXPECT_EQ(block, calls) << n;
    block.step_back(n);
    EXPECT_EQ(block, start) << n;
    EXPECT_EQ(block.random(), G(start).random()) << n;
  }
}

TEST(LibcGenerators, BlocksAreCallsAndStepBackUndoesThem) {
  for (const std::uint32_t seed : {1u, 7u, 2147483648u, 4294967295u}) {
    check_blocks_and_steps_back<GnuRandom>(seed);
    check_blocks_and_steps_back<WindowsRand>(seed);
  }
}

// state = state * 214013 + 2531011 mod 2^32, output bits 16..30.
TEST(WindowsRand, LinearCongruentialSequence) {
  WindowsRand w(1);
  // From seed 1: state 2745024 -> 41, 1210316419 -> 18467, ...
  EXPECT_EQ(w.random(), 41);
  EXPECT_EQ(w.random(), 18467);
  EXPECT_EQ(w.random(), 6334);
  WindowsRand zero(0);
  EXPECT_EQ(zero.random(), 38);  // 2531011 >> 16
  std::uint32_t state = 4000000000u;
  WindowsRand big(state);
  for (int n = 0; n < 1000; ++n) {
    state = state * 214013u + 2531011u;
    ASSERT_EQ(big.random(), static_cast<std::int32_t>((state >> 16) & 32767u));
  }
}

TEST(LibcFlavour, NamesRoundTrip) {
  for (const LibcFlavour f : {LibcFlavour::gnu, LibcFlavour::windows}) EXPECT_EQ(parse_flavour(flavour_name(f)), f);
  EXPECT_FALSE(parse_flavour("msvc").has_value());
}

}  // namespace
}  // namespace vandrel
