// r2dtable: tables of counts with the observed row totals r_i and column
// totals c_j (grand total N), each drawn with its multiple hypergeometric
// probability prod(r_i!) prod(c_j!) / (N! prod(n_ij!)), the law of a table
// under independence given its margins (Patefield 1981, "Algorithm AS 159:
// An efficient method of generating random R x C tables with given row and
// column totals", Applied Statistics 30:91-97).
//
// Two ways to the same law (see R2dtableMethod):
//
// Patefield's method goes row by row and, in a row, column by column. Given
// the cells before it, cell (l, m) is hypergeometric: of the ie counts left
// in rows l.. and columns m.., id are in column m, and row l takes ia of
// them, so n_lm = k with probability
//   C(id, k) C(ie - id, ia - k) / C(ie, ia).
// It is drawn by inversion starting at the mode floor((ia+1)(id+1)/(ie+2)),
// whose probability comes from log factorials, and stepping outward, up and
// down in turn, with the ratios of neighbouring probabilities; should
// rounding leave the uniform above the probabilities summed over the whole
// range, a new uniform scaled to that sum starts the search again. The last
// column of a row and the last row follow from the totals. The log
// factorials use the correctly rounded log and the probability at the mode
// the correctly rounded exp, so every platform finds the same cells. A
// column already used up, a row already complete and a cell that must take
// all that is left take no draw.
//
// The urn holds the N counts as balls labelled by their column; row l
// takes r_l of the balls left, uniformly without replacement (a partial
// Fisher-Yates shuffle), which gives each table the same probability as
// above: N draws of integers, no floating point.

#include <algorithm>
#include <stdexcept>

#include "null_detail.hpp"
#include "vandrel/random/exact_math.hpp"

namespace vandrel::analysis::detail {

namespace {

// log k! from a table up to 2^16 (sums of correctly rounded logs), and
// above it Stirling's series to the k^-3 term, whose error there is below
// 1e-26 beside rounding.
class LogFactorial {
 public:
  explicit LogFactorial(std::int64_t top) {
    const std::int64_t n = std::min<std::int64_t>(top, kTable);
    table_.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (std::int64_t k = 1; k <= n; ++k)
      table_[static_cast<std::size_t>(k)] = table_[static_cast<std::size_t>(k - 1)] + exact::log(static_cast<double>(k));
  }
  double operator()(std::int64_t k) const {
    if (k < static_cast<std::int64_t>(table_.size())) return table_[static_cast<std::size_t>(k)];
    const double x = static_cast<double>(k);
    constexpr double half_log_two_pi = 0.91893853320467274178;
    return (x + 0.5) * exact::log(x) - x + half_log_two_pi + 1.0 / (12.0 * x) - 1.0 / (360.0 * x * x * x);
  }

 private:
  static constexpr std::int64_t kTable = 65536;
  std::vector<double> table_;
};

class R2dtable final : public NullSampler::Impl {
 public:
  R2dtable(const CountTable& table, const NullOptions& options)
      : P_(table.P), A_(table.A), seed_(options.seed), rng_(0u), log_factorial_(0) {
    row_sum_.assign(static_cast<std::size_t>(P_), 0);
    column_sum_.assign(static_cast<std::size_t>(A_), 0);
    const auto A = static_cast<std::size_t>(A_);
    for (std::size_t i = 0; i < static_cast<std::size_t>(P_); ++i) {
      for (std::size_t s = 0; s < A; ++s) {
        row_sum_[i] += table.cells[i * A + s];
        column_sum_[s] += table.cells[i * A + s];
      }
      total_ += row_sum_[i];
    }
    const std::uint64_t cells = static_cast<std::uint64_t>(P_) * static_cast<std::uint64_t>(A_);
    urn_ = options.r2dtable_method == R2dtableMethod::urn ||
           (options.r2dtable_method == R2dtableMethod::automatic && static_cast<std::uint64_t>(total_) <= 16 * cells);
    if (urn_) {
      balls_.reserve(static_cast<std::size_t>(total_));
      for (std::int32_t s = 0; s < A_; ++s) balls_.resize(balls_.size() + static_cast<std::size_t>(column_sum_[static_cast<std::size_t>(s)]), s);
      tally_.assign(static_cast<std::size_t>(A_), 0);
      touched_.reserve(static_cast<std::size_t>(A_));
      sorter_.resize(A_);
    } else {
      log_factorial_ = LogFactorial(total_);
    }
  }

  std::unique_ptr<NullSampler::Impl> clone() const override { return std::make_unique<R2dtable>(*this); }

  void draw(std::int64_t r, NullWeb& out) override {
    rng_.set_state(replicate_stream(seed_, r));
    if (urn_) {
      urn(out);
    } else {
      patefield(out);
    }
  }

 private:
  // At most min(N, P A) cells are filled: room for them once, so that no
  // later replicate allocates.
  void reserve(NullWeb& out) const {
    const auto most = std::min<std::uint64_t>(static_cast<std::uint64_t>(total_),
                                              static_cast<std::uint64_t>(P_) * static_cast<std::uint64_t>(A_));
    out.partners.reserve(static_cast<std::size_t>(most));
    out.counts.reserve(static_cast<std::size_t>(most));
  }

