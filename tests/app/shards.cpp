// Shards, plans and sweeps end to end: the shards of a run, with or without
// a plan, give the files, manifest and summary of one run byte for byte;
// an interrupted shard or sweep point goes on where it stopped; bad input
// is refused before anything is written.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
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

// The order matters: a merge test changes the seed by its position, index 7. The last value must
// stay equal to kReplicates, and the ranges quoted in the tests below follow from 23.
const std::vector<std::string> kRun = {"-P", "60", "-A", "40", "-L", "700", "--seed", "1766361600", "-n", "23"};
constexpr int kReplicates = 23;

// The first list is taken by value and extended, so callers' shared lists such as kRun are left
// unchanged. The second list's options come last.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs a command that must succeed and print nothing on standard error, and returns its standard
// output. The checks are EXPECTs, so the test goes on after a failure and may report more that
// follows from it.
std::string ok(const std::vector<std::string>& args) {
  const auto res = run_vandrel(args);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  return res.out;
}

// The message of a refused command, which must exit with status 2.
std::string refused(const std::vector<std::string>& args) {
  // Status 2 together with the "vandrel: " prefix tells a refusal from a crash or from a run that
  // failed for another cause.
  const auto res = run_vandrel(args);
  EXPECT_EQ(res.status, 2) << res.out;
  EXPECT_EQ(res.err.rfind("vandrel: ", 0), 0u) << res.err;
  return res.err;
}

std::string matrix(const fs::path& dir, int r) { return read_file(dir / ("matrix[" + std::to_string(r) + "].txt")); }

// Replaces the whole file. Binary mode writes the text unchanged, and the temporary stream closes
// at the end of the statement, so a command started next sees all of it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// One run of the whole range on one machine, the reference.
struct Reference {
  // As a member, the folder exists before the constructor's body runs the command and is kept as
  // long as the Reference, so tests can read its files to their end.
  TempDir dir;
  Reference() { ok(with(kRun, {"-q", "-o", dir.path().string(), "--manifest", (dir / "m.json").string(), "--summary",
                               (dir / "s.csv").string()})); }
};

// Compares every matrix file, the manifest and the summary as whole texts. The manifests must
// match although the folders differ, so a manifest that recorded its output path would fail here.
void expect_same_run(const Reference& ref, const fs::path& dir) {
  for (int r = 1; r <= kReplicates; ++r) EXPECT_EQ(matrix(dir, r), matrix(ref.dir.path(), r)) << "replicate " << r;
  // A shard that ran past the end of the run would leave this file.
  EXPECT_FALSE(fs::exists(dir / ("matrix[" + std::to_string(kReplicates + 1) + "].txt")));
  EXPECT_EQ(read_file(dir / "m.json"), read_file(ref.dir / "m.json"));
  EXPECT_EQ(read_file(dir / "s.csv"), read_file(ref.dir / "s.csv"));
}

// Every shard of a run is given these same names. The shard's own part is put into the manifest
// and summary names by the program, and merge later writes to the names as they stand here.
std::vector<std::string> outputs(const fs::path& dir) {
  return {"-o", dir.string(), "--manifest", (dir / "m.json").string(), "--summary", (dir / "s.csv").string()};
}

}  // namespace

