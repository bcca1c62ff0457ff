// The NODF of every replicate of a null model of a web, one value a line,
// for the comparison with vegan's oecosimu (tests/analysis/null_models_vegan.R):
//
//   null_models_nodf WEB MODEL N SEED [BURN_IN THIN]
//
// WEB is any file read_observed takes (R's write.csv of a 0/1 matrix, say);
// MODEL one of r00, r0, c0, curveball; BURN_IN and THIN are curveball's, in
// trades. The values are written in the shortest form that reads back to
// the same double, replicate 1 first.

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "vandrel/analysis/measures.hpp"
#include "vandrel/analysis/nodf.hpp"
#include "vandrel/analysis/null_models.hpp"
#include "vandrel/analysis/observed.hpp"

namespace {

std::int64_t number(std::string_view text, const char* what) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument(std::string(what) + " is not a whole number: " + std::string(text));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vandrel::analysis;
  if (argc != 5 && argc != 7) {
    std::cerr << "usage: null_models_nodf WEB MODEL N SEED [BURN_IN THIN]\n";
    return 2;
  }
  try {
    const ObservedNetwork web = read_observed(argv[1]);
    const auto model = parse_null_model(argv[2]);
    if (!model || *model == NullModel::r2dtable) throw std::invalid_argument(std::string("not a binary null model: ") + argv[2]);
    const std::int64_t n = number(argv[3], "N");
    NullOptions options;
    options.seed = number(argv[4], "SEED");
    if (argc == 7) {
      options.burn_in = number(argv[5], "BURN_IN");
      options.thin = number(argv[6], "THIN");
    }
    NullSampler sampler(*model, web.network.view(), options);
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
