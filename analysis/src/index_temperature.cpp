// Nestedness temperature: Atmar & Patterson (1993), "The measure of order
// and disorder in the distribution of species in fragmented habitat",
// Oecologia 96:373-382, as Rodriguez-Girones & Santamaria (2006), J.
// Biogeogr. 33:924-935, describe its computation and as R's vegan
// (nestedtemp; its vignette "Design decisions and implementation") settles
// what they leave open: the (k - 0.5) / n coordinates, the fill line
// (1 - (1 - x)^p)^(1/p) without size-dependent terms, p and the distances
// from uniroot() and integrate() at their default tolerances, no removal
// of full or empty rows, and 100 * mean score / 0.04145.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>
#include <unordered_map>

#include "index_incidence.hpp"
#include "index_numerics.hpp"
#include "vandrel/analysis/indices.hpp"
#include "vandrel/random/exact_math.hpp"

namespace vandrel::analysis {

namespace {

using detail::brent_zero;
using detail::kRDefaultTolerance;

double fill_line(double x, double p) { return exact::pow(1.0 - exact::pow(1.0 - x, p), 1.0 / p); }

// The p whose fill line leaves the area `fill` above it: the zero of
// integral_0^1 line(x, p) dx - (1 - fill) on [0, 20], the interval
// widened upwards (steps 1%, doubling) while the integral falls short, as
// R's uniroot(extendInt = "upX") does for the sparse webs that need p > 20.
double fill_line_area(double p) {
  const auto line = [p](double x) { return fill_line(x, p); };
  return detail::qags(line, 0.0, 1.0, kRDefaultTolerance, kRDefaultTolerance, 100).value;
}

double fill_line_parameter(double fill) {
  const auto gap = [fill](double p) { return fill_line_area(p) - (1.0 - fill); };
  const double lower = 0.0;
  double upper = 20.0;
  // The search starts from the same two ends for every web. At p = 0 the
  // line is 0 everywhere (pow(y, 0) = 1, pow(0, +inf) = 0): the first rule
  // finds the area 0 with no error and the quadrature stops there. The
  // area at p = 20 is the same for every web: worked out once.
  const double f_lower = 0.0 - (1.0 - fill);
  static const double area_at_20 = fill_line_area(20.0);
  double f_upper = area_at_20 - (1.0 - fill);
  double delta = 0.01 * std::max(1e-4, std::fabs(upper));
  for (std::int32_t k = 0; f_upper < 0.0 && k < 1000; ++k) {
    upper += delta;
    delta *= 2.0;
    f_upper = gap(upper);
  }
  return brent_zero(lower, upper, f_lower, f_upper, kRDefaultTolerance, 1000, gap);
}

// The unit square of an n x m matrix and the surprise of each position,
// computed once per position (the surprise depends on where a cell is, not
// on which row or column is there).
class Square {
 public:
  Square(std::int32_t n, std::int32_t m, double p)
      : m_(m), p_(p), line_at_0_(fill_line(0.0, p)), line_at_1_(fill_line(1.0, p)) {
    row_x_.resize(static_cast<std::size_t>(n));
    line_at_row_.resize(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      row_x_[static_cast<std::size_t>(i)] = (static_cast<double>(i + 1) - 0.5) / static_cast<double>(n);
      line_at_row_[static_cast<std::size_t>(i)] = fill_line(row_x_[static_cast<std::size_t>(i)], p);
    }
    column_c_.resize(static_cast<std::size_t>(m));
    for (std::int32_t j = 0; j < m; ++j)
      column_c_[static_cast<std::size_t>(j)] = (static_cast<double>(j + 1) - 0.5) / static_cast<double>(m);
    // A cell is before the line (where a presence is expected) when its
    // point (x, 1 - c) lies above it, x the row coordinate: a run of
    // leading columns in each row, of leading rows in each column.
    inside_columns_.resize(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      std::int32_t j = 0;
      while (j < m && inside(i, j)) ++j;
      inside_columns_[static_cast<std::size_t>(i)] = j;
    }
    const auto cells = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(m);
    if (cells <= kCachedCells) cache_.assign(static_cast<std::size_t>(cells), -1.0);
    if (p > 0.0) {
      // (t, y) on the line: y = line(t), or t = 1 - (1 - y^p)^(1/p), that
      // is 1 - line(1 - y): where 1 - y is exactly one of the t (always,
      // when the count is a power of two), the same powers are taken again.
      // As many points as the matrix has cells per 16, from 128 to 2048.
      const std::size_t count = std::clamp(static_cast<std::size_t>(cells / 16), std::size_t{128}, kGuidePoints);
      std::vector<double> line_at_t(count + 1);
      for (std::size_t k = 0; k <= count; ++k)
        line_at_t[k] = fill_line(static_cast<double>(k) / static_cast<double>(count), p);
      points_.reserve(2 * (count + 1));
      for (std::size_t k = 0; k <= count; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(count);
        points_.emplace_back(t + line_at_t[k], t);
        const double y = t;
        const double mirror = static_cast<double>(count - k) / static_cast<double>(count);
        const double u = 1.0 - (1.0 - mirror == y ? line_at_t[count - k] : exact::pow(1.0 - exact::pow(y, p), 1.0 / p));
        points_.emplace_back(u + y, u);
      }
      std::sort(points_.begin(), points_.end());
      // Then read off on evenly spaced diagonals, for a lookup without
      // search: all of them in one sweep when the cells are as many, else
      // those the cells need, each once (guide_step, the same values).
      guide_.assign(kGuideSteps + 1, std::numeric_limits<double>::quiet_NaN());
      if (cells >= kGuideSteps) {
        std::size_t q = 0;
        for (std::size_t k = 0; k <= kGuideSteps; ++k) {
          const double a = 2.0 * static_cast<double>(k) / static_cast<double>(kGuideSteps);
          while (q + 2 < points_.size() && points_[q + 1].first <= a) ++q;
          guide_[k] = guide_between(q, a);
        }
      }
    }
    // vegan tells the side of the line by the zero finder's intersection
    // (x < x0), which stands up to 2^-13 from the exact one: near the line
    // it may disagree with the geometry. The cells where it does are
    // "flipped"; along a row the intersection falls as the column moves
    // right, so they lie in a short band around the run's end, scanned
    // until the intersection is clearly on one side.
    flipped_by_row_.resize(static_cast<std::size_t>(n));
    constexpr double kClear = 2.5 * kRDefaultTolerance;
    for (std::int32_t i = 0; i < n; ++i) {
      const double x = row_x_[static_cast<std::size_t>(i)];
      std::vector<std::int32_t>& flips = flipped_by_row_[static_cast<std::size_t>(i)];
      for (std::int32_t j = inside_columns_[static_cast<std::size_t>(i)] - 1; j >= 0; --j) {
        const double x0 = intersection(i, j);
        if (!(x < x0)) flips.push_back(j);
        if (x0 - x > kClear) break;
      }
      std::reverse(flips.begin(), flips.end());
      for (std::int32_t j = inside_columns_[static_cast<std::size_t>(i)]; j < m; ++j) {
        const double x0 = intersection(i, j);
        if (x < x0) flips.push_back(j);
        if (x - x0 > kClear) break;
      }
    }
    // Where the matrix is small enough, the side of every cell and the
    // guide's scores are looked up rather than worked out at each trial.
    if (cells <= kCachedCells) {
      expected_table_.resize(static_cast<std::size_t>(cells));
      for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < m; ++j)
          expected_table_[static_cast<std::size_t>(i) * static_cast<std::size_t>(m) + static_cast<std::size_t>(j)] =
              expected_from_runs(i, j);
      if (!guide_.empty()) {
        guide_table_.resize(static_cast<std::size_t>(cells));
        for (std::int32_t i = 0; i < n; ++i)
          for (std::int32_t j = 0; j < m; ++j)
            guide_table_[static_cast<std::size_t>(i) * static_cast<std::size_t>(m) + static_cast<std::size_t>(j)] = guide(i, j);
      }
    }
  }

