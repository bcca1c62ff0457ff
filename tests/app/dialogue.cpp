// End-to-end tests of the console dialogue, the replicate loop and the
// handling of bad input and unwritable files, on the built program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using vandrel::test::read_file;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

namespace {

// The exact text a run puts on standard output before its progress lines. The tests compare the
// whole output with it, so a change of one letter in the program's prompts fails them.
const std::string kPrompts =
    "Enter size of population P\nEnter size of population A\nEnter total number of links L\n";

// The loop counts from 1 as the replicates do: n = 2 gives "matrix 1\nmatrix 2\n", and n = 0 gives
// an empty string.
std::string progress_lines(int n) {
  std::string s;
  for (int r = 1; r <= n; ++r) s += "matrix " + std::to_string(r) + "\n";
  return s;
}

// The number goes into the name in brackets without padding, so r = 7 reads "matrix[7].txt".
std::string matrix(const TempDir& dir, int r) { return read_file(dir / ("matrix[" + std::to_string(r) + "].txt")); }

// Binary mode keeps "\n" a single byte on every system, which the later comparisons of whole files
// rely on. The unnamed stream is destroyed at the end of the statement, so the file is complete
// before the program under test starts.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A name counts if ".partial" stands anywhere in it, not just at its end. Only the folder itself
// is searched, not its subfolders.
std::vector<fs::path> leftovers(const TempDir& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().find(".partial") != std::string::npos) found.push_back(e.path());
  }
  return found;
}

}  // namespace

TEST(Dialogue, ThreeZerosGiveOneHundredHeaderOnlyFiles) {
  // The three inputs differ only in white space. The last one has leading blanks, a tab, an empty
  // line and no newline at the end.
  for (const std::string input : {"0 0 0\n", "0\n0\n0\n", "  0\t0\n\n 0"}) {
    TempDir dir;
    const auto res = run_vandrel({}, {.cwd = dir.path(), .input = input});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, kPrompts + progress_lines(100)) << "input: " << input;
    EXPECT_EQ(res.err, "");
    for (int r = 1; r <= 100; ++r) ASSERT_EQ(matrix(dir, r), "P  A\n") << "replicate " << r;
    // Together with the loop above this fixes the number of replicates at exactly 100, not merely
    // at least 100.
    EXPECT_FALSE(fs::exists(dir / "matrix[101].txt"));
    EXPECT_TRUE(leftovers(dir).empty());
  }
}

TEST(Dialogue, NumbersOnOneLineOrThreeLinesGiveTheSameRun) {
  TempDir one, three;
  // Both runs get the same seed and the same -j, so the layout of the input is the only difference
  // between them. Without a fixed seed the files could not be compared.
  const auto a = run_vandrel({"--seed", "42", "-j", "1"}, {.cwd = one.path(), .input = std::string("20 10 60\n")});
  const auto b = run_vandrel({"--seed", "42", "-j", "1"}, {.cwd = three.path(), .input = std::string("20\n10\n60\n")});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  for (int r = 1; r <= 100; ++r) ASSERT_EQ(matrix(one, r), matrix(three, r)) << "replicate " << r;
  // A real network: the header plus one line per link.
  EXPECT_GT(matrix(one, 1).size(), std::string("P  A\n").size());
}

struct BadInput {
  // Becomes the last part of the test's name, so it must be unique and use only letters, digits
  // and underscores.
  std::string name;
  std::string input;
  std::string must_mention;  // in the message on standard error
};

class DialogueRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(DialogueRefuses, WithStatusTwoAndLeavesEarlierResultsAlone) {
  const BadInput& c = GetParam();
  TempDir dir;
  // The first and last of the 100 files hold earlier results while those between are absent, so
  // one run shows both what happens to existing files and what happens to missing ones.
  write_text(dir / "matrix[1].txt", "P  A\n1   2\n");
  write_text(dir / "matrix[100].txt", "P  A\n3   4\n");
  const auto res = run_vandrel({}, {.cwd = dir.path(), .input = c.input});
  EXPECT_EQ(res.status, 2);
  EXPECT_NE(res.err.find(c.must_mention), std::string::npos) << res.err;
  // With a start position of 0, rfind can match only at the beginning, so this asks that the
  // message starts with "vandrel: ".
  EXPECT_EQ(res.err.rfind("vandrel: ", 0), 0u) << res.err;
  // The prompts are written as always, and no replicate ran.
  EXPECT_EQ(res.out, kPrompts);
  EXPECT_EQ(matrix(dir, 1), "P  A\n1   2\n");
  EXPECT_EQ(matrix(dir, 100), "P  A\n3   4\n");
  // Missing files were created empty by the check before the first prompt.
  EXPECT_TRUE(fs::exists(dir / "matrix[50].txt"));
  EXPECT_EQ(fs::file_size(dir / "matrix[50].txt"), 0u);
}

