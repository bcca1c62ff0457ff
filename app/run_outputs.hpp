#pragma once
// What a run can produce besides its edge lists: the summary CSV, the
// incidence pictures and the degree-distribution plot. Measures are taken
// on the thread that assembled a replicate; rows and plots are written in
// replicate order, so they do not depend on the number of jobs.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "vandrel/analysis/picture.hpp"
#include "vandrel/simulation/run.hpp"

namespace vandrel::app {

struct RunOutputOptions {
  std::filesystem::path summary;   // empty: no summary
  std::filesystem::path pictures;  // empty: no pictures
  std::int32_t picture_count = 1;  // replicates from the first written that get a PNG; 0: all
};

class RunOutputs {
 public:
  explicit RunOutputs(RunOutputOptions options) : options_(std::move(options)) {}

  bool active() const { return !options_.summary.empty() || !options_.pictures.empty(); }

  // Opens the summary and creates the picture folder. Throws FileError.
  void open(const RunConfig& config);
  // Adds the measuring to `hooks`, keeping whatever commit it already has.
  void attach(RunHooks& hooks, const RunConfig& config);
  // Writes the degree plot. Throws FileError.
  void finish();

 private:
  RunOutputOptions options_;
  std::ofstream summary_;
  analysis::DegreeDistribution degrees_;
  std::int32_t first_written_ = 0;
};

}  // namespace vandrel::app
