// The nestedness indices beside NODF: temperature against its definition
// computed with exact roots and areas (the library's R tolerances keep it
// within a fraction of a percent), the packing's bookkeeping and its
// independence of node numbers; checkerboard units and discrepancy
// against brute force; the spectral radius against a Jacobi eigensolver;
// weighted NODF against its definition read literally.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

#include "../../analysis/src/popcount_kernel.hpp"
#include "fixtures.hpp"
#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/indices.hpp"

namespace {

using namespace vandrel::analysis;
using vandrel::test::from_rows;
using vandrel::test::random_network;

using Dense = std::vector<std::vector<int>>;

Dense dense(const EdgeList& e) {
  Dense m(static_cast<std::size_t>(e.P), std::vector<int>(static_cast<std::size_t>(e.A), 0));
  for (std::int32_t i = 1; i <= e.P; ++i)
    for (const std::int32_t s : e.view().partners_of(i))
      m[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(s - e.P - 1)] = 1;
  return m;
}

EdgeList from_dense(const Dense& m, std::int32_t columns) {
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  const auto P = static_cast<std::int32_t>(m.size());
  for (std::int32_t i = 0; i < P; ++i)
    for (std::int32_t j = 0; j < columns; ++j)
      if (m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]) links.emplace_back(i + 1, P + 1 + j);
  return make_edge_list(P, columns, links);
}

// ---------------------------------------------------------------------------
// Temperature

double line(double x, double p) { return std::pow(1.0 - std::pow(1.0 - x, p), 1.0 / p); }

// The fill line's p from the closed form of the area under it,
// integral_0^1 (1 - t^p)^(1/p) dt = Gamma(1 + 1/p)^2 / Gamma(1 + 2/p),
// which must equal 1 - fill; bisection in log p.
double exact_p(double fill) {
  const auto area = [](double p) {
    return std::exp(2.0 * std::lgamma(1.0 + 1.0 / p) - std::lgamma(1.0 + 2.0 / p));
  };
  double lo = std::log(1e-3), hi = std::log(1e4);
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (area(std::exp(mid)) < 1.0 - fill ? lo : hi) = mid;
  }
  return std::exp(0.5 * (lo + hi));
}

// The definition with exact roots: rows at x = (i - 0.5) / n, columns at
// c = (j - 0.5) / m, the point (x, 1 - c); before the line when above it;
// a surprise scores ((x - x0) / min(a, 2 - a))^2 with x0 where the diagonal
// x + y = a meets the line.
double exact_temperature(const Dense& m, double p) {
  const auto n = static_cast<double>(m.size());
  const auto cols = static_cast<double>(m[0].size());
  double sum = 0.0;
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < m[0].size(); ++j) {
      const double x = (static_cast<double>(i) + 0.5) / n;
      const double c = (static_cast<double>(j) + 0.5) / cols;
      const bool expected = 1.0 - c > line(x, p);
      if (expected == (m[i][j] == 1)) continue;
      const double a = x + 1.0 - c;
      double lo = 0.0, hi = 1.0;
      for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (line(mid, p) + mid - a < 0.0 ? lo : hi) = mid;
      }
      const double d = (x - 0.5 * (lo + hi)) / std::min(a, 2.0 - a);
      sum += d * d;
    }
  return 100.0 * sum / (n * cols) / 0.04145;
}

TEST(Temperature, AgreesWithTheDefinitionComputedExactly) {
  // The library finds p and the intersections to R's default tolerance
  // 2^-13, as vegan does: within 1e-4 of the exact figures on these webs
  // (1e-3 allowed), far from what a wrong constant, coordinate or side
  // gives.
  const std::vector<EdgeList> webs = {
      from_rows({"11111", "11100", "11010", "10000", "01000"}),
      from_rows({"1101101", "1110010", "0101100", "1000001", "0010010", "1100000"}),
      random_network(3, 20, 30, 150),
      random_network(4, 40, 25, 400, 0.9),
      random_network(5, 15, 60, 100),
  };
  for (std::size_t w = 0; w < webs.size(); ++w) {
    SCOPED_TRACE(w);
    const auto t = nestedness_temperature(webs[w].view(), Arrangement::as_given);
    ASSERT_TRUE(t.has_value());
    const Dense m = dense(webs[w]);
    std::int64_t ones = 0;
    for (const auto& row : m) ones += std::accumulate(row.begin(), row.end(), 0);
    EXPECT_DOUBLE_EQ(t->fill, static_cast<double>(ones) / static_cast<double>(m.size() * m[0].size()));
    EXPECT_NEAR(t->p, exact_p(t->fill), 1e-4 * t->p);
    const double expected = exact_temperature(m, exact_p(t->fill));
    EXPECT_NEAR(t->temperature, expected, 1e-3 * expected + 1e-9);
    EXPECT_GT(t->temperature, 0.0);
  }
}

