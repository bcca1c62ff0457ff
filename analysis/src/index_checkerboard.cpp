// Checkerboard units and the C-score: Stone & Roberts (1990), "The
// checkerboard score and species distributions", Oecologia 85:74-79; the
// C-score as R's vegan (nestedchecker) reports it, the mean over pairs of
// columns.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <span>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#include <immintrin.h>
#endif

#include "index_incidence.hpp"
#include "popcount_kernel.hpp"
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
// sum.
//
// The bits are held word-major: word w of line x at w * stride + x, the
// stride `lines` rounded up with at least 8 zero lines after the last, so
// that a run of 8 lines' words loads whole and the lines past the end add
// (r_a - 0) * (0 - 0) = 0.
struct LineBits {
  std::size_t lines = 0;
  std::size_t words = 0;
  std::size_t stride = 0;
  std::vector<std::uint64_t> bits;  // words * stride
  std::vector<std::int64_t> degree;  // stride, zero past the lines

  std::uint64_t word(std::size_t line, std::size_t w) const { return bits[w * stride + line]; }
};

std::int64_t line_pair_units_portable(const LineBits& b) {
  std::int64_t units = 0;
  for (std::size_t a = 0; a < b.lines; ++a)
    for (std::size_t c = a + 1; c < b.lines; ++c) {
      std::int64_t overlap = 0;
      for (std::size_t w = 0; w < b.words; ++w) overlap += std::popcount(b.word(a, w) & b.word(c, w));
      units += (b.degree[a] - overlap) * (b.degree[c] - overlap);
    }
  return units;
}

void degrees_portable(LineBits& b) {
  for (std::size_t w = 0; w < b.words; ++w)
    for (std::size_t x = 0; x < b.lines; ++x) b.degree[x] += std::popcount(b.word(x, w));
}

// The baseline x86 targets have no population count instruction, and the
// compiler's stand-in is a call per word (most of the time of the pairs):
// where the processor has POPCNT, a copy built for it is taken, counting
// two words at a time into separate sums so that the counts overlap; where
// it counts the bits of eight words in one instruction (AVX-512
// VPOPCNTDQ), line a is paired with eight lines at once, the word-major
// layout giving their words in one load.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANDREL_POPCNT_DISPATCH 1

__attribute__((target("popcnt"))) void degrees_popcnt(LineBits& b) {
  for (std::size_t w = 0; w < b.words; ++w) {
    const std::uint64_t* row = b.bits.data() + w * b.stride;
    for (std::size_t x = 0; x < b.lines; ++x) b.degree[x] += __builtin_popcountll(row[x]);
  }
}

__attribute__((target("popcnt"))) std::int64_t line_pair_units_popcnt(const LineBits& b) {
  std::int64_t units = 0;
  for (std::size_t a = 0; a < b.lines; ++a) {
    const std::int64_t r_a = b.degree[a];
    for (std::size_t c = a + 1; c < b.lines; ++c) {
      std::uint64_t even = 0, odd = 0;
      std::size_t w = 0;
      for (; w + 2 <= b.words; w += 2) {
        even += static_cast<std::uint64_t>(__builtin_popcountll(b.word(a, w) & b.word(c, w)));
        odd += static_cast<std::uint64_t>(__builtin_popcountll(b.word(a, w + 1) & b.word(c, w + 1)));
      }
      if (w < b.words) even += static_cast<std::uint64_t>(__builtin_popcountll(b.word(a, w) & b.word(c, w)));
      const auto overlap = static_cast<std::int64_t>(even + odd);
      units += (r_a - overlap) * (b.degree[c] - overlap);
    }
  }
  return units;
}
#endif

// Not on Windows: MinGW's GCC does not align the stack for the 64-byte
// vectors it spills.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define VANDREL_VPOPCNT_DISPATCH 1
#define VANDREL_VPOPCNT_TARGET __attribute__((target("avx512f,avx512vl,avx512vpopcntdq")))

// The sum and the OR of a vector's eight lanes, through memory: GCC's own
// reductions and plain shifts start from an undefined vector, which its
// flow analysis takes for an uninitialised read (the zero-masked forms do
// not).
VANDREL_VPOPCNT_TARGET inline std::int64_t lane_sum(__m512i v) {
  std::int64_t lanes[8];
  _mm512_storeu_si512(lanes, v);
  std::int64_t sum = 0;
  for (const std::int64_t x : lanes) sum += x;
  return sum;
}

