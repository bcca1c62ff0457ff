// The null models: every replicate keeps what its model fixes; on webs
// small enough to list every matrix (or table) with the given margins, the
// replicates fall on them with the law the model claims (uniform for the
// binary models, the multiple hypergeometric for r2dtable), curveball after
// its default burn-in; r00 is Floyd's sample and curveball's replicate r
// the chain after burn_in + r thin trades; replicate r is the same bytes in
// any order and on any thread, on the documented stream, and the first
// replicates of seed 42 are pinned; nothing is allocated per replicate;
// and what cannot be drawn is refused with a message that says why.

#include "vandrel/analysis/null_models.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "chi_square.hpp"
#include "fixtures.hpp"
#include "vandrel/random/kiss_jump.hpp"
#include "vandrel/random/rng.hpp"

// Every allocation of the program is counted, so that a test can see that
// drawing replicates allocates nothing once the buffers have their size.
namespace {
std::atomic<std::int64_t> g_allocations{0};
}  // namespace

// The replacements pair malloc with free, which GCC cannot see through
// once it inlines them into callers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using vandrel::analysis::CountTable;
using vandrel::analysis::EdgeList;
using vandrel::analysis::NullModel;
using vandrel::analysis::NullOptions;
using vandrel::analysis::NullSampler;
using vandrel::analysis::NullWeb;
using vandrel::analysis::R2dtableMethod;
using vandrel::test::chi_square;
using vandrel::test::from_rows;

constexpr NullModel kBinaryModels[] = {NullModel::r00, NullModel::r0, NullModel::c0, NullModel::curveball};

std::string name(NullModel m) { return std::string(vandrel::analysis::null_model_name(m)); }

// Row and column sums of a replicate's 0/1 matrix, or of its counts.
struct Margins {
  std::vector<std::int64_t> rows, columns;
  std::int64_t fill = 0;
  bool operator==(const Margins&) const = default;
};

Margins margins(const NullWeb& w, bool counts) {
  Margins m;
  m.rows.assign(static_cast<std::size_t>(w.P), 0);
  m.columns.assign(static_cast<std::size_t>(w.A), 0);
  for (std::int32_t i = 0; i < w.P; ++i)
    for (auto k = w.offsets[static_cast<std::size_t>(i)]; k < w.offsets[static_cast<std::size_t>(i) + 1]; ++k) {
      const std::int64_t v = counts ? w.counts[static_cast<std::size_t>(k)] : 1;
      m.rows[static_cast<std::size_t>(i)] += v;
      m.columns[static_cast<std::size_t>(w.partners[static_cast<std::size_t>(k)] - w.P - 1)] += v;
      m.fill += 1;
    }
  return m;
}

Margins margins(const EdgeList& e) {
  NullWeb w;
  w.P = e.P;
  w.A = e.A;
  w.offsets = e.offsets;
  w.partners = e.partners;
  return margins(w, false);
}

Margins margins(const CountTable& t) {
  Margins m;
  m.rows.assign(static_cast<std::size_t>(t.P), 0);
  m.columns.assign(static_cast<std::size_t>(t.A), 0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(t.P); ++i)
    for (std::size_t s = 0; s < static_cast<std::size_t>(t.A); ++s) {
      const std::int64_t v = t.cells[i * static_cast<std::size_t>(t.A) + s];
      m.rows[i] += v;
      m.columns[s] += v;
      m.fill += v > 0;
    }
  return m;
}

// The replicate is a well-formed matrix: P + 1 offsets from 0, every
// partner a supplier node, each row's partners increasing (so distinct),
// counts present (and above 0) exactly for a table of counts.
void expect_well_formed(const NullWeb& w, std::int32_t P, std::int32_t A, bool counts, const std::string& what) {
  ASSERT_EQ(w.P, P) << what;
  ASSERT_EQ(w.A, A) << what;
  ASSERT_NO_THROW(vandrel::analysis::check_view(w.view())) << what;
  ASSERT_EQ(w.counts.size(), counts ? w.partners.size() : 0u) << what;
  for (std::int32_t i = 0; i < P; ++i)
    for (auto k = w.offsets[static_cast<std::size_t>(i)] + 1; k < w.offsets[static_cast<std::size_t>(i) + 1]; ++k)
      ASSERT_LT(w.partners[static_cast<std::size_t>(k) - 1], w.partners[static_cast<std::size_t>(k)])
          << what << ": row " << i + 1 << " not increasing";
  for (const std::int64_t c : w.counts) ASSERT_GT(c, 0) << what;
}

struct Web {
  const char* name;
  std::vector<std::string> rows;
  std::int32_t columns = -1;  // when the rows cannot say (no rows)
};

