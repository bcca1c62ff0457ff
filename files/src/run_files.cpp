#include "vandrel/files/run_files.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/files/read_file.hpp"

namespace vandrel::analysis {

namespace {

constexpr std::string_view kTableHeader = "replicate,customer,supplier";

// Splits the text of a file, arriving in pieces, into numbered lines
// without their line end (LF or CR LF).
class Lines {
 public:
  explicit Lines(std::function<void(std::string_view, std::int64_t)> line) : line_(std::move(line)) {}
  void feed(std::string_view piece) {
    while (!piece.empty()) {
      const auto end = piece.find('\n');
      if (end == std::string_view::npos) {
        carry_.append(piece);
        return;
      }
      if (carry_.empty()) {
        emit(piece.substr(0, end));
      } else {
        carry_.append(piece.substr(0, end));
        emit(carry_);
        carry_.clear();
      }
      piece.remove_prefix(end + 1);
    }
  }
  void finish() {
    if (!carry_.empty()) emit(carry_);  // a last line without its line end
  }

 private:
  void emit(std::string_view s) {
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    line_(s, ++number_);
  }
  std::function<void(std::string_view, std::int64_t)> line_;
  std::string carry_;
  std::int64_t number_ = 0;
};

// Stops the reading once the first bytes are known.
struct FirstBytesRead {};

// A whole number in 0..max, the whole of `field`.
std::optional<std::int64_t> number(std::string_view field, std::int64_t max) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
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

RunFileForm run_file_form(const std::filesystem::path& path) {
  // The first bytes decide: the table's header is short, and a matrix's
  // first line (which may be long) starts with its corner cell.
  std::string head;
  try {
    read_in_pieces(path, [&](std::string_view piece) {
      head.append(piece.substr(0, 64 - head.size()));
      if (head.size() >= 64) throw FirstBytesRead{};
    });
  } catch (const FirstBytesRead&) {
  }
  std::string_view first(head);
  if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);  // a byte-order mark
  if (first.starts_with(kTableHeader)) {
    const std::string_view after = first.substr(kTableHeader.size());
    if (after.empty() || after.starts_with('\n') || after.starts_with("\r\n")) return RunFileForm::link_table;
  }
  if (first.starts_with(',')) return RunFileForm::matrix;
  return RunFileForm::edge_list;
}

void read_link_table(const std::filesystem::path& path, std::int32_t P, std::optional<std::int32_t> A,
                     const std::function<void(std::int32_t, EdgeList&&)>& each) {
  const std::string name = path.string();
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  std::int32_t current = 0;  // the replicate whose rows are being read
  std::int64_t top = 0;      // its largest supplier number
  std::set<std::int32_t> done;
  std::int64_t blank = 0;  // a blank line not yet followed by a row
  const std::int64_t max_supplier = A ? std::int64_t{P} + *A : kNodeMax;
  const auto emit = [&] {
    if (current == 0) return;
    const auto a = A ? *A : static_cast<std::int32_t>(std::max<std::int64_t>(top - P, 0));
    EdgeList network = make_edge_list(P, a, links);
    links.clear();
    done.insert(current);
    each(current, std::move(network));
  };
  Lines lines([&](std::string_view line, std::int64_t no) {
    if (no == 1) {
      if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      if (line != kTableHeader) {
        throw EdgeListError(name, no, "the first line of a csv table must be \"" + std::string(kTableHeader) +
                                          "\", found " + shown(line));
      }
      return;
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      if (blank == 0) blank = no;
      return;
    }
    if (blank != 0) throw EdgeListError(name, blank, "blank line inside the table");
    std::string_view field[3];
    std::size_t count = 0;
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
      throw EdgeListError(name, no, "expected 3 fields (replicate,customer,supplier), found " +
                                        std::to_string(count) + ": " + shown(line));
    }
    const auto r = number(field[0], kNodeMax);
    const auto c = number(field[1], kNodeMax);
    const auto s = number(field[2], kNodeMax);
    if (!r || !c || !s) {
      const int bad = !r ? 0 : !c ? 1 : 2;
      static constexpr const char* kWhat[] = {"replicate", "customer", "supplier"};
      throw EdgeListError(name, no, std::string(kWhat[bad]) + " " + shown(field[bad]) + " is not a whole number");
    }
    if (*r < 1) throw EdgeListError(name, no, "replicate 0: replicates are numbered from 1");
    if (*c < 1 || *c > P) {
      throw EdgeListError(name, no, "customer " + std::to_string(*c) + " is outside 1..P = 1.." + std::to_string(P));
    }
    if (*s <= P || *s > max_supplier) {
      throw EdgeListError(name, no, "supplier " + std::to_string(*s) + " is outside P+1.." +
                                        (A ? "P+A = " + std::to_string(P + 1) + ".." + std::to_string(max_supplier)
                                           : "(P = " + std::to_string(P) + ")"));
    }
    const auto rep = static_cast<std::int32_t>(*r);
    if (rep != current) {
      if (done.contains(rep)) {
        throw EdgeListError(name, no, "rows of replicate " + std::to_string(rep) + " again, after those of replicate " +
                                          std::to_string(current) + ": a replicate's rows must be together");
      }
      emit();
      current = rep;
      top = 0;
    }
    links.emplace_back(static_cast<std::int32_t>(*c), static_cast<std::int32_t>(*s));
    top = std::max(top, *s);
  });
  bool any = false;
  read_in_pieces(path, [&](std::string_view piece) {
    any = true;
    lines.feed(piece);
  });
  lines.finish();
  if (!any) throw EdgeListError(name, 1, "empty file: a csv table starts with \"" + std::string(kTableHeader) + "\"");
  emit();
}

