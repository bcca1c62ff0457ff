#include <ostream>

#include "subcommands.hpp"

namespace vandrel::app {

int picture_main(int, char**, std::ostream&, std::ostream& err) {
  err << "vandrel: 'picture' is not available in this build\n";
  return 2;
}

}  // namespace vandrel::app
