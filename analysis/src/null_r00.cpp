// r00: the fill F of the observed web kept, the F occupied cells a uniform
// F-subset of all M = P A cells.
//
// Floyd's algorithm over the cell numbers 0..M-1 (i A + s for row i,
// column s; see SubsetDrawer): F uniform integers, none rejected for
// landing on a cell already taken, so a replicate costs O(F) draws however
// large the matrix. The cells taken are a set; which structure holds it
// changes nothing in the replicate, only its cost:
// - a bitmap of M bits while that is small (M <= max(2^23, 128 F), at most
//   1 MiB or 16 bytes a cell), read back in cell order, so the rows come
//   out sorted in O(M / 64 + F);
// - beyond, an open-addressing table of at least 2F slots, and the cells
//   sorted into rows by counting (CellSorter), O(F + P + A).

#include <algorithm>
#include <bit>

#include "null_detail.hpp"

namespace vandrel::analysis::detail {

namespace {

class R00 final : public NullSampler::Impl {
 public:
  R00(const BinaryWeb& web, const NullOptions& options)
      : P_(web.P), A_(web.A), fill_(web.fill()), seed_(options.seed), rng_(0u) {
    const std::uint64_t M = cells();
    const auto F = static_cast<std::uint64_t>(fill_);
    bitmap_ = M <= std::max<std::uint64_t>(std::uint64_t{1} << 23, 128 * F);
    if (bitmap_) {
      words_.assign(static_cast<std::size_t>((M + 63) / 64), 0);
      return;
    }
    const int bits = std::max(4, static_cast<int>(std::bit_width(2 * F)));
    slots_.assign(std::size_t{1} << bits, 0);
    shift_ = 64 - bits;
    cells_.reserve(static_cast<std::size_t>(F));
    taken_.reserve(static_cast<std::size_t>(F));
    rows_.reserve(static_cast<std::size_t>(F));
    columns_.reserve(static_cast<std::size_t>(F));
  }

  std::unique_ptr<NullSampler::Impl> clone() const override { return std::make_unique<R00>(*this); }

  void draw(std::int64_t r, NullWeb& out) override {
    rng_.set_state(replicate_stream(seed_, r));
    if (bitmap_) {
      draw_bitmap(out);
    } else {
      draw_table(out);
    }
  }

 private:
  std::uint64_t cells() const { return static_cast<std::uint64_t>(P_) * static_cast<std::uint64_t>(A_); }

  void draw_bitmap(NullWeb& out) {
    const std::uint64_t M = cells();
    std::uint64_t* const words = words_.data();
    for (std::uint64_t j = M - static_cast<std::uint64_t>(fill_); j < M; ++j) {
      std::uint64_t t = uniform_below64(rng_, j + 1);
      if (words[t >> 6] >> (t & 63) & 1u) t = j;
      words[t >> 6] |= std::uint64_t{1} << (t & 63);
    }
    // Cells in increasing number are rows in order, columns increasing.
    out.P = P_;
    out.A = A_;
    out.offsets.resize(static_cast<std::size_t>(P_) + 1);
    out.partners.resize(static_cast<std::size_t>(fill_));
    out.counts.clear();
    std::int64_t* const offsets = out.offsets.data();
    std::int32_t* const partners = out.partners.data();
    offsets[0] = 0;
    std::int64_t n = 0;
    std::int32_t row = 0;
    std::uint64_t row_start = 0, row_end = static_cast<std::uint64_t>(A_);
    for (std::size_t w = 0; w < words_.size(); ++w) {
      std::uint64_t bits = words[w];
      words[w] = 0;
      while (bits != 0) {
        const std::uint64_t cell = 64 * w + static_cast<std::uint64_t>(std::countr_zero(bits));
        bits &= bits - 1;
        while (cell >= row_end) {
          offsets[++row] = n;
          row_start = row_end;
          row_end += static_cast<std::uint64_t>(A_);
        }
        partners[n++] = P_ + 1 + static_cast<std::int32_t>(cell - row_start);
      }
    }
    while (row < P_) offsets[++row] = n;
  }

  void draw_table(NullWeb& out) {
    const std::uint64_t M = cells();
    cells_.clear();
    for (std::uint64_t j = M - static_cast<std::uint64_t>(fill_); j < M; ++j) {
      std::uint64_t t = uniform_below64(rng_, j + 1);
      if (!insert(t)) {
        t = j;
        insert(t);  // j is above every cell taken so far
      }
      cells_.push_back(t);
    }
    // Empty the table by the slots taken, not by its size. (Finding the
    // cells again would not do: a slot emptied first can cut the probe
    // sequence of a cell behind it.)
    for (const std::size_t at : taken_) slots_[at] = 0;
    taken_.clear();
    rows_.clear();
    columns_.clear();
    const auto A = static_cast<std::uint64_t>(A_);
    for (const std::uint64_t c : cells_) {
      rows_.push_back(static_cast<std::int32_t>(c / A));
      columns_.push_back(static_cast<std::int32_t>(c % A));
    }
    sorter_.to_rows(P_, A_, rows_, columns_, out);
  }

  // Slot of `cell` (stored as cell + 1, 0 meaning empty), or of the empty
  // slot where it would go.
  std::size_t find(std::uint64_t cell) const {
    const std::uint64_t key = cell + 1;
    const std::size_t mask = slots_.size() - 1;
    auto at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[at] != 0 && slots_[at] != key) at = (at + 1) & mask;
    return at;
  }
  // Takes `cell`; false when it was taken already.
  bool insert(std::uint64_t cell) {
    const std::size_t at = find(cell);
    if (slots_[at] != 0) return false;
    slots_[at] = cell + 1;
    taken_.push_back(at);
    return true;
  }

  std::int32_t P_, A_;
  std::int64_t fill_;
  std::int64_t seed_;
  RNG rng_;
  bool bitmap_ = true;
  std::vector<std::uint64_t> words_;
  int shift_ = 60;
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint64_t> cells_;
  std::vector<std::size_t> taken_;
  std::vector<std::int32_t> rows_, columns_;
  CellSorter sorter_;
};

}  // namespace

std::unique_ptr<NullSampler::Impl> make_r00(const BinaryWeb& web, const NullOptions& options) {
  return std::make_unique<R00>(web, options);
}

}  // namespace vandrel::analysis::detail
