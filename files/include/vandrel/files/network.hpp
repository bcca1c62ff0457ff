#pragma once
// A bipartite network as the measures and pictures read it: customers
// 1..P, suppliers P+1..P+A, and each customer's links in the order they
// were made. Repeated links (the same customer-supplier pair more than
// once) are kept; the measures decide whether they count once or every
// time.

#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/files/memory_gate.hpp"

namespace vandrel::analysis {

// Read-only view in compressed-row form: customer i (1..P) holds the
// partners partners[offsets[i-1] .. offsets[i]), node numbers P+1..P+A.
// offsets has P+1 entries, offsets[0] == 0 and offsets[P] == the number of
// links. Anything that owns its links this way (the simulation, a parsed
// file) can be measured without copying.
struct NetworkView {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::span<const std::int64_t> offsets;
  std::span<const std::int32_t> partners;

  std::int64_t links() const { return offsets.empty() ? 0 : offsets.back(); }
  std::span<const std::int32_t> partners_of(std::int32_t customer) const {
    const auto i = static_cast<std::size_t>(customer);
    return partners.subspan(static_cast<std::size_t>(offsets[i - 1]),
                            static_cast<std::size_t>(offsets[i] - offsets[i - 1]));
  }
};

// Throws std::invalid_argument unless the view is consistent: offsets of
// size P+1, starting at 0, non-decreasing, ending at partners.size(), and
// every partner in P+1..P+A. Cheap (one pass), so callers that build views
// by hand can check them before measuring.
void check_view(const NetworkView& view);

// The same checks less the partners' range: for code that reads every
// partner anyway and checks each as it goes, throwing the message of
// check_view (partner_outside_view()), so that the partners are not read
// one more time.
void check_view_offsets(const NetworkView& view);
[[noreturn]] void partner_outside_view();

// An owning network; view() is valid while the EdgeList lives and is not
// modified.
struct EdgeList {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::vector<std::int64_t> offsets{0};
  std::vector<std::int32_t> partners;

  NetworkView view() const { return {P, A, offsets, partners}; }
};

// Builds an EdgeList from (customer, supplier node) pairs in any order:
// links are grouped by customer, and a customer's links keep the order in
// which they appear. Throws std::invalid_argument for a pair outside the
// ranges.
EdgeList make_edge_list(std::int32_t P, std::int32_t A,
                        std::span<const std::pair<std::int32_t, std::int32_t>> links);

// A malformed edge-list file. what() reads "FILE:LINE: problem" (or
// "FILE: problem" when no line is involved, such as a file that cannot be
// opened); the parts are kept for callers that format their own message.
class EdgeListError : public std::runtime_error {
 public:
  EdgeListError(std::string file, std::int64_t line, std::string problem);
  const std::string& file() const { return file_; }
  std::int64_t line() const { return line_; }  // 0 when no line is involved
  const std::string& problem() const { return problem_; }

 private:
  std::string file_;
  std::int64_t line_;
  std::string problem_;
};

// A well-formed file whose network needs more memory than this process can
// have (links, the P + 1 row offsets). what() reads "FILE: problem". Kept
// apart from EdgeListError: the file is fine, the machine is not enough.
// A std::bad_alloc, so that whoever reports running out of memory reports
// this too.
class EdgeListTooLarge : public std::bad_alloc {
 public:
  explicit EdgeListTooLarge(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Reads an edge-list file: a header line "P  A", then one line per link,
// "customer   supplier" in node numbers. The header carries no sizes, so
// the caller gives P; A is the largest supplier number minus P unless
// given, and then supplier numbers above P + A are rejected.
//
// Accepted beyond what vandrel writes, for files made by hand: CR LF line
// ends, any run of spaces or tabs between and around the numbers (also in
// the header), leading zeros, a missing line end on the last line, blank
// lines at the end of the file, and link lines in any order (grouped by
// customer, each customer's links kept in file order).
//
// Rejected with the line number: an empty file, a first line that is not
// the header, a missing or extra column, anything but digits in a number,
// a customer outside 1..P, a supplier number <= P (or > P + A), a number
// beyond the 32-bit node range, and a blank line followed by more links.
// A first line holding anything but blanks and the letters P and A is
// refused as soon as that byte is read, so a binary file costs one read.
//
// Memory follows what the file holds: 4 bytes per link while reading (8
// for links out of customer order), then the P + 1 row offsets. The file
// is read in pieces of 128 KiB, never whole, and a line is at most 1 MiB.
// Throws EdgeListTooLarge when that memory cannot be had, or when the
// memory gate (memory_gate.hpp) says the network, or the offsets of P
// alone, cannot fit the room this process has: such a P is refused before
// anything is read.
EdgeList parse_edge_list(const std::filesystem::path& path, std::int32_t P,
                         std::optional<std::int32_t> A = std::nullopt);

// The same, on the contents of a file already in memory; `name` is used in
// the error messages.
EdgeList parse_edge_list_text(std::string_view text, const std::string& name, std::int32_t P,
                              std::optional<std::int32_t> A = std::nullopt);

// The parser behind both, for bytes that arrive in pieces (a decompressor,
// a pipe): feed() the bytes in order, split anywhere, then finish(). The
// result and every error are those of parse_edge_list_text on the whole.
class EdgeListReader {
 public:
  EdgeListReader(std::string name, std::int32_t P, std::optional<std::int32_t> A = std::nullopt);
  // Optional: the number of bytes to come, when known, so that the links
  // find their room at once.
  void expect_bytes(std::uint64_t bytes);
  void feed(std::string_view bytes);
  EdgeList finish();

 private:
  void feed_unguarded(std::string_view bytes);
  EdgeList finish_unguarded();
  const char* whole_lines(const char* p, const char* end, const char* readable);
  void line(std::string_view text);
  void add_out_of_order(std::int32_t c, std::int32_t s);
  [[noreturn]] void fail(std::int64_t line, const std::string& problem) const;
  [[noreturn]] void too_large() const;
  [[noreturn]] void too_long() const;
  void check_memory() const;

  std::string name_;
  std::int32_t P_;
  std::optional<std::int32_t> A_;
  std::int64_t top_;  // largest supplier number accepted
  std::int64_t line_no_ = 0;
  std::int64_t first_blank_ = 0;  // a blank line not yet followed by a link
  std::int64_t max_supplier_;
  bool any_bytes_ = false;
  std::string carry_;  // a line not yet ended by the bytes fed so far
  std::vector<std::int32_t> partners_;
  // While customers come in non-decreasing order (as vandrel writes them),
  // each one's links are a run of partners_: (customer, first index).
  // From the first customer out of order on, every link's customer is kept.
  std::vector<std::pair<std::int32_t, std::int64_t>> runs_;
  std::vector<std::int32_t> customers_;
  bool grouped_ = true;
  MemoryGate gate_;
};

}  // namespace vandrel::analysis
