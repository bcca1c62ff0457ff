/*
 * Reads a csv table of links and hands each replicate's network to a callback as soon as its rows
 * end. feed cuts arbitrary pieces into lines, line checks one row and collects its link, and emit
 * turns the collected links into an EdgeList. A replicate is known to be complete only when
 * another one starts or the input ends, so finish must follow the last feed or the last network is
 * lost.
 */
#include "vandrel/files/run_files.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network_forms.hpp"
#include "vandrel/files/input.hpp"

namespace vandrel::analysis {

namespace {

constexpr std::string_view kTableHeader = "replicate,customer,supplier";

// A whole number in 0..max, the whole of `field`.
std::optional<std::int64_t> number(std::string_view field, std::int64_t max) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  // The empty test comes first because field[0] needs a character. from_chars would accept a minus
  // sign, so "-0" is refused here; a number too large for 64 bits fails through `ec`.
  if (field.empty() || field[0] == '-' || field[0] == '+' || ec != std::errc() || end != field.data() + field.size() ||
      v > max) {
    return std::nullopt;
  }
  return v;
}

std::string shown(std::string_view text) {
  std::string s(text.substr(0, 40));
  if (text.size() > 40) s += "...";
  return "'" + s + "'";
}

constexpr std::int64_t kNodeMax = 2147483647;

}  // namespace