VANDREL_VPOPCNT_TARGET inline std::uint64_t lane_or(__m512i v) {
  std::uint64_t lanes[8];
  _mm512_storeu_si512(lanes, v);
  std::uint64_t bits = 0;
  for (const std::uint64_t x : lanes) bits |= x;
  return bits;
}

// Lines of W words (W known here, so line a's words stay in registers);
// W = 0 for any other number of words.
template <std::size_t W>
VANDREL_VPOPCNT_TARGET inline __attribute__((always_inline)) std::int64_t line_pair_units_vector_words(const LineBits& b) {
  const std::size_t words = W == 0 ? b.words : W;
  const std::uint64_t* bits = b.bits.data();
  const std::size_t stride = b.stride;
  __m512i units = _mm512_setzero_si512();
  for (std::size_t a = 0; a + 1 < b.lines; ++a) {
    __m512i line_a[W == 0 ? 1 : W];
    if constexpr (W != 0)
      for (std::size_t w = 0; w < W; ++w) line_a[w] = _mm512_set1_epi64(static_cast<long long>(bits[w * stride + a]));
    const __m512i r_a = _mm512_set1_epi64(b.degree[a]);
    for (std::size_t c = a + 1; c < b.lines; c += 8) {
      __m512i overlap = _mm512_setzero_si512();
      for (std::size_t w = 0; w < words; ++w) {
        const __m512i mine = W != 0 ? line_a[w] : _mm512_set1_epi64(static_cast<long long>(bits[w * stride + a]));
        const __m512i theirs = _mm512_loadu_si512(bits + w * stride + c);
        overlap = _mm512_add_epi64(overlap, _mm512_popcnt_epi64(_mm512_and_si512(mine, theirs)));
      }
      const __m512i r_c = _mm512_loadu_si512(b.degree.data() + c);
      // Both factors lie in 0 .. 2^31 - 1: the 32-bit signed product
      // (VPMULDQ) is exact.
      units = _mm512_add_epi64(units, _mm512_maskz_mul_epi32(0xFF, _mm512_sub_epi64(r_a, overlap), _mm512_sub_epi64(r_c, overlap)));
    }
  }
  return lane_sum(units);
}

// The rows' bits when the rows are the lines and hold at most 8 words,
// eight links at a time: each link's word number and bit, OR-ed into one
// vector per word and folded at the row's end (a repeated link sets its
// bit again; a partner outside the columns matches no word). Returns the
// highest partner - P - 1, unsigned, for the caller's check.
template <std::size_t W>
VANDREL_VPOPCNT_TARGET std::uint32_t row_bits_vector_words(const NetworkView& view, LineBits& b) {
  const __m256i first = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(view.P) + 1u));
  __m256i highest = _mm256_setzero_si256();
  const __m512i low6 = _mm512_set1_epi64(63);
  const __m512i one = _mm512_set1_epi64(1);
  for (std::int32_t i = 0; i < view.P; ++i) {
    const std::span<const std::int32_t> partners = view.partners_of(i + 1);
    __m512i word[W];
    for (std::size_t w = 0; w < W; ++w) word[w] = _mm512_setzero_si512();
    for (std::size_t k = 0; k < partners.size(); k += 8) {
      const std::size_t left = partners.size() - k;
      const auto mask = static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1u);
      const __m256i j = _mm256_sub_epi32(_mm256_maskz_loadu_epi32(mask, partners.data() + k), first);
      highest = _mm256_mask_max_epu32(highest, mask, highest, j);
      const __m512i wide = _mm512_maskz_cvtepu32_epi64(mask, j);
      const __m512i bit = _mm512_maskz_sllv_epi64(0xFF, one, _mm512_and_si512(wide, low6));
      // Lanes past the row's end are given word W, which none matches.
      const __m512i at = _mm512_mask_blend_epi64(mask, _mm512_set1_epi64(W), _mm512_maskz_srli_epi64(0xFF, wide, 6));
      for (std::size_t w = 0; w < W; ++w)
        word[w] = _mm512_mask_or_epi64(word[w], _mm512_cmpeq_epi64_mask(at, _mm512_set1_epi64(static_cast<long long>(w))),
                                       word[w], bit);
    }
    for (std::size_t w = 0; w < W; ++w)
      b.bits[w * b.stride + static_cast<std::size_t>(i)] = lane_or(word[w]);
  }
  // The lanes' maximum.
  __m128i m = _mm_max_epu32(_mm256_castsi256_si128(highest), _mm256_extracti128_si256(highest, 1));
  m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}

