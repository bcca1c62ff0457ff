#include "vandrel/run/dialogue.hpp"

#include <cctype>
#include <istream>
#include <limits>
#include <ostream>

namespace vandrel::run {

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The rest of the offending word, for the message; at most a few dozen
// characters, so that a stray binary file does not flood the terminal.
std::string rest_of_word(std::istream& in, std::string start) {
  std::streambuf* sb = in.rdbuf();
  while (start.size() < 40) {
    const int c = sb->sgetc();
    if (c == std::char_traits<char>::eof() || is_space(c)) break;
    start.push_back(static_cast<char>(sb->sbumpc()));
  }
  const int next = sb->sgetc();
  const bool more = next != std::char_traits<char>::eof() && !is_space(next);
  std::string shown;
  for (char ch : start) {
    const auto u = static_cast<unsigned char>(ch);
    shown += (std::isprint(u) != 0) ? std::string(1, ch) : std::string("?");
  }
  return "\"" + shown + (more ? "..." : "") + "\"";
}

}  // namespace

NumberRead read_whole_number(std::istream& in) {
  std::streambuf* sb = in.rdbuf();
  constexpr int eof = std::char_traits<char>::eof();
  int c = sb->sgetc();
  while (c != eof && is_space(c)) {
    sb->sbumpc();
    c = sb->sgetc();
  }
  if (c == eof) return {std::nullopt, "the end of the input"};
  // Only the first characters are kept for the message: a 10 MB digit
  // string is read to its end but not echoed whole.
  constexpr std::size_t kShown = 40;
  std::string text;
  std::size_t length = 0;
  auto take = [&] {
    const char ch = static_cast<char>(sb->sbumpc());
    if (text.size() < kShown) text.push_back(ch);
    ++length;
    c = sb->sgetc();
  };
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    take();
  }
  if (c == eof || std::isdigit(c) == 0) return {std::nullopt, rest_of_word(in, text)};
  // Accumulate as a negative number, whose range is one larger.
  std::int64_t magnitude = 0;
  bool overflow = false;
  while (c != eof && std::isdigit(c) != 0) {
    const int digit = c - '0';
    take();
    if (!overflow) {
      magnitude = magnitude * 10 + digit;
      if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) overflow = true;
    }
  }
  // The answer is the whole word: "5O" at one prompt is a typo at that
  // prompt, not a 5 followed by a bad answer to the next one.
  if (c != eof && !is_space(c)) return {std::nullopt, rest_of_word(in, text)};
  if (length > kShown) text += "... (" + std::to_string(length) + " characters)";
  if (overflow || (!negative && magnitude > std::numeric_limits<std::int32_t>::max())) {
    return {std::nullopt, "the number " + text + ", which is outside the range of whole numbers vandrel accepts (" +
                              std::to_string(std::numeric_limits<std::int32_t>::min()) + " to " +
                              std::to_string(std::numeric_limits<std::int32_t>::max()) + ")"};
  }
  return {static_cast<std::int32_t>(negative ? -magnitude : magnitude), ""};
}

std::optional<DialogueAnswers> run_dialogue(std::istream& in, std::ostream& out, std::string& error) {
  static constexpr const char* prompts[3] = {"Enter size of population P", "Enter size of population A",
                                             "Enter total number of links L"};
  static constexpr const char* names[3] = {"the size of population P", "the size of population A",
                                           "the total number of links L"};
  std::int32_t values[3] = {0, 0, 0};
  bool failed = false;
  for (int q = 0; q < 3; ++q) {
    out << prompts[q] << '\n' << std::flush;
    if (failed) continue;
    const NumberRead got = read_whole_number(in);
    if (!got.value) {
      error = std::string("could not read ") + names[q] + ": expected a whole number, found " + got.problem;
      failed = true;
      continue;
    }
    values[q] = *got.value;
  }
  if (failed) return std::nullopt;
  return DialogueAnswers{values[0], values[1], values[2]};
}

}  // namespace vandrel::run
