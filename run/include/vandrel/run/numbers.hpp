#pragma once
// Whole numbers given on the command line, read as plain decimal.
//
// Every numeric option of every subcommand goes through here, so that
// "-P 010" means ten (leading zeros are just zeros, never octal), "0x10" and
// "1e3" are refused, and a number outside the option's range is refused
// with the range, rather than wrapped, clamped or read in another base.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::run {

// The text as at most `limit` printable characters, quoted, for a message:
// a stray 10 MB argument or binary junk must not flood the terminal.
std::string shown_text(std::string_view text, std::size_t limit = 40);

// Reads `text` as an optional sign and decimal digits, all of it, with a
// value from `lo` to `hi`. On refusal returns nullopt and sets `problem` to
// "expected a whole number from LO to HI, got "TEXT"".
std::optional<std::int64_t> read_decimal(std::string_view text, std::int64_t lo, std::int64_t hi,
                                         std::string& problem);

// The same, throwing UsageError "NAME: problem".
std::int64_t parse_decimal(std::string_view text, std::string_view name, std::int64_t lo, std::int64_t hi);

// Seeds: every value of a signed 64-bit integer, nothing beyond.
inline constexpr std::int64_t kSeedMin = INT64_MIN;
inline constexpr std::int64_t kSeedMax = INT64_MAX;

}  // namespace vandrel::run
