// Checkerboard units and the C-score: Stone & Roberts (1990), "The
// checkerboard score and species distributions", Oecologia 85:74-79; the
// C-score as R's vegan (nestedchecker) reports it, the mean over pairs of
// columns.

#include <algorithm>
#include <bit>
#include <cmath>

#include "index_incidence.hpp"
#include "vandrel/analysis/indices.hpp"

namespace vandrel::analysis {

namespace {

// sum over pairs j < k of S_jk^2, S_jk the number of rows holding both
// columns, from the column lists: for each column, count its co-occurrences
// with the later columns through its rows. Costs sum_i r_i^2.
std::int64_t squared_cooccurrences(const detail::Incidence& m) {
  // count[k]: rows of column j seen so far holding k (valid while
  // stamp[k] == j); each further one raises S_jk^2 by 2 S + 1, so the sum
  // grows without a second pass or a branch per step.
  std::vector<std::int32_t> count(static_cast<std::size_t>(m.columns), 0);
  std::vector<std::int32_t> stamp(static_cast<std::size_t>(m.columns), -1);
  std::int64_t sum = 0;
  for (std::int32_t j = 0; j < m.columns; ++j) {
    for (auto p = m.col_offsets[static_cast<std::size_t>(j)]; p < m.col_offsets[static_cast<std::size_t>(j) + 1]; ++p) {
      const auto row = static_cast<std::size_t>(m.col_rows[static_cast<std::size_t>(p)]);
      // The row's columns are increasing: those after j are a suffix.
      const auto begin = m.row_cols.begin() + static_cast<std::ptrdiff_t>(m.row_offsets[row]);
      const auto end = m.row_cols.begin() + static_cast<std::ptrdiff_t>(m.row_offsets[row + 1]);
      for (auto it = std::upper_bound(begin, end, j); it != end; ++it) {
        const auto k = static_cast<std::size_t>(*it);
        const std::int32_t c = stamp[k] == j ? count[k] : 0;
        sum += 2 * std::int64_t{c} + 1;
        count[k] = c + 1;
        stamp[k] = j;
      }
    }
  }
  return sum;
}

// units = sum_{j<k} (c_j - S)(c_k - S)
//       = sum_{j<k} c_j c_k - sum_{j<k} S (c_j + c_k) + sum_{j<k} S^2,
// the middle sum being, row by row, (r_i - 1) times the sum of the degrees
// of the row's columns. Everything is an exact integer, and the same for
// the transpose, so the pairwise part goes over the side whose lines are
// cheaper to pair (`rows`: pair the columns through the rows).
std::int64_t sparse_units(const NetworkView& view, bool rows) {
  detail::Incidence m = detail::incidence(view);
  const detail::Incidence& cheap = rows ? m : (m = detail::transposed(m));
  std::int64_t total = 0;
  std::int64_t squares = 0;
  for (std::int32_t j = 0; j < cheap.columns; ++j) {
    const std::int64_t c = cheap.column_degree(j);
    total += c;
    squares += c * c;
  }
  std::int64_t cross = 0;
  for (std::int32_t i = 0; i < cheap.rows; ++i) {
    std::int64_t degrees = 0;
    for (auto p = cheap.row_offsets[static_cast<std::size_t>(i)]; p < cheap.row_offsets[static_cast<std::size_t>(i) + 1];
         ++p)
      degrees += cheap.column_degree(cheap.row_cols[static_cast<std::size_t>(p)]);
    cross += (std::int64_t{cheap.row_degree(i)} - 1) * degrees;
  }
  return (total * total - squares) / 2 - cross + squared_cooccurrences(cheap);
}

// The bit sets' route, for when the lines of the smaller side, paired,
// cost less than the sparse walk. A checkerboard is two lines and two
// others with ones on one diagonal only, so the units count alike over
// either side: sum over pairs of lines a < b of (r_a - T)(r_b - T), r the
// lines' degrees and T = |N(a) & N(b)| their overlap, by AND and popcount.
// Integers throughout, so every way of counting the bits gives the same
// sum. Each line is `words` 64-bit words.
std::int64_t line_pair_units_portable(const std::uint64_t* bits, const std::int64_t* degree, std::size_t lines,
                                      std::size_t words) {
  std::int64_t units = 0;
  for (std::size_t a = 0; a < lines; ++a)
    for (std::size_t b = a + 1; b < lines; ++b) {
      std::int64_t overlap = 0;
      for (std::size_t w = 0; w < words; ++w) overlap += std::popcount(bits[a * words + w] & bits[b * words + w]);
      units += (degree[a] - overlap) * (degree[b] - overlap);
    }
  return units;
}

// The baseline x86 targets have no population count instruction, and the
// compiler's stand-in is a call per word (most of the time of the pairs):
// where the processor has POPCNT, a copy built for it is taken, counting
// two words at a time into separate sums so that the counts overlap.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANDREL_POPCNT_DISPATCH 1
// Lines of W words (W known here, so the line of a stays in registers);
// W = 0 for any other number of words.
template <std::size_t W>
__attribute__((target("popcnt"), always_inline)) inline std::int64_t line_pair_units_words(
    const std::uint64_t* bits, const std::int64_t* degree, std::size_t lines, std::size_t words) {
  std::int64_t units = 0;
  for (std::size_t a = 0; a < lines; ++a) {
    const std::uint64_t* line_a = bits + a * words;
    const std::int64_t r_a = degree[a];
    for (std::size_t b = a + 1; b < lines; ++b) {
      const std::uint64_t* line_b = bits + b * words;
      std::uint64_t even = 0, odd = 0;
      const std::size_t n = W == 0 ? words : W;
      std::size_t w = 0;
      for (; w + 2 <= n; w += 2) {
        even += static_cast<std::uint64_t>(__builtin_popcountll(line_a[w] & line_b[w]));
        odd += static_cast<std::uint64_t>(__builtin_popcountll(line_a[w + 1] & line_b[w + 1]));
      }
      if (w < n) even += static_cast<std::uint64_t>(__builtin_popcountll(line_a[w] & line_b[w]));
      const auto overlap = static_cast<std::int64_t>(even + odd);
      units += (r_a - overlap) * (degree[b] - overlap);
    }
  }
  return units;
}

__attribute__((target("popcnt"))) std::int64_t line_pair_units_popcnt(const std::uint64_t* bits,
                                                                       const std::int64_t* degree, std::size_t lines,
                                                                       std::size_t words) {
  switch (words) {
    case 1: return line_pair_units_words<1>(bits, degree, lines, words);
    case 2: return line_pair_units_words<2>(bits, degree, lines, words);
    case 3: return line_pair_units_words<3>(bits, degree, lines, words);
    case 4: return line_pair_units_words<4>(bits, degree, lines, words);
    case 5: return line_pair_units_words<5>(bits, degree, lines, words);
    case 6: return line_pair_units_words<6>(bits, degree, lines, words);
    case 7: return line_pair_units_words<7>(bits, degree, lines, words);
    case 8: return line_pair_units_words<8>(bits, degree, lines, words);
    default: return line_pair_units_words<0>(bits, degree, lines, words);
  }
}
#endif

bool hardware_popcount() {
#if defined(VANDREL_POPCNT_DISPATCH)
  static const bool hardware = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
  }();
  return hardware;
#else
  return false;
#endif
}

// `rows_are_lines`: the customers are the lines (else the suppliers).
std::int64_t units_from_bits(const NetworkView& view, bool rows_are_lines) {
  const std::size_t lines = static_cast<std::size_t>(rows_are_lines ? view.P : view.A);
  const std::size_t others = static_cast<std::size_t>(rows_are_lines ? view.A : view.P);
  const std::size_t words = (others + 63) / 64;
  std::vector<std::uint64_t> bits(lines * words, 0);
  if (rows_are_lines) {
    // A row's links mostly fall in the word of the one before: gathered
    // in a register and stored when the word changes, not read back and
    // rewritten link after link.
    for (std::int32_t i = 0; i < view.P; ++i) {
      std::uint64_t* row = bits.data() + static_cast<std::size_t>(i) * words;
      std::size_t at = 0;
      std::uint64_t word = 0;
      for (const std::int32_t s : view.partners_of(i + 1)) {
        const auto j = static_cast<std::size_t>(s - view.P - 1);
        if (j / 64 != at) {
          row[at] |= word;
          at = j / 64;
          word = 0;
        }
        word |= std::uint64_t{1} << (j % 64);  // a repeated link sets it again
      }
      row[at] |= word;
    }
  } else {
    for (std::int32_t i = 0; i < view.P; ++i) {
      const std::size_t other_word = static_cast<std::size_t>(i) / 64;
      const std::uint64_t bit = std::uint64_t{1} << (static_cast<std::size_t>(i) % 64);
      for (const std::int32_t s : view.partners_of(i + 1))
        bits[static_cast<std::size_t>(s - view.P - 1) * words + other_word] |= bit;
    }
  }
  std::vector<std::int64_t> degree(lines, 0);
  for (std::size_t line = 0; line < lines; ++line)
    for (std::size_t w = 0; w < words; ++w) degree[line] += std::popcount(bits[line * words + w]);
#if defined(VANDREL_POPCNT_DISPATCH)
  if (hardware_popcount()) return line_pair_units_popcnt(bits.data(), degree.data(), lines, words);
#endif
  return line_pair_units_portable(bits.data(), degree.data(), lines, words);
}

}  // namespace

