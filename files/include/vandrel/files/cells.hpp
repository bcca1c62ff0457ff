#pragma once
// The cells of an incidence matrix as links, by one rule for every face:
// the matrix files the readers take, and the matrices that Python (numpy,
// scipy.sparse) and R (matrix, Matrix) hold in memory.
//
// Rows are customers, columns suppliers. Without counts any non-zero cell
// is one link, so that presence-absence and weighted matrices (weights of
// either sign) give the same network; with counts a cell holding k is k
// repeated links of its pair (visits, abundances), so it must be a whole
// number from 0 to 2147483647. NaN (R's NA too) and infinity are refused
// either way: they say nothing about a link.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

// Why a cell holding `value` is refused, as the end of a sentence that
// names the cell ("holds NA or NaN, which is no number of links"); nothing
// for a cell that is fine.
std::optional<std::string> cell_refusal(double value, bool counts);

// The links of a cell the rule accepts: 0 for 0, else 1, or with counts
// the value itself.
std::int64_t cell_links(double value, bool counts);

// A matrix of rows x columns given cell by cell: cell k is at row[k],
// column[k] (counted from 0) and holds value[k]. Cells left out hold 0; a
// cell given more than once holds what its entries hold together (their
// links add up with counts; without, it is one link), as in scipy's
// coordinate form.
struct CellWeb {
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::span<const std::int64_t> row;
  std::span<const std::int64_t> column;
  std::span<const double> value;
};

struct CellTotals {
  std::int64_t cells = 0;  // entries that are not 0
  std::int64_t links = 0;  // the links they stand for, at most (entries given twice counted twice)
};

// Checks the sizes and every cell without allocating anything. Throws
// std::invalid_argument, "NAME: row R, column C (counted from 1) holds
// ...", for the first cell refused or placed outside the matrix, and for
// sizes beyond the node numbers (P + A at most 2147483647).
CellTotals check_cells(const CellWeb& web, bool counts, const std::string& name);

// Bytes the network of P customers and `links` links takes.
std::uint64_t network_bytes(std::int64_t P, std::int64_t links);

// The network: customer i (row i - 1) holds its links in the order of the
// columns. Checks as check_cells does, then refuses (EdgeListTooLarge) a
// network whose memory this process cannot have, before allocating it.
EdgeList network_of_cells(const CellWeb& web, bool counts, const std::string& name);

}  // namespace vandrel::analysis