  std::int32_t inside_columns(std::int32_t i) const { return inside_columns_[static_cast<std::size_t>(i)]; }
  // Whether a presence is expected at row position i, column position j.
  bool expected(std::int32_t i, std::int32_t j) const {
    if (!expected_table_.empty())
      return expected_table_[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_) + static_cast<std::size_t>(j)];
    return expected_from_runs(i, j);
  }

  // The guide's surprise of the cell at (i, j) holding a presence or not.
  double guided_cell(std::int32_t i, std::int32_t j, bool present) {
    if (!guide_table_.empty()) {
      const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(m_) + static_cast<std::size_t>(j);
      return present != static_cast<bool>(expected_table_[at]) ? guide_table_[at] : 0.0;
    }
    return present != expected(i, j) ? guide(i, j) : 0.0;
  }

  // guide(i, j), from the table where there is one.
  double guide_at(std::int32_t i, std::int32_t j) {
    if (!guide_table_.empty())
      return guide_table_[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_) + static_cast<std::size_t>(j)];
    return guide(i, j);
  }

  bool expected_from_runs(std::int32_t i, std::int32_t j) const {
    const std::vector<std::int32_t>& flips = flipped_by_row_[static_cast<std::size_t>(i)];
    const bool flipped = !flips.empty() && std::binary_search(flips.begin(), flips.end(), j);
    return (j < inside_columns_[static_cast<std::size_t>(i)]) != flipped;
  }

  // The cells of row position i where a presence is expected, as a bit
  // set over the column positions: the run before the line, the flipped
  // cells changed.
  void expected_in_row(std::int32_t i, std::vector<std::uint64_t>& bits) const {
    std::fill(bits.begin(), bits.end(), 0);
    const auto inside = static_cast<std::size_t>(inside_columns_[static_cast<std::size_t>(i)]);
    for (std::size_t w = 0; w < inside / 64; ++w) bits[w] = ~std::uint64_t{0};
    if (inside % 64 != 0) bits[inside / 64] = (std::uint64_t{1} << (inside % 64)) - 1;
    for (const std::int32_t j : flipped_by_row_[static_cast<std::size_t>(i)])
      bits[static_cast<std::size_t>(j) / 64] ^= std::uint64_t{1} << (static_cast<std::size_t>(j) % 64);
  }

  // Cells whose side differs from the run's (sorted positions).
  const std::vector<std::int32_t>& flipped_in_row(std::int32_t i) const { return flipped_by_row_[static_cast<std::size_t>(i)]; }

  // The packing compares arrangements by the same scores, which would mean
  // a zero search for most cells, most of them never surprising in the
  // end. It goes by a guide instead: the exact
  // intersection, interpolated along the fill line sampled at points
  // (t, line(t)) evenly in t and in line(t), where the diagonal through
  // each is a = t + line(t), then read off at evenly spaced a. Its scores
  // differ from vegan's by about what the zero finder's tolerance (2^-13)
  // leaves in those (a full matrix, p = 0, has no surprise to weigh). The
  // temperature is always the scores' sum.
  double guide(std::int32_t i, std::int32_t j) {
    if (guide_.empty()) return surprise(i, j);
    const double a = diagonal(i, j);
    const double at = std::max(0.0, a) * static_cast<double>(kGuideSteps) / 2.0;
    const auto k = std::min(static_cast<std::size_t>(at), kGuideSteps - 1);
    const double g0 = guide_step(k);
    const double x0 = g0 + (at - static_cast<double>(k)) * (guide_step(k + 1) - g0);
    const double d = (row_x_[static_cast<std::size_t>(i)] - x0) / std::min(a, 2.0 - a);
    return d * d;
  }

  // (d / D)^2 for the cell at row position i, column position j: in the
  // square with the rows along x, the diagonal x + y = a through the
  // point (x, 1 - c) meets the fill line at x0; d = x - x0 and D = min(a,
  // 2 - a) measure along it (the common factor sqrt 2 cancels).
  double surprise(std::int32_t i, std::int32_t j) {
    if (cache_.empty()) return compute(i, j);
    double& at = cache_[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_) + static_cast<std::size_t>(j)];
    if (at < 0.0) at = compute(i, j);
    return at;
  }

 private:
  static constexpr std::uint64_t kCachedCells = std::uint64_t{1} << 23;
  static constexpr std::size_t kGuidePoints = 2048;
  static constexpr std::size_t kGuideSteps = 8192;

  // The guide on the k-th diagonal a = 2 k / steps: interpolated between
  // the points either side of it (the first two, or the last two, beyond
  // the ends).
  double guide_step(std::size_t k) {
    double& g = guide_[k];
    if (!std::isnan(g)) return g;
    const double a = 2.0 * static_cast<double>(k) / static_cast<double>(kGuideSteps);
    // The last point with a0 <= a (the first if none), short of the last.
    const auto above = std::upper_bound(points_.begin(), points_.end(), a,
                                        [](double v, const std::pair<double, double>& point) { return v < point.first; });
    const auto before = static_cast<std::size_t>(above - points_.begin());
    const std::size_t q = std::min(std::max(before, std::size_t{1}) - 1, points_.size() - 2);
    g = guide_between(q, a);
    return g;
  }

  // On diagonal a, between points q and q + 1.
  double guide_between(std::size_t q, double a) const {
    const auto& [a0, t0] = points_[q];
    const auto& [a1, t1] = points_[q + 1];
    return a1 > a0 ? t0 + std::clamp((a - a0) / (a1 - a0), 0.0, 1.0) * (t1 - t0) : t0;
  }

  bool inside(std::int32_t i, std::int32_t j) const {
    return 1.0 - column_c_[static_cast<std::size_t>(j)] > line_at_row_[static_cast<std::size_t>(i)];
  }

  double diagonal(std::int32_t i, std::int32_t j) const {
    return row_x_[static_cast<std::size_t>(i)] - column_c_[static_cast<std::size_t>(j)] + 1.0;
  }

  // The line's ends are the same for every diagonal: line(0) and line(1)
  // are worked out once.
  // The search depends on the diagonal alone, and many cells share one
  // (a square matrix has n + m - 1 of them): each is searched once, keyed
  // by the bits of a, so that the same a gives the same x0 as before.
  double intersection(std::int32_t i, std::int32_t j) const {
    const double a = diagonal(i, j);
    const auto [at, fresh] = crossings_.try_emplace(std::bit_cast<std::uint64_t>(a), 0.0);
    if (!fresh) return at->second;
    const double p = p_;
    const auto cross = [a, p](double t) { return fill_line(t, p) - a + t; };
    at->second = brent_zero(0.0, 1.0, line_at_0_ - a + 0.0, line_at_1_ - a + 1.0, kRDefaultTolerance, 1000, cross);
    return at->second;
  }

  double compute(std::int32_t i, std::int32_t j) const {
    const double a = diagonal(i, j);
    const double d = (row_x_[static_cast<std::size_t>(i)] - intersection(i, j)) / std::min(a, 2.0 - a);
    return d * d;
  }

  std::int32_t m_;
  double p_;
  double line_at_0_;
  double line_at_1_;
  std::vector<double> row_x_;
  std::vector<double> line_at_row_;
  std::vector<double> column_c_;
  std::vector<std::int32_t> inside_columns_;
  std::vector<std::vector<std::int32_t>> flipped_by_row_;
  std::vector<std::pair<double, double>> points_;  // (a, t) on the line, sorted
  std::vector<double> guide_;  // by diagonal step, NaN until needed
  std::vector<char> expected_table_;
  std::vector<double> guide_table_;
  std::vector<double> cache_;
  mutable std::unordered_map<std::uint64_t, double> crossings_;  // x0 by the bits of a
};