// Webs with every edge the samplers have to get right.
const Web kWebs[] = {
    {"mixed", {"1101000", "0110010", "1111111", "0000000", "1000001", "0100100"}},
    {"empty rows and columns", {"00000", "01100", "00000", "01010"}},
    {"full rows", {"1111", "1111", "1000", "0100"}},
    {"full", {"111", "111"}},
    {"no links", {"0000", "0000", "0000"}},
    {"one row", {"0110101101"}},
    {"one column", {"1", "0", "1", "1", "0", "1"}},
    {"one cell", {"1"}},
    {"no rows", {}, 5},
    {"no columns", {"", "", ""}, 0},
};

TEST(NullModels, EveryReplicateKeepsWhatItsModelFixes) {
  for (const Web& web : kWebs) {
    const EdgeList e = from_rows(web.rows, web.columns);
    const Margins observed = margins(e);
    for (const NullModel model : kBinaryModels) {
      NullOptions options;
      options.seed = 11;
      NullSampler sampler(model, e.view(), options);
      NullWeb w;
      bool varied = false;  // some replicate differs from the observed web
      for (std::int64_t r = 1; r <= 60; ++r) {
        const std::string what = name(model) + " on " + web.name + ", replicate " + std::to_string(r);
        sampler.draw(r, w);
        expect_well_formed(w, e.P, e.A, false, what);
        const Margins m = margins(w, false);
        EXPECT_EQ(m.fill, observed.fill) << what;
        if (model == NullModel::r0 || model == NullModel::curveball) {
          EXPECT_EQ(m.rows, observed.rows) << what;
        }
        if (model == NullModel::c0 || model == NullModel::curveball) {
          EXPECT_EQ(m.columns, observed.columns) << what;
        }
        varied = varied || w.partners != e.partners;
      }
      // Where another matrix keeps the same totals, the model must find it.
      if (std::string(web.name) == "mixed") {
        EXPECT_TRUE(varied) << name(model) << " never left the observed web";
      }
    }
  }
}

CountTable table(std::int32_t P, std::int32_t A, std::vector<std::int64_t> cells) {
  return CountTable{P, A, std::move(cells)};
}

TEST(NullModels, EveryR2dtableKeepsTheRowAndColumnTotals) {
  const struct {
    const char* name;
    CountTable t;
  } cases[] = {
      {"sparse with empty lines", table(4, 5, {0, 3, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 4})},
      {"large counts", table(3, 3, {120, 5, 0, 33, 900, 41, 7, 0, 2})},
      {"one row", table(1, 4, {3, 0, 8, 1})},
      {"one column", table(4, 1, {3, 0, 8, 1})},
      {"zeros", table(2, 3, {0, 0, 0, 0, 0, 0})},
      {"no cells", table(0, 3, {})},
  };
  for (const auto& c : cases) {
    const Margins observed = margins(c.t);
    for (const R2dtableMethod method : {R2dtableMethod::automatic, R2dtableMethod::patefield, R2dtableMethod::urn}) {
      NullOptions options;
      options.seed = 5;
      options.r2dtable_method = method;
      NullSampler sampler(NullModel::r2dtable, c.t, options);
      NullWeb w;
      for (std::int64_t r = 1; r <= 60; ++r) {
        const std::string what = std::string(c.name) + ", method " + std::to_string(static_cast<int>(method)) +
                                 ", replicate " + std::to_string(r);
        sampler.draw(r, w);
        expect_well_formed(w, c.t.P, c.t.A, true, what);
        const Margins m = margins(w, true);
        EXPECT_EQ(m.rows, observed.rows) << what;
        EXPECT_EQ(m.columns, observed.columns) << what;
      }
    }
  }
}

// Every P x A 0/1 matrix as a bit mask (bit i A + s for row i, column s),
// for webs of at most 20 cells.
std::uint64_t key(const NullWeb& w) {
  std::uint64_t k = 0;
  for (std::int32_t i = 0; i < w.P; ++i)
    for (auto p = w.offsets[static_cast<std::size_t>(i)]; p < w.offsets[static_cast<std::size_t>(i) + 1]; ++p)
      k |= std::uint64_t{1} << (static_cast<std::int64_t>(i) * w.A + (w.partners[static_cast<std::size_t>(p)] - w.P - 1));
  return k;
}

// The matrices of the web's size that keep what `model` fixes.
std::vector<std::uint64_t> matrices_like(const EdgeList& e, NullModel model) {
  const Margins observed = margins(e);
  const std::int64_t cells = std::int64_t{e.P} * e.A;
  std::vector<std::uint64_t> out;
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << cells); ++mask) {
    if (std::popcount(mask) != observed.fill) continue;
    Margins m;
    m.rows.assign(static_cast<std::size_t>(e.P), 0);
    m.columns.assign(static_cast<std::size_t>(e.A), 0);
    for (std::int64_t b = 0; b < cells; ++b)
      if (mask >> b & 1u) {
        ++m.rows[static_cast<std::size_t>(b / e.A)];
        ++m.columns[static_cast<std::size_t>(b % e.A)];
      }
    if ((model == NullModel::r0 || model == NullModel::curveball) && m.rows != observed.rows) continue;
    if ((model == NullModel::c0 || model == NullModel::curveball) && m.columns != observed.columns) continue;
    out.push_back(mask);
  }
  return out;
}

