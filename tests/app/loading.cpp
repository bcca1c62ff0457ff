// The loaders that the documentation gives for networkx, igraph and R
// (docs/guide/outputs.md), run on real output files: one where most nodes are
// unlinked, one where customer 1 repeats links, compressed, and one of
// 10^5 x 10^5 nodes, whose incidence matrix R could not hold dense. Each must
// keep all P + A nodes and every link.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format_readers.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/files/read_file.hpp"

namespace fs = std::filesystem;
using vandrel::test::read_file;
using vandrel::test::run_process;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

namespace {

fs::path source_dir() { return VANDREL_SOURCE_DIR; }
fs::path example(const std::string& name) { return source_dir() / "docs" / "examples" / name; }

struct Network {
  std::string what;
  std::int32_t P, A;
  std::vector<std::string> run;      // options of the run besides the sizes
  std::string file;                  // its file of replicate 1
  bool sizes_from_manifest = false;  // the loader takes run.json, else P and A
  bool unlinked = false;             // most nodes hold no link
  bool repeats = false;              // customer 1 holds a supplier more than once
};

const Network kNetworks[] = {
    {"unlinked nodes", 40, 1000, {"-L", "60", "--seed", "3"}, "matrix[1].txt", true, true, false},
    {"unlinked nodes, gzip", 40, 1000, {"-L", "60", "--seed", "3", "--compress", "gz"}, "matrix[1].txt.gz", false,
     true, false},
    {"repeated links, zstd", 10, 4, {"-L", "500", "--seed", "1", "--compress", "zst"}, "matrix[1].txt.zst", false,
     false, true},
    {"a hundred thousand by a hundred thousand", 100000, 100000, {"-L", "200000", "--seed", "5"}, "matrix[1].txt",
     true, false, false},
};

// The page that shows the loaders, which must show each as it is.
const fs::path kLoadersPage = fs::path("docs") / "guide" / "outputs.md";

class Loading : public ::testing::TestWithParam<Network> {
 protected:
  void SetUp() override {
    const Network& n = GetParam();
    std::vector<std::string> args = {"-P", std::to_string(n.P), "-A", std::to_string(n.A), "-n", "1", "-q", "-o",
                                     dir.path().string(), "--manifest", (dir / "run.json").string()};
    args.insert(args.end(), n.run.begin(), n.run.end());
    const auto res = run_vandrel(args);
    ASSERT_EQ(res.status, 0) << res.err;
    file = dir / n.file;
    links = vandrel::test::edge_links(vandrel::analysis::read_whole_file(file));
    ASSERT_FALSE(links.empty());
    repeats = std::set<vandrel::test::Link>(links.begin(), links.end()).size() < links.size();
    ASSERT_EQ(repeats, n.repeats);
    // The loaders' point: nodes that no link names are there all the same.
    std::set<std::int32_t> named;
    for (const auto& [c, s] : links) named.insert({c, s});
    if (n.unlinked) {
      ASSERT_LT(static_cast<std::int64_t>(named.size()) * 2, n.P + n.A);
    }
  }

  std::vector<std::string> loader_args() const {
    const Network& n = GetParam();
    if (n.sizes_from_manifest) return {file.string(), (dir / "run.json").string()};
    return {file.string(), std::to_string(n.P), std::to_string(n.A)};
  }

  // Runs a loader; fails if the interpreter or its library is missing.
  std::string run_loader(const fs::path& interpreter, const std::string& snippet, const std::string& probe) {
    if (!fs::exists(interpreter)) {
      ADD_FAILURE() << interpreter << " is missing (scripts/setup.sh installs it)";
      return "";
    }
    const auto check = run_process(interpreter, {interpreter.filename() == "Rscript" ? "-e" : "-c", probe});
    if (check.status != 0) {
      ADD_FAILURE() << "library missing for " << snippet << " (scripts/setup.sh installs it): " << check.err;
      return "";
    }
    std::vector<std::string> args = {example(snippet).string()};
    const auto more = loader_args();
    args.insert(args.end(), more.begin(), more.end());
    const auto res = run_process(interpreter, args);
    EXPECT_EQ(res.status, 0) << res.err;
    // The documentation shows each loader as it is here.
    const std::string page = read_file(source_dir() / kLoadersPage);
    EXPECT_NE(page.find(read_file(example(snippet))), std::string::npos)
        << snippet << " is not in " << kLoadersPage.string() << " as it stands";
    return res.out;
  }

