// The KISS stream and its seeding: exact values from known states.

#include <gtest/gtest.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <random>

#include "forced_draw.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;
using State = std::array<std::uint32_t, 4>;
constexpr State all_ones{1, 1, 1, 1};

// Read before main, so before any test constructs an RNG: the counter's
// value at program start (it is constant-initialised).
const std::uint32_t tm_at_start = RNG::tm.load();

RNG from_state(const State& s) {
  RNG rng(0u);
  rng.set_state(s);
  return rng;
}

TEST(Kiss, ElementaryGeneratorsStepOnlyTheirOwnWords) {
  struct Case {
    const char* name;
    std::function<std::uint32_t(RNG&)> step;
    std::uint32_t result;
    State after;
  };
  const Case cases[] = {
      {"znew", [](RNG& r) { return r.znew(); }, 36969u, {36969, 1, 1, 1}},
      {"wnew", [](RNG& r) { return r.wnew(); }, 18000u, {1, 18000, 1, 1}},
      {"MWC", [](RNG& r) { return r.MWC(); }, 2422818384u, {36969, 18000, 1, 1}},
      {"SHR3", [](RNG& r) { return r.SHR3(); }, 4325937u, {1, 1, 4325937, 1}},
      {"CONG", [](RNG& r) { return r.CONG(); }, 1303636u, {1, 1, 1, 1303636}},
      {"rand_int32", [](RNG& r) { return r.rand_int32(); }, 2428281909u, {36969, 18000, 4325937, 1303636}},
      {"rand_int", [](RNG& r) { return r.rand_int(); }, 2428281909u, {36969, 18000, 4325937, 1303636}},
      {"operator()", [](RNG& r) { return r(); }, 2428281909u, {36969, 18000, 4325937, 1303636}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNG rng = from_state(all_ones);
    EXPECT_EQ(c.step(rng), c.result);
    EXPECT_EQ(rng.state(), c.after);
  }
}

TEST(Kiss, WordArithmeticWrapsAt32Bits) {
  // 69069 * (2^32 - 1) + 1234567 wraps to 1234567 - 69069.
  RNG rng = from_state({1, 1, 1, 4294967295u});
  EXPECT_EQ(rng.CONG(), 1165498u);

  // The multiply-with-carry halves use the high 16 bits as the carry.
  rng.set_state({0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1});
  EXPECT_EQ(rng.znew(), 36969u * 65535u + 65535u);
  EXPECT_EQ(rng.wnew(), 18000u * 65535u + 65535u);

  // SHR3 shifts are logical: the top bit never smears into the word. Worked
  // by hand: s << 17 drops the bit, s >> 13 gives 0x80040000, and << 5
  // adds 0x00800000 (the top bit moved out).
  rng.set_state({1, 1, 0x80000000u, 1});
  EXPECT_EQ(rng.SHR3(), 0x80840000u);
}

TEST(Kiss, SharedStreamOfTheDrawFunctions) {
  RNG a = from_state(all_ones);
  EXPECT_EQ(a.rand_int32(), 2428281909u);
  EXPECT_EQ(a.rand_int32(), 682651100u);

  // rand_int and rand_int32 are one stream: mixing them changes nothing.
  RNG b = from_state(all_ones);
  EXPECT_EQ(b.rand_int(), 2428281909u);
  EXPECT_EQ(b.rand_int32(), 682651100u);
  EXPECT_EQ(a.state(), b.state());

  // rand_open01 consumes exactly one draw, the same one.
  RNG c = from_state(all_ones);
  EXPECT_EQ(c.rand_open01(), 0.5653784399467104);
  EXPECT_EQ(c.rand_int32(), 682651100u);
}

TEST(Kiss, OpenUniformNeverReachesZeroOrOne) {
  // The expected values are (k + 1) / (2^32 + 1) rounded to nearest,
  // worked out in exact rational arithmetic when the test was written.
  struct Case {
    std::uint32_t draw;
    double expected;
  };
  const Case cases[] = {
      {0u, 0x1.fffffffe00000p-33},           // 2.3283064359965952e-10
      {4294967295u, 0x1.fffffffe00000p-1},   // 0.9999999997671694
      {2428281909u, 0x1.2179486ade86bp-1},   // 0.5653784399467104
      {2147483648u, 0x1.0000000100000p-1},   // 0.5000000001164153
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    RNG probe = from_state(vandrel::test::state_giving_draw(c.draw));
    ASSERT_EQ(probe.rand_int32(), c.draw);  // the forcing trick itself

    RNG rng = from_state(vandrel::test::state_giving_draw(c.draw));
    const double u = rng.rand_open01();
    EXPECT_EQ(u, c.expected);
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(Kiss, ZeroSeedLeavesOnlyTheCongruentialGenerator) {
  RNG rng(0u);
  std::uint32_t cong = 0;
  for (int k = 0; k < 100; ++k) {
    cong = 69069u * cong + 1234567u;
    ASSERT_EQ(rng.rand_int32(), cong) << "draw " << k;
  }
  EXPECT_EQ(rng.state()[0], 0u);
  EXPECT_EQ(rng.state()[1], 0u);
  EXPECT_EQ(rng.state()[2], 0u);
}

TEST(Kiss, SeedingFromClockAndCounter) {
  EXPECT_EQ(tm_at_start, 1234567u);

  // Start the counter where a fresh process has it, whatever ran before.
  const std::uint32_t saved = RNG::tm.load();
  RNG::tm = 1234567u;

  // Explicit seeds neither read nor move the counter.
  RNG seeded(42u);
  EXPECT_EQ(seeded.state(), (State{42, 42, 42, 42}));
  seeded.seed(7u);
  EXPECT_EQ(seeded.state(), (State{7, 7, 7, 7}));
  EXPECT_EQ(RNG::tm.load(), 1234567u);

  // init(t) with a pinned clock: the first seeds are T + 1234567, then
  // T + 1358024, and so on; only the low 32 bits of t take part, for times
  // beyond 32 bits and before the epoch too.
  struct Case {
    std::int64_t t;
    std::uint32_t seed;
  };
  const Case cases[] = {
      {1700000000, 1701234567u},
      {1700000000, 1701358024u},                            // same second, next counter
      {(std::int64_t{1} << 32) + 5, 1481486u},              // 5 + 1481481
      {-1, 1604937u},                                       // 4294967295 + 1604938 wraps
      {3 * (std::int64_t{1} << 32) + 4294967000, 1728099u},  // 4294967000 + 1728395 wraps
  };
  RNG rng(0u);
  std::uint32_t counter = 1234567u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    rng.init(c.t);
    EXPECT_EQ(rng.state(), (State{c.seed, c.seed, c.seed, c.seed}));
    counter += 123457u;
    EXPECT_EQ(RNG::tm.load(), counter);
  }

  // A generator seeded from the clock takes the next counter value, and all
  // four of its words receive one seed; the clock's own value is the
  // ClockSource's business, pinned in the cases above.
  RNG from_clock;
  const State s = from_clock.state();
  EXPECT_EQ(s, (State{s[0], s[0], s[0], s[0]}));
  EXPECT_EQ(RNG::tm.load(), counter + 123457u);

  RNG::tm = saved;
}

static_assert(std::uniform_random_bit_generator<RNG>);
static_assert(RNG::min() == 0u && RNG::max() == 4294967295u);

TEST(Kiss, PlugsIntoTheStandardLibrary) {

  RNG a(12345u);
  RNG b(12345u);
  std::uniform_int_distribution<int> dist(0, 9);
  std::uint32_t draws = 0;
  for (int k = 0; k < 1000; ++k) {
    const int v = dist(a);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 9);
  }
  // The distribution took its bits from the one stream and nowhere else:
  // b reaches a's state by plain draws.
  while (b.state() != a.state() && draws < 100000) {
    b.rand_int32();
    ++draws;
  }
  EXPECT_EQ(b.state(), a.state());
  EXPECT_GE(draws, 1000u);
}

// The conversions beside the class are constexpr; their edge values are
// checked where they are defined, at compile time.
static_assert(vandrel::ULONG32(std::int32_t{-1}) == 4294967295u);
static_assert(vandrel::ULONG32(std::int32_t{-2147483647 - 1}) == 2147483648u);
static_assert(vandrel::ULONG32(3.99) == 3u);
static_assert(vandrel::ULONG32(4294967295.75) == 4294967295u);
static_assert(vandrel::UL32toSL32(4294967295u) == -1);
static_assert(vandrel::UL32toSL32(2147483648u) == -2147483647 - 1);
static_assert(vandrel::UL32toSL32(2147483647u) == 2147483647);

}  // namespace
