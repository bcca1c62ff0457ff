// Ziggurat tables and the exact behaviour of REXP, RNOR and exponential on
// chosen draws: values, paths and the number of draws consumed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "draw_counting.hpp"
#include "forced_draw.hpp"
#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;
using State = std::array<std::uint32_t, 4>;

constexpr double two31 = 2147483648.0;
constexpr double two32 = 4294967296.0;

// An instance whose next 32-bit draw is `draw`; constructing it also makes
// sure the tables exist.
RNG forcing(std::uint32_t draw) {
  RNG rng(0u);
  rng.set_state(vandrel::test::state_giving_draw(draw));
  return rng;
}

using vandrel::test::draws_between;

TEST(ZigguratTables, PinnedEntries) {
  RNG rng(1u);
  EXPECT_EQ(RNG::kn[0], 1991057938u);
  EXPECT_EQ(RNG::kn[1], 0u);
  EXPECT_EQ(RNG::kn[2], 1611602771u);
  EXPECT_EQ(RNG::kn[127], 2010539237u);
  EXPECT_EQ(RNG::ke[0], 3801129273u);
  EXPECT_EQ(RNG::ke[1], 0u);
  EXPECT_EQ(RNG::ke[2], 2615860924u);
  EXPECT_EQ(RNG::ke[255], 3873074895u);

  EXPECT_EQ(RNG::fn[0], 1.0);
  EXPECT_EQ(RNG::fe[0], 1.0);
  // Division by a power of two is exact, so these are equalities.
  EXPECT_EQ(RNG::wn[127], 3.442619855899 / two31);
  EXPECT_EQ(RNG::we[255], 7.697117470131487 / two32);
  EXPECT_NEAR(RNG::wn[127], 1.6030947938091123e-9, 1e-24);
  EXPECT_NEAR(RNG::we[255], 1.7921248148501588e-9, 1e-24);
  EXPECT_NEAR(RNG::fn[127], 0.0026696290838809, 1e-16);
  EXPECT_NEAR(RNG::fe[255], 0.00045413435384130, 1e-17);

  // The innermost edges x[1] (the cap), recovered from the widths.
  EXPECT_NEAR(RNG::wn[1] * two31, 0.2723208648, 1e-10);
  EXPECT_NEAR(RNG::we[1] * two32, 0.0638521638, 1e-10);
}

// Every entry against the recursion evaluated in Python with correctly
// rounded exp, log and sqrt (ziggurat_reference.inc): the tables do not
// depend on the platform's math library.
namespace reference {
#include "ziggurat_reference.inc"
}  // namespace reference

TEST(ZigguratTables, EveryEntryIsTheCorrectlyRoundedRecursion) {
  RNG rng(1u);
  static_assert(std::size(reference::kKn) == 128 && std::size(reference::kKe) == 256);
  for (std::size_t i = 0; i < 128; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RNG::kn[i], reference::kKn[i]);
    EXPECT_EQ(RNG::wn[i], reference::kWn[i]);
    EXPECT_EQ(RNG::fn[i], reference::kFn[i]);
  }
  for (std::size_t i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RNG::ke[i], reference::kKe[i]);
    EXPECT_EQ(RNG::we[i], reference::kWe[i]);
    EXPECT_EQ(RNG::fe[i], reference::kFe[i]);
  }
}

// Every layer, not only the pinned ones: each table entry agrees with its
// neighbours in the other tables, so an index shift or a swapped table in
// the build shows up anywhere in the range.
TEST(ZigguratTables, LayersAreConsistentAcrossTables) {
  RNG rng(1u);
  struct Family {
    const char* name;
    std::size_t n;
    const std::uint32_t* k;
    const double* w;
    const double* f;
    double scale;
    double V;
    double (*density)(double);
  };
  const Family families[] = {
      {"normal", 128, RNG::kn, RNG::wn, RNG::fn, two31, 9.91256303526217e-3,
       [](double x) { return vandrel::exact::exp((-0.5 * x) * x); }},
      {"exponential", 256, RNG::ke, RNG::we, RNG::fe, two32, 3.949659822581572e-3,
       [](double x) { return vandrel::exact::exp(-x); }},
  };
  for (const Family& fam : families) {
    SCOPED_TRACE(fam.name);
    const std::size_t top = fam.n - 1;
    const double R = fam.w[top] * fam.scale;
    // The base layer: rectangle R x f(R) plus the tail, area V.
    const double q = fam.w[0] * fam.scale;
    EXPECT_NEAR(q * fam.density(R), fam.V, 1e-17);
    EXPECT_EQ(fam.k[0], vandrel::ULONG32((R / q) * fam.scale));

    for (std::size_t i = 1; i < top; ++i) {
      SCOPED_TRACE(i);
      const double x = fam.w[i] * fam.scale;
      const double outer = fam.w[i + 1] * fam.scale;
      ASSERT_LT(x, outer);
      ASSERT_EQ(fam.f[i], fam.density(x));
      ASSERT_EQ(fam.k[i + 1], vandrel::ULONG32((x / outer) * fam.scale));
      // Each layer above the base has the same area V.
      ASSERT_NEAR(outer * (fam.f[i] - fam.f[i + 1]), fam.V, 1e-14);
    }
    EXPECT_EQ(fam.f[top], fam.density(R));
    // The cap: from height f(x[1]) to 1, area V up to the error that the
    // recursion gathers from the rounded R and V (about 1e-11 normal).
    const double x1 = fam.w[1] * fam.scale;
    EXPECT_NEAR(x1 * (1.0 - fam.f[1]), fam.V, 1e-10);
  }
}

