// pow of many bases to one exponent: the first step of exact_math_fast.cpp
// (its fused form) on eight or four bases at a time in the lanes of
// AVX-512 or AVX2 registers, where the processor has them (and FMA).
//
// A pow's first step is a chain of about a hundred cycles of dependent
// operations, and a sampler that needs one per variate (gamma with a shape
// below 1) waits on it; a vector of them takes little longer than one. The
// lanes' code is one (exact_math_lanes.inc), compiled for each width. Each lane
// performs exactly the operations of pow_first<true>, in the same order and
// on the same table entries, each rounded once as there (IEEE operations
// give the same result in a lane as in a scalar register), so every lane
// has the scalar step's values bit for bit, and returns its result only
// when the scalar step would. A lane the step does not take (an argument
// outside its range, a rounding it cannot decide) is given exact::pow of
// its base, as every argument is where the processor has neither.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "double_double.hpp"
#include "exact_math_steps.hpp"
#include "vandrel/random/exact_math.hpp"

// Built for x86-64 with GCC or Clang, as the fused first step is; not for
// Windows, where GCC does not align the stack for spilled AVX registers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define VANDREL_EXACT_LANES 1
#include <immintrin.h>
#else
#define VANDREL_EXACT_LANES 0
#endif

namespace vandrel::exact_detail {

namespace {

#include "exact_math_tables.inc"

#if VANDREL_EXACT_LANES

// Four lanes: AVX2 and FMA.
namespace avx2 {

using V = __m256d;
using I = __m256i;
using M = __m256d;  // all ones in a lane that is set
constexpr std::size_t kWidth = 4;
#define VANDREL_LANES_TARGET "avx2,fma"
#define VANDREL_LANE_OP [[gnu::target(VANDREL_LANES_TARGET), gnu::always_inline]] inline

VANDREL_LANE_OP V splat(double a) { return _mm256_set1_pd(a); }
VANDREL_LANE_OP I splat64(std::int64_t a) { return _mm256_set1_epi64x(static_cast<long long>(a)); }
VANDREL_LANE_OP V load(const double* a) { return _mm256_loadu_pd(a); }
VANDREL_LANE_OP void store(double* a, V v) { _mm256_storeu_pd(a, v); }
VANDREL_LANE_OP I bits(V a) { return _mm256_castpd_si256(a); }
VANDREL_LANE_OP V from_bits(I a) { return _mm256_castsi256_pd(a); }
VANDREL_LANE_OP V add(V a, V b) { return _mm256_add_pd(a, b); }
VANDREL_LANE_OP V sub(V a, V b) { return _mm256_sub_pd(a, b); }
VANDREL_LANE_OP V mul(V a, V b) { return _mm256_mul_pd(a, b); }
VANDREL_LANE_OP V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
VANDREL_LANE_OP V fmsub(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
VANDREL_LANE_OP V magnitude(V a) { return _mm256_andnot_pd(splat(-0.0), a); }
VANDREL_LANE_OP V negate(V a) { return _mm256_xor_pd(a, splat(-0.0)); }
VANDREL_LANE_OP I add64(I a, I b) { return _mm256_add_epi64(a, b); }
VANDREL_LANE_OP I sub64(I a, I b) { return _mm256_sub_epi64(a, b); }
VANDREL_LANE_OP I and64(I a, I b) { return _mm256_and_si256(a, b); }
VANDREL_LANE_OP I or64(I a, I b) { return _mm256_or_si256(a, b); }
VANDREL_LANE_OP I shift_right64(I a, int k) { return _mm256_srli_epi64(a, k); }
VANDREL_LANE_OP I shift_left64(I a, int k) { return _mm256_slli_epi64(a, k); }
VANDREL_LANE_OP M greater64(I a, I b) { return from_bits(_mm256_cmpgt_epi64(a, b)); }
VANDREL_LANE_OP M equal64(I a, I b) { return from_bits(_mm256_cmpeq_epi64(a, b)); }
VANDREL_LANE_OP M less_or_equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
VANDREL_LANE_OP M equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
VANDREL_LANE_OP M mask_and(M a, M b) { return _mm256_and_pd(a, b); }
// b where the mask is set, a elsewhere.
VANDREL_LANE_OP V select(M m, V a, V b) { return _mm256_blendv_pd(a, b, m); }
VANDREL_LANE_OP I increment_where(M m, I a) { return _mm256_sub_epi64(a, bits(m)); }  // a set lane is -1
VANDREL_LANE_OP I zero_where(M m, I a) { return _mm256_andnot_si256(bits(m), a); }
VANDREL_LANE_OP V gather(const double* base, I index) { return _mm256_i64gather_pd(base, index, 8); }
VANDREL_LANE_OP unsigned lanes_set(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }

#include "exact_math_lanes.inc"

#undef VANDREL_LANE_OP
#undef VANDREL_LANES_TARGET

}  // namespace avx2

// Eight lanes: AVX-512 (its foundation, which has the fused forms).
namespace avx512 {

using V = __m512d;
using I = __m512i;
using M = __mmask8;
constexpr std::size_t kWidth = 8;
// Every lane. The shifts and gathers below are the masked forms with it:
// GCC 12 takes the undefined vector that the plain forms start from for an
// uninitialised variable (a false -Wmaybe-uninitialized).
constexpr M kAll = 0xff;
#define VANDREL_LANES_TARGET "avx512f"
#define VANDREL_LANE_OP [[gnu::target(VANDREL_LANES_TARGET), gnu::always_inline]] inline

VANDREL_LANE_OP V splat(double a) { return _mm512_set1_pd(a); }
VANDREL_LANE_OP I splat64(std::int64_t a) { return _mm512_set1_epi64(static_cast<long long>(a)); }
VANDREL_LANE_OP V load(const double* a) { return _mm512_loadu_pd(a); }
VANDREL_LANE_OP void store(double* a, V v) { _mm512_storeu_pd(a, v); }
VANDREL_LANE_OP I bits(V a) { return _mm512_castpd_si512(a); }
VANDREL_LANE_OP V from_bits(I a) { return _mm512_castsi512_pd(a); }
VANDREL_LANE_OP V add(V a, V b) { return _mm512_add_pd(a, b); }
VANDREL_LANE_OP V sub(V a, V b) { return _mm512_sub_pd(a, b); }
VANDREL_LANE_OP V mul(V a, V b) { return _mm512_mul_pd(a, b); }
VANDREL_LANE_OP V fmadd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
VANDREL_LANE_OP V fmsub(V a, V b, V c) { return _mm512_fmsub_pd(a, b, c); }
VANDREL_LANE_OP V magnitude(V a) { return from_bits(_mm512_and_si512(bits(a), splat64(INT64_MAX))); }
VANDREL_LANE_OP V negate(V a) { return from_bits(_mm512_xor_si512(bits(a), bits(splat(-0.0)))); }
VANDREL_LANE_OP I add64(I a, I b) { return _mm512_add_epi64(a, b); }
VANDREL_LANE_OP I sub64(I a, I b) { return _mm512_sub_epi64(a, b); }
VANDREL_LANE_OP I and64(I a, I b) { return _mm512_and_si512(a, b); }
VANDREL_LANE_OP I or64(I a, I b) { return _mm512_or_si512(a, b); }
VANDREL_LANE_OP I shift_right64(I a, unsigned k) { return _mm512_maskz_srli_epi64(kAll, a, k); }
VANDREL_LANE_OP I shift_left64(I a, unsigned k) { return _mm512_maskz_slli_epi64(kAll, a, k); }
VANDREL_LANE_OP M greater64(I a, I b) { return _mm512_cmpgt_epi64_mask(a, b); }
VANDREL_LANE_OP M equal64(I a, I b) { return _mm512_cmpeq_epi64_mask(a, b); }
VANDREL_LANE_OP M less_or_equal(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
VANDREL_LANE_OP M equal(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
VANDREL_LANE_OP M mask_and(M a, M b) { return static_cast<M>(a & b); }
// b where the mask is set, a elsewhere.
VANDREL_LANE_OP V select(M m, V a, V b) { return _mm512_mask_blend_pd(m, a, b); }
VANDREL_LANE_OP I increment_where(M m, I a) { return _mm512_mask_add_epi64(a, m, a, splat64(1)); }
VANDREL_LANE_OP I zero_where(M m, I a) { return _mm512_mask_mov_epi64(a, m, _mm512_setzero_si512()); }
VANDREL_LANE_OP V gather(const double* base, I index) {
  return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), kAll, index, base, 8);
}
VANDREL_LANE_OP unsigned lanes_set(M m) { return m; }

#include "exact_math_lanes.inc"

#undef VANDREL_LANE_OP
#undef VANDREL_LANES_TARGET

}  // namespace avx512

// The widest form this processor runs: 8 lanes, 4, or none.
unsigned processor_lanes() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") != 0) return 8;
  if (__builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0) return 4;
  return 0;
}
const unsigned kLanes = processor_lanes();

#endif

}  // namespace

unsigned pow_array_lanes() {
#if VANDREL_EXACT_LANES
  return kLanes;
#else
  return 0;
#endif
}

std::size_t pow_array_in_lanes(const double* x, double y, double* out, std::size_t n, unsigned lanes) {
  std::size_t j = 0;
#if VANDREL_EXACT_LANES
  if (std::fabs(y) <= kPowMaxY) {
    if (lanes == 8 && kLanes >= 8) j = avx512::pow_array_lanes(x, y, out, n);
    if (lanes == 4 && kLanes >= 4) j = avx2::pow_array_lanes(x, y, out, n);
  }
#else
  static_cast<void>(lanes);
#endif
  for (; j < n; ++j) out[j] = exact::pow(x[j], y);
  return n;
}

}  // namespace vandrel::exact_detail

namespace vandrel::exact {

void pow_array(const double* x, double y, double* out, std::size_t n) {
  exact_detail::pow_array_in_lanes(x, y, out, n, exact_detail::pow_array_lanes());
}

}  // namespace vandrel::exact
