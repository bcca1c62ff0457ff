// The program's replicates against a second, literal reading of the rules
// (independent_reading.hpp): same clock, same replicate numbers, same state
// of x, same C library flavour; the populations, every link list, every
// supplier degree and both random streams must come out identical.

#include "independent_reading.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vandrel/random/clock.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace {

using vandrel::GnuRandom;
using vandrel::LibcFlavour;
using vandrel::RNG;
using vandrel::Simulation;
using vandrel::WindowsRand;
using vandrel::reading::Network;
using vandrel::reading::Trace;

struct Case {
  const char* what;
  std::int32_t P;
  std::int32_t A;
  std::int32_t L;
  std::int64_t clock;
  std::array<std::uint32_t, 4> x_state;
  LibcFlavour flavour;
  std::int32_t first_r = 1;
  std::int32_t last_r = 1;
};

std::string describe(const Case& c) {
  std::ostringstream o;
  o << c.what << " (P=" << c.P << " A=" << c.A << " L=" << c.L << " clock=" << c.clock
    << " x={" << c.x_state[0] << "," << c.x_state[1] << "," << c.x_state[2] << ","
    << c.x_state[3] << "} " << (c.flavour == LibcFlavour::gnu ? "gnu" : "windows") << " r="
    << c.first_r << ".." << c.last_r << ")";
  return o.str();
}

std::string bits(float v) {
  std::ostringstream o;
  o << v << " [0x" << std::hex << std::bit_cast<std::uint32_t>(v) << "]";
  return o.str();
}

bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// First difference between the program's replicate and the reading, or "".
std::string difference(const Simulation& sim, const Network& n, const RNG& xa, const RNG& xb) {
  std::ostringstream o;
  if (!same(sim.c, n.c)) o << "c: program " << bits(sim.c) << ", reading " << bits(n.c) << "\n";
  if (!same(sim.betaa, n.betaa)) {
    o << "betaa: program " << bits(sim.betaa) << ", reading " << bits(n.betaa) << "\n";
  }
  if (sim.stats().libc_seed != n.seed) {
    o << "seed: program " << sim.stats().libc_seed << ", reading " << n.seed << "\n";
  }
  if (!o.str().empty()) return o.str();
  for (std::int32_t i = 1; i <= n.P; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const auto& cr = sim.customer[ui];
    if (!same(cr.fitness, n.fitness[ui])) {
      o << "customer " << i << " fitness: program " << bits(cr.fitness) << ", reading "
        << bits(n.fitness[ui]);
    } else if (!same(cr.strength, n.strength[ui])) {
      o << "customer " << i << " strength: program " << bits(cr.strength) << ", reading "
        << bits(n.strength[ui]);
    } else if (cr.target != n.target[ui]) {
      o << "customer " << i << " target: program " << cr.target << ", reading " << n.target[ui];
    } else if (cr.degree != n.degree[ui]) {
      o << "customer " << i << " degree: program " << cr.degree << ", reading " << n.degree[ui]
        << " (target " << n.target[ui] << ")";
    } else {
      for (std::int32_t k = 1; k <= n.degree[ui]; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        if (cr.link[uk] != n.link[ui][uk]) {
          o << "customer " << i << " link " << k << ": program " << cr.link[uk] << ", reading "
            << n.link[ui][uk];
          break;
        }
      }
    }
    if (!o.str().empty()) return o.str();
  }
  for (std::int32_t s = 1; s <= n.A; ++s) {
    const auto us = static_cast<std::size_t>(s);
    if (sim.supplier[us].degree != n.supplier_degree[us]) {
      o << "supplier " << s << " degree: program " << sim.supplier[us].degree << ", reading "
        << n.supplier_degree[us];
      return o.str();
    }
  }
  if (xa.state() != xb.state()) return "state of x differs after the replicate";
  return "";
}

