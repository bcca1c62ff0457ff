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
#include "numbers.hpp"
#include "vandrel/platform/platform.hpp"
#include "vandrel/run/compare.hpp"
#include "vandrel/run/progress.hpp"
#include "vandrel/run/stop.hpp"

namespace vandrel::app {

namespace {

struct CompareOptions {
  std::string observed;
  std::vector<std::string> null_models;
  std::string alternative = "two-sided";
  std::string format = "detect";
  bool header = false, no_header = false;
  std::string libc = "gnu";
  bool json = false, quiet = false;
  CompareRequest request;
};

nlohmann::ordered_json table_json(const analysis::NullComparison& comparison,
                                  std::optional<analysis::Alternative> alternative) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  const auto table = comparison.table();
  for (std::size_t k = 0; k < table.size(); ++k) {
    nlohmann::ordered_json row = {{"measure", comparison.columns()[k]}};
    for (const analysis::StatisticColumn& column : analysis::statistic_columns()) {
      const std::optional<double> v = column.value(table[k]);
      auto& field = row[std::string(column.name)];
      if (column.count) field = static_cast<std::int64_t>(*v);
      else if (v) field = *v;
    }
    if (alternative) {
      auto& field = row["p"];
      if (const auto p = analysis::p_value(table[k], *alternative)) field = *p;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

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
  j["null"] = {{"P", plan.P},
               {"A", plan.A},
               {"L", plan.L},
               {"replicates", plan.last},
               {"seed", c.result.seed},
               {"libc", std::string(flavour_name(plan.flavour))},
               {"command", null_command(c.result)}};
  if (c.result.one_null_form()) {
    j["measures"] = table_json(c.result.comparisons.front().comparison, std::nullopt);
    return j;
  }
  // Several null models (or a one-sided test): the parameters above stay
  // the assembly null's, and every model gets its block of rows.
  j["alternative"] = std::string(analysis::alternative_name(c.result.alternative));
  nlohmann::ordered_json models = nlohmann::ordered_json::array();
  for (const ModelComparison& mc : c.result.comparisons) {
    nlohmann::ordered_json model = {{"null_model", std::string(null_choice_name(mc.model))}};
    if (mc.model == NullChoice::curveball) {
      model["burn_in"] = mc.burn_in;
      model["thin"] = mc.thin;
    }
    model["measures"] = table_json(mc.comparison, c.result.alternative);
    models.push_back(std::move(model));
  }
  j["null_models"] = std::move(models);
  return j;
}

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
  if (opt.header || opt.no_header) read.header = opt.header;
  if (!opt.null_models.empty()) {
    request.null_models.clear();
    for (const std::string& list : opt.null_models) {
      std::vector<NullChoice> more;
      try {
        more = parse_null_choices(list);
      } catch (const UsageError& e) {
        throw UsageError("--null-model: " + std::string(e.what()).substr(std::string("null model: ").size()));
      }
      for (const NullChoice m : more) {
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
  request.planned = [&](std::int64_t seed) {
    if (!request.seed && !opt.quiet)
      io.err << "vandrel compare: null replicates of --seed " << seed << " (give it to repeat them)\n" << std::flush;
  };
  std::optional<ProgressLine> progress;
  if (!opt.quiet && &io.err == &std::cerr && platform::is_terminal(2)) {
    progress.emplace(io.err, std::int64_t{request.replicates} * static_cast<std::int64_t>(request.null_models.size()));
    request.committed = [&](std::int64_t) { progress->done(); };
  }
  struct EndLine {  // before a message or the table
    std::optional<ProgressLine>& line;
    ~EndLine() {
      if (line) line->finish();
    }
  };
  std::optional<FileComparison> c;
  try {
    const EndLine end{progress};
    c.emplace(compare_file(opt.observed, read, request));
  } catch (const Stopped& e) {
    return 128 + e.signal();  // the pipeline said where it stopped
  }
  // Standard output is flushed and checked on the way out (cli.cpp).
  if (opt.json) io.out << as_json(opt.observed, *c).dump(2) << '\n';
  else if (c->result.one_null_form()) io.out << analysis::comparison_csv(c->result.comparisons.front().comparison);
  else io.out << analysis::comparisons_csv(c->result.named(), c->result.alternative);
  return kOk;
}

}  // namespace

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
  auto opt = std::make_shared<CompareOptions>();
  CompareRequest& r = opt->request;
  cli->add_option("observed", opt->observed,
                  "The observed network: a vandrel edge list (give -P), pairs of labels (CSV or TSV), or an\n"
                  "incidence matrix with row and column names (CSV or TSV)")
      ->required()
      ->type_name("FILE");
  cli->add_option("--format", opt->format, "detect, edge-list, pairs or matrix")->capture_default_str();
  cli->add_flag("--header", opt->header, "pairs: the first line names the columns");
  cli->add_flag("--no-header", opt->no_header, "pairs: the first line is a link");
  cli->add_flag("--counts", r.counts,
                "matrix: a cell holding k is k repeated links of its pair (default: any non-zero cell is one link)");
  const auto size = decimal_number(0, std::numeric_limits<std::int32_t>::max());
  cli->add_option("-P,--customers", r.P,
                  "Customers: required for an edge list; for labels, more than the network's adds unlinked ones")
      ->transform(size)
      ->type_name("N");
  cli->add_option("-A,--suppliers", r.A, "Suppliers (default: from the network)")->transform(size)->type_name("N");
  cli->add_option("-L,--links", r.L, "Links of the null replicates (default: the observed distinct links)")
      ->transform(size)
      ->type_name("N");
  cli->add_option("-n,--replicates", r.replicates, "Null replicates N")
      ->transform(decimal_number(1, kMaxNullReplicates))
      ->capture_default_str()
      ->type_name("N");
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
  cli->add_option("--burn-in", r.burn_in, "curveball: trades before the first replicate (default: 100 P)")
      ->transform(decimal_number(0, std::int64_t{1} << 62))
      ->type_name("N");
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
                  "Replicates grown in parallel (default: one per 2000 links, at most one per hardware thread)")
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
  cli->add_flag("--json", opt->json, "Print JSON with the parameters instead of CSV");
  cli->add_flag("-q,--quiet", opt->quiet, "No progress line");
  return [opt](Console& io) { return compare(*opt, io); };
}

}  // namespace vandrel::app