// Chi-square of the replicates' matrices against the uniform law on
// `support`; a replicate off the support fails at once.
double uniform_p_value(const std::vector<std::uint64_t>& support, std::int64_t draws,
                       const std::function<std::uint64_t(std::int64_t)>& replicate, const std::string& what) {
  std::map<std::uint64_t, std::size_t> index;
  for (std::size_t k = 0; k < support.size(); ++k) index[support[k]] = k;
  std::vector<double> seen(support.size(), 0.0);
  for (std::int64_t r = 1; r <= draws; ++r) {
    const auto at = index.find(replicate(r));
    if (at == index.end()) {
      ADD_FAILURE() << what << ": replicate " << r << " breaks the model's margins";
      return 0.0;
    }
    seen[at->second] += 1.0;
  }
  const auto fit = chi_square(seen, std::vector<double>(support.size(), 1.0 / static_cast<double>(support.size())));
  return fit.p_value;
}

// Small webs (5 to 117 matrices with their margins): a full row, an empty
// row, an empty column, and no symmetry to hide a bias by row or column.
const Web kSmallWebs[] = {
    {"4 x 4 regular", {"1100", "0110", "0011", "1001"}},
    {"5 x 4 with a full and an empty row", {"1111", "1100", "1010", "0001", "0000"}},
    {"3 x 3", {"110", "011", "100"}},
    {"4 x 5 with an empty column", {"11000", "10100", "01100", "01000"}},
    {"5 x 4", {"1100", "1010", "0110", "0001", "1000"}},
};
constexpr std::int64_t kDraws = 100000;
// A correct sampler falls below this once in 10^4 webs; a biased one at
// 10^5 draws lands far beneath it (a bias of 2 % in one matrix of 90 already
// gives p below 1e-6).
constexpr double kAlpha = 1e-4;

TEST(NullModels, R00R0AndC0PlaceCellsUniformly) {
  for (const Web& web : kSmallWebs) {
    const EdgeList e = from_rows(web.rows);
    for (const NullModel model : {NullModel::r00, NullModel::r0, NullModel::c0}) {
      const std::string what = name(model) + " on " + web.name;
      const auto support = matrices_like(e, model);
      NullOptions options;
      options.seed = 2024;
      NullSampler sampler(model, e.view(), options);
      NullWeb w;
      const double p = uniform_p_value(support, kDraws, [&](std::int64_t r) {
        sampler.draw(r, w);
        return key(w);
      }, what);
      EXPECT_GT(p, kAlpha) << what << " over " << support.size() << " matrices";
    }
  }
}

// The claim a user relies on: after the default burn-in the chain is at a
// uniform matrix with the observed margins, whichever web it started from.
// Each draw is replicate 1 of a seed of its own, so draws are independent
// (10^5 chains each: two webs, to keep the test within seconds).
TEST(NullModels, CurveballAfterItsDefaultBurnInIsUniformOverTheMargins) {
  for (const Web& web : {kSmallWebs[0], kSmallWebs[1]}) {
    const EdgeList e = from_rows(web.rows);
    const auto support = matrices_like(e, NullModel::curveball);
    ASSERT_GT(support.size(), 2u) << web.name;
    NullWeb w;
    const double p = uniform_p_value(support, kDraws, [&](std::int64_t r) {
      NullOptions options;
      options.seed = 7 + r;
      NullSampler sampler(NullModel::curveball, e.view(), options);
      sampler.draw(1, w);
      return key(w);
    }, web.name);
    EXPECT_GT(p, kAlpha) << "curveball burn-in on " << web.name << " over " << support.size() << " matrices";
  }
}

// The replicates of one chain, default thinning: they too cover the
// matrices uniformly.
TEST(NullModels, CurveballChainVisitsEveryMatrixUniformly) {
  for (const Web& web : kSmallWebs) {
    const EdgeList e = from_rows(web.rows);
    const auto support = matrices_like(e, NullModel::curveball);
    NullOptions options;
    options.seed = 99;
    NullSampler sampler(NullModel::curveball, e.view(), options);
    NullWeb w;
    const double p = uniform_p_value(support, kDraws, [&](std::int64_t r) {
      sampler.draw(r, w);
      return key(w);
    }, web.name);
    EXPECT_GT(p, kAlpha) << "curveball chain on " << web.name << " over " << support.size() << " matrices";
  }
}

