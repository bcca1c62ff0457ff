/*
 * Turns a --shard argument, K/N or "auto", into a checked shard, and works out the replicates,
 * file names and default job count that go with it. parse_shard reads K/N itself and sends "auto"
 * to from_array, which reads SLURM's variables through an Environment callable instead of asking
 * the process directly. Both routes end with 1 <= K <= N <= kMaxShards, and shard_range and
 * shard_file count on that. Bad input leaves as a UsageError, except in slurm_default_jobs, which
 * falls back to one job.
 */
#include "vandrel/run/shard.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "vandrel/run/errors.hpp"

namespace vandrel::run {

namespace {

// from_chars stops at the first character that is no digit, so comparing `p` with the end refuses
// "3x". A leading minus is read, a plus sign or a blank is not. `v` may have been written even
// when the result is false.
bool parse_into(std::string_view s, std::int64_t& v) {
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc{} && p == s.data() + s.size() && !s.empty();
}

std::optional<std::int64_t> whole_number(std::string_view s) {
  std::int64_t v = 0;
  if (!parse_into(s, v)) return std::nullopt;
  return v;
}

// SLURM numbers an array's tasks with 32-bit ids (its largest arrays are
// far smaller), so a variable beyond them was not set by SLURM. Checking
// the range first keeps the arithmetic on the ids below from overflowing.
constexpr std::int64_t kMaxTaskId = 4294967295;

// A SLURM variable that must hold a whole number from `lo` to kMaxTaskId
// when it is set.
std::optional<std::int64_t> slurm_number(const Environment& env, std::string_view name, std::int64_t lo) {
  const auto text = env(name);
  if (!text) return std::nullopt;
  const auto v = whole_number(*text);
  // Tells a number too long for 64 bits from text that is no number at all: 99999999999999999999
  // fails to parse but consists of digits, so it gets the range message below. A lone "-" does not
  // count as digits.
  const bool digits = text->find_first_not_of("0123456789", text->starts_with('-') ? 1 : 0) == std::string::npos &&
                      text->size() > (text->starts_with('-') ? 1u : 0u);
  if (!v && !digits) {
    throw UsageError("--shard auto: " + std::string(name) + " is \"" + *text + "\", not a whole number");
  }
  if (!v || *v < lo || *v > kMaxTaskId) {
    throw UsageError("--shard auto: " + std::string(name) + " is " + *text + ", which no SLURM job array gives (" +
                     std::to_string(lo) + " to " + std::to_string(kMaxTaskId) + ")");
  }
  return v;
}

// Fits in 32 bits, so the casts to int32_t at the end of from_array and parse_shard lose nothing.
constexpr std::int64_t kMaxShards = 1000000000;

Shard from_array(const Environment& env) {
  const auto id = slurm_number(env, "SLURM_ARRAY_TASK_ID", 0);
  if (!id) {
    throw UsageError(
        "--shard auto: this is not a task of a SLURM job array (SLURM_ARRAY_TASK_ID is not set); submit it with "
        "sbatch --array=1-N, or give the shard as --shard K/N");
  }
  // A malformed value in one of these throws even where the branches below would not need it.
  const auto min = slurm_number(env, "SLURM_ARRAY_TASK_MIN", 0);
  const auto max = slurm_number(env, "SLURM_ARRAY_TASK_MAX", 0);
  const auto count = slurm_number(env, "SLURM_ARRAY_TASK_COUNT", 1);
  std::int64_t k = 0, n = 0;
  if (min && max) {
    if (*min > *max) {
      throw UsageError("--shard auto: SLURM_ARRAY_TASK_MIN (" + std::to_string(*min) +
                       ") is above SLURM_ARRAY_TASK_MAX (" + std::to_string(*max) + ")");
    }
    if (*id < *min || *id > *max) {
      throw UsageError("--shard auto: array task " + std::to_string(*id) + " is not one of the array's task ids " +
                       std::to_string(*min) + ".." + std::to_string(*max));
    }
    // The ids need not start at 1: task 6 of an array 5..8 becomes shard 2 of 4.
    k = *id - *min + 1;
    n = *max - *min + 1;
    // An array with a step or a list of ids (--array=0-99:10, --array=1,5)
    // has fewer tasks than ids between its ends: its tasks are no shards.
    if (count && *count != n) {
      throw UsageError("--shard auto: the job array's task ids " + std::to_string(*min) + ".." + std::to_string(*max) +
                       " are not one contiguous range (it has " + std::to_string(*count) +
                       " tasks); submit it with --array=MIN-MAX");
    }
  } else if (count) {
    // Without its ends, the array is taken as numbered 1..COUNT.
    k = *id;
    // Task id 0 is refused by the check on `k` below, as the count alone does not say that the
    // array starts at 0.
    n = *count;
  } else {
    throw UsageError(
        "--shard auto: SLURM_ARRAY_TASK_ID is set, but neither SLURM_ARRAY_TASK_MIN/MAX nor SLURM_ARRAY_TASK_COUNT "
        "tells how many tasks the array has; give the shard as --shard K/N");
  }
  // Must come before the narrowing below: ids 0..4294967295 would give an `n` that 32 bits cannot
  // hold.
  if (n > kMaxShards) {
    throw UsageError("--shard auto: the job array has " + std::to_string(n) + " tasks, more than the " +
                     std::to_string(kMaxShards) + " shards a run may be split into");
  }
  if (k < 1 || k > n) {
    throw UsageError("--shard auto: array task " + std::to_string(*id) + " is not one of the array's " +
                     std::to_string(n) + " tasks");
  }
  return Shard{static_cast<std::int32_t>(k), static_cast<std::int32_t>(n)};
}

}  // namespace

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary
    // copy. The value is copied out too, as a later change of the environment may overwrite it. A
    // variable set to nothing gives an empty string, not nullopt.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

Shard parse_shard(std::string_view text, const Environment& env) {
  if (text == "auto") return from_array(env);
  const auto slash = text.find('/');
  std::int64_t k = 0, n = 0;
  // The test for a missing slash comes first, so the substr calls see a real position. Only the
  // first slash splits: "1/2/3" is refused because "2/3" is no whole number.
  if (slash == std::string_view::npos || !parse_into(text.substr(0, slash), k) ||
      !parse_into(text.substr(slash + 1), n)) {
    throw UsageError("--shard: expected K/N (shard K of N, counted from 1) or \"auto\", got \"" + std::string(text) +
                     "\"");
  }
  if (n < 1 || n > kMaxShards) {
    throw UsageError("--shard " + std::string(text) + ": the number of shards N must be at least 1 and at most " +
                     std::to_string(kMaxShards));
  }
  if (k < 1 || k > n) {
    throw UsageError("--shard " + std::string(text) + ": K must lie in 1.." + std::to_string(n) +
                     " (shards are counted from 1)");
  }
  return Shard{static_cast<std::int32_t>(k), static_cast<std::int32_t>(n)};
}

// Cuts the run into contiguous pieces whose sizes differ by at most one. Replicates 1..10 in 3
// shards have base 3 and longer 1, which gives 1..4, 5..7 and 8..10. The shards together cover the
// run without gap or overlap, so each process can work out its own piece alone.
ReplicateRange shard_range(ReplicateRange run, Shard shard) {
  const std::int64_t total = run.size();
  if (shard.count > total) {
    throw UsageError("--shard " + std::to_string(shard.index) + "/" + std::to_string(shard.count) + ": the run has " +
                     std::to_string(total) + " replicate" + (total == 1 ? "" : "s") + ", too few for " +
                     std::to_string(shard.count) + " shards (each shard makes at least one)");
  }
  const std::int64_t base = total / shard.count;
  const std::int64_t longer = total % shard.count;  // the first `longer` shards get one more
  const std::int64_t k = shard.index - 1;
  // min(k, longer) adds the extra replicates that the shards before this one have taken.
  const std::int64_t first = run.first + k * base + std::min(k, longer);
  const std::int64_t size = base + (k < longer ? 1 : 0);
  return ReplicateRange{static_cast<std::int32_t>(first), static_cast<std::int32_t>(first + size - 1)};
}

// Gives nullopt outside a SLURM job. Inside one, a CPU count that is not set, not a number or not
// in 1..1024 counts as a single job instead of raising an error as slurm_number does.
std::optional<unsigned> slurm_default_jobs(const Environment& env) {
  if (!env("SLURM_JOB_ID")) return std::nullopt;
  if (const auto cpus = env("SLURM_CPUS_PER_TASK")) {
    const auto v = whole_number(*cpus);
    if (v && *v >= 1 && *v <= 1024) return static_cast<unsigned>(*v);
  }
  return 1u;
}

// 0 means that no number was asked for. It is also what comes back outside SLURM, which leaves the
// choice to the caller.
unsigned default_jobs(unsigned asked) {
  if (asked != 0) return asked;
  return slurm_default_jobs(process_environment()).value_or(0u);
}

std::filesystem::path shard_file(const std::filesystem::path& path, Shard shard) {
  const std::string n = std::to_string(shard.count);
  std::string k = std::to_string(shard.index);
  // Pads K to the width of N so that the names sort in shard order: run.json for shard 3 of 12
  // becomes run.shard-03-of-12.json. K must not exceed N, or the subtraction could wrap around.
  k.insert(0, n.size() - k.size(), '0');
  std::filesystem::path name = path.stem();
  name += ".shard-" + k + "-of-" + n;
  name += path.extension();
  return path.parent_path() / name;
}

std::string describe(Shard shard) {
  return "shard " + std::to_string(shard.index) + " of " + std::to_string(shard.count);
}

}  // namespace vandrel::run
