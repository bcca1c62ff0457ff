// Runs in every output format, compression and naming scheme, end to end on
// the built program: each holds the networks of the plain edge-list run
// with the same seed, and the tools that read vandrel's files read them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format_readers.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/files/read_file.hpp"

namespace fs = std::filesystem;
using vandrel::analysis::read_whole_file;
using vandrel::test::read_file;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

namespace {

// These tests run the built program on small networks, each in a fresh temporary directory, then
// compare the files, messages and exit status it leaves. A run that must succeed goes through a
// helper that checks for status 0 and an empty standard output, and a run that must be refused is
// checked for status 2 and the start or a fragment of its message. The usual reference is a plain
// edge-list run with the same sizes and seed, because a change of format, compression or naming
// must not change the networks. Ordered forms are compared link by link. The matrix keeps only how
// often a pair occurs, so it is compared through pair counts. Later steps of a test often use the
// directories left by earlier ones, so their order matters.
struct Sizes {
  const char* what;
  std::string P, A, L, libc;
};

// Customer 1 repeats links in the first; most nodes stay unlinked in the second.
const Sizes kSizes[] = {
    {"repeats, gnu", "10", "4", "500", "gnu"},
    {"repeats, windows", "10", "4", "500", "windows"},
    {"unlinked nodes, gnu", "40", "1000", "60", "gnu"},
    {"unlinked nodes, windows", "40", "1000", "60", "windows"},
};

// The seed of 7 and the six replicates are fixed here, and the loops from 1 to 6 in the callers
// rely on that count. With an empty last argument the run uses the default form, whose files are
// named matrix[1].txt to matrix[6].txt.
std::vector<std::string> run_args(const Sizes& s, const fs::path& dir, std::vector<std::string> more) {
  std::vector<std::string> args = {"-P", s.P, "-A", s.A, "-L", s.L, "--libc", s.libc, "--seed", "7",
                                   "-n", "6", "-q", "-o", dir.string()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every caller passes -q, which is why any standard output counts as a failure. The ASSERT returns
// only from this helper, not from the test that called it, so after a failed run the test goes on
// and may report missing files as well.
void grow(const std::vector<std::string>& args) {
  const auto res = run_vandrel(args);
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "");
}

// Only the directory's own entries are listed, not those of its subdirectories, and any name that
// begins with a dot is left out.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.') names.push_back(name);  // not the run's lock file
  }
  // A directory iterator gives no fixed order, and callers compare the result with literal lists.
  // Those lists must therefore be in plain character order, where '.' comes before '[' and '['
  // before '_': links.csv.gz, links[5-9].csv.gz, links_1-4.csv.gz.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The edge lists are made once for each size, and the three compressions are then checked against
// them. A compressed edge list must read back as exactly the plain text, the csv table must hold
// the same links in the same order, and the matrix the same count for each pair.
TEST(FormatRuns, EveryFormatAndCompressionHoldsTheNetworksOfTheEdgeLists) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    grow(run_args(s, dir / "edges", {}));
    std::vector<std::string> edges;
    for (int r = 1; r <= 6; ++r) edges.push_back(read_file(dir / "edges" / ("matrix[" + std::to_string(r) + "].txt")));
    for (const std::string c : {"none", "gz", "zst"}) {
      SCOPED_TRACE(c);
      const std::string suffix = c == "none" ? "" : "." + c;
      const fs::path e = dir / ("e-" + c), t = dir / ("t-" + c), m = dir / ("m-" + c);
      grow(run_args(s, e, {"--format", "edges", "--compress", c}));
      grow(run_args(s, t, {"--format", "csv", "--compress", c}));
      // With six replicates the padded width is one digit, so the names read back below are
      // matrix_1.csv to matrix_6.csv, plus the compression suffix.
      grow(run_args(s, m, {"--format", "matrix", "--compress", c, "--names", "padded"}));
      EXPECT_EQ(files_in(t), std::vector<std::string>{"links.csv" + suffix});
      const auto table = vandrel::test::csv_links(read_whole_file(t / ("links.csv" + suffix)));
      for (int r = 1; r <= 6; ++r) {
        SCOPED_TRACE("replicate " + std::to_string(r));
        const std::string& plain = edges[static_cast<std::size_t>(r - 1)];
        EXPECT_EQ(read_whole_file(e / ("matrix[" + std::to_string(r) + "].txt" + suffix)), plain);
        const auto links = vandrel::test::edge_links(plain);
        // The table has one row per link, so a replicate without links leaves no trace in it and
        // csv_links has no entry for it. Calling at() for such a replicate would throw, so its
        // absence is checked instead.
        if (links.empty()) {
          EXPECT_EQ(table.count(r), 0u);
        } else {
          EXPECT_EQ(table.at(r), links);
        }
        // The matrix reader is given P and A because it also checks the names of all rows and
        // columns. In the sizes with 1000 suppliers, the unlinked ones must still have their
        // columns.
        EXPECT_EQ(vandrel::test::matrix_counts(read_whole_file(m / ("matrix_" + std::to_string(r) + ".csv" + suffix)),
                                               std::stoi(s.P), std::stoi(s.A)),
                  vandrel::test::pair_counts(links));
      }
    }
  }
}

