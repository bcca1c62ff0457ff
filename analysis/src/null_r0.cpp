// r0: every row sum of the observed web kept, each row's cells a uniform
// subset of its size among the A columns, rows independent of each other.
//
// A row of k cells costs min(k, A - k) uniform integers (SubsetDrawer),
// written straight into the row's place (the rows' offsets are the
// observed ones) and sorted there, so a replicate costs O(F + P) draws and
// no pass over the whole matrix.

#include "null_detail.hpp"

namespace vandrel::analysis::detail {

namespace {

class R0 final : public NullSampler::Impl {
 public:
  R0(const BinaryWeb& web, const NullOptions& options)
      : P_(web.P), A_(web.A), offsets_(web.offsets), seed_(options.seed), rng_(0u) {
    subsets_.resize(A_);
  }

  std::unique_ptr<NullSampler::Impl> clone() const override { return std::make_unique<R0>(*this); }

  void draw(std::int64_t r, NullWeb& out) override {
    rng_.set_state(replicate_stream(seed_, r));
    out.P = P_;
    out.A = A_;
    out.offsets.assign(offsets_.begin(), offsets_.end());
    out.partners.resize(static_cast<std::size_t>(offsets_.back()));
    out.counts.clear();
    std::int32_t* const partners = out.partners.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(P_); ++i) {
      std::int32_t* const row = partners + offsets_[i];
      const auto k = static_cast<std::int32_t>(offsets_[i + 1] - offsets_[i]);
      subsets_.draw_sorted(rng_, A_, k, row);
      for (std::int32_t j = 0; j < k; ++j) row[j] += P_ + 1;
    }
  }

 private:
  std::int32_t P_, A_;
  std::vector<std::int64_t> offsets_;
  std::int64_t seed_;
  RNG rng_;
  SubsetDrawer subsets_;
};

}  // namespace

std::unique_ptr<NullSampler::Impl> make_r0(const BinaryWeb& web, const NullOptions& options) {
  return std::make_unique<R0>(web, options);
}

}  // namespace vandrel::analysis::detail
