// The NODF of every replicate of a null model of a web, one value a line,
// for the comparison with vegan's oecosimu (tests/analysis/null_models_vegan.R):
//
//   null_models_nodf WEB MODEL N SEED [BURN_IN THIN]
//
// WEB is any file read_observed takes (R's write.csv of a 0/1 matrix, say),
// or for r2dtable R's write.csv of a matrix of counts; MODEL one of r00,
// r0, c0, curveball, r2dtable; BURN_IN and THIN are curveball's, in
// trades. The values are written in the shortest form that reads back to
// the same double, replicate 1 first.

#include <charconv>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/analysis/measures.hpp"
#include "vandrel/analysis/nodf.hpp"
#include "vandrel/analysis/null_models.hpp"
#include "vandrel/files/observed.hpp"

namespace {

std::int64_t number(std::string_view text, const char* what) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument(std::string(what) + " is not a whole number: " + std::string(text));
  return v;
}

// The counts of R's write.csv of a matrix: a header line of column names,
// then a row name and one whole number per column on each line.
vandrel::analysis::CountTable read_counts(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::invalid_argument(std::string("cannot read ") + path);
  std::string line;
  std::getline(in, line);
  vandrel::analysis::CountTable t;
  std::vector<std::int64_t> cells;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::stringstream fields(line);
    std::string field;
    std::getline(fields, field, ',');  // the row name
    std::int32_t columns = 0;
    while (std::getline(fields, field, ',')) {
      cells.push_back(number(field, "a count"));
      ++columns;
    }
    if (t.P > 0 && columns != t.A) throw std::invalid_argument(std::string("ragged matrix in ") + path);
    t.A = columns;
    ++t.P;
  }
  t.cells = std::move(cells);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vandrel::analysis;
  if (argc != 5 && argc != 7) {
    std::cerr << "usage: null_models_nodf WEB MODEL N SEED [BURN_IN THIN]\n";
    return 2;
  }
  try {
    const auto model = parse_null_model(argv[2]);
    if (!model) throw std::invalid_argument(std::string("not a null model: ") + argv[2]);
    const std::int64_t n = number(argv[3], "N");
    NullOptions options;
    options.seed = number(argv[4], "SEED");
    if (argc == 7) {
      options.burn_in = number(argv[5], "BURN_IN");
      options.thin = number(argv[6], "THIN");
    }
    NullSampler sampler = *model == NullModel::r2dtable
                              ? NullSampler(*model, read_counts(argv[1]), options)
                              : NullSampler(*model, read_observed(argv[1]).network.view(), options);
    NullWeb replicate;
    std::string out;
    for (std::int64_t r = 1; r <= n; ++r) {
      sampler.draw(r, replicate);
      const auto value = nodf(replicate.view());
      out += value ? real_text(*value) : "NA";
      out += '\n';
    }
    std::cout << out << std::flush;
    return std::cout ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "null_models_nodf: " << e.what() << "\n";
    return 1;
  }
}
