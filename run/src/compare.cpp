#include "vandrel/run/compare.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <vector>

#include "vandrel/files/output_file.hpp"
#include "vandrel/platform/memory_limit.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/run/errors.hpp"
#include "vandrel/run/null_sink.hpp"
#include "vandrel/run/output_names.hpp"
#include "vandrel/run/pipeline.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/run/request.hpp"
#include "vandrel/run/run_errors.hpp"
#include "vandrel/run/stop.hpp"

namespace vandrel::run {

namespace {

constexpr std::int64_t kMaxNode = std::numeric_limits<std::int32_t>::max();

std::string sizes_text(std::int64_t P, std::int64_t A, std::int64_t L) {
  return "P = " + std::to_string(P) + ", A = " + std::to_string(A) + ", L = " + std::to_string(L);
}

void check_request(const CompareRequest& request) {
  if (request.replicates < 1 || request.replicates > kMaxNullReplicates)
    throw UsageError("replicates must be from 1 to " + std::to_string(kMaxNullReplicates) + ", got " +
                     std::to_string(request.replicates));
  if (request.jobs > 1024) throw UsageError("jobs must be from 1 to 1024, got " + std::to_string(request.jobs));
}

// Every output against the input, each other and the kept folder's files,
// before anything is read or written.
void check_compare_outputs(const CompareRequest& request, const std::filesystem::path& input) {
  std::vector<NamedOutput> outputs;
  if (!request.null_rows.empty()) outputs.push_back({"--null", request.null_rows});
  if (!request.picture.empty()) outputs.push_back({"--picture", request.picture});
  std::vector<NamedInput> inputs;
  if (!input.empty()) inputs.push_back({"the observed network", input});
  check_outputs(outputs, inputs, request.keep.empty() ? std::filesystem::path(".") : request.keep,
                request.keep.empty() ? 0 : request.replicates);
}

// Memory of measuring a network of `links` links (its 0/1 matrix, the
// degrees and orders of its rows and columns; see binary_matrix.hpp).
std::uint64_t measuring_bytes(std::int64_t links, std::int64_t A) {
  const auto l = static_cast<std::uint64_t>(std::max<std::int64_t>(links, 0));
  const auto columns = std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(A, 0)), 4 * l + 4096);
  return 36 * l + 24 * columns;
}

// Refuses, before it is allocated, a comparison that cannot fit: one
// replicate being grown, the null values of every measure of N replicates
// and `more` (the observed network still to be made or measured).
// `sizes` says what the sizes are ("this size (P = ...)"), when they are
// not yet all known.
void refuse_without_memory(std::int64_t P, std::int64_t A, std::int64_t L, std::int32_t N, std::uint64_t more,
                           const std::string& sizes = {}) {
  const auto clamp = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, kMaxNode)); };
  const std::uint64_t values = static_cast<std::uint64_t>(N) * analysis::compared_measures().size() *
                               sizeof(std::optional<double>);
  const std::uint64_t need = estimated_bytes(clamp(P), clamp(A), clamp(L)) + values + more;
  const platform::MemoryRoom room = platform::memory_room();
  if (room.bytes > 0 && need > room.bytes) {
    throw NotEnoughMemory("null replicates of " + (sizes.empty() ? "this size (" + sizes_text(P, A, L) + ")" : sizes) +
                          " with the measures of " + std::to_string(N) + " of them need " +
                          (sizes.empty() ? "about " : "at least ") + platform::gibibytes(need) + " of memory; " +
                          room.what);
  }
}

