// The edge-list writer: its bytes against a plain formatting of the same
// links, and whole-file replacement.

#include "vandrel/files/writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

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

// The network as the writer receives it from a run: compressed rows.
struct Rows {
  std::vector<std::int64_t> offsets{0};
  std::vector<std::int32_t> partners;
  vandrel::Replicate replicate(const Network& n) const {
    vandrel::Replicate rep;
    rep.r = 7;
    rep.P = n.P;
    rep.A = n.A;
    rep.offsets = offsets;
    rep.partners = partners;
    return rep;
  }
};

Rows rows_of(const Network& n) {
  Rows rows;
  for (const auto& l : n.lists) {
    rows.partners.insert(rows.partners.end(), l.begin(), l.end());
    rows.offsets.push_back(static_cast<std::int64_t>(rows.partners.size()));
  }
  return rows;
}

std::string written(const Network& n, const TempDir& dir) {
  const Rows rows = rows_of(n);
  const auto path = dir / "matrix[7].txt";
  const std::int64_t lines = vandrel::write_edge_list_file(rows.replicate(n), path);
  EXPECT_EQ(lines, static_cast<std::int64_t>(rows.partners.size()));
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
      {1, 1048576, {{2, 1048577, 999999, 1000000, 10}}},  // seven-digit numbers, computed
      {4, 32768, {{5, 32772, 9999, 10000}, {}, {6}, {}}},  // the largest digit table
      // Every length from 1 to 8 digits computed, around each power of ten.
      {1, 99999998, {{2, 9, 10, 11, 99, 100, 101, 999, 1000, 9999, 10000, 99999, 100000, 999999, 1000000, 1234567,
                      9999999, 10000000, 12345678, 87654321, 99999999}}},
      {1, 99999999, {{2, 100000000, 99999999}}},  // P + A reaches 9 digits: converted one by one
  };
  std::vector<Network> all(std::begin(cases), std::end(cases));
  // Lines enough to fill the buffer several times, on each path.
  for (const std::int32_t A : {3000, 40000, 5000000}) {
    Network big{3, A, {{}, {}, {}}};
    for (std::int32_t k = 0; k < 60000; ++k)
      big.lists[static_cast<std::size_t>(k % 3)].push_back(4 + static_cast<std::int32_t>((k * 7919LL) % A));
    all.push_back(big);
  }
  for (const Network& n : all) {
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
  // A write that cannot complete (a disk that fills at its third byte)
  // leaves the old file as it was, and no temporary beside it.
  const Rows rows = rows_of(n);
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 2;
  ::setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(vandrel::write_edge_list_file(rows.replicate(n), path), vandrel::FileError);
  ::setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(read_file(path), literal(n));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}
