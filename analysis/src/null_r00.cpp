// r00: the fill F of the observed web kept, the F occupied cells a uniform
// F-subset of all P A cells.
//
// Floyd's algorithm over the cell numbers 0..PA-1 (see SubsetDrawer): F
// uniform integers, none rejected for landing on a cell already taken, so
// a replicate costs O(F) whatever the size of the matrix. Cells taken are
// kept in an open-addressing table of at least 2F slots, which stays in
// cache where a bitmap of P A bits would not (and needs no memory in P A).

#include <algorithm>
#include <bit>

#include "null_detail.hpp"

namespace vandrel::analysis::detail {

namespace {

class R00 final : public NullSampler::Impl {
 public:
  R00(const BinaryWeb& web, const NullOptions& options)
      : P_(web.P), A_(web.A), fill_(web.fill()), seed_(options.seed), rng_(0u) {
    const auto F = static_cast<std::size_t>(fill_);
    const int bits = std::max(4, static_cast<int>(std::bit_width(2 * F)));
    slots_.assign(std::size_t{1} << bits, 0);
    shift_ = 64 - bits;
    cells_.reserve(F);
    rows_.reserve(F);
    columns_.reserve(F);
  }

  std::unique_ptr<NullSampler::Impl> clone() const override { return std::make_unique<R00>(*this); }

  void draw(std::int64_t r, NullWeb& out) override {
    rng_.set_state(replicate_stream(seed_, r));
    const std::uint64_t M = static_cast<std::uint64_t>(P_) * static_cast<std::uint64_t>(A_);
    const auto F = static_cast<std::uint64_t>(fill_);
    cells_.clear();
    for (std::uint64_t j = M - F; j < M; ++j) {
      std::uint64_t t = uniform_below64(rng_, j + 1);
      if (!insert(t)) {
        t = j;
        insert(t);  // j is above every cell taken so far
      }
      cells_.push_back(t);
    }
    // Empty the table by the cells taken, not by its size.
    for (const std::uint64_t c : cells_) slots_[find(c)] = 0;
    rows_.clear();
    columns_.clear();
    const auto A = static_cast<std::uint64_t>(A_);
    for (const std::uint64_t c : cells_) {
      rows_.push_back(static_cast<std::int32_t>(c / A));
      columns_.push_back(static_cast<std::int32_t>(c % A));
    }
    sorter_.to_rows(P_, A_, rows_, columns_, out);
  }

 private:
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
    return true;
  }

  std::int32_t P_, A_;
  std::int64_t fill_;
  std::int64_t seed_;
  RNG rng_;
  int shift_ = 60;
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint64_t> cells_;
  std::vector<std::int32_t> rows_, columns_;
  CellSorter sorter_;
};

}  // namespace

std::unique_ptr<NullSampler::Impl> make_r00(const BinaryWeb& web, const NullOptions& options) {
  return std::make_unique<R00>(web, options);
}

}  // namespace vandrel::analysis::detail
