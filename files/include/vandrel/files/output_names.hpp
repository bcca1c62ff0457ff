#pragma once
// The names of a run's output files, and the replicate a name belongs to.
//
//   format  names (brackets, the default)    names (padded, width of the last replicate)
//   edges   matrix[7].txt                     matrix_007.txt
//   matrix  matrix[7].csv                     matrix_007.csv
//   csv     links.csv for a whole run (-n N), links.csv,
//           links[51-100].csv for a range     links_051-100.csv
// and ".gz" or ".zst" appended when compressed. The csv table of a range
// carries the range, so the jobs of one run split into ranges never write
// the same file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vandrel/files/encoded_file.hpp"

namespace vandrel {

enum class Format { edges, csv, matrix };
enum class NameScheme { brackets, padded };

// "edges", "csv", "matrix"; nothing for any other word.
std::optional<Format> parse_format(std::string_view word);

// Decimal digits of n (n >= 0).
int decimal_width(std::int64_t n);

struct OutputNames {
  Format format = Format::edges;
  Compression compression = Compression::none;
  NameScheme scheme = NameScheme::brackets;
  int width = 1;  // digits of a padded number; numbers that need more keep them all

  // The names of a run whose last replicate is `last`; a padded width of 0
  // means the width of `last`.
  static OutputNames make(Format f, Compression c, NameScheme s, std::int32_t last, int padded_width = 0);

  // One file per replicate (edges, matrix), or one table for the range (csv).
  bool per_replicate() const { return format != Format::csv; }

  // "matrix[7]" or "matrix_007": the name without its extensions, which
  // pictures of the replicate carry too.
  std::string replicate_stem(std::int32_t r) const;
  // The file of replicate r (edges, matrix).
  std::string replicate_file(std::int32_t r) const;
  // The table of replicates first..last (csv); `whole`: the run asked for
  // all of 1..last (-n N rather than a range FIRST-LAST), whose table is
  // plainly "links.csv".
  std::string range_file(std::int32_t first, std::int32_t last, bool whole) const;

  // The replicate whose file (replicate_file) is `name`, if it is one of
  // these names: the same format, compression and scheme (and, padded, at
  // least `width` digits, with no leading zero beyond the padding).
  std::optional<std::int32_t> replicate_of(std::string_view name) const;
};

}  // namespace vandrel
