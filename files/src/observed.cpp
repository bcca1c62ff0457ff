#include "vandrel/files/observed.hpp"
#include "vandrel/files/real_number.hpp"

#include "vandrel/files/read_file.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "delimited.hpp"

namespace vandrel::analysis {

namespace {

constexpr std::int64_t kMaxNodes = std::numeric_limits<std::int32_t>::max();

std::string in_quotes(std::string_view label) { return "'" + std::string(label) + "'"; }

bool is_edge_list_header(std::string_view line) {
  std::size_t k = 0;
  const auto spaces = [&] {
    const std::size_t from = k;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
    return k > from;
  };
  spaces();
  if (k >= line.size() || line[k++] != 'P') return false;
  if (!spaces()) return false;
  if (k >= line.size() || line[k++] != 'A') return false;
  spaces();
  return k == line.size();
}

// Labels numbered 0, 1, ... in order of first appearance.
class LabelIndex {
 public:
  std::int32_t number(const std::string& label) {
    const auto [it, added] = index_.try_emplace(label, static_cast<std::int32_t>(labels_.size()));
    if (added) labels_.push_back(label);
    return it->second;
  }
  std::size_t size() const { return labels_.size(); }
  std::vector<std::string> take() { return std::move(labels_); }

 private:
  std::unordered_map<std::string, std::int32_t> index_;
  std::vector<std::string> labels_;
};

ObservedNetwork read_pairs(const std::vector<detail::DelimitedLine>& lines, const std::string& name,
                           std::optional<bool> header) {
  for (const auto& line : lines)
    if (line.fields.size() != 2)
      throw EdgeListError(name, line.number,
                          "expected 2 fields (customer, supplier), found " + std::to_string(line.fields.size()));
  if (!header) {
    // A header names the columns, so its words are no node's label.
    bool named = lines.size() > 1;
    if (named) {
      std::unordered_set<std::string_view> used;
      for (std::size_t k = 1; k < lines.size(); ++k)
        for (const auto& f : lines[k].fields) used.insert(f);
      named = used.count(lines[0].fields[0]) == 0 && used.count(lines[0].fields[1]) == 0;
    }
    header = named;
  }
  ObservedNetwork out;
  out.format = ObservedFormat::pairs;
  out.header = *header;
  LabelIndex customers, suppliers;
  std::vector<std::pair<std::int32_t, std::int32_t>> links;  // (customer index, supplier index)
  links.reserve(lines.size());
  for (std::size_t k = *header ? 1 : 0; k < lines.size(); ++k) {
    const auto& f = lines[k].fields;
    if (f[0].empty()) throw EdgeListError(name, lines[k].number, "empty customer label");
    if (f[1].empty()) throw EdgeListError(name, lines[k].number, "empty supplier label");
    if (customers.size() == kMaxNodes || suppliers.size() == kMaxNodes)
      throw EdgeListError(name, lines[k].number, "more labels than the 32-bit node range holds");
    links.emplace_back(customers.number(f[0]), suppliers.number(f[1]));
  }
  const auto P = static_cast<std::int32_t>(customers.size());
  const auto A = static_cast<std::int32_t>(suppliers.size());
  for (auto& [c, s] : links) {
    c += 1;
    s += P + 1;
  }
  out.network = make_edge_list(P, A, links);
  out.customers = customers.take();
  out.suppliers = suppliers.take();
  return out;
}

// A cell's value: a number in any of the forms R writes ("1", "0.5",
// "1e+05", "-2"); whether it is zero is all that counts.
bool nonzero_cell(const std::string& cell, const std::string& name, std::int64_t line, const std::string& row,
                  const std::string& column) {
  double value = 0;
  const char* begin = cell.data();
  const char* end = begin + cell.size();
  if (!cell.empty() && *begin == '+') ++begin;
  const auto [stop, ec] = parse_real(begin, end, value);
  if (cell.empty() || ec != std::errc() || stop != end || value != value)
    throw EdgeListError(name, line,
                        "cell " + in_quotes(cell) + " (row " + in_quotes(row) + ", column " + in_quotes(column) +
                            ") is not a number");
  return value != 0.0;
}

ObservedNetwork read_matrix(const std::vector<detail::DelimitedLine>& lines, const std::string& name) {
  const auto& head = lines[0].fields;
  // The corner field is there when the header is as wide as the rows.
  const bool corner = lines.size() > 1 ? head.size() == lines[1].fields.size() : head[0].empty();
  std::vector<std::string> columns(head.begin() + (corner ? 1 : 0), head.end());
  if (columns.empty())
    throw EdgeListError(name, 1, "the header names no supplier column");
  if (static_cast<std::int64_t>(columns.size()) > kMaxNodes)
    throw EdgeListError(name, 1, "more columns than the 32-bit node range holds");
  {
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto [it, added] = seen.try_emplace(columns[c], c);
      if (!added)
        throw EdgeListError(name, 1,
                            "column name " + in_quotes(columns[c]) + " appears twice (columns " +
                                std::to_string(it->second + 1) + " and " + std::to_string(c + 1) + ")");
    }
  }
  if (static_cast<std::int64_t>(lines.size()) - 1 > kMaxNodes)
    throw EdgeListError(name, lines.back().number, "more rows than the 32-bit node range holds");
  const auto P = static_cast<std::int32_t>(lines.size() - 1);
  const auto A = static_cast<std::int32_t>(columns.size());

