// vandrel summarize: the measures of existing edge-list files, one CSV row
// per file, so that model output and empirical networks are measured by
// the same code.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "subcommands.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/analysis/network.hpp"

namespace vandrel::app {

int summarize_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App cli{
      "Prints the measures of edge-list files as CSV, one row per file.\n"
      "Files: a header line \"P  A\", then \"customer   supplier\" per link.",
      "vandrel summarize"};
  std::int32_t P = 0;
  std::optional<std::int32_t> A;
  std::vector<std::string> files;
  const auto range = CLI::Range(0, std::numeric_limits<std::int32_t>::max());
  cli.add_option("-P", P, "Number of customers (nodes 1..P); the files' headers carry no sizes")
      ->required()
      ->check(range);
  cli.add_option("-A", A, "Number of suppliers (nodes P+1..P+A); default: largest supplier number - P")
      ->check(range);
  cli.add_option("files", files, "Edge-list files")->required();
  if (const auto status = parse_subcommand(cli, argc, argv, out, err)) return *status;

  out << analysis::csv_header("file");
  out.flush();
  for (const std::string& file : files) {
    try {
      const analysis::EdgeList network = analysis::parse_edge_list(file, P, A);
      out << analysis::csv_row(file, analysis::measure(network.view()));
      out.flush();
    } catch (const analysis::EdgeListError& e) {
      err << "vandrel summarize: " << e.what() << "\n";
      return 2;
    } catch (const analysis::EdgeListTooLarge& e) {
      err << "vandrel summarize: " << e.what() << "\n";
      return 1;
    } catch (const std::bad_alloc&) {
      err << "vandrel summarize: " << file << ": not enough memory to measure its network\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace vandrel::app
