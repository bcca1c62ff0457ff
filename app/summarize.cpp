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
#include "numbers.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/files/read_file.hpp"
#include "vandrel/files/run_files.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel::app {

namespace {

struct SummarizeOptions {
  std::optional<std::int32_t> P;
  std::optional<std::int32_t> A;
  std::vector<std::string> files;
};

// Edge lists and csv tables carry no sizes: their P is the caller's.
std::int32_t needs_P(const SummarizeOptions& opt, const std::string& file, const char* form) {
  if (!opt.P) throw UsageError(file + ": -P is needed: " + form + " does not say how many customers there are");
  return *opt.P;
}

int summarize(const SummarizeOptions& opt, Console& io) {
  // Each file's form from its first bytes, so that a missing -P is told
  // before any row.
  std::vector<analysis::RunFileForm> forms;
  for (const std::string& file : opt.files) {
    try {
      forms.push_back(analysis::run_file_form(file));
    } catch (const analysis::EdgeListError& e) {
      throw UsageError(e.what());
    }
    if (forms.back() == analysis::RunFileForm::edge_list) needs_P(opt, file, "an edge list");
    if (forms.back() == analysis::RunFileForm::link_table) needs_P(opt, file, "a csv table");
  }
  io.out << analysis::csv_header("file");
  flush_checked(io.out, "standard output");
  const auto row = [&io](const std::string& name, const analysis::EdgeList& network) {
    io.out << analysis::csv_row(name, analysis::measure(network.view()));
    flush_checked(io.out, "standard output");
  };
  for (std::size_t k = 0; k < opt.files.size(); ++k) {
    const std::string& file = opt.files[k];
    try {
      switch (forms[k]) {
        case analysis::RunFileForm::edge_list:
          row(file, analysis::read_edge_list(file, needs_P(opt, file, "an edge list"), opt.A));
          break;
        case analysis::RunFileForm::link_table:
          // One row per replicate, named FILE#R.
          analysis::read_link_table(file, needs_P(opt, file, "a csv table"), opt.A,
                                    [&](std::int32_t r, analysis::EdgeList&& network) {
                                      row(file + "#" + std::to_string(r), network);
                                    });
          break;
        case analysis::RunFileForm::matrix: row(file, analysis::read_incidence_matrix(file, opt.P, opt.A)); break;
      }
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
                                    "Prints the measures of network files as CSV, one row per network: edge lists\n"
                                    "(\"P  A\", then \"customer   supplier\" per link), incidence matrices (--format\n"
                                    "matrix) and csv tables (--format csv, one row FILE#R per replicate R), plain,\n"
                                    ".gz or .zst.");
  auto opt = std::make_shared<SummarizeOptions>();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  decimal(cli->add_option("-P", opt->P,
                          "Number of customers (nodes 1..P): needed for edge lists and csv tables, which carry no\n"
                          "sizes; a matrix has its own"),
          0, kMax);
  decimal(cli->add_option("-A", opt->A, "Number of suppliers (nodes P+1..P+A); default: largest supplier number - P"),
          0, kMax);
  cli->add_option("files", opt->files, "Network files")->required();
  return [opt](Console& io) { return summarize(*opt, io); };
}

}  // namespace vandrel::app