// An arrangement of the matrix and the sums of surprises it gives.
class Arranged {
 public:
  Arranged(const detail::Incidence& m, Square& square)
      : m_(m), square_(square), row_at_(static_cast<std::size_t>(m.rows)), column_at_(static_cast<std::size_t>(m.columns)),
        row_pos_(row_at_.size()), column_pos_(column_at_.size()) {}

  void set(std::vector<std::int32_t> rows, std::vector<std::int32_t> columns) {
    row_at_ = std::move(rows);
    column_at_ = std::move(columns);
    for (std::size_t k = 0; k < row_at_.size(); ++k) row_pos_[static_cast<std::size_t>(row_at_[k])] = static_cast<std::int32_t>(k);
    for (std::size_t k = 0; k < column_at_.size(); ++k)
      column_pos_[static_cast<std::size_t>(column_at_[k])] = static_cast<std::int32_t>(k);
  }
  const std::vector<std::int32_t>& rows() const { return row_at_; }
  const std::vector<std::int32_t>& columns() const { return column_at_; }
  const std::vector<std::int32_t>& row_positions() const { return row_pos_; }
  const std::vector<std::int32_t>& column_positions() const { return column_pos_; }

  // Sum of the surprises of the whole matrix, position by position in
  // row-major order: vegan's own scores, or the guide's (Square::guide).
  double total() { return sum_of([&](std::int32_t i, std::int32_t j) { return square_.surprise(i, j); }); }
  double guide_total() { return sum_of([&](std::int32_t i, std::int32_t j) { return square_.guide_at(i, j); }); }

