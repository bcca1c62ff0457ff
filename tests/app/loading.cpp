// The snippets that the README gives for loading a network into networkx,
// igraph and R are run here on a real output file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using vandrel::test::read_file;
using vandrel::test::run_process;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

namespace {

fs::path source_dir() { return VANDREL_SOURCE_DIR; }

struct Counts {
  long links = 0;
  long nodes = 0;     // distinct node numbers in the file
  long largest = 0;   // largest node number
};

Counts count(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  Counts c;
  std::set<long> nodes;
  long a = 0, b = 0;
  while (in >> a >> b) {
    ++c.links;
    nodes.insert(a);
    nodes.insert(b);
    c.largest = std::max({c.largest, a, b});
  }
  c.nodes = static_cast<long>(nodes.size());
  return c;
}

class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    // Customer 1 holds repeated links in this network (its target exceeds A).
    const auto res = run_vandrel({"-P", "30", "-A", "8", "-L", "400", "--seed", "3", "-n", "1", "-q", "-o",
                                  dir.path().string()});
    ASSERT_EQ(res.status, 0) << res.err;
    file = dir / "matrix[1].txt";
    expected = count(read_file(file));
    ASSERT_GT(expected.links, 0);
  }

  // Runs a snippet; skips the test if the interpreter or its library is missing.
  std::string run_snippet(const fs::path& interpreter, const std::string& snippet, const std::string& probe) {
    if (!fs::exists(interpreter)) {
      ADD_FAILURE() << interpreter << " is missing (scripts/setup.sh installs it)";
      return "";
    }
    const auto check = run_process(interpreter, {"-e" == probe.substr(0, 2) ? "-e" : "-c", probe.substr(3)});
    if (check.status != 0) {
      ADD_FAILURE() << "library missing for " << snippet << " (scripts/setup.sh installs it): " << check.err;
      return "";
    }
    const fs::path path = source_dir() / "docs" / "examples" / snippet;
    const auto res = run_process(interpreter, {path.string(), file.string()});
    EXPECT_EQ(res.status, 0) << res.err;
    // The README shows each snippet as it is here.
    const std::string readme = read_file(source_dir() / "README.md");
    EXPECT_NE(readme.find(read_file(path)), std::string::npos) << snippet << " is not in README.md as it stands";
    return res.out;
  }

  TempDir dir;
  fs::path file;
  Counts expected;
};

}  // namespace

TEST_F(Loading, Networkx) {
  const std::string out = run_snippet("/usr/bin/python3", "load_networkx.py", "-c import networkx");
  EXPECT_EQ(out, std::to_string(expected.nodes) + " " + std::to_string(expected.links) + "\n");
}

TEST_F(Loading, IgraphFromPython) {
  const std::string out = run_snippet("/usr/bin/python3", "load_igraph.py", "-c import igraph");
  EXPECT_EQ(out, std::to_string(expected.largest + 1) + " " + std::to_string(expected.links) + "\n");
}

TEST_F(Loading, IgraphFromR) {
  const std::string out = run_snippet("/usr/bin/Rscript", "load_igraph.R", "-e library(igraph)");
  EXPECT_EQ(out, std::to_string(expected.nodes) + " " + std::to_string(expected.links) + " \n");
}

TEST(Readme, ShowsTheCompiledRandomLibraryExample) {
  const std::string example = read_file(source_dir() / "docs" / "examples" / "rng_example.cpp");
  ASSERT_FALSE(example.empty());
  EXPECT_NE(read_file(source_dir() / "README.md").find(example), std::string::npos);
}