// The tables are read-only to everyone but their one-time build: code that
// writes an entry does not compile.
template <class Entry>
constexpr bool read_only = std::is_const_v<std::remove_reference_t<Entry>>;
static_assert(read_only<decltype(RNG::kn[0])> && read_only<decltype(RNG::ke[0])>);
static_assert(read_only<decltype(RNG::wn[0])> && read_only<decltype(RNG::fn[0])>);
static_assert(read_only<decltype(RNG::we[0])> && read_only<decltype(RNG::fe[0])>);

// Draws chosen to reach each path. "draws" is the exact number consumed
// where the path fixes it, or 0 for "more than one" (a slow path whose
// rejection loop may repeat).
TEST(Ziggurat, ChosenDraws) {
  enum class Sampler { rexp, rnor };
  struct Case {
    const char* what;
    Sampler sampler;
    std::uint32_t draw;
    int draws;       // exact count, or 0 for "at least two"
    double low;      // result equals low == high, else lies strictly between
    double high;
  };
  const double inf = HUGE_VAL;
  const Case cases[] = {
      {"j = 0 gives 0 at once", Sampler::rexp, 0u, 1, 0.0, 0.0},
      {"h = 0 gives 0 at once", Sampler::rnor, 0u, 1, 0.0, 0.0},
      {"all-ones first draw, layer 53", Sampler::rexp, 2428281909u, 1, 0.4702155452 - 1e-10,
       0.4702155452 + 1e-10},
      {"all-ones first draw read as -1866685387", Sampler::rnor, 2428281909u, 1, -1.2039165316 - 1e-10,
       -1.2039165316 + 1e-10},
      {"exponential layer 1, j = 1", Sampler::rexp, 1u, 0, 0.0, inf},
      {"exponential layer 1, j = 257", Sampler::rexp, 257u, 0, 0.0, inf},
      {"exponential layer 1, top bit set", Sampler::rexp, 0x80000001u, 0, 0.0, inf},
      {"exponential layer 1, largest", Sampler::rexp, 0xFFFFFF01u, 0, 0.0, inf},
      {"normal layer 1, h = 1", Sampler::rnor, 1u, 0, -inf, inf},
      {"normal layer 1, h = 129", Sampler::rnor, 129u, 0, -inf, inf},
      {"normal layer 1, h = -2147483647", Sampler::rnor, 0x80000001u, 0, -inf, inf},
      {"normal layer 1, h = -1 (low bits 127: not layer 1)", Sampler::rnor, 0xFFFFFFFFu, 1, -inf, inf},
      {"exponential tail", Sampler::rexp, 0xFFFFFF00u, 2, 7.69711, inf},
      {"normal tail, only the top bit", Sampler::rnor, 0x80000000u, 0, -inf, -3.44262},
      {"normal tail, positive", Sampler::rnor, 0x7FFFFF80u, 0, 3.44262, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RNG rng = forcing(c.draw);
    const RNG before = rng;
    const double v = c.sampler == Sampler::rexp ? rng.REXP() : rng.RNOR();
    const int used = draws_between(before, rng);
    if (c.draws > 0) {
      EXPECT_EQ(used, c.draws);
    } else {
      EXPECT_GE(used, 2);
    }
    if (c.low == c.high) {
      EXPECT_EQ(v, c.low);
    } else {
      EXPECT_GT(v, c.low);
      EXPECT_LT(v, c.high);
    }
  }
}

// The fast path multiplies the whole draw, low bits included, by the width.
TEST(Ziggurat, FastPathValuesFromTheAllOnesState) {
  RNG rng(1u);
  EXPECT_EQ(rng.REXP(), 2428281909.0 * RNG::we[53]);
  rng.seed(1u);
  EXPECT_EQ(rng.RNOR(), -1866685387.0 * RNG::wn[53]);
  rng.seed(1u);
  EXPECT_NEAR(rng.exponential(2.0), 0.2351077726, 1e-10);

  // exponential divides REXP by the rate; with rate 1 it is REXP exactly.
  for (std::uint32_t s : {1u, 2u, 12345u, 4294967295u}) {
    RNG a(s);
    RNG b(s);
    for (int k = 0; k < 1000; ++k) {
      const double e = a.REXP();
      ASSERT_EQ(b.exponential(1.0), e);
      ASSERT_EQ(b.exponential(0.25), a.REXP() / 0.25);
    }
    EXPECT_EQ(a.state(), b.state());
  }
}

// A literal reference model of both samplers, written step by step from the
// published method with the constants of this library, including the tails
// at the rounded 3.44262 and 7.69711 rather than the R that built the
// tables (statistics cannot see that difference; exact values can). The
// library must give the same values and consume the same draws.
double reference_rexp(RNG& g) {
  std::uint32_t j = g.rand_int32();
  std::uint32_t i = j % 256u;
  if (j < RNG::ke[i]) return j * RNG::we[i];
  for (;;) {
    if (i == 0) return 7.69711 - vandrel::exact::log(g.rand_open01());
    const double x = j * RNG::we[i];
    const double u = g.rand_open01();
    const double height = RNG::fe[i] + u * (RNG::fe[i - 1] - RNG::fe[i]);
    if (vandrel::exact::exp(-x) > height) return x;
    j = g.rand_int32();
    i = j % 256u;
    if (j < RNG::ke[i]) return j * RNG::we[i];
  }
}

double reference_rnor(RNG& g) {
  const auto next = [&g](std::int64_t& h, std::uint32_t& i) {
    const std::uint32_t d = g.rand_int32();
    h = d >= 2147483648u ? std::int64_t{d} - 4294967296 : std::int64_t{d};
    i = d % 128u;
    return static_cast<std::uint64_t>(h < 0 ? -h : h) < RNG::kn[i];
  };
  std::int64_t h = 0;
  std::uint32_t i = 0;
  if (next(h, i)) return static_cast<double>(h) * RNG::wn[i];
  for (;;) {
    const double x = static_cast<double>(h) * RNG::wn[i];
    if (i == 0) {
      for (;;) {
        const double u1 = g.rand_open01();
        const double u2 = g.rand_open01();
        const double t = -0.2904764 * vandrel::exact::log(u1);
        const double y = -vandrel::exact::log(u2);
        if (!(t * t > y + y)) return h > 0 ? 3.44262 + t : -3.44262 - t;
      }
    }
    const double u = g.rand_open01();
    const double height = RNG::fn[i] + u * (RNG::fn[i - 1] - RNG::fn[i]);
    if (vandrel::exact::exp((-0.5 * x) * x) > height) return x;
    if (next(h, i)) return static_cast<double>(h) * RNG::wn[i];
  }
}

TEST(Ziggurat, MatchesTheReferenceModelOnChosenDraws) {
  RNG probe(1u);  // builds the tables
  std::vector<std::uint32_t> draws = {0u, 1u, 257u, 0x80000000u, 0x80000001u, 0x7FFFFF80u, 0x80000080u,
                                      0xFFFFFF00u, 0xFFFFFF01u, 0xFFFFFFFFu, 2428281909u};
  // Each layer's first draw above its fast-path limit: the wedge, near
  // the boundary where accept and reject both occur.
  for (std::uint32_t i = 2; i < 256; i += 7) draws.push_back((RNG::ke[i] & ~255u) + 256u + i);
  for (std::uint32_t i = 2; i < 128; i += 5) draws.push_back((RNG::kn[i] & ~127u) + 128u + i);
  for (std::uint32_t draw : draws) {
    SCOPED_TRACE(draw);
    RNG rng = forcing(draw);
    RNG ref = rng;
    EXPECT_EQ(rng.REXP(), reference_rexp(ref));
    EXPECT_EQ(rng.state(), ref.state());

    rng = forcing(draw);
    ref = rng;
    EXPECT_EQ(rng.RNOR(), reference_rnor(ref));
    EXPECT_EQ(rng.state(), ref.state());
  }
}

TEST(Ziggurat, MatchesTheReferenceModelOnLongStreams) {
  for (std::uint32_t seed : {1u, 2u, 20240607u, 4294967295u}) {
    SCOPED_TRACE(seed);
    RNG rng(seed);
    RNG ref(seed);
    for (int k = 0; k < 300000; ++k) {
      // Alternate in an irregular pattern so that both share one stream.
      if ((k / 3) % 2 == 0) {
        ASSERT_EQ(rng.REXP(), reference_rexp(ref)) << "call " << k;
      } else {
        ASSERT_EQ(rng.RNOR(), reference_rnor(ref)) << "call " << k;
      }
    }
    EXPECT_EQ(rng.state(), ref.state());
  }
}

}  // namespace
