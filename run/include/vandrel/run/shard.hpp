#pragma once
// Splitting one run across the tasks of a job array.
//
// A run's replicates FIRST..LAST are cut into N contiguous ranges as even
// as possible (the first ones one replicate longer when they do not divide
// evenly), and shard K (1-based) makes range K: exactly the files that
// `-n FIRST_K-LAST_K` makes. Inside a SLURM array job, "auto" reads K and N
// from the array's variables; inside any SLURM job, the CPUs given to the
// task are the default number of jobs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::run {

// Looks an environment variable up; nullopt when it is not set. Passed in
// so that tests can give the variables of any job.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
Environment process_environment();

struct Shard {
  std::int32_t index = 1;  // K, 1..count
  std::int32_t count = 1;  // N
};

struct ReplicateRange {
  std::int32_t first = 1;
  std::int32_t last = 1;
  std::int32_t size() const { return last - first + 1; }
};

// "K/N", or "auto" for the array task this process is. Throws UsageError
// naming what is wrong (K out of range, N = 0, not an array job, an array
// that is not one contiguous range of task ids).
Shard parse_shard(std::string_view text, const Environment& env);

// Range K of the N even ranges of `run`. Throws UsageError when N exceeds
// the number of replicates (some shard would make nothing).
ReplicateRange shard_range(ReplicateRange run, Shard shard);

// Inside a SLURM job: the CPUs per task (SLURM_CPUS_PER_TASK), or 1 when
// the job did not ask for more, which is what SLURM gives each task then.
// Outside one: nullopt.
std::optional<unsigned> slurm_default_jobs(const Environment& env);

// The jobs to run with: `asked` when given (not 0), otherwise
// slurm_default_jobs of this process, otherwise 0 (the machine's default).
unsigned default_jobs(unsigned asked);

// The name under which shard K of N keeps a file that a single run would
// name `path`: "out/manifest.json" -> "out/manifest.shard-03-of-10.json".
// K is written with as many digits as N, so the names sort in shard order.
std::filesystem::path shard_file(const std::filesystem::path& path, Shard shard);

// "shard 3 of 10", for messages.
std::string describe(Shard shard);

}  // namespace vandrel::run
