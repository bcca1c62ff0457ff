// End to end: `vandrel summarize` on files written here.

#include <gtest/gtest.h>

#include <fstream>

#include "process.hpp"
#include "temp_dir.hpp"

namespace {

using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

// Binary mode keeps "\n" and "\r\n" as given, which the CRLF cases depend on. The unnamed stream
// closes at the end of the statement, so the text is on disk before a run starts, and an existing
// file is replaced.
void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Ends in its own newline, so the tests append rows directly and compare whole outputs.
const std::string kHeader =
    "file,P,A,links,distinct_pairs,repeated_links,linked_customers,linked_suppliers,connectance,"
    "mean_customer_degree,max_customer_degree,mean_supplier_degree,max_supplier_degree,nodf,"
    "new_supplier_share,capped_customers,nodf_rows,nodf_columns,sd_customer_degree,sd_supplier_degree\n";

// The first two files hold the same network, so both must give measures_a despite the CRLF
// endings, and the comma in the second name forces quotes around it. With P = 3 and 6 as the
// highest supplier, A is 3. Connectance counts distinct pairs, 4 / (3 * 3), while mean degrees
// count repeats, 5 / 3.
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
  // With A = 10 the single link gives a connectance of 1 / (3 * 10), a mean supplier degree of 1 /
  // 10 and a supplier deviation of sqrt(0.1 - 0.01) = 0.3. The customer measures stay as they were
  // with A = 2.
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
    // The good file goes first, to show that its row is still printed when a later file fails.
    const auto r = run_vandrel({"summarize", "-P", c.args_P, "good.txt", "bad.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2);
    // rfind from position 0 can match only at the start, so this is a prefix test: the message may
    // go on after the expected text.
    EXPECT_EQ(r.err.rfind(std::string("vandrel: ") + c.expected, 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    // The good file before it was summarized; the bad one has no row.
    EXPECT_EQ(r.out.rfind(kHeader + "good.txt,", 0), 0u) << r.out;
    // A row starts with its file's name, so the name must not occur in the output at all.
    EXPECT_EQ(r.out.find("bad.txt"), std::string::npos);
  }
  // A file that cannot be opened gives the same exit status as a malformed one.
  const auto missing = run_vandrel({"summarize", "-P", "3", "nothere.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("nothere.txt: cannot open"), std::string::npos) << missing.err;
}

// Arguments are refused before anything is printed: standard output stays empty, without even the
// header line that a run with a malformed file still writes.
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
  // Help that was asked for is no error: status 0, and the text on standard output.
  const auto help = run_vandrel({"summarize", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-P"), std::string::npos);
}

}  // namespace

// The one reader end to end: every form, plain, gzip or zstd, from a file,
// from standard input and from a shell's pipe, gives the row of the same
// network as an edge list.
#include "vandrel/files/buffered_file.hpp"
#include "vandrel/files/encoded_file.hpp"

namespace {

// One way of writing the bee network, with the options needed to read it. The name labels failures
// and also picks the reference for the label pairs, so renaming that form changes what it is
// compared with.
struct Form {
  const char* name;
  std::string text;
  std::vector<std::string> options;  // beyond the file
  bool distinct;  // a matrix with names read without --counts: its pairs once
};

// Three bees on four plants, Apis on clover twice (see tests/files/reader.cpp).
const std::string kWeb = "P  A\n1   4\n1   4\n1   5\n2   4\n2   6\n3   6\n";
// kWeb without its second "1   4": five links instead of six, for the form that loses the count in
// a cell.
const std::string kWebOnce = "P  A\n1   4\n1   5\n2   4\n2   6\n3   6\n";

// Only the edge list needs -P and -A, as a matrix shows its size by its rows and columns. Heather
// (supplier 7) has no link in kWeb, yet its column of zeros must still count towards A = 4. Label
// pairs cannot name an unlinked plant, hence their extra Osmia,heather.
std::vector<Form> every_form() {
  const std::string named =
      "\"\",\"clover\",\"daisy\",\"thistle\",\"heather\"\n\"Apis\",2,1,0,0\n\"Bombus\",1,0,1,0\n\"Osmia\",0,0,1,0\n";
  return {
      {"edge list", kWeb, {"-P", "3", "-A", "4"}, false},
      {"vandrel's matrix", ",4,5,6,7\n1,2,1,0,0\n2,1,0,1,0\n3,0,0,1,0\n", {}, false},
      {"R write.csv matrix, counted", named, {"--counts"}, false},
      {"R write.csv matrix", named, {}, true},
      {"label pairs", "Apis,clover\nApis,clover\nApis,daisy\nBombus,clover\nBombus,thistle\nOsmia,thistle\nOsmia,heather\n",
       {}, false},
  };
}

// Writes the text through the program's own encoder. The order at the end matters: finish()
// completes the compressed stream in the file, so it has to come before the file is closed.
void write_coded(const std::filesystem::path& path, const std::string& text, vandrel::Compression c) {
  vandrel::BufferedFile file(path);
  vandrel::EncodedFile out(file, c, path);
  out.append(text);
  out.finish();
  file.close();
}

// Cuts the header and the file name, which differs between sources, and keeps the rest from the
// comma on: "file,P\nw0,3\n" gives ",3\n". It needs a data row, and a name without a comma, since
// quotes are not parsed.
std::string measures_of(const std::string& csv) {
  const auto second = csv.find('\n') + 1;
  const auto comma = csv.find(',', second);
  return csv.substr(comma);
}

// Five forms, three compressions and three sources make 45 runs. File names carry a counter and
// the compression suffix but nothing about the form, so the form has to be recognised from the
// content.
TEST(Summarize, EveryFormCompressedAndFromAPipeReadsAsTheEdgeList) {
  TempDir dir;
  write(dir / "web.txt", kWeb);
  write(dir / "once.txt", kWebOnce);
  const auto reference = run_vandrel({"summarize", "-P", "3", "-A", "4", "web.txt"}, {.cwd = dir.path()});
  const auto reference_once = run_vandrel({"summarize", "-P", "3", "-A", "4", "once.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(reference.status, 0) << reference.err;
  // The pairs name heather through Osmia's last link: one link more.
  write(dir / "pairs.txt", kWeb + "3   7\n");
  const auto reference_pairs = run_vandrel({"summarize", "-P", "3", "-A", "4", "pairs.txt"}, {.cwd = dir.path()});
  int k = 0;
  for (const Form& f : every_form()) {
    for (const auto c : {vandrel::Compression::none, vandrel::Compression::gz, vandrel::Compression::zst}) {
      const std::string file = "w" + std::to_string(k++) + std::string(vandrel::compression_suffix(c));
      write_coded(dir / file, f.text, c);
      // The label pairs are picked by name first, because their additional link matches neither of
      // the other two references.
      const std::string expected = measures_of(std::string(f.name) == "label pairs" ? reference_pairs.out
                                               : f.distinct                       ? reference_once.out
                                                                                  : reference.out);
      for (const std::string source : {"file", "standard input", "pipe"}) {
        SCOPED_TRACE(std::string(f.name) + ", " + file + ", " + source);
        std::vector<std::string> args = {"summarize"};
        args.insert(args.end(), f.options.begin(), f.options.end());
        vandrel::test::ProcessResult r;
        if (source == "file") {
          args.push_back(file);
          r = run_vandrel(args, {.cwd = dir.path()});
        } else if (source == "standard input") {
          args.push_back("-");
          // The file's bytes are passed on as they are, so compressed input arrives compressed on
          // standard input too.
          r = run_vandrel(args, {.cwd = dir.path(), .input = vandrel::test::read_file(dir / file)});
        } else {
          // A shell's pipe, <(...): a name that can be read only once.
          std::string line = "exec \"$0\"";
          // Single quotes are enough here because no argument or file name contains one.
          for (const auto& a : args) line += " '" + a + "'";
          line += " <(cat '" + file + "')";
          // Bash takes the first argument after the command line as $0, so the binary's path needs
          // no quoting. exec puts vandrel in the shell's place, which makes the status checked
          // below its own. Process substitution is a bash feature, hence no plain sh.
          r = vandrel::test::run_process("/bin/bash", {"-c", line, vandrel::test::vandrel_binary().string()},
                                         {.cwd = dir.path()});
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(measures_of(r.out), expected);
      }
    }
  }
}

// Bad cells must be refused with and without --counts, and alike by both commands that read a
// matrix. A matrix with labels reports row and column names; one with numbers reports customer and
// supplier.
TEST(Summarize, NaNAndInfinityAreRefusedWithTheFileLineAndCell) {
  TempDir dir;
  const struct {
    const char* text;
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {",a,b\np,1,NaN\n", {}, "vandrel: m.csv:2: cell 'NaN' (row 'p', column 'b') holds NA or NaN, which is no number of links"},
      {",a,b\np,inf,0\n", {}, "vandrel: m.csv:2: cell 'inf' (row 'p', column 'a') holds inf, which is no number of links"},
      {",a,b\np,1,0\nq,-1,0\n", {"--counts"}, "vandrel: m.csv:3: cell '-1' (row 'q', column 'a') holds -1, a negative number of links"},
      {",a,b\np,1,0.5\n", {"--counts"}, "vandrel: m.csv:2: cell '0.5' (row 'p', column 'b') holds 0.5, which is no whole number of links"},
      {",4,5\n1,nan,0\n2,0,0\n", {}, "vandrel: m.csv:2: cell 'nan' (customer 1, supplier 4) is not a whole number of links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(dir / "m.csv", c.text);
    for (const std::string command : {"summarize", "picture"}) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back("m.csv");
      const auto r = run_vandrel(args, {.cwd = dir.path()});
      EXPECT_EQ(r.status, 2) << command;
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << command << ": " << r.err;
    }
  }
}

// Taken as a header, the first line leaves Apis and Bombus on clover: 2 customers, 1 supplier, 2
// links. With --no-header, bee and plant become a further customer and supplier, giving 3, 2 and
// 3, and the note goes away. The note does not change the exit status.
TEST(Summarize, AFirstPairTakenForAHeaderIsSaidOnStandardError) {
  TempDir dir;
  write(dir / "p.csv", "bee,plant\nApis,clover\nBombus,clover\n");
  const auto r = run_vandrel({"summarize", "p.csv"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vandrel: p.csv: the first line ('bee', 'plant') was taken for a header naming the columns, not a "
                   "link, since neither label appears on another line; --no-header reads it as a link\n");
  EXPECT_NE(r.out.find("\np.csv,2,1,2,"), std::string::npos) << r.out;
  const auto told = run_vandrel({"summarize", "--no-header", "p.csv"}, {.cwd = dir.path()});
  EXPECT_EQ(told.err, "");
  EXPECT_NE(told.out.find("\np.csv,3,2,3,"), std::string::npos) << told.out;
}

// Many files read at once: the same bytes on both streams for any jobs,
// a csv table's rows and a header note in their places, and an error in a
// file after the rows of every file before it, none after.
TEST(Summarize, ManyFilesGiveTheSameOutputForAnyJobs) {
  TempDir dir;
  std::vector<std::string> files;
  for (int k = 0; k < 24; ++k) {
    std::string text = "P  A\n";
    // Each customer gets one to five links to suppliers 41..70, matching -P 40 -A 30. In f0,
    // customer 1 has 7 % 5 = 2 and so three links, to 41, 42 and 43. Repeats occur: in f1,
    // customer 30 links to 42 twice.
    for (int i = 1; i <= 40; ++i)
      for (int s = 0; s <= (i * 7 + k) % 5; ++s) text += std::to_string(i) + "   " + std::to_string(41 + (i * s + k) % 30) + "\n";
    files.push_back("f" + std::to_string(k) + ".txt");
    write(dir / files.back(), text);
  }
  write(dir / "t.csv", "replicate,customer,supplier\n1,1,41\n1,2,42\n2,3,43\n");
  write(dir / "p.tsv", "bee\tplant\nApis\tclover\n");
  // The table lands between f4 and f5, then the labelled pairs between f7 and f8. Both come before
  // f12.txt, so the shortened output checked at the end includes them as well.
  files.insert(files.begin() + 5, "t.csv");
  files.insert(files.begin() + 9, "p.tsv");
  std::vector<std::string> args = {"summarize", "-P", "40", "-A", "30"};
  args.insert(args.end(), files.begin(), files.end());
  // The option goes in right after the subcommand. This run with one job is the reference for all
  // the others.
  const auto serial = run_vandrel([&] { auto a = args; a.insert(a.begin() + 1, {"-j", "1"}); return a; }(),
                                  {.cwd = dir.path()});
  ASSERT_EQ(serial.status, 0) << serial.err;
  // Shows that the reference really holds the table's row and the header note; otherwise equal
  // outputs would prove nothing about their places.
  EXPECT_NE(serial.out.find("\nt.csv#1,"), std::string::npos);
  EXPECT_NE(serial.err.find("p.tsv: the first line"), std::string::npos);
  for (const char* jobs : {"3", "8"}) {
    auto a = args;
    a.insert(a.begin() + 1, {"-j", jobs});
    const auto r = run_vandrel(a, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, serial.out) << jobs;
    EXPECT_EQ(r.err, serial.err) << jobs;
  }
  // f12.txt broken: the rows before it, then its error, nothing after.
  write(dir / "f12.txt", "P  A\n1   41\n1   x\n");
  // Found in the output from before the file was broken. The match starts at the newline ending
  // the previous row, so broken + 1 characters keep that row whole and stop just before f12.txt's
  // own.
  const std::size_t broken = serial.out.find("\nf12.txt,");
  ASSERT_NE(broken, std::string::npos);
  for (const char* jobs : {"1", "6"}) {
    auto a = args;
    a.insert(a.begin() + 1, {"-j", jobs});
    const auto r = run_vandrel(a, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2) << jobs;
    EXPECT_EQ(r.out, serial.out.substr(0, broken + 1)) << jobs;
    // Searched for rather than compared whole, since the note on p.tsv may stand before it on
    // standard error.
    EXPECT_NE(r.err.find("vandrel: f12.txt:3: supplier number 'x' is not a whole number"), std::string::npos)
        << r.err;
  }
}

}  // namespace
