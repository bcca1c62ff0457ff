// vandrel summarize: the measures of existing edge-list files, one CSV row
// per file, so that model output and empirical networks are measured by
// the same code.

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
#include "numbers.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/analysis/network.hpp"
#include "vandrel/analysis/read_file.hpp"
#include "vandrel/simulation/output_file.hpp"

namespace vandrel::app {

namespace {

struct SummarizeOptions {
  std::int32_t P = 0;
  std::optional<std::int32_t> A;
  std::vector<std::string> files;
};

int summarize(const SummarizeOptions& opt, Console& io) {
  io.out << analysis::csv_header("file");
  flush_checked(io.out, "standard output");
  for (const std::string& file : opt.files) {
    try {
      const analysis::EdgeList network = analysis::read_edge_list(file, opt.P, opt.A);
      io.out << analysis::csv_row(file, analysis::measure(network.view()));
      flush_checked(io.out, "standard output");
    } catch (const analysis::EdgeListError& e) {
      throw UsageError(e.what());
    } catch (const analysis::EdgeListTooLarge& e) {
      throw RunError(e.what());
    } catch (const std::bad_alloc&) {
      throw RunError(file + ": not enough memory to measure its network");
    }
  }
  return kOk;
}

}  // namespace

Runner add_summarize(CLI::App& parent) {
  auto* cli = parent.add_subcommand("summarize",
                                    "Prints the measures of edge-list files as CSV, one row per file.\n"
                                    "Files: a header line \"P  A\", then \"customer   supplier\" per link.");
  auto opt = std::make_shared<SummarizeOptions>();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  decimal(cli->add_option("-P", opt->P, "Number of customers (nodes 1..P); the files' headers carry no sizes")
              ->required(),
          0, kMax);
  decimal(cli->add_option("-A", opt->A, "Number of suppliers (nodes P+1..P+A); default: largest supplier number - P"),
          0, kMax);
  cli->add_option("files", opt->files, "Edge-list files")->required();
  return [opt](Console& io) { return summarize(*opt, io); };
}

}  // namespace vandrel::app