TEST(Temperature, EdgeCases) {
  // No cells: undefined. No presence, or no absence: nothing surprises.
  EXPECT_FALSE(nestedness_temperature(from_rows({}, 0).view()).has_value());
  EXPECT_FALSE(nestedness_temperature(from_rows({"", ""}, 0).view()).has_value());
  const auto empty = nestedness_temperature(from_rows({"000", "000"}).view());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->temperature, 0.0);
  const auto full = nestedness_temperature(from_rows({"111", "111"}).view());
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->temperature, 0.0);
  EXPECT_EQ(full->fill, 1.0);
  // Fills below 0.0038 need p > 20: the interval is widened.
  const auto sparse = nestedness_temperature(from_rows({std::string(300, '0') + "1", std::string(301, '0')}).view());
  ASSERT_TRUE(sparse.has_value());
  EXPECT_GT(sparse->p, 20.0);
  EXPECT_NEAR(sparse->p, exact_p(sparse->fill), 1e-3 * sparse->p);
}

// Rows and columns of `m` placed in the given orders.
Dense rearranged(const Dense& m, const std::vector<std::int32_t>& rows, const std::vector<std::int32_t>& columns) {
  Dense out(rows.size(), std::vector<int>(columns.size()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < columns.size(); ++j)
      out[i][j] = m[static_cast<std::size_t>(rows[i])][static_cast<std::size_t>(columns[j])];
  return out;
}

TEST(Temperature, PackingReportsTheArrangementItMeasuredAndCoolsIt) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const EdgeList e = random_network(seed, 25 + 5 * static_cast<std::int32_t>(seed), 30, 250);
    const Dense m = dense(e);
    const auto packed = nestedness_temperature(e.view());
    const auto given = nestedness_temperature(e.view(), Arrangement::as_given);
    ASSERT_TRUE(packed && given);
    // The orders are permutations...
    std::vector<std::int32_t> rows = packed->row_order, columns = packed->column_order;
    std::sort(rows.begin(), rows.end());
    std::sort(columns.begin(), columns.end());
    std::vector<std::int32_t> all_rows(static_cast<std::size_t>(e.P)), all_columns(static_cast<std::size_t>(e.A));
    std::iota(all_rows.begin(), all_rows.end(), 0);
    std::iota(all_columns.begin(), all_columns.end(), 0);
    ASSERT_EQ(rows, all_rows);
    ASSERT_EQ(columns, all_columns);
    // ... and the matrix laid out in them has exactly the temperature given.
    const EdgeList laid = from_dense(rearranged(m, packed->row_order, packed->column_order), e.A);
    const auto again = nestedness_temperature(laid.view(), Arrangement::as_given);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->temperature, packed->temperature);
    // Cooler than the file's order and than the degree order it starts from.
    EXPECT_LT(packed->temperature, given->temperature);
    std::vector<std::int32_t> by_rows(all_rows), by_columns(all_columns);
    const auto row_degree = [&](std::int32_t i) { return std::accumulate(m[static_cast<std::size_t>(i)].begin(), m[static_cast<std::size_t>(i)].end(), 0); };
    const auto column_degree = [&](std::int32_t j) {
      int d = 0;
      for (const auto& row : m) d += row[static_cast<std::size_t>(j)];
      return d;
    };
    std::stable_sort(by_rows.begin(), by_rows.end(), [&](auto a, auto b) { return row_degree(a) > row_degree(b); });
    std::stable_sort(by_columns.begin(), by_columns.end(), [&](auto a, auto b) { return column_degree(a) > column_degree(b); });
    const EdgeList sorted = from_dense(rearranged(m, by_rows, by_columns), e.A);
    EXPECT_LE(packed->temperature, nestedness_temperature(sorted.view(), Arrangement::as_given)->temperature);
  }
}