// Every table of counts with the given margins, row-major.
void tables_with(const std::vector<std::int64_t>& rows, std::vector<std::int64_t> columns, std::size_t cell,
                 std::vector<std::int64_t>& t, std::vector<std::vector<std::int64_t>>& out) {
  const std::size_t A = columns.size();
  if (cell == rows.size() * A) {
    for (const std::int64_t c : columns)
      if (c != 0) return;
    out.push_back(t);
    return;
  }
  const std::size_t i = cell / A, s = cell % A;
  std::int64_t used = 0;
  for (std::size_t k = i * A; k < cell; ++k) used += t[k];
  const std::int64_t left = rows[i] - used;
  if (s + 1 == A) {  // the row's last cell takes the rest
    if (left > columns[s]) return;
    t[cell] = left;
    columns[s] -= left;
    tables_with(rows, columns, cell + 1, t, out);
    return;
  }
  for (std::int64_t v = 0; v <= std::min(left, columns[s]); ++v) {
    t[cell] = v;
    columns[s] -= v;
    tables_with(rows, columns, cell + 1, t, out);
    columns[s] += v;
  }
}

TEST(NullModels, R2dtableFollowsTheMultipleHypergeometricLaw) {
  const struct {
    const char* name;
    CountTable t;
  } cases[] = {
      {"3 x 3", table(3, 3, {2, 1, 0, 0, 1, 1, 0, 1, 1})},
      {"2 x 3", table(2, 3, {2, 1, 1, 0, 1, 0})},
      {"empty row and column", table(3, 4, {0, 2, 1, 0, 0, 0, 0, 0, 0, 2, 1, 2})},
      {"2 x 3, larger counts", table(2, 3, {1, 3, 2, 1, 1, 1})},
      {"2 x 2, wide range", table(2, 2, {20, 40, 10, 30})},
  };
  for (const auto& c : cases) {
    const Margins m = margins(c.t);
    std::vector<std::vector<std::int64_t>> support;
    std::vector<std::int64_t> scratch(c.t.cells.size(), 0);
    tables_with(m.rows, m.columns, 0, scratch, support);
    // prod r! prod c! / (N! prod n!), from log-gamma.
    std::int64_t N = 0;
    double log_margins = 0.0;
    for (const auto r : m.rows) {
      log_margins += std::lgamma(static_cast<double>(r) + 1.0);
      N += r;
    }
    for (const auto s : m.columns) log_margins += std::lgamma(static_cast<double>(s) + 1.0);
    log_margins -= std::lgamma(static_cast<double>(N) + 1.0);
    std::vector<double> probability;
    std::map<std::vector<std::int64_t>, std::size_t> index;
    for (const auto& t : support) {
      double lp = log_margins;
      for (const auto v : t) lp -= std::lgamma(static_cast<double>(v) + 1.0);
      index[t] = probability.size();
      probability.push_back(std::exp(lp));
    }
    for (const R2dtableMethod method : {R2dtableMethod::patefield, R2dtableMethod::urn}) {
      const std::string what = std::string(c.name) + (method == R2dtableMethod::urn ? ", urn" : ", Patefield");
      NullOptions options;
      options.seed = 31;
      options.r2dtable_method = method;
      NullSampler sampler(NullModel::r2dtable, c.t, options);
      NullWeb w;
      std::vector<double> seen(support.size(), 0.0);
      std::vector<std::int64_t> dense(c.t.cells.size());
      for (std::int64_t r = 1; r <= kDraws; ++r) {
        sampler.draw(r, w);
        std::fill(dense.begin(), dense.end(), 0);
        for (std::int32_t i = 0; i < w.P; ++i)
          for (auto k = w.offsets[static_cast<std::size_t>(i)]; k < w.offsets[static_cast<std::size_t>(i) + 1]; ++k)
            dense[static_cast<std::size_t>(i) * static_cast<std::size_t>(w.A) +
                  static_cast<std::size_t>(w.partners[static_cast<std::size_t>(k)] - w.P - 1)] =
                w.counts[static_cast<std::size_t>(k)];
        const auto at = index.find(dense);
        ASSERT_NE(at, index.end()) << what << ": replicate " << r << " off the margins";
        seen[at->second] += 1.0;
      }
      const auto fit = chi_square(seen, probability);
      EXPECT_GT(fit.p_value, kAlpha) << what << " over " << support.size() << " tables, chi-square " << fit.statistic
                                     << " on " << fit.df << " df";
    }
  }
}

std::vector<NullWeb> draw_all(NullSampler& sampler, const std::vector<std::int64_t>& order) {
  std::vector<NullWeb> out(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) sampler.draw(order[k], out[k]);
  return out;
}

bool same(const NullWeb& a, const NullWeb& b) {
  return a.P == b.P && a.A == b.A && a.offsets == b.offsets && a.partners == b.partners && a.counts == b.counts;
}

