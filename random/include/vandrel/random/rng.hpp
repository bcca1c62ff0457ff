#pragma once
// vandrel's random number generator.
//
// REPRODUCIBILITY CONTRACT: every stream in this library is part of what
// users publish. The exact sequence of 32-bit draws, and the number and
// order of draws each sampler takes, fix every network and every variate
// produced from a given seed. Changing any draw, constant or comparison here
// changes results that people have already published; treat such a change
// as a breaking change of the file format.
//
// The uniform stream is Marsaglia's KISS: a pair of 16-bit multiply-with-carry
// generators, a 3-shift-register generator and a linear congruential
// generator, all on exactly 32-bit unsigned words. Exponential and normal
// variates use Marsaglia and Tsang's ziggurat method (2000).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "vandrel/random/sampler_setup.hpp"

namespace vandrel {

// The same 32 bits read as unsigned (-1 gives 4294967295).
constexpr std::uint32_t ULONG32(std::int32_t v) noexcept {
  return static_cast<std::uint32_t>(v);
}

// Truncation toward zero to a 32-bit unsigned value. Callers keep the
// argument in [0, 2^32).
constexpr std::uint32_t ULONG32(double v) noexcept {
  return static_cast<std::uint32_t>(v);
}

// The same 32 bits read as a two's-complement signed value
// (4294967295 gives -1).
constexpr std::int32_t UL32toSL32(std::uint32_t v) noexcept {
  return static_cast<std::int32_t>(v);
}

class RNG {
 public:
  using result_type = std::uint32_t;

  // Seeds from the wall clock plus the class-wide counter `tm` (see init),
  // then makes sure the ziggurat tables exist.
  RNG();
  // Seeds all four state words with `s`, exactly the state that init() would
  // give for a clock value that makes T + tm equal s. Does not touch `tm`.
  explicit RNG(std::uint32_t s);
  ~RNG() = default;
  RNG(const RNG&) = default;
  RNG& operator=(const RNG&) = default;

  // Seeding. init() reads the wall clock; init(t) uses calendar second t in
  // its place. Both seed all four words with (t + tm) mod 2^32 and then
  // advance the class-wide `tm` by 123457.
  void init();
  void init(std::int64_t t);
  // All four words receive s; `tm` is left alone.
  void seed(std::uint32_t s) noexcept;

  // The four state words, in the order z, w, shr3, cong.
  std::array<std::uint32_t, 4> state() const noexcept {
    return {z_state, w_state, shr3_state, cong_state};
  }
  void set_state(const std::array<std::uint32_t, 4>& s) noexcept {
    z_state = s[0];
    w_state = s[1];
    shr3_state = s[2];
    cong_state = s[3];
  }

  // The elementary generators.
  std::uint32_t znew() noexcept {
    const std::uint32_t z = 36969u * (z_state & 65535u) + (z_state >> 16);
    put(z_state, z);
    return z;
  }
  std::uint32_t wnew() noexcept {
    const std::uint32_t w = 18000u * (w_state & 65535u) + (w_state >> 16);
    put(w_state, w);
    return w;
  }
  std::uint32_t MWC() noexcept {
    const std::uint32_t z = znew();
    const std::uint32_t w = wnew();
    return (z << 16) + w;
  }
  std::uint32_t SHR3() noexcept {
    std::uint32_t s = shr3_state;
    s ^= s << 17;
    s ^= s >> 13;
    s ^= s << 5;
    put(shr3_state, s);
    return s;
  }
  std::uint32_t CONG() noexcept {
    const std::uint32_t c = 69069u * cong_state + 1234567u;
    put(cong_state, c);
    return c;
  }

  // One KISS draw. MWC, CONG and SHR3 are stepped in that order.
  std::uint32_t rand_int32() noexcept {
    const std::uint32_t mwc = MWC();
    const std::uint32_t cong = CONG();
    const std::uint32_t shr3 = SHR3();
    return (mwc ^ cong) + shr3;
  }
  // The same stream as rand_int32.
  std::uint32_t rand_int() noexcept { return rand_int32(); }

  // Uniform in the open interval (0, 1) from one 32-bit draw:
  // (k + 1) / (2^32 + 1). The numerator is exact; only the division rounds.
  double rand_open01() noexcept {
    const std::uint32_t k = rand_int();
    return (static_cast<double>(k) + 1.0) / 4294967297.0;
  }

  // Standard exponential (mean 1) and standard normal variates, ziggurat.
  double REXP() noexcept;
  double RNOR() noexcept;
  // Advances the stream exactly as `n` calls of REXP() would, without
  // forming the variates: for skipping work whose draws must still be
  // consumed (a replicate that is not assembled, say).
  void discard_REXP(std::uint64_t n) noexcept;
  // REXP() divided by `rate`.
  double exponential(double rate) noexcept { return REXP() / rate; }