  void urn(NullWeb& out) {
    reserve(out);
    out.P = P_;
    out.A = A_;
    out.offsets.resize(static_cast<std::size_t>(P_) + 1);
    out.offsets[0] = 0;
    out.partners.clear();
    out.counts.clear();
    work_.assign(balls_.begin(), balls_.end());
    std::int32_t* const ball = work_.data();
    const auto N = static_cast<std::uint32_t>(total_);
    std::uint32_t at = 0;
    for (std::int32_t i = 0; i < P_; ++i) {
      const auto start = at;
      const auto stop = at + static_cast<std::uint32_t>(row_sum_[static_cast<std::size_t>(i)]);
      // The last row takes what is left without a draw.
      if (i + 1 < P_) {
        for (; at < stop; ++at) std::swap(ball[at], ball[at + uniform_below(rng_, N - at)]);
      }
      at = stop;
      // The row's balls counted by column, the columns met sorted.
      touched_.clear();
      for (auto k = start; k < stop; ++k)
        if (tally_[static_cast<std::size_t>(ball[k])]++ == 0) touched_.push_back(ball[k]);
      sorter_.sort(A_, touched_.data(), touched_.data() + touched_.size());
      for (const std::int32_t s : touched_) {
        put(out, s, tally_[static_cast<std::size_t>(s)]);
        tally_[static_cast<std::size_t>(s)] = 0;
      }
      out.offsets[static_cast<std::size_t>(i) + 1] = static_cast<std::int64_t>(out.partners.size());
    }
  }

  // n_lm = k with k from the hypergeometric law above, by inversion from
  // the mode. ii = ic - ia (ic = ie - id), so the lowest k is max(0, -ii).
  std::int64_t cell(std::int64_t ia, std::int64_t id, std::int64_t ie) {
    const std::int64_t ic = ie - id;
    const std::int64_t ib = ie - ia;
    const std::int64_t ii = ic - ia;
    const std::int64_t mode = (ia + 1) * (id + 1) / (ie + 2);
    const LogFactorial& lf = log_factorial_;
    const double at_mode = exact::exp(lf(ia) + lf(ib) + lf(ic) + lf(id) - lf(ie) - lf(mode) - lf(id - mode) -
                                      lf(ia - mode) - lf(ii + mode));
    double u = rng_.rand_open01();
    for (;;) {
      if (at_mode >= u) return mode;
      double sum = at_mode, x = at_mode, y = at_mode;
      std::int64_t up = mode, down = mode;
      bool can_up = true, can_down = true;
      while (can_up || can_down) {
        if (can_up) {
          const std::int64_t j = (id - up) * (ia - up);
          if (j == 0) {
            can_up = false;
          } else {
            ++up;
            x = x * static_cast<double>(j) / (static_cast<double>(up) * static_cast<double>(ii + up));
            sum += x;
            if (sum >= u) return up;
          }
        }
        if (can_down) {
          const std::int64_t j = down * (ii + down);
          if (j == 0) {
            can_down = false;
          } else {
            --down;
            y = y * static_cast<double>(j) / (static_cast<double>(id - down) * static_cast<double>(ia - down));
            sum += y;
            if (sum >= u) return down;
          }
        }
      }
      u = sum * rng_.rand_open01();
    }
  }

  void put(NullWeb& out, std::int32_t column, std::int64_t count) {
    out.partners.push_back(P_ + 1 + column);
    out.counts.push_back(count);
  }

  void patefield(NullWeb& out) {
    out.P = P_;
    out.A = A_;
    out.offsets.resize(static_cast<std::size_t>(P_) + 1);
    out.offsets[0] = 0;
    out.partners.clear();
    out.counts.clear();
    reserve(out);
    left_.assign(column_sum_.begin(), column_sum_.end());
    std::int64_t* const left = left_.data();
    std::int64_t rows_left = total_;  // counts in this row and those below
    for (std::int32_t l = 0; l < P_; ++l) {
      std::int64_t ia = row_sum_[static_cast<std::size_t>(l)];
      if (l + 1 == P_) {
        // The last row holds what the columns have left.
        for (std::int32_t m = 0; m < A_; ++m)
          if (left[m] > 0) put(out, m, left[m]);
      } else {
        std::int64_t ic = rows_left;  // counts left in rows l.. and columns m..
        for (std::int32_t m = 0; m + 1 < A_ && ia > 0; ++m) {
          const std::int64_t id = left[m];
          const std::int64_t ie = ic;
          ic -= id;
          if (id == 0) continue;
          const std::int64_t k = ic == 0 ? ia : cell(ia, id, ie);
          if (k == 0) continue;
          put(out, m, k);
          left[m] -= k;
          ia -= k;
        }
        if (ia > 0) {
          put(out, A_ - 1, ia);
          left[A_ - 1] -= ia;
        }
      }
      rows_left -= row_sum_[static_cast<std::size_t>(l)];
      out.offsets[static_cast<std::size_t>(l) + 1] = static_cast<std::int64_t>(out.partners.size());
    }
  }

  std::int32_t P_, A_;
  std::int64_t seed_;
  RNG rng_;
  std::vector<std::int64_t> row_sum_, column_sum_;
  std::int64_t total_ = 0;
  bool urn_ = true;
  // Urn: the balls in column order, and a row's count of each column.
  std::vector<std::int32_t> balls_, work_, touched_;
  std::vector<std::int64_t> tally_;
  RowSorter sorter_;
  // Patefield: the columns' counts still to place.
  LogFactorial log_factorial_;
  std::vector<std::int64_t> left_;
};

}  // namespace

std::unique_ptr<NullSampler::Impl> make_r2dtable(const CountTable& table, const NullOptions& options) {
  return std::make_unique<R2dtable>(table, options);
}

}  // namespace vandrel::analysis::detail
