// Draws made in lanes: the same draws, and the same failures of the fast
// test, as stepping the stream one draw at a time, on the processor's
// vector path and on the plain one.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "../../random/src/kiss_lanes.hpp"
#include "vandrel/random/kiss_jump.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::detail::LaneChunk;

// Replays the stream from start with plain draws and compares each position. A failed ASSERT
// leaves only this helper, so the caller's loops go on.
void expect_stepped(const LaneChunk& chunk, const LaneChunk::State& start, const char* path) {
  vandrel::RNG x(0u);
  x.set_state(start);
  const unsigned end = LaneChunk::size + chunk.spare;
  for (unsigned p = 0; p < end; ++p) {
    // Compared before the draw: state_at(p) is the state that produces draw p.
    ASSERT_EQ(chunk.state_at(p), x.state()) << path << ", position " << p;
    const std::uint32_t j = x.rand_int32();
    ASSERT_EQ(chunk.at(p), j) << path << ", position " << p;
    if (p < LaneChunk::size) {
      // Marks are packed 32 to a word within each lane: t = 37 reads bit 5 of word 1. Spare
      // positions have no mark checked.
      const unsigned l = p / LaneChunk::lane_steps, t = p % LaneChunk::lane_steps;
      const bool marked = (chunk.fails[l][t / 32] >> (t % 32) & 1u) != 0;
      ASSERT_EQ(marked, j >= vandrel::RNG::ke[j & 255u]) << path << ", position " << p;
    }
  }
  // One past the last draw, the state from which the stream continues.
  ASSERT_EQ(chunk.state_at(end), x.state()) << path;
}

TEST(KissLanes, DrawsAndFailuresAreThoseOfTheStream) {
  // Must precede the fills and the comparisons, which all read ke.
  vandrel::RNG::zigset();
  constexpr std::uint32_t mz = vandrel::KissJump::z_modulus, mw = vandrel::KissJump::w_modulus;
  std::mt19937 mt(77u);
  const auto word = [&mt] { return static_cast<std::uint32_t>(mt()); };
  // The second start has nonzero words of residue 0; the third has a SHR3 word that stays 0.
  const LaneChunk::State starts[] = {{1u, 1u, 1u, 1u}, {mz, 3u * mw, word(), word()}, {0xFFFFFFFFu, 2u * mw, 0u, 5u},
                                     {word(), word(), word(), word()}};
  // Reused throughout, so every fill must overwrite the previous marks, and each check must run
  // before the next fill.
  static LaneChunk chunk;
  for (const LaneChunk::State& s : starts) {
    for (unsigned spare : {0u, 5u, 16u}) {
      vandrel::detail::fill(chunk, s, spare, vandrel::RNG::ke);
      expect_stepped(chunk, s, "vector");
      vandrel::detail::fill_plain(chunk, s, spare, vandrel::RNG::ke);
      expect_stepped(chunk, s, "plain");
    }
  }
}

}  // namespace