  // Gamma with the given shape and rate (mean shape/rate).
  double gamma(double shape, double rate);
  // n such variates into out: the values and the stream of n calls, faster
  // for a shape below 1 (the pows of a block are taken together).
  void gamma(double shape, double rate, double* out, std::size_t n);
  // Poisson with mean mu.
  std::int32_t poisson(double mu);
  // Binomial: successes in n trials of probability p. Probability first.
  std::int32_t binomial(double p, std::int32_t n);
  // Multinomial split of n trials over K weighted categories.
  void multinom(std::uint32_t n, const double* prob, std::uint32_t K, std::uint32_t* counts);
  void multinom(std::uint32_t n, const std::vector<double>& prob, std::vector<std::uint32_t>& counts);

  // UniformRandomBitGenerator, so RNG plugs into <random> and std::shuffle.
  static constexpr result_type min() noexcept { return 0; }
  static constexpr result_type max() noexcept { return std::numeric_limits<result_type>::max(); }
  result_type operator()() noexcept { return rand_int32(); }

  // Builds the class-wide ziggurat tables once per process; later calls
  // return at once. Thread-safe. Every constructor calls it.
  static void zigset();

  // Class-wide seeding counter: 1234567 at program start, advanced by init.
  // Atomic, so that threads constructing generators at once each take a
  // counter value of their own (and so a seed of their own).
  static std::atomic<std::uint32_t> tm;

 private:
  // The storage of the ziggurat tables: written by zigset's one build, read
  // by everything else through the constant views below.
  struct ZigguratTables {
    std::uint32_t kn[128];
    std::uint32_t ke[256];
    double wn[128];
    double fn[128];
    double we[256];
    double fe[256];
  };
  static inline ZigguratTables zig_{};
  static void build_ziggurat_tables(ZigguratTables& t);

 public:
  // Ziggurat tables, filled once by zigset and read-only for everyone else.
  // The views are bound in the header, so the hot paths load the entries
  // directly, with no indirection.
  static constexpr const std::uint32_t (&kn)[128] = zig_.kn;
  static constexpr const std::uint32_t (&ke)[256] = zig_.ke;
  static constexpr const double (&wn)[128] = zig_.wn;
  static constexpr const double (&fn)[128] = zig_.fn;
  static constexpr const double (&we)[256] = zig_.we;
  static constexpr const double (&fe)[256] = zig_.fe;

 private:
  // Every store of a state word goes through here. A relaxed atomic store
  // is a plain 32-bit move, but the compiler may not merge the four stores
  // of one draw into a single 16-byte vector store. It did so around REXP
  // and RNOR, whose out-of-line slow paths keep the state in memory, and
  // the next draw's 32-bit loads cannot be forwarded from such a store: the
  // stall more than doubled the cost of a call (REXP 11.8 ns -> 4.9 ns).
  static void put(std::uint32_t& word, std::uint32_t v) noexcept {
#if defined(__cpp_lib_atomic_ref)
    std::atomic_ref<std::uint32_t>(word).store(v, std::memory_order_relaxed);
#else
    // The same relaxed store where the C++ library lacks atomic_ref
    // (libc++ before 19).
    __atomic_store_n(&word, v, __ATOMIC_RELAXED);
#endif
  }
#if defined(__cpp_lib_atomic_ref)
  static_assert(std::atomic_ref<std::uint32_t>::required_alignment <= alignof(std::uint32_t));
#endif
  // Slow paths: the wedges beside each layer's rectangle and the tails.
  double efix(std::uint32_t j, std::uint32_t i) noexcept;
  double nfix(std::int32_t h, std::uint32_t i) noexcept;

  // |h| as an unsigned value, so that -2^31 gives 2^31 without overflow.
  static constexpr std::uint32_t magnitude(std::int32_t h) noexcept {
    return h < 0 ? 0u - ULONG32(h) : ULONG32(h);
  }

  std::uint32_t z_state = 0;
  std::uint32_t w_state = 0;
  std::uint32_t shr3_state = 0;
  std::uint32_t cong_state = 0;

  GammaSetup gamma_setup_{};
  PoissonSetup poisson_setup_{};
  BinomialSetup binomial_setup_{};
};

// Fast paths: one draw, one table lookup, one comparison, one product.
// Measured over 10^6 calls, REXP takes it 97.78% of the time and RNOR
// 97.25%, as the limits predict (mean of ke[i]/2^32, of kn[i]/2^31).
inline double RNG::REXP() noexcept {
  const std::uint32_t j = rand_int32();
  const std::uint32_t i = j & 255u;
  if (j < ke[i]) return static_cast<double>(j) * we[i];
  return efix(j, i);
}

inline double RNG::RNOR() noexcept {
  const std::int32_t h = UL32toSL32(rand_int32());
  const std::uint32_t i = ULONG32(h) & 127u;
  if (magnitude(h) < kn[i]) return static_cast<double>(h) * wn[i];
  return nfix(h, i);
}

}  // namespace vandrel
