// vandrel compare: tests an observed network against the null model. It
// grows replicates at the observed sizes in memory, exactly those that
// `vandrel -P P -A A -L L --seed T -n N` writes, measures each on the thread
// that grew it, and reports where the observed measures fall among them.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "vandrel/run/run_errors.hpp"
#include "vandrel/run/grow.hpp"
#include "vandrel/run/null_sink.hpp"
#include "numbers.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/analysis/comparison.hpp"
#include "vandrel/files/observed.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/files/file_sinks.hpp"
#include "vandrel/platform/platform.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel::app {

namespace {

constexpr std::int32_t kMaxReplicates = 1000000000;

struct CompareOptions {
  std::string observed;
  std::string format = "detect";
  bool header = false, no_header = false;
  std::optional<std::int32_t> P, A, L;
  std::int32_t replicates = 999;
  std::optional<std::int64_t> seed;
  std::string libc = "gnu";
  unsigned jobs = 0;
  std::string keep, null_file, picture;
  bool json = false, quiet = false;
};

analysis::ObservedNetwork read(const CompareOptions& opt) {
  analysis::ReadOptions ro;
  const auto format = analysis::parse_format(opt.format);
  if (!format) throw UsageError("--format: expected detect, edge-list, pairs or matrix, got \"" + opt.format + "\"");
  ro.format = *format;
  ro.P = opt.P;
  ro.A = opt.A;
  if (opt.header) ro.header = true;
  if (opt.no_header) ro.header = false;
  analysis::ObservedNetwork o;
  try {
    o = analysis::read_observed(opt.observed, ro);
  } catch (const analysis::EdgeListError& e) {
    throw UsageError(e.what());
  }
  if (o.network.view().links() == 0)
    throw UsageError(opt.observed + ": the network has no links, so there is nothing to compare");
  return o;
}

// The observed network at the sizes asked for: -P and -A may add unlinked
// customers or suppliers to a network read from labels, never remove any.
void widen(analysis::ObservedNetwork& o, const CompareOptions& opt) {
  if (o.format == analysis::ObservedFormat::edge_list) return;  // the reader took -P and -A
  analysis::EdgeList& e = o.network;
  if (opt.P && *opt.P < e.P)
    throw UsageError("-P " + std::to_string(*opt.P) + " is below the " + std::to_string(e.P) + " customers of " +
                     opt.observed);
  if (opt.A && *opt.A < e.A)
    throw UsageError("-A " + std::to_string(*opt.A) + " is below the " + std::to_string(e.A) + " suppliers of " +
                     opt.observed);
  const std::int32_t P = opt.P.value_or(e.P), A = opt.A.value_or(e.A);
  if (std::int64_t{P} + A > std::numeric_limits<std::int32_t>::max())
    throw UsageError("P + A may be at most " + std::to_string(std::numeric_limits<std::int32_t>::max()));
  // Supplier node numbers move up with P.
  for (auto& s : e.partners) s += P - e.P;
  e.offsets.resize(static_cast<std::size_t>(P) + 1, e.offsets.back());
  for (std::int32_t i = e.P + 1; i <= P; ++i) o.customers.push_back("(unlinked " + std::to_string(i) + ")");
  for (std::int32_t s = e.A + 1; s <= A; ++s) o.suppliers.push_back("(unlinked " + std::to_string(s) + ")");
  e.P = P;
  e.A = A;
}

// "replicates done / N, ETA" on a terminal's line, redrawn at most ten
// times a second and cleared at the end.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::int64_t total, bool shown) : err_(err), total_(total), shown_(shown) {}
  void update(std::int64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double eta = done > 0 ? elapsed * static_cast<double>(total_ - done) / static_cast<double>(done) : 0;
    err_ << "\rvandrel compare: " << done << " / " << total_ << " replicates, ETA " << static_cast<std::int64_t>(eta + 0.5)
         << " s   " << std::flush;
  }
  ~ProgressLine() {
    if (shown_) err_ << "\r\033[K" << std::flush;
  }

 private:
  std::ostream& err_;
  std::int64_t total_;
  bool shown_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};

nlohmann::ordered_json number_or_null(const std::optional<double>& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(); }