  // The guide's surprise of the cell at (i, j) holding a presence or not.
  double cell(std::int32_t i, std::int32_t j, bool present) { return square_.guided_cell(i, j, present); }

  // Each line's presences as a bit set over the positions across (bit q
  // of line x: x holds what stands at position q), which stays put while
  // the other side is reordered; set bits in increasing order are the
  // positions in increasing order.
  struct Bits {
    std::size_t words = 0;
    std::vector<std::uint64_t> flat;
    const std::uint64_t* of(std::int32_t x) const { return flat.data() + static_cast<std::size_t>(x) * words; }
  };
  Bits row_bits() const { return bits(m_.rows, column_at_, m_.col_offsets, m_.col_rows); }
  Bits column_bits() const { return bits(m_.columns, row_at_, m_.row_offsets, m_.row_cols); }

  void swap_rows(std::int32_t i) {
    std::swap(row_at_[static_cast<std::size_t>(i)], row_at_[static_cast<std::size_t>(i) + 1]);
    row_pos_[static_cast<std::size_t>(row_at_[static_cast<std::size_t>(i)])] = i;
    row_pos_[static_cast<std::size_t>(row_at_[static_cast<std::size_t>(i) + 1])] = i + 1;
  }
  void swap_columns(std::int32_t j) {
    std::swap(column_at_[static_cast<std::size_t>(j)], column_at_[static_cast<std::size_t>(j) + 1]);
    column_pos_[static_cast<std::size_t>(column_at_[static_cast<std::size_t>(j)])] = j;
    column_pos_[static_cast<std::size_t>(column_at_[static_cast<std::size_t>(j) + 1])] = j + 1;
  }

