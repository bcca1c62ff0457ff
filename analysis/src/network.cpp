/*
 * Turns edge-list text into links grouped by customer, and checks views that use the same layout.
 * A file is read whole, its lines are checked and collected as pairs, and the pairs are then
 * sorted into an offsets array and a partners array. Customers are numbered 1..P and suppliers
 * P+1..P+A throughout. Problems in a file are reported as EdgeListError with the file and, where
 * there is one, the line; bad arguments to the view check and the list builder give
 * std::invalid_argument.
 */
#include "vandrel/analysis/network.hpp"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace vandrel::analysis {

namespace {

// Node numbers are stored in 32 bits, so sums such as P + A are formed in 64 bits before they are
// compared with this.
constexpr std::int64_t kMaxNode = std::numeric_limits<std::int32_t>::max();

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits a line into blank-separated fields, at most `limit` + 1 of them
// (one more than wanted is enough to report "extra column").
std::vector<std::string_view> fields(std::string_view line, std::size_t limit) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // With limit 2 the line "1 5 7 9" yields 1, 5 and 7 and stops; the callers need only see that
  // there are more than two.
  while (out.size() <= limit) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos == line.size()) break;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    out.push_back(line.substr(start, pos - start));
  }
  return out;
}

// Makes file text fit for a one-line message: bytes outside printable ASCII become \x and two hex
// digits, so a tab shows as \x09. The cast to unsigned char keeps bytes from 0x80 up from turning
// negative and indexing before `hex`.
std::string quoted(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

// The order of the checks matters: P is known to be non-negative before it is turned into a size,
// and the size before offsets[0] is read. Offsets that start at 0, never decrease and end at the
// partner count keep each customer's slice inside `partners`.
void check_view(const NetworkView& v) {
  if (v.P < 0 || v.A < 0) throw std::invalid_argument("network view: negative P or A");
  if (v.offsets.size() != static_cast<std::size_t>(v.P) + 1)
    throw std::invalid_argument("network view: offsets must have P + 1 entries");
  if (v.offsets[0] != 0) throw std::invalid_argument("network view: offsets[0] must be 0");
  for (std::size_t i = 1; i < v.offsets.size(); ++i)
    if (v.offsets[i] < v.offsets[i - 1]) throw std::invalid_argument("network view: offsets decrease");
  if (v.offsets.back() != static_cast<std::int64_t>(v.partners.size()))
    throw std::invalid_argument("network view: offsets[P] must equal the number of partners");
  // Formed in 64 bits so that P + 1 cannot overflow. With A = 0 the range is empty and any partner
  // is refused.
  const std::int64_t lo = std::int64_t{v.P} + 1;
  const std::int64_t hi = std::int64_t{v.P} + v.A;
  for (const std::int32_t s : v.partners)
    if (s < lo || s > hi) throw std::invalid_argument("network view: partner outside P+1..P+A");
}

EdgeList make_edge_list(std::int32_t P, std::int32_t A,
                        std::span<const std::pair<std::int32_t, std::int32_t>> links) {
  if (P < 0 || A < 0 || std::int64_t{P} + A > kMaxNode)
    throw std::invalid_argument("edge list: P and A must be >= 0 with P + A in the 32-bit range");
  EdgeList e;
  e.P = P;
  e.A = A;
  e.offsets.assign(static_cast<std::size_t>(P) + 1, 0);
  for (const auto& [c, s] : links) {
    if (c < 1 || c > P) throw std::invalid_argument("edge list: customer outside 1..P");
    if (std::int64_t{s} <= P || std::int64_t{s} > std::int64_t{P} + A)
      throw std::invalid_argument("edge list: supplier outside P+1..P+A");
    // Counted at index c, not c - 1, so that the running sum below leaves customer c's links at
    // offsets[c - 1] up to offsets[c].
    ++e.offsets[static_cast<std::size_t>(c)];
  }
  for (std::size_t i = 1; i < e.offsets.size(); ++i) e.offsets[i] += e.offsets[i - 1];
  // Stable counting sort by customer: each customer's links stay in the
  // order given, which is the order the model made them in.
  std::vector<std::int64_t> next(e.offsets.begin(), e.offsets.end() - 1);
  e.partners.resize(links.size());
  // For P = 3, A = 2 and links (2,4), (1,5), (2,5) the offsets are 0, 1, 3, 3 and `next` starts at
  // 0, 1, 3, so `partners` becomes 5, 4, 5. Repeated links are kept.
  for (const auto& [c, s] : links)
    e.partners[static_cast<std::size_t>(next[static_cast<std::size_t>(c) - 1]++)] = s;
  return e;
}

EdgeListError::EdgeListError(std::string file, std::int64_t line, std::string problem)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + problem),
      file_(std::move(file)),
      line_(line),
      problem_(std::move(problem)) {}

