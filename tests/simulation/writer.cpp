// The edge-list writer: its bytes against a plain formatting of the same
// links, and whole-file replacement.

#include "vandrel/simulation/writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/simulation/simulation.hpp"

using vandrel::test::read_file;
using vandrel::test::TempDir;

namespace {

struct Network {
  std::int32_t P, A;
  std::vector<std::vector<std::int32_t>> lists;  // lists[i - 1]: node numbers of customer i
};

// The file as the format describes it, one stream insertion at a time.
std::string literal(const Network& n) {
  std::ostringstream out;
  out << "P" << "  " << "A" << "\n";
  for (std::size_t i = 0; i < n.lists.size(); ++i) {
    for (std::int32_t v : n.lists[i]) out << i + 1 << "   " << v << "\n";
  }
  return out.str();
}

std::string written(const Network& n, const TempDir& dir) {
  vandrel::RNG x(1u);
  vandrel::Simulation sim(x, vandrel::LibcFlavour::gnu, vandrel::pinned_clock(0));
  sim.cus = n.P;
  sim.sup = n.A;
  sim.customer.assign(static_cast<std::size_t>(n.P) + 1, {});
  std::vector<std::vector<std::int32_t>> storage;
  for (std::int32_t i = 1; i <= n.P; ++i) {
    std::vector<std::int32_t> s{0};  // entry 0 is never used
    s.insert(s.end(), n.lists[static_cast<std::size_t>(i - 1)].begin(), n.lists[static_cast<std::size_t>(i - 1)].end());
    storage.push_back(std::move(s));
  }
  for (std::int32_t i = 1; i <= n.P; ++i) {
    auto& c = sim.customer[static_cast<std::size_t>(i)];
    c.link = storage[static_cast<std::size_t>(i - 1)].data();
    c.degree = static_cast<std::int32_t>(storage[static_cast<std::size_t>(i - 1)].size()) - 1;
  }
  const auto path = dir / "matrix[7].txt";
  const std::int64_t lines = vandrel::write_edge_list_file(sim, path);
  std::int64_t expected = 0;
  for (const auto& l : n.lists) expected += static_cast<std::int64_t>(l.size());
  EXPECT_EQ(lines, expected);
  return read_file(path);
}

}  // namespace

TEST(Writer, BytesEqualAPlainFormattingOfTheLinks) {
  const Network cases[] = {
      {0, 0, {}},                                       // header only
      {5, 3, {{6, 6, 8}, {}, {7}, {}, {8, 6}}},         // repeats, customers without links; supplier 1 is node 6
      {3, 2000000, {{4, 2000003}, {1999999}, {}}},      // more suppliers than the digit table holds
      {12, 1000, {{13, 1012, 100, 999}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {1000, 1001, 1009, 1010}}},
      {1, 2147483646, {{2, 2147483647}}},               // the largest node number
      {1, 1048576, {{2, 1048577, 999999, 1000000, 10}}},  // seven-digit numbers through the digit table
  };
  for (const Network& n : cases) {
    TempDir dir;
    EXPECT_EQ(written(n, dir), literal(n)) << "P = " << n.P << ", A = " << n.A;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(e.path().filename(), "matrix[7].txt");  // nothing left under a partial name
    }
  }
}

TEST(Writer, ReplacesAnOldFileOnlyWhenTheNewOneIsComplete) {
  TempDir dir;
  const auto path = dir / "matrix[7].txt";
  const Network n{2, 2, {{3, 4}, {3}}};
  written(n, dir);
  // A write that cannot start leaves the old file as it was.
  std::filesystem::create_directory(dir / ".matrix[7].txt.partial");
  vandrel::RNG x(1u);
  vandrel::Simulation sim(x, vandrel::LibcFlavour::gnu, vandrel::pinned_clock(0));
  EXPECT_THROW(vandrel::write_edge_list_file(sim, path), vandrel::FileError);
  EXPECT_EQ(read_file(path), literal(n));
}