TEST(FormatRuns, PaddedNamesWorkWithRangesAndResume) {
  TempDir dir;
  const Sizes s{"", "200", "100", "3000", "gnu"};
  // Padded names are the default of this test and are added only when the caller gives no --names
  // of its own, so that the option is never passed twice.
  auto args = [&](const fs::path& d, const std::string& n, std::vector<std::string> more) {
    std::vector<std::string> a = {"-P", s.P, "-A", s.A, "-L", s.L, "--seed", "11", "-n", n, "-q", "-o", d.string()};
    if (std::find(more.begin(), more.end(), "--names") == more.end()) more.insert(more.end(), {"--names", "padded"});
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  grow(args(dir / "full", "12", {"--compress", "zst"}));
  std::vector<std::string> expected;
  // Twelve replicates need two digits, so replicate 5 is matrix_05.txt.zst and replicate 12 is
  // matrix_12.txt.zst. With equal widths, character order is also replicate order, which the
  // comparison with the sorted listing needs.
  for (int r = 1; r <= 12; ++r) expected.push_back((r < 10 ? "matrix_0" : "matrix_") + std::to_string(r) + ".txt.zst");
  EXPECT_EQ(files_in(dir / "full"), expected);

  // A range writes the same files as the full run (the width comes from its last replicate).
  grow(args(dir / "part", "5-12", {"--compress", "zst"}));
  // The range starts at replicate 5, so the first four expected names are skipped. The loop after
  // this compares the files as stored, so the compressed bytes must agree too, not just the links
  // inside them.
  EXPECT_EQ(files_in(dir / "part"), std::vector<std::string>(expected.begin() + 4, expected.end()));
  for (const auto& name : files_in(dir / "part")) EXPECT_EQ(read_file(dir / "part" / name), read_file(dir / "full" / name));

  // An interrupted run, resumed: a missing file and an emptied one are made
  // again, the rest kept as they are.
  fs::copy(dir / "full", dir / "resumed");
  fs::remove(dir / "resumed" / "matrix_05.txt.zst");
  // Opening with trunc and closing at once leaves a file of length zero under the right name.
  // Resuming therefore can't go by the name alone: this file has to be made again just like the
  // missing matrix_05.
  std::ofstream(dir / "resumed" / "matrix_07.txt.zst", std::ios::trunc).close();
  // The time is taken after the copy and before the resumed run. Equal content alone would not
  // show that the file was kept, since the same seed would write the same bytes again.
  const auto kept_time = fs::last_write_time(dir / "resumed" / "matrix_06.txt.zst");
  grow(args(dir / "resumed", "12", {"--compress", "zst", "--resume"}));
  EXPECT_EQ(files_in(dir / "resumed"), expected);
  for (const auto& name : expected) EXPECT_EQ(read_file(dir / "resumed" / name), read_file(dir / "full" / name)) << name;
  EXPECT_EQ(fs::last_write_time(dir / "resumed" / "matrix_06.txt.zst"), kept_time);

  // padded:4 pins the width, as the jobs of one run of 1000 split in ranges would.
  grow(args(dir / "wide", "3", {"--names", "padded:4"}));
  EXPECT_EQ(files_in(dir / "wide"), (std::vector<std::string>{"matrix_0001.txt", "matrix_0002.txt", "matrix_0003.txt"}));
}

TEST(FormatRuns, TheCsvTablesOfRangesAddUpToTheWholeRun) {
  TempDir dir;
  const Sizes s{"", "50", "30", "400", "gnu"};
  // All the runs of this test write into one directory, so their tables must have different names
  // or a later run would replace an earlier one. The listing of four files below checks this.
  auto args = [&](const std::string& n, const std::string& names) {
    return std::vector<std::string>{"-P", s.P, "-A", s.A, "-L", s.L, "--seed", "5", "-n", n, "-q", "-o",
                                    dir.path().string(), "--format", "csv", "--compress", "gz", "--names", names};
  };
  grow(args("9", "brackets"));
  grow(args("1-4", "padded"));  // a range from 1 is named as a range too, as the first job of a split run
  grow(args("5-9", "brackets"));
  grow(args("5-9", "padded"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"links.csv.gz", "links[5-9].csv.gz", "links_1-4.csv.gz",
                                                            "links_5-9.csv.gz"}));
  const auto whole = vandrel::test::csv_links(read_whole_file(dir / "links.csv.gz"));
  const auto tail = vandrel::test::csv_links(read_whole_file(dir / "links[5-9].csv.gz"));
  // The reader makes an entry only when it sees a row, so nine entries mean that every replicate
  // of this run has at least one link. The calls of at() below depend on that.
  EXPECT_EQ(whole.size(), 9u);
  for (int r = 5; r <= 9; ++r) EXPECT_EQ(tail.at(r), whole.at(r));
  // The naming scheme may change only the file's name, so both tables of replicates 5 to 9 must
  // hold the same text.
  EXPECT_EQ(read_whole_file(dir / "links_5-9.csv.gz"), read_whole_file(dir / "links[5-9].csv.gz"));

  // Resumed, a complete table is kept whole: nothing is rewritten.
  const auto before = fs::last_write_time(dir / "links[5-9].csv.gz");
  auto resume = args("5-9", "brackets");
  resume.push_back("--resume");
  grow(resume);
  EXPECT_EQ(fs::last_write_time(dir / "links[5-9].csv.gz"), before);
}