// False when the lines are more than 8 words long (the caller's loop sets
// them).
VANDREL_VPOPCNT_TARGET bool row_bits_vector(const NetworkView& view, LineBits& b, std::uint32_t& highest) {
  switch (b.words) {
    case 1: highest = row_bits_vector_words<1>(view, b); return true;
    case 2: highest = row_bits_vector_words<2>(view, b); return true;
    case 3: highest = row_bits_vector_words<3>(view, b); return true;
    case 4: highest = row_bits_vector_words<4>(view, b); return true;
    case 5: highest = row_bits_vector_words<5>(view, b); return true;
    case 6: highest = row_bits_vector_words<6>(view, b); return true;
    case 7: highest = row_bits_vector_words<7>(view, b); return true;
    case 8: highest = row_bits_vector_words<8>(view, b); return true;
    default: return false;
  }
}

VANDREL_VPOPCNT_TARGET std::int64_t line_pair_units_vector(const LineBits& b) {
  switch (b.words) {
    case 1: return line_pair_units_vector_words<1>(b);
    case 2: return line_pair_units_vector_words<2>(b);
    case 3: return line_pair_units_vector_words<3>(b);
    case 4: return line_pair_units_vector_words<4>(b);
    case 5: return line_pair_units_vector_words<5>(b);
    case 6: return line_pair_units_vector_words<6>(b);
    case 7: return line_pair_units_vector_words<7>(b);
    case 8: return line_pair_units_vector_words<8>(b);
    default: return line_pair_units_vector_words<0>(b);
  }
}
#endif

std::atomic<detail::PopcountKernel> kernel_limit{detail::PopcountKernel::widest};

bool hardware_popcount() {
#if defined(VANDREL_POPCNT_DISPATCH)
  static const bool hardware = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
  }();
  return hardware && kernel_limit.load(std::memory_order_relaxed) != detail::PopcountKernel::portable;
#else
  return false;
#endif
}

bool vector_popcount() {
#if defined(VANDREL_VPOPCNT_DISPATCH)
  static const bool vector = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vpopcntdq") != 0;
  }();
  return vector && kernel_limit.load(std::memory_order_relaxed) == detail::PopcountKernel::widest;
#else
  return false;
#endif
}

// By the widest kernel the processor has.
std::int64_t line_pair_units(const LineBits& b) {
#if defined(VANDREL_VPOPCNT_DISPATCH)
  if (vector_popcount()) return line_pair_units_vector(b);
#endif
#if defined(VANDREL_POPCNT_DISPATCH)
  if (hardware_popcount()) return line_pair_units_popcnt(b);
#endif
  return line_pair_units_portable(b);
}

[[noreturn]] void inconsistent(const NetworkView& view) {
  check_view(view);  // throws, with the message naming the fault
  throw std::invalid_argument("network view: inconsistent");
}