// Runs replicates first_r..last_r of `c` through both; returns the first
// difference (with the replicate it came from) or "", and adds up what the
// reading's replicates went through.
template <class Libc>
std::string run_with(const Case& c, Trace& seen, const Libc& (Simulation::*libc)() const) {
  RNG xa(1u);
  RNG xb(1u);
  xa.set_state(c.x_state);
  xb.set_state(c.x_state);
  Simulation sim(xa, c.flavour, vandrel::pinned_clock(c.clock));
  sim.cus = c.P;
  sim.sup = c.A;
  sim.l = c.L;
  Network n;
  n.P = c.P;
  n.A = c.A;
  n.L = c.L;
  Libc g;
  for (std::int32_t r = c.first_r; r <= c.last_r; ++r) {
    sim.r = r;
    sim.initialization();
    sim.model();
    vandrel::reading::initialize(n, g, xb, c.clock, r);
    vandrel::reading::assemble(n, g, xb);
    if (n.inconsistent) return "r=" + std::to_string(r) + ": the reading met a step without a rule";
    seen += n.trace;
    std::string diff = difference(sim, n, xa, xb);
    if (diff.empty() && !((sim.*libc)() == g)) diff = "C library generator state differs";
    if (!diff.empty()) return "r=" + std::to_string(r) + ": " + diff;
  }
  return "";
}

std::string run(const Case& c, Trace& seen) {
  if (c.flavour == LibcFlavour::gnu) return run_with<GnuRandom>(c, seen, &Simulation::gnu_random);
  return run_with<WindowsRand>(c, seen, &Simulation::windows_rand);
}

constexpr std::array<std::uint32_t, 4> kOnes{1u, 1u, 1u, 1u};
constexpr std::array<std::uint32_t, 4> kMixed{123456789u, 362436069u, 521288629u, 916191069u};
constexpr std::array<std::uint32_t, 4> kOther{2463534242u, 88675123u, 3141592653u, 27182818u};
constexpr std::int64_t kNow = 1766381100;  // a calendar second in late 2026

// Which situation a table case is there for; the case fails if its
// replicates never went through it.
enum class Needs {
  nothing,
  negative_targets,
  raised_to_one,
  undefined_shares,
  halfway,
  capped,
  first_repeats,
  preferential_no_free,
  new_without_eligible,
  rejected,
  empty_earlier,
  zero_fitness,
  seed_wrapped,
};

std::int64_t count(const Trace& t, Needs need) {
  switch (need) {
    case Needs::nothing: return 1;
    case Needs::negative_targets: return t.negative_targets;
    case Needs::raised_to_one: return t.raised_to_one;
    case Needs::undefined_shares: return t.undefined_shares;
    case Needs::halfway: return t.halfway;
    case Needs::capped: return t.capped;
    case Needs::first_repeats: return t.first_repeats;
    case Needs::preferential_no_free: return t.preferential_no_free;
    case Needs::new_without_eligible: return t.new_without_eligible;
    case Needs::rejected: return t.rejected;
    case Needs::empty_earlier: return t.empty_earlier;
    case Needs::zero_fitness: return t.zero_fitness;
    case Needs::seed_wrapped: return t.seed_wrapped;
  }
  return 0;
}

struct TableCase {
  Case c;
  Needs needs;
};

constexpr LibcFlavour gnu = LibcFlavour::gnu;
constexpr LibcFlavour win = LibcFlavour::windows;

