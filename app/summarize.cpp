#include <ostream>

#include "subcommands.hpp"

namespace vandrel::app {

int summarize_main(int, char**, std::ostream&, std::ostream& err) {
  err << "vandrel: 'summarize' is not available in this build\n";
  return 2;
}

}  // namespace vandrel::app
