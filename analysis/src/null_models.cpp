// The null samplers' common parts: names, the observed web, the replicate
// streams, uniform integers, subsets and the sort into rows.

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <string>

#include "null_detail.hpp"
#include "vandrel/random/kiss_jump.hpp"

namespace vandrel::analysis {

namespace {

// With r at most 2^30, r - 1 fits in 30 bits, one for each jump stream_jumps builds. Raising this
// limit alone would make distinct replicates share a stream.
constexpr std::int64_t kMaxReplicate = std::int64_t{1} << 30;
constexpr unsigned kStreamBits = 34;  // a replicate's stream: 2^34 draws

// Read in both directions, by null_model_name and parse_null_model. A model without an entry
// prints as "unknown" and cannot be parsed.
constexpr struct {
  NullModel model;
  std::string_view name;
} kNames[] = {{NullModel::r00, "r00"},
              {NullModel::r0, "r0"},
              {NullModel::c0, "c0"},
              {NullModel::curveball, "curveball"},
              {NullModel::r2dtable, "r2dtable"}};

// KissJump by 2^(34 + k) draws for k = 0..29: the replicate streams are
// reached by the binary digits of r - 1. Built once per process (a few
// milliseconds), on first use.
const std::vector<KissJump>& stream_jumps() {
  // Initialization of a function-local static is thread-safe, so concurrent first calls build the
  // table once. The largest shift is 34 + 29 = 63, the last that fits 64 bits.
  static const std::vector<KissJump> jumps = [] {
    std::vector<KissJump> j;
    j.reserve(30);
    for (unsigned k = 0; k < 30; ++k) j.emplace_back(std::uint64_t{1} << (kStreamBits + k));
    return j;
  }();
  return jumps;
}

std::unique_ptr<NullSampler::Impl> make(NullModel model, const detail::BinaryWeb& web, const NullOptions& options) {
  switch (model) {
    case NullModel::r00: return detail::make_r00(web, options);
    case NullModel::r0: return detail::make_r0(web, options);
    case NullModel::c0: return detail::make_c0(web, options);
    case NullModel::curveball: return detail::make_curveball(web, options);
    // A BinaryWeb has lost the counts this model needs, so it falls to the throw, as does a value
    // outside the enum.
    case NullModel::r2dtable: break;
  }
  throw std::invalid_argument("unknown null model");
}

}  // namespace

std::string_view null_model_name(NullModel model) {
  for (const auto& n : kNames)
    if (n.model == model) return n.name;
  return "unknown";
}

std::optional<NullModel> parse_null_model(std::string_view name) {
  for (const auto& n : kNames)
    if (n.name == name) return n.model;
  return std::nullopt;
}

CountTable count_table(const NetworkView& view) {
  check_view(view);
  CountTable t;
  t.P = view.P;
  t.A = view.A;
  // Row-major, P rows of A cells. With P = 3 and A = 4, the link from row node 2 to partner 6
  // lands in cell 1 * 4 + (6 - 3 - 1) = 6. A partner listed twice in a row counts twice.
  t.cells.assign(static_cast<std::size_t>(view.P) * static_cast<std::size_t>(view.A), 0);
  for (std::int32_t i = 1; i <= view.P; ++i)
    for (const std::int32_t s : view.partners_of(i))
      ++t.cells[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(view.A) +
                static_cast<std::size_t>(s - view.P - 1)];
  return t;
}

// The maximum is taken in 64 bits so that the product cannot overflow for a large P. P = 0 or 1
// counts as 2 here and in curveball_thin, giving 200 and 10 trades, so the default thinning meets
// the sampler's minimum of 1.
std::int64_t curveball_burn_in(std::int32_t P) { return 100 * std::max<std::int64_t>(P, 2); }

std::int64_t curveball_thin(std::int32_t P) { return 5 * std::max<std::int64_t>(P, 2); }

NullSampler::NullSampler(NullModel model, const NetworkView& observed, const NullOptions& options)
    : model_(model) {
  if (model == NullModel::r2dtable) {
    throw std::invalid_argument(
        "r2dtable draws tables of counts and needs the observed counts; this web is given as 0/1 links "
        "(give it as a table of counts, or choose a binary null model)");
  }
  impl_ = make(model, detail::binary_web(observed), options);
}

NullSampler::NullSampler(NullModel model, const CountTable& observed, const NullOptions& options)
    : model_(model) {
  // Checked before the dispatch because the r2dtable branch does not pass through binary_web,
  // which makes the same check itself.
  detail::check_table(observed);
  impl_ = model == NullModel::r2dtable ? detail::make_r2dtable(observed, options)
                                       : make(model, detail::binary_web(observed), options);
}

// The clone gives each copy its own generator, scratch buffers and chain position, so drawing from
// one leaves the other's state alone.
NullSampler::NullSampler(const NullSampler& other) : model_(other.model_), impl_(other.impl_->clone()) {}
NullSampler& NullSampler::operator=(const NullSampler& other) {
  if (this != &other) {
    // Cloning comes first: if it throws, this sampler still has its old model and implementation,
    // and the two agree.
    impl_ = other.impl_->clone();
    model_ = other.model_;
  }
  return *this;
}
NullSampler::NullSampler(NullSampler&&) noexcept = default;
NullSampler& NullSampler::operator=(NullSampler&&) noexcept = default;
NullSampler::~NullSampler() = default;

void NullSampler::draw(std::int64_t r, NullWeb& out) {
  // The curveball sampler computes its target from r without checking it, so the range must be
  // enforced here, ahead of every model.
  detail::check_replicate(r);
  impl_->draw(r, out);
}

namespace detail {

// Builds the rows in order, appending each to columns and closing it with an offset; offsets
// already begins with 0. Partners may come unsorted or repeated: with P = 3, partners 6, 4, 6
// become columns 2, 0, 2 and are stored as 0, 2, with row sum 2.
BinaryWeb binary_web(const NetworkView& view) {
  check_view(view);
  BinaryWeb web;
  web.P = view.P;
  web.A = view.A;
  web.offsets.reserve(static_cast<std::size_t>(view.P) + 1);
  web.columns.reserve(view.partners.size());
  web.row_sum.assign(static_cast<std::size_t>(view.P), 0);
  web.column_sum.assign(static_cast<std::size_t>(view.A), 0);
  for (std::int32_t i = 1; i <= view.P; ++i) {
    const auto begin = web.columns.size();
    for (const std::int32_t s : view.partners_of(i)) web.columns.push_back(s - view.P - 1);
    const auto first = web.columns.begin() + static_cast<std::ptrdiff_t>(begin);
    std::sort(first, web.columns.end());
    web.columns.erase(std::unique(first, web.columns.end()), web.columns.end());
    // Tallied after the duplicates are gone, so that the column sums count distinct cells and
    // agree with the row sums.
    for (auto k = begin; k < web.columns.size(); ++k) ++web.column_sum[static_cast<std::size_t>(web.columns[k])];
    web.row_sum[static_cast<std::size_t>(i - 1)] = static_cast<std::int32_t>(web.columns.size() - begin);
    web.offsets.push_back(static_cast<std::int64_t>(web.columns.size()));
  }
  return web;
}

void check_table(const CountTable& table) {
  // Must precede the casts below, which would turn a negative dimension into a huge unsigned one.
  // The product of two nonnegative 32-bit values fits in 64 bits.
  if (table.P < 0 || table.A < 0) throw std::invalid_argument("a table of counts needs P >= 0 and A >= 0");
  const std::uint64_t cells = static_cast<std::uint64_t>(table.P) * static_cast<std::uint64_t>(table.A);
  if (table.cells.size() != cells) {
    throw std::invalid_argument("a table of counts of " + std::to_string(table.P) + " x " + std::to_string(table.A) +
                                " needs " + std::to_string(cells) + " cells, not " +
                                std::to_string(table.cells.size()));
  }
  std::int64_t total = 0;
  for (std::size_t k = 0; k < table.cells.size(); ++k) {
    const std::int64_t v = table.cells[k];
    if (v < 0) {
      const auto A = static_cast<std::size_t>(table.A);
      throw std::invalid_argument("negative count " + std::to_string(v) + " in row " + std::to_string(k / A + 1) +
                                  ", column " + std::to_string(k % A + 1) + " of the table");
    }
    // Compares with the room left instead of adding first, so the sum cannot overflow; total stays
    // within 0..2^31 - 1.
    if (v > std::numeric_limits<std::int32_t>::max() - total) {
      throw std::invalid_argument("the counts of the table add up to more than 2147483647");
    }
    total += v;
  }
}

// Any positive count becomes a single 1. Scanning each row from left to right yields increasing,
// distinct columns, so no sort is needed as it is for a view.
BinaryWeb binary_web(const CountTable& table) {
  check_table(table);
  BinaryWeb web;
  web.P = table.P;
  web.A = table.A;
  web.row_sum.assign(static_cast<std::size_t>(table.P), 0);
  web.column_sum.assign(static_cast<std::size_t>(table.A), 0);
  const auto A = static_cast<std::size_t>(table.A);
  for (std::size_t i = 0; i < static_cast<std::size_t>(table.P); ++i) {
    for (std::size_t s = 0; s < A; ++s) {
      if (table.cells[i * A + s] == 0) continue;
      web.columns.push_back(static_cast<std::int32_t>(s));
      ++web.row_sum[i];
      ++web.column_sum[s];
    }
    web.offsets.push_back(static_cast<std::int64_t>(web.columns.size()));
  }
  return web;
}

// Only the low 32 bits of the seed matter: seeds that differ by a multiple of 2^32 give the same
// state. Seed 1 sets all four words to 1234568.
std::array<std::uint32_t, 4> seed_stream(std::int64_t seed) {
  // As RunPlan::seed_with: the first seeding of a process adds 1234567 to
  // the clock's low 32 bits.
  const std::uint32_t s = static_cast<std::uint32_t>(seed) + 1234567u;
  return {s, s, s, s};
}

void check_replicate(std::int64_t r) {
  if (r < 1 || r > kMaxReplicate) {
    throw std::invalid_argument("null replicate " + std::to_string(r) + " out of range 1.." +
                                std::to_string(kMaxReplicate));
  }
}

std::array<std::uint32_t, 4> replicate_stream(std::int64_t seed, std::int64_t r) {
  check_replicate(r);
  auto state = seed_stream(seed);
  const auto& jumps = stream_jumps();
  const auto steps = static_cast<std::uint64_t>(r - 1);
  // For r = 6, steps is 5, binary 101, so jumps 0 and 2 apply: 2^34 + 2^36 = 5 * 2^34 draws. For r
  // = 1 no jump applies and the state is that of seed_stream.
  for (unsigned k = 0; k < jumps.size(); ++k)
    if (steps >> k & 1u) state = jumps[k](state);
  return state;
}

std::uint64_t uniform_below64(RNG& g, std::uint64_t n) noexcept {
  if (n <= std::numeric_limits<std::uint32_t>::max()) return uniform_below(g, static_cast<std::uint32_t>(n));
  // Keeps just the bits needed to write n - 1. For n = 2^32 + 1, n - 1 has 31 leading zeros, so x
  // has 33 bits and slightly more than half of the tries succeed.
  const int drop = std::countl_zero(n - 1);
  for (;;) {
    // Drawn in its own statement because C++ does not fix the order of two calls within one
    // expression, and the high word must come first for reproducible results.
    const std::uint64_t high = g.rand_int32();
    const std::uint64_t x = ((high << 32) | g.rand_int32()) >> drop;
    if (x < n) return x;
  }
}

// One bit per value, rounded up to whole words: n = 65 takes two. A later sort must not use a
// larger n.
void RowSorter::resize(std::int32_t n) { bits_.assign((static_cast<std::size_t>(n) + 63) / 64, 0); }

void RowSorter::sort(std::int32_t n, std::int32_t* first, std::int32_t* last) {
  const auto k = last - first;
  // For k = 4 the bitset serves up to n = 1024, a scan of at most 16 words.
  if (n <= 256 * k) {
    std::uint64_t* const bits = bits_.data();
    for (const std::int32_t* p = first; p < last; ++p)
      bits[static_cast<std::uint32_t>(*p) >> 6] |= std::uint64_t{1} << (*p & 63);
    const std::size_t words = (static_cast<std::size_t>(n) + 63) / 64;
    std::int32_t* out = first;
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t word = bits[w];
      // Each word is cleared as it is read, leaving the bitset empty for the next call. A leftover
      // bit would add a foreign value and write past last.
      bits[w] = 0;
      while (word != 0) {
        *out++ = static_cast<std::int32_t>(64 * w) + std::countr_zero(word);
        // Clears the lowest set bit, the one just written, so values come out in increasing order.
        word &= word - 1;
      }
    }
  } else if (k <= 16) {
    for (std::int32_t* p = first + 1; p < last; ++p) {
      const std::int32_t v = *p;
      std::int32_t* q = p;
      for (; q > first && q[-1] > v; --q) *q = q[-1];
      *q = v;
    }
  } else {
    std::sort(first, last);
  }
}

// Zeroed marks match no stamp, since next_stamp does not return 0.
void SubsetDrawer::resize(std::int32_t n) {
  mark_.assign(static_cast<std::size_t>(n), 0);
  stamp_ = 0;
  sorter_.resize(n);
}

std::uint32_t SubsetDrawer::next_stamp() {
  // After 2^32 - 1 calls the stamp wraps; the marks are then cleared, or old ones could pass for
  // current.
  if (++stamp_ == 0) {
    std::fill(mark_.begin(), mark_.end(), 0u);
    stamp_ = 1;
  }
  return stamp_;
}

bool SubsetDrawer::floyd(RNG& g, std::int32_t n, std::int32_t k, std::int32_t* out, std::uint32_t stamp) {
  const bool complement = k > n / 2;
  const std::int32_t chosen = complement ? n - k : k;
  std::uint32_t* const mark = mark_.data();
  // For n = 10 and k = 3, j runs over 7, 8, 9. If t = 4 comes up twice, the second becomes j = 8,
  // which is still free because earlier picks were at most 7. For k = 8 the two values left out
  // are stamped instead; for k = n nothing is drawn.
  for (std::int32_t j = n - chosen; j < n; ++j) {
    auto t = static_cast<std::int32_t>(uniform_below(g, static_cast<std::uint32_t>(j) + 1));
    if (mark[t] == stamp) t = j;
    mark[t] = stamp;
    if (!complement) *out++ = t;
  }
  return complement;
}

void SubsetDrawer::unstamped(std::uint32_t stamp, std::int32_t k, std::int32_t* out) const noexcept {
  // Without branches (half the values or more are taken, in no pattern),
  // stopping at the k-th, so that nothing is written past out[k - 1].
  const std::uint32_t* const mark = mark_.data();
  std::int32_t m = 0;
  // A stamped t is overwritten by the next candidate, because m does not advance. The loop has no
  // bound on t, so at least k values must be unstamped; after a complement draw exactly k of
  // 0..n-1 are.
  for (std::int32_t t = 0; m < k; ++t) {
    out[m] = t;
    m += mark[t] != stamp;
  }
}

void SubsetDrawer::draw(RNG& g, std::int32_t n, std::int32_t k, std::int32_t* out) {
  const std::uint32_t stamp = next_stamp();
  if (floyd(g, n, k, out, stamp)) unstamped(stamp, k, out);
}

void SubsetDrawer::draw_sorted(RNG& g, std::int32_t n, std::int32_t k, std::int32_t* out) {
  const std::uint32_t stamp = next_stamp();
  // The complement route already writes in increasing order, so just the direct draws need
  // sorting.
  if (floyd(g, n, k, out, stamp)) {
    unstamped(stamp, k, out);
  } else {
    sorter_.sort(n, out, out + k);
  }
}

void CellSorter::to_rows(std::int32_t P, std::int32_t A, std::span<const std::int32_t> rows,
                         std::span<const std::int32_t> columns, NullWeb& out) {
  const std::size_t n = rows.size();
  // Stable by column.
  start_.assign(static_cast<std::size_t>(A) + 1, 0);
  // Counting one place to the right makes the running sum give starts: columns 2, 0, 2 with A = 3
  // count as 0, 1, 0, 2 and sum to 0, 1, 1, 3, so column 2 begins at 1.
  for (const std::int32_t c : columns) ++start_[static_cast<std::size_t>(c) + 1];
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  tmp_row_.resize(n);
  tmp_column_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto to = static_cast<std::size_t>(start_[static_cast<std::size_t>(columns[k])]++);
    tmp_row_[to] = rows[k];
    tmp_column_[to] = columns[k];
  }
  // Stable by row: within a row, columns stay increasing.
  out.P = P;
  out.A = A;
  out.offsets.assign(static_cast<std::size_t>(P) + 1, 0);
  for (const std::int32_t r : rows) ++out.offsets[static_cast<std::size_t>(r) + 1];
  for (std::size_t r = 1; r < out.offsets.size(); ++r) out.offsets[r] += out.offsets[r - 1];
  // The second pass advances its write positions, so it works on a copy and leaves out.offsets
  // intact. The last offset is the total and starts no row.
  start_.assign(out.offsets.begin(), out.offsets.end() - 1);
  out.partners.resize(n);
  const std::int32_t first = P + 1;
  // Must run in the column order left by the first pass; that order is what makes each row's
  // partners increasing.
  for (std::size_t k = 0; k < n; ++k)
    out.partners[static_cast<std::size_t>(start_[static_cast<std::size_t>(tmp_row_[k])]++)] = first + tmp_column_[k];
  out.counts.clear();
}

}  // namespace detail

}  // namespace vandrel::analysis
