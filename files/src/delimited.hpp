#pragma once
// Lines of a CSV or TSV file as fields, for the readers of observed
// networks: double quotes around a field (a quote inside doubled), spaces
// around a field dropped, CR LF or LF line ends. A field never spans lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::analysis::detail {

struct DelimitedLine {
  std::int64_t number = 0;  // 1-based line number in the file
  std::vector<std::string> fields;
};

// Splits `text` into lines and fields at `separator`. Blank lines at the
// end are dropped; a blank line followed by more lines, or an unclosed
// quote, throws EdgeListError naming `name` and the line.
std::vector<DelimitedLine> split_delimited(std::string_view text, char separator, const std::string& name);

// The lines of `text` without their line ends ("\n" or "\r\n"); a last
// line without an end counts, an empty text has no lines.
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace vandrel::analysis::detail