// Replicate r is the same whether drawn first, last, alone, after others
// in any order, by a copy of the sampler, or on one of several threads at
// once; and replicates and seeds do differ.
TEST(NullModels, SameReplicatesInAnyOrderAndOnAnyThread) {
  const EdgeList e = vandrel::test::random_network(3, 30, 20, 150);
  const CountTable counts = vandrel::analysis::count_table(vandrel::test::random_network(4, 12, 9, 400).view());
  constexpr std::int64_t kN = 24;
  for (const NullModel model : {NullModel::r00, NullModel::r0, NullModel::c0, NullModel::curveball,
                                NullModel::r2dtable}) {
    for (const R2dtableMethod method : {R2dtableMethod::patefield, R2dtableMethod::urn}) {
      if (model != NullModel::r2dtable && method == R2dtableMethod::urn) continue;
      const std::string what = name(model) + (model == NullModel::r2dtable
                                                  ? (method == R2dtableMethod::urn ? " (urn)" : " (Patefield)")
                                                  : "");
      NullOptions options;
      options.seed = 1234;
      options.r2dtable_method = method;
      const auto make = [&](const NullOptions& o) {
        return model == NullModel::r2dtable ? NullSampler(model, counts, o) : NullSampler(model, e.view(), o);
      };
      NullSampler forward = make(options);
      std::vector<std::int64_t> order(kN);
      std::iota(order.begin(), order.end(), std::int64_t{1});
      const auto expected = draw_all(forward, order);

      NullSampler backward = make(options);
      std::vector<std::int64_t> reversed(order.rbegin(), order.rend());
      auto got = draw_all(backward, reversed);
      for (std::int64_t r = 1; r <= kN; ++r)
        EXPECT_TRUE(same(got[static_cast<std::size_t>(kN - r)], expected[static_cast<std::size_t>(r - 1)]))
            << what << ", replicate " << r << " drawn backwards";

      NullSampler alone = make(options);
      NullWeb w;
      alone.draw(17, w);
      EXPECT_TRUE(same(w, expected[16])) << what << ", replicate 17 alone";
      NullSampler copy = forward;  // a copy made after replicate kN
      copy.draw(5, w);
      EXPECT_TRUE(same(w, expected[4])) << what << ", replicate 5 by a copy";

      constexpr int kThreads = 4;
      std::vector<std::vector<NullWeb>> by_thread(kThreads, std::vector<NullWeb>(kN));
      {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
          threads.emplace_back([&, t] {
            NullSampler mine = make(options);
            for (std::int64_t r = 1 + t; r <= kN; r += kThreads)
              mine.draw(r, by_thread[static_cast<std::size_t>(t)][static_cast<std::size_t>(r - 1)]);
          });
        for (auto& th : threads) th.join();
      }
      for (std::int64_t r = 1; r <= kN; ++r)
        EXPECT_TRUE(same(by_thread[static_cast<std::size_t>((r - 1) % kThreads)][static_cast<std::size_t>(r - 1)],
                         expected[static_cast<std::size_t>(r - 1)]))
            << what << ", replicate " << r << " on a thread";

      std::size_t distinct_next = 0;
      for (std::int64_t r = 1; r < kN; ++r)
        distinct_next += !same(expected[static_cast<std::size_t>(r - 1)], expected[static_cast<std::size_t>(r)]);
      EXPECT_GE(distinct_next, static_cast<std::size_t>(kN - 3)) << what << ": replicates repeat";
      NullOptions other = options;
      other.seed = 1235;
      NullSampler reseeded = make(other);
      reseeded.draw(1, w);
      EXPECT_FALSE(same(w, expected[0])) << what << ": seed 1235 gives seed 1234's replicate 1";
    }
  }
}

// Replicate r of seed T draws from the stream that --seed T starts, moved
// (r - 1) 2^34 draws ahead. A 1 x 16 web with one link under r0 shows the
// first draw: Lemire's map of a draw x onto 16 columns is x >> 28, never
// rejected.
TEST(NullModels, ReplicateStreamsAreTheSeedStreamMovedAhead) {
  const EdgeList e = from_rows({"0000000000000001"});
  for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{1700000000}, std::int64_t{-5}}) {
    NullOptions options;
    options.seed = seed;
    NullSampler sampler(NullModel::r0, e.view(), options);
    NullWeb w;
    const auto s = static_cast<std::uint32_t>(seed) + 1234567u;
    for (const std::int64_t r : {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{1000},
                                 std::int64_t{1} << 30}) {
      vandrel::RNG g(0u);
      g.set_state(vandrel::KissJump(static_cast<std::uint64_t>(r - 1) << 34)({s, s, s, s}));
      const std::int32_t column = static_cast<std::int32_t>(g.rand_int32() >> 28);
      sampler.draw(r, w);
      ASSERT_EQ(w.partners.size(), 1u);
      EXPECT_EQ(w.partners[0] - 2, column) << "seed " << seed << ", replicate " << r;
    }
  }
}