TEST(IndependentReading, NamedCasesGiveTheSameNetworks) {
  const std::vector<TableCase> cases = {
      // Fewer links than customers: c < 0, betaa < -1, targets of at most 1,
      // some of them negative; once both suppliers are taken the later
      // customers copy, and meet earlier customers that hold nothing.
      {{"L below P", 10, 5, 4, kNow, kMixed, gnu, 1, 3}, Needs::negative_targets},
      {{"L below P, two suppliers", 12, 2, 5, kNow, kMixed, gnu, 1, 5}, Needs::empty_earlier},
      {{"L below P, windows", 12, 2, 5, kNow + 7, kOther, win, 1, 5}, Needs::empty_earlier},
      {{"L below P, shares rounding to 0", 9, 4, 7, kNow + 1, kOther, gnu, 1, 5},
       Needs::raised_to_one},
      // L = P: c = 0, betaa = +inf, every strength 0.
      {{"L equals P", 6, 4, 6, kNow, kMixed, gnu, 1, 3}, Needs::undefined_shares},
      {{"L equals P, windows", 6, 4, 6, kNow, kMixed, win, 1, 3}, Needs::undefined_shares},
      {{"L just above P", 8, 5, 9, kNow, kMixed, gnu, 1, 3}, Needs::nothing},
      {{"L just above P, windows", 8, 5, 9, kNow + 3, kOther, win, 1, 3}, Needs::nothing},
      // c = 0.98 and c = 1.5 (betaa negative: every draw below every fitness).
      {{"c just below 1", 10, 11, 59, kNow, kMixed, gnu, 1, 3}, Needs::nothing},
      {{"c above 1", 10, 5, 40, kNow, kMixed, gnu, 1, 3}, Needs::preferential_no_free},
      {{"c above 1, windows", 10, 5, 40, kNow, kOther, win, 1, 3}, Needs::preferential_no_free},
      // c exactly 1: betaa = 0, infinite draws, and 1 + 3/2 = 2.5 rounds to 3.
      {{"c exactly 1, halfway", 2, 4, 5, kNow, kMixed, gnu, 1, 3}, Needs::halfway},
      {{"c exactly 1, windows", 2, 4, 5, kNow, kMixed, win, 1, 3}, Needs::halfway},
      {{"c exactly 1, larger", 10, 7, 40, kNow, kOther, gnu, 1, 2}, Needs::undefined_shares},
      // One supplier: q = 0, c = +-inf or NaN.
      {{"A = 1, L above P", 4, 1, 8, kNow, kMixed, gnu, 1, 3}, Needs::capped},
      {{"A = 1, L below P", 4, 1, 2, kNow, kMixed, gnu, 1, 3}, Needs::nothing},
      {{"A = 1, L equals P", 4, 1, 4, kNow, kMixed, gnu, 1, 3}, Needs::undefined_shares},
      {{"A = 2", 5, 2, 12, kNow, kMixed, gnu, 1, 3}, Needs::capped},
      {{"A = 2, windows", 5, 2, 12, kNow, kOther, win, 1, 3}, Needs::capped},
      {{"P = 1", 1, 5, 3, kNow, kMixed, gnu, 1, 3}, Needs::nothing},
      {{"P = 1, target above A", 1, 3, 7, kNow, kMixed, gnu, 1, 3}, Needs::first_repeats},
      {{"P = 1, windows", 1, 3, 7, kNow, kOther, win, 1, 3}, Needs::first_repeats},
      {{"targets above A", 4, 3, 20, kNow, kMixed, gnu, 1, 3}, Needs::capped},
      {{"customer 1 repeats", 3, 2, 10, kNow, kOther, gnu, 1, 5}, Needs::first_repeats},
      {{"customer 1 repeats, windows", 3, 2, 10, kNow, kOther, win, 1, 5}, Needs::first_repeats},
      {{"every earlier supplier held", 6, 30, 40, kNow, kMixed, gnu, 1, 5},
       Needs::new_without_eligible},
      {{"dense, many rejections", 8, 6, 40, kNow, kMixed, gnu, 1, 5}, Needs::rejected},
      {{"no suppliers", 3, 0, 5, kNow, kMixed, gnu, 1, 3}, Needs::nothing},
      {{"no suppliers, windows", 4, 0, 2, kNow, kOther, win, 1, 3}, Needs::nothing},
      {{"no customers", 0, 3, 0, kNow, kMixed, gnu, 1, 3}, Needs::nothing},
      {{"no customers, no suppliers", 0, 0, 0, kNow, kMixed, gnu, 1, 2}, Needs::nothing},
      {{"two customers, one supplier", 2, 1, 2, kNow, kMixed, gnu, 1, 3}, Needs::nothing},
      // The product clock * r passes 2^32 from r = 3 on.
      {{"seed wraps", 7, 6, 20, kNow, kMixed, gnu, 1, 5}, Needs::seed_wrapped},
      {{"seed wraps, windows", 7, 6, 20, kNow, kMixed, win, 1, 5}, Needs::seed_wrapped},
      {{"far clock", 7, 6, 20, (std::int64_t{1} << 40) + 12345, kOther, gnu, 1, 3},
       Needs::seed_wrapped},
      {{"all four x words equal", 9, 9, 30, kNow, kOnes, gnu, 1, 5}, Needs::nothing},
      // A few hundred nodes.
      {{"hundreds", 300, 200, 900, kNow, kMixed, gnu, 1, 2}, Needs::rejected},
      {{"hundreds, more suppliers", 200, 400, 1500, kNow + 11, kOther, gnu, 1, 1}, Needs::nothing},
      {{"hundreds, windows", 250, 150, 1000, kNow + 5, kMixed, win, 1, 2}, Needs::rejected},
      {{"hundreds, L below P", 300, 40, 200, kNow, kOther, gnu, 1, 2}, Needs::empty_earlier},
  };
  for (const TableCase& t : cases) {
    Trace seen;
    const std::string diff = run(t.c, seen);
    EXPECT_EQ(diff, "") << describe(t.c);
    EXPECT_GT(count(seen, t.needs), 0) << describe(t.c) << ": the case missed what it is for";
  }
}

