// curveball: row and column sums of the observed web kept, by the
// curveball Markov chain of Strona et al. (2014, "A fast and unbiased
// procedure to randomize ecological binary matrices with fixed row and
// column totals", Nature Communications 5:4114), started from the observed
// web.
//
// One trade: two distinct rows a and b, uniformly; the columns both hold
// stay; the columns only one of them holds (|a only| = ka, |b only| = kb)
// are pooled, and a uniform ka-subset of the pool goes to a, the rest to b.
// Every column keeps its sum and every row its size. Each trade is
// reversible with the same probability, so the chain's stationary law is
// uniform over the matrices with these margins (Carstens 2015, Physical
// Review E 91:042812). A trade costs O(|a| + |b|) and min(ka, kb) uniform
// integers for the split (a partial Fisher-Yates shuffle of the pool),
// besides the two for the pair.
//
// Replicate r is the web after burn_in + r * thin trades of one chain on
// the stream of seed T. The chain is kept between draws, so replicates
// asked for in increasing order cost thin trades each; an earlier one
// runs the chain again from the observed web.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "null_detail.hpp"

namespace vandrel::analysis::detail {

namespace {

constexpr std::int64_t kMaxBurnIn = std::int64_t{1} << 62;
constexpr std::int64_t kMaxThin = std::int64_t{1} << 32;

class Curveball final : public NullSampler::Impl {
 public:
  Curveball(const BinaryWeb& web, const NullOptions& options)
      : P_(web.P), A_(web.A), offsets_(web.offsets), observed_(web.columns), state_(web.columns),
        start_(seed_stream(options.seed)), rng_(0u) {
    burn_in_ = options.burn_in.value_or(curveball_burn_in(P_));
    thin_ = options.thin.value_or(curveball_thin(P_));
    if (burn_in_ < 0 || burn_in_ > kMaxBurnIn)
      throw std::invalid_argument("curveball burn-in " + std::to_string(burn_in_) + " out of range 0..2^62");
    if (thin_ < 1 || thin_ > kMaxThin)
      throw std::invalid_argument("curveball thinning " + std::to_string(thin_) + " out of range 1..2^32");
    std::int32_t widest = 0;
    for (const std::int32_t d : web.row_sum) widest = std::max(widest, d);
    pool_.resize(2 * static_cast<std::size_t>(widest));
    shared_.resize(static_cast<std::size_t>(widest));
    mark_.assign(static_cast<std::size_t>(A_), 0);
    sorter_.resize(A_);
    restart();
  }

  std::unique_ptr<NullSampler::Impl> clone() const override { return std::make_unique<Curveball>(*this); }

  void draw(std::int64_t r, NullWeb& out) override {
    const std::int64_t target = burn_in_ + r * thin_;
    if (done_ > target) restart();
    if (P_ >= 2) {
      for (; done_ < target; ++done_) trade();
    } else {
      done_ = target;  // one row: no trade can change anything
    }
    out.P = P_;
    out.A = A_;
    out.offsets.assign(offsets_.begin(), offsets_.end());
    out.partners.assign(state_.begin(), state_.end());
    out.counts.clear();
    std::int32_t* const partners = out.partners.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(P_); ++i) {
      std::int32_t* const row = partners + offsets_[i];
      std::int32_t* const end = partners + offsets_[i + 1];
      sorter_.sort(A_, row, end);
      for (std::int32_t* p = row; p < end; ++p) *p += P_ + 1;
    }
  }

 private:
  void restart() {
    state_ = observed_;
    rng_.set_state(start_);
    done_ = 0;
  }

  std::uint32_t next_stamp() {
    stamp_ += 2;
    if (stamp_ < 2) {  // wrapped: start the marks afresh
      std::fill(mark_.begin(), mark_.end(), 0u);
      stamp_ = 2;
    }
    return stamp_;
  }

  void trade() {
    const auto P = static_cast<std::uint32_t>(P_);
    const std::uint32_t a = uniform_below(rng_, P);
    std::uint32_t b = uniform_below(rng_, P - 1);
    if (b >= a) ++b;
    std::int32_t* const row_a = state_.data() + offsets_[a];
    std::int32_t* const row_b = state_.data() + offsets_[b];
    const auto da = static_cast<std::size_t>(offsets_[a + 1] - offsets_[a]);
    const auto db = static_cast<std::size_t>(offsets_[b + 1] - offsets_[b]);
    if (da == 0 || db == 0) return;
    // mark == in_a: held by a only so far; mark == in_a + 1: by both.
    // Written without branches: whether a column is shared is a coin toss
    // to the processor's predictor.
    const std::uint32_t in_a = next_stamp();
    std::uint32_t* const mark = mark_.data();
    for (std::size_t k = 0; k < da; ++k) mark[row_a[k]] = in_a;
    std::int32_t* const pool = pool_.data();
    std::int32_t* const shared_cols = shared_.data();
    std::size_t shared = 0, kb = 0;
    // b's own columns go to the back half of the pool for now.
    std::int32_t* const b_only = pool + da;
    for (std::size_t k = 0; k < db; ++k) {
      const std::int32_t c = row_b[k];
      const bool both = mark[c] == in_a;
      mark[c] += both;
      shared_cols[shared] = c;
      b_only[kb] = c;
      shared += both;
      kb += !both;
    }
    std::size_t ka = 0;
    for (std::size_t k = 0; k < da; ++k) {
      const std::int32_t c = row_a[k];
      pool[ka] = c;
      ka += mark[c] == in_a;
    }
    if (ka == 0 || kb == 0) return;  // nothing to trade
    // Rows are short: plain loops beat the calls of std::copy here.
    if (ka < da)
      for (std::size_t t = 0; t < kb; ++t) pool[ka + t] = b_only[t];
    const std::size_t n = ka + kb;
    // A uniform subset of the smaller size to the front of the pool.
    const std::size_t k = std::min(ka, kb);
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t j = i + uniform_below(rng_, static_cast<std::uint32_t>(n - i));
      std::swap(pool[i], pool[j]);
    }
    const std::int32_t* const to_a = ka <= kb ? pool : pool + kb;
    const std::int32_t* const to_b = ka <= kb ? pool + ka : pool;
    for (std::size_t t = 0; t < shared; ++t) row_a[t] = row_b[t] = shared_cols[t];
    for (std::size_t t = 0; t < ka; ++t) row_a[shared + t] = to_a[t];
    for (std::size_t t = 0; t < kb; ++t) row_b[shared + t] = to_b[t];
  }

  std::int32_t P_, A_;
  std::vector<std::int64_t> offsets_;
  std::vector<std::int32_t> observed_;
  std::vector<std::int32_t> state_;  // the chain's web: row i in offsets_[i]..offsets_[i+1]
  std::array<std::uint32_t, 4> start_;
  RNG rng_;
  std::int64_t burn_in_ = 0, thin_ = 1;
  std::int64_t done_ = 0;  // trades made since the observed web
  std::vector<std::int32_t> pool_, shared_;
  std::vector<std::uint32_t> mark_;
  std::uint32_t stamp_ = 0;
  RowSorter sorter_;
};

}  // namespace

std::unique_ptr<NullSampler::Impl> make_curveball(const BinaryWeb& web, const NullOptions& options) {
  return std::make_unique<Curveball>(web, options);
}

}  // namespace vandrel::analysis::detail
