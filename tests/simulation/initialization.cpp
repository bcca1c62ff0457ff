// Preparing the populations: the order of draws from both sources, the
// targets at the edges of the input, and storage that is reused.

#include <gtest/gtest.h>

#include <bit>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "vandrel/simulation/simulation.hpp"

// Counts every allocation of the test program, to show that a replicate
// whose sizes have been reached before allocates nothing. (GCC cannot see
// that these new and delete belong together and warns when it inlines them.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> allocations{0};
}
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vandrel {
namespace {

Simulation make(RNG& x, std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour f = LibcFlavour::gnu,
                std::int64_t clock = 1700000000) {
  Simulation sim(x, f, pinned_clock(clock));
  sim.cus = P;
  sim.sup = A;
  sim.l = L;
  sim.r = 1;
  return sim;
}

// The fitness values are the first P values after the seed, sorted; the
// strengths are the next P exponential draws in customer order after the
// sort; the A supplier draws follow, so the assembly starts at value P + A + 1.
TEST(Initialization, DrawsInTheFixedOrderFromBothSources) {
  struct Row {
    LibcFlavour flavour;
    std::int32_t r;
  };
  for (const Row row : {Row{LibcFlavour::gnu, 1}, Row{LibcFlavour::gnu, 7}, Row{LibcFlavour::windows, 3}}) {
    SCOPED_TRACE(std::string(flavour_name(row.flavour)) + " replicate " + std::to_string(row.r));
    RNG x(99);
    const std::int64_t clock = 1734567890;
    Simulation sim = make(x, 50, 30, 400, row.flavour, clock);
    sim.r = row.r;
    const RNG x_before = x;
    sim.initialization();

    const auto seed = static_cast<std::uint32_t>(clock * row.r);
    EXPECT_EQ(sim.stats().libc_seed, seed);
    GnuRandom gnu(seed);
    WindowsRand win(seed);
    auto next = [&]() -> float {
      return row.flavour == LibcFlavour::gnu ? static_cast<float>(gnu.random()) / 2147483648.0f
                                             : static_cast<float>(win.random()) / 32768.0f;
    };
    std::vector<float> u;
    for (int i = 0; i < 50; ++i) u.push_back(next());
    std::sort(u.begin(), u.end());
    RNG xe = x_before;
    for (std::size_t i = 1; i <= 50; ++i) {
      const CustomerRecord& rec = sim.customer[i];
      EXPECT_EQ(rec.fitness, u[i - 1]) << "customer " << i;
      const float e = static_cast<float>(xe.exponential(static_cast<double>(sim.betaa)));
      EXPECT_EQ(rec.strength, e * rec.fitness) << "customer " << i;
      EXPECT_EQ(rec.degree, 0);
      EXPECT_GE(rec.target, 1);
    }
    EXPECT_EQ(x.state(), xe.state());
    for (int j = 0; j < 30; ++j) (void)next();
    if (row.flavour == LibcFlavour::gnu)
      EXPECT_TRUE(sim.gnu_random() == gnu);
    else
      EXPECT_TRUE(sim.windows_rand() == win);
  }
}

// c = 2 (L - P) / ((A - 1) P) and betaa = 1/c - 1, one float operation at
// a time: every target follows from their last bit, so the bits are
// compared, for sizes whose results are not exact in float.
TEST(Initialization, RatioAndRateToTheLastBit) {
  struct Case {
    std::int32_t P, A, L;
  };
  for (const Case k : {Case{100, 50, 800}, Case{3999, 3999, 200000}, Case{7, 3, 1000}, Case{1000, 1000, 20000},
                       Case{5, 2, 5}, Case{12, 977, 13}}) {
    SCOPED_TRACE(testing::Message() << k.P << " " << k.A << " " << k.L);
    RNG x(1);
    Simulation sim = make(x, k.P, k.A, k.L);
    sim.initialization();
    volatile float two_d = 2.0f * static_cast<float>(k.L - k.P);
    volatile float q = static_cast<float>(k.A) - 1.0f;
    q = q * static_cast<float>(k.P);
    const float c = two_d / q;
    volatile float inv = 1.0f / c;
    const float betaa = inv - 1.0f;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sim.c), std::bit_cast<std::uint32_t>(c));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sim.betaa), std::bit_cast<std::uint32_t>(betaa));
  }
  // The targets share out L - P links beyond one per customer; rounding
  // moves each by at most one half.
  RNG x(1);
  Simulation sim = make(x, 100, 50, 800);
  sim.initialization();
  std::int64_t total = 0;
  for (std::size_t i = 1; i <= 100; ++i) total += sim.customer[i].target;
  EXPECT_NEAR(static_cast<double>(total), 800.0, 50.0);
}

