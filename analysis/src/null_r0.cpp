// r0: every row sum of the observed web kept, each row's cells a uniform
// subset of its size among the A columns, rows independent of each other.
//
// A row of k cells costs min(k, A - k) uniform integers (SubsetDrawer), so
// a replicate costs O(F + P) draws and an O(F + P + A) sort into rows.

#include "null_detail.hpp"

namespace vandrel::analysis::detail {

namespace {

class R0 final : public NullSampler::Impl {
 public:
  R0(const BinaryWeb& web, const NullOptions& options)
      : P_(web.P), A_(web.A), row_sum_(web.row_sum), seed_(options.seed), rng_(0u) {
    subsets_.resize(A_);
    rows_.reserve(static_cast<std::size_t>(web.fill()));
    columns_.reserve(static_cast<std::size_t>(web.fill()));
  }

  std::unique_ptr<NullSampler::Impl> clone() const override { return std::make_unique<R0>(*this); }

  void draw(std::int64_t r, NullWeb& out) override {
    rng_.set_state(replicate_stream(seed_, r));
    rows_.clear();
    columns_.clear();
    for (std::int32_t i = 0; i < P_; ++i) {
      subsets_.draw(rng_, A_, row_sum_[static_cast<std::size_t>(i)], columns_);
      rows_.resize(columns_.size(), i);
    }
    sorter_.to_rows(P_, A_, rows_, columns_, out);
  }

 private:
  std::int32_t P_, A_;
  std::vector<std::int32_t> row_sum_;
  std::int64_t seed_;
  RNG rng_;
  SubsetDrawer subsets_;
  std::vector<std::int32_t> rows_, columns_;
  CellSorter sorter_;
};

}  // namespace

std::unique_ptr<NullSampler::Impl> make_r0(const BinaryWeb& web, const NullOptions& options) {
  return std::make_unique<R0>(web, options);
}

}  // namespace vandrel::analysis::detail
