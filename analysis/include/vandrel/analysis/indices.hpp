#pragma once
// Indices of nestedness, modularity and specialisation that papers on
// bipartite webs report, beside NODF (nodf.hpp).
//
// Binary indices read a NetworkView as its binary matrix: P rows (the
// customers 1..P in order) by A columns (the suppliers P+1..P+A in order),
// a repeated link counting once, unlinked nodes kept as empty rows and
// columns. Weighted indices read a CountWeb (count_web.hpp).
//
// Every function checks its input (check_view, check_count_web) and throws
// std::invalid_argument for an inconsistent one; results are the same bit
// for bit on every run, and the randomised ones (modularity) on every run
// with the same seed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/nodf.hpp"
#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

// ---------------------------------------------------------------------------
// Nestedness temperature (Atmar & Patterson 1993), computed as R's vegan
// nestedtemp() does it after Rodriguez-Girones & Santamaria (2006): rows
// and columns are placed in the unit square at (k - 0.5) / n; the fill
// line y = (1 - (1 - x)^p)^(1/p) has p chosen so that the area it leaves in
// the corner equals the fill; a presence beyond the line or an absence
// before it scores (d / D)^2, d its distance to the line along the diagonal
// through it and D that diagonal's length in the square; the temperature
// is 100 * (sum of scores / cells) / 0.04145. The fill line's p and every
// distance are found with the zero finder and the quadrature vegan uses,
// at their default tolerances, so that the scores are vegan's own.
//
// The temperature depends on the arrangement. vegan packs the matrix with
// ties broken at random (its temperatures differ from run to run); here
// the packing is deterministic: rows and columns start in decreasing order
// of degree (ties by number), are re-sorted alternately by the indices of
// Rodriguez-Girones & Santamaria (sum of squared positions of the
// presences, of the absences counted from the far end, and their
// difference), the coolest of these arrangements is kept, and swaps of
// neighbouring rows or columns that cool it further are made until none
// does. `as_given` takes the matrix in its own order instead.
enum class Arrangement { packed, as_given };

struct Temperature {
  double temperature = 0.0;
  double fill = 0.0;  // ones / (P * A)
  double p = 0.0;     // the fill line's parameter
  // The arrangement measured: the customer (0-based) in each row position
  // and the supplier (0-based, node P + 1 + s) in each column position.
  std::vector<std::int32_t> row_order;
  std::vector<std::int32_t> column_order;
};

// Empty when P or A is 0. An empty matrix and a full one are at 0.
std::optional<Temperature> nestedness_temperature(const NetworkView& view, Arrangement arrangement = Arrangement::packed);

// ---------------------------------------------------------------------------
// Checkerboard units (Stone & Roberts 1990): the number of 2 x 2
// submatrices with ones on one diagonal only, sum over column pairs of
// (c_j - S_jk)(c_k - S_jk), S_jk the rows the two share. The C-score is
// their mean over column pairs (the pairs of species in vegan's
// nestedchecker, whose columns are species), or over row pairs.
struct Checkerboards {
  std::int64_t units = 0;
  std::optional<double> c_score;       // units / (A (A - 1) / 2); empty if A < 2
  std::optional<double> c_score_rows;  // units / (P (P - 1) / 2); empty if P < 2
};
Checkerboards checkerboards(const NetworkView& view);

// ---------------------------------------------------------------------------
// Discrepancy (Brualdi & Sanderson 1999): with columns in decreasing order
// of degree, the number of ones that lie beyond the first r_i columns of
// their row (r_i the row's degree), that is, the ones to move to make
// every row a left-packed run. Columns of equal degree may go in any
// order; as in vegan's nesteddisc, the order that gives the least
// discrepancy is taken. vegan searches for it among at most 200 random
// orders (and warns when ties remain); here the least value is found
// exactly, by an assignment of the tied columns to their positions, so it
// is at most vegan's and equal whenever vegan's search reaches it.
struct Discrepancy {
  std::int64_t discrepancy = 0;
  bool ties = false;  // columns of equal degree that rows cut through
  // The columns (0-based) in the order that gives the value.
  std::vector<std::int32_t> column_order;
};
Discrepancy discrepancy(const NetworkView& view);

// ---------------------------------------------------------------------------
// Spectral radius: the largest eigenvalue of the web's adjacency matrix
// [[0, B], [B^T, 0]], that is the largest singular value of the incidence
// matrix B, by power iteration on B B^T from the row totals, component by
// component (the largest over the connected components), until the
// residual is below 1e-13 of the value or the Rayleigh quotient's
// remaining rise below 1e-15 of it. 0 for a web without links.
double spectral_radius(const NetworkView& view);
// The same for a weighted web (B holds the weights).
double spectral_radius(const CountWeb& web);