// A random renumbering of the lines that keeps the relative order of lines
// of equal degree: new_of[old] = position.
std::vector<std::int32_t> renumbering_within_ties(const std::vector<int>& degree, std::mt19937& gen) {
  const auto n = degree.size();
  std::vector<std::int32_t> slots(n);
  std::iota(slots.begin(), slots.end(), 0);
  std::shuffle(slots.begin(), slots.end(), gen);
  // Each degree class takes the slots its members drew, in increasing
  // order, for its members in increasing order.
  std::vector<std::int32_t> new_of(n);
  std::vector<char> seen(n, 0);
  for (std::size_t a = 0; a < n; ++a) {
    if (seen[a]) continue;
    std::vector<std::size_t> members;
    std::vector<std::int32_t> taken;
    for (std::size_t b = a; b < n; ++b)
      if (degree[b] == degree[a]) {
        members.push_back(b);
        taken.push_back(slots[b]);
        seen[b] = 1;
      }
    std::sort(taken.begin(), taken.end());
    for (std::size_t k = 0; k < members.size(); ++k) new_of[members[k]] = taken[k];
  }
  return new_of;
}

TEST(Temperature, NoSwapOfNeighbouringLinesCoolsThePacking) {
  // The packing ends with swaps of neighbouring rows and columns until
  // none cools the matrix: check every one of them from outside. (The
  // swaps are weighed by a guide within about 1e-4 of each score, so a
  // swap may still cool by a hair; a stale bookkeeping cools by far more.)
  for (std::uint32_t seed = 30; seed < 33; ++seed) {
    const EdgeList e = random_network(seed, 16, 20, 110);
    const Dense m = dense(e);
    const auto packed = nestedness_temperature(e.view());
    ASSERT_TRUE(packed.has_value());
    const auto measure = [&](const std::vector<std::int32_t>& rows, const std::vector<std::int32_t>& columns) {
      return nestedness_temperature(from_dense(rearranged(m, rows, columns), e.A).view(), Arrangement::as_given)->temperature;
    };
    const double at = measure(packed->row_order, packed->column_order);
    for (std::size_t k = 0; k + 1 < packed->row_order.size(); ++k) {
      std::vector<std::int32_t> rows = packed->row_order;
      std::swap(rows[k], rows[k + 1]);
      EXPECT_GE(measure(rows, packed->column_order), at * (1 - 1e-5)) << "seed " << seed << " rows " << k;
    }
    for (std::size_t k = 0; k + 1 < packed->column_order.size(); ++k) {
      std::vector<std::int32_t> columns = packed->column_order;
      std::swap(columns[k], columns[k + 1]);
      EXPECT_GE(measure(packed->row_order, columns), at * (1 - 1e-5)) << "seed " << seed << " columns " << k;
    }
  }
}

TEST(Temperature, PackedValueDoesNotDependOnNodeNumbers) {
  // The packing starts from the lines in decreasing order of degree, ties
  // by number; any renumbering that keeps the order within ties must give
  // the same temperature, bit for bit.
  std::mt19937 gen(9);
  for (std::uint32_t seed = 20; seed < 24; ++seed) {
    const EdgeList e = random_network(seed, 18, 22, 120);
    const Dense m = dense(e);
    const auto base = nestedness_temperature(e.view());
    ASSERT_TRUE(base.has_value());
    std::vector<int> row_degree, column_degree(static_cast<std::size_t>(e.A), 0);
    for (const auto& row : m) {
      row_degree.push_back(std::accumulate(row.begin(), row.end(), 0));
      for (std::size_t j = 0; j < row.size(); ++j) column_degree[j] += row[j];
    }
    for (int shuffle = 0; shuffle < 5; ++shuffle) {
      const std::vector<std::int32_t> row_to = renumbering_within_ties(row_degree, gen);
      const std::vector<std::int32_t> column_to = renumbering_within_ties(column_degree, gen);
      // rearranged() takes the old line at each new position.
      std::vector<std::int32_t> rows(row_to.size()), columns(column_to.size());
      for (std::size_t k = 0; k < row_to.size(); ++k) rows[static_cast<std::size_t>(row_to[k])] = static_cast<std::int32_t>(k);
      for (std::size_t k = 0; k < column_to.size(); ++k)
        columns[static_cast<std::size_t>(column_to[k])] = static_cast<std::int32_t>(k);
      const auto other = nestedness_temperature(from_dense(rearranged(m, rows, columns), e.A).view());
      EXPECT_EQ(other->temperature, base->temperature) << "seed " << seed;
    }
  }
}

