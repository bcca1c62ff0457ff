/*
 * Turns a matrix given as a list of cells into a network in compressed row form, where `partners`
 * holds the links of all rows one after another and `offsets` says where each row begins. The
 * cells are first checked as a whole, then the memory for the result is estimated and compared
 * with the room there is, and only then is anything of that size allocated. Checking and filling
 * both take a cell's number of links from the same function, so the counted and the written links
 * agree. Refusals are thrown as exceptions that begin with the caller's `name`.
 */
#include "vandrel/files/cells.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "vandrel/platform/memory_limit.hpp"

namespace vandrel::analysis {

namespace {

// Node numbers are stored as 32-bit integers, so this bounds P + A; it is 64-bit itself so that
// comparisons and sums with it are made without wrapping.
constexpr std::int64_t kMaxNode = std::numeric_limits<std::int32_t>::max();

std::string shown(double v) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

[[noreturn]] void refuse(const std::string& name, std::int64_t row, std::int64_t column, const std::string& why) {
  throw std::invalid_argument(name + ": row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
                              " (counted from 1) " + why);
}

// Rows and columns are each bounded before their sum is compared, so the later casts of P and A to
// 32 bits lose nothing.
void check_sizes(const CellWeb& web, const std::string& name) {
  if (web.row.size() != web.column.size() || web.row.size() != web.value.size())
    throw std::invalid_argument(name + ": the cells' rows, columns and values differ in number");
  if (web.rows < 0 || web.columns < 0 || web.rows > kMaxNode || web.columns > kMaxNode ||
      web.rows + web.columns > kMaxNode) {
    throw std::invalid_argument(name + ": P + A may be at most 2147483647, since nodes are numbered 1 to P + A; got P = " +
                                std::to_string(web.rows) + ", A = " + std::to_string(web.columns));
  }
}

}  // namespace

// Returns the reason a value cannot be a cell, or nothing if it can. NaN and infinities are
// refused in both modes; without counts any other value passes, so -0.5 is accepted there but
// refused with counts.
std::optional<std::string> cell_refusal(double value, bool counts) {
  if (std::isnan(value)) return std::string("holds NA or NaN, which is no number of links");
  if (std::isinf(value)) return "holds " + shown(value) + ", which is no number of links";
  if (counts && value < 0) return "holds " + shown(value) + ", a negative number of links";
  if (counts && value != std::floor(value))
    return "holds " + shown(value) + ", which is no whole number of links (with counts a cell is its pair's links)";
  if (counts && value > static_cast<double>(kMaxNode))
    return "holds " + shown(value) + ", more links than one pair may have (at most 2147483647)";
  return std::nullopt;
}

// Expects a value that cell_refusal accepted, since casting NaN or a value out of range to an
// integer is undefined. For 3.0 it gives 3 with counts and 1 without.
std::int64_t cell_links(double value, bool counts) {
  if (value == 0.0) return 0;
  return counts ? static_cast<std::int64_t>(value) : 1;
}

// Without counts a cell given twice is counted twice here, so the totals are an upper bound on the
// links that network_of_cells keeps.
CellTotals check_cells(const CellWeb& web, bool counts, const std::string& name) {
  check_sizes(web, name);
  CellTotals totals;
  for (std::size_t k = 0; k < web.value.size(); ++k) {
    const std::int64_t r = web.row[k], c = web.column[k];
    if (r < 0 || r >= web.rows || c < 0 || c >= web.columns) {
      refuse(name, r, c, "is outside the " + std::to_string(web.rows) + " x " + std::to_string(web.columns) + " matrix");
    }
    if (const auto why = cell_refusal(web.value[k], counts)) refuse(name, r, c, *why);
    const std::int64_t links = cell_links(web.value[k], counts);
    // A zero cell is no link, but its position has been checked all the same.
    if (links == 0) continue;
    ++totals.cells;
    // Each cell adds at most 2^31 - 1, so the sum cannot wrap before it
    // passes any memory there is; it stops growing there.
    totals.links = std::min(totals.links + links, std::numeric_limits<std::int64_t>::max() / 2);
  }
  return totals;
}

// Eight bytes for each of the P + 1 offsets and four for each link: P = 2 with 3 links needs 24 +
// 12 = 36 bytes. Negative arguments count as 0.
std::uint64_t network_bytes(std::int64_t P, std::int64_t links) {
  return 8 * (static_cast<std::uint64_t>(std::max<std::int64_t>(P, 0)) + 1) +
         4 * static_cast<std::uint64_t>(std::max<std::int64_t>(links, 0));
}

EdgeList network_of_cells(const CellWeb& web, bool counts, const std::string& name) {
  const CellTotals totals = check_cells(web, counts, name);
  const std::uint64_t need = network_bytes(web.rows, totals.links);
  const platform::MemoryRoom room = platform::memory_room();
  // A room of 0 bytes skips this check. It has to come before the allocations below.
  if (room.bytes > 0 && need > room.bytes) {
    throw EdgeListTooLarge(name + ": not enough memory for its network (P = " + std::to_string(web.rows) + ", " +
                           std::to_string(totals.links) + " links): it needs about " + platform::gibibytes(need) +
                           "; " + room.what);
  }
  const auto P = static_cast<std::int32_t>(web.rows);
  EdgeList e;
  e.P = P;
  e.A = static_cast<std::int32_t>(web.columns);
  // Rows by counting: offsets[i + 1] first counts row i's links, then the
  // prefix sums make it the end of row i. Filling each row backwards from
  // its end while visiting the cells backwards keeps the cells' order
  // within a row, and leaves offsets[i + 1] at the start of row i.
  e.offsets.assign(static_cast<std::size_t>(P) + 1, 0);
  for (std::size_t k = 0; k < web.value.size(); ++k)
    e.offsets[static_cast<std::size_t>(web.row[k]) + 1] += cell_links(web.value[k], counts);
  for (std::size_t i = 1; i < e.offsets.size(); ++i) e.offsets[i] += e.offsets[i - 1];
  e.partners.resize(static_cast<std::size_t>(e.offsets.back()));
  for (std::size_t k = web.value.size(); k-- > 0;) {
    std::int64_t& end = e.offsets[static_cast<std::size_t>(web.row[k]) + 1];
    // Columns are numbered after the rows: with P = 3, column 0 becomes node 4.
    const auto partner = static_cast<std::int32_t>(P + 1 + web.column[k]);
    for (std::int64_t n = cell_links(web.value[k], counts); n > 0; --n)
      e.partners[static_cast<std::size_t>(--end)] = partner;
  }
  // The filling left row i's start one place too high, so all starts move down by one. Links in
  // rows 0, 1, 0 give offsets 0, 2, 3 after the sums, 0, 0, 2 after filling and 0, 2, 3 again
  // here.
  for (std::size_t i = 0; i + 1 < e.offsets.size(); ++i) e.offsets[i] = e.offsets[i + 1];
  e.offsets.back() = static_cast<std::int64_t>(e.partners.size());
  // Each row in the order of its columns; without counts a cell given
  // twice is still one link.
  std::size_t out = 0;
  for (std::size_t i = 0; i + 1 < e.offsets.size(); ++i) {
    const auto begin = e.partners.begin() + static_cast<std::ptrdiff_t>(e.offsets[i]);
    const auto end = e.partners.begin() + static_cast<std::ptrdiff_t>(e.offsets[i + 1]);
    std::sort(begin, end);
    const auto kept = counts ? end : std::unique(begin, end);
    // Both old bounds of row i were read above, so its offset can now be overwritten; offsets[i +
    // 1] keeps its old value until the next turn. `out` never passes the row's old start, so rows
    // only move towards the front: without counts, rows {4, 4} and {5} with offsets 0, 2, 3 become
    // {4} and {5} with offsets 0, 1, 2.
    e.offsets[i] = static_cast<std::int64_t>(out);
    out = static_cast<std::size_t>(std::move(begin, kept, e.partners.begin() + static_cast<std::ptrdiff_t>(out)) -
                                   e.partners.begin());
  }
  e.offsets.back() = static_cast<std::int64_t>(out);
  e.partners.resize(out);
  return e;
}

}  // namespace vandrel::analysis
