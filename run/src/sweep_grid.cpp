/*
 * Reads a sweep's grid from CSV text into numbered points and names the folder of each. parse_grid
 * takes the first line that is not blank as the header and checks each later one against it; the
 * first problem throws a UsageError, and those found in a line name the source and the line.
 * read_grid only loads a file and passes its text on. Folder names are built from P, A and L
 * alone, so two rows with the same three values are refused.
 */
#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

#include "vandrel/run/errors.hpp"
#include "vandrel/run/sweep.hpp"

namespace vandrel::run {

namespace {

// Blanks go first and then one pair of quotes, so blanks inside the quotes stay. Dropping '\r' at
// the end lets files with CRLF line ends be read.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// A comma ends a field even between quotes, because trim takes the quotes off only afterwards. A
// comma at the end of the line gives one more, empty field.
std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = line.find(',', pos);
    fields.emplace_back(trim(line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return fields;
}

// from_chars reports a value that T cannot hold, so 2147483648 is refused for an int32_t and does
// not wrap around.
template <typename T>
bool whole(std::string_view s, T& out) {
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
}

constexpr const char* kKnown[] = {"P", "A", "L", "replicates", "seed", "libc"};

}  // namespace

Grid parse_grid(std::string_view text, const std::string& source) {
  // Removes a UTF-8 byte order mark, which would otherwise become part of the first column's name
  // and make it unknown.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Grid grid;
  // Finding cells by column name lets the header list its columns in any order.
  std::map<std::string, std::size_t> column_of;
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> row_of_point;
  std::size_t pos = 0;
  std::int64_t line_number = 0;
  std::int32_t row = 0;
  auto where = [&] { return "grid \"" + source + "\", line " + std::to_string(line_number) + ": "; };
  while (pos < text.size()) {
    // A last line without a line end gives npos, which min turns into the end of the text; `pos`
    // then lands beyond it and the loop ends.
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Counts blank lines too, so messages give the line as an editor shows it. `row` counts only
    // points, and it is the number that --task takes.
    ++line_number;
    if (trim(line).empty()) continue;
    std::vector<std::string> fields = split(line);
    if (grid.columns.empty()) {
      for (std::size_t c = 0; c < fields.size(); ++c) {
        const std::string& name = fields[c];
        if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) {
          throw UsageError(where() + "unknown column \"" + name +
                           "\" (a grid has the columns P, A, L and optionally replicates, seed, libc)");
        }
        if (!column_of.emplace(name, c).second) throw UsageError(where() + "column \"" + name + "\" appears twice");
      }
      for (const char* needed : {"P", "A", "L"}) {
        if (column_of.count(needed) == 0) throw UsageError(where() + "the header has no column \"" + needed + "\"");
      }
      grid.columns = std::move(fields);
      continue;
    }
    if (fields.size() != grid.columns.size()) {
      throw UsageError(where() + "expected " + std::to_string(grid.columns.size()) + " fields, found " +
                       std::to_string(fields.size()));
    }
    GridPoint p;
    p.row = ++row;
    // Gives null when the grid lacks the column and an empty string when the cell is empty; both
    // leave the point's optional value unset. The pointer leads into `fields`, so it must not be
    // used after the move below.
    auto cell = [&](const char* name) -> const std::string* {
      const auto it = column_of.find(name);
      return it == column_of.end() ? nullptr : &fields[it->second];
    };
    auto size = [&](const char* name, std::int32_t& out) {
      const std::string& v = fields[column_of.at(name)];
      if (whole(v, out) && out >= 0) return;
      // Digits beyond the 32-bit range are a size too large, not a negative one.
      const bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
      if (digits) {
        throw UsageError(where() + name + " is " + v + ", too large: a size is at most " +
                         std::to_string(std::numeric_limits<std::int32_t>::max()));
      }
      throw UsageError(where() + name + " must be a whole number of at least 0, got \"" + v + "\"");
    };
    size("P", p.P);
    size("A", p.A);
    size("L", p.L);
    if (const std::string* v = cell("replicates"); v && !v->empty()) {
      std::int32_t n = 0;
      if (!whole(*v, n) || n < 1 || n > 1000000000) {
        throw UsageError(where() + "replicates must be a count from 1 to 1000000000, got \"" + *v + "\"");
      }
      p.replicates = n;
    }
    if (const std::string* v = cell("seed"); v && !v->empty()) {
      std::int64_t t = 0;
      if (!whole(*v, t)) {
        // As with the sizes, digits that do not fit get a message about the range and other text a
        // message about the form. The sign is cut off first, since a seed may be negative.
        const std::string_view digits = std::string_view(*v).substr(v->starts_with('-') ? 1 : 0);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
          throw UsageError(where() + "seed is " + *v + ", beyond the seeds there are (-9223372036854775808 to " +
                           "9223372036854775807)");
        }
        throw UsageError(where() + "seed must be a whole number, got \"" + *v + "\"");
      }
      p.seed = t;
    }
    if (const std::string* v = cell("libc"); v && !v->empty()) {
      p.libc = parse_flavour(*v);
      if (!p.libc) throw UsageError(where() + "libc must be gnu or windows, got \"" + *v + "\"");
    }
    // emplace keeps an entry that is already there, so `at` leads to the earlier row. The numbers
    // are compared and not their text: 010 and 10 are the same size.
    const auto [at, fresh] = row_of_point.emplace(std::make_tuple(p.P, p.A, p.L), p.row);
    if (!fresh) {
      throw UsageError(where() + "row " + std::to_string(p.row) + " has the same P, A and L as row " +
                       std::to_string(at->second) + ", so both would be written to " + point_folder(p) +
                       "; give each point of a sweep once");
    }
    // Comes last because the checks above still read `fields`. The cells are kept as trimmed text
    // for merge_sweep, which repeats them in its table.
    p.cells = std::move(fields);
    grid.points.push_back(std::move(p));
  }
  if (grid.columns.empty()) throw UsageError("grid \"" + source + "\" is empty: it has no header line");
  // With this check, a grid that is returned has at least one point.
  if (grid.points.empty()) throw UsageError("grid \"" + source + "\" has a header but no points");
  return grid;
}

Grid read_grid(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read the grid \"" + path.string() + "\"");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_grid(text.str(), path.string());
}

// sweep writes to this folder and merge_sweep looks for it again, so a change to the form would
// hide the points of sweeps already made.
std::string point_folder(const GridPoint& point) {
  return "P" + std::to_string(point.P) + "-A" + std::to_string(point.A) + "-L" + std::to_string(point.L);
}

}  // namespace vandrel::run