// ---------------------------------------------------------------------------
// Bipartite modularity (Barber 2007),
//   Q = (1 / m) sum_ij (A_ij - k_i d_j / m) [row i and column j in one module],
// m the total weight, k_i and d_j the row and column totals; for weights
// this is the quantitative form of Dormann & Strauss (2014). Maximised by
// LPAwb+ (Beckett 2016, Royal Society Open Science 3:140536): label
// propagation alternating between the two sides, each node taking the
// label that most raises Q, until no label changes; then merging the pair
// of modules whose union raises Q most and propagating again, until no
// merge raises Q. A node keeps its label when it is among the best; other
// ties are broken by draws from vandrel's generator seeded with `seed`.
// With restarts > 0 the search is repeated from as many random initial
// partitions (Beckett's DIRTLPAwb+), and the best partition is kept.
struct ModularityOptions {
  std::uint32_t seed = 1;
  std::int32_t restarts = 0;
};

struct Modularity {
  double q = 0.0;
  std::int32_t modules = 0;  // modules holding at least one link
  // Module of each row and column, numbered 0.. in order of first
  // appearance along the rows, then the columns; -1 for a node without
  // links (it belongs to no module and does not change Q).
  std::vector<std::int32_t> row_module;
  std::vector<std::int32_t> column_module;
};

// The binary web (repeated links count once).
Modularity modularity(const NetworkView& view, const ModularityOptions& options = {});
// The weighted web.
Modularity modularity(const CountWeb& web, const ModularityOptions& options = {});

// Q of a given partition: module labels of the rows and of the columns
// (any integers; equal labels put a row and a column in one module).
// Throws std::invalid_argument for label vectors of the wrong size. 0 for
// a web without weight.
double barber_modularity(const CountWeb& web, std::span<const std::int32_t> row_module,
                         std::span<const std::int32_t> column_module);

// ---------------------------------------------------------------------------
// Weighted NODF (Almeida-Neto & Ulrich 2011; vegan's nestednodf with
// weighted = TRUE): rows sorted by decreasing number of filled cells F
// (ties by total weight); for rows i above j with F_i > F_j, the pair
// scores 100 * (cells of j with a weight below that of i in the same
// column) / F_j, else 0; columns alike. The parts and the whole are means
// over the pairs as for NODF (nodf.hpp), empty where there are none.
NodfParts weighted_nodf(const CountWeb& web);

// ---------------------------------------------------------------------------
// Specialisation of a count web (Bluethgen, Menzel & Bluethgen 2006, BMC
// Ecology 6:9). Weights must be whole numbers (counts of interactions);
// std::invalid_argument otherwise.
//
// H2 = -sum p_ij ln p_ij with p_ij = a_ij / m, and H2' = (H2max - H2) /
// (H2max - H2min), H2max and H2min the extremes of H2 among count matrices
// with the same row and column totals. H2max is found exactly: the counts
// closest to the expected r_i c_j / m (a convex transportation problem,
// minimised over the integers). H2min would need a search over all such
// matrices; it comes from a heuristic that fills the cell of the largest
// remaining row and column totals with as much as both allow, again and
// again. That bounds the minimum from above, so it is lowered to H2 itself
// when the web is more extreme.
struct H2Specialisation {
  double h2 = 0.0;
  double h2_min = 0.0;
  double h2_max = 0.0;
  std::optional<double> h2_prime;  // empty when H2max == H2min
};
// Empty for a web without weight.
std::optional<H2Specialisation> h2_specialisation(const CountWeb& web);

// d_i = sum_j p'_ij ln(p'_ij / q_j), p'_ij = a_ij / A_i the share of the
// species' interactions that go to partner j and q_j = (partner j's total)
// / m; d'_i = (d_i - d_min) / (d_max - d_min), the extremes of d_i over the
// counts a species of A_i interactions could have, each below its
// partner's total. Both are exact: d_min by the counts as close to
// A_i q_j as whole numbers allow (each further interaction to the partner
// where it raises d least); d_max at a vertex of those counts, every
// partner left out or filled to its total but one (a subset-sum search).
struct SpeciesSpecialisation {
  // Per species (row or column, 0-based); NaN for a species without
  // interactions or with d_max == d_min (d_prime only).
  std::vector<double> d;
  std::vector<double> d_min;
  std::vector<double> d_max;
  std::vector<double> d_prime;
  std::optional<double> mean_d_prime;           // over the species where d' is defined
  std::optional<double> weighted_mean_d_prime;  // the same weighted by the species' totals A_i
};
struct DPrime {
  SpeciesSpecialisation rows;     // customers, against the suppliers as partners
  SpeciesSpecialisation columns;  // suppliers, against the customers
};
DPrime d_prime(const CountWeb& web);

}  // namespace vandrel::analysis