TEST(FormatRuns, ALargeCsvTableHoldsTheEdgeLists) {
  // More than 2^20 links a replicate: several of zstd's jobs per replicate.
  TempDir dir;
  const std::vector<std::string> run = {"-P", "20000", "-A", "20000", "-L", "2200000", "--seed", "8", "-n", "2",
                                        "-q", "-j", "2"};
  // Both runs share the sizes, seed and thread option in run and differ only in directory and
  // output form, so their networks must be the same.
  auto with = [&](const fs::path& d, std::vector<std::string> more) {
    std::vector<std::string> a = run;
    a.insert(a.end(), {"-o", d.string()});
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  grow(with(dir / "e", {}));
  grow(with(dir / "t", {"--format", "csv", "--compress", "zst"}));
  const auto table = vandrel::test::csv_links(read_whole_file(dir / "t" / "links.csv.zst"));
  for (int r = 1; r <= 2; ++r) {
    const auto links = vandrel::test::edge_links(read_file(dir / "e" / ("matrix[" + std::to_string(r) + "].txt")));
    // This guards the purpose of the test: if the sizes were lowered until a replicate had 1048576
    // links or fewer, the comparison would still pass but no longer cover the large case.
    ASSERT_GT(links.size(), std::size_t{1} << 20);
    EXPECT_EQ(table.at(r), links) << "replicate " << r;
  }
}

TEST(FormatRuns, CompressedFilesAreReadBySummarizePictureAndResume) {
  TempDir dir;
  grow({"-P", "60", "-A", "40", "-L", "700", "--seed", "2", "-n", "3", "-q", "-o", (dir / "plain").string()});
  grow({"-P", "60", "-A", "40", "-L", "700", "--seed", "2", "-n", "3", "-q", "-o", (dir / "z").string(), "--compress",
        "zst"});
  grow({"-P", "60", "-A", "40", "-L", "700", "--seed", "2", "-n", "3", "-q", "-o", (dir / "g").string(), "--compress",
        "gz", "--names", "padded"});
  // The program runs inside the directory and gets bare file names, so the file column holds no
  // temporary path and the two outputs can be made equal by replacing just those names.
  const auto plain = run_vandrel({"summarize", "-P", "60", "-A", "40", "matrix[1].txt", "matrix[2].txt"},
                                 {.cwd = dir / "plain"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto zst = run_vandrel({"summarize", "-P", "60", "-A", "40", "matrix[1].txt.zst", "matrix[2].txt.zst"},
                               {.cwd = dir / "z"});
  ASSERT_EQ(zst.status, 0) << zst.err;
  // The same measures; only the file column names the files as given.
  auto measures = [](std::string csv) {
    // The longer names must come first. If matrix[1].txt were replaced first, matrix[1].txt.zst
    // would become F.zst and no longer match the plain output. The inner loop ends because F
    // contains none of the names searched for.
    for (const std::string f : {"matrix[1].txt.zst", "matrix[2].txt.zst", "matrix[1].txt", "matrix[2].txt"}) {
      for (auto p = csv.find(f); p != std::string::npos; p = csv.find(f)) csv.replace(p, f.size(), "F");
    }
    return csv;
  };
  EXPECT_EQ(measures(zst.out), measures(plain.out));

  const auto pic = run_vandrel({"picture", "-P", "60", "-A", "40", "matrix_1.txt.gz"}, {.cwd = dir / "g"});
  ASSERT_EQ(pic.status, 0) << pic.err;
  // Both suffixes, .txt and .gz, are dropped from the picture's name. The check stops at _L
  // because what follows is not fixed by the options given here.
  EXPECT_NE(pic.out.find("wrote matrix_1_P60_A40_L"), std::string::npos) << pic.out;

  // A resumed run measures its kept compressed files for the summary.
  fs::remove(dir / "z" / "matrix[2].txt.zst");
  // Replicate 2 is made again while 1 and 3 are kept, so the three summary rows must come from
  // both new and kept compressed files.
  const auto res = run_vandrel({"-P", "60", "-A", "40", "-L", "700", "--seed", "2", "-n", "3", "-q", "-o",
                                (dir / "z").string(), "--compress", "zst", "--resume", "--summary",
                                (dir / "s.csv").string()});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(vandrel::test::split(read_file(dir / "s.csv"), '\n').size(), 5u);  // header, 3 rows, the last line end
}

TEST(FormatRuns, MatrixIsRefusedAboveItsSizeBeforeAnythingIsTouched) {
  TempDir dir;
  // This is the very name that replicate 1 of the refused run would use. If the size were checked
  // only after opening the output, the word in it would be lost.
  std::ofstream(dir / "matrix[1].csv") << "earlier";
  const auto res = run_vandrel({"-P", "20000", "-A", "10000", "-L", "30000", "--seed", "1", "-n", "1", "-o",
                                dir.path().string(), "--format", "matrix"});
  EXPECT_EQ(res.status, 2);
  EXPECT_NE(res.err.find("vandrel: --format matrix writes every one of the P x A = 200000000 cells"),
            std::string::npos)
      << res.err;
  EXPECT_EQ(read_file(dir / "matrix[1].csv"), "earlier");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"matrix[1].csv"});
}

TEST(FormatRuns, BadWordsAreRefused) {
  // Each std::pair deduces two const char* members, so the list has one element type although the
  // words differ in length. The last case has a known scheme with a width of zero, which must be
  // refused like an unknown word.
  for (const auto& [option, value] : {std::pair{"--format", "tsv"}, std::pair{"--compress", "xz"},
                                      std::pair{"--names", "zeros"}, std::pair{"--names", "padded:0"}}) {
    TempDir dir;
    const auto res = run_vandrel({"-P", "5", "-A", "5", "-L", "10", "-n", "1", "-o", dir.path().string(), option, value});
    EXPECT_EQ(res.status, 2) << option << " " << value;
    EXPECT_NE(res.err.find(std::string("vandrel: ") + option), std::string::npos) << res.err;
    // Unlike files_in, is_empty also counts names that begin with a dot, so a refused run may not
    // leave even a lock file behind.
    EXPECT_TRUE(fs::is_empty(dir.path())) << option << " " << value;
  }
}

TEST(FormatRuns, AReplayWritesTheFormItsManifestRecords) {
  TempDir dir;
  // The manifest lies beside the run's directory, not in it, so the listings of run hold only
  // network files.
  const fs::path run = dir / "run", manifest = dir / "run.json";
  grow({"-P", "50", "-A", "30", "-L", "400", "-n", "4", "-q", "-o", run.string(), "--format", "matrix", "--compress",
        "zst", "--names", "padded:3", "--manifest", manifest.string()});
  const std::vector<std::string> files = {"matrix_001.csv.zst", "matrix_002.csv.zst", "matrix_003.csv.zst",
                                          "matrix_004.csv.zst"};
  ASSERT_EQ(files_in(run), files);

  // Not given again, the form is the manifest's: the same files, byte for byte.
  grow({"--replay", manifest.string(), "-q", "-o", (dir / "again").string()});
  EXPECT_EQ(files_in(dir / "again"), files);
  for (const auto& f : files) EXPECT_EQ(read_file(dir / "again" / f), read_file(run / f)) << f;

  // Given, another form of the same networks.
  grow({"--replay", manifest.string(), "-q", "-o", (dir / "edges").string(), "--format", "edges", "--compress",
        "none"});
  EXPECT_EQ(files_in(dir / "edges"), (std::vector<std::string>{"matrix_001.txt", "matrix_002.txt", "matrix_003.txt",
                                                               "matrix_004.txt"}));
  EXPECT_EQ(vandrel::test::pair_counts(vandrel::test::edge_links(read_file(dir / "edges" / "matrix_002.txt"))),
            vandrel::test::matrix_counts(read_whole_file(run / "matrix_002.csv.zst"), 50, 30));

  // Resumed, the run stays in its recorded form: a missing file is made
  // again in it, and an option that contradicts it is refused untouched.
  fs::remove(run / "matrix_003.csv.zst");
  // Each option contradicts one part of the recorded form, which is matrix, zst and padded:3.
  // Three files must remain after each refusal: replicate 3 is still missing and nothing was added
  // in the other form.
  for (const auto& [option, value] : {std::pair{"--format", "edges"}, std::pair{"--compress", "gz"},
                                      std::pair{"--names", "brackets"}}) {
    const auto res = run_vandrel({"--replay", manifest.string(), "--resume", "-q", "-o", run.string(), option, value});
    EXPECT_EQ(res.status, 2) << option;
    EXPECT_NE(res.err.find("vandrel: --replay --resume continues the run in the form its manifest records (" +
                           std::string(option) + " "),
              std::string::npos)
        << res.err;
    EXPECT_EQ(files_in(run).size(), 3u) << option;
  }
  grow({"--replay", manifest.string(), "--resume", "-q", "-o", run.string()});
  EXPECT_EQ(files_in(run), files);
  EXPECT_EQ(read_file(run / "matrix_003.csv.zst"), read_file(dir / "again" / "matrix_003.csv.zst"));
}

// The measures without the column that names the network.
std::vector<std::string> measure_rows(const std::string& csv) {
  std::vector<std::string> rows;
  for (const auto& line : vandrel::test::split(csv, '\n')) {
    if (!line.empty()) rows.push_back(line.substr(line.find(',')));
  }
  return rows;
}

TEST(FormatRuns, SummarizeAndPictureReadEveryFormAsTheEdgeLists) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    grow(run_args(s, dir / "e", {}));
    std::vector<std::string> edge_files;
    for (int r = 1; r <= 6; ++r) edge_files.push_back((dir / "e" / ("matrix[" + std::to_string(r) + "].txt")).string());
    std::vector<std::string> args = {"summarize", "-P", s.P, "-A", s.A};
    args.insert(args.end(), edge_files.begin(), edge_files.end());
    const auto edges = run_vandrel(args);
    ASSERT_EQ(edges.status, 0) << edges.err;
    ASSERT_EQ(measure_rows(edges.out).size(), 7u);
    // Without -A each network's largest supplier decides A, alike for both forms.
    args.erase(args.begin() + 3, args.begin() + 5);
    const auto edges_own_A = run_vandrel(args);
    ASSERT_EQ(edges_own_A.status, 0) << edges_own_A.err;

    for (const std::string c : {"none", "gz", "zst"}) {
      SCOPED_TRACE(c);
      const std::string suffix = c == "none" ? "" : "." + c;
      grow(run_args(s, dir / ("t" + c), {"--format", "csv", "--compress", c}));
      grow(run_args(s, dir / ("m" + c), {"--format", "matrix", "--compress", c}));
      const std::string table = (dir / ("t" + c) / ("links.csv" + suffix)).string();
      const auto t = run_vandrel({"summarize", "-P", s.P, "-A", s.A, table});
      ASSERT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(measure_rows(t.out), measure_rows(edges.out));
      EXPECT_NE(t.out.find("\n" + table + "#6,"), std::string::npos) << "rows named FILE#R";
      const auto t_own_A = run_vandrel({"summarize", "-P", s.P, table});
      ASSERT_EQ(t_own_A.status, 0) << t_own_A.err;
      EXPECT_EQ(measure_rows(t_own_A.out), measure_rows(edges_own_A.out));

      std::vector<std::string> margs = {"summarize"};  // a matrix has its own P and A
      for (int r = 1; r <= 6; ++r) margs.push_back((dir / ("m" + c) / ("matrix[" + std::to_string(r) + "].csv" + suffix)).string());
      const auto m = run_vandrel(margs);
      ASSERT_EQ(m.status, 0) << m.err;
      EXPECT_EQ(measure_rows(m.out), measure_rows(edges.out));

      // Pictures: the same PNG from each form, one per replicate of the table.
      const fs::path pics = dir / ("p" + c);
      fs::create_directories(pics);
      // All three commands must draw replicate 3. In edge_files it is at index 2, but in margs it
      // is at index 3, because margs starts with the word summarize. The table is given without
      // -o, so its pictures get their names from the file and the replicate.
      const auto pe = run_vandrel({"picture", "-P", s.P, "-A", s.A, edge_files[2], "-o", "e.png"}, {.cwd = pics});
      const auto pm = run_vandrel({"picture", margs[3], "-o", "m.png"}, {.cwd = pics});
      const auto pt = run_vandrel({"picture", "-P", s.P, "-A", s.A, table, "--degrees", "d.svg"}, {.cwd = pics});
      ASSERT_EQ(pe.status, 0) << pe.err;
      ASSERT_EQ(pm.status, 0) << pm.err;
      ASSERT_EQ(pt.status, 0) << pt.err;
      std::vector<std::string> made;
      for (const auto& f : files_in(pics)) {
        // The name is cut at _P to drop the part with the sizes, so links_3_P... becomes links_3
        // and the list does not depend on the networks drawn.
        if (f.starts_with("links_")) made.push_back(f.substr(0, f.find("_P")));
      }
      EXPECT_EQ(made, (std::vector<std::string>{"links_1", "links_2", "links_3", "links_4", "links_5", "links_6"}));
      fs::path third;
      for (const auto& e : fs::directory_iterator(pics)) {
        if (e.path().filename().string().starts_with("links_3_P")) third = e.path();
      }
      EXPECT_EQ(read_file(pics / "m.png"), read_file(pics / "e.png"));
      EXPECT_EQ(read_file(third), read_file(pics / "e.png"));
    }
  }
}