// The cases fail at the first, second or third number, and the expected text names the quantity at
// fault, so a message about the wrong one fails too.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogueRefuses,
    ::testing::Values(BadInput{"letters_for_P", "abc 5 5\n", "population P: expected a whole number, found \"abc\""},
                      BadInput{"letters_for_A", "5 x 5\n", "population A: expected a whole number, found \"x\""},
                      BadInput{"end_of_input_at_L", "5 5\n", "number of links L: expected a whole number, found the end of the input"},
                      BadInput{"empty_input", "", "population P: expected a whole number, found the end of the input"},
                      BadInput{"out_of_range", "99999999999 5 5\n", "the number 99999999999, which is outside the range"},
                      BadInput{"trailing_letters", "12abc 5 5\n", "population P: expected a whole number, found \"12abc\""},
                      BadInput{"letter_o_for_zero_at_A", "5 5O 7\n", "population A: expected a whole number, found \"5O\""},
                      BadInput{"negative_P", "-1 5 5\n", "population P must not be negative (got -1)"},
                      BadInput{"negative_A", "5 -2 5\n", "population A must not be negative (got -2)"},
                      BadInput{"negative_L", "5 5 -3\n", "number of links L must not be negative (got -3)"},
                      BadInput{"no_suppliers", "5 0 10\n", "population A is empty"}),
    [](const ::testing::TestParamInfo<BadInput>& p) { return p.param.name; });

TEST(Dialogue, UnwritableOutputFileIsReportedBeforeThePrompts) {
  TempDir dir;
  fs::create_directory(dir / "matrix[7].txt");  // a folder where a file must go
  write_text(dir / "matrix[1].txt", "P  A\n1   2\n");
  // The numbers themselves are valid, so the folder in the way is the only reason to refuse.
  const auto res = run_vandrel({}, {.cwd = dir.path(), .input = std::string("3 3 6\n")});
  EXPECT_EQ(res.status, 2);
  // The folder and the name joined as the system joins them ("./" or ".\\").
  const std::string named = (fs::path(".") / "matrix[7].txt").string();
  EXPECT_NE(res.err.find("will not replace \"" + named + "\", which is a folder"), std::string::npos) << res.err;
  // Not even the prompts appear, which shows that the files are checked before the dialogue
  // begins.
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(matrix(dir, 1), "P  A\n1   2\n");
}

TEST(Dialogue, FullDiskIsReportedAndLeavesNoPartialFile) {
  TempDir dir;
  // Each network of this size needs a few kilobytes; the limit on the size
  // of one file makes the first replicate's write fail part-way, as a full
  // disk would.
  const auto res = run_vandrel({"--seed", "7", "-j", "1"},
                               {.cwd = dir.path(), .input = std::string("40 30 600\n"), .file_size_limit = 1000});
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.err.find("cannot write \""), std::string::npos) << res.err;
  // "File too large" is the system's text for EFBIG, the error for a write past a file size limit;
  // a disk that is really full reports other words.
  EXPECT_NE(res.err.find("matrix[1].txt\": File too large"), std::string::npos) << res.err;
  EXPECT_TRUE(leftovers(dir).empty());
  // The progress line for replicate 1 is there although its write failed, and no "matrix 2"
  // follows, because the run stops at the first failure.
  EXPECT_EQ(res.out, kPrompts + "matrix 1\n");
  for (int r = 1; r <= 100; ++r) ASSERT_EQ(matrix(dir, r), "") << "replicate " << r;
}
