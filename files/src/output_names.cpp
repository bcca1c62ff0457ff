/*
 * Spells the names of output files and reads replicate numbers back out of them. OutputNames::make
 * settles format, compression, scheme and digit width once, and the other methods work from those
 * fields. replicate_of rebuilds the same head, digits and tail that replicate_file writes, so a
 * change to one spelling has to be made in both.
 */
#include "vandrel/files/output_names.hpp"

#include <charconv>
#include <limits>

namespace vandrel {

namespace {

std::string_view extension(Format f) { return f == Format::edges ? ".txt" : ".csv"; }

std::string padded(std::int64_t n, int width) {
  std::string digits = std::to_string(n);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

}  // namespace

std::optional<Format> parse_format(std::string_view word) {
  if (word == "edges") return Format::edges;
  if (word == "csv") return Format::csv;
  if (word == "matrix") return Format::matrix;
  return std::nullopt;
}

// Zero and negative numbers count as one digit, since the loop never runs for them.
int decimal_width(std::int64_t n) {
  int w = 1;
  while (n >= 10) {
    n /= 10;
    ++w;
  }
  return w;
}

OutputNames OutputNames::make(Format f, Compression c, NameScheme s, std::int32_t last, int padded_width) {
  OutputNames n;
  n.format = f;
  n.compression = c;
  n.scheme = s;
  // With last = 250 and padded_width = 0 the width is 3, so replicate 7 is spelled matrix_007. A
  // number longer than the width is written in full, not cut.
  n.width = s == NameScheme::padded ? (padded_width > 0 ? padded_width : decimal_width(last)) : 1;
  return n;
}

std::string OutputNames::replicate_stem(std::int32_t r) const {
  if (scheme == NameScheme::padded) return "matrix_" + padded(r, width);
  return "matrix[" + std::to_string(r) + "]";
}

std::string OutputNames::replicate_file(std::int32_t r) const {
  std::string name = replicate_stem(r);
  name.append(extension(format)).append(compression_suffix(compression));
  return name;
}

// With `whole` set, first and last are ignored; otherwise 1 to 50 at width 3 gives
// links_001-050.csv before the compression suffix.
std::string OutputNames::range_file(std::int32_t first, std::int32_t last, bool whole) const {
  std::string name = "links";
  if (!whole) {
    if (scheme == NameScheme::padded) name += "_" + padded(first, width) + "-" + padded(last, width);
    else name += "[" + std::to_string(first) + "-" + std::to_string(last) + "]";
  }
  name.append(".csv").append(compression_suffix(compression));
  return name;
}

std::optional<std::int32_t> OutputNames::replicate_of(std::string_view name) const {
  if (!per_replicate()) return std::nullopt;
  const bool pad = scheme == NameScheme::padded;
  const std::string_view head = pad ? "matrix_" : "matrix[";
  std::string tail = pad ? "" : "]";
  tail.append(extension(format)).append(compression_suffix(compression));
  // The size test leaves at least one character between head and tail, so `digits` is not empty
  // below.
  if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size())
    return std::nullopt;
  const std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  std::int32_t r = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), r);
  // from_chars stops at the first character that is no digit, so `end` must reach the end of the
  // field; 2147483648 fails through `ec`.
  if (ec != std::errc() || end != digits.data() + digits.size() || r < 1) return std::nullopt;
  // Only the one spelling that replicate_file gives: no sign, no stray zeros.
  if (digits != (pad ? padded(r, width) : std::to_string(r))) return std::nullopt;
  return r;
}

}  // namespace vandrel
