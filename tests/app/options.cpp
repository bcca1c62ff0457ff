// End-to-end tests of the command line: reproducible seeds, ranges,
// resuming, manifests and replays, flavours, and refused options.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using vandrel::test::read_file;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

namespace {

std::string matrix(const fs::path& dir, int r) { return read_file(dir / ("matrix[" + std::to_string(r) + "].txt")); }

// Element r - 1 holds the whole text of replicate r. Comparing two such vectors therefore compares
// the runs file by file and in order.
std::vector<std::string> files(const fs::path& dir, int n) {
  std::vector<std::string> out;
  for (int r = 1; r <= n; ++r) out.push_back(matrix(dir, r));
  return out;
}

// The exact standard output expected of a run without -q: progress(11, 12) is "matrix 11\nmatrix
// 12\n".
std::string progress(int first, int last) {
  std::string s;
  for (int r = first; r <= last; ++r) s += "matrix " + std::to_string(r) + "\n";
  return s;
}

// Counts newline characters, so the "P  A" header counts as one line. Callers that want the number
// of links subtract 1.
long lines(const std::string& text) { return static_cast<long>(std::count(text.begin(), text.end(), '\n')); }

// An empty expected_out means standard output is not checked, not that it must be empty; standard
// error must be empty either way. A failed ASSERT leaves only this helper, so the calling test
// carries on with its next statement.
void run_ok(const std::vector<std::string>& args, const std::string& expected_out = "") {
  const auto res = run_vandrel(args);
  ASSERT_EQ(res.status, 0) << res.err;
  if (!expected_out.empty()) {
    EXPECT_EQ(res.out, expected_out);
  }
  EXPECT_EQ(res.err, "");
}

}  // namespace

TEST(Options, TheSameSeedGivesTheSameFilesAndNoPromptIsWritten) {
  TempDir a, b;
  run_ok({"-P", "30", "-A", "20", "-L", "150", "--seed", "99", "-n", "5", "-o", a.path().string()}, progress(1, 5));
  run_ok({"-P", "30", "-A", "20", "-L", "150", "--seed", "99", "-n", "5", "-o", b.path().string()});
  EXPECT_EQ(files(a.path(), 5), files(b.path(), 5));
  EXPECT_FALSE(fs::exists(a / "matrix[6].txt"));
  // Without this, two runs that both wrote empty or nearly empty files would pass the equality
  // check above.
  EXPECT_GT(lines(matrix(a.path(), 1)), 100);
  TempDir c;
  run_ok({"-P", "30", "-A", "20", "-L", "150", "--seed", "100", "-n", "5", "-o", c.path().string()});
  // The vectors differ as soon as one of the five files does, so this does not demand that each
  // replicate changes with the seed.
  EXPECT_NE(files(a.path(), 5), files(c.path(), 5));
}

TEST(Options, JobsDoNotChangeABit) {
  // Capped customers (targets above A) and negative targets included.
  for (const std::vector<std::string>& sizes :
       {std::vector<std::string>{"-P", "200", "-A", "150", "-L", "3000"}, {"-P", "6", "-A", "3", "-L", "60"},
        {"-P", "80", "-A", "10", "-L", "30"}}) {
    TempDir one, four, three;
    // Copies the sizes on each call, so the three runs differ only in the number of jobs, the
    // folder and whatever `n` is passed.
    auto args = [&](const TempDir& d, const char* jobs, const char* n) {
      auto v = sizes;
      v.insert(v.end(), {"--seed", "2024", "-n", n, "-j", jobs, "-o", d.path().string()});
      return v;
    };
    // The same ordered progress text is expected for 1, 4 and 3 jobs: replicates worked on side by
    // side must still be reported as 1 to 10. Neither 4 nor 3 divides 10, so the work cannot split
    // evenly.
    run_ok(args(one, "1", "10"), progress(1, 10));
    run_ok(args(four, "4", "10"), progress(1, 10));
    run_ok(args(three, "3", "10"), progress(1, 10));
    EXPECT_EQ(files(four.path(), 10), files(one.path(), 10));
    EXPECT_EQ(files(three.path(), 10), files(one.path(), 10));
  }
}

