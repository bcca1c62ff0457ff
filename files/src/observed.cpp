/*
 * Reads one network, or a series of them, from text whose form is told by the options or its first
 * two lines. look picks the form and separator, and read_form runs the matching reader: edge lists
 * and csv tables take bytes as they come, while pairs and matrices get fields from a
 * FieldSplitter, which calls field for a value and end_line after a line. Pairs and matrices end
 * up as customers 1..P and suppliers P+1..P+A in an EdgeList. Their readers hold their growth
 * against a MemoryGate as they go, and read_all turns a failed allocation into EdgeListTooLarge.
 */
#include "vandrel/files/observed.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "delimited.hpp"
#include "network_forms.hpp"
#include "vandrel/files/memory_gate.hpp"
#include "vandrel/files/real_number.hpp"
#include "vandrel/files/run_files.hpp"

namespace vandrel::analysis {

namespace {

// Node numbers are std::int32_t, and customers and suppliers share one range, so P + A may not go
// beyond this. It is held as 64 bits so that sums can be compared with it before they are
// narrowed.
constexpr std::int64_t kMaxNodes = std::numeric_limits<std::int32_t>::max();
// The look at an input's head that tells its form: its first two lines,
// or this much of them.
constexpr std::size_t kLook = std::size_t{64} << 10;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string in_quotes(std::string_view label) {
  constexpr std::size_t kShown = 60;
  if (label.size() > kShown) return "'" + std::string(label.substr(0, kShown)) + "'...";
  return "'" + std::string(label) + "'";
}

// Accepts what the edge list reader accepts as its first line: P and A with at least one blank
// between them, and blanks allowed around them, so "P  A" passes and "PA" does not. A CR at the
// end is not accepted here; first_line takes it off before.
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
  // The label's number; `added` says whether it is new.
  std::int32_t number(std::string_view label, bool& added) {
    // The number is the count of labels before this one, so labels_[n] is the label numbered n. A
    // label seen before keeps its number and adds nothing to bytes_. Callers keep the count within
    // 32 bits before they call.
    const auto [it, fresh] = index_.try_emplace(std::string(label), static_cast<std::int32_t>(labels_.size()));
    added = fresh;
    if (fresh) {
      labels_.emplace_back(label);
      bytes_ += label.size();
    }
    return it->second;
  }
  const std::int32_t* find(std::string_view label) const {
    const auto it = index_.find(std::string(label));
    return it == index_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return labels_.size(); }
  std::uint64_t bytes() const { return bytes_; }
  std::vector<std::string> take() {
    index_ = {};
    return std::move(labels_);
  }
  // Gives the list for direct change. Erasing from it puts it out of step with index_, so number
  // and find must not be used after that; PairsReader::finish does it only once all lines are
  // read.
  std::vector<std::string>& labels() { return labels_; }

 private:
  std::unordered_map<std::string, std::int32_t> index_;
  std::vector<std::string> labels_;
  std::uint64_t bytes_ = 0;
};

// ---------------------------------------------------------------------------
// Label pairs: one link a line.

class PairsReader {
 public:
  // With no value for header, the first line is kept both as a link and as a possible header, and
  // finish decides which it was once the other lines have been seen.
  PairsReader(std::string name, std::optional<bool> header) : name_(std::move(name)), header_(header) {}

  void field(std::string_view value, std::int64_t line, std::size_t index) {
    (void)line;
    // Fields past the second are dropped here and only counted; end_line refuses the line for
    // them. It also refuses a line with one field, so a value left over from the line before is
    // not used.
    if (index < 2) fields_[index].assign(value);
  }

  void end_line(std::int64_t line, std::size_t fields) {
    if (fields != 2) {
      throw EdgeListError(name_, line, "expected 2 fields (customer, supplier), found " + std::to_string(fields));
    }
    ++lines_;
    if (lines_ == 1) {
      first_line_ = line;
      first_[0] = fields_[0];
      first_[1] = fields_[1];
      // When the header is undecided, neither this test nor the next one holds, and an empty label
      // on the first line is let through for now: finish checks it if the line turns out to be a
      // link.
      if (header_ == true) return;  // told: a header, no link
      if (header_ == false) check_labels(line);
    } else {
      check_labels(line);
      // A header names the columns, so its words are no node's label.
      for (const std::string& f : fields_)
        if (f == first_[0] || f == first_[1]) first_used_ = true;
    }
    if (customers_.size() == kMaxNodes || suppliers_.size() == kMaxNodes) {
      throw EdgeListError(name_, line, "more labels than the 32-bit node range holds");
    }
    bool added = false;
    const std::int32_t c = customers_.number(fields_[0], added);
    const std::int32_t s = suppliers_.number(fields_[1], added);
    links_.emplace_back(c, s);
    if ((links_.size() & 0xfff) == 0) check_memory(line);
  }

