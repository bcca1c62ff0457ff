#pragma once
// The options of the main job, growing and writing replicate networks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands.hpp"

namespace vandrel::app {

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
  std::string picture;
  std::string picture_count = "1";
};

// Adds the options of the main job to the top-level app (the job runs when
// no subcommand is named) and returns the function that runs it.
Runner add_grow(CLI::App& app, std::shared_ptr<GrowOptions> options);

}  // namespace vandrel::app
