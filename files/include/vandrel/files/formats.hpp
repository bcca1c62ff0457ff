#pragma once
// The text of a network in each output format.
//
//   edges   "P  A", then "customer   supplier" per link: the edge-list file.
//   csv     "replicate,customer,supplier" once, then one row per link, for
//           every replicate of a run in one table.
//   matrix  an incidence matrix: a header row of the supplier node numbers
//           after an empty corner cell, then one row per customer, its node
//           number and its link count with every supplier (repeated links
//           count each time), all P rows and A columns, linked or not.
// Node numbers are those of the edge list throughout (customers 1..P,
// suppliers P+1..P+A), so the three formats name the same nodes alike.
// Links keep the order of the network (by customer, each customer's links
// as they were made).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <string_view>
#include <vector>

#include "vandrel/files/encoded_file.hpp"
#include "vandrel/platform/large_pages.hpp"
#include "vandrel/files/output_names.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel {

// The edge-list file, byte for byte. Returns the number of link lines.
std::int64_t write_edges_text(const Replicate& rep, EncodedFile& out);

// Text held in memory: large blocks in huge pages where the system has
// them (a replicate's rows are 150 MB at 10^7 links, which in 4 KiB pages
// costs the system a fault for every page), and not cleared before use.
using Text = std::vector<char, LargePageAllocator<char>>;
inline std::string_view text_view(const Text& t) { return {t.data(), t.size()}; }

// The csv table's header line, and the rows of one replicate.
void write_csv_header(EncodedFile& out);
void write_csv_rows(const Replicate& rep, EncodedFile& out);
// The same rows, of customers first..last only, as text: slices of one
// replicate formatted side by side and written in order give its rows.
// `reuse`: text whose memory the new text may take over.
Text csv_rows_text(const Replicate& rep, std::int32_t first, std::int32_t last, Text reuse = {});
// The longest csv row of replicate r of a network of P customers and A
// suppliers, in bytes with its line feed.
std::size_t csv_row_bytes_at_most(std::int32_t r, std::int32_t P, std::int32_t A);

// The incidence matrix of one network.
void write_incidence_csv(const Replicate& rep, EncodedFile& out);

// The file of one replicate in `format` (edges or matrix), compressed as
// asked, into `file` (`shown` names it in messages). Uncompressed edge
// lists take the edge-list writer itself. Returns the number of links.
std::int64_t write_replicate_file(const Replicate& rep, Format format, Compression compression, BufferedFile& file,
                                  const std::filesystem::path& shown, unsigned workers = 1);

// The most cells (P x A) that --format matrix writes: 10^8 cells are at
// least 200 MB of text per replicate, and a dense matrix of that size is
// 400 MB (integers) to 800 MB (doubles) in R or numpy, whatever the number
// of links; beyond it the edge list or the csv table, which grow with the
// links, are the forms to load.
constexpr std::int64_t kMaxMatrixCells = 100'000'000;

// Why (P, A) is too large for --format matrix, or nothing.
std::optional<std::string> refuse_matrix_size(std::int32_t P, std::int32_t A);

}  // namespace vandrel