// The stream of replicate r, as documented: --seed T's start moved
// (r - 1) 2^34 draws ahead.
vandrel::RNG stream_of(std::int64_t seed, std::int64_t r) {
  const auto s = static_cast<std::uint32_t>(seed) + 1234567u;
  vandrel::RNG g(0u);
  g.set_state(vandrel::KissJump(static_cast<std::uint64_t>(r - 1) << 34)({s, s, s, s}));
  return g;
}

// Lemire's map of 32-bit draws onto 0..n-1, as documented.
std::uint32_t below(vandrel::RNG& g, std::uint32_t n) {
  if (n <= 1) return 0;
  for (;;) {
    const std::uint64_t m = std::uint64_t{g.rand_int32()} * n;
    if (static_cast<std::uint32_t>(m) >= (0u - n) % n) return static_cast<std::uint32_t>(m >> 32);
  }
}

// r00 is Floyd's sample of the cell numbers i A + s, drawn on the
// replicate's stream, whether the sampler keeps the cells taken in a
// bitmap (small webs) or in a hash table (3000 x 3000 with 40 links).
TEST(NullModels, R00IsFloydsSampleOfTheCells) {
  std::vector<std::pair<std::int32_t, std::int32_t>> few;
  for (std::int32_t k = 0; k < 40; ++k) few.emplace_back(1 + (k * 37) % 3000, 3001 + (k * 101) % 3000);
  const EdgeList webs[] = {from_rows({"1101000", "0110010", "1111111", "0000000"}),
                           vandrel::test::random_network(5, 100, 50, 900),
                           vandrel::analysis::make_edge_list(3000, 3000, few)};
  for (const EdgeList& e : webs) {
    std::set<std::pair<std::int32_t, std::int32_t>> pairs;  // random_network repeats links
    for (std::int32_t i = 1; i <= e.P; ++i)
      for (const std::int32_t s : e.view().partners_of(i)) pairs.emplace(i, s);
    const auto fill = static_cast<std::uint64_t>(pairs.size());
    const std::uint64_t M = static_cast<std::uint64_t>(e.P) * static_cast<std::uint64_t>(e.A);
    NullOptions options;
    options.seed = 77;
    NullSampler sampler(NullModel::r00, e.view(), options);
    NullWeb w;
    for (const std::int64_t r : {std::int64_t{1}, std::int64_t{2}, std::int64_t{500}}) {
      vandrel::RNG g = stream_of(77, r);
      std::set<std::uint64_t> taken;
      for (std::uint64_t j = M - fill; j < M; ++j) {
        const std::uint64_t t = below(g, static_cast<std::uint32_t>(j + 1));
        taken.insert(taken.count(t) != 0 ? j : t);
      }
      std::vector<std::pair<std::int32_t, std::int32_t>> expected;
      for (const std::uint64_t c : taken)
        expected.emplace_back(static_cast<std::int32_t>(c / static_cast<std::uint64_t>(e.A)) + 1,
                              e.P + 1 + static_cast<std::int32_t>(c % static_cast<std::uint64_t>(e.A)));
      const EdgeList want = vandrel::analysis::make_edge_list(e.P, e.A, expected);
      sampler.draw(r, w);
      EXPECT_EQ(w.offsets, want.offsets) << e.P << " x " << e.A << ", replicate " << r;
      EXPECT_EQ(w.partners, want.partners) << e.P << " x " << e.A << ", replicate " << r;
    }
  }
}

// Curveball's replicate r is the chain after burn_in + r thin trades:
// samplers that reach the same number of trades by other burn-ins and
// thinnings give the same web, and other numbers of trades other webs
// (but for the odd trade that changes nothing).
TEST(NullModels, CurveballReplicateIsTheChainAfterBurnInPlusRThinTrades) {
  const EdgeList e = vandrel::test::random_network(12, 25, 18, 160, 1.0);
  const auto after = [&](std::int64_t burn_in, std::int64_t thin, std::int64_t r) {
    NullOptions options;
    options.seed = 3;
    options.burn_in = burn_in;
    options.thin = thin;
    NullSampler s(NullModel::curveball, e.view(), options);
    NullWeb w;
    s.draw(r, w);
    return w;
  };
  const NullWeb at_25 = after(10, 3, 5);
  EXPECT_TRUE(same(at_25, after(1, 4, 6)));
  EXPECT_TRUE(same(at_25, after(0, 25, 1)));
  int equal = 0;
  for (std::int64_t trades = 1; trades <= 50; ++trades) equal += same(at_25, after(trades - 1, 1, 1));
  EXPECT_TRUE(same(at_25, after(24, 1, 1)));
  EXPECT_LE(equal, 5) << equal;
}

