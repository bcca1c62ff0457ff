#include "vandrel/analysis/measures.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <ostream>
#include <stdexcept>

#include "binary_matrix.hpp"
#include "nodf_detail.hpp"

namespace vandrel::analysis {

namespace {

// Exact for sums of squared degrees of any network that fits in memory.
#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Wide;
#else
// Targets without a 128-bit type (32-bit ones): the sums of squares stay
// below L^2 < 2^62, so 64 bits hold them exactly.
typedef std::uint64_t Wide;

// n * sum_of_squares - sum^2 (at most 2^93, never negative) correctly
// rounded to a double, as the 128-bit arithmetic gives it: the product in
// two words, then the top 64 bits with a sticky bit for the rest.
double exact_spread(std::int64_t n, std::int64_t sum, std::uint64_t sum_of_squares) {
  const auto a = static_cast<std::uint64_t>(n);  // below 2^31
  const std::uint64_t low_part = (sum_of_squares & 0xFFFFFFFFu) * a;
  const std::uint64_t high_part = (sum_of_squares >> 32) * a;
  std::uint64_t lo = low_part + (high_part << 32);
  std::uint64_t hi = (high_part >> 32) + (lo < low_part ? 1u : 0u);
  const std::uint64_t square = static_cast<std::uint64_t>(sum) * static_cast<std::uint64_t>(sum);
  hi -= lo < square ? 1u : 0u;
  lo -= square;
  if (hi == 0) return static_cast<double>(lo);
  const int shift = 64 - std::countl_zero(hi);
  std::uint64_t top = (hi << (64 - shift)) | (lo >> shift);
  if ((lo << (64 - shift)) != 0) top |= 1u;
  return std::ldexp(static_cast<double>(top), shift);
}
#endif

// sqrt(sum (d - mean)^2 / n) from the exact integer sums: n * sum d^2 -
// (sum d)^2 is computed in 128 bits without rounding, so the value does
// not depend on the order of the degrees and has one rounding before the
// square root and the division.
double population_sd(std::int64_t n, std::int64_t sum, Wide sum_of_squares) {
#if defined(__SIZEOF_INT128__)
  const Wide spread = static_cast<Wide>(n) * sum_of_squares - static_cast<Wide>(sum) * sum;
  return std::sqrt(static_cast<double>(spread)) / static_cast<double>(n);
#else
  return std::sqrt(exact_spread(n, sum, sum_of_squares)) / static_cast<double>(n);
#endif
}

}  // namespace

NetworkMeasures measure(const NetworkView& view) {
  // The partners are checked by binary_matrix, which reads them all.
  check_view_offsets(view);
  NetworkMeasures m;
  m.P = view.P;
  m.A = view.A;
  m.links = view.links();

  const detail::BinaryMatrix b = detail::binary_matrix(view);
  m.distinct_pairs = b.ones();
  m.repeated_links = m.links - m.distinct_pairs;
  m.linked_customers = std::count_if(b.row_degree.begin(), b.row_degree.end(), [](auto d) { return d > 0; });
  m.linked_suppliers =
      std::count_if(b.column_degree.begin(), b.column_degree.end(), [](auto d) { return d > 0; });

  if (view.P > 0) {
    std::int64_t top = 0;
    Wide squares = 0;
    for (std::int32_t i = 1; i <= view.P; ++i) {
      const auto d = static_cast<std::int64_t>(view.partners_of(i).size());
      top = std::max(top, d);
      squares += static_cast<Wide>(d) * static_cast<Wide>(d);
    }
    m.max_customer_degree = top;
    m.mean_customer_degree = static_cast<double>(m.links) / static_cast<double>(view.P);
    m.sd_customer_degree = population_sd(view.P, m.links, squares);
  }
  if (view.A > 0) {
    m.max_supplier_degree =
        b.column_links.empty() ? 0 : *std::max_element(b.column_links.begin(), b.column_links.end());
    m.mean_supplier_degree = static_cast<double>(m.links) / static_cast<double>(view.A);
    Wide squares = 0;
    for (const std::int64_t d : b.column_links) squares += static_cast<Wide>(d) * static_cast<Wide>(d);
    m.sd_supplier_degree = population_sd(view.A, m.links, squares);
  }
  if (view.P > 0 && view.A > 0)
    m.connectance =
        static_cast<double>(m.distinct_pairs) / (static_cast<double>(view.P) * static_cast<double>(view.A));
  const NodfParts parts = detail::nodf_parts(b);
  m.nodf = parts.nodf;
  m.nodf_rows = parts.rows;
  m.nodf_columns = parts.columns;
  return m;
}

namespace {

constexpr std::string_view kColumns =
    "P,A,links,distinct_pairs,repeated_links,linked_customers,linked_suppliers,connectance,"
    "mean_customer_degree,max_customer_degree,mean_supplier_degree,max_supplier_degree,nodf,"
    "new_supplier_share,capped_customers,nodf_rows,nodf_columns,sd_customer_degree,sd_supplier_degree";

void append(std::string& out, std::int64_t v) { out += std::to_string(v); }

void append(std::string& out, double v) { out += real_text(v); }

template <typename T>
void append(std::string& out, const std::optional<T>& v) {
  if (v) append(out, *v);
}

// A field after the first: the separator, then the value (nothing for an
// empty optional).
template <typename T>
void column(std::string& out, const T& v) {
  out += ',';
  append(out, v);
}

}  // namespace

std::string real_text(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) throw std::logic_error("csv: cannot format a real");
  return std::string(buffer, end);
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_header(std::string_view first_column) {
  std::string out = csv_field(first_column);
  out += ',';
  out += kColumns;
  out += '\n';
  return out;
}

std::string csv_row(std::string_view first_field, const NetworkMeasures& m, const RunColumns& run) {
  std::string out = csv_field(first_field);
  column(out, std::int64_t{m.P});
  column(out, std::int64_t{m.A});
  column(out, m.links);
  column(out, m.distinct_pairs);
  column(out, m.repeated_links);
  column(out, m.linked_customers);
  column(out, m.linked_suppliers);
  column(out, m.connectance);
  column(out, m.mean_customer_degree);
  column(out, m.max_customer_degree);
  column(out, m.mean_supplier_degree);
  column(out, m.max_supplier_degree);
  column(out, m.nodf);
  column(out, run.new_supplier_share);
  column(out, run.capped_customers);
  column(out, m.nodf_rows);
  column(out, m.nodf_columns);
  column(out, m.sd_customer_degree);
  column(out, m.sd_supplier_degree);
  out += '\n';
  return out;
}

void OrderedRows::put(std::int64_t index, std::string line) {
  const std::lock_guard lock(mutex_);
  if (index < next_ || waiting_.count(index) != 0)
    throw std::logic_error("ordered rows: index " + std::to_string(index) + " given twice");
  waiting_.emplace(index, std::move(line));
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_; it = waiting_.erase(it)) {
    out_ << it->second;
    out_.flush();
    ++next_;
  }
}

std::size_t OrderedRows::pending() const {
  const std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace vandrel::analysis