// A calendar second whose Windows seed (r = 1) makes the first rand() 0, so
// that customer 1 gets a fitness of exactly 0.
std::int64_t clock_with_zero_first_value() {
  for (std::int64_t clock = kNow;; ++clock) {
    WindowsRand g(static_cast<std::uint32_t>(clock));
    if (g.random() == 0) return clock;
  }
}

TEST(IndependentReading, ZeroFitnessGivesTheFallbackTargets) {
  const std::int64_t clock = clock_with_zero_first_value();
  // P = 1 with fitness 0: strength -0, total 0, the fallback target 1 + d.
  // With L = 0 the fallback rounds to 0, which is raised to 1.
  for (const std::int32_t L : {5, 0, 1, 2}) {
    const Case c{"zero fitness", 1, 3, L, clock, kMixed, win, 1, 1};
    Trace seen;
    EXPECT_EQ(run(c, seen), "") << describe(c);
    EXPECT_EQ(seen.zero_fitness, 1) << describe(c);
    EXPECT_EQ(seen.undefined_shares, 1) << describe(c);
  }
}

// The halfway case on the ordinary path: a target near 2^18, where floats
// are multiples of 1/32, so that some clock gives a value k + 0.5 exactly.
TEST(IndependentReading, HalfwayTargetOnTheShareRoute) {
  const std::int32_t P = 3;
  const std::int32_t A = 2;
  const std::int32_t L = P + 3 * (1 << 18);
  std::int64_t found = -1;
  for (std::int64_t clock = kNow; clock < kNow + 4000 && found < 0; ++clock) {
    Network n;
    n.P = P;
    n.A = A;
    n.L = L;
    GnuRandom g;
    RNG x(1u);
    x.set_state(kMixed);
    vandrel::reading::initialize(n, g, x, clock, 1);
    if (n.trace.halfway > 0 && n.trace.undefined_shares == 0) found = clock;
  }
  ASSERT_GE(found, 0) << "no clock gave a halfway target";
  const Case c{"halfway share", P, A, L, found, kMixed, gnu, 1, 1};
  Trace seen;
  EXPECT_EQ(run(c, seen), "") << describe(c);
  EXPECT_GT(seen.halfway, 0);
  EXPECT_GT(seen.capped, 0);
}

// A state of x whose draw number skip + 1 is `j`: z, w and shr3 are those
// of `base`, and the congruential word is set so that the combined draw
// comes out as j (69069 is odd, so the congruential step can be undone).
std::array<std::uint32_t, 4> state_giving(const std::array<std::uint32_t, 4>& base, int skip,
                                          std::uint32_t j) {
  RNG t(1u);
  t.set_state(base);
  for (int k = 0; k < skip; ++k) {
    t.MWC();
    t.SHR3();
  }
  const std::uint32_t mwc = t.MWC();
  const std::uint32_t shr3 = t.SHR3();
  std::uint32_t cong = (j - shr3) ^ mwc;
  std::uint32_t inverse = 69069u;
  for (int k = 0; k < 5; ++k) inverse *= 2u - 69069u * inverse;
  for (int k = 0; k <= skip; ++k) cong = (cong - 1234567u) * inverse;
  return {base[0], base[1], base[2], cong};
}

// Customer 2's first draw equal to its fitness: the fitness is not greater,
// so the step copies a link of customer 1 although a supplier is free.
TEST(IndependentReading, DrawEqualToFitnessCopies) {
  // c = 4 / 8 = 0.5 exactly, so betaa = 1 and a draw is REXP() itself.
  const std::int32_t P = 2;
  const std::int32_t A = 5;
  const std::int32_t L = 4;
  for (const std::int64_t clock : {kNow, kNow + 1, kNow + 2}) {
    Network n;
    n.P = P;
    n.A = A;
    n.L = L;
    GnuRandom g;
    RNG scratch(1u);
    vandrel::reading::initialize(n, g, scratch, clock, 1);
    ASSERT_TRUE(same(n.betaa, 1.0f));
    const float wanted = n.fitness[2];
    // The third REXP() of the replicate (customer 2's first step) uses the
    // third draw when the two set-up draws take the fast path. Within one
    // layer the fast path is increasing in the draw: search each layer.
    auto third = [](const std::array<std::uint32_t, 4>& s) {
      RNG t(1u);
      t.set_state(s);
      t.REXP();
      t.REXP();
      return static_cast<float>(t.REXP());
    };
    std::array<std::uint32_t, 4> found{};
    bool hit = false;
    for (std::uint32_t layer = 1; layer < 256 && !hit; ++layer) {
      std::uint32_t lo = 0;
      std::uint32_t hi = 1u << 24;
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (third(state_giving(kMixed, 2, layer + 256u * mid)) < wanted) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < (1u << 24)) {
        const auto s = state_giving(kMixed, 2, layer + 256u * lo);
        if (third(s) == wanted) {
          found = s;
          hit = true;
        }
      }
    }
    ASSERT_TRUE(hit) << "no draw equal to fitness " << wanted;
    const Case c{"draw equal to fitness", P, A, L, clock, found, gnu, 1, 1};
    Trace seen;
    EXPECT_EQ(run(c, seen), "") << describe(c);
    EXPECT_EQ(seen.ties, 1) << describe(c);
  }
}