 private:
  // Absences before the line and presences beyond it, row by row, in
  // position order along each row: the set bits of the row's presences
  // XOR the cells where one is expected.
  template <class Score>
  double sum_of(Score&& score) {
    const Bits rows = row_bits();
    std::vector<std::uint64_t> expected(rows.words);
    double sum = 0.0;
    for (std::int32_t i = 0; i < m_.rows; ++i) {
      square_.expected_in_row(i, expected);
      const std::uint64_t* present = rows.of(row_at_[static_cast<std::size_t>(i)]);
      double line = 0.0;
      for (std::size_t w = 0; w < rows.words; ++w)
        for (std::uint64_t d = present[w] ^ expected[w]; d != 0; d &= d - 1)
          line += score(i, static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(d))));
      sum += line;
    }
    return sum;
  }

  // Walking the other side in position order, each position set in the
  // lines it holds.
  static Bits bits(std::int32_t lines, const std::vector<std::int32_t>& other_at,
                   const std::vector<std::int64_t>& other_offsets, const std::vector<std::int32_t>& other_items) {
    Bits out;
    out.words = (other_at.size() + 63) / 64;
    out.flat.assign(static_cast<std::size_t>(lines) * out.words, 0);
    for (std::size_t pos = 0; pos < other_at.size(); ++pos) {
      const auto o = static_cast<std::size_t>(other_at[pos]);
      const std::uint64_t bit = std::uint64_t{1} << (pos % 64);
      for (auto k = other_offsets[o]; k < other_offsets[o + 1]; ++k)
        out.flat[static_cast<std::size_t>(other_items[static_cast<std::size_t>(k)]) * out.words + pos / 64] |= bit;
    }
    return out;
  }

  const detail::Incidence& m_;
  Square& square_;
  std::vector<std::int32_t> row_at_;
  std::vector<std::int32_t> column_at_;
  std::vector<std::int32_t> row_pos_;
  std::vector<std::int32_t> column_pos_;
};