// ---------------------------------------------------------------------------
// Checkerboards

std::int64_t brute_checkerboards(const Dense& m) {
  std::int64_t units = 0;
  const std::size_t n = m.size(), c = m.empty() ? 0 : m[0].size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = i + 1; k < n; ++k)
      for (std::size_t j = 0; j < c; ++j)
        for (std::size_t l = j + 1; l < c; ++l) {
          const bool one = m[i][j] && m[k][l] && !m[i][l] && !m[k][j];
          const bool other = m[i][l] && m[k][j] && !m[i][j] && !m[k][l];
          units += one || other;
        }
  return units;
}

TEST(Checkerboards, HandCases) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::int64_t units;
  };
  const Case cases[] = {
      {"one checkerboard", {"10", "01"}, 1},
      {"nested: none", {"111", "110", "100"}, 0},
      // Each pair of columns and their two rows: 3.
      {"identity 3", {"100", "010", "001"}, 3},
      // Columns of different blocks: 2 x 2 checkerboards each, 4 pairs.
      {"two blocks", {"1100", "1100", "0011", "0011"}, 16},
      {"empty", {"000", "000"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeList e = from_rows(c.rows);
    const Checkerboards cb = checkerboards(e.view());
    EXPECT_EQ(cb.units, c.units);
    EXPECT_EQ(cb.units, brute_checkerboards(dense(e)));
    const double A = e.A, P = e.P;
    ASSERT_TRUE(cb.c_score && cb.c_score_rows);
    EXPECT_DOUBLE_EQ(*cb.c_score, static_cast<double>(c.units) / (A * (A - 1) / 2));
    EXPECT_DOUBLE_EQ(*cb.c_score_rows, static_cast<double>(c.units) / (P * (P - 1) / 2));
  }
  EXPECT_FALSE(checkerboards(from_rows({"1"}).view()).c_score.has_value());
}

TEST(Checkerboards, AgreeWithBruteForceOnTallAndWideWebs) {
  // Tall and wide webs take the two routes (pairing columns or rows).
  std::uint32_t seed = 40;
  for (const auto& [P, A, L] : {std::tuple{30, 8, 90}, std::tuple{8, 30, 90}, std::tuple{20, 20, 150},
                                std::tuple{40, 12, 400}, std::tuple{5, 50, 60}})
    for (int rep = 0; rep < 3; ++rep) {
      const EdgeList e = random_network(++seed, P, A, L);
      EXPECT_EQ(checkerboards(e.view()).units, brute_checkerboards(dense(e))) << P << " x " << A << " seed " << seed;
    }
}

// sum over column pairs of (c_j - S)(c_k - S), S the rows they share.
std::int64_t pairwise_checkerboards(const Dense& m) {
  const std::size_t c = m[0].size();
  std::vector<std::int64_t> degree(c, 0);
  for (const auto& row : m)
    for (std::size_t j = 0; j < c; ++j) degree[j] += row[j];
  std::int64_t units = 0;
  for (std::size_t j = 0; j < c; ++j)
    for (std::size_t k = j + 1; k < c; ++k) {
      std::int64_t shared = 0;
      for (const auto& row : m) shared += row[j] & row[k];
      units += (degree[j] - shared) * (degree[k] - shared);
    }
  return units;
}

TEST(Checkerboards, SparseWebsAgreeWithThePairwiseDefinition) {
  // Large and sparse: counted by the sparse walk rather than bit sets
  // (both orientations), with repeated links among them.
  std::uint32_t seed = 60;
  for (const auto& [P, A, L] : {std::tuple{300, 250, 500}, std::tuple{250, 300, 500}, std::tuple{400, 60, 300}})
    for (int rep = 0; rep < 2; ++rep) {
      const EdgeList e = random_network(++seed, P, A, L);
      EXPECT_EQ(checkerboards(e.view()).units, pairwise_checkerboards(dense(e))) << P << " x " << A << " seed " << seed;
    }
}

TEST(Checkerboards, DenseWebsAgreeWithThePairwiseDefinitionAtEveryLineAndWordCount) {
  // Dense webs go by bit sets: lines of the smaller side paired eight at a
  // time where the processor can, the last run of lines short (7, 9, 17
  // lines), lines of 1 to 10 words (63 to 600 others, one word boundary
  // crossed and not), the rows or the columns as lines, repeated links in
  // every web. Each kernel the processor may be given (eight words at a
  // time, POPCNT, the portable count) is limited to in turn, so that all
  // of them are checked on a machine that would pick the widest.
  using detail::PopcountKernel;
  struct Widest {
    ~Widest() { detail::limit_popcount_kernel(PopcountKernel::widest); }
  } restore;
  for (const PopcountKernel kernel : {PopcountKernel::widest, PopcountKernel::popcnt, PopcountKernel::portable}) {
    detail::limit_popcount_kernel(kernel);
    std::uint32_t seed = 80;
    for (const auto& [small, large] : {std::pair{7, 63}, std::pair{8, 64}, std::pair{9, 65}, std::pair{17, 129},
                                       std::pair{16, 200}, std::pair{9, 300}, std::pair{23, 513}, std::pair{12, 600}})
      for (const bool tall : {false, true}) {
        const std::int32_t P = tall ? large : small, A = tall ? small : large;
        const EdgeList e = random_network(++seed, P, A, std::int64_t{P} * A / 2, 0.9);
        EXPECT_EQ(checkerboards(e.view()).units, pairwise_checkerboards(dense(e)))
            << P << " x " << A << " seed " << seed << " kernel " << static_cast<int>(kernel);
      }
  }
}

TEST(Checkerboards, InconsistentViewsAreRejectedAsTheCheckNamesThem) {
  // A partner outside P+1..P+A, on either route and as rows or columns
  // are the lines, and offsets that do not fit the partners: the error is
  // check_view's own.
  const auto message = [](const NetworkView& view) -> std::string {
    try {
      check_view(view);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "";
  };
  struct Case {
    std::int32_t P, A;
    std::int64_t links;
  };
  std::uint32_t seed = 100;
  for (const Case& c : {Case{20, 300, 3000}, Case{300, 20, 3000}, Case{300, 250, 500}, Case{3, 2, 4}})
    for (const std::int32_t bad : {0, c.P, c.P + c.A + 1, -5}) {
      const EdgeList e = random_network(++seed, c.P, c.A, c.links, 1.0);
      std::vector<std::int32_t> partners = e.partners;
      partners[partners.size() / 2] = bad;
      const NetworkView view{e.P, e.A, e.offsets, partners};
      const std::string expected = message(view);
      ASSERT_FALSE(expected.empty());
      try {
        checkerboards(view);
        ADD_FAILURE() << c.P << " x " << c.A << " partner " << bad << " accepted";
      } catch (const std::invalid_argument& error) {
        EXPECT_EQ(error.what(), expected) << c.P << " x " << c.A << " partner " << bad;
      }
    }
  const EdgeList e = random_network(7, 20, 300, 3000);
  std::vector<std::int64_t> offsets = e.offsets;
  offsets.back() -= 1;
  EXPECT_THROW(checkerboards(NetworkView{e.P, e.A, offsets, e.partners}), std::invalid_argument);
  EXPECT_THROW(checkerboards(NetworkView{e.P, 0, e.offsets, e.partners}), std::invalid_argument);
  EXPECT_THROW(checkerboards(NetworkView{0, e.A, e.offsets, e.partners}), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Discrepancy

std::int64_t discrepancy_of(const Dense& m, const std::vector<std::int32_t>& order) {
  std::int64_t d = 0;
  for (const auto& row : m) {
    const int r = std::accumulate(row.begin(), row.end(), 0);
    for (std::size_t k = static_cast<std::size_t>(r); k < order.size(); ++k) d += row[static_cast<std::size_t>(order[k])];
  }
  return d;
}

// The least discrepancy over every order of the tied columns.
std::int64_t brute_discrepancy(const Dense& m) {
  const std::size_t c = m[0].size();
  std::vector<int> degree(c, 0);
  for (const auto& row : m)
    for (std::size_t j = 0; j < c; ++j) degree[j] += row[j];
  std::vector<std::int32_t> order(c);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return degree[static_cast<std::size_t>(a)] > degree[static_cast<std::size_t>(b)]; });
  // Walk all orders within runs of equal degree: the product of their
  // permutations, by next_permutation on each run in turn.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t s = 0; s < c;) {
    std::size_t e = s;
    while (e < c && degree[static_cast<std::size_t>(order[e])] == degree[static_cast<std::size_t>(order[s])]) ++e;
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(s), order.begin() + static_cast<std::ptrdiff_t>(e));
    runs.emplace_back(s, e);
    s = e;
  }
  std::int64_t best = discrepancy_of(m, order);
  for (;;) {
    std::size_t r = 0;
    for (; r < runs.size(); ++r) {
      auto b = order.begin() + static_cast<std::ptrdiff_t>(runs[r].first);
      auto e = order.begin() + static_cast<std::ptrdiff_t>(runs[r].second);
      if (std::next_permutation(b, e)) break;
    }
    if (r == runs.size()) break;
    best = std::min(best, discrepancy_of(m, order));
  }
  return best;
}