TEST(Options, ARangeWritesTheFullRunsFilesAndNothingElse) {
  TempDir full, part;
  run_ok({"-P", "50", "-A", "40", "-L", "400", "--seed", "5", "-n", "20", "-o", full.path().string()});
  // Both ends of the range are included. Since these files must equal those of the full run, a
  // replicate may depend on the seed and its own number, but not on where the run started.
  run_ok({"-P", "50", "-A", "40", "-L", "400", "--seed", "5", "-n", "11-20", "-o", part.path().string()},
         progress(11, 20));
  for (int r = 1; r <= 10; ++r) EXPECT_FALSE(fs::exists(part / ("matrix[" + std::to_string(r) + "].txt")));
  // ASSERT stops at the first difference, so a broken range does not print ten pairs of whole
  // files.
  for (int r = 11; r <= 20; ++r) ASSERT_EQ(matrix(part.path(), r), matrix(full.path(), r)) << r;
}

TEST(Options, ResumeKeepsCompleteFilesAndRemakesTheOthers) {
  TempDir full, broken;
  const std::vector<std::string> base = {"-P", "50", "-A", "40", "-L", "400", "--seed", "5", "-n", "20", "-q"};
  // Takes the arguments by value, so `base` stays unchanged and both folders are filled by the
  // same command.
  auto with_dir = [&](std::vector<std::string> v, const TempDir& d) {
    v.insert(v.end(), {"-o", d.path().string()});
    return v;
  };
  run_ok(with_dir(base, full));
  run_ok(with_dir(base, broken));
  // An interruption after replicate 6: later files empty, one left partial.
  for (int r = 7; r <= 20; ++r) std::ofstream(broken / ("matrix[" + std::to_string(r) + "].txt"), std::ios::trunc);
  // Replicate 7 now has an empty final file and a leftover partial one. Resuming must remake the
  // first and leave no trace of the second.
  std::ofstream(broken / ".matrix[7].txt.partial", std::ios::binary) << "P  A\n1   51\n";
  // A complete file is kept as it is, whatever it holds.
  std::ofstream(broken / "matrix[3].txt", std::ios::binary) << "P  A\n1   99\n";
  auto resume = with_dir(base, broken);
  resume.push_back("--resume");
  run_ok(resume);
  for (int r = 1; r <= 20; ++r) {
    // Replicate 3 was overwritten by hand above and must differ from the full run; it has its own
    // check after the loop.
    if (r == 3) continue;
    ASSERT_EQ(matrix(broken.path(), r), matrix(full.path(), r)) << r;
  }
  // The planted text survives only if resume judges the file by its being there and not empty,
  // without comparing it to what the seed would give.
  EXPECT_EQ(matrix(broken.path(), 3), "P  A\n1   99\n");
  EXPECT_FALSE(fs::exists(broken / ".matrix[7].txt.partial"));
}

