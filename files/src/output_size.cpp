#include "vandrel/files/output_size.hpp"

#include <algorithm>

namespace vandrel {

double mean_digits(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return 0.0;
  // Count the numbers of each width, decade by decade.
  double sum = 0.0;
  std::int64_t decade_start = 1;
  for (int width = 1; width <= 19 && decade_start <= hi; ++width) {
    const std::int64_t decade_end = width == 19 ? hi : decade_start * 10 - 1;
    const std::int64_t a = std::max(lo, decade_start), b = std::min(hi, decade_end);
    if (a <= b) sum += static_cast<double>(b - a + 1) * width;
    if (width < 19) decade_start *= 10;
  }
  if (lo <= 0) sum += static_cast<double>(std::min<std::int64_t>(hi, 0) - lo + 1);  // 0 and below: one digit
  return sum / static_cast<double>(hi - lo + 1);
}

namespace {

// Compressed sizes, rounded up from what the model's networks compress to
// with zstd level 3 and gzip level 6: edge lists and csv tables to 22-30 %
// of their text; an incidence matrix, mostly zeros, to about 2 % of its
// text plus 1-2 bytes per link (so a small, dense one keeps 10 %).
double compressed(Compression c, Format f, double text, double links) {
  if (c == Compression::none) return text;
  if (f == Format::matrix) return std::min(text, text * 0.02 + links * 3.0);
  return text * 0.4;
}

}  // namespace

std::uint64_t estimated_output_bytes(const OutputNames& names, std::int32_t P, std::int32_t A, std::int32_t L,
                                     std::int32_t first, std::int64_t replicates) {
  if (replicates <= 0) return 0;
  const double links = std::max<double>(L, 0);
  const double customer = P > 0 ? mean_digits(1, P) : 1.0;
  const double supplier = A > 0 ? mean_digits(std::int64_t{P} + 1, std::int64_t{P} + A) : 1.0;
  const double n = static_cast<double>(replicates);
  double text = 0.0;
  switch (names.format) {
    case Format::edges:
      text = n * (5.0 + links * (customer + 3.0 + supplier + 1.0));
      break;
    case Format::csv: {
      const double replicate = mean_digits(first, std::int64_t{first} + replicates - 1);
      text = 28.0 + n * links * (replicate + 1.0 + customer + 1.0 + supplier + 1.0);
      break;
    }
    case Format::matrix: {
      // Header: a comma and a supplier number per column; rows: the
      // customer's number and a comma and (mostly) one digit per cell.
      const double header = static_cast<double>(A) * (1.0 + supplier) + 1.0;
      const double rows = static_cast<double>(P) * (customer + 1.0 + 2.0 * static_cast<double>(A));
      text = n * (header + rows);
      break;
    }
  }
  return static_cast<std::uint64_t>(compressed(names.compression, names.format, text, n * links));
}

}  // namespace vandrel