  ObservedNetwork finish() {
    ObservedNetwork out;
    out.format = ObservedFormat::pairs;
    if (!header_) {
      // A single line is a link, since no other line could tell it apart. With more lines, it is a
      // header when neither of its words appears again in either column: "buyer,seller" then "a,b"
      // gives a header and one link, while "a,b" then "a,c" gives two links.
      out.header = lines_ > 1 && !first_used_;
      if (out.header) {
        out.guessed_header = {first_[0], first_[1]};
        // The first link and its two labels, which no other line uses, go:
        // they are customer 0 and supplier 0, so every other number moves
        // down by one.
        links_.erase(links_.begin());
        for (auto& [c, s] : links_) {
          --c;
          --s;
        }
        customers_.labels().erase(customers_.labels().begin());
        suppliers_.labels().erase(suppliers_.labels().begin());
      } else if (lines_ > 0) {
        check_labels(first_line_, first_);
      }
    } else {
      out.header = *header_ && lines_ > 0;
    }
    const auto P = static_cast<std::int32_t>(customers_.labels().size());
    const auto A = static_cast<std::int32_t>(suppliers_.labels().size());
    // From indexes counted from 0 to node numbers counted from 1, with suppliers after all
    // customers: for P = 3, customer 0 becomes 1 and supplier 0 becomes 4. P is known only now,
    // which is why links_ held indexes.
    for (auto& [c, s] : links_) {
      c += 1;
      s += P + 1;
    }
    out.network = make_edge_list(P, A, links_);
    links_ = {};
    out.customers = customers_.take();
    out.suppliers = suppliers_.take();
    return out;
  }

 private:
  void check_labels(std::int64_t line) const { check_labels(line, fields_); }
  void check_labels(std::int64_t line, const std::string (&f)[2]) const {
    if (f[0].empty()) throw EdgeListError(name_, line, "empty customer label");
    if (f[1].empty()) throw EdgeListError(name_, line, "empty supplier label");
  }
  void check_memory(std::int64_t line) const {
    gate_.check({.links = links_.size(),
                 .customers = customers_.size(),
                 .labels = customers_.size() + suppliers_.size(),
                 .label_bytes = customers_.bytes() + suppliers_.bytes(),
                 .bytes_per_link = kLinkBytesPairs},
                name_, std::to_string(links_.size()) + " links read by line " + std::to_string(line));
  }

  std::string name_;
  std::optional<bool> header_;
  std::string fields_[2];
  std::string first_[2];
  std::int64_t first_line_ = 0;
  std::int64_t lines_ = 0;
  bool first_used_ = false;
  LabelIndex customers_, suppliers_;
  std::vector<std::pair<std::int32_t, std::int32_t>> links_;  // (customer index, supplier index)
  MemoryGate gate_;
};

// ---------------------------------------------------------------------------
// Incidence matrices: with names (the cell rule), or vandrel's own
// (numbered rows and columns, link counts).

// A whole number in 0..max, the whole of `field`.
std::optional<std::int64_t> whole_number(std::string_view field, std::int64_t max) {
  // std::from_chars takes a minus sign for a signed type, so signs are refused by hand, "-0"
  // included. Leading zeros pass: "007" gives 7. An overflow shows in ec, and trailing characters
  // in end.
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (field.empty() || field[0] == '-' || field[0] == '+' || ec != std::errc() || end != field.data() + field.size() ||
      v > max) {
    return std::nullopt;
  }
  return v;
}

// Fields come one by one, in line order, the first line being the header. In a numbered matrix its
// first supplier gives P, so the size is known at once and rows are checked as they come. In a
// named matrix the header may lack a corner cell, so the second line is held back until its width
// is known, and supplier numbers wait for the row count, which is P. Links are appended to net_
// row by row, so they are grouped by customer without sorting.
class MatrixReader {
 public:
  // `numbered`: vandrel's own matrix, whose P and A must match those given.
  MatrixReader(std::string name, bool numbered, bool counts, std::optional<std::int32_t> P,
               std::optional<std::int32_t> A)
      : name_(std::move(name)), numbered_(numbered), counts_(counts || numbered), P_given_(P), A_given_(A) {}

  void field(std::string_view value, std::int64_t line, std::size_t index) {
    if (line_ != line) begin_line(line);
    if (header_line_ == line) {
      header_field(value, index);
    } else if (!corner_known_) {
      // The second line decides whether the header has a corner: its
      // fields wait until it has ended.
      second_.append(value);
      // Where this field ends in second_: "c1", "0", "1" are kept as "c101" with ends 2, 3, 4, and
      // end_line cuts them apart again.
      second_ends_.push_back(second_.size());
      check_memory(line);
    } else {
      row_field(value, line, index);
    }
  }

  void end_line(std::int64_t line, std::size_t fields) {
    if (line_ != line) begin_line(line);
    if (header_line_ == line) {
      end_header(line, fields);
      return;
    }
    if (!corner_known_) {
      // The width of the second line settles the corner, and with it A_ and columns_, which
      // row_field needs. Only then are the waiting fields replayed, under the same line number, so
      // errors name the right line.
      decide_corner(fields);
      std::size_t from = 0;
      for (std::size_t k = 0; k < second_ends_.size(); ++k) {
        row_field(std::string_view(second_).substr(from, second_ends_[k] - from), line, k);
        from = second_ends_[k];
      }
      second_ = std::string();
      second_ends_ = {};
    }
    end_row(line, fields);
  }

