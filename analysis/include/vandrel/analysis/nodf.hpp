#pragma once
// Nestedness by overlap and decreasing fill (NODF), 0 to 100.
//
// The matrix is the binary one (a repeated link counts once), rows are the
// customers and columns the suppliers, both sorted by decreasing number of
// distinct partners. For rows i above j with degrees MT_i and MT_j, the
// pair scores 0 if MT_j >= MT_i or a row is empty, else
// 100 * |row_i & row_j| / MT_j; columns alike. NODF is the sum of all pair
// scores over the number of pairs, P(P-1)/2 + A(A-1)/2.
//
// Every customer 1..P and supplier P+1..P+A counts, linked or not: a
// node without links scores 0 with everyone but still adds its pairs to
// the denominator, so the value describes the network as sized, not only
// its linked part.

#include <optional>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

// Empty when there are no pairs at all (P <= 1 and A <= 1). The value
// does not depend on the order of rows or columns of equal degree (nor on
// node numbering at all): the result is bit for bit the same for any
// relabelling of the same matrix.
std::optional<double> nodf(const NetworkView& view);

// NODF and its two parts: `rows` is the mean score of the customer pairs
// (sum over P(P-1)/2 pairs), `columns` that of the supplier pairs (over
// A(A-1)/2), the N.rows and N.columns that R's vegan reports beside its
// NODF. A part is empty when its side has fewer than two nodes; `nodf` is
// exactly what nodf() gives.
struct NodfParts {
  std::optional<double> nodf;
  std::optional<double> rows;
  std::optional<double> columns;
};
NodfParts nodf_parts(const NetworkView& view);

}  // namespace vandrel::analysis
