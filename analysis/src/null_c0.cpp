// c0: every column sum of the observed web kept, each column's cells a
// uniform subset of its size among the P rows, columns independent.
//
// r0 by columns: a column of k cells costs min(k, P - k) uniform integers
// (SubsetDrawer), and the cells, drawn column by column, are sorted into
// rows in O(F + P + A).

#include "null_detail.hpp"

namespace vandrel::analysis::detail {

namespace {

class C0 final : public NullSampler::Impl {
 public:
  C0(const BinaryWeb& web, const NullOptions& options)
      : P_(web.P), A_(web.A), column_sum_(web.column_sum), seed_(options.seed), rng_(0u) {
    subsets_.resize(P_);
    rows_.reserve(static_cast<std::size_t>(web.fill()));
    columns_.reserve(static_cast<std::size_t>(web.fill()));
  }

  std::unique_ptr<NullSampler::Impl> clone() const override { return std::make_unique<C0>(*this); }

  void draw(std::int64_t r, NullWeb& out) override {
    rng_.set_state(replicate_stream(seed_, r));
    rows_.clear();
    columns_.clear();
    for (std::int32_t s = 0; s < A_; ++s) {
      subsets_.draw(rng_, P_, column_sum_[static_cast<std::size_t>(s)], rows_);
      columns_.resize(rows_.size(), s);
    }
    sorter_.to_rows(P_, A_, rows_, columns_, out);
  }

 private:
  std::int32_t P_, A_;
  std::vector<std::int32_t> column_sum_;
  std::int64_t seed_;
  RNG rng_;
  SubsetDrawer subsets_;
  std::vector<std::int32_t> rows_, columns_;
  CellSorter sorter_;
};

}  // namespace

std::unique_ptr<NullSampler::Impl> make_c0(const BinaryWeb& web, const NullOptions& options) {
  return std::make_unique<C0>(web, options);
}

}  // namespace vandrel::analysis::detail