namespace detail {

LinkTableReader::LinkTableReader(std::string name, std::int32_t P, std::optional<std::int32_t> A,
                                 std::function<void(std::int32_t, EdgeList&&)> each)
    : name_(std::move(name)),
      P_(P),
      A_(A),
      each_(std::move(each)),
      max_supplier_(A ? std::int64_t{P} + *A : kNodeMax) {
  // Each replicate's network has its P + 1 row offsets.
  gate_.check({.customers = static_cast<std::uint64_t>(P) + 1, .bytes_per_link = kLinkBytesPairs}, name_,
              "P = " + std::to_string(P));
}

void LinkTableReader::feed(std::string_view piece) {
  if (!piece.empty()) any_ = true;
  while (!piece.empty()) {
    const auto end = piece.find('\n');
    if (end == std::string_view::npos) {
      // A piece may end in the middle of a line; its start waits in carry_ for the next piece.
      // That line is not counted yet, hence number_ + 1 in the error.
      carry_.append(piece);
      if (carry_.size() > kMaxLine) {
        throw EdgeListError(name_, number_ + 1, "line longer than " + std::to_string(kMaxLine >> 20) +
                                                    " MiB: a csv table's rows are short");
      }
      return;
    }
    if (carry_.empty()) {
      // A line that lies whole within the piece is parsed in place, without a copy.
      line(piece.substr(0, end));
    } else {
      carry_.append(piece.substr(0, end));
      line(carry_);
      carry_.clear();
    }
    piece.remove_prefix(end + 1);
  }
}

void LinkTableReader::finish() {
  if (!carry_.empty()) line(carry_);  // a last line without its line end
  carry_.clear();
  if (!any_) throw EdgeListError(name_, 1, "empty file: a csv table starts with \"" + std::string(kTableHeader) + "\"");
  emit();
}

void LinkTableReader::emit() {
  // Replicates are numbered from 1, so 0 can stand for no rows read: a table with only its header
  // yields no network.
  if (current_ == 0) return;
  // Without a given A, the largest supplier seen decides it: P = 100 and top_ = 130 give A = 30.
  // top_ starts again with each replicate, so A may differ between them.
  const auto a = A_ ? *A_ : static_cast<std::int32_t>(std::max<std::int64_t>(top_ - P_, 0));
  EdgeList network = make_edge_list(P_, a, links_);
  links_.clear();
  done_.insert(current_);
  each_(current_, std::move(network));
}

void LinkTableReader::line(std::string_view line) {
  const std::int64_t no = ++number_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (no == 1) {
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (line != kTableHeader) {
      throw EdgeListError(name_, no, "the first line of a csv table must be \"" + std::string(kTableHeader) +
                                         "\", found " + shown(line));
    }
    return;
  }
  // Blank lines are allowed at the end of the table only. The first one is remembered, and becomes
  // an error at its own line number if a row follows it.
  if (line.find_first_not_of(" \t") == std::string_view::npos) {
    if (blank_ == 0) blank_ = no;
    return;
  }
  if (blank_ != 0) throw EdgeListError(name_, blank_, "blank line inside the table");
  std::string_view field[3];
  std::size_t count = 0;
  // Counting goes on past the third field, so that the error can tell how many there were, but
  // only three are stored.
  for (std::string_view rest = line;; ++count) {
    const auto comma = rest.find(',');
    if (count < 3) field[count] = rest.substr(0, comma);
    if (comma == std::string_view::npos) {
      ++count;
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  if (count != 3) {
    throw EdgeListError(name_, no, "expected 3 fields (replicate,customer,supplier), found " + std::to_string(count) +
                                       ": " + shown(line));
  }
  const auto r = number(field[0], kNodeMax);
  const auto c = number(field[1], kNodeMax);
  const auto s = number(field[2], kNodeMax);
  if (!r || !c || !s) {
    const int bad = !r ? 0 : !c ? 1 : 2;
    static constexpr const char* kWhat[] = {"replicate", "customer", "supplier"};
    throw EdgeListError(name_, no, std::string(kWhat[bad]) + " " + shown(field[bad]) + " is not a whole number");
  }
  if (*r < 1) throw EdgeListError(name_, no, "replicate 0: replicates are numbered from 1");
  if (*c < 1 || *c > P_) {
    throw EdgeListError(name_, no, "customer " + std::to_string(*c) + " is outside 1..P = 1.." + std::to_string(P_));
  }
  // With P = 100 and A = 30, suppliers 101 to 130 pass.
  if (*s <= P_ || *s > max_supplier_) {
    throw EdgeListError(name_, no, "supplier " + std::to_string(*s) + " is outside P+1.." +
                                       (A_ ? "P+A = " + std::to_string(P_ + 1) + ".." + std::to_string(max_supplier_)
                                           : "(P = " + std::to_string(P_) + ")"));
  }
  // The narrowing loses nothing, since number has already held the value to kNodeMax.
  const auto rep = static_cast<std::int32_t>(*r);
  if (rep != current_) {
    // Replicates may come in any order, 3 before 1 for example, but once one has been handed on,
    // further rows of it cannot be added.
    if (done_.contains(rep)) {
      throw EdgeListError(name_, no, "rows of replicate " + std::to_string(rep) + " again, after those of replicate " +
                                         std::to_string(current_) + ": a replicate's rows must be together");
    }
    // This must come before current_ and top_ change, as emit uses both for the replicate that
    // just ended.
    emit();
    current_ = rep;
    top_ = 0;
  }
  links_.emplace_back(static_cast<std::int32_t>(*c), static_cast<std::int32_t>(*s));
  top_ = std::max(top_, *s);
  // True at every multiple of 65536 links, so the check runs while a large replicate grows but not
  // for each row.
  if ((links_.size() & 0xffff) == 0) {
    gate_.check({.links = links_.size(), .customers = static_cast<std::uint64_t>(P_) + 1,
                 .bytes_per_link = kLinkBytesPairs},
                name_, "replicate " + std::to_string(rep) + ": " + std::to_string(links_.size()) +
                           " links read by line " + std::to_string(no));
  }
}

}  // namespace detail

// `each` runs during the reading, so an error on a later line is thrown after earlier replicates
// were already handed over.
void read_link_table(const std::filesystem::path& path, std::int32_t P, std::optional<std::int32_t> A,
                     const std::function<void(std::int32_t, EdgeList&&)>& each) {
  detail::LinkTableReader reader(path.string(), P, A, each);
  read_in_pieces(path, [&](std::string_view piece) { reader.feed(piece); });
  reader.finish();
}

}  // namespace vandrel::analysis