TEST(Options, ManifestRecordsTheRunAndReplaysItByteForByte) {
  TempDir original, again;
  const fs::path manifest = original / "run.json";
  // No --seed is given, so the replay below can only match if the manifest holds everything the
  // networks were derived from.
  run_ok({"-P", "60", "-A", "30", "-L", "500", "-n", "8", "-q", "-o", original.path().string(), "--manifest",
          manifest.string()});
  const auto m = nlohmann::json::parse(read_file(manifest));
  EXPECT_EQ(m["P"], 60);
  EXPECT_EQ(m["A"], 30);
  EXPECT_EQ(m["L"], 500);
  EXPECT_EQ(m["replicates"], 8);
  EXPECT_EQ(m["libc"], "gnu");
  EXPECT_TRUE(m["seed"].is_null());
  // The sum is formed in 64 bits and then cut to its low 32, so it wraps: an x_clock of 4294967295
  // would give 1234566.
  EXPECT_EQ(m["x_seed"].get<std::uint32_t>(), static_cast<std::uint32_t>(m["x_clock"].get<std::int64_t>() + 1234567));
  ASSERT_EQ(m["runs"].size(), 8u);
  for (int r = 1; r <= 8; ++r) {
    // The array counts from 0 and replicates from 1, so replicate 1 is at index 0. The checks
    // below also fix the order of the records.
    const auto& run = m["runs"][static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(run["replicate"], r);
    EXPECT_EQ(run["file"], "matrix[" + std::to_string(r) + "].txt");
    EXPECT_EQ(run["links"].get<long>(), lines(matrix(original.path(), r)) - 1);
    // The product is taken in 64 bits and its low 32 are kept. A clock of 1700000000 for replicate
    // 3 gives 5100000000, which is recorded as 805032704.
    EXPECT_EQ(run["libc_seed"].get<std::uint32_t>(),
              static_cast<std::uint32_t>(run["clock"].get<std::uint64_t>() * static_cast<std::uint64_t>(r)));
  }
  // Neither sizes nor -n are passed; the eight files and their contents must follow from the
  // manifest alone.
  run_ok({"--replay", manifest.string(), "-q", "-o", again.path().string()});
  EXPECT_EQ(files(again.path(), 8), files(original.path(), 8));
  EXPECT_FALSE(fs::exists(again / "matrix[9].txt"));
}

TEST(Options, ReplayResumeRemakesFilesTheManifestDoesNotRecord) {
  TempDir dir;
  const fs::path first = dir / "first.json", second = dir / "second.json";
  // An unseeded run of three replicates; its manifest knows their clocks.
  run_ok({"-P", "30", "-A", "20", "-L", "150", "-n", "3", "-q", "-o", dir.path().string(), "--manifest",
          first.string()});
  // Read before the second command runs, because that command writes to the same folder.
  const auto kept = files(dir.path(), 3);
  // A complete-looking file that no recorded replicate made.
  std::ofstream(dir / "matrix[4].txt", std::ios::binary) << "P  A\n1   99\n";
  // Five replicates are asked for but the manifest records three, so 4 and 5 have no recorded
  // clock to go by. Replicate 4 already has a file, replicate 5 has none.
  run_ok({"--replay", first.string(), "-n", "5", "--resume", "-q", "-o", dir.path().string(), "--manifest",
          second.string()});
  EXPECT_EQ(files(dir.path(), 3), kept);
  // Being complete is not enough here: with no record of replicate 4, resume cannot tell that its
  // file belongs to this run, so it must be replaced.
  EXPECT_NE(matrix(dir.path(), 4), "P  A\n1   99\n");
  const auto m = nlohmann::json::parse(read_file(second));
  ASSERT_EQ(m["runs"].size(), 5u);
  for (int r = 1; r <= 5; ++r) {
    // Kept and remade replicates alike must be listed with the link count of the file now on disk.
    // Had the planted file 4 been counted, its entry would say 1.
    EXPECT_EQ(m["runs"][static_cast<std::size_t>(r - 1)]["links"].get<long>(), lines(matrix(dir.path(), r)) - 1) << r;
  }
}

TEST(Options, ManifestRecordsTheReplicatesBeforeAFailure) {
  TempDir dir;
  const fs::path manifest = dir / "m.json";
  // The third replicate's file cannot be written: with seed 1 the files are
  // 1089, 1185 and 1206 bytes, and a file may hold 1190 (a full disk).
  const auto res = run_vandrel({"-P", "30", "-A", "20", "-L", "150", "-n", "5", "--seed", "1", "-j", "1", "-q", "-o",
                                dir.path().string(), "--manifest", manifest.string()},
                               {.file_size_limit = 1190});
  // Status 1 marks a failure while running; the refused options further down expect 2.
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.err.find("matrix[3].txt"), std::string::npos) << res.err;
  const auto m = nlohmann::json::parse(read_file(manifest));
  // With one job, replicates 1 and 2 are finished before 3 fails. The manifest must still be
  // written, with those two and without the failed one.
  ASSERT_EQ(m["runs"].size(), 2u);
  EXPECT_EQ(m["runs"][1]["links"].get<long>(), lines(matrix(dir.path(), 2)) - 1);
}

