// End to end: `vandrel summarize` on files written here.

#include <gtest/gtest.h>

#include <fstream>

#include "process.hpp"
#include "temp_dir.hpp"

namespace {

using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const std::string kHeader =
    "file,P,A,links,distinct_pairs,repeated_links,linked_customers,linked_suppliers,connectance,"
    "mean_customer_degree,max_customer_degree,mean_supplier_degree,max_supplier_degree,nodf,"
    "new_supplier_share,capped_customers,nodf_rows,nodf_columns,sd_customer_degree,sd_supplier_degree\n";

TEST(Summarize, OneRowPerFileInTheGivenOrder) {
  TempDir dir;
  write(dir / "a.txt", "P  A\n1   4\n1   5\n1   4\n2   4\n3   6\n");
  write(dir / "b,crlf.txt", "P  A\r\n1   4\r\n1   5\r\n1   4\r\n2   4\r\n3   6\r\n");
  write(dir / "c.txt", "P  A\n2   5\n");
  const auto r = run_vandrel({"summarize", "-P", "3", "a.txt", "b,crlf.txt", "c.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string measures_a =
      ",3,3,5,4,1,3,3,0.4444444444444444,1.6666666666666667,3,1.6666666666666667,3,"
      "33.333333333333336,,,33.333333333333336,33.333333333333336,0.9428090415820635,0.9428090415820635\n";
  // c.txt: A inferred as 5 - 3 = 2; one link. NODF: rows 0 1 0 and
  // columns 0 1 all tie or are empty.
  EXPECT_EQ(r.out, kHeader + "a.txt" + measures_a + "\"b,crlf.txt\"" + measures_a +
                       "c.txt,3,2,1,1,0,1,1,0.16666666666666666,0.3333333333333333,1,0.5,1,0,,,0,0,0.47140452079103173,0.5\n");

  // -A fixes the supplier count for every file.
  const auto fixed = run_vandrel({"summarize", "-P", "3", "-A", "10", "c.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.out, kHeader + "c.txt,3,10,1,1,0,1,1,0.03333333333333333,0.3333333333333333,1,0.1,1,0,,,0,0,0.47140452079103173,0.3\n");
}

TEST(Summarize, MalformedInputIsRejectedWithFileAndLine) {
  TempDir dir;
  write(dir / "good.txt", "P  A\n1   4\n");
  const struct {
    const char* text;
    const char* args_P;
    const char* expected;  // the whole message on standard error
  } cases[] = {
      {"P  A\n1   4\n2\n", "3",
       "bad.txt:3: missing column: expected a customer number and a supplier number, found '2'"},
      {"P  A\n1   4\n2   four\n", "3", "bad.txt:3: supplier number 'four' is not a whole number"},
      {"P  A\r\nab   4\r\n", "3", "bad.txt:2: customer number 'ab' is not a whole number"},
      {"P  A\n1   4\n2   3\n", "3", "bad.txt:3: supplier number 3 is not above P = 3"},
      {"", "3", "bad.txt:1: empty file: expected the header line \"P  A\""},
      {"1   4\n", "3", "bad.txt:1: missing header"},
      {"P  A\n9   14\n", "3", "bad.txt:2: customer number 9 is outside 1..P = 1..3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(dir / "bad.txt", c.text);
    const auto r = run_vandrel({"summarize", "-P", c.args_P, "good.txt", "bad.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(std::string("vandrel: ") + c.expected, 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    // The good file before it was summarized; the bad one has no row.
    EXPECT_EQ(r.out.rfind(kHeader + "good.txt,", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("bad.txt"), std::string::npos);
  }
  const auto missing = run_vandrel({"summarize", "-P", "3", "nothere.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("nothere.txt: cannot open"), std::string::npos) << missing.err;
}

TEST(Summarize, UsageErrorsExitWithStatus2) {
  TempDir dir;
  write(dir / "a.txt", "P  A\n1   4\n");
  const std::vector<std::vector<std::string>> cases = {
      {"summarize", "a.txt"},              // no -P
      {"summarize", "-P", "3"},            // no file
      {"summarize", "-P", "x", "a.txt"},   // -P not a number
      {"summarize", "-P", "-3", "a.txt"},  // negative
      {"summarize", "-P", "3", "-A", "-1", "a.txt"},
      {"summarize", "-P", "3", "--bogus", "a.txt"},
  };
  for (const auto& args : cases) {
    const auto r = run_vandrel(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("vandrel: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const auto help = run_vandrel({"summarize", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-P"), std::string::npos);
}

}  // namespace