// The null's plan for an observed network of these measures.
CompareResult plan_null(const analysis::NetworkMeasures& measured, const CompareRequest& request) {
  CompareResult result{analysis::NullComparison(measured), {}, 0, false};
  RunPlan& plan = result.plan;
  plan.P = measured.P;
  plan.A = measured.A;
  if (request.L) {
    plan.L = *request.L;
  } else if (measured.distinct_pairs > kMaxNode) {
    throw UsageError(request.name + ": more distinct links than L can hold");
  } else {
    plan.L = static_cast<std::int32_t>(measured.distinct_pairs);
  }
  plan.flavour = request.flavour;
  if (const auto refusal = refuse_sizes(plan.P, plan.A, plan.L, plan.flavour))
    throw UsageError(request.name + ": " + *refusal);
  refuse_without_memory(plan.P, plan.A, plan.L, request.replicates, 0);
  // compare's jobs rule, the same for every face (the pipeline chooses
  // again, by the same rule).
  const JobsChoice jobs = choose_jobs(JobsRule{.asked = request.jobs, .light = true}, plan.P, plan.A, plan.L);
  if (jobs.refusal) throw NotEnoughMemory(*jobs.refusal);
  plan.jobs = jobs.jobs;
  result.seed_from_clock = !request.seed;
  result.seed = request.seed ? *request.seed : wall_clock_seconds();
  plan.first = 1;
  plan.last = request.replicates;
  plan.seed_with(result.seed);
  return result;
}

// Grows and measures the null replicates into `result`, with the
// request's outputs: the plain run's request to the one pipeline.
void grow_null(CompareResult& result, const CompareRequest& request) {
  const RunPlan& plan = result.plan;
  RunRequest null_run;
  null_run.P = plan.P;
  null_run.A = plan.A;
  null_run.L = plan.L;
  null_run.flavour = plan.flavour;
  null_run.replicates = plan.last;
  null_run.range = {1, plan.last};
  null_run.seeded(result.seed);
  null_run.folder = request.keep;
  null_run.summary = request.null_rows;  // the rows of the plain run's --summary
  null_run.jobs = JobsRule{.asked = request.jobs, .light = true};
  null_run.quiet = request.console == nullptr;
  null_run.transcript = false;
  null_run.catch_signals = request.catch_signals;
  null_run.networks_word = "null replicates";
  null_run.goes_on = "no table: the comparison needs all " + std::to_string(plan.last) + " null replicates";
  std::ostringstream silent;
  Console quiet{std::cin, silent, silent};
  try {
    // The picture's temporary first, so that a name that cannot be
    // written fails before the kept folder is touched or anything grown
    // (the pipeline opens its own outputs before that, too).
    std::optional<OutputFile> picture;
    if (!request.picture.empty()) picture.emplace(request.picture);
    NullSink sink(result.comparison, nullptr, request.committed);
    Sink* sinks[] = {&sink};
    const int status = run::run(null_run, request.console ? *request.console : quiet, sinks);
    if (status != kOk) throw Stopped(status - 128, static_cast<std::int32_t>(result.comparison.replicates()));
    if (picture) {
      picture->out().append(analysis::comparison_svg(
          result.comparison, "Null model for " + std::filesystem::path(request.name).filename().string() + ": " +
                                 sizes_text(plan.P, plan.A, plan.L) + ", N = " + std::to_string(plan.last) +
                                 " replicates"));
      picture->commit();
    }
  } catch (const Stopped&) {
    throw;
  } catch (...) {
    rethrow_run_failure("not enough memory for null replicates of this size (" + sizes_text(plan.P, plan.A, plan.L) +
                        ")");
  }
}

// A network without links is nothing to compare; what its sizes lack, if
// anything, says why.
[[noreturn]] void refuse_no_links(std::int64_t P, std::int64_t A, const CompareRequest& request) {
  std::string message = request.name + ": the network has no links, so there is nothing to compare";
  if (P <= kMaxNode && A <= kMaxNode) {
    const auto refusal = refuse_sizes(static_cast<std::int32_t>(P), static_cast<std::int32_t>(A),
                                      request.L.value_or(0), request.flavour);
    if (refusal) message += "; " + *refusal;
  }
  throw UsageError(message);
}

CompareResult compare_view(const analysis::NetworkView& observed, const CompareRequest& request) {
  if (observed.links() == 0) refuse_no_links(observed.P, observed.A, request);
  refuse_without_memory(observed.P, observed.A, request.L.value_or(std::min(observed.links(), kMaxNode)),
                        request.replicates, measuring_bytes(observed.links(), observed.A));
  CompareResult result = plan_null(analysis::measure(observed), request);
  if (request.planned) request.planned(result.seed);
  grow_null(result, request);
  return result;
}