// One folder is filled by five shards given the full options, the other by four shards that take
// them from a plan. After merging, both must equal the unsharded reference, which shows that
// neither the split nor the plan changes a result.
TEST(Shards, WithAndWithoutAPlanTheyMakeOneRunByteForByte) {
  Reference ref;
  TempDir plain, planned;
  for (int k = 1; k <= 5; ++k) {
    // Odd shards use one job and even shards three, so the number of jobs is varied along with the
    // split.
    ok(with(kRun, with({"--shard", std::to_string(k) + "/5", "-q", "-j", k % 2 ? "1" : "3"}, outputs(plain.path()))));
  }
  // The plan is printed on standard output, which ok returns; the test itself puts it into a file.
  const std::string plan = ok(with({"plan"}, with(kRun, {"--shards", "4"})));
  write(planned / "plan.json", plan);
  // In any order, with any jobs.
  for (int k : {4, 2, 1, 3}) {
    // P, A, L, the seed and the number of replicates are left out, since they come from the plan.
    ok(with({"--plan", (planned / "plan.json").string(), "--shard", std::to_string(k) + "/4", "-q", "-j",
             std::to_string(k)},
            outputs(planned.path())));
  }
  // The files carry the shard in their names before merging, which keeps the four shards from
  // writing over each other in one folder.
  EXPECT_TRUE(fs::exists(planned / "m.shard-3-of-4.json"));
  EXPECT_TRUE(fs::exists(planned / "s.shard-3-of-4.csv"));
  for (const TempDir* d : {&plain, &planned}) {
    // Only the merged names are given; merge finds the shards' files from them. Without -q it
    // reports what it joined, and the count must be that of the folder's own split.
    EXPECT_EQ(ok({"merge", "--manifest", (*d / "m.json").string(), "--summary", (*d / "s.csv").string()}),
              "merged " + std::string(d == &plain ? "5" : "4") + " shards of replicates 1-23 into " +
                  (*d / "m.json").string() + " and " + (*d / "s.csv").string() + "\n");
    expect_same_run(ref, d->path());
  }
  // The plan records where x stands at each shard's first replicate.
  const auto j = nlohmann::json::parse(plan);
  // 23 replicates in 4 shards have sizes 6, 6, 6 and 5: 1-6, 7-12, 13-18 and 19-23. So shard 2, at
  // index 1, starts at 7.
  ASSERT_EQ(j["shards"].size(), 4u);
  EXPECT_EQ(j["shards"][1]["first"], 7);
  EXPECT_EQ(j["shards"][3]["last"], 23);
  // For the first shard this is the seed plus 1234567, or 1767596167. The sum stays below 2^32, so
  // the unsigned addition does not wrap.
  EXPECT_EQ(j["shards"][0]["x"][0], 1766361600u + 1234567u);
}

// The variables are set in the test's own process for the commands it starts to inherit. They must
// be cleared before the test ends, or later tests in the same process would seem to run inside a
// SLURM job.
TEST(Shards, AutoTakesTheShardFromTheArrayAndTheJobsFromTheTask) {
  Reference ref;
  TempDir d;
  // The plan is made before any SLURM variable is set.
  write(d / "plan.json", ok(with({"plan"}, with(kRun, {"--shards", "3"}))));
  ::setenv("SLURM_JOB_ID", "41", 1);
  ::setenv("SLURM_CPUS_PER_TASK", "2", 1);
  ::setenv("SLURM_ARRAY_TASK_MIN", "0", 1);
  ::setenv("SLURM_ARRAY_TASK_MAX", "2", 1);
  ::setenv("SLURM_ARRAY_TASK_COUNT", "3", 1);
  // With a lowest id of 0, the task ids 0, 1 and 2 stand for shards 1, 2 and 3. No -j is given, so
  // the jobs are left to the default inside a SLURM job.
  for (const char* id : {"0", "1", "2"}) {
    ::setenv("SLURM_ARRAY_TASK_ID", id, 1);
    ok(with({"--plan", (d / "plan.json").string(), "--shard", "auto", "-q"}, outputs(d.path())));
  }
  // An array of another size than the plan's is refused, naming both.
  ::setenv("SLURM_ARRAY_TASK_MAX", "3", 1);
  ::setenv("SLURM_ARRAY_TASK_COUNT", "4", 1);
  // The task id is still "2" from the last turn of the loop. With ids 0..3 that makes it shard 3
  // of 4, while the plan has 3 shards.
  EXPECT_NE(refused({"--plan", (d / "plan.json").string(), "--shard", "auto", "-o", d.path().string()})
                .find("shard 3 of 4 does not match the plan"),
            std::string::npos);
  // All six variables are removed, the task id set in the loop included.
  for (const char* v : {"SLURM_JOB_ID", "SLURM_CPUS_PER_TASK", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX",
                        "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_ID"}) {
    ::unsetenv(v);
  }
  ok({"merge", "-q", "--manifest", (d / "m.json").string(), "--summary", (d / "s.csv").string()});
  expect_same_run(ref, d.path());
}

