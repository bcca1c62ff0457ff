// The main job's options: the command line of a run that grows replicate
// networks and writes them (run/grow does the work).

#include "grow.hpp"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <limits>
#include <memory>

#include "numbers.hpp"

namespace vandrel::app {

// Declares the command line of a growing run on a CLI11 app and binds the options to fields of one
// GrowOptions. add_run_options registers the ones that fix which run is made, so that another
// command can share them; add_grow calls it first, then adds those for output, sharding and file
// names. CLI11 fills the fields during the parse, so the options object must live at least that
// long. The Runner from add_grow works on the parsed values: it notes which options were typed,
// then hands everything to grow.
void add_run_options(CLI::App& app, GrowOptions& options) {
  GrowOptions* opt = &options;
  // The upper bound passed for all three sizes is 2147483647, the top of a signed 32-bit integer,
  // the type in which the manifest reads P, A and L back.
  constexpr std::int64_t kSize = std::numeric_limits<std::int32_t>::max();
  decimal(app.add_option("-P,--customers", opt->P, "Size of population P (customers)"), 0, kSize)->type_name("N");
  decimal(app.add_option("-A,--suppliers", opt->A, "Size of population A (suppliers)"), 0, kSize)->type_name("N");
  decimal(app.add_option("-L,--links", opt->L, "Total number of links L"), 0, kSize)->type_name("N");
  app.add_option("-n,--replicates", opt->replicates,
                 "Number of replicates N (files matrix[1..N].txt), or a range FIRST-LAST to write only those")
      ->capture_default_str()
      ->type_name("N|FIRST-LAST");
  decimal(app.add_option("--seed", opt->seed,
                         "Pin the clock at T: makes the run reproducible (x is seeded with T + 1234567, replicate r's\n"
                         "C library generator with T * r; see the README on seeds that repeat)"),
          kSeedMin, kSeedMax)
      ->type_name("T");
  app.add_option("--libc", opt->libc, "C library generator to reproduce: gnu or windows")
      ->check(CLI::IsMember({"gnu", "windows"}))
      ->type_name("FLAVOUR")
      ->capture_default_str();
}

// Call this before the app is parsed and the returned Runner after it. The Runner's copy of the
// shared pointer keeps the bound fields alive until the job has run.
Runner add_grow(CLI::App& app, std::shared_ptr<GrowOptions> opt) {
  add_run_options(app, *opt);
  app.add_option("-o,--output-dir", opt->output_dir, "Folder for the files (created if missing)")
      ->capture_default_str()
      ->type_name("DIR");
  app.add_flag("--resume", opt->resume, "Keep complete files of an interrupted run and make the others (needs --seed)");
  decimal(app.add_option("-j,--jobs", opt->jobs,
                         "Replicates assembled in parallel; the files do not depend on it (default: one per hardware "
                         "thread)"),
          1, 1024)
      ->type_name("N");
  app.add_option("--shard", opt->shard,
                 "Make shard K of N of the run: the K-th of N even ranges of its replicates; \"auto\" in a SLURM\n"
                 "array job (needs --seed or --plan)")
      ->type_name("K/N|auto");
  app.add_option("--plan", opt->plan, "Start the shard at once from the state recorded by vandrel plan")
      ->check(CLI::Validator(CLI::ExistingFile).description(""))  // the type name says FILE once
      ->type_name("FILE");
  app.add_flag("-q,--quiet", opt->quiet, "No progress lines");
  app.add_option("--manifest", opt->manifest, "Write a JSON manifest that records how to reproduce the run")->type_name("FILE");
  app.add_option("--summary", opt->summary, "Write network measures of every replicate to a CSV file")->type_name("FILE");
  app.add_option("--measures", opt->measures,
                 "The columns of --summary, a comma list of measures as vandrel summarize takes them\n"
                 "(default: the columns without this option)")
      ->type_name("LIST");
  app.add_option("--picture", opt->picture,
                 "Folder for PNG pictures of the incidence matrices and an SVG of the degree distributions")
      ->type_name("DIR");
  app.add_option("--picture-count", opt->picture_count,
                 "How many replicates, from the first, get a PNG picture: a count or \"all\"")
      ->capture_default_str()
      ->type_name("N|all");
  // add_run_options has already registered this option, so it is looked up by name; CLI11 throws
  // if the name is not there, which ties this line to the call at the top.
  auto* replicates = app.get_option("--replicates");
  auto* format = app.add_option("--format", opt->format,
                 "Form of the networks' files: edges (matrix[r].txt, the default), csv (one table\n"
                 "replicate,customer,supplier for the run) or matrix (an incidence-matrix CSV per replicate)")
      ->capture_default_str()
      ->type_name("edges|csv|matrix");
  auto* compress = app.add_option("--compress", opt->compress, "Compress the networks' files with gzip or zstd (.gz, .zst appended)")
      ->type_name("gz|zst");
  auto* names = app.add_option("--names", opt->names,
                 "File names: brackets (matrix[7].txt, the default) or padded (matrix_007.txt, zero-padded\n"
                 "to the width of the last replicate, or to WIDTH digits with padded:WIDTH)")
      ->capture_default_str()
      ->type_name("brackets|padded");
  app.add_option("--replay", opt->replay, "Rerun the run recorded in a manifest, byte for byte")
      ->check(CLI::Validator(CLI::ExistingFile).description(""))  // the type name says FILE once
      ->type_name("FILE");
  // The captured Option pointers are owned by the app, so the app must still exist when the Runner
  // is called; only opt is kept alive by the closure itself.
  return [opt, replicates, format, compress, names](Console& io) {
    // A default and the same value typed by hand leave identical text in the field, so the
    // options' counts tell them apart: with no --format the count is 0, with "--format edges" it
    // is 1. The counts are filled by the parse, so they are read in here and not while the options
    // are being declared.
    opt->replicates_given = replicates->count() > 0;
    opt->format_given = format->count() > 0;
    opt->compress_given = compress->count() > 0;
    opt->names_given = names->count() > 0;
    return grow(*opt, io);
  };
}

}  // namespace vandrel::app
