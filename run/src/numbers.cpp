#include "vandrel/run/numbers.hpp"

#include <cctype>

#include "vandrel/run/errors.hpp"

namespace vandrel::run {

std::string shown_text(std::string_view text, std::size_t limit) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    shown += std::isprint(u) != 0 ? static_cast<char>(u) : '?';
  }
  if (text.size() > limit) shown += "...";
  return shown + "\"";
}

std::optional<std::int64_t> read_decimal(std::string_view text, std::int64_t lo, std::int64_t hi,
                                         std::string& problem) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty();
  // Accumulated as a magnitude that stops growing once it is past any
  // 64-bit value, so that a number of a million digits is only out of range.
  std::uint64_t magnitude = 0;
  bool huge = false;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 63;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    if (magnitude > kCap / 10) huge = true;  // checked before the product could wrap
    if (!huge) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
      if (magnitude > kCap) huge = true;
    }
  }
  if (ok && !huge) {
    // Past here magnitude <= 2^63: the negative of it is a valid int64, the
    // positive only below 2^63.
    const bool fits = negative || magnitude < kCap;
    if (fits) {
      const std::int64_t value =
          negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
      if (value >= lo && value <= hi) return value;
    }
  }
  problem = "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", got " +
            shown_text(text);
  return std::nullopt;
}

std::int64_t parse_decimal(std::string_view text, std::string_view name, std::int64_t lo, std::int64_t hi) {
  std::string problem;
  const auto value = read_decimal(text, lo, hi, problem);
  if (!value) throw UsageError(std::string(name) + ": " + problem);
  return *value;
}

}  // namespace vandrel::run