TEST(FormatRuns, BadTablesAndMatricesAreRefusedWithTheirLine) {
  const struct {
    const char* text;
    std::vector<std::string> options;
    const char* message;  // after "vandrel: FILE"
    std::size_t drawn = 0;  // pictures of replicates read before the fault showed
  } cases[] = {
      {"replicate,customer,supplier\n1,2,45\n1,x,45\n", {"-P", "40"}, ":3: customer 'x' is not a whole number"},
      {"replicate,customer,supplier\r\n1,2,45\r\n1,2\r\n", {"-P", "40"}, ":3: expected 3 fields"},
      {"replicate,customer,supplier\n1,41,45\n", {"-P", "40"}, ":2: customer 41 is outside 1..P = 1..40"},
      {"replicate,customer,supplier\n1,4,40\n", {"-P", "40"}, ":2: supplier 40 is outside P+1.."},
      {"replicate,customer,supplier\n1,4,80\n", {"-P", "40", "-A", "30"}, ":2: supplier 80 is outside P+1..P+A = 41..70"},
      {"replicate,customer,supplier\n1,1,41\n2,1,41\n1,2,41\n", {"-P", "40"}, ":4: rows of replicate 1 again", 1},
      {"replicate,customer,supplier\n0,1,41\n", {"-P", "40"}, ":2: replicate 0"},
      {"replicate,customer,supplier\n1,1,41\n\n1,2,41\n", {"-P", "40"}, ":3: blank line inside the table"},
      {"replicate,customer,supplier\n1,1,41\n", {}, ": -P is needed: a csv table"},
      {",3,4\n1,0,1\n2,0\n", {}, ":3: expected 2 cells after the row name, found 1"},
      {",3,5\n1,0,1\n2,0,0\n", {}, ":1: column 3 is named '5', expected supplier 4"},
      {",3,4\n1,0,1\n3,0,0\n", {}, ":3: row named '3', expected customer 2"},
      {",3,4\n1,0,x\n2,0,0\n", {}, ":2: cell 'x' (customer 1, supplier 4) is not a whole number of links"},
      {",3,4\n1,0,1\n", {}, ":3: the header's first supplier is 3, so P = 2 rows are expected, found 1"},
      {",3,4\n1,0,1\n2,0,0\n", {"-P", "3"}, ":1: its first supplier is 3, so P = 2, not 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const fs::path file = dir / "bad.csv";
    // Binary mode keeps the line ends as the case spells them, so the case with \r\n reaches the
    // program unchanged on any platform.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    for (const std::string command : {"summarize", "picture"}) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back(file.string());
      const auto res = run_vandrel(args, {.cwd = dir.path()});
      EXPECT_EQ(res.status, 2) << command;
      // Searching backwards from position 0 can match only at the very start, so the message must
      // begin with the file and the line at fault. What follows the given text is left open.
      EXPECT_EQ(res.err.rfind("vandrel: " + file.string() + c.message, 0), 0u) << command << ": " << res.err;
    }
    // The 1 is bad.csv itself. Both commands have run in this directory by now, so the count also
    // shows that summarize left no file.
    EXPECT_EQ(files_in(dir.path()).size(), 1 + c.drawn) << "no picture of a bad network";
  }
}