nlohmann::ordered_json as_json(const CompareOptions& opt, const analysis::ObservedNetwork& o, const RunPlan& plan,
                       std::int64_t T, const analysis::NullComparison& comparison) {
  nlohmann::ordered_json j;
  const analysis::NetworkMeasures& m = comparison.observed();
  j["observed"] = {{"file", opt.observed},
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
               {"seed", T},
               {"libc", std::string(flavour_name(plan.flavour))},
               {"command", "vandrel -P " + std::to_string(plan.P) + " -A " + std::to_string(plan.A) + " -L " +
                               std::to_string(plan.L) + " --seed " + std::to_string(T) + " -n " +
                               std::to_string(plan.last) +
                               (plan.flavour == LibcFlavour::gnu ? "" : " --libc windows")}};
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  const auto measures = analysis::compared_measures();
  const auto table = comparison.table();
  for (std::size_t k = 0; k < measures.size(); ++k) {
    const auto& s = table[k];
    rows.push_back({{"measure", std::string(measures[k].name)},
                    {"observed", number_or_null(s.observed)},
                    {"replicates", s.replicates},
                    {"null_mean", number_or_null(s.mean)},
                    {"null_sd", number_or_null(s.sd)},
                    {"z", number_or_null(s.z)},
                    {"at_or_above", number_or_null(s.at_or_above)},
                    {"at_or_below", number_or_null(s.at_or_below)},
                    {"p_two_sided", number_or_null(s.p_two_sided)},
                    {"q2.5", number_or_null(s.q025)},
                    {"q50", number_or_null(s.q50)},
                    {"q97.5", number_or_null(s.q975)}});
  }
  j["measures"] = std::move(rows);
  return j;
}

