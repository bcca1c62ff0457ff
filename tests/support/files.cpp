// What the end-to-end tests share on every system: where the vandrel under
// test is, and a file's bytes.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "process.hpp"

namespace vandrel::test {

std::filesystem::path vandrel_binary() {
  const char* p = std::getenv("VANDREL_BINARY");
  if (p == nullptr || *p == '\0') throw std::runtime_error("VANDREL_BINARY is not set; run the tests through ctest");
  return p;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vandrel::test
