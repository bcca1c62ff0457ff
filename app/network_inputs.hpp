#pragma once
// The network files summarize and picture read, through the one reader:
// the reading options every such command offers, and the inputs opened
// and told apart before any is read, so that a missing -P is told before
// any output, and each input (a pipe too) is read once.

#include <cstdint>
#include <functional>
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
  unsigned jobs = 0;  // 0: as runs choose (run::choose_jobs)
  analysis::ReadOptions read_options() const;
};

// -P, -A, --counts, --header, --no-header, -j/--jobs.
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

// What a network read on a worker leaves to do on the command's thread,
// in input order (writing its row, renaming its picture into place).
using Delivery = std::function<void()>;

// Reads every input on the jobs of `options` (read_input for each): `each`
// runs on the thread that read the network (with the input's index), and
// the Delivery it returns runs on the calling thread, input after input,
// network after network, each network's header note on `err` before it;
// so the output is the same for any jobs. `finished`, when given, runs on
// the reading thread after an input's last network and may throw. An
// input's error comes after the deliveries of every network before it
// (see run::in_input_order).
void read_inputs(std::vector<OpenedInput>& inputs, const InputOptions& options, std::ostream& err,
                 const std::function<Delivery(std::size_t, analysis::ObservedNetwork&&)>& each,
                 const std::function<void(std::size_t)>& finished = {});

}  // namespace vandrel::app
