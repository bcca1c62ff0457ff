// One point of a sweep's grid, by its row, into a folder of its own; and
// the table that gathers a finished sweep.

#include "vandrel/run/sweep.hpp"

#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>

#include "vandrel/run/errors.hpp"
#include "vandrel/run/grow.hpp"
#include "vandrel/run/merge.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/run/output_names.hpp"
#include "vandrel/run/pipeline.hpp"
#include "vandrel/run/request.hpp"
#include "vandrel/run/shard.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel::run {

namespace fs = std::filesystem;

namespace {


// What a point is made with: its row's values, or the command line's.
struct PointRun {
  std::int32_t replicates = 0;
  std::int64_t seed = 0;
  LibcFlavour flavour = LibcFlavour::gnu;
};

std::string describe(const GridPoint& p) { return "row " + std::to_string(p.row) + " (" + point_folder(p) + ")"; }

// Reads the bytes as they are, without translating line ends; the comparison with the kept grid in
// sweep depends on this.
std::string read_text(const fs::path& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read " + what + " \"" + path.string() + "\"");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the row, counted from 1, that --task names. A number given directly and one from SLURM
// pass the same check, and `what` keeps the source for the error message.
std::int32_t task_row(const std::string& task, std::int32_t rows) {
  std::string text = task;
  const char* what = "--task";
  if (task == "auto") {
    // The row is the array task's id itself, so that --array=7 runs row 7
    // again on its own.
    const auto id = process_environment()("SLURM_ARRAY_TASK_ID");
    if (!id) {
      throw UsageError("--task auto: this is not a task of a SLURM job array (SLURM_ARRAY_TASK_ID is not set); "
                       "submit it with sbatch --array=1-" + std::to_string(rows) + ", or give the row as --task K");
    }
    text = *id;
    what = "--task auto: SLURM_ARRAY_TASK_ID";
  }
  std::int64_t k = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), k);
  // The whole text must be the number, so "7x" and "" are refused. The range is checked in 64
  // bits, before the cast below narrows the value.
  if (text.empty() || ec != std::errc{} || p != text.data() + text.size() || k < 1 || k > rows) {
    throw UsageError(std::string(what) + " is \"" + text + "\", but the grid's rows are numbered 1.." +
                     std::to_string(rows) + (task == "auto" ? " (submit the array as --array=1-" +
                                                                 std::to_string(rows) + ")"
                                                           : ""));
  }
  return static_cast<std::int32_t>(k);
}

}  // namespace

