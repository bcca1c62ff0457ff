#pragma once
// The KISS draws of a stretch of the stream, made sixteen at a time.
//
// One stream is a chain of dependent steps (the three shift-xors of SHR3
// alone take six cycles a draw), so it cannot go faster than that latency
// however many units the processor has. Sixteen lanes, each at a point of
// the stretch of its own (found with KissJump), step side by side in
// vector registers instead: the same draws, several times faster, for
// code that only needs to walk over them (RNG::discard_REXP).

#include <array>
#include <cstdint>

namespace vandrel::detail {

struct LaneChunk {
  using State = std::array<std::uint32_t, 4>;  // z, w, shr3, cong
  static constexpr unsigned lanes = 16;
  static constexpr unsigned lane_steps = 256;  // draws of each lane's stretch
  static constexpr unsigned size = lanes * lane_steps;
  // The last lane goes on past the end of the chunk by up to this many
  // draws, so that a slow path that starts near the end finds its draws.
  static constexpr unsigned max_spare = 16;

  // draw[t * lanes + l] is the draw at position l * lane_steps + t of the
  // chunk, and for the last lane t runs on to lane_steps + spare - 1.
  alignas(64) std::uint32_t draw[(lane_steps + max_spare) * lanes];
  // Bit b of fails[l][w]: the draw at position l * lane_steps + 32 w + b
  // fails the limit it was filled with (see fill).
  std::uint32_t fails[lanes][lane_steps / 32];
  State lane_start[lanes];     // the state at position l * lane_steps
  State after[max_spare + 1];  // the state at position size + e
  unsigned spare = max_spare;

  // The draw at position p, for p < size + spare.
  std::uint32_t at(unsigned p) const noexcept {
    unsigned l = p / lane_steps;
    if (l >= lanes) l = lanes - 1;
    return draw[(p - l * lane_steps) * lanes + l];
  }
  // The state at position p, for p <= size + spare: stepped from the start
  // of p's lane, or kept for the positions past the end.
  State state_at(unsigned p) const noexcept;
};

// Fills `chunk` with the draws from state s on, the first `spare` (at most
// max_spare) past the end included, and marks in `fails` the draws j of
// the stretch with j >= limits[j AND 255] (the ziggurat's fast test fails).
void fill(LaneChunk& chunk, const LaneChunk::State& s, unsigned spare, const std::uint32_t* limits) noexcept;
// The same without the processor's wider vectors, whatever it has (for
// tests: both must give the same chunk).
void fill_plain(LaneChunk& chunk, const LaneChunk::State& s, unsigned spare, const std::uint32_t* limits) noexcept;

}  // namespace vandrel::detail