// A binary model of a table of counts is the model of its 0/1 pattern.
TEST(NullModels, BinaryModelsOfCountsDrawFromThePattern) {
  const EdgeList e = vandrel::test::random_network(8, 15, 11, 120);
  const CountTable counts = vandrel::analysis::count_table(e.view());
  for (const NullModel model : kBinaryModels) {
    NullSampler from_view(model, e.view());
    NullSampler from_counts(model, counts);
    NullWeb a, b;
    for (std::int64_t r = 1; r <= 5; ++r) {
      from_view.draw(r, a);
      from_counts.draw(r, b);
      EXPECT_TRUE(same(a, b)) << name(model) << ", replicate " << r;
    }
  }
}

// automatic is the urn up to N = 16 P A and Patefield's method above.
TEST(NullModels, R2dtableChoosesItsMethodByTheTotal) {
  const CountTable at_limit = table(2, 2, {16, 16, 16, 16});   // N = 64 = 16 P A
  const CountTable above = table(2, 2, {16, 16, 16, 17});      // N = 65
  const auto first = [](const CountTable& t, R2dtableMethod method) {
    NullOptions options;
    options.r2dtable_method = method;
    NullSampler s(NullModel::r2dtable, t, options);
    std::vector<NullWeb> out(20);
    for (std::size_t r = 0; r < out.size(); ++r) s.draw(static_cast<std::int64_t>(r) + 1, out[r]);
    return out;
  };
  const auto all_same = [](const std::vector<NullWeb>& a, const std::vector<NullWeb>& b) {
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!same(a[k], b[k])) return false;
    return true;
  };
  EXPECT_TRUE(all_same(first(at_limit, R2dtableMethod::automatic), first(at_limit, R2dtableMethod::urn)));
  EXPECT_FALSE(all_same(first(at_limit, R2dtableMethod::automatic), first(at_limit, R2dtableMethod::patefield)));
  EXPECT_TRUE(all_same(first(above, R2dtableMethod::automatic), first(above, R2dtableMethod::patefield)));
  EXPECT_FALSE(all_same(first(above, R2dtableMethod::automatic), first(above, R2dtableMethod::urn)));
}

// Once the output and the sampler's buffers have their sizes, a replicate
// allocates nothing.
TEST(NullModels, DrawingAllocatesNothingPerReplicate) {
  const EdgeList e = vandrel::test::random_network(21, 100, 50, 1000);
  const CountTable counts = vandrel::analysis::count_table(e.view());
  for (const NullModel model : {NullModel::r00, NullModel::r0, NullModel::c0, NullModel::curveball,
                                NullModel::r2dtable}) {
    for (const R2dtableMethod method : {R2dtableMethod::patefield, R2dtableMethod::urn}) {
      if (model != NullModel::r2dtable && method == R2dtableMethod::urn) continue;
      NullOptions options;
      options.r2dtable_method = method;
      NullSampler sampler = model == NullModel::r2dtable ? NullSampler(model, counts, options)
                                                         : NullSampler(model, e.view(), options);
      NullWeb w;
      sampler.draw(1, w);
      const std::int64_t before = g_allocations.load();
      for (std::int64_t r = 2; r <= 200; ++r) sampler.draw(r, w);
      EXPECT_EQ(g_allocations.load() - before, 0) << name(model) << " method " << static_cast<int>(method);
    }
  }
}

