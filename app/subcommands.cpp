/*
 * Runs CLI11's parse and turns its exceptions into exit statuses; help is caught first because
 * CLI::CallForHelp is itself a CLI::ParseError.
 */
#include "subcommands.hpp"

#include <CLI/CLI.hpp>
#include <ostream>

namespace vandrel::app {

std::optional<int> parse_subcommand(CLI::App& cli, int argc, char** argv, std::ostream& out, std::ostream& err) {
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << cli.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << cli.get_name() << ": " << e.what() << "\n";
    return 2;
  }
  return std::nullopt;
}

}  // namespace vandrel::app
