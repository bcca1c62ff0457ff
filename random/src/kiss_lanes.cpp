// Sixteen KISS lanes side by side (see kiss_lanes.hpp).
//
// The lanes are written with the compiler's vector types, which build on
// every target; where the processor has AVX2 the same loop is compiled for
// it as well and chosen at run time. The draws are integers, identical on
// every path.

#include "kiss_lanes.hpp"

#include <cstring>

#include "vandrel/random/kiss_jump.hpp"

namespace vandrel::detail {

namespace {

constexpr KissJump lane_jump{LaneChunk::lane_steps};

// One plain step of the four words.
void step(LaneChunk::State& st) noexcept {
  st[0] = 36969u * (st[0] & 65535u) + (st[0] >> 16);
  st[1] = 18000u * (st[1] & 65535u) + (st[1] >> 16);
  st[2] ^= st[2] << 17;
  st[2] ^= st[2] >> 13;
  st[2] ^= st[2] << 5;
  st[3] = 69069u * st[3] + 1234567u;
}

#if defined(__GNUC__)

// Eight lanes to a vector (the width of AVX2); two vectors side by side
// give each step two independent chains to overlap.
using Lanes = std::uint32_t __attribute__((vector_size(32)));
constexpr unsigned width = sizeof(Lanes) / sizeof(std::uint32_t);
static_assert(LaneChunk::lanes == 2 * width);

struct Words {
  Lanes z, w, s, c;
};

// One step of every lane, its draws stored at `out`.
[[gnu::always_inline]] inline void step(Words& v, std::uint32_t* out) noexcept {
  v.z = 36969u * (v.z & 65535u) + (v.z >> 16);
  v.w = 18000u * (v.w & 65535u) + (v.w >> 16);
  v.c = 69069u * v.c + 1234567u;
  v.s ^= v.s << 17;
  v.s ^= v.s >> 13;
  v.s ^= v.s << 5;
  const Lanes j = (((v.z << 16) + v.w) ^ v.c) + v.s;
  std::memcpy(out, &j, sizeof j);
}

// The plain step of rand_int32 on every lane at once.
[[gnu::always_inline]] inline void fill_lanes(LaneChunk& chunk) noexcept {
  constexpr unsigned n = LaneChunk::lanes;
  Words lo, hi;
  for (unsigned l = 0; l < width; ++l) {
    lo.z[l] = chunk.lane_start[l][0];
    lo.w[l] = chunk.lane_start[l][1];
    lo.s[l] = chunk.lane_start[l][2];
    lo.c[l] = chunk.lane_start[l][3];
    hi.z[l] = chunk.lane_start[width + l][0];
    hi.w[l] = chunk.lane_start[width + l][1];
    hi.s[l] = chunk.lane_start[width + l][2];
    hi.c[l] = chunk.lane_start[width + l][3];
  }
  std::uint32_t* out = chunk.draw;
  for (unsigned t = 0; t < LaneChunk::lane_steps; ++t, out += n) {
    step(lo, out);
    step(hi, out + width);
  }
  // Past the end only the last lane counts; its states are kept as well.
  chunk.after[0] = {hi.z[width - 1], hi.w[width - 1], hi.s[width - 1], hi.c[width - 1]};
  for (unsigned e = 1; e <= chunk.spare; ++e, out += n) {
    step(lo, out);
    step(hi, out + width);
    chunk.after[e] = {hi.z[width - 1], hi.w[width - 1], hi.s[width - 1], hi.c[width - 1]};
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define VANDREL_LANES_AVX2 1
[[gnu::target("avx2")]] void fill_lanes_avx2(LaneChunk& chunk) noexcept { fill_lanes(chunk); }
#endif
void fill_lanes_plain(LaneChunk& chunk) noexcept { fill_lanes(chunk); }

#else

void fill_lanes_plain(LaneChunk& chunk) noexcept {
  for (unsigned l = 0; l < LaneChunk::lanes; ++l) {
    LaneChunk::State st = chunk.lane_start[l];
    const unsigned steps = LaneChunk::lane_steps + (l + 1 == LaneChunk::lanes ? chunk.spare : 0u);
    for (unsigned t = 0; t < steps; ++t) {
      step(st);
      const std::uint32_t j = (((st[0] << 16) + st[1]) ^ st[3]) + st[2];
      chunk.draw[t * LaneChunk::lanes + l] = j;
      if (t + 1 >= LaneChunk::lane_steps) chunk.after[t + 1 - LaneChunk::lane_steps] = st;
    }
  }
}

#endif

}  // namespace

LaneChunk::State LaneChunk::state_at(unsigned p) const noexcept {
  if (p >= size) return after[p - size];
  const unsigned l = p / lane_steps;
  State st = lane_start[l];
  for (unsigned t = l * lane_steps; t < p; ++t) step(st);
  return st;
}

void fill(LaneChunk& chunk, const LaneChunk::State& s, unsigned spare) noexcept {
  chunk.spare = spare < LaneChunk::max_spare ? spare : LaneChunk::max_spare;
  chunk.lane_start[0] = s;
  for (unsigned l = 1; l < LaneChunk::lanes; ++l) chunk.lane_start[l] = lane_jump(chunk.lane_start[l - 1]);
#if defined(VANDREL_LANES_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    fill_lanes_avx2(chunk);
    return;
  }
#endif
  fill_lanes_plain(chunk);
}

}  // namespace vandrel::detail