// Both shards are completed first, and then the second one's records are cut back by hand. This
// gives an exact stopping point, which a real kill would not.
TEST(Shards, AnInterruptedShardGoesOnWhereItStopped) {
  Reference ref;
  TempDir d;
  write(d / "plan.json", ok(with({"plan"}, with(kRun, {"--shards", "2"}))));
  // No -q here: the returned output lists the replicates made, and the checks below read from it
  // which ones were kept.
  const auto shard = [&](const char* k) {
    return ok(with({"--plan", (d / "plan.json").string(), "--shard", k}, outputs(d.path())));
  };
  shard("1/2");
  // 23 replicates in 2 shards have sizes 12 and 11, so the second starts at 13.
  shard("2/2");  // replicates 13..23
  // Make shard 2 look like an attempt killed during replicate 19: its
  // manifest records 13..18, its summary 13..17 and half a row, and the
  // file of 18 is gone.
  const fs::path m = d / "m.shard-2-of-2.json";
  auto j = nlohmann::json::parse(read_file(m));
  // The shard's runs start at replicate 13 in index 0, so dropping everything from index 6 on
  // leaves 13 to 18.
  j["runs"].erase(j["runs"].begin() + 6, j["runs"].end());
  write(m, j.dump(2));
  const fs::path s = d / "s.shard-2-of-2.csv";
  const std::string rows = read_file(s);
  std::size_t cut = 0;
  // Each turn moves cut to just past the next line end. One header and five rows bring it to the
  // start of the row of replicate 18.
  for (int line = 0; line < 1 + 5; ++line) cut = rows.find('\n', cut) + 1;
  // Ten characters more leave a row that has begun but has no line end.
  write(s, rows.substr(0, cut + 10));
  // The manifest still lists 18 while its file is missing, so trusting the manifest alone would
  // skip a replicate that has to be made.
  fs::remove(d / "matrix[18].txt");
  write(d / "matrix[20].txt", "P  A\n");  // what an unfinished file holds is no matter

  // 13..17 are kept; 18..23 are made again.
  EXPECT_EQ(shard("2/2"), "matrix 18\nmatrix 19\nmatrix 20\nmatrix 21\nmatrix 22\nmatrix 23\n");
  // A complete shard run again does no work and still exits with status 0, so a job that is
  // submitted twice does no harm.
  EXPECT_EQ(shard("2/2"), "shard 2 of 2 is complete already; nothing to do\n");
  ok({"merge", "-q", "--manifest", (d / "m.json").string(), "--summary", (d / "s.csv").string()});
  expect_same_run(ref, d.path());
}

