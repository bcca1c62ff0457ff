#pragma once
// Reading an observed network, the one a null model is tested against, in
// the forms researchers keep them:
//
//   edge_list  vandrel's own edge list: a header line "P  A", then
//              "customer   supplier" in node numbers (see network.hpp);
//              the caller gives P.
//   pairs      two columns of labels, CSV or TSV: customer, supplier, one
//              link a line, any labels, an optional header line.
//   matrix     an incidence matrix with row and column names, as R's
//              write.csv (or write.table with sep = "," or "\t") writes
//              it: rows are customers, columns suppliers, and any non-zero
//              cell is a link.
//
// Node numbers follow the order of first appearance (pairs: customers in
// the first column, suppliers in the second) or the order of rows and
// columns (matrix), and every label is kept for reporting.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

enum class ObservedFormat { detect, edge_list, pairs, matrix };

// "detect", "edge-list", "pairs", "matrix"; parse_format accepts the same
// words and gives nothing for any other.
std::string_view format_name(ObservedFormat format);
std::optional<ObservedFormat> parse_format(std::string_view name);

struct ReadOptions {
  ObservedFormat format = ObservedFormat::detect;
  // edge_list only: the number of customers (required) and of suppliers
  // (default: the largest supplier number minus P).
  std::optional<std::int32_t> P;
  std::optional<std::int32_t> A;
  // pairs only: whether the first line names the columns. Left empty, it
  // does when neither of its two fields is used as a label (in either
  // column) anywhere else in the file, and the file has further lines.
  std::optional<bool> header;
};

struct ObservedNetwork {
  ObservedFormat format = ObservedFormat::edge_list;  // the one read (never detect)
  bool header = false;                                // pairs: the first line was a header
  EdgeList network;
  std::vector<std::string> customers;  // label of customer i at [i - 1]
  std::vector<std::string> suppliers;  // label of supplier node P + 1 + s at [s]
};

// How the format is told from the content (ObservedFormat::detect), after
// an optional UTF-8 byte-order mark:
//   - a first line "P  A" (any spaces or tabs around and between) is an
//     edge list;
//   - otherwise fields are split at tabs if the first line holds one, else
//     at commas; the file is a matrix when its first field is empty (the
//     corner R's write.csv leaves), when the first line has one field
//     fewer than the second (write.table's header without a corner), or
//     when the first line has three fields or more; two fields make pairs.
//
// Fields may be in double quotes (a quote inside doubled); spaces around a
// field are dropped. CR LF line ends, blank lines at the end of the file
// and a missing line end on the last line are accepted.
//
// Throws EdgeListError ("FILE:LINE: problem") for a file that cannot be
// opened or read as the format says: a ragged line (the wrong number of
// fields, with the count expected), a cell that is not a number, a label
// that is empty or, in a matrix, repeated (rows or columns), an unclosed
// quote, a blank line followed by more lines, a file with no lines, an
// edge list without P. A network without links is not an error here:
// what it means is the caller's to say.
ObservedNetwork read_observed(const std::filesystem::path& path, const ReadOptions& options = {});

// The same, on a file's contents already in memory; `name` is used in the
// error messages.
ObservedNetwork read_observed_text(std::string_view text, const std::string& name,
                                   const ReadOptions& options = {});

}  // namespace vandrel::analysis