  ObservedNetwork finish(std::int64_t lines) {
    if (header_line_ == 0) throw EdgeListError(name_, 1, "empty file: no incidence matrix");
    // Only a header was read, so there is no row to compare it with: an empty first cell is taken
    // for a corner, and otherwise the first field names a supplier.
    if (!corner_known_) decide_corner(0);
    ObservedNetwork out;
    out.format = ObservedFormat::matrix;
    if (numbered_) {
      // More rows than P_ are refused in row_field, so this finds missing ones. Line rows_ + 2 is
      // where the next row would stand, after the header and the rows read.
      if (rows_ != P_) {
        throw EdgeListError(name_, rows_ + 2, "the header's first supplier is " + std::to_string(P_ + 1) +
                                                  ", so P = " + std::to_string(P_) + " rows are expected, found " +
                                                  std::to_string(rows_));
      }
    } else {
      out.customers = rows_index_.take();
      out.suppliers = std::move(columns_);
      if (rows_ + A_ > kMaxNodes) {
        throw EdgeListError(name_, line_, "P + A = " + std::to_string(rows_ + A_) +
                                              " rows and columns, beyond the 32-bit node range");
      }
      // Column c was stored as c. With 3 rows, column 0 becomes supplier 4 and column 1 supplier
      // 5.
      const auto first = static_cast<std::int32_t>(rows_ + 1);
      for (std::int32_t& s : net_.partners) s += first;
    }
    (void)lines;
    net_.P = static_cast<std::int32_t>(rows_);
    net_.A = static_cast<std::int32_t>(A_);
    out.network = std::move(net_);
    return out;
  }

 private:
  void begin_line(std::int64_t line) {
    line_ = line;
    if (header_line_ == 0) header_line_ = line;
  }

  void header_field(std::string_view value, std::size_t index) {
    if (numbered_) {
      if (index == 0) {
        if (!value.empty()) {
          throw EdgeListError(name_, header_line_,
                              "the first line of an incidence matrix starts with an empty corner cell, found " +
                                  in_quotes(value));
        }
        return;
      }
      const std::int64_t k = static_cast<std::int64_t>(index) - 1;
      const auto s = whole_number(value, kMaxNodes);
      // The first supplier sets P_: for the header ",5,6,7" it is 4, and the columns after it must
      // read on without a gap, 6 then 7. A field that is no number, or one out of turn, is
      // refused.
      if (!s || (k == 0 ? *s < 1 : *s != P_ + 1 + k)) {
        throw EdgeListError(name_, header_line_,
                            "column " + std::to_string(k + 2) + " is named " + in_quotes(value) +
                                (k == 0 ? ", not a supplier number" : ", expected supplier " + std::to_string(P_ + 1 + k)));
      }
      if (k == 0) P_ = *s - 1;
      return;
    }
    if (head_.size() >= static_cast<std::size_t>(kMaxNodes)) {
      throw EdgeListError(name_, header_line_, "more columns than the 32-bit node range holds");
    }
    head_.emplace_back(value);
    label_bytes_ += value.size();
    if (index >= 1 && head_[0].empty()) {
      // A corner for certain: a repeated name is refused as it comes.
      const auto [it, added] = seen_.try_emplace(head_.back(), index);
      if (!added) {
        throw EdgeListError(name_, header_line_,
                            "column name " + in_quotes(value) + " appears twice (columns " + std::to_string(it->second) +
                                " and " + std::to_string(index) + ")");
      }
    }
    if ((head_.size() & 0xfff) == 0) check_memory(header_line_);
  }

  void end_header(std::int64_t line, std::size_t fields) {
    if (!numbered_) return;
    A_ = static_cast<std::int64_t>(fields) - 1;
    corner_known_ = true;
    if (A_given_ && *A_given_ != A_) {
      throw EdgeListError(name_, line, "the matrix has " + std::to_string(A_) + " supplier columns, not A = " +
                                           std::to_string(*A_given_));
    }
    if (P_given_ && *P_given_ != P_) {
      throw EdgeListError(name_, line, "its first supplier is " + std::to_string(P_ + 1) + ", so P = " +
                                           std::to_string(P_) + ", not " + std::to_string(*P_given_));
    }
    // offsets starts with 0, and end_row appends one entry a row, which makes the P + 1 entries an
    // EdgeList has.
    net_.offsets.assign(1, 0);
  }

  // The header has a corner when it is as wide as the rows (R's write.csv
  // writes an empty one; write.table, none).
  void decide_corner(std::size_t second_fields) {
    corner_known_ = true;
    if (numbered_) return;
    // Three header fields over three row fields mean a corner, as in ",s1,s2" over "c1,0,1";
    // "s1,s2" over the same row means none. Any other width also counts as none, and end_row then
    // refuses the row for its number of fields.
    const bool corner = second_fields > 0 ? head_.size() == second_fields : head_[0].empty();
    columns_.assign(std::make_move_iterator(head_.begin() + (corner ? 1 : 0)), std::make_move_iterator(head_.end()));
    head_ = {};
    seen_ = {};
    if (columns_.empty()) throw EdgeListError(name_, header_line_, "the header names no supplier column");
    // The views point into columns_, which must not change while this map is in use. The test in
    // header_field covers only headers with an empty corner, so names are compared here in either
    // case.
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const auto [it, added] = seen.try_emplace(columns_[c], c);
      if (!added) {
        throw EdgeListError(name_, header_line_,
                            "column name " + in_quotes(columns_[c]) + " appears twice (columns " +
                                std::to_string(it->second + 1) + " and " + std::to_string(c + 1) + ")");
      }
    }
    A_ = static_cast<std::int64_t>(columns_.size());
    net_.offsets.assign(1, 0);
  }

