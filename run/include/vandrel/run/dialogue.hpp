#pragma once
// The console dialogue: three prompts, each answered by a whole number.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace vandrel::run {

// Result of reading one whole number the way formatted extraction of an
// int does: leading white space (line ends included) is skipped, and an
// optional sign and decimal digits form the number. The number must end the
// word: "5O" is refused as the answer it was typed as, so the message names
// the prompt whose answer held the stray characters. The message shows at
// most 40 characters of what was found.
struct NumberRead {
  std::optional<std::int32_t> value;
  std::string problem;  // when no value: what was found instead
};

NumberRead read_whole_number(std::istream& in);

struct DialogueAnswers {
  std::int32_t P = 0, A = 0, L = 0;
};

// Writes the three prompts (each line flushed) and reads the three numbers.
// All three prompts are always written. On the first number that cannot be
// read, returns nullopt and sets `error` to a message naming it.
std::optional<DialogueAnswers> run_dialogue(std::istream& in, std::ostream& out, std::string& error);

}  // namespace vandrel::run
