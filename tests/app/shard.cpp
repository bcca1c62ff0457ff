// Splitting a run into shards: the ranges, "auto" inside a SLURM array job,
// the default jobs inside a SLURM job, and the per-shard file names.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "commands.hpp"
#include "vandrel/run/shard.hpp"

using namespace vandrel::run;

namespace {

// The lambda holds its own copy of the map, so the Environment stays usable after the argument is
// gone. A name not in the map gives nullopt, which differs from a variable set to an empty string.
Environment env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// An environment in which no variable is set, as outside SLURM.
const Environment no_job = env({});

// The message of the UsageError that `f` throws ("" when it throws none).
template <typename F>
std::string refusal(F f) {
  // Only UsageError is turned into text; another exception type passes through and fails the test.
  // When nothing is thrown the result is "", in which no expected message is found, so a missing
  // refusal fails too.
  try {
    f();
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Walks the shards of each run in order and carries the expected start from one to the next. The
// cases include one shard per replicate (7 of 7), a single shard, a run close to the top of 32
// bits, and a run that does not start at 1.
TEST(ShardRange, RangesAreContiguousEvenAndCoverTheRun) {
  struct Case {
    ReplicateRange run;
    std::int32_t shards;
  };
  for (const Case c : {Case{{1, 1000}, 10}, Case{{1, 10}, 3}, Case{{1, 7}, 7}, Case{{1, 100000}, 1000},
                       Case{{1, 5}, 1}, Case{{1, 1000000000}, 7}, Case{{51, 60}, 4}}) {
    std::int32_t next = c.run.first;
    // The starting values lie at the far ends, the whole run and 0, so the first shard replaces
    // both.
    std::int32_t smallest = c.run.size(), largest = 0;
    for (std::int32_t k = 1; k <= c.shards; ++k) {
      const ReplicateRange r = shard_range(c.run, {k, c.shards});
      EXPECT_EQ(r.first, next) << "shard " << k << " of " << c.shards;
      EXPECT_GE(r.size(), 1);
      // The longer shards come first.
      if (k > 1) {
        // Sizes may only fall or stay equal from one shard to the next, so any leftover replicates
        // go to the first shards.
        EXPECT_LE(r.size(), shard_range(c.run, {k - 1, c.shards}).size());
      }
      smallest = std::min(smallest, r.size());
      largest = std::max(largest, r.size());
      next = r.last + 1;
    }
    // As each shard began where the one before it ended, reaching the run's end here proves that
    // no replicate is left out or made twice.
    EXPECT_EQ(next, c.run.last + 1);
    EXPECT_LE(largest - smallest, 1);
  }
  // 10 replicates in 3 shards have sizes 4, 3 and 3: 1-4, 5-7 and 8-10.
  EXPECT_EQ(shard_range({1, 10}, {1, 3}).last, 4);
  EXPECT_EQ(shard_range({1, 10}, {2, 3}).first, 5);
  EXPECT_EQ(shard_range({1, 10}, {3, 3}).first, 8);
}

// Every shard must hold at least one replicate, so 11 shards of 10 replicates are an error and not
// an empty range.
TEST(ShardRange, MoreShardsThanReplicatesAreRefused) {
  EXPECT_NE(refusal([] { shard_range({1, 10}, {1, 11}); }).find("the run has 10 replicates, too few for 11 shards"),
            std::string::npos);
}

TEST(ParseShard, KOfN) {
  const Shard s = parse_shard("3/10", no_job);
  EXPECT_EQ(s.index, 3);
  EXPECT_EQ(s.count, 10);
  EXPECT_EQ(parse_shard("1/1", no_job).count, 1);
}

// Each text is paired with a part of the message it must give. Text that is not of the form K/N is
// told apart from a well-formed pair that is out of range, and "0/0" is blamed on N, not on K.
TEST(ParseShard, BadTextIsRefusedNamingWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"0/4", "K must lie in 1..4"},
      {"5/4", "K must lie in 1..4"},
      {"-1/4", "K must lie in 1..4"},
      {"1/0", "N must be at least 1"},
      {"0/0", "N must be at least 1"},
      {"3", "expected K/N"},
      {"3/", "expected K/N"},
      {"a/b", "expected K/N"},
      {"1/2/3", "expected K/N"},
      {" 1/2", "expected K/N"},
      {"1/99999999999", "N must be at least 1 and at most"},
      {"", "expected K/N"},
  };
  for (const auto& [text_, message] : cases) {
    const auto& text = text_;  // a lambda may not capture a structured binding before Clang 16
    const std::string why = refusal([&] { parse_shard(text, no_job); });
    EXPECT_NE(why.find(message), std::string::npos) << text << ": " << why;
    // Whatever is wrong with the text, the message must also name the option it came from.
    EXPECT_NE(why.find("--shard"), std::string::npos) << why;
  }
}

TEST(ParseShard, AutoTakesTheArrayTask) {
  // --array=0-9: task ids 0..9 are shards 1..10.
  Shard s = parse_shard("auto", env({{"SLURM_ARRAY_TASK_ID", "0"},
                                     {"SLURM_ARRAY_TASK_MIN", "0"},
                                     {"SLURM_ARRAY_TASK_MAX", "9"},
                                     {"SLURM_ARRAY_TASK_COUNT", "10"}}));
  // The index is the task id less the lowest id plus 1: 0 - 0 + 1 = 1.
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(s.count, 10);
  // --array=1-10, task 10.
  s = parse_shard("auto", env({{"SLURM_ARRAY_TASK_ID", "10"},
                               {"SLURM_ARRAY_TASK_MIN", "1"},
                               {"SLURM_ARRAY_TASK_MAX", "10"},
                               {"SLURM_ARRAY_TASK_COUNT", "10"}}));
  // Here the lowest id is 1, so 10 - 1 + 1 = 10.
  EXPECT_EQ(s.index, 10);
  EXPECT_EQ(s.count, 10);
  // Only the count: the array is taken as numbered from 1.
  s = parse_shard("auto", env({{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "5"}}));
  EXPECT_EQ(s.index, 4);
  EXPECT_EQ(s.count, 5);
}

TEST(ParseShard, AutoRefusesOutsideAContiguousArray) {
  // Ids with gaps show up as a count that differs from the span: 0..90 spans 91 ids but has 10
  // tasks, and 1..9 spans 9 but has 3. The later cases check one variable at a time, then how they
  // agree: the lowest id above the highest, or a task id outside the range.
  const std::pair<std::map<std::string, std::string>, const char*> cases[] = {
      {{}, "not a task of a SLURM job array"},
      {{{"SLURM_JOB_ID", "7"}}, "not a task of a SLURM job array"},
      {{{"SLURM_ARRAY_TASK_ID", "3"}}, "neither SLURM_ARRAY_TASK_MIN/MAX nor SLURM_ARRAY_TASK_COUNT"},
      // --array=0-99:10 and --array=1,5,9
      {{{"SLURM_ARRAY_TASK_ID", "10"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_MAX", "90"},
        {"SLURM_ARRAY_TASK_COUNT", "10"}},
       "not one contiguous range"},
      {{{"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "9"},
        {"SLURM_ARRAY_TASK_COUNT", "3"}},
       "not one contiguous range"},
      {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "5"}}, "is not one of the array's 5 tasks"},
      {{{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "5"}}, "SLURM_ARRAY_TASK_ID is \"x\""},
      // Forged values are range-checked before any arithmetic on them: the
      // differences below would overflow a 64-bit integer.
      {{{"SLURM_ARRAY_TASK_ID", "0"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_MAX", "9223372036854775807"}},
       "SLURM_ARRAY_TASK_MAX is 9223372036854775807, which no SLURM job array gives (0 to 4294967295)"},
      {{{"SLURM_ARRAY_TASK_ID", "9223372036854775807"},
        {"SLURM_ARRAY_TASK_MIN", "-9223372036854775808"},
        {"SLURM_ARRAY_TASK_MAX", "0"}},
       "SLURM_ARRAY_TASK_ID is 9223372036854775807, which no SLURM job array gives"},
      {{{"SLURM_ARRAY_TASK_ID", "0"},
        {"SLURM_ARRAY_TASK_MIN", "-9223372036854775808"},
        {"SLURM_ARRAY_TASK_MAX", "0"}},
       "SLURM_ARRAY_TASK_MIN is -9223372036854775808, which no SLURM job array gives"},
      {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "-9223372036854775808"}},
       "SLURM_ARRAY_TASK_COUNT is -9223372036854775808, which no SLURM job array gives (1 to 4294967295)"},
      {{{"SLURM_ARRAY_TASK_ID", "4294967295"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_MAX", "4294967295"}},
       "the job array has 4294967296 tasks, more than the 1000000000 shards"},
      {{{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "9"}, {"SLURM_ARRAY_TASK_MAX", "3"}},
       "SLURM_ARRAY_TASK_MIN (9) is above SLURM_ARRAY_TASK_MAX (3)"},
      {{{"SLURM_ARRAY_TASK_ID", "12"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "9"}},
       "array task 12 is not one of the array's task ids 0..9"},
      {{{"SLURM_ARRAY_TASK_ID", "99999999999999999999"}, {"SLURM_ARRAY_TASK_COUNT", "5"}},
       "SLURM_ARRAY_TASK_ID is 99999999999999999999, which no SLURM job array gives"},
  };
  for (const auto& [vars_, message] : cases) {
    const auto& vars = vars_;  // a lambda may not capture a structured binding before Clang 16
    // Parsing runs against an environment holding just this case's variables, so SLURM variables
    // set on the machine that runs the test do not matter.
    const std::string why = refusal([&] { parse_shard("auto", env(vars)); });
    EXPECT_NE(why.find(message), std::string::npos) << why;
  }
}

// SLURM_CPUS_PER_TASK counts only together with SLURM_JOB_ID. Without a job id the answer is
// nullopt, which leaves the choice of a default to the caller.
TEST(SlurmJobs, CpusPerTaskInsideAJobOnly) {
  EXPECT_EQ(slurm_default_jobs(no_job), std::nullopt);
  EXPECT_EQ(slurm_default_jobs(env({{"SLURM_CPUS_PER_TASK", "8"}})), std::nullopt);
  EXPECT_EQ(slurm_default_jobs(env({{"SLURM_JOB_ID", "12"}, {"SLURM_CPUS_PER_TASK", "8"}})), 8u);
  // A job that asked for no CPUs per task has one per task.
  EXPECT_EQ(slurm_default_jobs(env({{"SLURM_JOB_ID", "12"}})), 1u);
}

// K is padded with zeros to the number of digits in N, so that the names sort in shard order: 3 of
// 10 becomes 03, 12 of 1000 becomes 0012, and 7 of 7 stays 7.
TEST(ShardFile, TheShardGoesBeforeTheExtensionPaddedToN) {
  EXPECT_EQ(shard_file("out/manifest.json", {3, 10}), "out/manifest.shard-03-of-10.json");
  EXPECT_EQ(shard_file("summary.csv", {7, 7}), "summary.shard-7-of-7.csv");
  // With no extension in the last part of the path, the shard goes at the end.
  EXPECT_EQ(shard_file("a/b/run", {12, 1000}), "a/b/run.shard-0012-of-1000");
  EXPECT_EQ(describe({3, 10}), "shard 3 of 10");
}