  void row_field(std::string_view value, std::int64_t line, std::size_t index) {
    if (index == 0) {
      ++rows_;
      if (numbered_) {
        if (rows_ > P_) {
          throw EdgeListError(name_, line, "more rows than the P = " + std::to_string(P_) +
                                               " customers the header implies");
        }
        // An optional without a value is unequal to any number, so this refuses both a name that
        // is no number and one out of sequence.
        if (whole_number(value, kMaxNodes) != rows_) {
          throw EdgeListError(name_, line, "row named " + in_quotes(value) + ", expected customer " +
                                               std::to_string(rows_));
        }
      } else {
        if (rows_ > kMaxNodes) throw EdgeListError(name_, line, "more rows than the 32-bit node range holds");
        bool added = false;
        const std::int32_t number = rows_index_.number(value, added);
        if (!added) {
          throw EdgeListError(name_, line, "row name " + in_quotes(value) + " appears twice (lines " +
                                               std::to_string(row_lines_[static_cast<std::size_t>(number)]) + " and " +
                                               std::to_string(line) + ")");
        }
        row_lines_.push_back(line);
        row_name_.assign(value);
      }
      return;
    }
    const auto c = static_cast<std::int64_t>(index) - 1;
    // The return also keeps c a valid index for where(), which looks the column up in columns_.
    if (c >= A_) return;  // counted at the line's end
    // Most cells of a matrix are a single 0 or 1, in either kind and
    // reading: taken without parsing.
    const std::int64_t links = value.size() == 1 && (value[0] == '0' || value[0] == '1') ? value[0] - '0'
                               : numbered_                                              ? numbered_cell(value, line, c)
                                                                                        : named_cell(value, line, c);
    if (links == 0) return;
    // Named rows are counted as they come: supplier c is stored as c until
    // the number of customers is known, at the end.
    const auto supplier = static_cast<std::int32_t>(numbered_ ? P_ + 1 + c : c);
    if (links == 1) {
      net_.partners.push_back(supplier);
      if ((net_.partners.size() & 0xffff) == 0) check_memory(line);
      return;
    }
    // A few bytes of a cell may ask for gigabytes: held against the room
    // before they are taken.
    if (static_cast<std::int64_t>(net_.partners.size()) + links > kMaxNodes) {
      throw EdgeListError(name_, line, "more than " + std::to_string(kMaxNodes) + " links in all, by cell " +
                                           in_quotes(value) + " (" + where(c) + ")");
    }
    // The estimate includes the links this cell would add, which are not yet in partners. For a
    // named matrix P_ is 0, so std::max takes the rows read so far; for a numbered one it takes P_
    // as the header gave it.
    gate_.check({.links = net_.partners.size() + static_cast<std::uint64_t>(links),
                 .customers = static_cast<std::uint64_t>(std::max<std::int64_t>(rows_, P_)),
                 .labels = static_cast<std::uint64_t>(A_ + rows_),
                 .label_bytes = label_bytes_,
                 .bytes_per_link = kLinkBytesRows},
                name_, "cell " + in_quotes(value) + " of " + where(c) + " asks for that many links");
    // A count of 3 puts the same supplier in the row three times: repeated links are kept as
    // separate entries.
    net_.partners.insert(net_.partners.end(), static_cast<std::size_t>(links), supplier);
  }

  void end_row(std::int64_t line, std::size_t fields) {
    const auto expected = static_cast<std::size_t>(A_) + 1;
    if (fields != expected) {
      if (numbered_) {
        throw EdgeListError(name_, line, "expected " + std::to_string(A_) + " cells after the row name, found " +
                                             std::to_string(fields == 0 ? 0 : fields - 1));
      }
      throw EdgeListError(name_, line, "expected " + std::to_string(expected) + " fields (a row name and " +
                                           std::to_string(A_) + " cells), found " + std::to_string(fields));
    }
    // Where this row's links end and the next one's begin: rows with 2, 0 and 1 links give offsets
    // 0, 2, 2, 3.
    net_.offsets.push_back(static_cast<std::int64_t>(net_.partners.size()));
    if ((rows_ & 0xfff) == 0) check_memory(line);
  }

  std::string where(std::int64_t c) const {
    if (numbered_) return "customer " + std::to_string(rows_) + ", supplier " + std::to_string(P_ + 1 + c);
    return "row " + in_quotes(row_name_) + ", column " + in_quotes(columns_[static_cast<std::size_t>(c)]);
  }

  std::int64_t numbered_cell(std::string_view cell, std::int64_t line, std::int64_t c) const {
    const auto count = whole_number(cell, kMaxNodes);
    if (!count) {
      throw EdgeListError(name_, line, "cell " + in_quotes(cell) + " (" + where(c) + ") is not a whole number of links");
    }
    return *count;
  }