// Makes the single point of the grid that opt.task picks. The grid, the options and the task are
// checked before any folder is created, so a command refused for one of them leaves nothing on
// disk. The return value is that of the run.
int sweep(const SweepOptions& opt, Console& io) {
  const std::string grid_text = read_text(opt.grid, "the grid");
  const Grid grid = parse_grid(grid_text, opt.grid);
  const Replicates n = parse_replicates(opt.replicates);
  if (n.is_range) throw UsageError("vandrel sweep: -n gives the replicates of a point as a count, not a range");
  const auto flavour = parse_flavour(opt.libc);
  if (!flavour) throw UsageError("--libc: expected gnu or windows, got \"" + opt.libc + "\"");

  // Every row is checked, so that a bad grid fails every task at once.
  std::vector<PointRun> runs;
  for (const GridPoint& p : grid.points) {
    // A row's own value wins over the command line's: with -n 100, a row whose replicates cell is
    // empty gets 100, and a row that says 20 keeps 20. The seed stays 0 only until the lines below
    // fill it in.
    PointRun r{p.replicates.value_or(n.last), 0, p.libc.value_or(*flavour)};
    if (!p.seed && !opt.seed) {
      throw UsageError("grid \"" + opt.grid + "\", " + describe(p) +
                       ": no seed (give the grid a seed column or vandrel sweep --seed T): a point without one could "
                       "not go on where it stopped");
    }
    r.seed = p.seed ? *p.seed : *opt.seed;
    // Uses the flavour settled for this row, which may differ from the one on the command line.
    if (const auto refusal = refuse_sizes(p.P, p.A, p.L, r.flavour)) {
      throw UsageError("grid \"" + opt.grid + "\", " + describe(p) + ": " + *refusal);
    }
    runs.push_back(r);
  }
  const std::int32_t k = task_row(opt.task, static_cast<std::int32_t>(grid.points.size()));
  // task_row gave a number from 1 to the number of points, so k - 1 is a valid index. `runs` has
  // one entry for each point in the same order, so the same index serves both.
  const GridPoint& point = grid.points[static_cast<std::size_t>(k - 1)];
  const PointRun& made = runs[static_cast<std::size_t>(k - 1)];

  // The sweep's folder keeps its grid, which merge --sweep reads; a folder
  // of another grid is not mixed into.
  const fs::path dir = opt.output_dir;
  // A point is written only into a folder of its own below the sweep's:
  // one that a link sends elsewhere is refused before anything is made.
  const fs::path point_dir = dir / point_folder(point);
  std::error_code ec;
  // symlink_status looks at the link itself and does not follow it. On the first run the folder
  // does not exist yet; the error code form keeps that from throwing, and a missing path is no
  // link.
  if (fs::is_symlink(fs::symlink_status(point_dir, ec))) {
    throw UsageError("\"" + point_dir.string() + "\", the folder of grid " + describe(point) +
                     ", is a symbolic link; a sweep writes its points only into folders of its own: remove the link");
  }
  create_folders(dir, ec);
  if (ec) throw RunError("cannot create the folder \"" + dir.string() + "\": " + ec.message());
  const fs::path kept_grid = dir / "grid.csv";
  if (fs::exists(kept_grid)) {
    // Compared byte by byte, so even other blanks or line ends make it another grid. The kept file
    // has to match because merge_sweep takes the points and their cells from it.
    if (read_text(kept_grid, "the sweep's grid") != grid_text) {
      throw UsageError("\"" + dir.string() + "\" holds a sweep of another grid (its grid.csv differs from \"" +
                       opt.grid + "\"); use another -o folder");
    }
  } else {
    // Stores the text as read and not a rebuilt form, so that later tasks with the same grid file
    // pass the comparison above.
    write_whole_file(kept_grid, grid_text);
  }

  RunRequest req;
  req.P = point.P;
  req.A = point.A;
  req.L = point.L;
  req.flavour = made.flavour;
  req.seeded(made.seed);
  req.replicates = made.replicates;
  // A point is run whole, from replicate 1; a sweep is divided by points and not by replicates.
  req.range = {1, made.replicates};
  req.folder = point_dir;
  req.manifest = req.folder / "manifest.json";
  req.summary = req.folder / "summary.csv";
  // Running the task again is meant to continue from the records in the point's folder. That is
  // what goes_on tells the user, and why a point without a seed is refused above.
  req.resume = Resume::records;
  req.name = "grid " + describe(point);
  req.goes_on = "the same command goes on from there";
  req.jobs.asked = opt.jobs;
  req.quiet = opt.quiet;
  req.catch_signals = true;
  return run(req, io);
}

namespace {

// Splits at each comma, without regard to quotes. Empty fields are kept, so "a,,b" gives three,
// and an empty line gives one empty field.
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = line.find(',', pos);
    out.emplace_back(line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) return out;
    pos = comma + 1;
  }
}

}  // namespace

