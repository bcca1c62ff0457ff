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

#include <bit>
#include <cmath>
#include <cstdint>

#include "kiss_lanes.hpp"
#include "vandrel/random/detail/rexp_skip.hpp"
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

namespace {

// Bounds on the curve over each exponential wedge, so that skipping can
// settle nearly every wedge test without exp. Layer i's wedge holds the
// draws j in [ke[i], 2^32); there exp(-j we[i]) is convex in j, so it lies
// below the chord between the two ends and at most `gap` below it, gap
// being (length)^2 / 8 times the largest second derivative (at the inner
// end).
struct WedgeBounds {
  double slope[256];  // fall of the chord per unit of j
  double gap[256];
};

WedgeBounds make_wedge_bounds() {
  RNG::zigset();  // the skip may run before any generator was made
  WedgeBounds b{};
  for (unsigned i = 1; i < 256; ++i) {
    const double w = RNG::we[i];
    const double k = static_cast<double>(RNG::ke[i]);
    const double length = 4294967296.0 - k;
    const double inner = exact::exp(-(k * w));
    b.slope[i] = (inner - RNG::fe[i]) / length;
    const double width = length * w;
    b.gap[i] = width * width / 8.0 * inner * (1.0 + 1e-6);
  }
  return b;
}

// The answer of efix's wedge test for the draw j of layer i (not 0) and
// the draw k behind its uniform. The cheap height (the quotient of
// rand_open01 taken as a product) and the chord are within a few units in
// the last place; a margin of 1e-12 of the chord covers them, and the
// heights that fall inside it, or between the bounds, are settled by the
// test efix itself makes, on the very same numbers.
bool settle_wedge(std::uint32_t j, std::uint32_t i, std::uint32_t k, const WedgeBounds& b,
                  detail::RexpSkipCounts& counts) noexcept {
  const double fall = RNG::fe[i - 1] - RNG::fe[i];
  const double chord = RNG::fe[i] + (4294967296.0 - static_cast<double>(j)) * b.slope[i];
  const double margin = chord * 1e-12;
  const double near = RNG::fe[i] + (static_cast<double>(k) + 1.0) * (1.0 / 4294967297.0) * fall;
  if (near > chord + margin) return false;
  if (near < chord - b.gap[i] - margin) return true;
  ++counts.exact_wedge;
  const double x = static_cast<double>(j) * RNG::we[i];
  const double u = (static_cast<double>(k) + 1.0) / 4294967297.0;
  return exp_above(-x, RNG::fe[i] + u * fall);
}

}  // namespace

namespace detail {

bool wedge_accepts(std::uint32_t j, std::uint32_t i, std::uint32_t k, RexpSkipCounts& counts) noexcept {
  static const WedgeBounds bounds = make_wedge_bounds();
  return settle_wedge(j, i, k, bounds, counts);
}

RexpSkipCounts skip_REXP(std::array<std::uint32_t, 4>& s, std::uint64_t n, unsigned spare) {
  using C = LaneChunk;
  static const WedgeBounds bounds = make_wedge_bounds();  // and with them the tables
  RexpSkipCounts counts;
  C chunk;
  while (n > 0) {
    fill(chunk, s, spare, RNG::ke);
    ++counts.chunks;
    const unsigned end = C::size + chunk.spare;  // draws at hand: 0 .. end - 1
    unsigned p = 0;
    bool overrun = false;
    while (p < C::size && n > 0) {
      // The draws up to the next failure in p's lane pass the fast test,
      // one variate each.
      constexpr unsigned words = C::lane_steps / 32;
      const unsigned l = p / C::lane_steps;
      const unsigned t = p - l * C::lane_steps;
      unsigned f = C::lane_steps;
      std::uint32_t bits = chunk.fails[l][t / 32] & (~std::uint32_t{0} << (t % 32));
      for (unsigned w = t / 32;;) {
        if (bits != 0) {
          f = 32 * w + static_cast<unsigned>(std::countr_zero(bits));
          break;
        }
        if (++w == words) break;
        bits = chunk.fails[l][w];
      }
      if (f - t >= n) {
        p += static_cast<unsigned>(n);
        n = 0;
        break;
      }
      n -= f - t;
      p = l * C::lane_steps + f;
      if (f == C::lane_steps) continue;

      // efix from the draw at p, without its value: the tail takes one
      // uniform; a wedge one uniform, and when it rejects, a new draw that
      // goes round again unless it passes the fast test.
      ++counts.slow;
      unsigned q = p;
      std::uint32_t j = chunk.at(q);
      for (;;) {
        const std::uint32_t i = j & 255u;
        if (i == 0) {
          q += 2;
          overrun = q > end;
          break;
        }
        if (q + 2 > end) {
          overrun = true;
          break;
        }
        if (settle_wedge(j, i, chunk.at(q + 1), bounds, counts)) {
          q += 2;
          break;
        }
        if (q + 3 > end) {
          overrun = true;
          break;
        }
        j = chunk.at(q + 2);
        q += 2;
        if (j < RNG::ke[j & 255u]) {
          q += 1;
          break;
        }
      }
      if (overrun) break;
      --n;
      p = q;
    }
    if (overrun) {
      // The variate at p needs draws past the stretch: take it the plain
      // way from p's state, and start a new stretch after it.
      ++counts.overruns;
      RNG x(0u);
      x.set_state(chunk.state_at(p));
      static_cast<void>(x.REXP());
      --n;
      s = x.state();
      continue;
    }
    s = chunk.state_at(p);
  }
  return counts;
}

}  // namespace detail

void RNG::discard_REXP(std::uint64_t n) noexcept {
  // Long skips walk draws made in lanes (several times faster); a short one
  // would not repay making a whole stretch of them.
  if (n >= detail::LaneChunk::size / 2) {
    std::array<std::uint32_t, 4> s = state();
    static_cast<void>(detail::skip_REXP(s, n));
    set_state(s);
    return;
  }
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
