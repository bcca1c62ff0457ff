// Prints the indices of a web given as a CSV of numbers (one row of the
// matrix a line, cells separated by commas, no names), one "name value"
// line each with 17 significant digits, "NA" where an index is undefined.
// For the comparison with R's vegan (tests/analysis/indices_vegan.R).
//
//   indices_print FILE.csv
//
// Binary indices read the matrix with every non-zero cell a link;
// weighted ones read the cells as weights. "temperature_as_given" is the
// temperature of the matrix in the file's own order.

#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/indices.hpp"
#include "vandrel/analysis/nodf.hpp"
#include "vandrel/files/network.hpp"

namespace {

using namespace vandrel::analysis;

// Plain doubles and counts convert to a filled optional at the call, so only an index that is
// itself empty prints NA. Seventeen significant digits are enough to read the same double back, so
// printing adds no difference to the comparison.
void put(const char* name, std::optional<double> v) {
  if (v)
    std::printf("%s %.17g\n", name, *v);
  else
    std::printf("%s NA\n", name);
}

// Row-major: cell (i, j) is cells[i * columns + j]. read_csv keeps the size at rows * columns by
// refusing a line of another length.
struct Matrix {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::vector<double> cells;
};

Matrix read_csv(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string(path) + ": cannot open");
  Matrix m;
  std::string line;
  std::int64_t line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // The stream is binary, so a CRLF line can keep its '\r'; left on, it would make the last cell
    // fail the whole-field test below. Blank lines are skipped but still counted, so error
    // messages give the file's own line numbers.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::int32_t count = 0;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
      double v = 0.0;
      const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
      // The first test refuses text that is no number or is out of range, the second a number with
      // something after it, such as "1.5x". from_chars skips no leading blanks, so " 3" is refused
      // too, as is the empty field in "1,,2".
      if (ec != std::errc() || end != field.data() + field.size())
        throw std::runtime_error(std::string(path) + ":" + std::to_string(line_no) + ": not a number: '" + field + "'");
      m.cells.push_back(v);
      ++count;
    }
    if (m.rows == 0) m.columns = count;
    if (count != m.columns)
      throw std::runtime_error(std::string(path) + ":" + std::to_string(line_no) + ": " + std::to_string(count) +
                               " cells where the first line has " + std::to_string(m.columns));
    ++m.rows;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: indices_print FILE.csv\n";
    return 2;
  }
  try {
    const Matrix m = read_csv(argv[1]);
    std::vector<std::pair<std::int32_t, std::int32_t>> links;
    // Rows are numbered 1 to rows and columns go on from there: in a 2 by 3 matrix the cell at i =
    // 1, j = 2 becomes the link (2, 5). The index is computed in size_t so that a large matrix
    // cannot overflow 32 bits.
    for (std::int32_t i = 0; i < m.rows; ++i)
      for (std::int32_t j = 0; j < m.columns; ++j)
        if (m.cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(m.columns) + static_cast<std::size_t>(j)] != 0.0)
          links.emplace_back(i + 1, m.rows + 1 + j);
    const EdgeList e = make_edge_list(m.rows, m.columns, links);
    const CountWeb web = count_web_from_cells(m.rows, m.columns, m.cells);

    const auto packed = nestedness_temperature(e.view());
    const auto given = nestedness_temperature(e.view(), Arrangement::as_given);
    put("temperature", packed ? std::optional(packed->temperature) : std::nullopt);
    put("temperature_as_given", given ? std::optional(given->temperature) : std::nullopt);
    put("fill", given ? std::optional(given->fill) : std::nullopt);
    put("fill_line_p", given ? std::optional(given->p) : std::nullopt);
    const Checkerboards cb = checkerboards(e.view());
    put("checkerboards", static_cast<double>(cb.units));
    put("c_score", cb.c_score);
    put("discrepancy", static_cast<double>(discrepancy(e.view()).discrepancy));
    put("spectral_radius", spectral_radius(e.view()));
    put("spectral_radius_weighted", spectral_radius(web));
    const NodfParts n = nodf_parts(e.view());
    put("nodf", n.nodf);
    const NodfParts w = weighted_nodf(web);
    put("wnodf", w.nodf);
    put("wnodf_rows", w.rows);
    put("wnodf_columns", w.columns);
    const Modularity q = modularity(e.view());
    put("modularity", q.q);
    put("modules", q.modules);
    const Modularity qw = modularity(web);
    put("modularity_weighted", qw.q);
    put("modules_weighted", qw.modules);
    // H2' and d' throw on fractional counts, which would end the run with status 1. For such a web
    // their lines are left out altogether, not printed as NA.
    if (has_integer_weights(web)) {
      const auto h = h2_specialisation(web);
      put("h2", h ? std::optional(h->h2) : std::nullopt);
      // h2_prime is itself optional: a web of one row has an H2 but no H2', so h2 prints a number
      // and h2_prime NA.
      put("h2_prime", h ? h->h2_prime : std::nullopt);
      const DPrime d = d_prime(web);
      put("d_prime_rows_mean", d.rows.mean_d_prime);
      put("d_prime_columns_mean", d.columns.mean_d_prime);
    }
  } catch (const std::exception& err) {
    std::cerr << "indices_print: " << err.what() << "\n";
    return 1;
  }
  return 0;
}