// The header holds only the letters P and A, not numbers: P comes from the caller, and A too or
// else from the highest supplier number found.
EdgeList parse_edge_list_text(std::string_view text, const std::string& name, std::int32_t P,
                              std::optional<std::int32_t> A) {
  if (P < 0) throw EdgeListError(name, 0, "P must be 0 or more");
  if (A && *A < 0) throw EdgeListError(name, 0, "A must be 0 or more");
  if (A && std::int64_t{P} + *A > kMaxNode)
    throw EdgeListError(name, 0, "P + A is beyond the 32-bit node range");
  if (text.empty()) throw EdgeListError(name, 1, "empty file: expected the header line \"P  A\"");

  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  std::int64_t line_no = 0;
  std::int64_t first_blank = 0;  // line number of a blank line not yet followed by a link
  // Starts at P, so a file without links gives A = 0.
  std::int64_t max_supplier = P;
  std::size_t pos = 0;

  // Digits are checked first because from_chars would accept a minus sign. The bound of kMaxNode
  // makes the later casts to 32 bits exact.
  auto number = [&](std::string_view field, const char* what) -> std::int64_t {
    for (const char c : field)
      if (c < '0' || c > '9')
        throw EdgeListError(name, line_no,
                            std::string(what) + " " + quoted(field) +
                                " is not a whole number (only the digits 0-9 are allowed)");
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size() || value > kMaxNode)
      throw EdgeListError(name, line_no,
                          std::string(what) + " " + quoted(field) + " is beyond the 32-bit node range");
    return value;
  };

  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line_no == 1) {
      const auto f = fields(line, 2);
      if (f.size() == 2 && f[0] == "P" && f[1] == "A") continue;
      throw EdgeListError(name, 1, "missing header: the first line must be \"P  A\", found " + quoted(line));
    }
    const auto f = fields(line, 2);
    if (f.empty()) {
      // Blank lines are allowed at the end of the file, so one is only remembered here and becomes
      // an error once a non-blank line follows.
      if (first_blank == 0) first_blank = line_no;
      continue;
    }
    if (first_blank != 0) {
      line_no = first_blank;
      throw EdgeListError(name, line_no, "blank line between link lines");
    }
    if (f.size() == 1)
      throw EdgeListError(
          name, line_no,
          "missing column: expected a customer number and a supplier number, found " + quoted(line));
    if (f.size() > 2)
      throw EdgeListError(
          name, line_no,
          "extra column: expected a customer number and a supplier number only, found " + quoted(line));
    const std::int64_t c = number(f[0], "customer number");
    const std::int64_t s = number(f[1], "supplier number");
    if (c < 1 || c > P)
      throw EdgeListError(
          name, line_no,
          "customer number " + std::to_string(c) + " is outside 1..P = 1.." + std::to_string(P));
    if (s <= P)
      throw EdgeListError(name, line_no,
                          "supplier number " + std::to_string(s) + " is not above P = " + std::to_string(P) +
                              " (suppliers are numbered P+1..P+A)");
    if (A && s > std::int64_t{P} + *A)
      throw EdgeListError(name, line_no,
                          "supplier number " + std::to_string(s) +
                              " is above P + A = " + std::to_string(std::int64_t{P} + *A));
    if (s > max_supplier) max_supplier = s;
    links.emplace_back(static_cast<std::int32_t>(c), static_cast<std::int32_t>(s));
  }

  // With P = 3 and 5 as the highest supplier, A is 2.
  const std::int32_t a = A ? *A : static_cast<std::int32_t>(max_supplier - P);
  return make_edge_list(P, a, links);
}

EdgeList parse_edge_list(const std::filesystem::path& path, std::int32_t P, std::optional<std::int32_t> A) {
  const std::string name = path.string();
  std::error_code ec;
  // Asked first because some platforms let a directory be opened as a stream. If the query itself
  // fails it gives false, and the open below decides.
  if (std::filesystem::is_directory(path, ec)) throw EdgeListError(name, 0, "is a directory, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EdgeListError(name, 0, "cannot open the file");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw EdgeListError(name, 0, "read error");
  return parse_edge_list_text(buffer.view(), name, P, A);
}

}  // namespace vandrel::analysis
