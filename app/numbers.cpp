/*
 * Turns an option's text into canonical decimal before CLI11 converts it, in two forms that share
 * the same range check and differ in how a refusal reaches CLI11.
 */
#include "numbers.hpp"

#include <CLI/CLI.hpp>

#include <string>

namespace vandrel::app {

CLI::Validator decimal_number(std::int64_t lo, std::int64_t hi) {
  return CLI::Validator(
      [lo, hi](std::string& text) {
        std::string problem;
        const auto value = run::read_decimal(text, lo, hi, problem);
        // A CLI11 validator reports a refusal by returning a message; an empty string means the
        // text was accepted.
        if (!value) return problem;
        text = std::to_string(*value);
        return std::string();
      },
      "INT in [" + std::to_string(lo) + " - " + std::to_string(hi) + "]", "decimal");
}

CLI::Option* decimal(CLI::Option* option, std::int64_t lo, std::int64_t hi) {
  return option->transform(
      [lo, hi](std::string text) {
        std::string problem;
        const auto value = run::read_decimal(text, lo, hi, problem);
        if (!value) throw CLI::ValidationError(problem);
        return std::to_string(*value);
      },
      "INT in [" + std::to_string(lo) + " - " + std::to_string(hi) + "]", "decimal");
}

}  // namespace vandrel::app
