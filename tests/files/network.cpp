/*
 * Checks that edge list text becomes the same network whether it is given whole, as a file or in
 * pieces, and that bad text is refused with its line. In the resulting network offsets has P + 1
 * entries, and the partners of customer c are the slice from offsets[c - 1] up to offsets[c]. The
 * table of bad inputs is used twice, whole and byte by byte, so a row added there must hold for
 * both. Generated text is compared with what make_edge_list builds from the same links, and that
 * function is checked against arrays written out by hand.
 */
#include "vandrel/files/network.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "temp_dir.hpp"

namespace {

using vandrel::analysis::EdgeList;
using vandrel::analysis::EdgeListError;
using vandrel::analysis::parse_edge_list;
using vandrel::analysis::parse_edge_list_text;

// Copies the slice of one customer, counted from 1, into a vector that gtest can compare and
// print.
std::vector<std::int32_t> partners(const EdgeList& e, std::int32_t customer) {
  const auto s = e.view().partners_of(customer);
  return {s.begin(), s.end()};
}

TEST(ParseEdgeList, ReadsWhatVandrelWrites) {
  // Customer 2 has no line and the link 1, 5 comes twice: the first must give an empty slice, the
  // second two separate entries.
  const EdgeList e = parse_edge_list_text("P  A\n1   5\n1   7\n1   5\n3   6\n", "f", 3);
  EXPECT_EQ(e.P, 3);
  EXPECT_EQ(e.A, 4);  // largest supplier 7 minus P
  EXPECT_EQ(e.view().links(), 4);
  EXPECT_EQ(partners(e, 1), (std::vector<std::int32_t>{5, 7, 5}));
  EXPECT_TRUE(partners(e, 2).empty());
  EXPECT_EQ(partners(e, 3), (std::vector<std::int32_t>{6}));
  EXPECT_NO_THROW(vandrel::analysis::check_view(e.view()));
}

TEST(ParseEdgeList, AcceptsHandWrittenVariants) {
  // CR LF, tabs and runs of blanks, leading zeros, customers out of order,
  // no line end on the last line, trailing blank lines.
  const char* variants[] = {
      "P  A\r\n2   6\r\n1   5\r\n2   5\r\n1   7\r\n",
      "P\tA\n 2\t6\n1 5  \n002     05\n1   7",
      "  P A  \n2   6\n1   5\n2   5\n1   7\n\n  \n\r\n",
  };
  for (const char* text : variants) {
    SCOPED_TRACE(text);
    const EdgeList e = parse_edge_list_text(text, "f", 4);
    // No A is given, so it comes from the largest supplier: 7 - 4 = 3. Customers 3 and 4 have no
    // links.
    EXPECT_EQ(e.A, 3);
    // Grouped by customer, file order kept within each customer.
    EXPECT_EQ(partners(e, 1), (std::vector<std::int32_t>{5, 7}));
    EXPECT_EQ(partners(e, 2), (std::vector<std::int32_t>{6, 5}));
  }
}

TEST(ParseEdgeList, SizesFromTheCaller) {
  // A given: kept even above the largest supplier in the file.
  EXPECT_EQ(parse_edge_list_text("P  A\n1   3\n", "f", 2, 10).A, 10);
  // A header-only file is an empty network of the given sizes.
  const EdgeList empty = parse_edge_list_text("P  A\n", "f", 5);
  EXPECT_EQ(empty.P, 5);
  // Without links there is no largest supplier to derive A from, and it becomes 0.
  EXPECT_EQ(empty.A, 0);
  EXPECT_EQ(empty.view().links(), 0);
  // One offset per customer and a closing one, even without links: 5 + 1 = 6.
  EXPECT_EQ(empty.offsets.size(), 6u);
}

struct BadCase {
  const char* text;
  std::int32_t P;
  // Left empty, A is taken from the file and no supplier can be above P + A.
  std::optional<std::int32_t> A;
  std::int64_t line;
  const char* problem;  // must appear in the message
};

// With P = 3 and A = 5 suppliers run from 4 to 8, hence the refusal of 9. Only one CR belongs to a
// line end; a second one stays in the number and is shown escaped. A blank line is an error only
// when more lines follow, and is then itself the line named.
const BadCase kBadCases[] = {
    {"", 3, {}, 1, "empty file"},
    {"1   4\n", 3, {}, 1, "missing header"},
    {"P\n1   4\n", 3, {}, 1, "missing header"},
    {"P  A\n1   4\n2\n", 3, {}, 3, "missing column"},
    {"P  A\n1   4   5\n", 3, {}, 2, "extra column"},
    {"P  A\n1   4\nx   5\n", 3, {}, 3, "customer number 'x' is not a whole number"},
    {"P  A\n1   4a\n", 3, {}, 2, "supplier number '4a' is not a whole number"},
    {"P  A\n-1   4\n", 3, {}, 2, "customer number '-1' is not a whole number"},
    {"P  A\n1   +4\n", 3, {}, 2, "'+4' is not a whole number"},
    {"P  A\n1   4.0\n", 3, {}, 2, "'4.0' is not a whole number"},
    {"P  A\n1   4\r\r\n", 3, {}, 2, "'4\\x0d' is not a whole number"},
    {"P  A\n1   3\n", 3, {}, 2, "supplier number 3 is not above P = 3"},
    {"P  A\n1   1\n", 3, {}, 2, "is not above P"},
    {"P  A\n1   4\n2   9\n", 3, 5, 3, "supplier number 9 is above P + A = 8"},
    {"P  A\n0   4\n", 3, {}, 2, "customer number 0 is outside 1..P"},
    {"P  A\n1   5\n4   5\n", 3, {}, 3, "customer number 4 is outside 1..P"},
    {"P  A\n1   5\n\n2   5\n", 3, {}, 3, "blank line"},
    {"P  A\n1   99999999999\n", 3, {}, 2, "beyond the 32-bit node range"},
    {"P  A\n1   2147483648\n", 3, {}, 2, "beyond the 32-bit node range"},
};

TEST(ParseEdgeList, RejectsMalformedLinesWithTheirNumber) {
  for (const auto& c : kBadCases) {
    SCOPED_TRACE(c.text);
    try {
      parse_edge_list_text(c.text, "net.txt", c.P, c.A);
      ADD_FAILURE() << "accepted";
    } catch (const EdgeListError& e) {
      EXPECT_EQ(e.file(), "net.txt");
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.problem();
      // Searching backwards from position 0 can match only at the start, so the message must begin
      // with the file and line, as in "net.txt:3: ".
      EXPECT_EQ(std::string(e.what()).rfind("net.txt:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(ParseEdgeList, ReadsFilesAndNamesThemInErrors) {
  vandrel::test::TempDir dir;
  {
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before they are read. Binary mode keeps the line ends as written; text mode on
    // Windows would turn CR LF into CR CR LF, which the reader refuses.
    std::ofstream(dir / "good.txt", std::ios::binary) << "P  A\r\n1   3\r\n2   3\r\n";
    std::ofstream(dir / "bad.txt", std::ios::binary) << "P  A\n1   3\n2   three\n";
  }
  const EdgeList e = parse_edge_list(dir / "good.txt", 2);
  EXPECT_EQ(e.view().links(), 2);
  EXPECT_EQ(e.A, 1);

  try {
    parse_edge_list(dir / "bad.txt", 2);
    ADD_FAILURE() << "accepted";
  } catch (const EdgeListError& err) {
    EXPECT_EQ(err.file(), (dir / "bad.txt").string());
    EXPECT_EQ(err.line(), 3);
  }
  try {
    parse_edge_list(dir / "missing.txt", 2);
    ADD_FAILURE() << "accepted";
  } catch (const EdgeListError& err) {
    EXPECT_EQ(err.line(), 0);
    EXPECT_NE(std::string(err.what()).find("missing.txt: cannot open"), std::string::npos) << err.what();
  }
  // A directory opens on some systems and then reads as nothing: it must
  // not pass for an empty file.
  try {
    parse_edge_list(dir.path(), 2);
    ADD_FAILURE() << "accepted";
  } catch (const EdgeListError& err) {
    EXPECT_EQ(err.line(), 0);
    EXPECT_NE(err.problem().find("directory"), std::string::npos) << err.what();
  }
}

TEST(MakeEdgeList, GroupsByCustomerAndChecksRanges) {
  const std::vector<std::pair<std::int32_t, std::int32_t>> links = {{2, 4}, {1, 5}, {2, 3}, {1, 4}, {2, 4}};
  const EdgeList e = vandrel::analysis::make_edge_list(2, 3, links);
  // Customer 1 has two links and customer 2 three, so the offsets are 0, 2 and 2 + 3 = 5. Within a
  // customer the given order stays, and the repeated 2, 4 is kept.
  EXPECT_EQ(e.offsets, (std::vector<std::int64_t>{0, 2, 5}));
  EXPECT_EQ(e.partners, (std::vector<std::int32_t>{5, 4, 4, 3, 4}));

  using Links = std::vector<std::pair<std::int32_t, std::int32_t>>;
  // With P = 2 and A = 3 customers are 1..2 and suppliers 3..5; each link here is one step outside
  // one of these four bounds.
  for (const Links& bad : {Links{{0, 3}}, Links{{3, 3}}, Links{{1, 2}}, Links{{1, 6}}})
    EXPECT_THROW(vandrel::analysis::make_edge_list(2, 3, bad), std::invalid_argument);
}

TEST(CheckView, RejectsInconsistentViews) {
  const std::vector<std::int64_t> offsets = {0, 1, 2};
  const std::vector<std::int64_t> decreasing = {0, 2, 1};
  const std::vector<std::int32_t> partners = {3, 4};
  const std::vector<std::int32_t> outside = {3, 5};
  using vandrel::analysis::NetworkView;
  // The valid base for the views below, each of which changes one argument: two customers with one
  // link each, to suppliers 3 and 4.
  EXPECT_NO_THROW(check_view(NetworkView{2, 2, offsets, partners}));
  // Three customers would need four offsets, and there are three.
  EXPECT_THROW(check_view(NetworkView{3, 2, offsets, partners}), std::invalid_argument);
  EXPECT_THROW(check_view(NetworkView{2, 2, decreasing, partners}), std::invalid_argument);
  // Supplier 5 is above P + A = 4.
  EXPECT_THROW(check_view(NetworkView{2, 2, offsets, outside}), std::invalid_argument);
  // The last offset promises two partners, but the span holds one.
  EXPECT_THROW(check_view(NetworkView{2, 2, offsets, std::span<const std::int32_t>(partners).first(1)}),
               std::invalid_argument);
}

}  // namespace

namespace {

// A file mixing what vandrel writes with what hands write: numbers of 1 to
// 10 digits, leading zeros, runs of blanks and tabs, CR LF, customers out
// of order. Returns the text and the links it holds, in file order.
std::pair<std::string, std::vector<std::pair<std::int32_t, std::int32_t>>> mixed_file(std::int32_t P,
                                                                                      std::int32_t A) {
  // The fixed seed gives the same text in every run, so a failure can be repeated.
  std::mt19937 gen(11);
  std::string text = "P  A\n";
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  std::int32_t c = 1;
  const char* blanks[] = {"   ", " ", "\t", " \t  "};
  for (int k = 0; k < 20000; ++k) {
    // About one line in four draws a new customer, so customers come in short runs and return out
    // of order.
    if (gen() % 4 == 0) c = 1 + static_cast<std::int32_t>(gen() % static_cast<std::uint32_t>(P));
    // Suppliers run from P + 1 to P + A. The caller's sizes make that at most 2002000000, which
    // still fits 32 bits.
    const auto s = P + 1 + static_cast<std::int32_t>(gen() % static_cast<std::uint32_t>(A));
    links.emplace_back(c, s);
    // Six of the sixteen styles change one thing each; the other ten leave the line plain apart
    // from the blanks between the numbers.
    const unsigned style = gen() % 16;
    std::string cs = std::to_string(c), ss = std::to_string(s);
    if (style == 1) cs = "000" + cs;
    // Pads to exactly ten digits: 2000001 has seven and gets three zeros. The minimum keeps the
    // unsigned subtraction from wrapping.
    if (style == 2) ss = std::string(10 - std::min<std::size_t>(10, ss.size()), '0') + ss;
    if (style == 3) ss = "0000000" + ss;  // beyond 10 digits, still in range
    text += (style == 4 ? " " : "") + cs + blanks[gen() % 4] + ss + (style == 5 ? "  " : "") +
            (style == 6 ? "\r\n" : "\n");
  }
  return {text, links};
}

TEST(EdgeListReader, AnySplitOfTheBytesReadsTheSameNetwork) {
  // P and A make node numbers of 1 to 10 digits.
  const std::int32_t P = 2000000, A = 2000000000;
  const auto [text, links] = mixed_file(P, A);
  const EdgeList expected = vandrel::analysis::make_edge_list(P, A, links);
  // Pieces of one byte cut inside every number, run of blanks and CR LF; the last size gives the
  // text in a single piece.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, text.size()}) {
    SCOPED_TRACE(piece);
    vandrel::analysis::EdgeListReader reader("f", P, A);
    // The last piece may be shorter, as substr stops at the end of the text.
    for (std::size_t at = 0; at < text.size(); at += piece)
      reader.feed(std::string_view(text).substr(at, piece));
    const EdgeList e = reader.finish();
    EXPECT_EQ(e.offsets, expected.offsets);
    EXPECT_EQ(e.partners, expected.partners);
  }
}

TEST(EdgeListReader, ErrorsDoNotDependOnHowTheBytesArrive) {
  // Every bad case, fed one byte at a time, fails on the same line with
  // the same message as when given whole.
  for (const auto& c : kBadCases) {
    SCOPED_TRACE(c.text);
    // Each stays empty if nothing is thrown. Two empty strings would compare equal, so whole is
    // also checked to be non-empty.
    std::string whole, pieces;
    try {
      parse_edge_list_text(c.text, "net.txt", c.P, c.A);
    } catch (const EdgeListError& e) {
      whole = e.what();
    }
    try {
      vandrel::analysis::EdgeListReader reader("net.txt", c.P, c.A);
      // The empty text feeds nothing at all, so its error has to come from finish.
      for (const char* p = c.text; *p != '\0'; ++p) reader.feed(std::string_view(p, 1));
      reader.finish();
    } catch (const EdgeListError& e) {
      pieces = e.what();
    }
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(pieces, whole);
  }
}

TEST(EdgeListReader, BinaryJunkIsRefusedAtItsFirstByteWithAShortMessage) {
  // No line end in sight: the reader must not wait for one.
  const std::string zeros(1 << 20, '\0');
  vandrel::analysis::EdgeListReader reader("junk.bin", 3);
  try {
    // finish is never called in this test: feed itself has to throw.
    reader.feed(zeros);
    ADD_FAILURE() << "accepted";
  } catch (const EdgeListError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_NE(e.problem().find("missing header"), std::string::npos);
    EXPECT_LT(std::string(e.what()).size(), 300u) << "the message quotes the whole line";
    // A zero byte is quoted as four characters, so quoting the whole line would take four times
    // its megabyte.
    EXPECT_NE(e.problem().find("'\\x00\\x00"), std::string::npos) << e.problem();
  }
  // A long line of a text file is cut too.
  try {
    parse_edge_list_text("P  A\n1   " + std::string(100000, '7') + "x\n", "f", 3);
    ADD_FAILURE() << "accepted";
  } catch (const EdgeListError& e) {
    EXPECT_EQ(e.line(), 2);
    EXPECT_LT(std::string(e.what()).size(), 300u);
  }
}

}  // namespace