  // The cell rule: a number, finite; without counts a link where it is not
  // zero, with counts that many links.
  std::int64_t named_cell(std::string_view cell, std::int64_t line, std::int64_t c) const {
    const auto refuse = [&](const std::string& problem) {
      throw EdgeListError(name_, line, "cell " + in_quotes(cell) + " (" + where(c) + ") " + problem);
    };
    double value = 0;
    const char* begin = cell.data();
    const char* end = begin + cell.size();
    if (!cell.empty() && *begin == '+') ++begin;
    const auto [stop, ec] = parse_real(begin, end, value);
    // The number must fill the cell, so "1x" is refused. A value out of range is let through to
    // the next test, which has its own message for it.
    if (cell.empty() || stop != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      refuse("is not a number");
    }
    if (ec == std::errc::result_out_of_range) refuse("is beyond the range of numbers: a cell is a link or a count of links");
    if (std::isnan(value)) refuse("is NaN, not a number: a cell is a link or a count of links (0 for none)");
    if (std::isinf(value)) refuse("is infinite: a cell is a link or a count of links (0 for none)");
    // Without counts the sign and the fraction do not matter: 0.5 and -2 are each one link, and
    // -0.0 is none.
    if (!counts_) return value != 0.0 ? 1 : 0;
    if (value < 0) refuse("is negative: counted, a cell is a number of links, 0 or more");
    if (value != std::floor(value)) refuse("is not a whole number: counted, a cell is a number of links");
    // Tested before the cast, since converting a double that std::int64_t cannot hold is
    // undefined.
    if (value > static_cast<double>(kMaxNodes)) {
      refuse("is more links than the 32-bit range holds (at most " + std::to_string(kMaxNodes) + ")");
    }
    return static_cast<std::int64_t>(value);
  }

  void check_memory(std::int64_t line) const {
    // Names are in head_ until decide_corner moves them to columns_, so one of the two is empty
    // and none is counted twice. The held second line counts too, its fields as labels.
    gate_.check({.links = net_.partners.size(),
                 .customers = static_cast<std::uint64_t>(rows_),
                 .labels = head_.size() + columns_.size() + static_cast<std::uint64_t>(rows_) + second_ends_.size(),
                 .label_bytes = label_bytes_ + second_.size(),
                 .bytes_per_link = kLinkBytesRows},
                name_, std::to_string(net_.partners.size()) + " links read by line " + std::to_string(line));
  }

  std::string name_;
  bool numbered_;
  bool counts_;
  std::optional<std::int32_t> P_given_, A_given_;
  std::int64_t line_ = 0;
  // The number of the first line handed over; 0 until then, which finish takes for an empty file.
  std::int64_t header_line_ = 0;
  std::vector<std::string> head_;  // the first line's fields (names)
  std::unordered_map<std::string, std::size_t> seen_;
  std::uint64_t label_bytes_ = 0;
  bool corner_known_ = false;
  std::string second_;  // the second line's fields, end to end
  std::vector<std::size_t> second_ends_;
  std::vector<std::string> columns_;
  std::int64_t P_ = 0;  // numbered: from the header's first supplier
  std::int64_t A_ = 0;
  std::int64_t rows_ = 0;
  LabelIndex rows_index_;
  std::vector<std::int64_t> row_lines_;  // where each row name is
  std::string row_name_;
  // Suppliers of a named matrix are column indexes from 0 in here until finish shifts them.
  EdgeList net_;
  MemoryGate gate_;
};

// ---------------------------------------------------------------------------
// Telling the form.

struct Look {
  ObservedFormat format = ObservedFormat::edge_list;
  bool numbered = false;  // matrix: vandrel's own
  char separator = ',';
};

std::string_view first_line(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Counts the fields of the first two lines of a head, which may end
// inside a line; errors are left to the reading proper.
class HeadCounter {
 public:
  void field(std::string_view value, std::int64_t line, std::size_t index) {
    if (line_ == 0) line_ = line;
    if (line == line_ && index == 0) first_empty = value.empty();
  }
  void end_line(std::int64_t, std::size_t fields) {
    counts.push_back(fields);
    // Thrown to leave the splitter at once, as two lines are all that look needs. It is caught
    // there and is no error.
    if (counts.size() == 2) throw Enough{};
  }
  struct Enough {};
  std::vector<std::size_t> counts;
  bool first_empty = false;

 private:
  std::int64_t line_ = 0;
};

bool text_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u != 0x7f;
}