// `rows_are_lines`: the customers are the lines (else the suppliers). The
// view's offsets are checked; its partners are checked here, in the pass
// that sets the bits (a partner outside the columns is written nowhere
// outside them, and named by check_view once the pass is over).
std::int64_t units_from_bits(const NetworkView& view, bool rows_are_lines) {
  LineBits b;
  b.lines = static_cast<std::size_t>(rows_are_lines ? view.P : view.A);
  const std::size_t others = static_cast<std::size_t>(rows_are_lines ? view.A : view.P);
  b.words = (others + 63) / 64;
  if (b.lines == 0 || b.words == 0) {
    check_view(view);  // no partner is valid when one side is empty
    return 0;
  }
  b.stride = (b.lines + 7) / 8 * 8 + 8;
  b.bits.assign(b.words * b.stride, 0);
  b.degree.assign(b.stride, 0);
  const std::uint32_t first = static_cast<std::uint32_t>(view.P) + 1;
  std::uint32_t highest = 0;  // of partner - P - 1, unsigned: a partner below P + 1 wraps high
  bool set = false;
#if defined(VANDREL_VPOPCNT_DISPATCH)
  if (rows_are_lines && vector_popcount()) set = row_bits_vector(view, b, highest);
#endif
  if (!set && rows_are_lines) {
    // A row's links mostly fall in the word of the one before: gathered
    // in a register and stored when the word changes, not read back and
    // rewritten link after link.
    const std::size_t last_word = b.words - 1;
    for (std::int32_t i = 0; i < view.P; ++i) {
      std::uint64_t* row = b.bits.data() + static_cast<std::size_t>(i);
      std::size_t at = 0;
      std::uint64_t word = 0;
      for (const std::int32_t s : view.partners_of(i + 1)) {
        const std::uint32_t j = static_cast<std::uint32_t>(s) - first;
        highest = std::max(highest, j);
        if (j / 64 != at) {
          row[at * b.stride] |= word;
          at = std::min<std::size_t>(j / 64, last_word);
          word = 0;
        }
        word |= std::uint64_t{1} << (j % 64);  // a repeated link sets it again
      }
      row[at * b.stride] |= word;
    }
  } else if (!set) {
    const std::uint32_t last_line = static_cast<std::uint32_t>(b.lines) - 1;
    for (std::int32_t i = 0; i < view.P; ++i) {
      std::uint64_t* word = b.bits.data() + static_cast<std::size_t>(i) / 64 * b.stride;
      const std::uint64_t bit = std::uint64_t{1} << (static_cast<std::size_t>(i) % 64);
      for (const std::int32_t s : view.partners_of(i + 1)) {
        const std::uint32_t j = static_cast<std::uint32_t>(s) - first;
        highest = std::max(highest, j);
        word[std::min(j, last_line)] |= bit;
      }
    }
  }
  if (!view.partners.empty() && highest >= static_cast<std::uint32_t>(view.A)) inconsistent(view);
#if defined(VANDREL_POPCNT_DISPATCH)
  if (hardware_popcount())
    degrees_popcnt(b);
  else
#endif
    degrees_portable(b);
  return line_pair_units(b);
}

// The offsets of a consistent view (check_view's first checks, the
// partners left to the pass that reads them).
bool offsets_consistent(const NetworkView& view) {
  if (view.P < 0 || view.A < 0 || view.offsets.size() != static_cast<std::size_t>(view.P) + 1 || view.offsets[0] != 0)
    return false;
  bool decreasing = false;
  for (std::size_t i = 1; i < view.offsets.size(); ++i) decreasing |= view.offsets[i] < view.offsets[i - 1];
  return !decreasing && view.offsets.back() == static_cast<std::int64_t>(view.partners.size());
}

}  // namespace

void detail::limit_popcount_kernel(PopcountKernel limit) { kernel_limit.store(limit, std::memory_order_relaxed); }

Checkerboards checkerboards(const NetworkView& view) {
  // The partners are checked where they are read (units_from_bits, or
  // check_view before the columns are counted).
  if (!offsets_consistent(view)) inconsistent(view);
  // Which way is cheaper: the sparse walk costs about the sum of squared
  // degrees of the side it pairs through, the bit sets the pairs of the
  // smaller side times the words of the larger (link counts, repeats
  // included, are close enough to tell). A word's count by the instruction
  // costs about half a step of the walk, and about a thirtieth eight words
  // at a time (measured on a 1000 x 1000 web with 20 000 links: 0.6 ms by
  // the bit sets, 1.0 ms by the walk).
  std::int64_t row_cost = 0;
  for (std::int32_t i = 1; i <= view.P; ++i) {
    const auto d = static_cast<std::int64_t>(view.partners_of(i).size());
    row_cost += d * d;
  }
  const double small = std::min(view.P, view.A), large = std::max(view.P, view.A);
  const double word_cost = vector_popcount() ? 0.03 : hardware_popcount() ? 0.5 : 1.0;
  const auto links = static_cast<double>(view.partners.size());
  const double bits_cost = word_cost * small * small / 2.0 * std::ceil(large / 64.0) + links;
  Checkerboards out;
  // The columns' sum of squares is at least links^2 / A: when the bit sets
  // beat that and the rows, they are taken without counting the columns.
  if (bits_cost < static_cast<double>(row_cost) && bits_cost * static_cast<double>(view.A) < links * links) {
    out.units = units_from_bits(view, view.P <= view.A);
  } else {
    check_view(view);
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