TEST(FormatRuns, CompareRefusesACsvTableForOneNetwork) {
  TempDir dir;
  std::ofstream(dir / "links.csv") << "replicate,customer,supplier\n1,1,3\n1,2,3\n";
  const auto res = run_vandrel({"compare", "--seed", "1", "-n", "5", (dir / "links.csv").string()});
  EXPECT_EQ(res.status, 2);
  EXPECT_NE(res.err.find(":1: a csv table of a run's replicates"), std::string::npos) << res.err;
}

TEST(FormatRuns, ResumedSummariesAndPicturesOfEveryFormAreThoseOfTheWholeRun) {
  const Sizes s{"", "30", "20", "200", "gnu"};
  for (const std::string format : {"csv", "matrix"}) {
    for (const std::string c : {"none", "zst"}) {
      SCOPED_TRACE(format + " " + c);
      TempDir dir;
      // The name sets the run's directory, its summary and its picture directory together, so the
      // whole and the resumed run never share a file. A second call with the same name and resume
      // set continues in the same places.
      auto args = [&](const std::string& name, bool resume) {
        std::vector<std::string> more = {"--format", format, "--compress", c, "--summary",
                                         (dir / (name + ".csv")).string(), "--picture", (dir / (name + "-pics")).string(),
                                         "--picture-count", "all"};
        if (resume) more.push_back("--resume");
        return run_args(s, dir / name, more);
      };
      grow(args("whole", false));
      grow(args("resumed", false));
      const std::string suffix = c == "none" ? "" : "." + c;
      // Interrupted: the matrices of replicates 2 and 5 are missing; a
      // complete table is kept whole.
      if (format == "matrix") {
        for (const int r : {2, 5}) fs::remove(dir / "resumed" / ("matrix[" + std::to_string(r) + "].csv" + suffix));
      }
      // The pictures of kept replicates stay as the first run drew them; the
      // degree plot is drawn again, from every replicate.
      for (const auto& e : fs::directory_iterator(dir / "resumed-pics")) {
        const std::string name = e.path().filename().string();
        // Pictures of the replicates that will be made again are removed too, so the comparison at
        // the end shows that they were drawn anew. For csv only the degree plot is removed, since
        // every replicate is kept.
        if (name == "degrees.svg" || (format == "matrix" && (name.starts_with("matrix[2]") || name.starts_with("matrix[5]"))))
          fs::remove(e.path());
      }
      // Without the old summary, the file read below can come only from the resumed run.
      fs::remove(dir / "resumed.csv");
      grow(args("resumed", true));

      const auto whole = vandrel::test::split(read_file(dir / "whole.csv"), '\n');
      const auto resumed = vandrel::test::split(read_file(dir / "resumed.csv"), '\n');
      ASSERT_EQ(resumed.size(), whole.size());
      ASSERT_EQ(whole.size(), 8u);  // header, 6 rows, the last line end
      const auto header = vandrel::test::split(whole[0], ',');
      // The column is found by its name, so adding or moving other columns does not disturb the
      // test. If the name is missing, find gives the end and share equals the header's size, which
      // the next check stops before it is used as an index.
      const auto share = static_cast<std::size_t>(
          std::find(header.begin(), header.end(), "new_supplier_share") - header.begin());
      ASSERT_LT(share, header.size());
      for (std::size_t k = 1; k <= 6; ++k) {
        // Row 0 is the header, so row k belongs to replicate k. In matrix format rows 2 and 5 must
        // match the whole run in full, while the other four have an empty share. In csv format all
        // six have it empty.
        const bool made_again = format == "matrix" && (k == 2 || k == 5);
        auto fields = vandrel::test::split(whole[k], ',');
        const auto got = vandrel::test::split(resumed[k], ',');
        // What only the run that made a replicate saw stays empty for a kept one.
        if (!made_again) fields[share] = "";
        EXPECT_EQ(got, fields) << "replicate " << k;
      }
      // The names are compared first, so an extra picture in the resumed run is noticed too; the
      // loop goes only through the files of the whole run.
      EXPECT_EQ(files_in(dir / "resumed-pics"), files_in(dir / "whole-pics"));
      for (const auto& f : files_in(dir / "whole-pics")) {
        EXPECT_EQ(read_file(dir / "resumed-pics" / f), read_file(dir / "whole-pics" / f)) << f;
      }
    }
  }
}
