#include "cli.hpp"

namespace vandrel::app {

int main_entry(int, char**) { return 0; }

}  // namespace vandrel::app