// Goes from exact signs to weaker ones. First come the csv header, a comma followed by a digit for
// a numbered matrix, and the edge list header. Then the separator is chosen, and a form that the
// options gave is kept with it. Only an undecided one is split into fields and told by their
// number: "a,b" over "c1,0,1" is a matrix, since the row is one wider, and "a,b" over "c,d" is
// pairs.
Look look(std::string_view head, bool whole, const ReadOptions& options, const std::string& name) {
  const std::string_view first = first_line(head);
  Look l;
  l.format = options.format;
  if (l.format == ObservedFormat::detect || l.format == ObservedFormat::matrix) {
    if (first == "replicate,customer,supplier" && l.format == ObservedFormat::detect) {
      l.format = ObservedFormat::link_table;
      return l;
    }
    if (first.size() >= 2 && first[0] == ',' && first[1] >= '0' && first[1] <= '9') {
      l.format = ObservedFormat::matrix;
      l.numbered = true;
      return l;
    }
  }
  if (l.format == ObservedFormat::detect && is_edge_list_header(first)) l.format = ObservedFormat::edge_list;
  if (l.format == ObservedFormat::edge_list || l.format == ObservedFormat::link_table) return l;

  const std::size_t after_first = head.find('\n');
  const std::string_view second =
      after_first == std::string_view::npos ? std::string_view() : first_line(head.substr(after_first + 1));
  const bool comma = first.find(',') != std::string_view::npos;
  const bool tab = first.find('\t') != std::string_view::npos;
  const std::size_t lead = first.find_first_not_of(' ');
  // A quoted first field can hold spaces, so it is no sign of a file split by spaces, and the
  // fields are counted below.
  const bool quoted = lead != std::string_view::npos && first[lead] == '"';
  if (l.format == ObservedFormat::detect && !comma && !tab && !quoted) {
    // No field separator on the first line: an edge list without its
    // header, a file split by spaces, or no text at all; one plain word
    // says nothing either way. An edge list's reader names what is wrong.
    const bool one_word = !first.empty() && std::all_of(first.begin(), first.end(), [](char c) {
      return text_byte(c) && c != ' ';
    });
    // The line is judged as one word only when its end is in view. A tab on the second line may
    // mean a matrix with one named column, such as "s1" over a row of "c1", a tab and "1", so that
    // case goes on and is told by its wider row.
    if (one_word && (head.find('\n') != std::string_view::npos || whole) &&
        second.find('\t') == std::string_view::npos) {
      throw EdgeListError(name, 1,
                          "cannot tell the format: one field on the first line (a vandrel edge list starts with "
                          "\"P  A\"; pairs and matrices are split by commas or tabs)");
    }
    if (!one_word) {
      l.format = ObservedFormat::edge_list;
      return l;
    }
  }
  // A tab on the first line wins over commas, which may then be part of names. The second line is
  // asked only when the first has neither.
  l.separator = tab || (!comma && second.find('\t') != std::string_view::npos) ? '\t' : ',';
  if (l.format != ObservedFormat::detect) return l;

  HeadCounter counter;
  detail::FieldSplitter<HeadCounter> splitter(name, l.separator, counter);
  std::size_t cut_fields = 0;
  try {
    splitter.feed(head);
    // The splitter is finished only when the head is the whole input; otherwise its last line may
    // be cut short and must not be counted.
    if (whole) splitter.finish();
    cut_fields = splitter.fields_so_far();
  } catch (const HeadCounter::Enough&) {
  } catch (const EdgeListError&) {
    // Told by the reading proper.
  }
  if (counter.counts.empty()) {
    // The first line is longer than the look: only a matrix has such lines.
    l.format = cut_fields >= 1 || !whole ? ObservedFormat::matrix : ObservedFormat::pairs;
    return l;
  }
  const std::size_t head_fields = counter.counts[0];
  const bool wider_rows = counter.counts.size() > 1 && counter.counts[1] == head_fields + 1;
  if (counter.first_empty || wider_rows || head_fields >= 3) {
    l.format = ObservedFormat::matrix;
  } else if (head_fields == 2) {
    l.format = ObservedFormat::pairs;
  } else {
    throw EdgeListError(name, 1,
                        "cannot tell the format: one field on the first line (a vandrel edge list starts with "
                        "\"P  A\"; pairs and matrices are split by commas or tabs)");
  }
  return l;
}

// Hands on bytes without a UTF-8 byte-order mark at their start.
class BomDropper {
 public:
  explicit BomDropper(const std::function<void(std::string_view)>& take) : take_(take) {}
  void operator()(std::string_view piece) {
    if (!decided_) {
      // At most three bytes are collected, over as many pieces as they take. If the input begins
      // with EF and the rest of the mark comes in the next piece, nothing is handed on until then.
      // A first byte P settles it at once, and what was held goes on before the rest of the piece.
      const std::size_t n = std::min(kBom.size() - held_.size(), piece.size());
      held_.append(piece.substr(0, n));
      piece.remove_prefix(n);
      if (held_.size() < kBom.size() && kBom.starts_with(held_)) return;  // more bytes tell
      decided_ = true;
      if (held_ != kBom) take_(held_);
      held_ = std::string();
    }
    if (!piece.empty()) take_(piece);
  }
  void finish() {
    // The input ended while it could still have been a mark, so the one or two bytes held are
    // handed on as text.
    if (!decided_ && !held_.empty()) take_(held_);
    decided_ = true;
  }

 private:
  // A reference, not a copy: the function must outlive this object.
  const std::function<void(std::string_view)>& take_;
  std::string held_;
  bool decided_ = false;
};

std::vector<std::string> numbers(std::int64_t from, std::int64_t count) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 0; k < count; ++k) out.push_back(std::to_string(from + k));
  return out;
}

// The readers behind every entry point: `head` is the look at the
// input's start, `read` hands its bytes from the start.
void read_form(const std::string& name, std::string_view head, bool whole, std::uint64_t expected_bytes,
               const std::function<void(const std::function<void(std::string_view)>&)>& read,
               const ReadOptions& options, bool one, const std::function<void(ObservedNetwork&&)>& each);

