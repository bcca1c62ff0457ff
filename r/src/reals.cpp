// Decimal text to doubles, correctly rounded.
//
// The command-line program writes reals in the shortest form that reads
// back to the same double, but only with a correctly rounding reader: R's
// own (as.numeric) rounds twice and misses by one unit in the last place
// for about one value in twenty thousand. The tests compare the package's
// numbers with the program's text through this reader, so that "equal"
// means the same double.

#include <Rcpp.h>

#include <charconv>
#include <string_view>

// Empty text (an undefined measure in a CSV) reads as NA.
// [[Rcpp::export]]
Rcpp::NumericVector cpp_parse_reals(Rcpp::CharacterVector text) {
  Rcpp::NumericVector out(text.size());
  for (R_xlen_t k = 0; k < text.size(); ++k) {
    if (Rcpp::CharacterVector::is_na(text[k])) {
      out[k] = NA_REAL;
      continue;
    }
    const std::string_view s(text[k]);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    out[k] = (s.empty() || ec != std::errc() || end != s.data() + s.size()) ? NA_REAL : v;
  }
  return out;
}
