// Decimal numbers of the command line: leading zeros are zeros, other bases
// and forms are refused, and every range holds exactly to its bounds.

#include "numbers.hpp"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "commands.hpp"

namespace {

// Row bounds are 64-bit even for the 32-bit limit, so one table serves both ranges and 2147483648
// can be tested as one past the top.
constexpr std::int64_t kI32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Case {
  std::string text;
  std::int64_t lo, hi;
  std::optional<std::int64_t> value;  // nullopt: refused
};

const Case kCases[] = {
    {"010", 0, kI32, 10},
    {"08", 0, kI32, 8},
    {"0000", 0, kI32, 0},
    {"+7", 0, kI32, 7},
    {"-0", 0, kI32, 0},
    {"2147483647", 0, kI32, kI32},
    {"2147483648", 0, kI32, std::nullopt},
    {"-1", 0, kI32, std::nullopt},
    {"0x10", 0, kI32, std::nullopt},
    {"1e3", 0, kI32, std::nullopt},
    {"10.5", 0, kI32, std::nullopt},
    {" 5", 0, kI32, std::nullopt},
    {"5 ", 0, kI32, std::nullopt},
    {"", 0, kI32, std::nullopt},
    {"-", 0, kI32, std::nullopt},
    {"+-5", 0, kI32, std::nullopt},
    {"9223372036854775807", kMin, kMax, kMax},
    {"-9223372036854775808", kMin, kMax, kMin},
    {"09223372036854775807", kMin, kMax, kMax},
    {"9223372036854775808", kMin, kMax, std::nullopt},
    {"-9223372036854775809", kMin, kMax, std::nullopt},
    {"100000000000000000000", kMin, kMax, std::nullopt},
    {"18446744073709551626", kMin, kMax, std::nullopt},  // 2^64 + 10: must not wrap to 10
    {std::string(100000, '9'), kMin, kMax, std::nullopt},
};

}  // namespace

TEST(Numbers, DecimalTextIsReadInFullWithinItsRange) {
  for (const Case& c : kCases) {
    std::string problem;
    // `problem` is fresh for each row, so a message left by an earlier refusal cannot satisfy a
    // later one.
    const auto got = vandrel::run::read_decimal(c.text, c.lo, c.hi, problem);
    // Two empty optionals compare equal, so this one check covers accepted and refused rows. The
    // cut to 50 characters keeps the 100000-digit row from flooding a failure report.
    EXPECT_EQ(got, c.value) << c.text.substr(0, 50);
    if (!c.value) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // The bounds in the message must be the row's own.
      EXPECT_EQ(problem.rfind("expected a whole number from " + std::to_string(c.lo) + " to " + std::to_string(c.hi) +
                                  ", got \"",
                              0),
                0u)
          << problem;
      // With the widest bounds the fixed part up to the opening quote takes 79 characters, which
      // leaves at most 70 for the quoted argument and whatever follows it.
      EXPECT_LT(problem.size(), 150u) << "a long argument is cut in the message";
    }
  }
}

namespace {

// Parses "--seed=TEXT" as the command line would; the value, or CLI11's message.
std::pair<std::optional<std::int64_t>, std::string> parse_seed_option(const std::string& text) {
  CLI::App app{"test"};
  std::int64_t seed = 0;
  app.add_option("--seed", seed)->transform(vandrel::app::decimal_number(kMin, kMax));
  std::string arg = "--seed=" + text;
  std::string name = "vandrel";
  // CLI11 takes argv as main does, so the two strings must be named, writable and alive until
  // parse returns.
  char* argv[] = {name.data(), arg.data()};
  try {
    app.parse(2, argv);
  } catch (const CLI::ParseError& e) {
    return {std::nullopt, e.what()};
  }
  return {seed, ""};
}

}  // namespace

TEST(Numbers, TheCliTransformHandsOnlyCanonicalDecimalToTheConversion) {
  struct Row {
    std::string text;
    std::optional<std::int64_t> value;
  };
  // Read as octal, 010 would be 8 and 030 would be 24, so the expected 10 and 30 prove that
  // leading zeros carry no base.
  for (const Row& row : {Row{"010", 10}, Row{"-0010", -10}, Row{"030", 30}, Row{"0x1A", std::nullopt},
                         Row{"0b11", std::nullopt}, Row{"9223372036854775808", std::nullopt}}) {
    const auto [value, message] = parse_seed_option(row.text);
    EXPECT_EQ(value, row.value) << row.text;
    if (!row.value) {
      EXPECT_NE(message.find("--seed: expected a whole number from"), std::string::npos) << message;
    }
  }
}

TEST(Numbers, ParseDecimalNamesTheOptionInItsUsageError) {
  EXPECT_EQ(vandrel::run::parse_decimal("007", "--picture-count", 1, 10), 7);
  try {
    vandrel::run::parse_decimal("11", "--picture-count", 1, 10);
    // Reached only if 11 is accepted. It records a failure without throwing, so the handler below
    // cannot swallow it.
    ADD_FAILURE();
  } catch (const vandrel::run::UsageError& e) {
    EXPECT_EQ(std::string(e.what()), "--picture-count: expected a whole number from 1 to 10, got \"11\"");
  }
}