  TempDir dir;
  fs::path file;
  std::vector<vandrel::test::Link> links;
  bool repeats = false;
};

std::string name_of(const ::testing::TestParamInfo<Network>& info) {
  std::string s;
  for (const char c : info.param.what) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s;
}

}  // namespace

TEST_P(Loading, Networkx) {
  const Network& n = GetParam();
  const std::string out = run_loader("/usr/bin/python3", "load_networkx.py", "import networkx");
  EXPECT_EQ(out, std::to_string(n.P + n.A) + " nodes (" + std::to_string(n.P) + " customers, " + std::to_string(n.A) +
                     " suppliers), " + std::to_string(links.size()) + " links, " + (repeats ? "MultiGraph" : "Graph") +
                     "\n");
}

TEST_P(Loading, IgraphFromPython) {
  const Network& n = GetParam();
  const std::string out = run_loader("/usr/bin/python3", "load_igraph.py", "import igraph");
  EXPECT_EQ(out, std::to_string(n.P + n.A) + " vertices (" + std::to_string(n.P) + " customers, " +
                     std::to_string(n.A) + " suppliers), " + std::to_string(links.size()) + " links\n");
}

TEST_P(Loading, IncidenceMatrixInR) {
  const Network& n = GetParam();
  const std::string out = run_loader("/usr/bin/Rscript", "load_igraph.R", "library(igraph); library(jsonlite)");
  EXPECT_EQ(out, std::to_string(n.P) + " x " + std::to_string(n.A) + " matrix, " + std::to_string(links.size()) +
                     " links, " + std::to_string(n.P + n.A) + " vertices\n");
  // The matrix itself, cell by cell: the loader run with its arguments
  // handed in, its dimensions and names checked, and every cell that is
  // not 0 written out by its row and column names (M is sparse, so this
  // works at any size).
  std::string call = "commandArgs <- function(...) c(";
  for (const auto& a : loader_args()) call += "'" + a + "',";
  call.back() = ')';
  call += "; source('" + example("load_igraph.R").string() + "')" +
          "; cat(identical(dim(M), c(P, A)), identical(rownames(M), as.character(1:P))," +
          " identical(colnames(M), as.character((P + 1):(P + A))), '\\n')" +
          "; s <- Matrix::summary(M); write.csv(data.frame(rownames(M)[s$i], colnames(M)[s$j], s$x), '" +
          (dir / "M.csv").string() + "', quote = FALSE, row.names = FALSE)";
  const auto res = run_process("/usr/bin/Rscript", {"-e", call});
  ASSERT_EQ(res.status, 0) << res.err;
  // The loader's own line, then: the matrix is P x A, named by node numbers.
  EXPECT_EQ(res.out, out + "TRUE TRUE TRUE \n");
  vandrel::test::PairCounts cells;
  std::istringstream in(read_file(dir / "M.csv"));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::int32_t c = 0, s = 0;
    std::int64_t count = 0;
    char comma1 = 0, comma2 = 0;
    std::istringstream row(line);
    ASSERT_TRUE(row >> c >> comma1 >> s >> comma2 >> count && comma1 == ',' && comma2 == ',') << line;
    cells[{c, s}] += count;
  }
  EXPECT_EQ(cells, vandrel::test::pair_counts(links));
}

INSTANTIATE_TEST_SUITE_P(Networks, Loading, ::testing::ValuesIn(kNetworks), name_of);

TEST(Documentation, ShowsTheCompiledRandomLibraryExample) {
  const std::string example = read_file(source_dir() / "docs" / "examples" / "rng_example.cpp");
  ASSERT_FALSE(example.empty());
  EXPECT_NE(read_file(source_dir() / "docs" / "guide" / "random.md").find(example), std::string::npos);
}