// Each bad command is paired with a part of its message. Some break the K/N form or the limits of
// the run, some combine options that do not go together, and some give a plan that does not fit,
// was edited or is no plan.
TEST(Shards, BadShardsAndPlansAreRefusedBeforeAnythingIsWritten) {
  TempDir d;
  write(d / "plan.json", ok(with({"plan"}, with(kRun, {"--shards", "4"}))));
  const std::string plan = (d / "plan.json").string();
  std::string edited = read_file(d / "plan.json");
  // Eight characters are replaced by eight, so the text remains valid JSON and only the value of L
  // differs. The search relies on the plan being written with one space after the colon; if it
  // found nothing, replace would throw.
  edited.replace(edited.find("\"L\": 700"), 8, "\"L\": 701");
  write(d / "edited.json", edited);
  // Valid JSON of another kind, so the refusal must come from what the file says and not from a
  // parse error.
  write(d / "other.json", R"({"kind": "manifest"})");
  // The test does not create this folder, so a matrix file in it could only come from a command
  // that should have been refused.
  const fs::path out = d / "out";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {with(kRun, {"--shard", "0/4"}), "--shard 0/4: K must lie in 1..4"},
      {with(kRun, {"--shard", "5/4"}), "--shard 5/4: K must lie in 1..4"},
      {with(kRun, {"--shard", "1/0"}), "--shard 1/0: the number of shards N must be at least 1"},
      {with(kRun, {"--shard", "1/24"}), "the run has 23 replicates, too few for 24 shards"},
      {with(kRun, {"--shard", "two"}), "--shard: expected K/N"},
      {with(kRun, {"--shard", "auto"}), "--shard auto: this is not a task of a SLURM job array"},
      {{"-P", "60", "-A", "40", "-L", "700", "-n", "23", "--shard", "1/2"}, "--shard needs --seed T"},
      {{"-P", "60", "-A", "40", "-L", "700", "--seed", "1", "-n", "5-23", "--shard", "1/2"}, "give -n N, not a range"},
      {with(kRun, {"--shard", "1/2", "--picture", (d / "pics").string()}), "--picture does not go with --shard"},
      {{"--plan", plan, "--shard", "1/5"}, "shard 1 of 5 does not match the plan"},
      {{"--plan", plan}, "give --shard K/N"},
      {{"--plan", plan, "--shard", "1/4", "--seed", "3"}, "--plan takes P, A, L, the seed"},
      {{"--plan", (d / "edited.json").string(), "--shard", "1/4"}, "was changed after vandrel plan wrote it"},
      {{"--plan", (d / "other.json").string(), "--shard", "1/4"}, "is not a plan written by vandrel plan"},
      {{"plan", "-P", "60", "-A", "40", "-L", "700", "-n", "23", "--shards", "4"}, "vandrel plan needs --seed T"},
      {with({"plan"}, with(kRun, {"--shards", "0"})), "--shards"},
      {with({"plan"}, with(kRun, {"--shards", "24"})), "too few for 24 shards"},
  };
  for (const auto& [args, message] : cases) {
    // The plan commands are run as they stand, since they print their result; the others are
    // pointed at the output folder.
    const std::string why = refused(args[0] == "plan" ? args : with(args, {"-o", out.string()}));
    EXPECT_NE(why.find(message), std::string::npos) << message << " | " << why;
    EXPECT_FALSE(fs::exists(out / "matrix[1].txt"));
  }
}

// The steps build on each other in one folder: each adds, spoils or restores a shard, so their
// order must be kept. The merged names must stay absent until the one merge that succeeds.
TEST(Merge, RefusesMissingAndMismatchedShardsAndWritesNothing) {
  TempDir d;
  const auto shard = [&](const fs::path& dir, const std::vector<std::string>& run, const std::string& k) {
    ok(with(run, with({"--shard", k, "-q"}, outputs(dir))));
  };
  // 23 replicates in 3 shards are 1-8, 9-16 and 17-23. Shard 2 is left out on purpose.
  shard(d.path(), kRun, "1/3");
  shard(d.path(), kRun, "3/3");
  // No shard is listed here, so merge has to look for them by the name of the merged manifest.
  const std::vector<std::string> merge = {"merge", "--manifest", (d / "m.json").string(), "--summary",
                                          (d / "s.csv").string()};
  EXPECT_NE(refused(merge).find("no manifest of shard 2 (replicates 9-16)"), std::string::npos);
  // Shard 2 of a run with another seed.
  std::vector<std::string> other = kRun;
  // Index 7 of kRun is the value after --seed. Only the seed differs, so P, A, L and the shard's
  // range still fit the other two shards.
  other[7] = "1766361601";
  shard(d.path(), other, "2/3");
  EXPECT_NE(refused(merge).find("are shards of different runs (seed = 1766361600 and seed = 1766361601)"),
            std::string::npos);
  // The right shard 2 does not write over another run's.
  EXPECT_NE(refused(with(kRun, with({"--shard", "2/3"}, outputs(d.path()))))
                .find("is the manifest of another run than shard 2 of 3"),
            std::string::npos);
  // Made again, but its summary is gone.
  fs::remove(d / "m.shard-2-of-3.json");
  // This works only because the other run's manifest was removed just before; with it in place the
  // same command was refused above.
  shard(d.path(), kRun, "2/3");
  fs::remove(d / "s.shard-2-of-3.csv");
  // The manifests are now complete, but a summary was asked for as well, so a single missing
  // summary stops the whole merge.
  EXPECT_NE(refused(merge).find("s.shard-2-of-3.csv"), std::string::npos);
  // Shards of a split into 4 beside those of 3.
  shard(d.path(), kRun, "2/3");
  // All three shards of the split into 3 are present again, so merge could finish with those
  // alone. A single shard of another split beside them must still make it refuse and list both
  // groups.
  shard(d.path(), kRun, "1/4");
  EXPECT_NE(refused(merge).find("are of 2 splits of a run: into 3 shards (\"" + (d / "m.shard-1-of-3.json").string() +
                                "\", \"" + (d / "m.shard-2-of-3.json").string() + "\", \"" +
                                (d / "m.shard-3-of-3.json").string() + "\") and into 4 shards (\"" +
                                (d / "m.shard-1-of-4.json").string() + "\")"),
            std::string::npos);
  // After four refused merges, neither output may exist, not even in part.
  EXPECT_FALSE(fs::exists(d / "m.json"));
  EXPECT_FALSE(fs::exists(d / "s.csv"));
  // The shards named one by one.
  ok({"merge", "-q", "--manifest", (d / "m.json").string(), (d / "m.shard-1-of-3.json").string(),
      (d / "m.shard-2-of-3.json").string(), (d / "m.shard-3-of-3.json").string()});
  // The same shard listed twice must be refused as a duplicate.
  EXPECT_NE(refused({"merge", "--manifest", (d / "x.json").string(), (d / "m.shard-1-of-3.json").string(),
                     (d / "m.shard-1-of-3.json").string()})
                .find("are both shard 1 of 3"),
            std::string::npos);
  // The merge just above wrote m.json, so the file exists here and is a proper manifest, but of a
  // whole run.
  EXPECT_NE(refused({"merge", "--manifest", (d / "x.json").string(), (d / "m.json").string()})
                .find("is not the manifest of a shard"),
            std::string::npos);
}

