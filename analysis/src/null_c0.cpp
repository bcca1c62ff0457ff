// c0: every column sum of the observed web kept, each column's cells a
// uniform subset of its size among the P rows, columns independent.
//
// r0 by columns: a column of k cells costs min(k, P - k) uniform integers
// (SubsetDrawer). The rows drawn, column after column, are then dealt to
// their rows in one counting pass, which leaves every row's columns in
// increasing order: O(F + P + A) in all.

#include "null_detail.hpp"

namespace vandrel::analysis::detail {

namespace {

class C0 final : public NullSampler::Impl {
 public:
  C0(const BinaryWeb& web, const NullOptions& options)
      : P_(web.P), A_(web.A), column_sum_(web.column_sum), seed_(options.seed), rng_(0u) {
    subsets_.resize(P_);
    drawn_.resize(static_cast<std::size_t>(web.fill()));
  }

  std::unique_ptr<NullSampler::Impl> clone() const override { return std::make_unique<C0>(*this); }

  void draw(std::int64_t r, NullWeb& out) override {
    rng_.set_state(replicate_stream(seed_, r));
    out.P = P_;
    out.A = A_;
    out.offsets.assign(static_cast<std::size_t>(P_) + 1, 0);
    out.counts.clear();
    std::int32_t* at = drawn_.data();
    std::int64_t* const count = out.offsets.data() + 1;
    for (std::size_t s = 0; s < static_cast<std::size_t>(A_); ++s) {
      const std::int32_t k = column_sum_[s];
      subsets_.draw(rng_, P_, k, at);
      for (std::int32_t j = 0; j < k; ++j) ++count[at[j]];
      at += k;
    }
    for (std::size_t i = 1; i < out.offsets.size(); ++i) out.offsets[i] += out.offsets[i - 1];
    next_.assign(out.offsets.begin(), out.offsets.end() - 1);
    out.partners.resize(drawn_.size());
    std::int32_t* const partners = out.partners.data();
    std::int64_t* const next = next_.data();
    const std::int32_t* row = drawn_.data();
    for (std::int32_t s = 0; s < A_; ++s) {
      const std::int32_t node = P_ + 1 + s;
      for (std::int32_t j = 0; j < column_sum_[static_cast<std::size_t>(s)]; ++j) partners[next[*row++]++] = node;
    }
  }

 private:
  std::int32_t P_, A_;
  std::vector<std::int32_t> column_sum_;
  std::int64_t seed_;
  RNG rng_;
  SubsetDrawer subsets_;
  std::vector<std::int32_t> drawn_;  // the rows of each column in turn
  std::vector<std::int64_t> next_;
};

}  // namespace

std::unique_ptr<NullSampler::Impl> make_c0(const BinaryWeb& web, const NullOptions& options) {
  return std::make_unique<C0>(web, options);
}

}  // namespace vandrel::analysis::detail
