#pragma once
// A parameter sweep: a CSV grid of points (P, A, L and, where a column
// gives them, the replicates, seed and C library flavour of each), one
// point per task of a job array, each run into a folder of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/random/libc_random.hpp"
#include "vandrel/run/errors.hpp"

namespace vandrel::run {

struct GridPoint {
  std::int32_t row = 0;  // 1 for the first line after the header
  std::int32_t P = 0, A = 0, L = 0;
  std::optional<std::int32_t> replicates;
  std::optional<std::int64_t> seed;
  std::optional<LibcFlavour> libc;
  std::vector<std::string> cells;  // the row's fields as written, in column order
};

struct Grid {
  std::vector<std::string> columns;  // as the header names them
  std::vector<GridPoint> points;
};

// Reads a grid. The header names the columns, in any order: P, A and L,
// and optionally replicates, seed and libc. Blank lines are skipped; CR LF
// line ends, a byte-order mark and fields in double quotes are accepted.
// Throws UsageError naming the line and column at fault, an unknown
// column, or two rows of the same (P, A, L), which would share a folder.
Grid parse_grid(std::string_view text, const std::string& source);
Grid read_grid(const std::filesystem::path& path);

// The point's folder below the sweep's: "P4000-A4000-L200000".
std::string point_folder(const GridPoint& point);

// The table of a finished sweep in `dir` (written by vandrel sweep -o DIR):
// for every point of its grid, in grid order, one row per replicate with
// the grid's columns first (an empty cell filled with what the point was
// made with) and then the point's summary columns, less those the grid
// already has. Throws UsageError naming a point that is missing,
// unfinished or of another grid.
std::string merge_sweep(const std::filesystem::path& dir);

// What vandrel sweep is asked: the grid, the row (a number or "auto", the
// SLURM array task), and what a point gets whose row does not say.
struct SweepOptions {
  std::string grid;
  std::string task;
  std::string output_dir = ".";
  std::string replicates = "100";
  std::optional<std::int64_t> seed;
  std::string libc = "gnu";
  unsigned jobs = 0;
  bool quiet = false;
};

// Makes the point of the grid's row `opt.task` (see run_range: a point
// interrupted goes on where it stopped). Returns the exit status; throws
// UsageError or RunError.
int sweep(const SweepOptions& opt, Console& io);

}  // namespace vandrel::run