// The two points are made in reverse order, with refused commands in between. The first point has
// the same parameters as kRun, so its folder can be compared with the reference, and the gathered
// table is then checked against both.
TEST(Sweep, EveryPointIsTheRunOfItsRowAndTheTableGathersThem) {
  TempDir d;
  // The second row ends in a comma: its seed cell is empty and has to come from the command line.
  write(d / "grid.csv", "P,A,L,replicates,seed\n60,40,700,23,1766361600\n30,20,150,4,\n");
  const std::string dir = (d / "sweep").string();
  // Task 1 has a seed of its own, yet it is refused because row 2 lacks one. The whole grid is
  // checked before any point is made.
  EXPECT_NE(refused({"sweep", (d / "grid.csv").string(), "--task", "1", "-o", dir}).find("row 2 (P30-A20-L150): no seed"),
            std::string::npos);
  ok({"sweep", (d / "grid.csv").string(), "--task", "2", "-o", dir, "--seed", "7", "-q"});
  // Only row 2 has been made, so the merge must name the missing row and not write a shorter
  // table.
  EXPECT_NE(refused({"merge", "--sweep", dir}).find("grid row 1 (P60-A40-L700) has not been made"), std::string::npos);
  EXPECT_NE(refused({"sweep", (d / "grid.csv").string(), "--task", "3", "-o", dir, "--seed", "7"})
                .find("rows are numbered 1..2"),
            std::string::npos);
  EXPECT_NE(refused({"sweep", (d / "grid.csv").string(), "--task", "auto", "-o", dir, "--seed", "7"})
                .find("not a task of a SLURM job array"),
            std::string::npos);
  // The --seed 7 given here must not replace the row's own seed: the files are compared below with
  // a run that used 1766361600.
  ok({"sweep", (d / "grid.csv").string(), "--task", "1", "-o", dir, "--seed", "7", "-q"});

  Reference ref;
  const fs::path point = d / "sweep" / "P60-A40-L700";
  for (int r = 1; r <= kReplicates; ++r) EXPECT_EQ(matrix(point, r), matrix(ref.dir.path(), r));
  // The manifest of a sweep point must equal that of a plain run, so it may hold nothing about the
  // grid it came from.
  EXPECT_EQ(read_file(point / "manifest.json"), read_file(ref.dir / "m.json"));
  EXPECT_EQ(read_file(point / "summary.csv"), read_file(ref.dir / "s.csv"));

  ok({"merge", "-q", "--sweep", dir});
  const std::string table = read_file(d / "sweep" / "summary.csv");
  const std::string header = table.substr(0, table.find('\n'));
  EXPECT_EQ(header.rfind("P,A,L,replicates,seed,replicate,links,", 0), 0u) << header;
  // Point 1's rows, then point 2's with its seed filled in from the command line.
  const std::string ref_rows = read_file(ref.dir / "s.csv");
  // Takes the line after the header. The length is the distance between the first two line ends,
  // so the text includes its own line end, and the search for it below must match right up to the
  // end of the row.
  const std::string first_row = ref_rows.substr(ref_rows.find('\n') + 1, ref_rows.find('\n', ref_rows.find('\n') + 1) - ref_rows.find('\n'));
  EXPECT_NE(table.find("\n60,40,700,23,1766361600,1,"), std::string::npos);
  // Replicate 4 of the second point: the grid's cells 30, 20, 150 and 4, then the seed 7 from the
  // command line, then the replicate.
  EXPECT_NE(table.find("\n30,20,150,4,7,4,"), std::string::npos);
  // One header, 23 rows of the first point and 4 of the second: 28 lines.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + kReplicates + 4);
  // The ref's row 1 less its P and A columns follows the grid's cells.
  const std::string without_pa = first_row.substr(0, first_row.find(',')) +
                                 first_row.substr(first_row.find(',', first_row.find(',', first_row.find(',') + 1) + 1));
  // The text joins the replicate cell to everything from the third comma on, which drops the
  // second and third cells. The grid's cells already give P and A, so the table must not repeat
  // them.
  EXPECT_NE(table.find("\n60,40,700,23,1766361600," + without_pa), std::string::npos) << without_pa;

  // Another grid is not mixed into the folder.
  write(d / "other.csv", "P,A,L,seed\n5,5,10,1\n");
  // The folder keeps to the grid it was started with, so a file with other rows is refused even
  // though its own row 1 is valid.
  EXPECT_NE(refused({"sweep", (d / "other.csv").string(), "--task", "1", "-o", dir}).find("holds a sweep of another grid"),
            std::string::npos);
}