TEST(Options, ManifestCountsCappedCustomers) {
  TempDir dir;
  const fs::path manifest = dir / "m.json";
  // Six customers, three suppliers, sixty links: most targets exceed A.
  run_ok({"-P", "6", "-A", "3", "-L", "60", "--seed", "3", "-n", "4", "-q", "-o", dir.path().string(), "--manifest",
          manifest.string()});
  const auto m = nlohmann::json::parse(read_file(manifest));
  long capped = 0;
  // Summed over the four replicates, so the test does not depend on which of them had a capped
  // customer.
  for (const auto& run : m["runs"]) capped += run["capped"].get<long>();
  EXPECT_GT(capped, 0);
  // A given seed is recorded as a number; the unseeded run above expects null.
  EXPECT_EQ(m["seed"], 3);
}

TEST(Options, WindowsFlavourGivesOtherNetworksAndRefusesSizesItCannotReach) {
  TempDir gnu, windows, windows_again;
  const std::vector<std::string> base = {"-P", "40", "-A", "30", "-L", "300", "--seed", "11", "-n", "3", "-q"};
  auto args = [&](const TempDir& d, const char* flavour) {
    auto v = base;
    v.insert(v.end(), {"--libc", flavour, "-o", d.path().string()});
    return v;
  };
  run_ok(args(gnu, "gnu"));
  run_ok(args(windows, "windows"));
  run_ok(args(windows_again, "windows"));
  EXPECT_NE(files(gnu.path(), 3), files(windows.path(), 3));
  // The difference from gnu would prove little if the windows runs were not repeatable, so the
  // same flavour is run twice and compared.
  EXPECT_EQ(files(windows.path(), 3), files(windows_again.path(), 3));
  // Largest sizes the flavour reaches run; one more is refused.
  TempDir big;
  run_ok({"-P", "2", "-A", "32768", "-L", "40", "--libc", "windows", "--seed", "1", "-n", "1", "-q", "-o",
          big.path().string()});
  const auto refused = run_vandrel(
      {"-P", "2", "-A", "32769", "-L", "40", "--libc", "windows", "--seed", "1", "-n", "1", "-o", big.path().string()});
  // Only -A differs in substance from the accepted run above, 32769 against 32768, so the refusal
  // is owed to that one supplier.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--libc windows"), std::string::npos) << refused.err;
  // One customer may hold any number of links, but with two, customer 1's
  // links must stay reachable by the second one's picks.
  TempDir single, pair;
  run_ok({"-P", "1", "-A", "5", "-L", "40000", "--libc", "windows", "--seed", "1", "-n", "1", "-q", "-o",
          single.path().string()});
  // 40000 links plus the header line. There are only 5 suppliers, so repeated pairs must each keep
  // a line of their own.
  EXPECT_EQ(lines(matrix(single.path(), 1)), 40001);
  const auto too_many = run_vandrel({"-P", "2", "-A", "5", "-L", "80000", "--libc", "windows", "--seed", "75", "-n",
                                     "1", "-q", "-o", pair.path().string()});
  EXPECT_EQ(too_many.status, 2);
  // The message must name the customer and the replicate, not just the sizes. The fixed seed keeps
  // the outcome the same on each run.
  EXPECT_NE(too_many.err.find("customer 1 of replicate 1 wants"), std::string::npos) << too_many.err;
}

TEST(Options, OutputFolderIsCreated) {
  TempDir dir;
  const fs::path nested = dir / "a" / "b";
  run_ok({"-P", "3", "-A", "3", "-L", "6", "--seed", "1", "-n", "2", "-q", "-o", nested.string()});
  // Neither `a` nor `b` exists beforehand, so both levels have to be made. Looking at the second
  // file shows that the run went on to its end.
  EXPECT_EQ(matrix(nested, 2).rfind("P  A\n", 0), 0u);
}

