#pragma once
// The options of the main job, growing and writing replicate networks.

#include <memory>

#include "commands.hpp"
#include "vandrel/run/grow.hpp"

namespace vandrel::app {

// The options that say which run a process makes: -P, -A, -L, -n, --seed
// and --libc (the main job's, and vandrel plan's).
void add_run_options(CLI::App& app, GrowOptions& options);

// Adds the options of the main job to the top-level app (the job runs when
// no subcommand is named) and returns the function that runs it.
Runner add_grow(CLI::App& app, std::shared_ptr<GrowOptions> options);

}  // namespace vandrel::app