// Only the last of three shards is run, so its files can match the reference only if the generator
// is placed correctly at replicate 7 without the earlier shards having run.
TEST(Shards, APlanOfTheWindowsGeneratorStartsItsShardsOnTheSameStream) {
  const std::vector<std::string> run = {"-P", "50", "-A", "30", "-L", "400", "--seed", "12345", "-n", "9", "--libc",
                                        "windows"};
  TempDir ref, d;
  ok(with(run, {"-q", "-o", ref.path().string()}));
  write(d / "plan.json", ok(with({"plan"}, with(run, {"--shards", "3"}))));
  ok({"--plan", (d / "plan.json").string(), "--shard", "3/3", "-q", "-o", d.path().string()});
  for (int r = 7; r <= 9; ++r) EXPECT_EQ(matrix(d.path(), r), matrix(ref.path(), r)) << "replicate " << r;
  // Replicate 6 belongs to shard 2, so shard 3 must not leave its file behind.
  EXPECT_FALSE(fs::exists(d / "matrix[6].txt"));
}

TEST(Shards, KeepTheRunsFileNamesAndFormat) {
  const std::vector<std::string> names = {"--names", "padded:3", "--compress", "gz", "--format", "matrix"};
  TempDir ref, d;
  ok(with(kRun, with(names, {"-q", "-o", ref.path().string(), "--manifest", (ref / "m.json").string()})));
  for (const char* k : {"1/2", "2/2"}) {
    // Both shards write into one folder under the same manifest name, with the same naming,
    // compression and format options as the reference.
    ok(with(kRun, with(names, {"--shard", k, "-q", "-o", d.path().string(), "--manifest", (d / "m.json").string()})));
  }
  ok({"merge", "-q", "--manifest", (d / "m.json").string()});
  EXPECT_EQ(read_file(d / "m.json"), read_file(ref / "m.json"));
  for (int r = 1; r <= kReplicates; ++r) {
    char name[32];
    // The name that padded:3 gives with these options; replicate 7 becomes matrix_007.csv.gz. That
    // is 17 characters, well within the buffer.
    std::snprintf(name, sizeof name, "matrix_%03d.csv.gz", r);
    EXPECT_EQ(read_file(d / name), read_file(ref / name)) << name;
    // Two empty texts would also be equal, so the comparison above proves something only if the
    // file has content.
    EXPECT_FALSE(read_file(d / name).empty()) << name;
  }
  // Shards of one run with other names are not merged with these.
  ok(with(kRun, {"--shard", "1/2", "-q", "-o", (d / "other").string(), "--manifest", (d / "other" / "m.json").string()}));
  // The seed, the sizes and the split all agree, and the two shards together cover the run; only
  // the way the files are written differs.
  EXPECT_NE(refused({"merge", "--manifest", (d / "x.json").string(), (d / "other" / "m.shard-1-of-2.json").string(),
                     (d / "m.shard-2-of-2.json").string()})
                .find("the files are of other formats or names"),
            std::string::npos);
  // Nor does a shard go on from one of other names.
  EXPECT_NE(refused(with(kRun, {"--shard", "1/2", "-o", d.path().string(), "--manifest", (d / "m.json").string()}))
                .find("is the manifest of another run than shard 1 of 2"),
            std::string::npos);
  // One table for the whole run has no place for separate shards, so the two options are refused
  // together.
  EXPECT_NE(refused(with(kRun, {"--shard", "1/2", "--format", "csv", "-o", (d / "csv").string()}))
                .find("--format csv writes one table for a run and does not go with --shard"),
            std::string::npos);
}

