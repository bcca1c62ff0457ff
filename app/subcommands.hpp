#pragma once
// Entry points of vandrel's subcommands. Each receives the arguments after
// the program name, argv[0] being the subcommand's own name, and returns
// the process exit status.

#include <iosfwd>

namespace vandrel::app {

int draw_main(int argc, char** argv, std::ostream& out, std::ostream& err);
int summarize_main(int argc, char** argv, std::ostream& out, std::ostream& err);
int picture_main(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vandrel::app