// Lines in decreasing order of degree, ties by number.
std::vector<std::int32_t> by_degree(const std::vector<std::int64_t>& offsets) {
  std::vector<std::int32_t> order(offsets.size() - 1);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return offsets[static_cast<std::size_t>(a) + 1] - offsets[static_cast<std::size_t>(a)] >
           offsets[static_cast<std::size_t>(b) + 1] - offsets[static_cast<std::size_t>(b)];
  });
  return order;
}

// Rodriguez-Girones & Santamaria's ranking indices of each line, given the
// positions 1..n of the other side: s = sum of squared positions of its
// presences, t = sum over its absences of (n - position + 1)^2. The three
// orders tried: s decreasing, t increasing, t - s increasing.
enum class Index { s, t, t_minus_s };

std::vector<std::int32_t> reordered(const std::vector<std::int32_t>& current, const std::vector<std::int64_t>& offsets,
                                    const std::vector<std::int32_t>& items, const std::vector<std::int32_t>& other_pos,
                                    std::int32_t n_other, Index index) {
  const double n = static_cast<double>(n_other);
  const double all = n * (n + 1.0) * (2.0 * n + 1.0) / 6.0;  // sum of k^2 over 1..n
  std::vector<double> key(current.size());
  for (std::size_t line = 0; line < current.size(); ++line) {
    double s = 0.0;
    double present_far = 0.0;
    for (auto k = offsets[line]; k < offsets[line + 1]; ++k) {
      const double pos = static_cast<double>(other_pos[static_cast<std::size_t>(items[static_cast<std::size_t>(k)])]) + 1.0;
      s += pos * pos;
      present_far += (n - pos + 1.0) * (n - pos + 1.0);
    }
    const double t = all - present_far;
    key[line] = index == Index::s ? -s : index == Index::t ? t : t - s;
  }
  std::vector<std::int32_t> order = current;
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return key[static_cast<std::size_t>(a)] < key[static_cast<std::size_t>(b)];
  });
  return order;
}

constexpr std::int32_t kSortRounds = 6;
constexpr std::int32_t kSwapPasses = 100;

// Swaps of neighbouring rows, then of columns, each made when it lowers
// the sum by more than rounding could, in passes down and back up (a line
// travels any distance in the pass of its direction), until a round makes
// none. Swapping two neighbours changes only the cells where they differ,
// so each trial walks the two lines' presences, not the whole lines.
void cool_by_swaps(Arranged& a, const detail::Incidence& m) {
  // One side: lines at positions 0..n-1 with their presences over the
  // positions across `at`; `cell(k, q, present)` the surprise at position k of
  // the line and q across; `swap(k)` exchanges positions k and k + 1.
  //
  // A trial's outcome depends on k, the two lines and the positions across
  // alone: `kept[k]` holds the pair last found not worth swapping at k
  // while the other side has not moved, and the same pair there again is
  // not tried again.
  using Pair = std::pair<std::int32_t, std::int32_t>;
  std::vector<Pair> kept_rows(static_cast<std::size_t>(std::max(m.rows - 1, 0)), Pair{-1, -1});
  std::vector<Pair> kept_columns(static_cast<std::size_t>(std::max(m.columns - 1, 0)), Pair{-1, -1});
  const auto passes = [&](std::int32_t n, const std::vector<std::int32_t>& at_position, const Arranged::Bits& at,
                          std::vector<Pair>& kept, auto&& cell, auto&& swap) {
    bool changed = false;
    const auto try_swap = [&](std::int32_t k) {
      const Pair lines{at_position[static_cast<std::size_t>(k)], at_position[static_cast<std::size_t>(k) + 1]};
      if (kept[static_cast<std::size_t>(k)] == lines) return;
      const std::uint64_t* x = at.of(lines.first);
      const std::uint64_t* y = at.of(lines.second);
      double before = 0.0, after = 0.0;
      // Where the two differ, in increasing order: a presence of the line
      // at k alone, at q, moves to k + 1 and an absence comes to k; the
      // other way round for the line at k + 1.
      for (std::size_t w = 0; w < at.words; ++w)
        for (std::uint64_t d = x[w] ^ y[w]; d != 0; d &= d - 1) {
          const auto b = static_cast<std::size_t>(std::countr_zero(d));
          const auto q = static_cast<std::int32_t>(w * 64 + b);
          const bool first_has = ((x[w] >> b) & 1u) != 0;
          before += cell(k, q, first_has) + cell(k + 1, q, !first_has);
          after += cell(k, q, !first_has) + cell(k + 1, q, first_has);
        }
      if (after < before - 1e-13 * before) {
        swap(k);
        changed = true;
        kept[static_cast<std::size_t>(k)] = Pair{-1, -1};
      } else {
        kept[static_cast<std::size_t>(k)] = lines;
      }
    };
    for (std::int32_t k = 0; k + 1 < n; ++k) try_swap(k);
    for (std::int32_t k = n - 2; k >= 0; --k) try_swap(k);
    return changed;
  };
  for (std::int32_t round = 0; round < kSwapPasses; ++round) {
    const bool rows_changed = passes(
        m.rows, a.rows(), a.row_bits(), kept_rows,
        [&](std::int32_t i, std::int32_t j, bool present) { return a.cell(i, j, present); },
        [&](std::int32_t i) { a.swap_rows(i); });
    if (rows_changed) std::fill(kept_columns.begin(), kept_columns.end(), Pair{-1, -1});
    const bool columns_changed = passes(
        m.columns, a.columns(), a.column_bits(), kept_columns,
        [&](std::int32_t j, std::int32_t i, bool present) { return a.cell(i, j, present); },
        [&](std::int32_t j) { a.swap_columns(j); });
    if (columns_changed) std::fill(kept_rows.begin(), kept_rows.end(), Pair{-1, -1});
    if (!rows_changed && !columns_changed) break;
  }
}

}  // namespace

