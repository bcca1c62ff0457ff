#pragma once
// What the null models share: the observed web in the form they read it,
// the replicate streams, uniform integers from the KISS stream, and the
// sort that puts a replicate's cells into rows.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vandrel/analysis/null_models.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel::analysis {

// The model behind a NullSampler.
class NullSampler::Impl {
 public:
  virtual ~Impl() = default;
  virtual std::unique_ptr<Impl> clone() const = 0;
  virtual void draw(std::int64_t r, NullWeb& out) = 0;
};

namespace detail {

// The 0/1 pattern of an observed web: row i (0-based) holds the columns
// columns[offsets[i] .. offsets[i+1]), 0-based, increasing and distinct.
struct BinaryWeb {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::vector<std::int64_t> offsets{0};
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> row_sum;
  std::vector<std::int32_t> column_sum;

  std::int64_t fill() const { return offsets.back(); }
};

BinaryWeb binary_web(const NetworkView& view);
BinaryWeb binary_web(const CountTable& table);
// Throws std::invalid_argument unless the table is P x A with counts >= 0
// summing to at most 2^31 - 1.
void check_table(const CountTable& table);

// The state of replicate r's own stream for seed T (see null_models.hpp):
// stream_start(T) moved (r - 1) * 2^34 draws ahead.
std::array<std::uint32_t, 4> replicate_stream(std::int64_t seed, std::int64_t r);
// The state that seeding from T gives, the start of the curveball chain.
std::array<std::uint32_t, 4> seed_stream(std::int64_t seed);
// Throws std::invalid_argument unless 1 <= r <= 2^30.
void check_replicate(std::int64_t r);

// A uniform integer in 0..n-1 for 1 <= n <= 2^32 - 1, by Lemire's
// multiply-and-reject ("Fast random integer generation in an interval",
// ACM TOMACS 29, 2019): one 32-bit draw, and another only when the low
// word of the product falls in the 2^32 mod n values that would bias the
// result (probability below n / 2^32). n = 1 takes no draw.
inline std::uint32_t uniform_below(RNG& g, std::uint32_t n) noexcept {
  if (n <= 1) return 0;
  std::uint64_t m = std::uint64_t{g.rand_int32()} * n;
  auto low = static_cast<std::uint32_t>(m);
  if (low < n) {
    const std::uint32_t threshold = (0u - n) % n;
    while (low < threshold) {
      m = std::uint64_t{g.rand_int32()} * n;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::uint32_t>(m >> 32);
}

// The same for any n >= 1: below 2^32 as above, else the top bits of two
// draws (high word first) that just cover n - 1, rejected until below n
// (at most two tries expected).
std::uint64_t uniform_below64(RNG& g, std::uint64_t n) noexcept;

// k distinct values of 0..n-1, every k-subset equally likely, written to
// out[0..k). Floyd's algorithm (Bentley and Floyd, "A sample of
// brilliance", CACM 30, 1987): for j = n-k .. n-1 take a uniform t in
// 0..j, or j itself when t is taken already; k draws, none wasted. Above
// n / 2 the n - k values left out are chosen that way instead and the
// others written in increasing order, so a row costs at most its size or
// its complement in draws. `mark` holds one stamp per value, so that
// nothing is cleared between calls.
//
// RowSorter sorts distinct values of 0..n-1 in place, by the cheapest of
// three ways for a run of k: a bitset of the n values, set and read back
// word by word (O(k + n / 64), while n <= 256 k), insertion for short runs
// beyond, std::sort for long ones. SubsetDrawer's draw_sorted gives its
// values in increasing order that way.
class RowSorter {
 public:
  void resize(std::int32_t n);
  void sort(std::int32_t n, std::int32_t* first, std::int32_t* last);

 private:
  std::vector<std::uint64_t> bits_;
};

class SubsetDrawer {
 public:
  void resize(std::int32_t n);
  // k distinct values of 0..n-1 (n no more than resize's), in increasing order.
  void draw_sorted(RNG& g, std::int32_t n, std::int32_t k, std::int32_t* out);
  // The same in no particular order (cheaper when order does not matter).
  void draw(RNG& g, std::int32_t n, std::int32_t k, std::int32_t* out);

 private:
  std::uint32_t next_stamp();
  // Floyd's draws; whether the complement was drawn (and nothing written).
  bool floyd(RNG& g, std::int32_t n, std::int32_t k, std::int32_t* out, std::uint32_t stamp);
  // The k values of 0.. not stamped `stamp`, in increasing order.
  void unstamped(std::uint32_t stamp, std::int32_t k, std::int32_t* out) const noexcept;
  std::vector<std::uint32_t> mark_;
  std::uint32_t stamp_ = 0;
  RowSorter sorter_;
};

// Puts cells given as (row, column) pairs in any order into `out` by rows,
// each row's columns increasing: two stable counting sorts, by column and
// then by row, O(cells + P + A).
class CellSorter {
 public:
  void to_rows(std::int32_t P, std::int32_t A, std::span<const std::int32_t> rows,
               std::span<const std::int32_t> columns, NullWeb& out);

 private:
  std::vector<std::int64_t> start_;
  std::vector<std::int32_t> tmp_row_, tmp_column_;
};

// The models, one file each.
std::unique_ptr<NullSampler::Impl> make_r00(const BinaryWeb& web, const NullOptions& options);
std::unique_ptr<NullSampler::Impl> make_r0(const BinaryWeb& web, const NullOptions& options);
std::unique_ptr<NullSampler::Impl> make_c0(const BinaryWeb& web, const NullOptions& options);
std::unique_ptr<NullSampler::Impl> make_curveball(const BinaryWeb& web, const NullOptions& options);
std::unique_ptr<NullSampler::Impl> make_r2dtable(const CountTable& table, const NullOptions& options);

}  // namespace detail

}  // namespace vandrel::analysis