Checkerboards checkerboards(const NetworkView& view) {
  check_view(view);
  // Which way is cheaper: the sparse walk costs about the sum of squared
  // degrees of the side it pairs through, the bit sets the pairs of the
  // smaller side times the words of the larger (link counts, repeats
  // included, are close enough to tell). A word's count by the instruction
  // costs about half a step of the walk.
  std::int64_t row_cost = 0;
  for (std::int32_t i = 1; i <= view.P; ++i) {
    const auto d = static_cast<std::int64_t>(view.partners_of(i).size());
    row_cost += d * d;
  }
  const double small = std::min(view.P, view.A), large = std::max(view.P, view.A);
  const double word_cost = hardware_popcount() ? 0.5 : 1.0;
  const auto links = static_cast<double>(view.partners.size());
  const double bits_cost = word_cost * small * small / 2.0 * std::ceil(large / 64.0) + links;
  Checkerboards out;
  // The columns' sum of squares is at least links^2 / A: when the bit sets
  // beat that and the rows, they are taken without counting the columns.
  if (bits_cost < static_cast<double>(row_cost) && bits_cost * static_cast<double>(view.A) < links * links) {
    out.units = units_from_bits(view, view.P <= view.A);
  } else {
    std::vector<std::int64_t> column_links(static_cast<std::size_t>(view.A), 0);
    for (const std::int32_t s : view.partners) ++column_links[static_cast<std::size_t>(s - view.P - 1)];
    std::int64_t column_cost = 0;
    for (const std::int64_t d : column_links) column_cost += d * d;
    if (bits_cost < static_cast<double>(std::min(row_cost, column_cost))) {
      out.units = units_from_bits(view, view.P <= view.A);
    } else {
      out.units = sparse_units(view, row_cost <= column_cost);
    }
  }
  const double units = static_cast<double>(out.units);
  if (view.A >= 2) out.c_score = units / (static_cast<double>(view.A) * (static_cast<double>(view.A) - 1.0) / 2.0);
  if (view.P >= 2) out.c_score_rows = units / (static_cast<double>(view.P) * (static_cast<double>(view.P) - 1.0) / 2.0);
  return out;
}

}  // namespace vandrel::analysis