TEST(Discrepancy, HandCases) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::int64_t value;
  };
  const Case cases[] = {
      {"nested", {"1111", "1110", "1000"}, 0},
      // Column b (degree 2) first, a and c tied: whichever comes second
      // leaves the other row's one in the third position.
      {"one shift", {"110", "011"}, 1},
      // All columns tied: only the row whose column goes first has its
      // one in place.
      {"identity", {"100", "010", "001"}, 2},
      {"empty", {"000"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeList e = from_rows(c.rows);
    const Discrepancy d = discrepancy(e.view());
    EXPECT_EQ(d.discrepancy, c.value);
    EXPECT_EQ(discrepancy_of(dense(e), d.column_order), c.value);
  }
}

TEST(Discrepancy, LeastOverTiedOrdersAsBruteForceFindsIt) {
  // Few columns, many ties: every order of the tied columns is tried.
  std::uint32_t seed = 70;
  for (const auto& [P, A, L] : {std::tuple{12, 7, 30}, std::tuple{20, 8, 50}, std::tuple{6, 8, 20},
                                std::tuple{30, 6, 60}, std::tuple{10, 8, 45}})
    for (int rep = 0; rep < 6; ++rep) {
      const EdgeList e = random_network(++seed, P, A, L, 1.0);
      const Dense m = dense(e);
      const Discrepancy d = discrepancy(e.view());
      EXPECT_EQ(d.discrepancy, brute_discrepancy(m)) << P << " x " << A << " seed " << seed;
      // The order reported is by decreasing degree and gives the value.
      EXPECT_EQ(discrepancy_of(m, d.column_order), d.discrepancy);
      std::vector<std::int32_t> sorted = d.column_order;
      std::sort(sorted.begin(), sorted.end());
      std::vector<std::int32_t> all(static_cast<std::size_t>(A));
      std::iota(all.begin(), all.end(), 0);
      EXPECT_EQ(sorted, all);
    }
}

// ---------------------------------------------------------------------------
// Spectral radius

// Largest eigenvalue of a small symmetric matrix by cyclic Jacobi rotations.
double jacobi_largest(std::vector<std::vector<double>> s) {
  const std::size_t n = s.size();
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += s[p][q] * s[p][q];
    if (off < 1e-30) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        if (s[p][q] == 0.0) continue;
        const double theta = (s[q][q] - s[p][p]) / (2.0 * s[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double a = s[k][p], b = s[k][q];
          s[k][p] = c * a - sn * b;
          s[k][q] = sn * a + c * b;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double a = s[p][k], b = s[q][k];
          s[p][k] = c * a - sn * b;
          s[q][k] = sn * a + c * b;
        }
      }
  }
  double top = 0.0;
  for (std::size_t k = 0; k < n; ++k) top = std::max(top, s[k][k]);
  return top;
}

