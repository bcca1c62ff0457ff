// Jumping the KISS stream: the same state as stepping draw by draw, from
// any state, the multiply-with-carry words that have two forms among them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "vandrel/random/kiss_jump.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::KissJump;
using State = KissJump::State;

State stepped(const State& s, std::uint64_t n) {
  vandrel::RNG rng(0u);
  rng.set_state(s);
  for (std::uint64_t k = 0; k < n; ++k) static_cast<void>(rng.rand_int32());
  return rng.state();
}

// States whose MWC words sit where the residue alone does not tell the
// word: 0 and m (the two fixed points of residue 0), the other multiples
// of m that a 32-bit word can hold (2m and 3m for w), words above m that
// take a step or two to come down (low 16 bits all ones, the top word),
// and their neighbours.
std::vector<State> edge_states() {
  constexpr std::uint32_t mz = KissJump::z_modulus, mw = KissJump::w_modulus;
  const std::uint32_t z_words[] = {0u, 1u, mz - 1u, mz, mz + 1u, 0x9069FFFFu, 0xFFFEFFFFu, 0xFFFFFFFFu, 65535u};
  const std::uint32_t w_words[] = {0u, mw, 2u * mw, 3u * mw, mw + 1u, 2u * mw + 1u, 3u * mw + 7u, 0xFFFFFFFFu, 65535u};
  std::vector<State> states;
  std::mt19937 mt(2024u);
  const auto words = [&mt] { return static_cast<std::uint32_t>(mt()); };
  for (std::uint32_t z : z_words) {
    for (std::uint32_t w : w_words) states.push_back({z, w, words(), words()});
  }
  states.push_back({0u, 0u, 0u, 0u});
  states.push_back({1u, 1u, 1u, 1u});
  return states;
}

TEST(KissJump, LandsWhereSteppingDoes) {
  std::vector<State> states = edge_states();
  std::mt19937 mt(7u);
  const auto words = [&mt] { return static_cast<std::uint32_t>(mt()); };
  for (int k = 0; k < 40; ++k) states.push_back({words(), words(), words(), words()});
  for (std::uint64_t n : {0u, 1u, 2u, 3u, 7u, 256u, 4096u, 65539u}) {
    const KissJump jump(n);
    for (const State& s : states) {
      ASSERT_EQ(jump(s), stepped(s, n)) << "n " << n << " from " << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
    }
  }
  // A long jump on a few states.
  const KissJump far(1000003u);
  for (std::size_t k = 0; k < states.size(); k += 9) EXPECT_EQ(far(states[k]), stepped(states[k], 1000003u));
}

TEST(KissJump, DistancesBeyondSteppingAddUp) {
  // Too far to step; two jumps must still make the jump of their sum, with
  // carries through every bit of the distance.
  const std::uint64_t a = (std::uint64_t{1} << 40) + 12345u, b = (std::uint64_t{1} << 62) - 3u;
  const KissJump ja(a), jb(b), jab(a + b);
  for (const State& s : edge_states()) {
    EXPECT_EQ(ja(jb(s)), jab(s));
    EXPECT_EQ(jb(ja(s)), jab(s));
  }
}

}  // namespace
