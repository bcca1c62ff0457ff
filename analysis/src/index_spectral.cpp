// Spectral radius of a bipartite web: the largest eigenvalue of its
// adjacency matrix [[0, B], [B^T, 0]] is the largest singular value of B
// (its eigenvalues are +-sigma_k), found by the power method on B B^T
// (Golub & Van Loan, "Matrix computations", sec. 8.2.1).

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vandrel/analysis/indices.hpp"

namespace vandrel::analysis {

namespace {

constexpr std::int32_t kMaxIterations = 100000;

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

// The power method on one connected web.
double connected_radius(const CountWeb& web) {
  const auto rows = static_cast<std::size_t>(web.rows);
  // Start from the row totals: positive on every row, so the iterates
  // stay in the cone where the Perron vector lies.
  std::vector<double> v(rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i)
    for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k) v[i] += web.weights[static_cast<std::size_t>(k)];
  double norm = std::sqrt(dot(v, v));
  for (double& x : v) x /= norm;
  std::vector<double> y(static_cast<std::size_t>(web.columns));
  std::vector<double> z(rows);
  double theta = 0.0;
  double previous_gain = 0.0;
  for (std::int32_t it = 0; it < kMaxIterations; ++it) {
    // y = B^T v, theta = |y|^2 = v^T B B^T v (v of unit length), z = B y.
    std::fill(y.begin(), y.end(), 0.0);
    for (std::size_t i = 0; i < rows; ++i)
      for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k)
        y[static_cast<std::size_t>(web.columns_of[static_cast<std::size_t>(k)])] +=
            web.weights[static_cast<std::size_t>(k)] * v[i];
    const double next = dot(y, y);
    for (std::size_t i = 0; i < rows; ++i) {
      double s = 0.0;
      for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k)
        s += web.weights[static_cast<std::size_t>(k)] * y[static_cast<std::size_t>(web.columns_of[static_cast<std::size_t>(k)])];
      z[i] = s;
    }
    // The residual |B B^T v - theta v| bounds the distance of theta to an
    // eigenvalue; below 1e-13 theta the Rayleigh quotient is exact to far
    // more. When the two largest singular values are close the vector
    // converges slowly, but the quotient, which rises monotonically, does
    // so twice as fast: stop too when the geometric tail of its gains is
    // below 1e-15 theta.
    double residual = 0.0;
    for (std::size_t i = 0; i < rows; ++i) residual += (z[i] - next * v[i]) * (z[i] - next * v[i]);
    const double gain = next - theta;
    theta = next;
    if (std::sqrt(residual) <= 1e-13 * theta) break;
    if (it > 2 && gain > 0.0 && previous_gain > 0.0 && gain < previous_gain) {
      const double ratio = gain / previous_gain;
      if (gain * ratio / (1.0 - ratio) <= 1e-15 * theta) break;
    }
    previous_gain = gain;
    norm = std::sqrt(dot(z, z));
    for (std::size_t i = 0; i < rows; ++i) v[i] = z[i] / norm;
  }
  return std::sqrt(theta);
}

std::size_t root(std::vector<std::size_t>& parent, std::size_t x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

}  // namespace

// The largest singular value of a web is the largest over its connected
// components, and separate components are where the leading values come
// close (two similar blocks) and the power method would crawl; each is
// iterated alone, the largest bound sigma^2 <= (largest row total) x
// (largest column total) first, and components whose bound cannot beat the
// value found are skipped.
double spectral_radius(const CountWeb& web) {
  check_count_web(web);
  if (web.cells() == 0) return 0.0;
  const auto P = static_cast<std::size_t>(web.rows), A = static_cast<std::size_t>(web.columns);
  std::vector<std::size_t> parent(P + A);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  for (std::size_t i = 0; i < P; ++i)
    for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k) {
      const std::size_t a = root(parent, i);
      const std::size_t b = root(parent, P + static_cast<std::size_t>(web.columns_of[static_cast<std::size_t>(k)]));
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  // Components holding rows with cells, numbered in order of their first row.
  std::vector<std::int64_t> component_of_root(P + A, -1);
  std::vector<std::vector<std::size_t>> rows_of;
  for (std::size_t i = 0; i < P; ++i) {
    if (web.offsets[i + 1] == web.offsets[i]) continue;
    const std::size_t r = root(parent, i);
    if (component_of_root[r] < 0) {
      component_of_root[r] = static_cast<std::int64_t>(rows_of.size());
      rows_of.emplace_back();
    }
    rows_of[static_cast<std::size_t>(component_of_root[r])].push_back(i);
  }
  std::vector<double> column_total(A, 0.0);
  for (std::size_t k = 0; k < web.weights.size(); ++k)
    column_total[static_cast<std::size_t>(web.columns_of[k])] += web.weights[k];
  struct Part {
    double bound;
    std::size_t index;
  };
  std::vector<Part> parts;
  for (std::size_t c = 0; c < rows_of.size(); ++c) {
    double top_row = 0.0, top_column = 0.0;
    for (const std::size_t i : rows_of[c]) {
      double t = 0.0;
      for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k) {
        t += web.weights[static_cast<std::size_t>(k)];
        top_column = std::max(top_column, column_total[static_cast<std::size_t>(web.columns_of[static_cast<std::size_t>(k)])]);
      }
      top_row = std::max(top_row, t);
    }
    parts.push_back({std::sqrt(top_row * top_column), c});
  }
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.bound > b.bound; });
  double best = 0.0;
  for (const Part& part : parts) {
    if (part.bound <= best) break;
    // The component as a web of its own, columns renumbered.
    CountWeb sub;
    const std::vector<std::size_t>& rows = rows_of[part.index];
    sub.rows = static_cast<std::int32_t>(rows.size());
    std::vector<std::int32_t> column_at(A, -1);
    for (const std::size_t i : rows) {
      for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k) {
        auto& at = column_at[static_cast<std::size_t>(web.columns_of[static_cast<std::size_t>(k)])];
        if (at < 0) at = sub.columns++;
        sub.columns_of.push_back(at);
        sub.weights.push_back(web.weights[static_cast<std::size_t>(k)]);
      }
      sub.offsets.push_back(static_cast<std::int64_t>(sub.columns_of.size()));
    }
    best = std::max(best, connected_radius(sub));
  }
  return best;
}

double spectral_radius(const NetworkView& view) { return spectral_radius(binary_web(view)); }

}  // namespace vandrel::analysis
