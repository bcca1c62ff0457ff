// vandrel compare: tests an observed network against the null model (the
// comparison itself is run/compare.hpp's): options in, the table out as
// CSV or JSON.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
  std::string format = "detect";
  bool header = false, no_header = false;
  std::string libc = "gnu";
  bool json = false, quiet = false;
  CompareRequest request;
};

nlohmann::ordered_json as_json(const std::string& file, const FileComparison& c) {
  const analysis::ObservedNetwork& o = c.observed;
  const analysis::NetworkMeasures& m = c.result.comparison.observed();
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
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  const auto measures = analysis::compared_measures();
  const auto table = c.result.comparison.table();
  for (std::size_t k = 0; k < measures.size(); ++k) {
    nlohmann::ordered_json row = {{"measure", std::string(measures[k].name)}};
    for (const analysis::StatisticColumn& column : analysis::statistic_columns()) {
      const std::optional<double> v = column.value(table[k]);
      auto& field = row[std::string(column.name)];
      if (column.count) field = static_cast<std::int64_t>(*v);
      else if (v) field = *v;
    }
    rows.push_back(std::move(row));
  }
  j["measures"] = std::move(rows);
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
  request.name = opt.observed;
  request.console = &io;
  request.catch_signals = true;
  request.planned = [&](std::int64_t seed) {
    if (!request.seed && !opt.quiet)
      io.err << "vandrel compare: null replicates of --seed " << seed << " (give it to repeat them)\n" << std::flush;
  };
  std::optional<ProgressLine> progress;
  if (!opt.quiet && &io.err == &std::cerr && platform::is_terminal(2)) {
    progress.emplace(io.err, request.replicates);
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
  else io.out << analysis::comparison_csv(c->result.comparison);
  return kOk;
}

}  // namespace

Runner add_compare(CLI::App& parent) {
  auto* cli = parent.add_subcommand(
      "compare",
      "Tests an observed network against the null model: grows N replicates at its sizes (P and A from the\n"
      "network, L its number of distinct links) in memory and prints, per measure, the observed value, the\n"
      "null's mean, sd and quantiles, z and rank p-values as CSV.");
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
  cli->add_option("--keep", r.keep, "Also write the null replicates to DIR as a run would")->type_name("DIR");
  cli->add_option("--null", r.null_rows, "Write the measures of every null replicate to a CSV file")
      ->type_name("FILE");
  cli->add_option("--picture", r.picture, "Write histograms of the null values with the observed marked (SVG)")
      ->type_name("FILE.svg");
  cli->add_flag("--json", opt->json, "Print JSON with the parameters instead of CSV");
  cli->add_flag("-q,--quiet", opt->quiet, "No progress line");
  return [opt](Console& io) { return compare(*opt, io); };
}

}  // namespace vandrel::app
