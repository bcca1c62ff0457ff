// vandrel compare: tests an observed network against the null model (the
// comparison itself is run/compare.hpp's): options in, the table out as
// CSV or JSON.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "compare_tables.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/run/shard.hpp"
#include "numbers.hpp"
#include "vandrel/platform/platform.hpp"
#include "vandrel/run/compare.hpp"
#include "vandrel/run/progress.hpp"
#include "vandrel/run/stop.hpp"

namespace vandrel::app {

namespace {

namespace fs = std::filesystem;

// Options that need interpreting after parsing stay here as text, among them --libc, --format,
// --alternative, --null-model and --shard. compare() turns them into values and words the refusals
// itself. Options that need no such step are bound straight into request by add_compare.
struct CompareOptions {
  std::string observed;
  std::vector<std::string> null_models;
  std::string alternative = "two-sided";
  std::string shard;
  std::string format = "detect";
  bool header = false, no_header = false;
  std::string libc = "gnu";
  bool json = false, quiet = false;
  CompareRequest request;
};

// The parameters come first, then the tables from add_tables. ordered_json prints keys in the
// order they are inserted, so the order of the assignments here is the order of the output. A
// shard calls this too, but keeps just the "observed" and "null" blocks.
nlohmann::ordered_json as_json(const std::string& file, const FileComparison& c) {
  const analysis::ObservedNetwork& o = c.observed;
  const analysis::NetworkMeasures& m = c.result.observed;
  const RunPlan& plan = c.result.plan;
  nlohmann::ordered_json j;
  j["observed"] = {{"file", file},
                   {"format", std::string(analysis::format_name(o.format))},
                   {"P", m.P},
                   {"A", m.A},
                   {"links", m.links},
                   {"distinct_pairs", m.distinct_pairs},
                   {"customers", o.customers},
                   {"suppliers", o.suppliers}};
  if (o.format == analysis::ObservedFormat::pairs) j["observed"]["header"] = o.header;
  // merge_compare reads "replicates" back as the N of the whole call and requires the block to be
  // equal in every shard, so nothing that differs from shard to shard may go in here.
  j["null"] = {{"P", plan.P},
               {"A", plan.A},
               {"L", plan.L},
               {"replicates", plan.last},
               {"seed", c.result.seed},
               {"libc", std::string(flavour_name(plan.flavour))},
               {"command", null_command(c.result)}};
  const bool assembly = std::any_of(c.result.comparisons.begin(), c.result.comparisons.end(),
                                    [](const ModelComparison& mc) { return mc.model == NullChoice::assembly; });
  // The three keys are inserted first and erased here so that their place among the others stays
  // the same when the assembly model is present.
  if (!assembly) {  // L, the libc and the command are the assembly model's
    j["null"].erase("L");
    j["null"].erase("libc");
    j["null"].erase("command");
  }
  // Each ModelTable points at a comparison inside c and copies nothing, so c has to outlive this
  // list.
  std::vector<ModelTable> models;
  for (const ModelComparison& mc : c.result.comparisons)
    models.push_back({std::string(null_choice_name(mc.model)), mc.burn_in, mc.thin, &mc.comparison});
  add_tables(j, c.result.one_null_form(), c.result.alternative, models);
  return j;
}

// Works in stages: it checks the options and completes opt.request, sets up progress and the
// shard's names, runs compare_file, then either writes the shard's call file or prints the table.
// It changes opt.request as it goes, so later steps such as has() and the shard block rely on the
// earlier ones having run.
int compare(CompareOptions& opt, Console& io) {
  CompareRequest& request = opt.request;
  const auto flavour = parse_flavour(opt.libc);
  if (!flavour) throw UsageError("--libc: expected gnu or windows, got \"" + opt.libc + "\"");
  request.flavour = *flavour;
  if (opt.header && opt.no_header) throw UsageError("give --header or --no-header, not both");
  analysis::ReadOptions read;
  const auto format = analysis::parse_format(opt.format);
  if (!format) throw UsageError("--format: expected detect, edge-list, pairs or matrix, got \"" + opt.format + "\"");
  read.format = *format;
  // read.header is set only when one of the flags was given, and --no-header then stores false.
  // With neither flag it keeps the default of ReadOptions.
  if (opt.header || opt.no_header) read.header = opt.header;
  if (!opt.null_models.empty()) {
    // Models named on the command line replace the request's default list instead of adding to it.
    request.null_models.clear();
    for (const std::string& list : opt.null_models) {
      std::vector<NullChoice> more;
      try {
        more = parse_null_choices(list);
      } catch (const UsageError& e) {
        // Swaps the library's "null model: " prefix for the option's name. This counts on the
        // message of parse_null_choices starting with those 12 characters, so the two texts must
        // change together.
        throw UsageError("--null-model: " + std::string(e.what()).substr(std::string("null model: ").size()));
      }
      for (const NullChoice m : more) {
        // The check runs against everything collected so far, so it also catches a repeat across
        // options: --null-model r00 followed by --null-model r0,r00 is refused at the second r00.
        if (std::find(request.null_models.begin(), request.null_models.end(), m) != request.null_models.end())
          throw UsageError("--null-model: " + std::string(null_choice_name(m)) + " asked for twice");
        request.null_models.push_back(m);
      }
    }
  }
  const auto alternative = analysis::parse_alternative(opt.alternative);
  if (!alternative)
    throw UsageError("--alternative: expected two-sided, greater or less, got \"" + opt.alternative + "\"");
  request.alternative = *alternative;
  // Looks in request.null_models, so it gives the right answer only after the list above is final.
  const auto has = [&](NullChoice m) {
    return std::find(request.null_models.begin(), request.null_models.end(), m) != request.null_models.end();
  };
  // The options' names in the refusals the library words for every face.
  if (!has(NullChoice::curveball) && (request.burn_in || request.thin))
    throw UsageError(std::string(request.burn_in ? "--burn-in" : "--thin") +
                     " sets the curveball chain's trades, and curveball is not among the --null-model models");
  if (!has(NullChoice::assembly) && !request.keep.empty())
    throw UsageError("--keep writes the assembly null's replicates, and assembly is not among the --null-model models");
  if (!has(NullChoice::assembly) && request.L)
    throw UsageError("-L sets the links of the assembly null's replicates, and assembly is not among the --null-model "
                     "models");
  request.name = opt.observed;
  request.console = &io;
  request.catch_signals = true;
  // Tells the user the seed that was picked when none was given, since the same replicates can't
  // be drawn again without it. The callbacks set here refer to variables of this call, progress
  // among them, so they must not be run once compare() has returned.
  request.planned = [&](std::int64_t seed) {
    if (!request.seed && !opt.quiet)
      io.err << "vandrel compare: null replicates of --seed " << seed << " (give it to repeat them)\n" << std::flush;
  };
  std::optional<ProgressLine> progress;
  // A progress line is drawn only if the Console really writes to std::cerr and descriptor 2 is a
  // terminal. A caller with its own error stream, or a redirected one, gets none.
  if (!opt.quiet && &io.err == &std::cerr && platform::is_terminal(2)) {
    // The total counts replicates over all models: 1000 replicates of 3 models make 3000. The cast
    // to 64 bits comes before the multiplication, so the product is not formed in a narrower type.
    progress.emplace(io.err, std::int64_t{request.replicates} * static_cast<std::int64_t>(request.null_models.size()));
    request.committed = [&](std::int64_t) { progress->done(); };
  }
  // Finishes the progress line from a destructor, so it happens on a normal return and while an
  // exception unwinds. The object lives inside the try block, which means the line is ended before
  // a handler runs and before main_entry prints its message.
  struct EndLine {  // before a message or the table
    std::optional<ProgressLine>& line;
    ~EndLine() {
      if (line) line->finish();
    }
  };
  // A shard: its replicates' null values beside --null FILE, and the
  // call's parameters for vandrel merge --compare.
  std::optional<Shard> shard;
  // Keeps the --null name as the user gave it. request.null_rows is replaced by the shard's own
  // name further down, and both of the shard's file names are derived from this one.
  std::string null_file = request.null_rows.string();
  std::optional<OutputFile> call_file;
  if (!opt.shard.empty()) {
    // The environment is passed along because "auto" takes the shard from the SLURM array task's
    // variables.
    shard = parse_shard(opt.shard, process_environment());
    if (request.null_rows.empty())
      throw UsageError("--shard writes its replicates' null values to --null FILE (merged by vandrel merge "
                       "--compare FILE); give --null");
    // Without a pinned seed each shard would take its own from the clock, and the parts would not
    // belong to one set of replicates.
    if (!request.seed) throw UsageError("--shard: the shards of one call draw from one seed; give --seed");
    if (!request.keep.empty()) throw UsageError("--shard keeps no replicates; leave out --keep");
    if (!request.picture.empty())
      throw UsageError("--shard draws no picture; give --picture to vandrel merge --compare");
    if (opt.json) throw UsageError("--shard prints no table; vandrel merge --compare prints it");
    // Replicates keep their numbers from the whole call, counted from 1. merge_compare computes
    // the same range again from N and the shard, and refuses a part whose stored range differs.
    request.range = shard_range({1, request.replicates}, *shard);
    request.null_rows = shard_file(null_file, *shard);
  }
  // Optional because the result is made inside the try block, where EndLine is in scope, and used
  // after it.
  std::optional<FileComparison> c;
  try {
    const EndLine end{progress};
    if (shard) {
      // Named and made before anything is drawn, as the library's outputs are.
      const fs::path name = shard_file(shard_call_name(null_file), *shard);
      // The call file's name is derived, not typed, so it could coincide with the rows file or
      // with the observed network. Refusing here keeps the shard from replacing its own input or
      // other output.
      if (name == request.null_rows || name == fs::path(opt.observed))
        throw UsageError("--shard: " + name.string() + " names another file of the call");
      try {
        call_file.emplace(name);
      } catch (const OutputRefused& e) {
        // A refused output name counts as a usage error and exits with 2, while a failure of the
        // file system becomes a RunError and exits with 1.
        throw UsageError(e.what());
      } catch (const FileError& e) {
        throw RunError(e.what());
      }
    }
    c.emplace(compare_file(opt.observed, read, request));
  } catch (const Stopped& e) {
    // The shell's convention for a process ended by a signal: SIGINT is 2, so the status is 130.
    // The shard's call file is left uncommitted on this path.
    return 128 + e.signal();  // the pipeline said where it stopped
  }
  if (shard) {
    // Statistics over a shard's replicates alone are not those of the whole call, so the tables
    // as_json adds are dropped. The call block must come out identical in every shard, because
    // merge_compare compares it as a whole to tell whether the parts belong together.
    nlohmann::ordered_json j = as_json(opt.observed, *c);
    nlohmann::ordered_json call;
    call["json"] = {{"observed", j["observed"]}, {"null", j["null"]}};
    // Lets merge_compare choose the same form of table as the whole call would have printed,
    // without working out the rule again.
    call["one_null_form"] = c->result.one_null_form();
    call["alternative"] = std::string(analysis::alternative_name(c->result.alternative));
    // Taken from the first model and used by merge_compare for all of them. It finds the measures
    // among the rows' fields by these names.
    call["columns"] = c->result.comparisons.front().comparison.columns();
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    for (const ModelComparison& mc : c->result.comparisons) {
      nlohmann::ordered_json m = {{"null_model", std::string(null_choice_name(mc.model))}};
      if (mc.model == NullChoice::curveball) {
        m["burn_in"] = mc.burn_in;
        m["thin"] = mc.thin;
      }
      // In shortest round-trip form, as the rows hold the null values.
      nlohmann::ordered_json observed = nlohmann::ordered_json::array();
      // A measure without an observed value is stored as JSON null, which merge_compare reads back
      // as an empty optional. The others are stored as text and go through the same parser as the
      // null values.
      for (const auto& v : mc.comparison.observed_values())
        observed.push_back(v ? nlohmann::ordered_json(analysis::real_text(*v)) : nlohmann::ordered_json());
      m["observed"] = std::move(observed);
      models.push_back(std::move(m));
    }
    call["models"] = std::move(models);
    // The title is made here because merge_compare draws the picture from the stored call and has
    // no comparison result to build a title from.
    call["picture_title"] = picture_title(c->result, request.name);
    nlohmann::ordered_json doc;
    // What differs between shards is kept apart from the call block, so that the comparison of
    // calls is not disturbed by it.
    doc["compare_shard"] = {{"index", shard->index},
                            {"count", shard->count},
                            {"first", request.range->first},
                            {"last", request.range->last}};
    doc["call"] = std::move(call);
    try {
      // Committed only after compare_file has returned, because merge_compare finds the shards by
      // their call files and expects the null values to be there beside them.
      call_file->out().append(doc.dump(2) + "\n");
      call_file->commit();
    } catch (const FileError& e) {
      throw RunError(e.what());
    }
    return kOk;
  }
  // Standard output is flushed and checked on the way out (cli.cpp).
  if (opt.json) io.out << as_json(opt.observed, *c).dump(2) << '\n';
  else if (c->result.one_null_form()) io.out << analysis::comparison_csv(c->result.comparisons.front().comparison);
  else io.out << analysis::comparisons_csv(c->result.named(), c->result.alternative);
  return kOk;
}

}  // namespace

// Only declares the options; the words are checked for meaning in compare(). CLI11 fills the bound
// members while parsing, which happens after this function has returned, and the returned Runner
// then reads them.
Runner add_compare(CLI::App& parent) {
  auto* cli = parent.add_subcommand(
      "compare",
      "Tests an observed network against null models: draws N replicates of each (by default the assembly\n"
      "model: grown at the network's sizes, P and A from the network, L its number of distinct links) in\n"
      "memory and prints, per measure, the observed value, the null's mean, sd and quantiles, z and rank\n"
      "p-values as CSV. With only the assembly null and the two-sided test the table has one line per\n"
      "measure; otherwise one line per null model and measure, with the columns null_model first and p\n"
      "(the p-value of --alternative) last. p-values count the observed web among the null's: with k_ge\n"
      "(k_le) of the N null values at or above (below) it, at_or_above = (k_ge + 1) / (N + 1) (greater),\n"
      "at_or_below = (k_le + 1) / (N + 1) (less), p_two_sided = min(1, (2 min(k_ge, k_le) + 1) / (N + 1)).");
  // Shared because CLI11 holds references to these members until parsing is over, and the Runner
  // needs them afterwards. The copy captured by the returned lambda keeps them alive; a local
  // object would be gone by then.
  auto opt = std::make_shared<CompareOptions>();
  CompareRequest& r = opt->request;
  cli->add_option("observed", opt->observed,
                  "The observed network: a vandrel edge list (give -P), pairs of labels (CSV or TSV), or an\n"
                  "incidence matrix with row and column names (CSV or TSV)")
      ->required()
      ->type_name("FILE");
  // Not limited to a set of words here, so a wrong word reaches compare() and is refused there.
  cli->add_option("--format", opt->format, "detect, edge-list, pairs or matrix")->capture_default_str();
  cli->add_flag("--header", opt->header, "pairs: the first line names the columns");
  cli->add_flag("--no-header", opt->no_header, "pairs: the first line is a link");
  cli->add_flag("--counts", r.counts,
                "matrix: a cell holding k is k repeated links of its pair (default: any non-zero cell is one link)");
  // One validator for -P, -A and -L. It accepts 0 to 2147483647, the range of a 32-bit signed
  // integer.
  const auto size = decimal_number(0, std::numeric_limits<std::int32_t>::max());
  cli->add_option("-P,--customers", r.P,
                  "Customers: required for an edge list; for labels, more than the network's adds unlinked ones")
      ->transform(size)
      ->type_name("N");
  cli->add_option("-A,--suppliers", r.A, "Suppliers (default: from the network)")->transform(size)->type_name("N");
  cli->add_option("-L,--links", r.L,
                  "Links of the assembly null's replicates (default: the observed distinct links)")
      ->transform(size)
      ->type_name("N");
  cli->add_option("-n,--replicates", r.replicates, "Null replicates N")
      ->transform(decimal_number(1, kMaxNullReplicates))
      ->capture_default_str()
      ->type_name("N");
  // expected(1) makes each occurrence take exactly one word, so in "--null-model r0 web.csv" the
  // file name is still read as the observed network. TakeAll then collects the words of repeated
  // occurrences in their order instead of keeping one.
  cli->add_option("--null-model", opt->null_models,
                  "Null models, a comma list or the option repeated, each drawn N times, in the order given:\n"
                  "assembly (vandrel's model; the default), r00 (the number of links fixed), r0 (every row sum\n"
                  "fixed), c0 (every column sum fixed), curveball (row and column sums fixed, by the curveball\n"
                  "chain from the observed web), r2dtable (row and column totals of a web of counts fixed; needs\n"
                  "repeated links or a matrix read with --counts). r00, r0, c0 and curveball keep totals of the\n"
                  "web's 0/1 pattern and compare its measures")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("LIST");
  // Zero is allowed here, which starts the replicates without burn-in trades. The upper limit,
  // 4611686018427387904, still fits a 64-bit signed integer.
  cli->add_option("--burn-in", r.burn_in, "curveball: trades before the first replicate (default: 100 P)")
      ->transform(decimal_number(0, std::int64_t{1} << 62))
      ->type_name("N");
  // Starts at 1, unlike --burn-in: with no trades between two replicates the chain would not move
  // and would give the same web again.
  cli->add_option("--thin", r.thin, "curveball: trades between replicates (default: 5 P)")
      ->transform(decimal_number(1, std::int64_t{1} << 32))
      ->type_name("N");
  cli->add_option("--alternative", opt->alternative,
                  "The side the p column tests: two-sided, greater (observed at or above the null) or less")
      ->capture_default_str()
      ->type_name("SIDE");
  cli->add_option("--seed", r.seed, "Pin the clock at T, as vandrel --seed T (default: the clock, reported by --json)")
      ->transform(decimal_number(kSeedMin, kSeedMax))
      ->type_name("T");
  cli->add_option("--libc", opt->libc, "C library generator to reproduce: gnu or windows")
      ->check(CLI::IsMember({"gnu", "windows"}))
      ->capture_default_str();
  cli->add_option("-j,--jobs", r.jobs,
                  "Replicates grown or drawn in parallel (default: one per 2000 links, at most one per hardware\n"
                  "thread); the output is the same for every number")
      ->transform(decimal_number(1, 1024))
      ->type_name("N");
  cli->add_option("--keep", r.keep, "Also write the assembly null's replicates to DIR as a run would")
      ->type_name("DIR");
  cli->add_option("--null", r.null_rows,
                  "Write the measures of every null replicate to a CSV file (with only the assembly null, the\n"
                  "run's summary; otherwise the columns null_model, replicate and the measures)")
      ->type_name("FILE");
  cli->add_option("--picture", r.picture,
                  "Write histograms of the null values with the observed marked (SVG), one per measure and null\n"
                  "model")
      ->type_name("FILE.svg");
  // Bound as text because "auto" can be resolved only with the environment, which compare() passes
  // to parse_shard.
  cli->add_option("--shard", opt->shard,
                  "Draw only part K of N of the replicates of every null model (\"auto\": this SLURM array\n"
                  "task's), the very replicates of the whole call, into --null FILE.shard-K-of-N (with\n"
                  "FILE.json.shard-K-of-N.json, the call); needs --seed; vandrel merge --compare FILE gives the\n"
                  "table, --null FILE and picture of the whole call")
      ->type_name("K/N");
  cli->add_flag("--json", opt->json, "Print JSON with the parameters instead of CSV");
  cli->add_flag("-q,--quiet", opt->quiet, "No progress line");
  return [opt](Console& io) { return compare(*opt, io); };
}

}  // namespace vandrel::app
