// Ziggurat tables and the slow paths of REXP and RNOR (Marsaglia and Tsang,
// "The ziggurat method for generating random variables", 2000).
//
// The tables are computed here from the layer recursion, never pasted as
// literals: the integer limits then follow from R and V alone. exp and log
// are the correctly rounded ones of exact_math.hpp and sqrt is correctly
// rounded by IEEE 754, so every entry is the same on every platform.
//
// Two tail starts appear on purpose. The tables are built from the precise
// R (3.442619855899 normal, 7.697117470131487 exponential), but the tails are
// sampled from the rounded 3.44262 and 7.69711 that the published generator
// uses. The streams depend on both, so neither may be "fixed".

#include <cmath>
#include <cstdint>

#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel {

namespace {

// exact::exp(t) > y, for the wedge tests of the slow paths, without paying
// for the correctly rounded exp on every call. The platform's exp is within
// a few units in the last place (far inside 1e-12) on every C library, so
// it already decides every comparison except those of a y within 1e-12 of
// it, relatively; only those, about one in 10^11, ask the exact exp.
bool exp_above(double t, double y) noexcept {
  const double e = std::exp(t);
  if (e > y * (1.0 + 1e-12)) return true;
  if (e < y * (1.0 - 1e-12)) return false;
  return exact::exp(t) > y;
}

constexpr double normal_scale = 2147483648.0;      // 2^31: |h| has 31 bits
constexpr double exponential_scale = 4294967296.0;  // 2^32: j has 32 bits

template <class Tables>
void build_normal_tables(Tables& t) {
  constexpr double R = 3.442619855899;
  constexpr double V = 9.91256303526217e-3;
  const auto f = [](double x) { return exact::exp((-0.5 * x) * x); };

  const double q = V / f(R);
  t.kn[0] = ULONG32((R / q) * normal_scale);
  t.kn[1] = 0;  // the cap (layer 1) never takes the fast path
  t.wn[0] = q / normal_scale;
  t.wn[127] = R / normal_scale;
  t.fn[0] = 1.0;
  t.fn[127] = f(R);

  double outer = R;  // x[i+1]
  for (int i = 126; i >= 1; --i) {
    const double x = std::sqrt(-2.0 * exact::log(V / outer + f(outer)));
    const auto u = static_cast<std::size_t>(i);
    t.kn[u + 1] = ULONG32((x / outer) * normal_scale);
    t.fn[u] = f(x);
    t.wn[u] = x / normal_scale;
    outer = x;
  }
}

template <class Tables>
void build_exponential_tables(Tables& t) {
  constexpr double R = 7.697117470131487;
  constexpr double V = 3.949659822581572e-3;
  const auto f = [](double x) { return exact::exp(-x); };

  const double q = V / f(R);
  t.ke[0] = ULONG32((R / q) * exponential_scale);
  t.ke[1] = 0;  // the cap (layer 1) never takes the fast path
  t.we[0] = q / exponential_scale;
  t.we[255] = R / exponential_scale;
  t.fe[0] = 1.0;
  t.fe[255] = f(R);

  double outer = R;  // x[i+1]
  for (int i = 254; i >= 1; --i) {
    const double x = -exact::log(V / outer + f(outer));
    const auto u = static_cast<std::size_t>(i);
    t.ke[u + 1] = ULONG32((x / outer) * exponential_scale);
    t.fe[u] = f(x);
    t.we[u] = x / exponential_scale;
    outer = x;
  }
}

}  // namespace

void RNG::build_ziggurat_tables(ZigguratTables& t) {
  build_normal_tables(t);
  build_exponential_tables(t);
}

void RNG::zigset() {
  // `inited` is false until the first call has built the tables, and every
  // later call returns at once. The language runs this initialiser exactly
  // once even when threads race into the first construction, and makes the
  // finished tables visible to every thread that gets past it.
  static const bool inited = (build_ziggurat_tables(zig_), true);
  static_cast<void>(inited);
}

double RNG::efix(std::uint32_t j, std::uint32_t i) noexcept {
  for (;;) {
    if (i == 0) {
      // Tail beyond the base layer: by memorylessness, start + Exp(1).
      return 7.69711 - exact::log(rand_open01());
    }
    const double x = static_cast<double>(j) * we[i];
    // Wedge: accept if a uniform height under layer i lies under exp(-x).
    if (exp_above(-x, fe[i] + rand_open01() * (fe[i - 1] - fe[i]))) return x;

    j = rand_int32();
    i = j & 255u;
    if (j < ke[i]) return static_cast<double>(j) * we[i];
  }
}

double RNG::nfix(std::int32_t h, std::uint32_t i) noexcept {
  constexpr double r = 3.44262;  // tail start when sampling (see the top)
  for (;;) {
    double x = static_cast<double>(h) * wn[i];
    if (i == 0) {
      // Tail beyond r, Marsaglia's 1964 method: x is Exp with mean 1/r
      // (0.2904764 = 1/3.44262), accepted when x^2 <= 2y, y ~ Exp(1).
      double y = 0.0;
      do {
        const double u1 = rand_open01();
        const double u2 = rand_open01();
        x = -0.2904764 * exact::log(u1);
        y = -exact::log(u2);
      } while (x * x > y + y);
      // The sign is that of the draw that chose the base layer.
      return h > 0 ? r + x : -r - x;
    }
    if (exp_above((-0.5 * x) * x, fn[i] + rand_open01() * (fn[i - 1] - fn[i]))) return x;

    h = UL32toSL32(rand_int32());
    i = ULONG32(h) & 127u;
    if (magnitude(h) < kn[i]) return static_cast<double>(h) * wn[i];
  }
}

void RNG::discard_REXP(std::uint64_t n) noexcept {
  // The same steps as rand_int32 and REXP's fast test, on the four words
  // held in registers: the loop is bound by the generator's own dependency
  // chain. A draw that fails the fast test goes through efix on the stored
  // state, since it consumes a variable number of further draws.
  std::uint32_t z = z_state, w = w_state, s = shr3_state, c = cong_state;
  for (; n > 0; --n) {
    z = 36969u * (z & 65535u) + (z >> 16);
    w = 18000u * (w & 65535u) + (w >> 16);
    c = 69069u * c + 1234567u;
    s ^= s << 17;
    s ^= s >> 13;
    s ^= s << 5;
    const std::uint32_t j = (((z << 16) + w) ^ c) + s;
    if (j >= ke[j & 255u]) [[unlikely]] {
      z_state = z;
      w_state = w;
      shr3_state = s;
      cong_state = c;
      static_cast<void>(efix(j, j & 255u));
      z = z_state;
      w = w_state;
      s = shr3_state;
      c = cong_state;
    }
  }
  z_state = z;
  w_state = w;
  shr3_state = s;
  cong_state = c;
}

}  // namespace vandrel