void check_output(const std::string& path, const char* what) {
  if (path.empty()) return;
  try {
    check_output_name(path, what);
  } catch (const OutputRefused& e) {
    throw UsageError(e.what());
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
}

int compare(const CompareOptions& opt, Console& io) {
  const auto flavour = parse_flavour(opt.libc);
  if (!flavour) throw UsageError("--libc: expected gnu or windows, got \"" + opt.libc + "\"");
  if (opt.header && opt.no_header) throw UsageError("give --header or --no-header, not both");
  analysis::ObservedNetwork observed = read(opt);
  widen(observed, opt);
  const analysis::NetworkMeasures measured = analysis::measure(observed.network.view());

  RunPlan plan;
  plan.P = observed.network.P;
  plan.A = observed.network.A;
  if (opt.L) {
    plan.L = *opt.L;
  } else if (measured.distinct_pairs > std::numeric_limits<std::int32_t>::max()) {
    throw UsageError(opt.observed + ": more distinct links than L can hold");
  } else {
    plan.L = static_cast<std::int32_t>(measured.distinct_pairs);
  }
  plan.flavour = *flavour;
  if (const auto refusal = refuse_sizes(plan.P, plan.A, plan.L, plan.flavour))
    throw UsageError(opt.observed + ": " + *refusal);
  JobsChoice jobs = choose_jobs(opt.jobs, plan.P, plan.A, plan.L);
  if (jobs.refusal) throw RunError(*jobs.refusal);
  // Unless told, one job per 2000 links of a replicate: a replicate of a
  // few hundred links is grown and measured in a fraction of a millisecond,
  // less than handing it between threads costs (999 replicates of
  // (100, 50, 800) took 0.08 s on one job and 0.16 s on fifteen).
  if (opt.jobs == 0) jobs.jobs = std::clamp(static_cast<unsigned>(plan.L / 2000), 1u, jobs.jobs);
  // Without --seed the clock is read once and pinned, so that the report's
  // seed repeats these very replicates.
  const std::int64_t T = opt.seed ? *opt.seed : wall_clock_seconds();
  if (!opt.seed && !opt.quiet)
    io.err << "vandrel compare: null replicates of --seed " << T << " (give it to repeat them)\n" << std::flush;
  plan.first = 1;
  plan.last = opt.replicates;
  plan.seed_with(T);
  plan.jobs = jobs.jobs;

  check_output(opt.null_file, "--null");
  check_output(opt.picture, "--picture");
  std::optional<EdgeListFiles> kept;
  std::optional<FolderLock> lock;
  try {
    if (!opt.keep.empty()) {
      kept.emplace(opt.keep, plan.first, plan.last);
      kept->check();
      // The same claim on the folder as the run whose files these are.
      lock.emplace(opt.keep, stream_identity(plan.P, plan.A, plan.L, plan.flavour, T, T), plan.first, plan.last);
      kept->empty();
    }
  } catch (const OutputRefused& e) {
    throw UsageError(e.what());
  } catch (const FileError& e) {
    throw RunError(e.what());
  }

  analysis::NullComparison comparison(measured);
  try {
    std::optional<OutputFile> null_rows;
    if (!opt.null_file.empty()) null_rows.emplace(opt.null_file);
    ProgressLine progress(io.err, plan.last, !opt.quiet && &io.err == &std::cerr && platform::is_terminal(2));
    NullSink sink(comparison, null_rows ? &null_rows->out() : nullptr,
                  [&progress](std::int64_t done) { progress.update(done); });
    std::vector<Sink*> sinks{&sink};
    if (kept) sinks.push_back(&*kept);
    run_replicates(plan, sinks);
    if (null_rows) null_rows->commit();
    if (!opt.picture.empty()) {
      OutputFile svg(opt.picture);
      svg.out().append(analysis::comparison_svg(
          comparison, "Null model for " + std::filesystem::path(opt.observed).filename().string() +
                          ": P = " + std::to_string(plan.P) + ", A = " + std::to_string(plan.A) +
                          ", L = " + std::to_string(plan.L) + ", N = " + std::to_string(plan.last) +
                          " replicates"));
      svg.commit();
    }
  } catch (...) {
    rethrow_run_failure("not enough memory for null replicates of this size (P = " + std::to_string(plan.P) +
                        ", A = " + std::to_string(plan.A) + ", L = " + std::to_string(plan.L) + ")");
  }

  if (opt.json)
    io.out << as_json(opt, observed, plan, T, comparison).dump(2) << '\n';
  else
    io.out << analysis::comparison_csv(comparison);
  try {
    flush_checked(io.out, "standard output");
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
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
  cli->add_option("observed", opt->observed,
                  "The observed network: a vandrel edge list (give -P), pairs of labels (CSV or TSV), or an\n"
                  "incidence matrix with row and column names (CSV or TSV)")
      ->required()
      ->type_name("FILE");
  cli->add_option("--format", opt->format, "detect, edge-list, pairs or matrix")->capture_default_str();
  cli->add_flag("--header", opt->header, "pairs: the first line names the columns");
  cli->add_flag("--no-header", opt->no_header, "pairs: the first line is a link");
  const auto size = decimal_number(0, std::numeric_limits<std::int32_t>::max());
  cli->add_option("-P,--customers", opt->P,
                  "Customers: required for an edge list; for labels, more than the network's adds unlinked ones")
      ->transform(size)
      ->type_name("N");
  cli->add_option("-A,--suppliers", opt->A, "Suppliers (default: from the network)")->transform(size)->type_name("N");
  cli->add_option("-L,--links", opt->L, "Links of the null replicates (default: the observed distinct links)")
      ->transform(size)
      ->type_name("N");
  cli->add_option("-n,--replicates", opt->replicates, "Null replicates N")
      ->transform(decimal_number(1, kMaxReplicates))
      ->capture_default_str()
      ->type_name("N");
  cli->add_option("--seed", opt->seed, "Pin the clock at T, as vandrel --seed T (default: the clock, reported by --json)")
      ->transform(decimal_number(kSeedMin, kSeedMax))
      ->type_name("T");
  cli->add_option("--libc", opt->libc, "C library generator to reproduce: gnu or windows")
      ->check(CLI::IsMember({"gnu", "windows"}))
      ->capture_default_str();
  cli->add_option("-j,--jobs", opt->jobs, "Replicates grown in parallel (default: one per 2000 links, at most one per hardware thread)")
      ->transform(decimal_number(1, 1024))
      ->type_name("N");
  cli->add_option("--keep", opt->keep, "Also write the null replicates to DIR as a run would")->type_name("DIR");
  cli->add_option("--null", opt->null_file, "Write the measures of every null replicate to a CSV file")
      ->type_name("FILE");
  cli->add_option("--picture", opt->picture, "Write histograms of the null values with the observed marked (SVG)")
      ->type_name("FILE.svg");
  cli->add_flag("--json", opt->json, "Print JSON with the parameters instead of CSV");
  cli->add_flag("-q,--quiet", opt->quiet, "No progress line");
  return [opt](Console& io) { return compare(*opt, io); };
}

}  // namespace vandrel::app