void read_all(const std::string& name, std::string_view head, bool whole, std::uint64_t expected_bytes,
              const std::function<void(const std::function<void(std::string_view)>&)>& read,
              const ReadOptions& options, bool one, const std::function<void(ObservedNetwork&&)>& each) {
  // A growing array can still fail where the gate let it grow (a limit
  // on address space counts what is reserved): the same refusal, named.
  bool in_each = false;
  try {
    read_form(name, head, whole, expected_bytes, read, options, one, [&](ObservedNetwork&& o) {
      // Stays true if each throws, which is how the handler below tells the caller's failure from
      // one in reading.
      in_each = true;
      each(std::move(o));
      in_each = false;
    });
  } catch (const EdgeListTooLarge&) {
    throw;
  } catch (const std::bad_alloc&) {
    if (in_each) throw;  // the caller's, not the reading's
    throw EdgeListTooLarge(name + ": not enough memory for its network");
  }
}

void read_form(const std::string& name, std::string_view head, bool whole, std::uint64_t expected_bytes,
               const std::function<void(const std::function<void(std::string_view)>&)>& read,
               const ReadOptions& options, bool one, const std::function<void(ObservedNetwork&&)>& each) {
  std::string_view text = head;
  // Taken off only for telling the form; the bytes from read start with the mark again, and
  // without_bom drops it there.
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos && whole) {
    throw EdgeListError(name, 1,
                        "empty file: expected the header line \"P  A\" of an edge list, or a csv table, a matrix "
                        "or label pairs");
  }
  const Look l = look(text, whole, options, name);
  const auto without_bom = [&](const std::function<void(std::string_view)>& take) {
    BomDropper drop(take);
    read([&](std::string_view piece) { drop(piece); });
    drop.finish();
  };
  if (l.format == ObservedFormat::edge_list) {
    if (!options.P) {
      // Without its header there is nothing to read it by: that first.
      if (!is_edge_list_header(first_line(text))) {
        // Run only for its message: the reader refuses the first line before P matters, so 0 will
        // do. The head is enough, and finish gives the refusal when feed has not.
        EdgeListReader reader(name, 0);
        reader.feed(text.substr(0, std::min<std::size_t>(text.size(), kLook)));
        reader.finish();
      }
      throw EdgeListError(name, 0,
                          "a vandrel edge list (header line \"P  A\") carries no sizes: give the number of customers");
    }
    EdgeListReader reader(name, *options.P, options.A);
    reader.expect_bytes(expected_bytes);
    without_bom([&](std::string_view piece) { reader.feed(piece); });
    ObservedNetwork out;
    out.format = ObservedFormat::edge_list;
    out.network = reader.finish();
    each(std::move(out));
    return;
  }
  if (l.format == ObservedFormat::link_table) {
    if (one) {
      // A run's csv table holds many networks, not the one observed: read
      // as a matrix it would be nonsense.
      throw EdgeListError(name, 1,
                          "a csv table of a run's replicates (replicate,customer,supplier), not one observed network; "
                          "give one replicate's edge list or matrix (--format edges or matrix), or its rows as pairs");
    }
    if (!options.P) {
      throw EdgeListError(name, 0, "a csv table (replicate,customer,supplier) carries no sizes: give the number of customers");
    }
    detail::LinkTableReader reader(name, *options.P, options.A, [&](std::int32_t r, EdgeList&& network) {
      ObservedNetwork out;
      out.format = ObservedFormat::link_table;
      out.replicate = r;
      out.network = std::move(network);
      each(std::move(out));
    });
    read([&](std::string_view piece) { reader.feed(piece); });
    reader.finish();
    return;
  }
  if (l.format == ObservedFormat::pairs) {
    PairsReader pairs(name, options.header);
    detail::FieldSplitter<PairsReader> splitter(name, l.separator, pairs);
    without_bom([&](std::string_view piece) { splitter.feed(piece); });
    splitter.finish();
    ObservedNetwork out = pairs.finish();
    each(std::move(out));
    return;
  }
  MatrixReader matrix(name, l.numbered, options.counts, options.P, options.A);
  detail::FieldSplitter<MatrixReader> splitter(name, l.separator, matrix);
  without_bom([&](std::string_view piece) { splitter.feed(piece); });
  splitter.finish();
  each(matrix.finish(0));
}

// The bytes an input will hand out, for a first room for its links: a
// plain file's size, or four times a compressed one's (an edge list's
// usual ratio). Only a hint: the links grow past it, and pages of it never
// written cost nothing.
std::uint64_t expected_bytes(Input& input) {
  return input.coding() == FileCoding::plain ? input.raw_size() : 4 * input.raw_size();
}

// Gives nodes their numbers as labels where the input had no names: with P = 2 and A = 2,
// customers 1, 2 and suppliers 3, 4. One list with names is enough to leave both alone, as in a
// named matrix without rows.
void fill_numbers(ObservedNetwork& o) {
  if (!o.customers.empty() || !o.suppliers.empty()) return;
  if (o.format == ObservedFormat::pairs) return;
  o.customers = numbers(1, o.network.P);
  o.suppliers = numbers(std::int64_t{o.network.P} + 1, o.network.A);
}

ObservedNetwork one_network(const std::string& name,
                            const std::function<void(const std::function<void(ObservedNetwork&&)>&)>& read) {
  std::optional<ObservedNetwork> one;
  read([&](ObservedNetwork&& o) { one = std::move(o); });
  (void)name;
  // Dereferenced without a test: read_all with one set hands over exactly one network or throws.
  fill_numbers(*one);
  return std::move(*one);
}

}  // namespace