// The replicates of seed 42 on a fixed web, pinned as a digest: users
// publish null distributions by their seed, so these bytes are a contract
// (and the platform builds run this test too: every platform must give
// them). A change here changes every null replicate ever drawn. The web is
// made with integer arithmetic only, the same under every C++ library.
TEST(NullModels, PinnedReplicatesAreTheContract) {
  const std::int32_t P = 40, A = 30;
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  CountTable counts{P, A, std::vector<std::int64_t>(static_cast<std::size_t>(P * A), 0)};
  for (std::int32_t i = 0; i < P; ++i)
    for (std::int32_t s = 0; s < A; ++s)
      if ((i * 7919 + s * 104729 + i * s) % 97 < 9 + (s < 5 ? 20 : 0) + (i < 4 ? 30 : 0)) {
        links.emplace_back(i + 1, P + 1 + s);
        counts.cells[static_cast<std::size_t>(i * A + s)] = 1 + (i * 31 + s * 17) % 11;
      }
  const EdgeList e = vandrel::analysis::make_edge_list(P, A, links);
  const auto digest = [](const NullWeb& w, std::uint64_t h) {
    const auto mix = [&h](std::uint64_t v) {
      for (int b = 0; b < 8; ++b) {
        h ^= (v >> (8 * b)) & 0xffu;
        h *= 0x100000001b3ull;
      }
    };
    mix(static_cast<std::uint64_t>(w.P));
    mix(static_cast<std::uint64_t>(w.A));
    for (const auto v : w.offsets) mix(static_cast<std::uint64_t>(v));
    for (const auto v : w.partners) mix(static_cast<std::uint64_t>(v));
    for (const auto v : w.counts) mix(static_cast<std::uint64_t>(v));
    return h;
  };
  const struct {
    const char* name;
    NullModel model;
    R2dtableMethod method;
    std::uint64_t expected;
  } cases[] = {
      {"r00", NullModel::r00, R2dtableMethod::automatic, 0x3f96b010b8bd7f8eull},
      {"r0", NullModel::r0, R2dtableMethod::automatic, 0xf577f28cb416955aull},
      {"c0", NullModel::c0, R2dtableMethod::automatic, 0x2ab6de13184f5aefull},
      {"curveball", NullModel::curveball, R2dtableMethod::automatic, 0xb1f2261d746d03c5ull},
      {"r2dtable, Patefield", NullModel::r2dtable, R2dtableMethod::patefield, 0xd78292ffd87e078eull},
      {"r2dtable, urn", NullModel::r2dtable, R2dtableMethod::urn, 0xf5aae0f963191382ull},
  };
  for (const auto& c : cases) {
    NullOptions options;
    options.seed = 42;
    options.r2dtable_method = c.method;
    NullSampler sampler = c.model == NullModel::r2dtable ? NullSampler(c.model, counts, options)
                                                         : NullSampler(c.model, e.view(), options);
    std::uint64_t h = 0xcbf29ce484222325ull;
    NullWeb w;
    for (std::int64_t r = 1; r <= 3; ++r) {
      sampler.draw(r, w);
      h = digest(w, h);
    }
    EXPECT_EQ(h, c.expected) << c.name << ": 0x" << std::hex << h;
  }
}

// What cannot be drawn is refused, with a message that names the problem.
TEST(NullModels, RefusesWhatItCannotDraw) {
  const EdgeList e = from_rows({"110", "011"});
  const auto refused = [](const std::function<void()>& f, const std::string& words, const std::string& what) {
    try {
      f();
      ADD_FAILURE() << what << ": not refused";
    } catch (const std::invalid_argument& ex) {
      EXPECT_NE(std::string(ex.what()).find(words), std::string::npos) << what << ": \"" << ex.what() << "\"";
    }
  };
  refused([&] { NullSampler(NullModel::r2dtable, e.view()); }, "r2dtable draws tables of counts", "r2dtable of 0/1");
  refused([] { NullSampler(NullModel::r2dtable, table(2, 3, {1, 0, 2, 4, -1, 0})); },
          "negative count -1 in row 2, column 2", "negative count");
  refused([] { NullSampler(NullModel::r0, table(2, 3, {1, 0, -2, 4, 1, 0})); }, "negative count -2 in row 1, column 3",
          "negative count, binary model");
  refused([] { NullSampler(NullModel::r2dtable, table(2, 3, {1, 0, 2})); }, "needs 6 cells, not 3", "short table");
  refused([] { NullSampler(NullModel::r2dtable, table(1, 2, {2147483647, 1})); }, "more than 2147483647",
          "total too large");
  NullOptions bad_thin;
  bad_thin.thin = 0;
  refused([&] { NullSampler(NullModel::curveball, e.view(), bad_thin); }, "thinning 0", "thin 0");
  NullOptions bad_burn;
  bad_burn.burn_in = -1;
  refused([&] { NullSampler(NullModel::curveball, e.view(), bad_burn); }, "burn-in -1", "negative burn-in");
  for (const std::int64_t r : {std::int64_t{0}, std::int64_t{-3}, (std::int64_t{1} << 30) + 1}) {
    refused([&] {
      NullSampler s(NullModel::r00, e.view());
      NullWeb w;
      s.draw(r, w);
    }, "null replicate " + std::to_string(r) + " out of range", "replicate " + std::to_string(r));
  }
  const std::vector<std::int64_t> offsets{0, 1};
  const std::vector<std::int32_t> partners{7};  // not a supplier of a 1 x 2 web
  refused([&] { NullSampler(NullModel::r0, vandrel::analysis::NetworkView{1, 2, offsets, partners}); }, "",
          "inconsistent view");
  EXPECT_FALSE(vandrel::analysis::parse_null_model("r1"));
  EXPECT_FALSE(vandrel::analysis::parse_null_model("assembly"));
  for (const NullModel model : {NullModel::r00, NullModel::r0, NullModel::c0, NullModel::curveball,
                                NullModel::r2dtable})
    EXPECT_EQ(vandrel::analysis::parse_null_model(vandrel::analysis::null_model_name(model)), model);
}

}  // namespace
