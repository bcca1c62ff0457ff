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
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.hpp"
#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/analysis/measures.hpp"
#include "network_inputs.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel::app {

namespace {

struct SummarizeOptions {
  InputOptions input;
  std::vector<std::string> files;
  std::optional<std::string> measures;
};

// The row of one network, named `name`: the columns of `set`, the weighted
// ones read from its links as counts where the file holds them.
std::string network_row(const analysis::MeasureSet& set, const std::string& name,
                        const analysis::ObservedNetwork& o, const analysis::ReadOptions& read) {
  const analysis::NetworkView view = o.network.view();
  std::optional<analysis::CountWeb> counts;
  if (set.needs_counts()) {
    if (!analysis::read_as_counts(o, read)) throw UsageError(name + ": " + analysis::counts_needed(set, "--counts"));
    counts = analysis::count_web(view);
  }
  try {
    return set.csv_row(name, set.evaluate({view, counts ? &*counts : nullptr}));
  } catch (const std::invalid_argument& e) {
    throw UsageError(name + ": " + e.what());
  }
}

int summarize(const SummarizeOptions& opt, Console& io) {
  // Every input opened and its form told first, so that a missing -P is
  // told before any row; each is then read once, pipes included.
  analysis::MeasureSet set = analysis::MeasureSet::summary_default();
  if (opt.measures) {
    try {
      set = analysis::MeasureSet::parse(*opt.measures);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--") + e.what());
    }
  }
  std::vector<OpenedInput> inputs = open_inputs(opt.files, opt.input);
  const analysis::ReadOptions read = opt.input.read_options();
  io.out << set.csv_header("file");
  flush_checked(io.out, "standard output");
  // Read and measured on the jobs, each row written in input order.
  read_inputs(inputs, opt.input, io.err, [&](std::size_t k, analysis::ObservedNetwork&& o) -> Delivery {
    const std::string file = inputs[k].input.name();
    // A csv table gives one row per replicate, named FILE#R.
    const std::string name = o.replicate > 0 ? file + "#" + std::to_string(o.replicate) : file;
    return [&io, row = network_row(set, name, o, read)] {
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
  cli->add_option("--measures", opt->measures,
                  "The columns, a comma list of measures: default (the columns without this option), sizes,\n"
                  "links, linked, connectance, degrees, nodf, growth, temperature, checkerboards, discrepancy,\n"
                  "spectral_radius, modularity, wnodf, h2prime, dprime, wmodularity, or single columns; the\n"
                  "weighted ones read repeated links as counts (a matrix with names needs --counts)")
      ->type_name("LIST");
  cli->add_option("files", opt->files, "Network files")->required();
  return [opt](Console& io) { return summarize(*opt, io); };
}

}  // namespace vandrel::app
