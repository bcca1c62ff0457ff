#pragma once
// Reading the csv table and the incidence matrix back, independently of
// vandrel's own code, for tests that compare them with edge lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vandrel::test {

using Link = std::pair<std::int32_t, std::int32_t>;  // customer, supplier node
using PairCounts = std::map<Link, std::int64_t>;

inline std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  for (const char ch : line) {
    if (ch == sep) out.emplace_back();
    else out.back() += ch;
  }
  return out;
}

// An edge list's links in file order (the header line skipped).
inline std::vector<Link> edge_links(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "P  A");
  std::vector<Link> links;
  std::int32_t c = 0, s = 0;
  while (in >> c >> s) links.emplace_back(c, s);
  return links;
}

inline PairCounts pair_counts(const std::vector<Link>& links) {
  PairCounts m;
  for (const auto& l : links) ++m[l];
  return m;
}

// The csv table: each replicate's links, in order.
inline std::map<std::int32_t, std::vector<Link>> csv_links(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "replicate,customer,supplier");
  std::map<std::int32_t, std::vector<Link>> reps;
  while (std::getline(in, line)) {
    const auto f = split(line, ',');
    EXPECT_EQ(f.size(), 3u) << line;
    if (f.size() != 3) break;
    reps[std::stoi(f[0])].emplace_back(std::stoi(f[1]), std::stoi(f[2]));
  }
  return reps;
}

// The incidence matrix as pair counts; checks that it names all P customers
// (1..P, rows) and A suppliers (P+1..P+A, columns) in order.
inline PairCounts matrix_counts(const std::string& text, std::int32_t P, std::int32_t A) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  const auto header = split(line, ',');
  EXPECT_EQ(header.size(), static_cast<std::size_t>(A) + 1);
  EXPECT_EQ(header[0], "");
  for (std::int32_t s = 1; s <= A && static_cast<std::size_t>(s) < header.size(); ++s)
    EXPECT_EQ(header[static_cast<std::size_t>(s)], std::to_string(P + s));
  PairCounts m;
  std::int32_t row = 0;
  while (std::getline(in, line)) {
    ++row;
    const auto f = split(line, ',');
    EXPECT_EQ(f.size(), header.size()) << "row " << row;
    EXPECT_EQ(f[0], std::to_string(row));
    for (std::size_t s = 1; s < f.size(); ++s)
      if (f[s] != "0") m[{row, P + static_cast<std::int32_t>(s)}] = std::stoll(f[s]);
  }
  EXPECT_EQ(row, P) << "every customer has its row, linked or not";
  return m;
}

}  // namespace vandrel::test
