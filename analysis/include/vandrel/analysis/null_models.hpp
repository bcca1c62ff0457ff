#pragma once
// The standard null models of network and community ecology, beside the
// assembly model: random matrices that keep some totals of an observed web
// and leave everything else to chance. Rows are the customers (1..P),
// columns the suppliers (P+1..P+A), as everywhere in vandrel.
//
//   r00        the fill F (occupied cells) fixed: F of the P A cells,
//              every F-subset equally likely.
//   r0         every row sum fixed: each row a uniform subset of its size
//              among the A columns, rows independent.
//   c0         every column sum fixed: the same by columns.
//   curveball  every row and every column sum fixed: the curveball Markov
//              chain (Strona et al. 2014, Nature Communications 5:4114)
//              started from the observed web. A trade picks two distinct
//              rows uniformly, pools the columns that only one of them
//              holds and deals that pool out again at random, each row
//              keeping its size. The chain's stationary law is uniform
//              over all 0/1 matrices with the observed margins (Carstens
//              2015, Physical Review E 91:042812). Replicate r is the web
//              after burn_in + r * thin trades.
//   r2dtable   for webs of counts: every row and column total fixed, each
//              table drawn with its multiple hypergeometric probability
//              prod(r_i!) prod(c_j!) / (N! prod(n_ij!)), the law of the
//              table under independence given its margins (Patefield 1981,
//              Applied Statistics 30:91-97).
//
// Reproducibility: replicate r (1, 2, ...) of a sampler is a pure function
// of the observed web, the model, the options and r. Every draw comes from
// vandrel's KISS stream through integer arithmetic (and, in r2dtable's
// Patefield method, correctly rounded exp and log), so the same bytes come
// out on every platform, in any order replicates are asked for and on any
// number of threads. r00, r0, c0 and r2dtable give replicate r a stream of
// its own: the stream that `--seed T` starts (all four words
// (T + 1234567) mod 2^32), moved (r - 1) * 2^34 draws ahead with
// KissJump, so replicates never share a draw while each takes fewer than
// 2^34. The curveball chain takes the stream of seed T from its start.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

enum class NullModel { r00, r0, c0, curveball, r2dtable };

// "r00", "r0", "c0", "curveball", "r2dtable"; parse_null_model takes the
// same words and gives nothing for any other.
std::string_view null_model_name(NullModel model);
std::optional<NullModel> parse_null_model(std::string_view name);

// A table of counts, P rows by A columns, row-major: the count of customer
// i (1..P) with supplier P + 1 + s is cells[(i - 1) * A + s].
struct CountTable {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::vector<std::int64_t> cells;
};

// The counts of a network whose repeated links stand for counts: each
// link line adds 1 to its cell. Throws std::invalid_argument for an
// inconsistent view (see check_view).
CountTable count_table(const NetworkView& view);

// How r2dtable draws a table. Both give every table its exact probability
// (up to rounding in Patefield's method); they differ in cost and draws.
//   patefield  Patefield's algorithm AS 159: cell by cell, each cell from
//              its hypergeometric law given the cells before it, by
//              inversion from the mode. Cost in the P A cells.
//   urn        the N counts as balls labelled by column, dealt to the rows
//              without replacement (one uniform integer per ball, no
//              floating point). Cost in N.
//   automatic  urn when N <= 16 P A, else patefield.
enum class R2dtableMethod { automatic, patefield, urn };

struct NullOptions {
  // T of `--seed T`: which streams the replicates take (see above).
  std::int64_t seed = 0;
  // curveball: trades before replicate 1 (>= 0) and between replicates
  // (>= 1); empty for the defaults of curveball_burn_in and curveball_thin.
  std::optional<std::int64_t> burn_in;
  std::optional<std::int64_t> thin;
  R2dtableMethod r2dtable_method = R2dtableMethod::automatic;
};

// The default burn-in and thinning of curveball for a web of P rows
// (P counted as at least 2): burn-in 100 P trades, thinning 5 P. A trade
// touches two rows, so the chain's memory is counted in rows: on vegan's
// sipoo and dune, their transposes and random webs of 100 x 50, 300 x 40
// and 40 x 300, the NODF of the chain decorrelates over 2 P to 6.3 P
// trades (integrated autocorrelation time), its correlation at a lag of
// 5 P is 0.0 to 0.19 and at 10 P at most 0.06, and its mean is settled
// after 10 P trades from the observed web; the burn-in leaves a margin of
// 15 such times and more.
std::int64_t curveball_burn_in(std::int32_t P);
std::int64_t curveball_thin(std::int32_t P);

// A replicate: the 0/1 matrix by rows, in the form of NetworkView, so that
// the measures (measure, nodf) read it as it stands. Row i's columns are
// partners[offsets[i-1] .. offsets[i]), node numbers P+1..P+A, increasing
// and distinct. For r2dtable, counts[k] is the count of the cell of
// partners[k] (every cell listed is above 0); binary models leave counts
// empty.
struct NullWeb {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::vector<std::int64_t> offsets{0};
  std::vector<std::int32_t> partners;
  std::vector<std::int64_t> counts;

  NetworkView view() const { return {P, A, offsets, partners}; }
};

// Draws the replicates of one null model of one observed web. A sampler
// keeps its working memory between draws, so that drawing into the same
// NullWeb allocates nothing after the first replicate; it is not to be
// shared between threads (copy it: each copy draws the same replicates).
class NullSampler {
 public:
  // A binary model of the 0/1 pattern of `observed` (a repeated link
  // counts once). Throws std::invalid_argument for an inconsistent view,
  // for r2dtable (which needs counts: use the CountTable form) and for
  // options out of range.
  NullSampler(NullModel model, const NetworkView& observed, const NullOptions& options = {});
  // Any model of a table of counts; the binary models take its pattern
  // (cells above 0). Throws std::invalid_argument for a table whose size
  // does not match P A, a negative count, or a total above 2^31 - 1.
  NullSampler(NullModel model, const CountTable& observed, const NullOptions& options = {});
  NullSampler(const NullSampler& other);
  NullSampler& operator=(const NullSampler& other);
  NullSampler(NullSampler&&) noexcept;
  NullSampler& operator=(NullSampler&&) noexcept;
  ~NullSampler();

  NullModel model() const { return model_; }
  // Whether replicate r depends on the ones before it (curveball): such a
  // sampler is cheapest asked for replicates in increasing order; asked for
  // an earlier one it runs its chain again from the observed web.
  bool is_chain() const { return model_ == NullModel::curveball; }

  // Writes replicate r (1 <= r <= 2^30) into `out`, reusing its memory.
  // Throws std::invalid_argument for r out of range.
  void draw(std::int64_t r, NullWeb& out);

  class Impl;

 private:
  NullModel model_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vandrel::analysis
