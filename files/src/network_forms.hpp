#pragma once
// The reader of the csv table, for the one reader (observed.cpp) and the
// table's own entry point (run_files.cpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/files/memory_gate.hpp"
#include "vandrel/files/network.hpp"

namespace vandrel::analysis::detail {

// Lines of a table or an edge list are short: a line beyond this is no
// such file, and is refused rather than held.
constexpr std::size_t kMaxLine = std::size_t{1} << 20;

// Reads a csv table fed in pieces, handing each replicate's network to
// `each` once its rows have been read (see run_files.hpp).
class LinkTableReader {
 public:
  LinkTableReader(std::string name, std::int32_t P, std::optional<std::int32_t> A,
                  std::function<void(std::int32_t, EdgeList&&)> each);
  void feed(std::string_view piece);
  void finish();

 private:
  void line(std::string_view text);
  void emit();

  std::string name_;
  std::int32_t P_;
  std::optional<std::int32_t> A_;
  std::function<void(std::int32_t, EdgeList&&)> each_;
  std::string carry_;
  std::int64_t number_ = 0;
  bool any_ = false;
  std::vector<std::pair<std::int32_t, std::int32_t>> links_;
  std::int32_t current_ = 0;  // the replicate whose rows are being read
  std::int64_t top_ = 0;      // its largest supplier number
  std::set<std::int32_t> done_;
  std::int64_t blank_ = 0;  // a blank line not yet followed by a row
  std::int64_t max_supplier_;
  MemoryGate gate_;
};

}  // namespace vandrel::analysis::detail
