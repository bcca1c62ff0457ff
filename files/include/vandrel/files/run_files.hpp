#pragma once
// Reading the networks of a run back from any of its output forms, plain or
// compressed (see read_file.hpp):
//
//   edge list  "P  A", then "customer   supplier" per link: one network.
//   csv table  "replicate,customer,supplier", then one row per link of
//              every replicate, the rows of a replicate together: one
//              network per replicate, in the order of the table.
//   matrix     an empty corner cell and the supplier node numbers P+1..P+A,
//              then one row per customer 1..P, its number and its count of
//              links with each supplier: one network, repeated links
//              counted as often as the cell says.
//
// Each is told by its first line, so a file may have any name; the one
// reader (observed.hpp) reads these and every other form.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

// Reads a csv table and hands each replicate's network to `each` as soon
// as its rows have been read, so that only one replicate is held at a time.
// The table has no sizes: P is the caller's, and A is each replicate's
// largest supplier number minus P unless given (as for an edge list).
// A replicate without links has no rows, so it is not seen. Throws
// EdgeListError "FILE:LINE: problem" for a header that is not the table's,
// a row without three whole numbers, a customer outside 1..P, a supplier
// number outside P+1..P+A, a replicate number below 1 or a replicate's
// rows that are not together.
void read_link_table(const std::filesystem::path& path, std::int32_t P, std::optional<std::int32_t> A,
                     const std::function<void(std::int32_t replicate, EdgeList&& network)>& each);

// Reads an incidence matrix: P and A are its own (its rows and columns);
// when given they must agree. Each customer's links go to its suppliers in
// column order. Throws EdgeListError "FILE:LINE: problem" for a header
// whose names are not P+1..P+A, a row whose name is not the next customer
// or whose cells are not A whole numbers, sizes that disagree, or a file
// with no rows. Memory as for the one reader (see observed.hpp).
EdgeList read_incidence_matrix(const std::filesystem::path& path, std::optional<std::int32_t> P = std::nullopt,
                               std::optional<std::int32_t> A = std::nullopt);

}  // namespace vandrel::analysis
