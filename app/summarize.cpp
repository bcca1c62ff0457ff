// vandrel summarize: the measures of existing network files, one CSV row
// per network (a file, or a replicate of a csv table), so that model output
// and empirical networks are measured by the same code.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "vandrel/analysis/measures.hpp"
#include "network_inputs.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel::app {

namespace {

struct SummarizeOptions {
  InputOptions input;
  std::vector<std::string> files;
};

int summarize(const SummarizeOptions& opt, Console& io) {
  // Every input opened and its form told first, so that a missing -P is
  // told before any row; each is then read once, pipes included.
  std::vector<OpenedInput> inputs = open_inputs(opt.files, opt.input);
  io.out << analysis::csv_header("file");
  flush_checked(io.out, "standard output");
  // Read and measured on the jobs, each row written in input order.
  read_inputs(inputs, opt.input, io.err, [&](std::size_t k, analysis::ObservedNetwork&& o) -> Delivery {
    const std::string file = inputs[k].input.name();
    // A csv table gives one row per replicate, named FILE#R.
    const std::string name = o.replicate > 0 ? file + "#" + std::to_string(o.replicate) : file;
    return [&io, row = analysis::csv_row(name, analysis::measure(o.network.view()))] {
      io.out << row;
      flush_checked(io.out, "standard output");
    };
  });
  return kOk;
}

}  // namespace

Runner add_summarize(CLI::App& parent) {
  auto* cli = parent.add_subcommand("summarize",
                                    "Prints the measures of network files as CSV, one row per network: edge lists\n"
                                    "(\"P  A\", then \"customer   supplier\" per link), csv tables (one row FILE#R\n"
                                    "per replicate R), incidence matrices (vandrel's, or R's write.csv with names)\n"
                                    "and label pairs; plain, .gz or .zst, from files or pipes (\"-\": standard input).");
  auto opt = std::make_shared<SummarizeOptions>();
  add_input_options(*cli, opt->input);
  cli->add_option("files", opt->files, "Network files")->required();
  return [opt](Console& io) { return summarize(*opt, io); };
}

}  // namespace vandrel::app
