// Reading a sweep's grid: the columns it may have, and every way a row can
// be wrong, named with its line.

#include <gtest/gtest.h>

#include <string>

#include "commands.hpp"
#include "vandrel/run/sweep.hpp"

using namespace vandrel::run;

// The text starts with a byte-order mark, pads P with blanks, ends its lines with CR LF and puts a
// blank line between the points; none of this may show in the column names or the values.
TEST(SweepGrid, ColumnsInAnyOrderWithOptionalOnes) {
  const Grid g = parse_grid("\xEF\xBB\xBFL, P ,A,seed,libc,replicates\r\n200,10,5,7,windows,3\r\n\r\n800,100,50,,,\r\n",
                            "g.csv");
  EXPECT_EQ(g.columns, (std::vector<std::string>{"L", "P", "A", "seed", "libc", "replicates"}));
  ASSERT_EQ(g.points.size(), 2u);
  const GridPoint& a = g.points[0];
  EXPECT_EQ(a.row, 1);
  EXPECT_EQ(a.P, 10);
  EXPECT_EQ(a.A, 5);
  EXPECT_EQ(a.L, 200);
  EXPECT_EQ(a.seed, 7);
  EXPECT_EQ(a.libc, vandrel::LibcFlavour::windows);
  EXPECT_EQ(a.replicates, 3);
  EXPECT_EQ(point_folder(a), "P10-A5-L200");
  const GridPoint& b = g.points[1];
  EXPECT_EQ(b.row, 2);
  // An empty optional cell leaves its member unset, while cells keeps it as an empty string in the
  // header's order.
  EXPECT_FALSE(b.seed || b.libc || b.replicates);
  EXPECT_EQ(b.cells, (std::vector<std::string>{"800", "100", "50", "", "", ""}));
  EXPECT_EQ(parse_grid("P,A,L\n\"1\",\"2\",\"3\"\n", "q").points[0].L, 3);
}

TEST(SweepGrid, BadGridsAreRefusedNamingTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "is empty"},
      {"P,A,L\n", "has a header but no points"},
      {"P,A\n1,2\n", "line 1: the header has no column \"L\""},
      {"P,A,L,seeds\n1,2,3,4\n", "line 1: unknown column \"seeds\""},
      {"P,A,L,P\n1,2,3,4\n", "column \"P\" appears twice"},
      {"P,A,L\n1,2,3\n1,2\n", "line 3: expected 3 fields, found 2"},
      {"P,A,L\n1,x,3\n", "line 2: A must be a whole number of at least 0, got \"x\""},
      {"P,A,L\n-1,2,3\n", "P must be a whole number of at least 0"},
      {"P,A,L\n1,2,99999999999\n", "line 2: L is 99999999999, too large: a size is at most 2147483647"},
      {"P,A,L\n99999999999,2,3\n", "line 2: P is 99999999999, too large: a size is at most 2147483647"},
      {"P,A,L\n2147483648,2,3\n", "P is 2147483648, too large"},
      {"P,A,L\n1,-99999999999,3\n", "A must be a whole number of at least 0, got \"-99999999999\""},
      {"P,A,L,seed\n1,2,3,-9223372036854775809\n",
       "seed is -9223372036854775809, beyond the seeds there are (-9223372036854775808 to 9223372036854775807)"},
      {"P,A,L,replicates\n1,2,3,0\n", "replicates must be a count from 1"},
      {"P,A,L,seed\n1,2,3,1.5\n", "seed must be a whole number, got \"1.5\""},
      {"P,A,L,libc\n1,2,3,msvc\n", "libc must be gnu or windows"},
      {"P,A,L,seed\n1,2,3,5\n4,5,6,1\n1,2,3,6\n", "line 4: row 3 has the same P, A and L as row 1"},
  };
  for (const auto& [text, message] : cases) {
    try {
      // Only a UsageError is caught; an exception of another type would leave the loop and fail
      // the test.
      parse_grid(text, "g.csv");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("g.csv"), std::string::npos) << e.what();
    }
  }
}