// The observed network at the sizes asked for: more customers or
// suppliers than a network read from labels has are added unlinked.
void widen(analysis::ObservedNetwork& o, const CompareRequest& request) {
  if (o.format == analysis::ObservedFormat::edge_list) return;  // the reader took P and A
  analysis::EdgeList& e = o.network;
  if (request.P && *request.P < e.P)
    throw UsageError("-P " + std::to_string(*request.P) + " is below the " + std::to_string(e.P) + " customers of " +
                     request.name);
  if (request.A && *request.A < e.A)
    throw UsageError("-A " + std::to_string(*request.A) + " is below the " + std::to_string(e.A) + " suppliers of " +
                     request.name);
  const std::int32_t P = request.P.value_or(e.P), A = request.A.value_or(e.A);
  if (std::int64_t{P} + A > kMaxNode) throw UsageError("P + A may be at most " + std::to_string(kMaxNode));
  // Supplier node numbers move up with P.
  for (auto& s : e.partners) s += P - e.P;
  e.offsets.resize(static_cast<std::size_t>(P) + 1, e.offsets.back());
  for (std::int32_t i = e.P + 1; i <= P; ++i) o.customers.push_back("(unlinked " + std::to_string(i) + ")");
  for (std::int32_t s = e.A + 1; s <= A; ++s) o.suppliers.push_back("(unlinked " + std::to_string(s) + ")");
  e.P = P;
  e.A = A;
}

// Memory that runs out outside the run itself (reading, measuring).
template <class Work>
auto guarded(const CompareRequest& request, Work&& work) {
  try {
    return work();
  } catch (const analysis::EdgeListTooLarge& e) {
    throw NotEnoughMemory(e.what());
  } catch (const std::bad_alloc&) {
    throw NotEnoughMemory(request.name + ": not enough memory to read and measure the observed network");
  }
}

}  // namespace

FileComparison compare_file(const std::filesystem::path& path, analysis::ReadOptions read,
                            const CompareRequest& request) {
  check_request(request);
  check_compare_outputs(request, path);
  // The sizes asked for are a floor for those of the network, so what
  // they need is known before the file is read.
  if (request.P)
    refuse_without_memory(*request.P, request.A.value_or(0), request.L.value_or(0), request.replicates,
                          analysis::network_bytes(*request.P, 0), std::to_string(*request.P) + " customers");
  return guarded(request, [&] {
    read.P = request.P;
    read.A = request.A;
    read.counts = request.counts;
    FileComparison out{{}, {analysis::NullComparison({}), {}, 0, false}};
    try {
      out.observed = analysis::read_observed(path, read);
    } catch (const analysis::EdgeListError& e) {
      throw UsageError(e.what());
    }
    widen(out.observed, request);
    out.result = compare_view(out.observed.network.view(), request);
    return out;
  });
}

CompareResult compare_network(const analysis::NetworkView& observed, const CompareRequest& request) {
  check_request(request);
  check_compare_outputs(request, {});
  try {
    analysis::check_view(observed);
  } catch (const std::invalid_argument& e) {
    throw UsageError(request.name + ": " + e.what());
  }
  return guarded(request, [&] { return compare_view(observed, request); });
}

CompareResult compare_cells(const analysis::CellWeb& observed, const CompareRequest& request) {
  check_request(request);
  check_compare_outputs(request, {});
  analysis::CellTotals totals;
  try {
    totals = analysis::check_cells(observed, request.counts, request.name);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  if (totals.links == 0) refuse_no_links(observed.rows, observed.columns, request);
  refuse_without_memory(observed.rows, observed.columns, request.L.value_or(std::min(totals.cells, kMaxNode)),
                        request.replicates,
                        analysis::network_bytes(observed.rows, totals.links) +
                            measuring_bytes(totals.links, observed.columns));
  return guarded(request, [&] {
    const analysis::EdgeList network = analysis::network_of_cells(observed, request.counts, request.name);
    return compare_view(network.view(), request);
  });
}

std::string null_command(const CompareResult& result) {
  const RunPlan& plan = result.plan;
  return "vandrel -P " + std::to_string(plan.P) + " -A " + std::to_string(plan.A) + " -L " + std::to_string(plan.L) +
         " --seed " + std::to_string(result.seed) + " -n " + std::to_string(plan.last) +
         (plan.flavour == LibcFlavour::gnu ? "" : " --libc windows");
}

}  // namespace vandrel::run
