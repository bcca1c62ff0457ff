#pragma once
// Entry points of vandrel's subcommands. Each receives the arguments after
// the program name, argv[0] being the subcommand's own name, and returns
// the process exit status.

#include <iosfwd>
#include <optional>

namespace CLI {
class App;
}

namespace vandrel::app {

// Parses a subcommand's arguments with `cli`. --help prints the help to
// `out` and gives 0; a usage error prints "NAME: message" (NAME being the
// app's name, "vandrel picture" say) to `err` and gives 2. Gives nothing
// when the arguments were accepted and the subcommand should run.
std::optional<int> parse_subcommand(CLI::App& cli, int argc, char** argv, std::ostream& out, std::ostream& err);

int draw_main(int argc, char** argv, std::ostream& out, std::ostream& err);
int summarize_main(int argc, char** argv, std::ostream& out, std::ostream& err);
int picture_main(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vandrel::app