// sqrt of the largest eigenvalue of W^T W.
double reference_radius(const std::vector<std::vector<double>>& w) {
  const std::size_t c = w[0].size();
  std::vector<std::vector<double>> s(c, std::vector<double>(c, 0.0));
  for (const auto& row : w)
    for (std::size_t p = 0; p < c; ++p)
      for (std::size_t q = 0; q < c; ++q) s[p][q] += row[p] * row[q];
  return std::sqrt(jacobi_largest(s));
}

TEST(SpectralRadius, HandCases) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    double value;
  };
  const Case cases[] = {
      {"complete 2 x 3", {"111", "111"}, std::sqrt(6.0)},
      {"star of 4", {"1111"}, 2.0},
      {"path of 4 nodes", {"11", "01"}, (1.0 + std::sqrt(5.0)) / 2.0},
      {"two components: the larger", {"1100", "1100", "0011", "0000"}, 2.0},
      {"no links", {"00", "00"}, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(spectral_radius(from_rows(c.rows).view()), c.value, 1e-13 * std::max(1.0, c.value)) << c.name;
  }
  // Weights: a diagonal's largest entry.
  const std::vector<double> cells = {3.0, 0.0, 0.0, 5.0};
  EXPECT_NEAR(spectral_radius(count_web_from_cells(2, 2, cells)), 5.0, 1e-13);
}