std::string_view format_name(ObservedFormat format) {
  switch (format) {
    case ObservedFormat::detect: return "detect";
    case ObservedFormat::edge_list: return "edge-list";
    case ObservedFormat::pairs: return "pairs";
    case ObservedFormat::matrix: return "matrix";
    case ObservedFormat::link_table: return "csv";
  }
  return "detect";
}

std::optional<ObservedFormat> parse_format(std::string_view name) {
  // The csv form is not on the list, so the name that format_name gives it is not accepted here.
  for (const auto f : {ObservedFormat::detect, ObservedFormat::edge_list, ObservedFormat::pairs, ObservedFormat::matrix})
    if (format_name(f) == name) return f;
  return std::nullopt;
}

// Tells the form without reading the networks. Input whose form look refuses to tell is reported
// as unknown, not thrown for, and reading it then gives the message.
InputForm input_form(Input& input, const ReadOptions& options) {
  std::string_view head = input.head(2, kLook);
  const bool whole = head.size() < kLook && std::count(head.begin(), head.end(), '\n') < 2;
  if (head.starts_with(kBom)) head.remove_prefix(kBom.size());
  if (head.find_first_not_of(" \t\r\n") == std::string_view::npos) return InputForm::unknown;
  Look l;
  try {
    l = look(head, whole, options, input.name());
  } catch (const EdgeListError&) {
    return InputForm::unknown;  // the reading says what is wrong
  }
  switch (l.format) {
    case ObservedFormat::edge_list:
      // Without its header line it is no edge list, whatever P would be.
      return options.format == ObservedFormat::edge_list || is_edge_list_header(first_line(head)) ? InputForm::edge_list
                                                                                                  : InputForm::unknown;
    case ObservedFormat::link_table: return InputForm::link_table;
    case ObservedFormat::matrix: return l.numbered ? InputForm::numbered_matrix : InputForm::labelled;
    default: return InputForm::labelled;
  }
}

// Pairs and matrices show their sizes themselves; these two carry none, and read_form refuses them
// without P.
bool needs_P(InputForm form) { return form == InputForm::edge_list || form == InputForm::link_table; }

// Hands on one network, or for a csv table one a replicate. Nodes without names get no labels
// here; only one_network calls fill_numbers.
void read_networks(Input& input, const ReadOptions& options, const std::function<void(ObservedNetwork&&)>& each) {
  std::string head(input.head(2, kLook));
  // Whole: the look reached the input's end.
  const bool whole = head.size() < kLook && std::count(head.begin(), head.end(), '\n') < 2;
  read_all(input.shown_name(), head, whole, expected_bytes(input),
           [&](const std::function<void(std::string_view)>& take) { input.read(take); }, options, false, each);
}

ObservedNetwork read_observed(const std::filesystem::path& path, const ReadOptions& options) {
  Input input(path.string());
  return one_network(path.string(), [&](const std::function<void(ObservedNetwork&&)>& each) {
    std::string head(input.head(2, kLook));
    const bool whole = head.size() < kLook && std::count(head.begin(), head.end(), '\n') < 2;
    read_all(input.shown_name(), head, whole, expected_bytes(input),
             [&](const std::function<void(std::string_view)>& take) { input.read(take); }, options, true, each);
  });
}

ObservedNetwork read_observed_text(std::string_view text, const std::string& name, const ReadOptions& options,
                                   std::size_t piece) {
  // A piece of 0 would never advance the loop below.
  if (piece == 0) piece = kLook;
  return one_network(name, [&](const std::function<void(ObservedNetwork&&)>& each) {
    // The look that an input gives: two lines, or kLook bytes.
    std::size_t cut = text.find('\n');
    // The end of the second line; without one the head is the whole text, cut at kLook bytes.
    if (cut != std::string_view::npos) cut = text.find('\n', cut + 1);
    const std::string_view head =
        text.substr(0, std::min(cut == std::string_view::npos ? text.size() : cut + 1, kLook));
    read_all(name, head, head.size() == text.size(), text.size(),
             [&](const std::function<void(std::string_view)>& take) {
               for (std::size_t at = 0; at < text.size(); at += piece) take(text.substr(at, piece));
             },
             options, true, each);
  });
}

// Takes the form as given, without a look: a numbered matrix split by commas. P and A, when given,
// are compared with the header's; otherwise the header alone sets them.
EdgeList read_incidence_matrix(const std::filesystem::path& path, std::optional<std::int32_t> P,
                               std::optional<std::int32_t> A) {
  const std::string name = path.string();
  MatrixReader matrix(name, true, true, P, A);
  detail::FieldSplitter<MatrixReader> splitter(name, ',', matrix);
  Input(name).read([&](std::string_view piece) { splitter.feed(piece); });
  splitter.finish();
  return matrix.finish(0).network;
}

std::string header_note(const ObservedNetwork& o, const std::string& name, std::string_view how_to_refuse) {
  // guessed_header is filled only when PairsReader::finish guessed, so a header the caller
  // announced, or none, gives an empty note.
  if (o.guessed_header.size() != 2) return {};
  return name + ": the first line (" + in_quotes(o.guessed_header[0]) + ", " + in_quotes(o.guessed_header[1]) +
         ") was taken for a header naming the columns, not a link, since neither label appears on another line; " +
         std::string(how_to_refuse) + " reads it as a link";
}

}  // namespace vandrel::analysis
