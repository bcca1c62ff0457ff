// pow of many bases to one exponent: the first step of exact_math_fast.cpp
// (its fused form) on four bases at a time in the lanes of AVX2 registers,
// where the processor has AVX2 and FMA.
//
// A pow's first step is a chain of about a hundred cycles of dependent
// operations, and a sampler that needs one per variate (gamma with a shape
// below 1) waits on it; four at once take little longer than one. Each lane
// performs exactly the operations of pow_first<true>, in the same order and
// on the same table entries, each rounded once as there (IEEE operations
// give the same result in a lane as in a scalar register), so every lane
// has the scalar step's values bit for bit, and returns its result only
// when the scalar step would. A lane the step does not take (an argument
// outside its range, a rounding it cannot decide) is given exact::pow of
// its base, as every argument is where the processor lacks AVX2.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "double_double.hpp"
#include "exact_math_steps.hpp"
#include "vandrel/random/exact_math.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VANDREL_EXACT_LANES 1
#include <immintrin.h>
#else
#define VANDREL_EXACT_LANES 0
#endif

namespace vandrel::exact_detail {

namespace {

#include "exact_math_tables.inc"

#if VANDREL_EXACT_LANES

using V = __m256d;
using I = __m256i;

[[gnu::target("avx2,fma"), gnu::always_inline]] inline V splat(double a) { return _mm256_set1_pd(a); }
[[gnu::target("avx2,fma"), gnu::always_inline]] inline V add(V a, V b) { return _mm256_add_pd(a, b); }
[[gnu::target("avx2,fma"), gnu::always_inline]] inline V sub(V a, V b) { return _mm256_sub_pd(a, b); }
[[gnu::target("avx2,fma"), gnu::always_inline]] inline V mul(V a, V b) { return _mm256_mul_pd(a, b); }
[[gnu::target("avx2,fma"), gnu::always_inline]] inline V magnitude(V a) {
  return _mm256_andnot_pd(splat(-0.0), a);
}
[[gnu::target("avx2,fma"), gnu::always_inline]] inline I bits(V a) { return _mm256_castpd_si256(a); }
[[gnu::target("avx2,fma"), gnu::always_inline]] inline V from_bits(I a) { return _mm256_castsi256_pd(a); }
[[gnu::target("avx2,fma"), gnu::always_inline]] inline I splat64(std::int64_t a) {
  return _mm256_set1_epi64x(static_cast<long long>(a));
}

// Four lanes of pow_first<true>(x, y) for a y with |y| <= kPowMaxY. The
// comments name the scalar step's variables; `done` is true in the lanes
// whose result is certain.
[[gnu::target("avx2,fma")]] V pow_lanes(V x, double y, V& done) {
  const V vy = splat(y);
  const I b = bits(x);
  // A normal x > 0: 2^52 <= bits < bits of inf, as signed integers (a sign
  // bit makes them negative).
  const I normal = _mm256_and_si256(_mm256_cmpgt_epi64(b, splat64((std::int64_t{1} << 52) - 1)),
                                    _mm256_cmpgt_epi64(splat64(std::int64_t{0x7ff} << 52), b));

  // log_short: e, m, and the nearest entry i, with i = 128 taken as entry
  // 0 of the next binade.
  I e = _mm256_sub_epi64(_mm256_srli_epi64(b, 52), splat64(1023));
  const I mant = _mm256_and_si256(b, splat64((std::int64_t{1} << 52) - 1));
  V m = from_bits(_mm256_or_si256(mant, splat64(std::int64_t{1023} << 52)));
  I i = _mm256_srli_epi64(_mm256_add_epi64(_mm256_srli_epi64(mant, 44), splat64(1)), 1);
  const I top = _mm256_cmpeq_epi64(i, splat64(128));
  m = _mm256_blendv_pd(m, mul(m, splat(0.5)), from_bits(top));
  e = _mm256_sub_epi64(e, top);  // top is -1 where it holds
  i = _mm256_andnot_si256(top, i);
  const I i3 = _mm256_add_epi64(_mm256_add_epi64(i, i), i);  // three doubles to an entry
  const double* log_table = &kLogTableShort[0].c;
  const V c = _mm256_i64gather_pd(log_table, i3, 8);
  const V neg_log_hi = _mm256_i64gather_pd(log_table + 1, i3, 8);
  const V neg_log_lo = _mm256_i64gather_pd(log_table + 2, i3, 8);

  const V z = _mm256_fmadd_pd(m, c, splat(-1.0));
  const V z2 = mul(z, z);
  const V z4 = mul(z2, z2);
  const V pa = add(splat(kLogCoef[0]), mul(z, splat(kLogCoef[1])));
  const V pb = add(splat(kLogCoef[2]), mul(z, splat(kLogCoef[3])));
  const V pc = add(splat(kLogCoef[4]), mul(z, splat(kLogCoef[5])));
  const V t = mul(mul(z2, z), add(add(pa, mul(z2, pb)), mul(z4, pc)));
  // ed = e, exactly: e + 1.5 2^52 has e in its low bits.
  const V ed = sub(from_bits(_mm256_add_epi64(e, bits(splat(0x1.8p52)))), splat(0x1.8p52));
  const V a0 = add(mul(ed, splat(kLn2Hi)), neg_log_hi);
  const V s_hi = add(a0, z);
  const V s_lo = sub(z, sub(s_hi, a0));
  const V half_z2 = mul(splat(-0.5), z2);
  const V h_hi = add(s_hi, half_z2);
  const V h_lo = sub(half_z2, sub(h_hi, s_hi));
  const V lo = add(add(add(h_lo, s_lo), add(mul(ed, splat(kLn2Mid)), neg_log_lo)), t);
  const I near_one = _mm256_and_si256(_mm256_cmpeq_epi64(i, _mm256_setzero_si256()),
                                      _mm256_cmpeq_epi64(e, _mm256_setzero_si256()));
  const V log_err =
      _mm256_blendv_pd(splat(kShortLogAbsErr), mul(splat(kShortLogNearOneRelErr), magnitude(h_hi)), from_bits(near_one));

  // pow_first: z = y log x.
  const V zh = mul(vy, h_hi);
  const V zl = add(_mm256_fmsub_pd(vy, h_hi, zh), mul(vy, lo));
  const V in_range = _mm256_cmp_pd(magnitude(zh), splat(kExpLimit), _CMP_LE_OQ);

  // exp_short_core(zh).
  const V big = add(mul(zh, splat(k128ByLn2)), splat(0x1.8p52));
  const V kd = sub(big, splat(0x1.8p52));
  // n = kd from the bits of big (in [2^52, 2^53) where zh is in range;
  // elsewhere only its low 7 bits are used, for an index in the table).
  const I n = _mm256_sub_epi64(bits(big), bits(splat(0x1.8p52)));
  const V tt = sub(zh, mul(kd, splat(kLn2By128[0])));
  const V w = _mm256_xor_pd(mul(kd, splat(kLn2By128Low)), splat(-0.0));
  const V r_hi = add(tt, w);
  const V r_lo = sub(w, sub(r_hi, tt));
  const V r1 = _mm256_and_pd(r_hi, from_bits(splat64(~((std::int64_t{1} << 27) - 1))));
  const V r2 = sub(r_hi, r1);
  const V rr = mul(r_hi, r_hi);
  const V p = add(mul(splat(0.5), rr),
                  mul(mul(rr, r_hi), add(add(splat(kExpCoef[0]), mul(r_hi, splat(kExpCoef[1]))),
                                         mul(rr, add(splat(kExpCoef[2]), mul(r_hi, splat(kExpCoef[3])))))));
  const I j2 = _mm256_slli_epi64(_mm256_and_si256(n, splat64(127)), 1);  // two doubles to an entry
  const double* exp_table = &kExp2By128Short[0].hi;
  const V t_hi = _mm256_i64gather_pd(exp_table, j2, 8);
  const V t_lo = _mm256_i64gather_pd(exp_table + 1, j2, 8);
  // k = floor(n / 128), for |n| < 2^30 (in range |n| < 2^17).
  const I k = _mm256_sub_epi64(_mm256_srli_epi64(_mm256_add_epi64(n, splat64(std::int64_t{1} << 30)), 7),
                               splat64(std::int64_t{1} << 23));
  const V th_r1 = mul(t_hi, r1);
  const V s2_hi = add(t_hi, th_r1);
  const V s2_lo = sub(th_r1, sub(s2_hi, t_hi));
  const V mid = add(add(s2_lo, t_lo), add(mul(t_hi, add(add(r2, r_lo), mul(r_hi, r_lo))), mul(t_lo, r_hi)));
  const V prod = mul(add(t_hi, t_lo), p);

  // exp_short: the factor exp(zl) = 1 + f.
  const V f = mul(zl, add(splat(1.0), mul(zl, add(splat(0.5), mul(zl, splat(kExpCoef[0]))))));
  const V v_lo = add(add(mid, mul(f, add(s2_hi, mid))), mul(prod, add(splat(1.0), f)));

  // The rounding test and the scaling by 2^k (exact: the result is normal).
  const V err = add(add(splat(kShortExpAbsErr), mul(splat(std::fabs(y)), mul(splat(2.02), log_err))),
                    mul(splat(0x1p-47), magnitude(zl)));
  const V lo_a = add(s2_hi, sub(v_lo, err));
  const V lo_b = add(s2_hi, add(v_lo, err));
  done = _mm256_and_pd(_mm256_and_pd(from_bits(normal), in_range), _mm256_cmp_pd(lo_a, lo_b, _CMP_EQ_OQ));
  return mul(lo_a, from_bits(_mm256_slli_epi64(_mm256_add_epi64(k, splat64(1023)), 52)));
}

// The bases from 0 on, four at a time; returns how many it has done.
[[gnu::target("avx2,fma")]] std::size_t pow_array_avx2(const double* x, double y, double* out, std::size_t n) {
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    V done;
    const V r = pow_lanes(_mm256_loadu_pd(x + j), y, done);
    _mm256_storeu_pd(out + j, r);
    const int certain = _mm256_movemask_pd(done);
    if (certain != 0xf) {
      for (std::size_t l = 0; l < 4; ++l) {
        if ((certain >> l & 1) == 0) out[j + l] = exact::pow(x[j + l], y);
      }
    }
  }
  return j;
}

bool processor_has_avx2_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}
const bool kHasAvx2Fma = processor_has_avx2_fma();

#endif

}  // namespace

bool pow_array_lanes_available() {
#if VANDREL_EXACT_LANES
  return kHasAvx2Fma;
#else
  return false;
#endif
}

}  // namespace vandrel::exact_detail

namespace vandrel::exact {

void pow_array(const double* x, double y, double* out, std::size_t n) {
  std::size_t j = 0;
#if VANDREL_EXACT_LANES
  if (exact_detail::kHasAvx2Fma && std::fabs(y) <= exact_detail::kPowMaxY) j = exact_detail::pow_array_avx2(x, y, out, n);
#endif
  for (; j < n; ++j) out[j] = pow(x[j], y);
}

}  // namespace vandrel::exact
