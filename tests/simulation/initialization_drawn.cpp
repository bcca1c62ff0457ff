// Initialization from draws made elsewhere: everything that depends on x
// (strengths, targets, the count of the model's draws, x itself) comes out
// exactly as from the literal steps, so a planner that has the customers'
// sorted draws made ahead follows the same stream.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "vandrel/simulation/simulation.hpp"

namespace vandrel {
namespace {

TEST(InitializationDrawn, SameTargetsAndStreamAsDrawingThemAfresh) {
  struct Case {
    const char* name;
    std::int32_t P, A, L;
    LibcFlavour flavour;
  };
  // Both sorts (below 256 draws and from 256 on), both generators, targets
  // capped and negative, no customers at all.
  const Case cases[] = {{"small", 30, 20, 150, LibcFlavour::gnu},         {"radix", 4000, 300, 40000, LibcFlavour::gnu},
                        {"windows", 700, 50, 9000, LibcFlavour::windows}, {"negative", 50, 10, 20, LibcFlavour::gnu},
                        {"capped", 6, 3, 60, LibcFlavour::gnu},            {"none", 0, 5, 0, LibcFlavour::gnu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNG x_literal(987654u), x_drawn(987654u), scratch(5u);
    const auto clock = [] { return std::int64_t{1700000000}; };
    Simulation literal(x_literal, c.flavour, clock), drawn(x_drawn, c.flavour, clock), drawer(scratch, c.flavour, clock);
    for (Simulation* sim : {&literal, &drawn, &drawer}) {
      sim->cus = c.P;
      sim->sup = c.A;
      sim->l = c.L;
    }
    for (std::int32_t r = 1; r <= 3; ++r) {
      literal.r = drawn.r = drawer.r = r;
      literal.initialization();
      // The draws as another simulation (with another x) leaves them.
      drawer.initialization();
      const std::vector<float> z(drawer.z.begin() + 1, drawer.z.begin() + 1 + c.P);
      drawn.drawn_fitness = z.data();
      drawn.initialization();
      drawn.drawn_fitness = nullptr;

      ASSERT_EQ(drawn.x.state(), literal.x.state()) << "replicate " << r;
      EXPECT_EQ(drawn.model_draws(), literal.model_draws());
      EXPECT_EQ(drawn.stats().clock, literal.stats().clock);
      EXPECT_EQ(drawn.stats().libc_seed, literal.stats().libc_seed);
      // Bit for bit: with no customers c is not a number.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(drawn.c), std::bit_cast<std::uint32_t>(literal.c));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(drawn.betaa), std::bit_cast<std::uint32_t>(literal.betaa));
      for (std::int32_t i = 1; i <= c.P; ++i) {
        const auto& a = drawn.customer[static_cast<std::size_t>(i)];
        const auto& b = literal.customer[static_cast<std::size_t>(i)];
        ASSERT_EQ(a.fitness, b.fitness) << "customer " << i;
        ASSERT_EQ(a.strength, b.strength) << "customer " << i;
        ASSERT_EQ(a.target, b.target) << "customer " << i;
      }
      // And x goes on from the same point into the next replicate.
      x_literal.discard_REXP(static_cast<std::uint64_t>(literal.model_draws()));
      x_drawn.discard_REXP(static_cast<std::uint64_t>(drawn.model_draws()));
    }
  }
}

}  // namespace
}  // namespace vandrel
