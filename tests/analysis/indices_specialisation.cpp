// H2' and d' (Bluethgen, Menzel & Bluethgen 2006) against their formulas
// worked by hand, and their bounds against exhaustive enumeration: every
// count matrix with the web's totals for H2max and H2min, every
// allocation of a species' interactions for d_min and d_max.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/indices.hpp"

namespace {

using namespace vandrel::analysis;

using Counts = std::vector<std::vector<double>>;

CountWeb web_of(const Counts& w) {
  std::vector<double> cells;
  for (const auto& row : w) cells.insert(cells.end(), row.begin(), row.end());
  return count_web_from_cells(static_cast<std::int32_t>(w.size()), static_cast<std::int32_t>(w[0].size()), cells);
}

double plogp(double p) { return p > 0.0 ? p * std::log(p) : 0.0; }

double h2(const Counts& w) {
  double m = 0.0;
  for (const auto& row : w)
    for (const double a : row) m += a;
  double s = 0.0;
  for (const auto& row : w)
    for (const double a : row) s -= plogp(a / m);
  return s;
}

// Every count matrix with the totals of w, cell by cell in row-major
// order, a row closed only when its total is used up.
void each_matrix(const Counts& w, const std::function<void(const Counts&)>& visit) {
  const std::size_t P = w.size(), A = w[0].size();
  std::vector<double> r(P, 0.0), c(A, 0.0);
  for (std::size_t i = 0; i < P; ++i)
    for (std::size_t j = 0; j < A; ++j) {
      r[i] += w[i][j];
      c[j] += w[i][j];
    }
  Counts x(P, std::vector<double>(A, 0.0));
  std::function<void(std::size_t)> fill = [&](std::size_t cell) {
    if (cell == P * A) {
      if (std::all_of(c.begin(), c.end(), [](double v) { return v == 0.0; })) visit(x);
      return;
    }
    const std::size_t i = cell / A, j = cell % A;
    for (double a = 0.0; a <= std::min(r[i], c[j]); a += 1.0) {
      if (j == A - 1 && a != r[i]) continue;
      x[i][j] = a;
      r[i] -= a;
      c[j] -= a;
      fill(cell + 1);
      r[i] += a;
      c[j] += a;
    }
  };
  fill(0);
}

TEST(H2, HandCases) {
  struct Case {
    const char* name;
    Counts w;
    double h2, h2_min, h2_max;
  };
  const double l2 = std::log(2.0), l4 = std::log(4.0);
  const Case cases[] = {
      // Totals 2 2 / 2 2: all ones spread the most (ln 4), the diagonal the
      // least (ln 2).
      {"diagonal", {{2, 0}, {0, 2}}, l2, l2, l4},
      {"uniform", {{1, 1}, {1, 1}}, l4, l2, l4},
      // Totals 3 2 / 3 2: expected 9/5 6/5 / 6/5 4/5 rounds to 2 1 / 1 1;
      // the greedy least puts 3 then 2 on the diagonal.
      {"three two",
       {{2, 1}, {1, 1}},
       -(plogp(0.4) + 3 * plogp(0.2)),
       -(plogp(0.6) + plogp(0.4)),
       -(plogp(0.4) + 3 * plogp(0.2))},
      // Totals 4 1 / 2 3: the greedy least fills row 1 with column 2's 3
      // first, then 1 and 1 in column 1: (1 3 / 1 0), below the web's own.
      {"largest column first",
       {{2, 2}, {0, 1}},
       -(2 * plogp(0.4) + plogp(0.2)),
       -(2 * plogp(0.2) + plogp(0.6)),
       -(2 * plogp(0.4) + plogp(0.2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = h2_specialisation(web_of(c.w));
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(s->h2, c.h2, 1e-14);
    EXPECT_NEAR(s->h2_min, c.h2_min, 1e-14);
    EXPECT_NEAR(s->h2_max, c.h2_max, 1e-14);
    ASSERT_TRUE(s->h2_prime.has_value());
    EXPECT_NEAR(*s->h2_prime, (c.h2_max - c.h2) / (c.h2_max - c.h2_min), 1e-13);
  }
  // One row: a single matrix has those totals, so H2' is undefined.
  const auto one = h2_specialisation(web_of({{3, 1, 2}}));
  ASSERT_TRUE(one.has_value());
  EXPECT_FALSE(one->h2_prime.has_value());
  EXPECT_FALSE(h2_specialisation(web_of({{0, 0}})).has_value());
  EXPECT_THROW(h2_specialisation(web_of({{1.5, 1}})), std::invalid_argument);
}

TEST(H2, BoundsAgainstEveryMatrixWithTheSameTotals) {
  std::mt19937 gen(8);
  std::uniform_int_distribution<int> count(0, 4);
  int checked = 0;
  for (int rep = 0; rep < 60; ++rep) {
    const std::size_t P = 2 + static_cast<std::size_t>(rep % 3), A = 2 + static_cast<std::size_t>((rep / 3) % 3);
    Counts w(P, std::vector<double>(A));
    double m = 0.0;
    for (auto& row : w)
      for (auto& a : row) m += a = count(gen);
    if (m == 0.0 || m > 16.0) continue;
    double best = -1.0, worst = 1e9;
    each_matrix(w, [&](const Counts& x) {
      best = std::max(best, h2(x));
      worst = std::min(worst, h2(x));
    });
    const auto s = h2_specialisation(web_of(w));
    ASSERT_TRUE(s.has_value());
    ++checked;
    // H2max exact; H2min from the heuristic: never below the true least,
    // never above the web's own H2.
    EXPECT_NEAR(s->h2_max, best, 1e-12) << "rep " << rep;
    EXPECT_GE(s->h2_min, worst - 1e-12) << "rep " << rep;
    EXPECT_LE(s->h2_min, s->h2 + 1e-15);
    EXPECT_NEAR(s->h2, h2(w), 1e-13);
    if (s->h2_prime) {
      EXPECT_GE(*s->h2_prime, 0.0);
      EXPECT_LE(*s->h2_prime, 1.0);
    }
  }
  EXPECT_GE(checked, 30);
}

TEST(H2, ReachesTheExpectedCountsWhereTheyAreWhole) {
  // Totals 24 12 12 on both sides: the expected counts r_i c_j / m are all
  // whole, and they are the maximum; the diagonal itself is the least even.
  const Counts diagonal = {{24, 0, 0}, {0, 12, 0}, {0, 0, 12}};
  const Counts expected = {{12, 6, 6}, {6, 3, 3}, {6, 3, 3}};
  const auto s = h2_specialisation(web_of(diagonal));
  ASSERT_TRUE(s.has_value());
  EXPECT_NEAR(s->h2_max, h2(expected), 1e-13);
  EXPECT_NEAR(s->h2_min, h2(diagonal), 1e-13);
  ASSERT_TRUE(s->h2_prime.has_value());
  EXPECT_NEAR(*s->h2_prime, 1.0, 1e-13);
}

// d of a species with counts a against partner totals c in a web of m.
double d_of(const std::vector<double>& a, const std::vector<double>& c, double m) {
  double A = 0.0;
  for (const double x : a) A += x;
  double d = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j)
    if (a[j] > 0.0) d += (a[j] / A) * std::log((a[j] / A) / (c[j] / m));
  return d;
}

TEST(DPrime, HandCases) {
  // Partner totals 2 and 6 (q = 1/4, 3/4), m = 8.
  //   Row 1 (2, 2): d = ln(4/3) / 2. Least: (1, 3) = q, d = 0. Most: all
  //   four on the second partner, ln(4/3) (filling the rarest first, 2 + 2,
  //   gives only the row's own d): d' = 1/2.
  //   Row 2 (0, 4): d = ln(4/3), the most; d' = 1.
  const CountWeb web = web_of({{2, 2}, {0, 4}});
  const DPrime d = d_prime(web);
  const double l = std::log(4.0 / 3.0);
  EXPECT_NEAR(d.rows.d[0], l / 2, 1e-15);
  EXPECT_NEAR(d.rows.d_min[0], 0.0, 1e-15);
  EXPECT_NEAR(d.rows.d_max[0], l, 1e-15);
  EXPECT_NEAR(d.rows.d_prime[0], 0.5, 1e-14);
  EXPECT_NEAR(d.rows.d_prime[1], 1.0, 1e-14);
  EXPECT_NEAR(*d.rows.mean_d_prime, 0.75, 1e-14);
  EXPECT_NEAR(*d.rows.weighted_mean_d_prime, 0.75, 1e-14);  // both species have 4
  // Columns against row totals 4 and 4 (q = 1/2, 1/2): column 1 (2, 0)
  // is as specialised as 2 interactions can be: d = ln 2 = d_max, d' = 1;
  // column 2 (2, 4): d = (1/3) ln(2/3) + (2/3) ln(4/3); least (3, 3),
  // d = 0; most (4, 2) or (2, 4): the same value, d' = 1.
  EXPECT_NEAR(d.columns.d[0], std::log(2.0), 1e-15);
  EXPECT_NEAR(d.columns.d_prime[0], 1.0, 1e-14);
  EXPECT_NEAR(d.columns.d[1], (1.0 / 3) * std::log(2.0 / 3) + (2.0 / 3) * std::log(4.0 / 3), 1e-15);
  EXPECT_NEAR(d.columns.d_prime[1], 1.0, 1e-14);
  // A species spread as its partners are: d' = 0.
  const DPrime even = d_prime(web_of({{1, 2}, {2, 4}}));
  EXPECT_NEAR(even.rows.d_prime[1], 0.0, 1e-14);
  EXPECT_NEAR(even.rows.d_prime[0], 0.0, 1e-14);
}

TEST(DPrime, BoundsAgainstEveryAllocation) {
  std::mt19937 gen(12);
  std::uniform_int_distribution<int> count(0, 5);
  int checked = 0;
  for (int rep = 0; rep < 40; ++rep) {
    const std::size_t P = 2 + static_cast<std::size_t>(rep % 4), A = 2 + static_cast<std::size_t>((rep / 4) % 4);
    Counts w(P, std::vector<double>(A));
    for (auto& row : w)
      for (auto& a : row) a = count(gen);
    const CountWeb web = web_of(w);
    if (web.cells() == 0) continue;
    std::vector<double> c(A, 0.0);
    double m = 0.0;
    for (const auto& row : w)
      for (std::size_t j = 0; j < A; ++j) {
        c[j] += row[j];
        m += row[j];
      }
    const DPrime d = d_prime(web);
    for (std::size_t i = 0; i < P; ++i) {
      double total = 0.0;
      for (const double a : w[i]) total += a;
      if (total == 0.0) {
        EXPECT_TRUE(std::isnan(d.rows.d[i]));
        continue;
      }
      // Every allocation of the species' interactions, each below its
      // partner's total.
      double least = 1e9, most = -1e9;
      std::vector<double> a(A, 0.0);
      std::function<void(std::size_t, double)> walk = [&](std::size_t j, double left) {
        if (j == A - 1) {
          if (left > c[j]) return;
          a[j] = left;
          least = std::min(least, d_of(a, c, m));
          most = std::max(most, d_of(a, c, m));
          return;
        }
        for (double x = 0.0; x <= std::min(left, c[j]); x += 1.0) {
          a[j] = x;
          walk(j + 1, left - x);
        }
      };
      walk(0, total);
      ++checked;
      EXPECT_NEAR(d.rows.d[i], d_of(w[i], c, m), 1e-13);
      EXPECT_NEAR(d.rows.d_min[i], least, 1e-12) << "rep " << rep << " row " << i;
      EXPECT_NEAR(d.rows.d_max[i], most, 1e-12) << "rep " << rep << " row " << i;
      if (most - least > 1e-12) {
        EXPECT_NEAR(d.rows.d_prime[i], (d.rows.d[i] - least) / (most - least), 1e-9);
      }
    }
  }
  EXPECT_GE(checked, 80);
}

TEST(DPrime, MeansOverTheSpeciesWhereDefined) {
  // Row 3 has no interactions: no d, no d', and left out of the means.
  const CountWeb web = web_of({{3, 1, 0}, {1, 2, 2}, {0, 0, 0}});
  const DPrime d = d_prime(web);
  EXPECT_TRUE(std::isnan(d.rows.d_prime[2]));
  double sum = 0.0, weighted = 0.0;
  sum += d.rows.d_prime[0] + d.rows.d_prime[1];
  weighted += 4 * d.rows.d_prime[0] + 5 * d.rows.d_prime[1];
  ASSERT_TRUE(d.rows.mean_d_prime && d.rows.weighted_mean_d_prime);
  EXPECT_DOUBLE_EQ(*d.rows.mean_d_prime, sum / 2);
  EXPECT_DOUBLE_EQ(*d.rows.weighted_mean_d_prime, weighted / 9);
  EXPECT_THROW(d_prime(web_of({{0.5, 1}})), std::invalid_argument);
}

}  // namespace
