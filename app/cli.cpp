#include "cli.hpp"

#include <iostream>
#include <string_view>

#include "subcommands.hpp"

namespace vandrel::app {

int main_entry(int argc, char** argv) {
  if (argc >= 2) {
    const std::string_view sub = argv[1];
    if (sub == "draw") return draw_main(argc - 1, argv + 1, std::cout, std::cerr);
    if (sub == "summarize") return summarize_main(argc - 1, argv + 1, std::cout, std::cerr);
    if (sub == "picture") return picture_main(argc - 1, argv + 1, std::cout, std::cerr);
  }
  return 0;
}

}  // namespace vandrel::app