EdgeList read_incidence_matrix(const std::filesystem::path& path, std::optional<std::int32_t> P_given,
                               std::optional<std::int32_t> A_given) {
  const std::string name = path.string();
  EdgeList net;
  std::int64_t P = 0;  // from the header: its first supplier is P + 1
  std::int64_t blank = 0;
  std::int64_t rows = 0;
  Lines lines([&](std::string_view line, std::int64_t no) {
    if (no == 1) {
      if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      if (!line.starts_with(',')) {
        throw EdgeListError(name, no, "the first line of an incidence matrix starts with an empty corner cell, found " +
                                          shown(line));
      }
      std::int64_t k = 0;
      for (std::string_view rest = line.substr(1);; ++k) {
        const auto comma = rest.find(',');
        const auto s = number(rest.substr(0, comma), kNodeMax);
        if (!s || (k == 0 ? *s < 1 : *s != P + 1 + k)) {
          throw EdgeListError(name, no, "column " + std::to_string(k + 2) + " is named " + shown(rest.substr(0, comma)) +
                                            (k == 0 ? ", not a supplier number"
                                                    : ", expected supplier " + std::to_string(P + 1 + k)));
        }
        if (k == 0) P = *s - 1;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      net.A = static_cast<std::int32_t>(k + 1);
      net.P = static_cast<std::int32_t>(P);
      if (A_given && *A_given != net.A) {
        throw EdgeListError(name, no, "the matrix has " + std::to_string(net.A) + " supplier columns, not A = " +
                                          std::to_string(*A_given));
      }
      if (P_given && *P_given != P) {
        throw EdgeListError(name, no, "its first supplier is " + std::to_string(P + 1) + ", so P = " + std::to_string(P) +
                                          ", not " + std::to_string(*P_given));
      }
      return;
    }
    if (line.empty()) {
      if (blank == 0) blank = no;
      return;
    }
    if (blank != 0) throw EdgeListError(name, blank, "blank line inside the matrix");
    ++rows;
    if (rows > P) {
      throw EdgeListError(name, no, "more rows than the P = " + std::to_string(P) + " customers the header implies");
    }
    const auto comma = line.find(',');
    if (number(line.substr(0, comma), kNodeMax) != rows) {
      throw EdgeListError(name, no, "row named " + shown(line.substr(0, comma)) + ", expected customer " +
                                        std::to_string(rows));
    }
    std::int64_t cells = 0;
    if (comma != std::string_view::npos) {
      for (std::string_view rest = line.substr(comma + 1);;) {
        const auto next = rest.find(',');
        const std::string_view cell = rest.substr(0, next);
        if (cells < net.A) {
          const auto count = number(cell, kNodeMax);
          if (!count) {
            throw EdgeListError(name, no, "cell " + shown(cell) + " (customer " + std::to_string(rows) +
                                              ", supplier " + std::to_string(P + 1 + cells) +
                                              ") is not a whole number of links");
          }
          // A run makes at most 2^31 - 1 links; and a few bytes of a cell
          // may ask for gigabytes, so a large count is held against the
          // memory left before it is taken.
          if (static_cast<std::int64_t>(net.partners.size()) + *count > kNodeMax) {
            throw EdgeListError(name, no, "more than " + std::to_string(kNodeMax) + " links in all, by cell " +
                                              shown(cell) + " (customer " + std::to_string(rows) + ")");
          }
          if (*count > (std::int64_t{1} << 20)) {
            const std::uint64_t left = memory_left();
            if (left != 0 && static_cast<std::uint64_t>(*count) * sizeof(std::int32_t) > left) {
              throw EdgeListTooLarge(name + ": not enough memory for its network (cell " + shown(cell) +
                                     " of customer " + std::to_string(rows) + " asks for that many links)");
            }
          }
          net.partners.insert(net.partners.end(), static_cast<std::size_t>(*count),
                              static_cast<std::int32_t>(P + 1 + cells));
        }
        ++cells;
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
      }
    }
    if (cells != net.A) {
      throw EdgeListError(name, no, "expected " + std::to_string(net.A) + " cells after the row name, found " +
                                        std::to_string(cells));
    }
    net.offsets.push_back(static_cast<std::int64_t>(net.partners.size()));
  });
  read_in_pieces(path, [&](std::string_view piece) { lines.feed(piece); });
  lines.finish();
  if (rows == 0 && P == 0 && net.A == 0) throw EdgeListError(name, 1, "empty file: no incidence matrix");
  if (rows != P) {
    throw EdgeListError(name, rows + 2, "the header's first supplier is " + std::to_string(P + 1) + ", so P = " +
                                            std::to_string(P) + " rows are expected, found " + std::to_string(rows));
  }
  return net;
}

}  // namespace vandrel::analysis
