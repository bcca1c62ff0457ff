// Spectral radius of a bipartite web: the largest eigenvalue of its
// adjacency matrix [[0, B], [B^T, 0]] is the largest singular value of B
// (its eigenvalues are +-sigma_k), found by the power method on B B^T
// (Golub & Van Loan, "Matrix computations", sec. 8.2.1).

#include <cmath>

#include "vandrel/analysis/indices.hpp"

namespace vandrel::analysis {

namespace {

constexpr std::int32_t kMaxIterations = 20000;

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

}  // namespace

double spectral_radius(const CountWeb& web) {
  check_count_web(web);
  if (web.cells() == 0) return 0.0;
  const auto rows = static_cast<std::size_t>(web.rows);
  // Start from the row totals: positive on every row with weight, so the
  // iterates stay in the cone where the Perron vector of the largest
  // component lies.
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

double spectral_radius(const NetworkView& view) { return spectral_radius(binary_web(view)); }

}  // namespace vandrel::analysis