TEST(SpectralRadius, AgreesWithAnEigensolverIncludingCloseLeadingValues) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::vector<std::vector<double>>> webs;
  for (int rep = 0; rep < 6; ++rep) {
    std::vector<std::vector<double>> w(8 + static_cast<std::size_t>(rep), std::vector<double>(11, 0.0));
    for (auto& row : w)
      for (auto& x : row)
        if (u(gen) < 0.35) x = rep % 2 ? std::floor(1.0 + 9.0 * u(gen)) : 1.0;
    webs.push_back(w);
  }
  // Two blocks whose leading singular values differ by about 1e-3: the
  // slow case of the power method.
  std::vector<std::vector<double>> close(8, std::vector<double>(8, 0.0));
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      close[i][j] = 1.0;
      close[4 + i][4 + j] = 1.0;
    }
  close[7][7] = 0.999;
  webs.push_back(close);
  // A broom (one row and one column linked to all) has the larger bound
  // on its singular values, a complete 5 x 5 block the larger value.
  std::vector<std::vector<double>> broom(17, std::vector<double>(17, 0.0));
  for (std::size_t k = 0; k < 12; ++k) broom[0][k] = broom[k][0] = 1.0;
  for (std::size_t i = 12; i < 17; ++i)
    for (std::size_t j = 12; j < 17; ++j) broom[i][j] = 1.0;
  webs.push_back(broom);
  // Connected: the two blocks joined by one light link.
  close[7][7] = 1.0;
  close[3][4] = 0.01;
  webs.push_back(close);
  for (std::size_t k = 0; k < webs.size(); ++k) {
    const auto& w = webs[k];
    std::vector<double> cells;
    for (const auto& row : w) cells.insert(cells.end(), row.begin(), row.end());
    const CountWeb web = count_web_from_cells(static_cast<std::int32_t>(w.size()), static_cast<std::int32_t>(w[0].size()), cells);
    const double expected = reference_radius(w);
    EXPECT_NEAR(spectral_radius(web), expected, 1e-12 * expected) << "web " << k;
    EXPECT_NEAR(spectral_radius(transposed(web)), expected, 1e-12 * expected) << "web " << k << " transposed";
  }
}

// ---------------------------------------------------------------------------
// Weighted NODF

using Weights = std::vector<std::vector<double>>;

// One half of the definition: rows by decreasing fill F, ties by total;
// pairs with F_i > F_j score 100 * (cells of j below i's) / F_j.
double literal_half(const Weights& w, double& pairs) {
  const std::size_t n = w.size();
  std::vector<int> fill(n, 0);
  std::vector<double> total(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (const double x : w[i]) {
      fill[i] += x > 0.0;
      total[i] += x;
    }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) {
    return fill[a] != fill[b] ? fill[a] > fill[b] : total[a] > total[b];
  });
  double sum = 0.0;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) {
      const std::size_t i = order[a], j = order[b];
      if (fill[i] <= fill[j] || fill[j] == 0) continue;
      int below = 0;
      for (std::size_t c = 0; c < w[i].size(); ++c) below += w[j][c] > 0.0 && w[j][c] < w[i][c];
      sum += 100.0 * below / fill[j];
    }
  pairs = static_cast<double>(n * (n - 1) / 2);
  return sum;
}