struct Ranges {
  std::int32_t max_P;
  std::int32_t max_A;
  std::int32_t max_extra_replicates;
};

// Cases drawn from `gen`: sizes, links, clocks, replicate ranges, states of
// x and both flavours all vary. L is mostly between P and P*A, sometimes
// below P, just above it, or far above P*A. Returns the number of cases
// that differed (each reported) and adds up what the reading went through.
int run_random_cases(std::mt19937_64& gen, int cases, const Ranges& ranges, Trace& total) {
  auto uniform = [&gen](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(gen);
  };
  int failures = 0;
  for (int n = 0; n < cases && failures < 10; ++n) {
    const auto P = static_cast<std::int32_t>(uniform(1, ranges.max_P));
    const auto A = static_cast<std::int32_t>(uniform(1, ranges.max_A));
    std::int32_t L = 0;
    switch (uniform(0, 3)) {
      case 0: L = static_cast<std::int32_t>(uniform(0, P)); break;
      case 1: L = static_cast<std::int32_t>(uniform(P, P + 3)); break;
      case 2: L = static_cast<std::int32_t>(uniform(P, P * A)); break;
      default: L = static_cast<std::int32_t>(uniform(P, 3 * P * A)); break;
    }
    const std::int64_t clock = uniform(0, 3) == 0 ? uniform(0, std::int64_t{1} << 42)
                                                  : uniform(kNow - 100000000, kNow);
    std::array<std::uint32_t, 4> state{};
    for (auto& w : state) w = static_cast<std::uint32_t>(gen());
    const auto first = static_cast<std::int32_t>(uniform(1, 60));
    const auto last = first + static_cast<std::int32_t>(uniform(0, ranges.max_extra_replicates));
    const Case c{"random", P, A, L, clock, state, uniform(0, 1) == 0 ? gnu : win, first, last};
    Trace seen;
    const std::string diff = run(c, seen);
    if (!diff.empty()) {
      ++failures;
      ADD_FAILURE() << describe(c) << ": " << diff;
    }
    total += seen;
  }
  return failures;
}

TEST(IndependentReading, RandomSmallCasesGiveTheSameNetworks) {
  std::mt19937_64 gen(20261222u);
  Trace total;
  EXPECT_EQ(run_random_cases(gen, 3000, {14, 12, 2}, total), 0);
  // The loop went through every situation the named cases are for.
  EXPECT_GT(total.negative_targets, 0);
  EXPECT_GT(total.raised_to_one, 0);
  EXPECT_GT(total.undefined_shares, 0);
  EXPECT_GT(total.capped, 0);
  EXPECT_GT(total.first_repeats, 0);
  EXPECT_GT(total.preferential_no_free, 0);
  EXPECT_GT(total.new_without_eligible, 0);
  EXPECT_GT(total.rejected, 0);
  EXPECT_GT(total.empty_earlier, 0);
  EXPECT_GT(total.seed_wrapped, 0);
  EXPECT_GT(total.new_picks, 0);
  EXPECT_GT(total.preferential_picks, 0);
}

TEST(IndependentReading, RandomLargerCasesGiveTheSameNetworks) {
  std::mt19937_64 gen(7151u);
  Trace total;
  EXPECT_EQ(run_random_cases(gen, 120, {150, 100, 1}, total), 0);
  EXPECT_EQ(run_random_cases(gen, 12, {400, 300, 0}, total), 0);
  EXPECT_GT(total.capped, 0);
  EXPECT_GT(total.rejected, 0);
  EXPECT_GT(total.preferential_no_free, 0);
}

}  // namespace
