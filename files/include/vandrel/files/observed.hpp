#pragma once
// The one reader of network files, behind every command and every face:
//
//   edge_list   vandrel's edge list: a header line "P  A", then
//               "customer   supplier" in node numbers (see network.hpp);
//               the caller gives P.
//   link_table  vandrel's csv table: "replicate,customer,supplier", then a
//               row per link of every replicate; the caller gives P; one
//               network per replicate.
//   matrix      an incidence matrix: vandrel's own (an empty corner, the
//               supplier node numbers P+1..P+A, a row per customer 1..P
//               with its count of links to each supplier), or one with
//               row and column names, as R's write.csv (or write.table
//               with sep = "," or "\t") writes it: rows are customers,
//               columns suppliers.
//   pairs       two columns of labels, CSV or TSV: customer, supplier, one
//               link a line, any labels, an optional header line.
//
// Plain, gzip or zstd, told by the first bytes; from a file, a pipe or
// standard input ("-"), each read once (see input.hpp).
//
// The cell rule, the same everywhere: in a matrix with names, a non-zero
// cell is one link, and with `counts` a cell is a number of links (whole,
// 0 or more), so that an abundance matrix can be read as repeated links.
// vandrel's own matrix files hold link counts by what they are (a run
// writes the number of links of each pair), and read as counts whatever
// the option. NaN, infinity and anything not a number are refused in every
// cell, with the file, the line and the cell's row and column.
//
// Node numbers follow the order of first appearance (pairs: customers in
// the first column, suppliers in the second) or the order of rows and
// columns (matrix), and every label is kept for reporting.
//
// Memory follows what the file holds, never what it claims: every form is
// read as it arrives, holding one line (edge lists, tables, pairs: at most
// 1 MiB) or one field (matrices: at most 64 KiB) beside the network, and
// the memory gate (memory_gate.hpp) refuses a network, or a P, that this
// process cannot hold, before it is allocated.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/files/input.hpp"
#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

enum class ObservedFormat { detect, edge_list, pairs, matrix, link_table };

// "detect", "edge-list", "pairs", "matrix" ("csv" for the table);
// parse_format accepts the first four and gives nothing for any other.
std::string_view format_name(ObservedFormat format);
std::optional<ObservedFormat> parse_format(std::string_view name);

struct ReadOptions {
  ObservedFormat format = ObservedFormat::detect;
  // edge_list and link_table: the number of customers (required) and of
  // suppliers (default: the largest supplier number minus P). vandrel's
  // matrix has its own, which they must match when given; names and
  // pairs have their own, and these are not used.
  std::optional<std::int32_t> P;
  std::optional<std::int32_t> A;
  // pairs only: whether the first line names the columns. Left empty, it
  // does when neither of its two fields is used as a label (in either
  // column) anywhere else in the file, and the file has further lines.
  std::optional<bool> header;
  // A matrix with names: a cell is a number of links (whole, 0 or more)
  // rather than a link where it is not zero.
  bool counts = false;
};

struct ObservedNetwork {
  ObservedFormat format = ObservedFormat::edge_list;  // the one read (never detect)
  bool header = false;                                // pairs: the first line was a header
  EdgeList network;
  // Labels: customer i at [i - 1], supplier node P + 1 + s at [s]. Files
  // numbered by node (edge lists, the csv table, vandrel's matrix) have
  // none from read_networks; read_observed gives their node numbers.
  std::vector<std::string> customers;
  std::vector<std::string> suppliers;
  std::int32_t replicate = 0;  // of a csv table; 0 for any other form
  // pairs: the two labels of the first line, when it was taken for a
  // header without being told (see header_note).
  std::vector<std::string> guessed_header;
};

// What an input holds, from its first lines: whether it needs P. unknown:
// empty, or no form a reader takes (its reading says what is wrong).
enum class InputForm { edge_list, link_table, numbered_matrix, labelled, unknown };
InputForm input_form(Input& input, const ReadOptions& options = {});
// Whether the form carries no sizes, so that the caller must give P.
bool needs_P(InputForm form);

// Reads every network of `input`: one, or one per replicate of a csv
// table, each handed to `each` as soon as it is read (a table's
// replicates one at a time). Throws EdgeListError ("FILE:LINE: problem")
// for a file that cannot be read as its form says: a ragged line (the
// wrong number of fields, with the count expected), a cell that is not a
// number or breaks the cell rule, a label that is empty or, in a matrix,
// repeated (rows or columns), a quote not closed on its line, a blank line
// followed by more lines, a line or a field beyond its limit, an empty
// file, an edge list or csv table without P. Throws EdgeListTooLarge for
// a network that needs more memory than this process can have. A network
// without links is not an error here: what it means is the caller's to
// say.
void read_networks(Input& input, const ReadOptions& options,
                   const std::function<void(ObservedNetwork&&)>& each);

// The one network of a file ("-": standard input); a csv table, which
// holds many, is refused.
ObservedNetwork read_observed(const std::filesystem::path& path, const ReadOptions& options = {});

// The same, on a file's contents already in memory (not decompressed);
// `name` is used in the error messages. The text is handed to the readers
// in pieces of `piece` bytes (0: as an input hands them), which change
// nothing of the result or the errors.
ObservedNetwork read_observed_text(std::string_view text, const std::string& name,
                                   const ReadOptions& options = {}, std::size_t piece = 0);

// The note a face prints when the first line of pairs was taken for a
// header without being told; `how_to_refuse` names the face's way of
// saying there is none ("--no-header", "header=False"). Empty when there
// is nothing to say.
std::string header_note(const ObservedNetwork& network, const std::string& name, std::string_view how_to_refuse);

}  // namespace vandrel::analysis