Weights transpose(const Weights& w) {
  Weights t(w[0].size(), std::vector<double>(w.size()));
  for (std::size_t i = 0; i < w.size(); ++i)
    for (std::size_t j = 0; j < w[0].size(); ++j) t[j][i] = w[i][j];
  return t;
}

CountWeb web_of(const Weights& w) {
  std::vector<double> cells;
  for (const auto& row : w) cells.insert(cells.end(), row.begin(), row.end());
  return count_web_from_cells(static_cast<std::int32_t>(w.size()), static_cast<std::int32_t>(w[0].size()), cells);
}

TEST(WeightedNodf, HandCases) {
  struct Case {
    const char* name;
    Weights w;
    double rows, columns, whole;
  };
  const Case cases[] = {
      // Fills 3 2 1 down the rows, each value below the one above: every
      // row pair scores 100; columns likewise (fills 3 2 1, values
      // decreasing to the right).
      {"weighted staircase", {{9, 6, 3}, {5, 2, 0}, {1, 0, 0}}, 100.0, 100.0, 100.0},
      // The same pattern in binary: equal values never count.
      {"binary staircase", {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}}, 0.0, 0.0, 0.0},
      // Rows: fills 3 > 2, row 2's 3 < 4 counts and 7 > 5 not: 50.
      // Columns (4,3) (5,7) (2,0): the first two tie on fill (0); the
      // third's 2 lies below 4 and below 5: 100 twice, over 3 pairs.
      // Whole: (50 + 200) / (1 + 3).
      {"mixed", {{4, 5, 2}, {3, 7, 0}}, 50.0, 200.0 / 3.0, 62.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NodfParts p = weighted_nodf(web_of(c.w));
    double rp = 0, cp = 0;
    const double rs = literal_half(c.w, rp), cs = literal_half(transpose(c.w), cp);
    ASSERT_TRUE(p.rows && p.columns && p.nodf);
    EXPECT_DOUBLE_EQ(*p.rows, rs / rp);
    EXPECT_DOUBLE_EQ(*p.columns, cs / cp);
    EXPECT_DOUBLE_EQ(*p.nodf, (rs + cs) / (rp + cp));
    EXPECT_DOUBLE_EQ(*p.rows, c.rows);
    EXPECT_DOUBLE_EQ(*p.columns, c.columns);
    EXPECT_DOUBLE_EQ(*p.nodf, c.whole);
  }
  EXPECT_FALSE(weighted_nodf(web_of({{3.0}})).nodf.has_value());
}

TEST(WeightedNodf, AgreesWithTheDefinitionOnRandomWebs) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int rep = 0; rep < 36; ++rep) {
    // Small webs, and from rep 30 on tall and wide ones whose lines hold
    // more than 64 cells (counted by a tree rather than pair by pair).
    std::size_t n = 2 + static_cast<std::size_t>(rep % 9), c = 2 + static_cast<std::size_t>((rep * 7) % 13);
    if (rep >= 30) {
      n = rep % 2 ? 150 : 6;
      c = rep % 2 ? 5 : 160;
    }
    Weights w(n, std::vector<double>(c, 0.0));
    for (auto& row : w)
      for (auto& x : row)
        if (u(gen) < (rep >= 30 ? 0.8 : 0.5)) x = rep % 3 == 0 ? 0.5 + u(gen) : std::floor(1.0 + 4.0 * u(gen));  // many equal weights
    double rp = 0, cp = 0;
    const double rs = literal_half(w, rp), cs = literal_half(transpose(w), cp);
    const NodfParts p = weighted_nodf(web_of(w));
    ASSERT_TRUE(p.nodf.has_value());
    EXPECT_NEAR(*p.nodf, (rs + cs) / (rp + cp), 1e-12 * 100) << "rep " << rep;
    EXPECT_NEAR(*p.rows, rs / rp, 1e-12 * 100) << "rep " << rep;
    EXPECT_NEAR(*p.columns, cs / cp, 1e-12 * 100) << "rep " << rep;
  }
}

}  // namespace
