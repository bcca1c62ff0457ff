#include "cli.hpp"
#include "vandrel/platform/platform.hpp"

int main(int argc, char** argv) {
  // The same bytes in and out on every system: no line-end translation.
  vandrel::platform::binary_standard_streams();
  return vandrel::app::main_entry(argc, argv);
}
