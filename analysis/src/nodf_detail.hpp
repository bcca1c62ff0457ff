/*
 * Declares the routine that derives a NodfParts result from a BinaryMatrix.
 */
#pragma once
#include <optional>

#include "binary_matrix.hpp"
#include "vandrel/analysis/nodf.hpp"

namespace vandrel::analysis::detail {

NodfParts nodf_parts(const BinaryMatrix& m);

}  // namespace vandrel::analysis::detail