namespace {

// Starts vandrel with `args`, sends `signal` once it has printed `lines`
// progress lines, and gives its exit status and standard error.
vandrel::test::ProcessResult signalled_after(const std::vector<std::string>& args, int lines, int signal) {
  return vandrel::test::run_vandrel_interrupted(args, lines, signal);
}

}  // namespace

// Unlike the test that cuts the records by hand, this one stops a running process, so the stopping
// point varies. It is therefore read from the summary that was left, and the later checks are
// built on that number.
TEST(Shards, SigtermStopsAShardSoThatItGoesOnFromTheLastReplicate) {
  // 600 replicates leave work to do when the signal comes after 10 lines; a run that had ended by
  // then would fail the status check.
  const std::vector<std::string> run = {"-P", "60", "-A", "40", "-L", "700", "--seed", "3", "-n", "600"};
  TempDir ref, d;
  ok(with(run, {"-q", "-o", ref.path().string(), "--summary", (ref / "s.csv").string()}));
  // A single shard covers the whole run. There is no -q, because the signal is sent after a number
  // of printed lines.
  const auto shard = with(run, {"--shard", "1/1", "-j", "2", "-o", d.path().string(), "--manifest",
                                (d / "m.json").string(), "--summary", (d / "s.csv").string()});
  const auto stopped = signalled_after(shard, 10, SIGTERM);
  // What SLURM sends at a time limit: the shard stops with its records
  // whole, with the status of a process ended by the signal (128 + 15).
  ASSERT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
  EXPECT_NE(stopped.err.find("SIGTERM received: stopped after replicate"), std::string::npos) << stopped.err;
  const std::string rows = read_file(d / "s.shard-1-of-1.csv");
  // One line end belongs to the header, so the rest counts the rows that were completed.
  const long kept = std::count(rows.begin(), rows.end(), '\n') - 1;
  // The signal was sent only after ten replicates had been reported, so at least those must have
  // their rows on disk.
  EXPECT_GE(kept, 10);
  EXPECT_LT(kept, 600);
  // The very same command is given again, with no option to resume; the shard's own records tell
  // it where to go on.
  const std::string again = ok(shard);
  // The first replicate made must directly follow the last recorded row: a higher number would
  // leave a gap, a lower one would repeat work.
  EXPECT_EQ(again.substr(0, again.find('\n')), "matrix " + std::to_string(kept + 1));
  ok({"merge", "-q", "--manifest", (d / "m.json").string(), "--summary", (d / "s.csv").string()});
  EXPECT_EQ(read_file(d / "s.csv"), read_file(ref / "s.csv"));
  // Checks the first and last replicates and the two on either side of the stop, where a generator
  // resumed at the wrong place would show.
  for (int r : {1, static_cast<int>(kept), static_cast<int>(kept) + 1, 600}) EXPECT_EQ(matrix(d.path(), r), matrix(ref.path(), r));
}
