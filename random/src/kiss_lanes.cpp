// Sixteen KISS lanes side by side (see kiss_lanes.hpp).
//
// The lanes are written with the compiler's vector types, which build on
// every target; where the processor has AVX2 the same loop is compiled for
// it as well and chosen at run time. The draws are integers, identical on
// every path.

#include "kiss_lanes.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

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

// Marks the draws of each lane's stretch that fail their limit.
void mark_one_by_one(LaneChunk& chunk, const std::uint32_t* limits) noexcept {
  for (unsigned l = 0; l < LaneChunk::lanes; ++l) {
    for (unsigned w = 0; w < LaneChunk::lane_steps / 32; ++w) {
      std::uint32_t bits = 0;
      for (unsigned b = 0; b < 32; ++b) {
        const std::uint32_t j = chunk.draw[(32 * w + b) * LaneChunk::lanes + l];
        bits |= std::uint32_t{j >= limits[j & 255u]} << b;
      }
      chunk.fails[l][w] = bits;
    }
  }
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

// One step of every lane: its draws, also stored at `out`.
[[gnu::always_inline]] inline void step(Words& v, Lanes& j, std::uint32_t* out) noexcept {
  v.z = 36969u * (v.z & 65535u) + (v.z >> 16);
  v.w = 18000u * (v.w & 65535u) + (v.w >> 16);
  v.c = 69069u * v.c + 1234567u;
  v.s ^= v.s << 17;
  v.s ^= v.s >> 13;
  v.s ^= v.s << 5;
  j = (((v.z << 16) + v.w) ^ v.c) + v.s;
  std::memcpy(out, &j, sizeof j);
}

// The plain step of rand_int32 on every lane at once. Mark, when given,
// marks each lane's draws that fail their limit into `fails` as they are
// made; otherwise they are marked afterwards, one at a time.
template <class Mark>
[[gnu::always_inline]] inline void fill_lanes(LaneChunk& chunk, const std::uint32_t* limits, Mark mark) noexcept {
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
  Lanes a, b;
  // Each lane's failures enter the top bit of its word of `fa`/`fb`, which
  // shifts down at every step: after 32 steps bit k is step k's.
  Lanes fa{}, fb{};
  for (unsigned t = 0; t < LaneChunk::lane_steps; ++t, out += n) {
    step(lo, a, out);
    step(hi, b, out + width);
    if constexpr (!std::is_same_v<Mark, std::nullptr_t>) {
      mark(a, limits, fa);
      mark(b, limits, fb);
      if (t % 32 == 31) {
        for (unsigned l = 0; l < width; ++l) {
          chunk.fails[l][t / 32] = fa[l];
          chunk.fails[width + l][t / 32] = fb[l];
        }
      }
    }
  }
  // Past the end only the last lane counts; its states are kept as well.
  chunk.after[0] = {hi.z[width - 1], hi.w[width - 1], hi.s[width - 1], hi.c[width - 1]};
  for (unsigned e = 1; e <= chunk.spare; ++e, out += n) {
    step(lo, a, out);
    step(hi, b, out + width);
    chunk.after[e] = {hi.z[width - 1], hi.w[width - 1], hi.s[width - 1], hi.c[width - 1]};
  }
  if constexpr (std::is_same_v<Mark, std::nullptr_t>) mark_one_by_one(chunk, limits);
}

#if defined(__x86_64__) || defined(__i386__)
#define VANDREL_LANES_AVX2 1
// j >= limits[j AND 255] on eight lanes, shifted into the top bits of
// `fails`: one gather of the limits, and an unsigned comparison
// (max(j, k) == j).
struct MarkAvx2 {
  [[gnu::target("avx2")]] void operator()(const Lanes& j, const std::uint32_t* limits, Lanes& fails) const noexcept {
    const __m256i v = __builtin_bit_cast(__m256i, j);
    const __m256i k =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(limits), _mm256_and_si256(v, _mm256_set1_epi32(255)), 4);
    fails = (fails >> 1) | (__builtin_bit_cast(Lanes, _mm256_cmpeq_epi32(_mm256_max_epu32(v, k), v)) & 0x80000000u);
  }
};
// Flattened, so that the vector code of every step is inlined here and
// compiled for AVX2.
[[gnu::target("avx2"), gnu::flatten]] void fill_lanes_avx2(LaneChunk& chunk, const std::uint32_t* limits) noexcept {
  fill_lanes(chunk, limits, MarkAvx2{});
}
#endif
void fill_lanes_plain(LaneChunk& chunk, const std::uint32_t* limits) noexcept { fill_lanes(chunk, limits, nullptr); }

#else

void fill_lanes_plain(LaneChunk& chunk, const std::uint32_t* limits) noexcept {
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
  mark_one_by_one(chunk, limits);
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

namespace {

void start_lanes(LaneChunk& chunk, const LaneChunk::State& s, unsigned spare) noexcept {
  chunk.spare = spare < LaneChunk::max_spare ? spare : LaneChunk::max_spare;
  chunk.lane_start[0] = s;
  for (unsigned l = 1; l < LaneChunk::lanes; ++l) chunk.lane_start[l] = lane_jump(chunk.lane_start[l - 1]);
}

}  // namespace

void fill(LaneChunk& chunk, const LaneChunk::State& s, unsigned spare, const std::uint32_t* limits) noexcept {
  start_lanes(chunk, s, spare);
#if defined(VANDREL_LANES_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    fill_lanes_avx2(chunk, limits);
    return;
  }
#endif
  fill_lanes_plain(chunk, limits);
}

void fill_plain(LaneChunk& chunk, const LaneChunk::State& s, unsigned spare, const std::uint32_t* limits) noexcept {
  start_lanes(chunk, s, spare);
  fill_lanes_plain(chunk, limits);
}

}  // namespace vandrel::detail
