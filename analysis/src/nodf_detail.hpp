#pragma once
#include <optional>

#include "binary_matrix.hpp"

namespace vandrel::analysis::detail {

std::optional<double> nodf(const BinaryMatrix& m);

}  // namespace vandrel::analysis::detail