// Targets across the regions of the input.
TEST(Initialization, TargetsAtTheEdges) {
  struct Row {
    const char* what;
    std::int32_t P, A, L;
    std::int32_t low, high;  // bounds on every target
    bool some_negative;
  };
  const Row rows[] = {
      // L < P: c < 0, every share pushes the target down; 0 becomes 1.
      {"fewer links than customers", 60, 10, 20, -1000, 1, true},
      // c above 1: negative strengths over a negative total, targets >= 1.
      {"c above 1", 20, 10, 160, 1, 1000, false},
      // A = 1: c is infinite, betaa = -1.
      {"one supplier", 10, 1, 30, 1, 1000, false},
      // No share is a number: every customer gets the equal share.
      {"L = P", 30, 20, 30, 1, 1, false},
      {"L = P with one supplier", 30, 1, 30, 1, 1, false},
      {"c exactly 1", 20, 10, 110, 6, 6, false},  // roundf(1 + 90/20)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RNG x(5);
    Simulation sim = make(x, row.P, row.A, row.L);
    sim.initialization();
    bool negative = false;
    for (std::int32_t i = 1; i <= row.P; ++i) {
      const std::int32_t t = sim.customer[static_cast<std::size_t>(i)].target;
      EXPECT_GE(t, row.low) << "customer " << i;
      EXPECT_LE(t, row.high) << "customer " << i;
      EXPECT_NE(t, 0);
      negative = negative || t < 0;
    }
    EXPECT_EQ(negative, row.some_negative);
  }
}

// Every fitness in [0, 1]; the Windows generator only gives multiples of
// 1/32768.
TEST(Initialization, FitnessRange) {
  for (const LibcFlavour f : {LibcFlavour::gnu, LibcFlavour::windows}) {
    RNG x(3);
    Simulation sim = make(x, 3000, 10, 6000, f);
    sim.initialization();
    for (std::size_t i = 1; i <= 3000; ++i) {
      const float fit = sim.customer[i].fitness;
      ASSERT_GE(fit, 0.0f);
      ASSERT_LE(fit, 1.0f);
      if (i > 1) {
        ASSERT_LE(sim.customer[i - 1].fitness, fit);
      }
      if (f == LibcFlavour::windows) {
        ASSERT_EQ(std::floor(fit * 32768.0f), fit * 32768.0f);
      }
    }
  }
}

// Once a replicate of the largest sizes has run, later replicates (whose
// targets differ but need no more room) allocate nothing.
TEST(Initialization, ReplicatesReuseTheirStorage) {
  RNG x(8);
  Simulation sim = make(x, 400, 300, 20000);
  sim.initialization();
  sim.model();
  sim.l = 12000;
  for (sim.r = 2; sim.r <= 6; ++sim.r) {
    const long before = allocations.load();
    sim.initialization();
    sim.model();
    EXPECT_EQ(allocations.load() - before, 0) << "replicate " << sim.r;
    EXPECT_GT(sim.stats().links, 10000);
  }
}

}  // namespace
}  // namespace vandrel