TEST(Options, SizesBeyondTheMachinesMemoryAreRefusedBeforeAnyFileIsTouched) {
  TempDir dir;
  // This file has the very name replicate 1 would be written to, so any early opening or
  // truncation would show in the last check.
  std::ofstream(dir / "matrix[1].txt", std::ios::binary) << "P  A\n1   2\n";
  // Two thousand million suppliers need some 48 GiB for their records alone.
  const auto res = run_vandrel({"-P", "0", "-A", "2147483647", "-L", "0", "-n", "1", "--seed", "1", "-o",
                                dir.path().string()});
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.err.find("of memory; this machine has"), std::string::npos) << res.err;
  EXPECT_EQ(matrix(dir.path(), 1), "P  A\n1   2\n");
}

TEST(Options, HelpAndVersion) {
  const auto help = run_vandrel({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--customers", "--suppliers", "--links", "--replicates", "--seed", "--resume",
                           "--output-dir", "--libc", "--jobs", "--quiet", "--manifest", "--replay"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const auto version = run_vandrel({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vandrel ", 0), 0u) << version.out;
}

// One refused command line. `name` becomes part of the test's name, so it must be unique and use
// only letters, digits and underscores. `must_mention` is looked for in standard error, anywhere
// in the text.
struct BadOption {
  std::string name;
  std::vector<std::string> args;
  std::string must_mention;
};

class OptionsRefuse : public ::testing::TestWithParam<BadOption> {};

TEST_P(OptionsRefuse, WithStatusTwoAndAClearMessage) {
  TempDir dir;
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"-o", dir.path().string()});
  // Several cases give no sizes at all. The three numbers on standard input are there for a
  // program that reads them from it, so that the refusal comes from the option under test and not
  // from missing sizes.
  const auto res = run_vandrel(args, {.input = std::string("3 3 6\n")});
  EXPECT_EQ(res.status, 2) << res.out << res.err;
  EXPECT_NE(res.err.find(GetParam().must_mention), std::string::npos) << res.err;
  // An empty file is tolerated, one with content is not. The order matters: file_size throws for a
  // missing file, and && keeps it from being called then.
  EXPECT_FALSE(fs::exists(dir / "matrix[1].txt") && fs::file_size(dir / "matrix[1].txt") > 0);
}

// Each row becomes a test of its own, such as
// Cases/OptionsRefuse.WithStatusTwoAndAClearMessage/only_P; the lambda at the end supplies the
// last part. A new case needs only a new row.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRefuse,
    ::testing::Values(
        BadOption{"only_P", {"-P", "5"}, "give all three of -P, -A and -L"},
        BadOption{"P_and_L", {"-P", "5", "-L", "9"}, "give all three of -P, -A and -L"},
        BadOption{"letters", {"-P", "abc", "-A", "3", "-L", "3"}, "--customers"},
        BadOption{"negative", {"-P", "-5", "-A", "3", "-L", "3"}, "--customers"},
        BadOption{"too_large", {"-P", "3", "-A", "3", "-L", "99999999999"}, "--links"},
        BadOption{"no_suppliers", {"-P", "5", "-A", "0", "-L", "3"}, "population A is empty"},
        BadOption{"zero_replicates", {"-n", "0"}, "--replicates"},
        BadOption{"reversed_range", {"-n", "9-3", "--seed", "1"}, "--replicates"},
        BadOption{"too_many_replicates", {"-n", "2147483647"}, "--replicates"},
        BadOption{"range_text", {"-n", "a-b", "--seed", "1"}, "--replicates"},
        BadOption{"range_without_seed", {"-n", "51-100"}, "needs --seed"},
        BadOption{"resume_without_seed", {"--resume"}, "--resume needs the --seed"},
        BadOption{"unknown_flavour", {"--libc", "mac"}, "--libc"},
        BadOption{"zero_jobs", {"-j", "0"}, "--jobs"},
        BadOption{"unknown_option", {"--bogus"}, "--bogus"},
        BadOption{"seed_text", {"--seed", "soon"}, "--seed"},
        BadOption{"missing_manifest", {"--replay", "/nonexistent/run.json"}, "--replay"},
        BadOption{"replay_with_sizes", {"--replay", "/dev/null", "-P", "1", "-A", "1", "-L", "1"}, "--replay"}),
    [](const ::testing::TestParamInfo<BadOption>& p) { return p.param.name; });