// Gathers a finished sweep into one CSV text: the grid's columns, then the summary's columns that
// the grid lacks, with one line for each replicate in the order of the grid's rows. A point that
// is absent, unfinished or made otherwise throws, so a partial table is never returned. Nothing is
// written to disk here.
std::string merge_sweep(const fs::path& dir) {
  const fs::path grid_path = dir / "grid.csv";
  if (!fs::exists(grid_path)) {
    throw UsageError("\"" + dir.string() + "\" is not the folder of a sweep: it has no grid.csv (vandrel sweep -o DIR)");
  }
  const Grid grid = read_grid(grid_path);
  const std::string header = analysis::csv_header("replicate");
  // The header's last character, taken as its line end, is cut off first; otherwise it would stick
  // to the last column's name.
  const std::vector<std::string> columns = fields_of(std::string_view(header).substr(0, header.size() - 1));
  std::vector<bool> from_grid(columns.size());
  std::string out;
  for (std::size_t c = 0; c < grid.columns.size(); ++c) out += (c ? "," : "") + analysis::csv_field(grid.columns[c]);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // A summary column that the grid also has is marked here and left out of both the header and
    // the rows, so that it appears once, with the grid's cell as its value.
    from_grid[c] = std::find(grid.columns.begin(), grid.columns.end(), columns[c]) != grid.columns.end();
    if (!from_grid[c]) out += "," + columns[c];
  }
  out += "\n";

  for (const GridPoint& p : grid.points) {
    const fs::path folder = dir / point_folder(p);
    const fs::path manifest_path = folder / "manifest.json";
    if (!fs::exists(manifest_path)) {
      throw UsageError("grid " + describe(p) + " has not been made: there is no \"" + manifest_path.string() +
                       "\"; run its task");
    }
    Manifest m;
    try {
      m = read_manifest(manifest_path);
    } catch (const std::exception& e) {
      // Whatever kind of error the reader raised, it goes on as a UsageError with its message
      // unchanged.
      throw UsageError(e.what());
    }
    // Seed, libc and replicates are compared only where the row gives them; for an empty cell the
    // manifest's value stands. P, A and L must match in each case, and the manifest of a shard is
    // refused, as it covers only part of a run.
    if (m.P != p.P || m.A != p.A || m.L != p.L || (p.seed && m.seed != p.seed) || (p.libc && m.flavour != *p.libc) ||
        (p.replicates && m.replicates != *p.replicates) || m.shard) {
      throw UsageError("\"" + manifest_path.string() + "\" is not the manifest of grid " + describe(p) +
                       " (other sizes, seed, flavour or replicates)");
    }
    // The manifest states the number of replicates planned and has an entry for each one made, so
    // fewer entries mean that the point was stopped on the way.
    if (static_cast<std::int32_t>(m.runs.size()) != m.replicates) {
      throw UsageError("grid " + describe(p) + " is not finished: its manifest records " +
                       std::to_string(m.runs.size()) + " of " + std::to_string(m.replicates) +
                       " replicates; run its task again (it goes on where it stopped)");
    }
    const SummaryRows rows = read_summary_rows(folder / "summary.csv", 1, false);
    // The header must be exactly the expected one because the fields are picked by position below.
    // The last replicate is checked as well, since a complete manifest does not show that the
    // summary is complete.
    if (rows.header != header || rows.last != m.replicates) {
      throw UsageError("the summary of grid " + describe(p) + " in \"" + (folder / "summary.csv").string() +
                       "\" is not finished or has other columns; run its task again");
    }
    // The grid's cells, an empty one filled with what the point was made with.
    std::string lead;
    // These cells are the same for all replicates of the point, so they are put together once and
    // set before each row.
    for (std::size_t c = 0; c < grid.columns.size(); ++c) {
      std::string cell = p.cells[c];
      if (cell.empty() && grid.columns[c] == "replicates") cell = std::to_string(m.replicates);
      if (cell.empty() && grid.columns[c] == "seed" && m.seed) cell = std::to_string(*m.seed);
      if (cell.empty() && grid.columns[c] == "libc") cell = std::string(flavour_name(m.flavour));
      lead += (c ? "," : "") + analysis::csv_field(cell);
    }
    std::size_t pos = 0;
    while (pos < rows.rows.size()) {
      const std::size_t end = rows.rows.find('\n', pos);
      const std::vector<std::string> f = fields_of(std::string_view(rows.rows).substr(pos, end - pos));
      pos = end + 1;
      out += lead;
      for (std::size_t c = 0; c < columns.size() && c < f.size(); ++c) {
        if (!from_grid[c]) out += "," + f[c];
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace vandrel::run
