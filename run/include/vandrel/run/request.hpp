#pragma once
// One request, one run: what every kind of run asks for, as one value.
//
// A plain run, a range, a resume, a replay, a shard (with or without a
// plan), a sweep point and compare's kept null replicates are all the same
// request with other values: the stream (sizes, flavour, where x starts,
// how the clock goes), the replicates this process makes, the outputs and
// how an earlier attempt of the same run is taken up. run() (pipeline.hpp)
// makes it; the faces only fill it in.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/files/output_names.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/run/disk_space.hpp"
#include "vandrel/run/manifest.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/run/shard.hpp"
#include "vandrel/simulation/engine.hpp"

namespace vandrel::run {

// How a run takes up what an earlier attempt of it left.
enum class Resume {
  // Every file of the range is made anew.
  none,
  // --resume: a complete file of the range is this run's, as the user says;
  // what the run's manifest and summary record bounds what is kept where
  // they were left.
  files,
  // A part of a run (a shard, a sweep point), run again by the same
  // command: only what its manifest records (and its summary, if it keeps
  // one) is kept; without a manifest of its own nothing is.
  records,
};

// What runs that may share an output folder (FolderLock) have in common:
// the stream they draw, from the sizes, the flavour, the clock that seeds
// x and the pinned clock.
std::string stream_identity(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour, std::int64_t x_clock,
                            std::optional<std::int64_t> seed);

struct RunRequest {
  // The stream: sizes, flavour and the run's replicates 1..replicates.
  std::int32_t P = 0, A = 0, L = 0;
  LibcFlavour flavour = LibcFlavour::gnu;
  std::int32_t replicates = 0;
  // What this process makes; `start` is x at a replicate no later than
  // range.first (a plan's shard starts right there).
  ReplicateRange range;
  StreamPoint start;
  // The pinned clock (--seed T); without one every replicate reads the
  // clock when it starts (see seeded and unseeded below).
  std::optional<std::int64_t> seed;
  std::int64_t x_clock = 0;                    // the clock value that seeded x
  std::vector<std::int64_t> replicate_clocks;  // recorded by the manifest of an unseeded run being replayed
  bool replayed = false;                       // the clocks come from a manifest (--replay)
  ClockSource clock = wall_clock_seconds;      // read by every replicate of an unseeded run
  std::optional<ManifestShard> shard;

  // The outputs; an empty path is none. Without a folder the networks go
  // only to the sinks handed to run() (compare's null replicates, say).
  std::filesystem::path folder;
  OutputNames names;
  bool range_named = false;  // the csv table is named by its range (-n FIRST-LAST)
  std::filesystem::path manifest, summary, pictures;
  // The summary's columns (--measures).
  analysis::MeasureSet summary_measures = analysis::MeasureSet::summary_default();
  std::int32_t picture_count = 1;  // 0: every replicate

  Resume resume = Resume::none;
  // Complete files after this replicate are made again: with an unseeded
  // run only the replicates its manifest records have a known clock.
  std::int32_t trusted_upto = std::numeric_limits<std::int32_t>::max();

  JobsRule jobs;
  bool quiet = false;       // no "matrix r" lines, no progress line, no notices
  bool transcript = true;   // the "matrix r" lines on the console's out
  bool catch_signals = false;  // SIGINT, SIGTERM, SIGHUP stop the run (the command line)
  std::string name;         // "shard 3 of 10", in messages; empty: a plain run
  std::string goes_on;      // the command that goes on after a stop, for its message
  std::string networks_word = "networks";  // what runs out of memory: "networks of this size"
  FreeSpaceProbe free_space;  // empty: ask the system

  // The run of `replicates` replicates from x seeded at second T, the clock
  // pinned at T: what --seed T means, for every face.
  void seeded(std::int64_t T);
  // Without a seed: x is seeded from the clock now, and every replicate
  // reads the clock when it starts (its value is in the replicate's stats
  // and the manifest). The same in every face; a test hands in its clock.
  void unseeded(ClockSource clock = wall_clock_seconds);

  // The engine's plan of the request, for `job_count` jobs.
  RunPlan plan(unsigned job_count) const;
  // What makes two runs the same stream, so that disjoint ranges of it may
  // share a folder.
  std::string identity() const;
  // The manifest of the request before its first replicate.
  Manifest manifest_before() const;
};

}  // namespace vandrel::run