std::optional<Temperature> nestedness_temperature(const NetworkView& view, Arrangement arrangement) {
  check_view(view);
  if (view.P == 0 || view.A == 0) return std::nullopt;
  const detail::Incidence m = detail::incidence(view);
  const double cells = static_cast<double>(view.P) * static_cast<double>(view.A);
  Temperature out;
  out.fill = static_cast<double>(m.ones()) / cells;
  out.p = fill_line_parameter(out.fill);
  Square square(m.rows, m.columns, out.p);
  Arranged a(m, square);

  if (arrangement == Arrangement::as_given) {
    std::vector<std::int32_t> rows(static_cast<std::size_t>(m.rows));
    std::vector<std::int32_t> columns(static_cast<std::size_t>(m.columns));
    std::iota(rows.begin(), rows.end(), 0);
    std::iota(columns.begin(), columns.end(), 0);
    a.set(std::move(rows), std::move(columns));
  } else {
    const std::vector<std::int32_t> start_rows = by_degree(m.row_offsets);
    const std::vector<std::int32_t> start_columns = by_degree(m.col_offsets);
    a.set(start_rows, start_columns);
    double best = a.guide_total();
    std::vector<std::int32_t> best_rows = start_rows;
    std::vector<std::int32_t> best_columns = start_columns;
    for (const Index index : {Index::s, Index::t, Index::t_minus_s}) {
      a.set(start_rows, start_columns);
      for (std::int32_t round = 0; round < kSortRounds; ++round) {
        const std::vector<std::int32_t> rows_before = a.rows();
        const std::vector<std::int32_t> columns_before = a.columns();
        a.set(a.rows(), reordered(a.columns(), m.col_offsets, m.col_rows, a.row_positions(), m.rows, index));
        a.set(reordered(a.rows(), m.row_offsets, m.row_cols, a.column_positions(), m.columns, index), a.columns());
        if (a.rows() == rows_before && a.columns() == columns_before) break;
        const double sum = a.guide_total();
        if (sum < best) {
          best = sum;
          best_rows = a.rows();
          best_columns = a.columns();
        }
      }
    }
    a.set(std::move(best_rows), std::move(best_columns));
    cool_by_swaps(a, m);
  }
  out.temperature = 100.0 * a.total() / cells / 0.04145;
  out.row_order = a.rows();
  out.column_order = a.columns();
  return out;
}

}  // namespace vandrel::analysis