  ObservedNetwork out;
  out.format = ObservedFormat::matrix;
  out.suppliers = columns;
  out.network.P = P;
  out.network.A = A;
  out.network.offsets.reserve(static_cast<std::size_t>(P) + 1);
  std::unordered_map<std::string_view, std::int64_t> row_line;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const auto& f = lines[k].fields;
    if (f.size() != columns.size() + 1)
      throw EdgeListError(name, lines[k].number,
                          "expected " + std::to_string(columns.size() + 1) + " fields (a row name and " +
                              std::to_string(columns.size()) + " cells), found " + std::to_string(f.size()));
    const auto [it, added] = row_line.try_emplace(f[0], lines[k].number);
    if (!added)
      throw EdgeListError(name, lines[k].number,
                          "row name " + in_quotes(f[0]) + " appears twice (lines " + std::to_string(it->second) +
                              " and " + std::to_string(lines[k].number) + ")");
    out.customers.push_back(f[0]);
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (nonzero_cell(f[c + 1], name, lines[k].number, f[0], columns[c]))
        out.network.partners.push_back(P + 1 + static_cast<std::int32_t>(c));
    out.network.offsets.push_back(static_cast<std::int64_t>(out.network.partners.size()));
  }
  return out;
}

ObservedNetwork read_edge_list(std::string_view text, const std::string& name, const ReadOptions& options) {
  if (!options.P)
    throw EdgeListError(name, 0, "a vandrel edge list (header line \"P  A\") carries no sizes: give the number of customers");
  ObservedNetwork out;
  out.format = ObservedFormat::edge_list;
  out.network = parse_edge_list_text(text, name, *options.P, options.A);
  const std::int32_t P = out.network.P;
  out.customers.reserve(static_cast<std::size_t>(P));
  for (std::int32_t i = 1; i <= P; ++i) out.customers.push_back(std::to_string(i));
  out.suppliers.reserve(static_cast<std::size_t>(out.network.A));
  for (std::int32_t s = 1; s <= out.network.A; ++s)
    out.suppliers.push_back(std::to_string(static_cast<std::int64_t>(P) + s));
  return out;
}

}  // namespace

std::string_view format_name(ObservedFormat format) {
  switch (format) {
    case ObservedFormat::detect: return "detect";
    case ObservedFormat::edge_list: return "edge-list";
    case ObservedFormat::pairs: return "pairs";
    case ObservedFormat::matrix: return "matrix";
  }
  return "detect";
}

std::optional<ObservedFormat> parse_format(std::string_view name) {
  for (const auto f : {ObservedFormat::detect, ObservedFormat::edge_list, ObservedFormat::pairs, ObservedFormat::matrix})
    if (format_name(f) == name) return f;
  return std::nullopt;
}

ObservedNetwork read_observed_text(std::string_view text, const std::string& name, const ReadOptions& options) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The format is told from the first two lines.
  const std::size_t first_end = text.find('\n');
  const std::vector<std::string_view> first_lines = detail::text_lines(
      first_end == std::string_view::npos ? text : text.substr(0, text.find('\n', first_end + 1)));
  if (first_lines.empty()) throw EdgeListError(name, 1, "empty file");

  ObservedFormat format = options.format;
  if (format == ObservedFormat::detect && is_edge_list_header(first_lines[0])) format = ObservedFormat::edge_list;
  // A run's csv table holds many networks, not the one observed: read as a
  // matrix it would be nonsense.
  std::string_view first_line = first_lines[0];
  if (!first_line.empty() && first_line.back() == '\r') first_line.remove_suffix(1);
  if (format == ObservedFormat::detect && first_line == "replicate,customer,supplier") {
    throw EdgeListError(name, 1,
                        "a csv table of a run's replicates (replicate,customer,supplier), not one observed network; "
                        "give one replicate's edge list or matrix (--format edges or matrix), or its rows as pairs");
  }
  if (format == ObservedFormat::edge_list) return read_edge_list(text, name, options);

  char separator = ',';
  if (first_lines[0].find('\t') != std::string_view::npos ||
      (first_lines[0].find(',') == std::string_view::npos && first_lines.size() > 1 &&
       first_lines[1].find('\t') != std::string_view::npos))
    separator = '\t';
  const std::vector<detail::DelimitedLine> lines = detail::split_delimited(text, separator, name);
  if (lines.empty()) throw EdgeListError(name, 1, "empty file");

  if (format == ObservedFormat::detect) {
    const auto& head = lines[0].fields;
    const bool wider_rows = lines.size() > 1 && lines[1].fields.size() == head.size() + 1;
    if (head[0].empty() || wider_rows || head.size() >= 3)
      format = ObservedFormat::matrix;
    else if (head.size() == 2)
      format = ObservedFormat::pairs;
    else
      throw EdgeListError(name, 1,
                          "cannot tell the format: one field on the first line (a vandrel edge list starts with "
                          "\"P  A\"; pairs and matrices are split by commas or tabs)");
  }
  if (format == ObservedFormat::pairs) return read_pairs(lines, name, options.header);
  return read_matrix(lines, name);
}

ObservedNetwork read_observed(const std::filesystem::path& path, const ReadOptions& options) {
  // Compressed files (gzip, zstd) read as their contents.
  return read_observed_text(read_whole_file(path), path.string(), options);
}

}  // namespace vandrel::analysis
