#pragma once
// The network files summarize and picture read, through the one reader:
// the reading options every such command offers, and the inputs opened
// and told apart before any is read, so that a missing -P is told before
// any output, and each input (a pipe too) is read once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vandrel/files/observed.hpp"

namespace CLI {
class App;
}

namespace vandrel::app {

struct InputOptions {
  std::optional<std::int32_t> P;
  std::optional<std::int32_t> A;
  bool counts = false;
  bool header = false;
  bool no_header = false;
  analysis::ReadOptions read_options() const;
};

// -P, -A, --counts, --header, --no-header.
void add_input_options(CLI::App& cli, InputOptions& options);

struct OpenedInput {
  analysis::Input input;
  analysis::InputForm form;
};

// Opens every file ("-": standard input, once) and tells its form; throws
// UsageError for a file that cannot be opened, or needs -P without it.
std::vector<OpenedInput> open_inputs(const std::vector<std::string>& files, const InputOptions& options);

// Reads one input, handing each network to `each` (with its header note, if
// any, on `err`); the reader's errors become UsageError or RunError.
void read_input(OpenedInput& opened, const InputOptions& options, std::ostream& err,
                const std::function<void(analysis::ObservedNetwork&&)>& each);

}  // namespace vandrel::app
