#pragma once
// The options of the main job, growing and writing replicate networks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vandrel/files/output_names.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/run/disk_space.hpp"
#include "vandrel/run/errors.hpp"
#include "vandrel/run/request.hpp"

namespace vandrel::run {

struct GrowOptions {
  std::optional<std::int32_t> P, A, L;
  std::string replicates = "100";
  bool replicates_given = false;  // -n on the command line (a replay otherwise takes the manifest's count)
  bool resume = false;
  std::string output_dir = ".";
  std::optional<std::int64_t> seed;
  std::string libc = "gnu";
  bool quiet = false;
  std::string manifest;
  std::string replay;
  unsigned jobs = 0;  // 0: one per hardware thread
  std::string summary;
  std::optional<std::string> measures;  // --measures LIST: the summary's columns
  std::string picture;
  std::string picture_count = "1";
  std::string format = "edges";
  std::string compress = "none";
  std::string names = "brackets";
  // Given on the command line (a replay otherwise takes the form its
  // manifest records).
  bool format_given = false, compress_given = false, names_given = false;
  // How the free space of the output's file system is found out (tests
  // fake it); empty: ask the system.
  FreeSpaceProbe free_space;
  std::string shard;  // --shard K/N or auto
  std::string plan;   // --plan FILE
  // The command line as given (the program first), for the message that
  // says how a stopped run goes on; empty: no such message.
  std::vector<std::string> command;
};

// -n as given: a count N (replicates 1..N) or a range FIRST-LAST. Throws
// UsageError.
struct Replicates {
  std::int32_t first = 1, last = 100;
  bool is_range = false;
};
Replicates parse_replicates(const std::string& text);

// --format, --compress and --names as the names of the files of a run
// whose last replicate is range.last. Throws UsageError.
OutputNames read_names(const GrowOptions& opt, const Replicates& range);

// Makes the run the options ask for (a plain run, a range, a resume, a
// replay, or a shard); returns the exit status. Throws UsageError or
// RunError.
int grow(const GrowOptions& opt, Console& io);

}  // namespace vandrel::run
