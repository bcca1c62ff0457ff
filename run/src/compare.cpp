/*
 * Compares an observed network with null models: it measures the network, makes replicates of the
 * models asked for, and gathers their values beside the observed ones in one NullComparison per
 * model. A file, a network view or a web of cells is checked in its own way first, and the three
 * paths meet in compare_view, which fixes sizes, jobs and seed and hands over to compare_nulls.
 * There the assembly null is grown by the run pipeline through a NullSink, while the standard
 * models draw from samplers prepared beforehand. check_request has to come before the rest, which
 * relies on its limits. A call may make just a range of the replicates; merge_shards then joins
 * such results, provided they stem from the same call and cover 1 to N without gap or overlap.
 */
#include "vandrel/run/compare.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/null_models.hpp"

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
#include "standard_nulls.hpp"

namespace vandrel::run {

namespace {

// The order here is the order in which error messages list the choices. parse_null_choice searches
// this array, so a choice left out of it cannot be asked for by name.
constexpr NullChoice kChoices[] = {NullChoice::assembly, NullChoice::r00,       NullChoice::r0,
                                   NullChoice::c0,       NullChoice::curveball, NullChoice::r2dtable};

// The inner += appends the separator and yields out itself, to which the name is then added; the
// first name gets an empty separator, so the list starts "assembly, r00".
std::string known_choices() {
  std::string out;
  for (const NullChoice c : kChoices) (out += out.empty() ? "" : ", ") += null_choice_name(c);
  return out;
}

bool asks(const CompareRequest& request, NullChoice model) {
  return std::find(request.null_models.begin(), request.null_models.end(), model) != request.null_models.end();
}

// Unlike one_null_form, this ignores the alternative: it decides who writes the --null rows, the
// pipeline or compare_nulls, and not how the picture looks.
bool only_assembly(const CompareRequest& request) {
  return request.null_models.size() == 1 && request.null_models.front() == NullChoice::assembly;
}

// The assembly null is grown by the pipeline and has no counterpart here, so it leaves the switch
// and reaches the throw. Callers must sort it out first, as compare_nulls does.
analysis::NullModel standard_model(NullChoice choice) {
  switch (choice) {
    case NullChoice::r00: return analysis::NullModel::r00;
    case NullChoice::r0: return analysis::NullModel::r0;
    case NullChoice::c0: return analysis::NullModel::c0;
    case NullChoice::curveball: return analysis::NullModel::curveball;
    case NullChoice::r2dtable: return analysis::NullModel::r2dtable;
    case NullChoice::assembly: break;
  }
  throw std::logic_error("the assembly null is no standard null model");
}

// Node numbers and link counts are stored in 32 bits. The limit itself is 64 bits wide, so that it
// compares with 64-bit sizes and sums without narrowing them.
constexpr std::int64_t kMaxNode = std::numeric_limits<std::int32_t>::max();

std::string sizes_text(std::int64_t P, std::int64_t A, std::int64_t L) {
  return "P = " + std::to_string(P) + ", A = " + std::to_string(A) + ", L = " + std::to_string(L);
}

// Looks at the request alone, so the public entries can call it before a file is opened or a
// network measured. The first rule broken is the one reported.
void check_request(const CompareRequest& request) {
  if (request.replicates < 1 || request.replicates > kMaxNullReplicates)
    throw UsageError("replicates must be from 1 to " + std::to_string(kMaxNullReplicates) + ", got " +
                     std::to_string(request.replicates));
  // A 0 is not refused here; it goes on as it is to choose_jobs.
  if (request.jobs > 1024) throw UsageError("jobs must be from 1 to 1024, got " + std::to_string(request.jobs));
  if (request.null_models.empty()) throw UsageError("null model: none asked for; expected " + known_choices());
  // Compares each model with those before it. CompareResult::of returns the first comparison of a
  // model, so a second one of the same model could not be reached through it.
  for (std::size_t k = 0; k < request.null_models.size(); ++k)
    for (std::size_t j = 0; j < k; ++j)
      if (request.null_models[j] == request.null_models[k])
        throw UsageError("null model: " + std::string(null_choice_name(request.null_models[k])) + " asked for twice");
  // These options are refused rather than ignored when curveball is absent, so nobody believes
  // they had an effect.
  if (!asks(request, NullChoice::curveball)) {
    if (request.burn_in)
      throw UsageError("burn-in is the curveball null model's (trades before its first replicate), and curveball "
                       "is not among the null models asked for");
    if (request.thin)
      throw UsageError("thin is the curveball null model's (trades between its replicates), and curveball is not "
                       "among the null models asked for");
  }
  if (request.burn_in && *request.burn_in < 0)
    throw UsageError("burn-in must be 0 or more trades, got " + std::to_string(*request.burn_in));
  if (request.thin && *request.thin < 1)
    throw UsageError("thin must be 1 or more trades, got " + std::to_string(*request.thin));
  if (!request.keep.empty() && !asks(request, NullChoice::assembly))
    throw UsageError("keep writes the assembly null's replicates, and assembly is not among the null models asked "
                     "for");
  if (request.L && !asks(request, NullChoice::assembly))
    throw UsageError("L is the links of the assembly null's replicates, and assembly is not among the null models "
                     "asked for");
  // A range must be a non-empty part of 1 to N: of 100 replicates, 51 to 100 passes, while 0 to 50
  // and 60 to 50 are refused. Any range given counts as a shard, even 1 to N, and so rules out
  // kept networks and a picture.
  if (request.range) {
    if (request.range->first < 1 || request.range->last > request.replicates ||
        request.range->first > request.range->last)
      throw UsageError("range: replicates " + std::to_string(request.range->first) + " to " +
                       std::to_string(request.range->last) + " are not a part of 1 to " +
                       std::to_string(request.replicates));
    if (!request.keep.empty()) throw UsageError("keep: a shard keeps no replicates");
    if (!request.picture.empty()) throw UsageError("picture: a shard draws no picture; merge the shards for it");
  }
  // Column names without a function to compute them, or the reverse, would fail much later, when
  // the observed values are taken.
  if (request.measures && (request.measures->columns.empty() || !request.measures->evaluate))
    throw UsageError("measures: none to compare");
}

// Every output against the input, each other and the kept folder's files,
// before anything is read or written.
void check_compare_outputs(const CompareRequest& request, const std::filesystem::path& input) {
  std::vector<NamedOutput> outputs;
  if (!request.null_rows.empty()) outputs.push_back({"--null", request.null_rows});
  if (!request.picture.empty()) outputs.push_back({"--picture", request.picture});
  std::vector<NamedInput> inputs;
  // The path is empty when the network came from memory, and then there is no input file that an
  // output could overwrite.
  if (!input.empty()) inputs.push_back({"the observed network", input});
  check_outputs(outputs, inputs, request.keep.empty() ? std::filesystem::path(".") : request.keep,
                request.keep.empty() ? 0 : request.replicates);
}

// Memory of measuring a network of `links` links (its 0/1 matrix, the
// degrees and orders of its rows and columns; see binary_matrix.hpp).
std::uint64_t measuring_bytes(std::int64_t links, std::int64_t A) {
  // Negative sizes become 0 before the cast, which would otherwise turn -1 into an enormous
  // unsigned number.
  const auto l = static_cast<std::uint64_t>(std::max<std::int64_t>(links, 0));
  // The columns counted are capped by the links, so a huge A with few links is not overestimated.
  // With 1000 links and A = 1000000 this gives 8096 columns, and 36000 + 194304 = 230304 bytes in
  // all.
  const auto columns = std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(A, 0)), 4 * l + 4096);
  return 36 * l + 24 * columns;
}

// Refuses, before it is allocated, a comparison that cannot fit: one
// replicate being grown, the null values of every measure of N replicates
// and `more` (the observed network still to be made or measured).
// `sizes` says what the sizes are ("this size (P = ...)"), when they are
// not yet all known.
void refuse_without_memory(std::int64_t P, std::int64_t A, std::int64_t L, std::int32_t N, std::uint64_t more,
                           const std::string& sizes = {}, std::uint64_t models = 1) {
  // The estimate takes 32-bit sizes, so larger ones are cut to the limit and negative ones to 0
  // instead of wrapping around.
  const auto clamp = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, kMaxNode)); };
  // One optional value per replicate, measure and model. Where such an optional takes 16 bytes,
  // 1000 replicates of 3 models need 48000 bytes for each measure. The cast comes first so that
  // the product is formed in 64 bits.
  const std::uint64_t values = static_cast<std::uint64_t>(N) * analysis::compared_measures().size() *
                               sizeof(std::optional<double>) * models;
  const std::uint64_t need = estimated_bytes(clamp(P), clamp(A), clamp(L)) + values + more;
  const platform::MemoryRoom room = platform::memory_room();
  // A room of 0 bytes gives nothing to compare with, so the check is then skipped. The message
  // says "at least" when `sizes` is given, because the need can still grow once the remaining
  // sizes are known.
  if (room.bytes > 0 && need > room.bytes) {
    throw NotEnoughMemory("null replicates of " + (sizes.empty() ? "this size (" + sizes_text(P, A, L) + ")" : sizes) +
                          " with the measures of " + std::to_string(N) + " of them need " +
                          (sizes.empty() ? "about " : "at least ") + platform::gibibytes(need) + " of memory; " +
                          room.what);
  }
}

// The null's plan for an observed network of these measures.
CompareResult plan_null(const analysis::NetworkMeasures& measured, const CompareRequest& request) {
  CompareResult result;
  result.observed = measured;
  result.alternative = request.alternative;
  RunPlan& plan = result.plan;
  plan.P = measured.P;
  plan.A = measured.A;
  // Without an L asked for, the replicates get as many links as the web has distinct pairs: 120
  // links over 100 pairs give L = 100, since repeats do not count.
  if (request.L) {
    plan.L = *request.L;
  } else if (measured.distinct_pairs > kMaxNode) {
    throw UsageError(request.name + ": more distinct links than L can hold");
  } else {
    plan.L = static_cast<std::int32_t>(measured.distinct_pairs);
  }
  plan.flavour = request.flavour;
  // The sizes the assembly model can grow; the standard models keep the
  // observed web's own.
  if (asks(request, NullChoice::assembly))
    if (const auto refusal = refuse_sizes(plan.P, plan.A, plan.L, plan.flavour))
      throw UsageError(request.name + ": " + *refusal);
  // compare_view has already made this check with an estimate of L. It is repeated because L is
  // now exact, and with nothing added because the observed network is already measured.
  refuse_without_memory(plan.P, plan.A, plan.L, request.replicates, 0, {}, request.null_models.size());
  // compare's jobs rule, the same for every face (the pipeline chooses
  // again, by the same rule).
  const JobsChoice jobs = choose_jobs(JobsRule{.asked = request.jobs, .light = true}, plan.P, plan.A, plan.L);
  if (jobs.refusal) throw NotEnoughMemory(*jobs.refusal);
  plan.jobs = jobs.jobs;
  // The seed is kept in the result even when the clock supplied it, so that null_command can name
  // it and the replicates can be made again.
  result.seed_from_clock = !request.seed;
  result.seed = request.seed ? *request.seed : wall_clock_seconds();
  // The plan spans 1 to N even when the request is for a shard. The range is applied where
  // replicates are made, and merge_shards needs N here to tell whether the shards are complete.
  plan.first = 1;
  plan.last = request.replicates;
  plan.seed_with(result.seed);
  return result;
}

// Grows and measures the assembly null's replicates into `comparison`,
// with the kept folder and, in the one-null form, the --null rows: the
// plain run's request to the one pipeline.
void grow_null(const CompareResult& result, analysis::NullComparison& comparison, const analysis::MeasureList& measures,
               const CompareRequest& request, const std::filesystem::path& summary) {
  // `summary` is empty unless the assembly null is the sole model; with several models
  // compare_nulls writes the rows of them all into one table.
  const RunPlan& plan = result.plan;
  RunRequest null_run;
  null_run.P = plan.P;
  null_run.A = plan.A;
  null_run.L = plan.L;
  null_run.flavour = plan.flavour;
  null_run.replicates = plan.last;
  null_run.range = request.range.value_or(ReplicateRange{1, plan.last});
  null_run.seeded(result.seed);
  null_run.folder = request.keep;
  null_run.summary = summary;  // the rows of the plain run's --summary
  null_run.jobs = JobsRule{.asked = request.jobs, .light = true};
  null_run.quiet = request.console == nullptr;
  null_run.transcript = false;
  null_run.catch_signals = request.catch_signals;
  null_run.networks_word = "null replicates";
  null_run.goes_on = "no table: the comparison needs all " + std::to_string(null_run.range.size()) + " null replicates";
  // The pipeline needs a console even when the caller gave none, so its output goes into a string
  // that is dropped on return.
  std::ostringstream silent;
  Console quiet{std::cin, silent, silent};
  NullSink sink(comparison, measures, nullptr, request.committed);
  Sink* sinks[] = {&sink};
  const int status = run::run(null_run, request.console ? *request.console : quiet, sinks);
  // A stopped run returns 128 plus the signal number, so 130 means signal 2, SIGINT. The last
  // replicate follows from how many were measured: 7 of a range that starts at 51 gives 50 + 7 =
  // 57. The status becomes an exception so that compare_nulls handles a stop of any model alike.
  if (status != kOk)
    throw Stopped(status - 128, null_run.range.first - 1 + static_cast<std::int32_t>(comparison.replicates()));
}

// A network without links is nothing to compare; what its sizes lack, if
// anything, says why.
[[noreturn]] void refuse_no_links(std::int64_t P, std::int64_t A, const CompareRequest& request) {
  std::string message = request.name + ": the network has no links, so there is nothing to compare";
  // refuse_sizes takes 32-bit sizes, so its reason is added just when both fit; a cast of larger
  // ones would make it judge other numbers.
  if (P <= kMaxNode && A <= kMaxNode) {
    const auto refusal = refuse_sizes(static_cast<std::int32_t>(P), static_cast<std::int32_t>(A),
                                      request.L.value_or(0), request.flavour);
    if (refusal) message += "; " + *refusal;
  }
  throw UsageError(message);
}

// The 0/1 pattern of a network: each customer's distinct suppliers, in
// increasing order.
analysis::EdgeList pattern_of(const analysis::NetworkView& view) {
  const analysis::CountWeb binary = analysis::binary_web(view);
  analysis::EdgeList e;
  e.P = view.P;
  e.A = view.A;
  e.offsets = binary.offsets;
  e.partners.reserve(binary.columns_of.size());
  // Customers are nodes 1 to P and suppliers follow them, while the web counts its columns from 0:
  // with P = 10, column 0 is node 11.
  for (const std::int32_t s : binary.columns_of) e.partners.push_back(view.P + 1 + s);
  return e;
}

// The values must stand in the order of measures.columns, since a NullComparison is built from
// both. The usual summary measures are taken from `measured` without computing them again; the web
// of counts is built just for measures that need it, and the others get a null pointer.
std::vector<std::optional<double>> observed_values(const analysis::NetworkView& view,
                                                   const analysis::NetworkMeasures& measured,
                                                   const analysis::MeasureList& measures) {
  if (measures.summary_columns) return analysis::compared_values(measured);
  const analysis::CountWeb counts = measures.needs_counts ? analysis::count_web(view) : analysis::CountWeb{};
  return measures.evaluate(view, measures.needs_counts ? &counts : nullptr);
}

// The models whose draws are 0/1 webs. They are compared with the pattern of the observed web, the
// other two with the web as read.
bool is_binary(NullChoice model) { return model != NullChoice::assembly && model != NullChoice::r2dtable; }

// A standard model's sampler of the observed web (its pattern for the
// binary models, its counts for r2dtable).
analysis::NullSampler sampler_of(NullChoice model, const analysis::NetworkView& observed, const CompareRequest& request,
                                 std::int64_t seed) {
  analysis::NullOptions options;
  options.seed = seed;
  options.burn_in = request.burn_in;
  options.thin = request.thin;
  // What the sampler refuses arrives as invalid_argument and is turned into a UsageError naming
  // the model, which matters when several were asked for.
  try {
    if (model == NullChoice::r2dtable)
      return analysis::NullSampler(analysis::NullModel::r2dtable, analysis::count_table(observed), options);
    return analysis::NullSampler(standard_model(model), observed, options);
  } catch (const std::invalid_argument& e) {
    throw UsageError(request.name + ": null model " + std::string(null_choice_name(model)) + ": " + e.what());
  }
}

}  // namespace

// Just the file name of `name` is shown, so "data/web.csv" appears as "web.csv". L is given in the
// one-null form alone: it is the size of the assembly null's replicates and need not hold for the
// standard models.
std::string picture_title(const CompareResult& result, std::string_view name) {
  const std::string web = std::filesystem::path(name).filename().string();
  const RunPlan& plan = result.plan;
  if (result.one_null_form())
    return "Null model for " + web + ": " + sizes_text(plan.P, plan.A, plan.L) + ", N = " + std::to_string(plan.last) +
           " replicates";
  return "Null models for " + web + ": P = " + std::to_string(plan.P) + ", A = " + std::to_string(plan.A) +
         ", N = " + std::to_string(plan.last) + " replicates each (" +
         std::string(analysis::alternative_name(result.alternative)) + ")";
}

namespace {

// Every null model of the request in its order, into `result`, with the
// outputs that come after all of them (the picture, the --null rows of
// several models).
void compare_nulls(CompareResult& result, const analysis::NetworkView& observed, const analysis::MeasureList& measures,
                   const CompareRequest& request) {
  const RunPlan& plan = result.plan;
  // Sampled before anything is written, so that refused options leave
  // nothing behind.
  std::vector<std::optional<analysis::NullSampler>> samplers;
  for (const NullChoice model : request.null_models) {
    if (model == NullChoice::assembly) {
      // An empty slot keeps the samplers at the same index as null_models and result.comparisons,
      // which the loop below reads side by side.
      samplers.emplace_back();
      continue;
    }
    samplers.emplace_back(sampler_of(model, observed, request, result.seed));
  }
  const bool one_form = only_assembly(request);
  const ReplicateRange range = request.range.value_or(ReplicateRange{1, plan.last});
  try {
    // The outputs' temporaries first, so that a name that cannot be
    // written fails before the kept folder is touched or anything drawn
    // (the pipeline opens its own outputs before that, too).
    std::optional<OutputFile> picture, rows;
    if (!request.picture.empty()) picture.emplace(request.picture);
    // In the one-null form the pipeline writes this file as its summary; opening it here too would
    // give one path two writers.
    if (!one_form && !request.null_rows.empty()) rows.emplace(request.null_rows);
    // Made before the first model, because it notices requests that come after its making. A stop
    // asked for while one model runs is therefore still seen when the next one is sampled.
    const StopOnRequest stop;
    // Declared outside the try so that the handler can tell which model was interrupted.
    std::size_t at = 0;
    try {
      for (; at < request.null_models.size(); ++at) {
        ModelComparison& c = result.comparisons[at];
        if (c.model == NullChoice::assembly) {
          grow_null(result, c.comparison, measures, request, one_form ? request.null_rows : std::filesystem::path());
          continue;
        }
        // Lives for one standard model at a time. The assembly null gets catch_signals through its
        // run request instead, so the handlers are not installed here around the pipeline.
        std::optional<StopOnSignals> signals;
        if (request.catch_signals) signals.emplace();
        sample_standard_null(*samplers[at], range.first, range.last, plan.jobs, measures, c.comparison,
                             request.committed, &stop);
        // Catches a stop that came too late to interrupt the sampling. Without it the next model
        // or the picture would still be started; the replicates of this one are complete, hence
        // range.last.
        if (stop.requested()) throw Stopped(stop.signal(), range.last);
      }
    } catch (const Stopped& e) {
      // The rows of the replicates done, whole, as a run's summary keeps them.
      if (rows) {
        rows->out().append(analysis::null_values_csv(result.named(), range.first));
        rows->commit();
      }
      // A stop in the assembly null is left out, since grow_null gives the pipeline its own
      // closing words for that case.
      if (at < request.null_models.size() && request.null_models[at] != NullChoice::assembly && request.console)
        request.console->err << "vandrel: " << signal_name(e.signal()) << " received: stopped after replicate "
                             << e.last() << " of null model " << null_choice_name(request.null_models[at])
                             << "; no table: the comparison needs all " << range.size()
                             << " replicates of every null model\n"
                             << std::flush;
      // Leaves before the picture is committed, so no picture is made from part of the replicates.
      throw;
    }
    if (rows) {
      rows->out().append(analysis::null_values_csv(result.named(), range.first));
      rows->commit();
    }
    if (picture) {
      const std::string title = picture_title(result, request.name);
      picture->out().append(result.one_null_form() ? analysis::comparison_svg(result.comparisons.front().comparison, title)
                                     : analysis::comparisons_svg(result.named(), title, result.alternative));
      picture->commit();
    }
  } catch (const Stopped&) {
    throw;
  } catch (const UsageError&) {
    throw;
  } catch (...) {
    // Stopped and UsageError have passed unchanged through the handlers above, which must stay
    // ahead of this one. Other failures go to rethrow_run_failure, with the words for running out
    // of memory at this size.
    rethrow_run_failure("not enough memory for null replicates of this size (" + sizes_text(plan.P, plan.A, plan.L) +
                        ")");
  }
}

// The common path of the three entries, which must have run check_request and the output checks.
// The cheap refusals come first, then the measuring, then the plan, and replicates are made last.
CompareResult compare_view(const analysis::NetworkView& observed, const CompareRequest& request) {
  if (observed.links() == 0) refuse_no_links(observed.P, observed.A, request);
  // The distinct pairs are unknown until the network is measured, so the number of links, which
  // cannot be smaller, stands in for L here.
  refuse_without_memory(observed.P, observed.A, request.L.value_or(std::min(observed.links(), kMaxNode)),
                        request.replicates, measuring_bytes(observed.links(), observed.A), {},
                        request.null_models.size());
  CompareResult result = plan_null(analysis::measure(observed), request);
  if (asks(request, NullChoice::r2dtable) && result.observed.repeated_links == 0)
    throw UsageError(request.name +
                     ": null model r2dtable draws tables of counts, and every pair of this web is linked once (a "
                     "0/1 web); give a web of counts (a matrix of counts read with counts, or repeated links)");
  const analysis::MeasureList measures = request.measures ? *request.measures : analysis::compared_default();
  const std::vector<std::optional<double>> as_read = observed_values(observed, result.observed, measures);
  // Without repeated links the web is its own pattern, and the copy saves measuring it twice.
  // Otherwise the pattern is measured separately, with a pair linked three times counted once.
  std::vector<std::optional<double>> as_pattern = as_read;
  if (result.observed.repeated_links > 0) {
    const analysis::EdgeList pattern = pattern_of(observed);
    as_pattern = observed_values(pattern.view(), analysis::measure(pattern.view()), measures);
  }
  for (const NullChoice model : request.null_models) {
    // Binary models are set against the pattern's values; against the web as read, repeated links
    // alone could look like a departure from the null. The two zeros are burn-in and thin, which
    // just curveball fills in.
    ModelComparison c{model, analysis::NullComparison(measures.columns, is_binary(model) ? as_pattern : as_read), 0, 0};
    if (model == NullChoice::curveball) {
      c.burn_in = request.burn_in.value_or(analysis::curveball_burn_in(result.plan.P));
      c.thin = request.thin.value_or(analysis::curveball_thin(result.plan.P));
    }
    result.comparisons.push_back(std::move(c));
  }
  // Tells the caller the seed, given or taken from the clock, before the first replicate is made.
  if (request.planned) request.planned(result.seed);
  compare_nulls(result, observed, measures, request);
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
  // Added in 64 bits, because two valid 32-bit sizes such as 2000000000 and 1000000000 would
  // overflow an int32 sum.
  if (std::int64_t{P} + A > kMaxNode) throw UsageError("P + A may be at most " + std::to_string(kMaxNode));
  // Supplier node numbers move up with P.
  for (auto& s : e.partners) s += P - e.P;
  // Repeating the last offset gives the added customers empty ranges: offsets 0, 2, 5, 6 of three
  // customers become 0, 2, 5, 6, 6, 6 for five.
  e.offsets.resize(static_cast<std::size_t>(P) + 1, e.offsets.back());
  // The added nodes need labels too, so that names and nodes stay in step. Going from 3 to 5
  // customers adds "(unlinked 4)" and "(unlinked 5)".
  for (std::int32_t i = e.P + 1; i <= P; ++i) o.customers.push_back("(unlinked " + std::to_string(i) + ")");
  for (std::int32_t s = e.A + 1; s <= A; ++s) o.suppliers.push_back("(unlinked " + std::to_string(s) + ")");
  // Set last, since the steps above work from the old sizes. With P going from 3 to 5, the first
  // supplier moves from node 4 to node 6 by the difference P - e.P, which would be 0 if e.P were
  // already updated.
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
                          analysis::network_bytes(*request.P, 0), std::to_string(*request.P) + " customers",
                          request.null_models.size());
  return guarded(request, [&] {
    FileComparison out;
    // The network is kept in the returned value along with the result, so the caller still has its
    // labels; the view used next points into it.
    out.observed = read_compared(path, read, request);
    out.result = compare_view(out.observed.network.view(), request);
    return out;
  });
}

analysis::ObservedNetwork read_compared(const std::filesystem::path& path, analysis::ReadOptions read,
                                        const CompareRequest& request) {
  return guarded(request, [&] {
    // The sizes and the counts setting of the request replace whatever the caller put into `read`,
    // so reader and comparison cannot disagree.
    read.P = request.P;
    read.A = request.A;
    read.counts = request.counts;
    analysis::ObservedNetwork observed;
    try {
      observed = analysis::read_observed(path, read);
    } catch (const analysis::EdgeListError& e) {
      throw UsageError(e.what());
    }
    widen(observed, request);
    return observed;
  });
}

CompareResult compare_network(const analysis::NetworkView& observed, const CompareRequest& request) {
  check_request(request);
  check_compare_outputs(request, {});
  try {
    // Checked before anything walks through the view, so that a malformed one ends as a UsageError
    // naming the request.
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
    // Gives the totals without building the network, so the memory check below can refuse before
    // that allocation. request.name is passed in, which is why the message is not prefixed again.
    totals = analysis::check_cells(observed, request.counts, request.name);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  if (totals.links == 0) refuse_no_links(observed.rows, observed.columns, request);
  refuse_without_memory(observed.rows, observed.columns, request.L.value_or(std::min(totals.cells, kMaxNode)),
                        request.replicates,
                        analysis::network_bytes(observed.rows, totals.links) +
                            measuring_bytes(totals.links, observed.columns),
                        {}, request.null_models.size());
  return guarded(request, [&] {
    const analysis::EdgeList network = analysis::network_of_cells(observed, request.counts, request.name);
    return compare_view(network.view(), request);
  });
}

namespace {

// Whether two shards can be parts of one comparison. Their ranges are left out, as these must
// differ, and so is the number of jobs, which may vary between machines. Observed values are
// compared exactly, without a tolerance. The sizes are matched first so that the loop can index
// both lists.
bool same_call(const CompareResult& a, const CompareResult& b) {
  if (a.seed != b.seed || a.alternative != b.alternative || a.plan.P != b.plan.P || a.plan.A != b.plan.A ||
      a.plan.L != b.plan.L || a.plan.flavour != b.plan.flavour || a.plan.last != b.plan.last ||
      a.comparisons.size() != b.comparisons.size())
    return false;
  for (std::size_t m = 0; m < a.comparisons.size(); ++m) {
    const ModelComparison &x = a.comparisons[m], &y = b.comparisons[m];
    const auto ox = x.comparison.observed_values(), oy = y.comparison.observed_values();
    if (x.model != y.model || x.burn_in != y.burn_in || x.thin != y.thin ||
        x.comparison.columns() != y.comparison.columns() || !std::equal(ox.begin(), ox.end(), oy.begin(), oy.end()))
      return false;
  }
  return true;
}

}  // namespace

CompareResult merge_shards(std::vector<CompareShard> shards) {
  if (shards.empty()) throw UsageError("merge: no shards to merge");
  std::sort(shards.begin(), shards.end(),
            [](const CompareShard& a, const CompareShard& b) { return a.range.first < b.range.first; });
  // Refers into the first shard, so it must not be read after that shard's result is moved from
  // below.
  const CompareResult& call = shards.front().result;
  std::int32_t next = 1;  // the first replicate no shard before has held
  for (const CompareShard& s : shards) {
    if (!same_call(call, s.result)) throw UsageError("merge: the shards are of different compare calls");
    // With the shards sorted, the first replicate must be exactly `next`. If 51 is due, a shard
    // starting at 61 leaves 51 to 60 missing, and one starting at 40 repeats replicate 40.
    if (s.range.first != next)
      throw UsageError(s.range.first > next ? "merge: replicates " + std::to_string(next) + " to " +
                                                  std::to_string(s.range.first - 1) + " are in no shard"
                                            : "merge: replicate " + std::to_string(s.range.first) +
                                                  " is in more than one shard");
    // A shard can claim a range and hold fewer rows, for instance after a stop; merging it would
    // shift the rows of the shards behind it.
    for (const ModelComparison& c : s.result.comparisons)
      if (c.comparison.replicates() != s.range.size())
        throw UsageError("merge: the shard of replicates " + std::to_string(s.range.first) + " to " +
                         std::to_string(s.range.last) + " holds " + std::to_string(c.comparison.replicates()) +
                         " of null model " + std::string(null_choice_name(c.model)));
    next = s.range.last + 1;
  }
  // Finds shards missing at the end. For N = 100, shards 1 to 50 and 51 to 100 take `next` from 1
  // to 51 to 101, which is N + 1.
  if (next != call.plan.last + 1)
    throw UsageError("merge: replicates " + std::to_string(next) + " to " + std::to_string(call.plan.last) +
                     " are in no shard");
  CompareResult whole = std::move(shards.front().result);
  std::vector<std::optional<double>> row;
  // Starts at 1 because the first shard has become `whole`. Appending in sorted order keeps the
  // rows in replicate order.
  for (std::size_t s = 1; s < shards.size(); ++s)
    for (std::size_t m = 0; m < whole.comparisons.size(); ++m) {
      const analysis::NullComparison& part = shards[s].result.comparisons[m].comparison;
      analysis::NullComparison& into = whole.comparisons[m].comparison;
      for (std::int64_t r = 0; r < part.replicates(); ++r) {
        row.clear();
        // Values are stored by column but added by replicate, so each row is gathered across the
        // columns first.
        for (std::size_t k = 0; k < part.columns().size(); ++k)
          row.push_back(part.values(k)[static_cast<std::size_t>(r)]);
        into.add(row);
      }
    }
  return whole;
}

// These words serve both for output and, through parse_null_choice, for input, so changing one
// changes what users must type. The views refer to string literals and stay valid.
std::string_view null_choice_name(NullChoice choice) {
  switch (choice) {
    case NullChoice::assembly: return "assembly";
    case NullChoice::r00: return "r00";
    case NullChoice::r0: return "r0";
    case NullChoice::c0: return "c0";
    case NullChoice::curveball: return "curveball";
    case NullChoice::r2dtable: break;
  }
  return "r2dtable";
}

// The match is exact: "Curveball" or a word with a space around it gives nullopt.
std::optional<NullChoice> parse_null_choice(std::string_view word) {
  for (const NullChoice c : kChoices)
    if (null_choice_name(c) == word) return c;
  return std::nullopt;
}

// Cuts one word off the front per turn: "r00,c0" yields r00, leaves "c0", and ends when no comma
// remains. An empty list or a trailing comma produces an empty word, which is refused as unknown,
// so the result is never empty.
std::vector<NullChoice> parse_null_choices(std::string_view list) {
  std::vector<NullChoice> out;
  while (true) {
    const auto comma = list.find(',');
    const std::string_view word = list.substr(0, comma);
    const auto choice = parse_null_choice(word);
    if (!choice)
      throw UsageError("null model: unknown \"" + std::string(word) + "\"; expected one or several of " +
                       known_choices());
    if (std::find(out.begin(), out.end(), *choice) != out.end())
      throw UsageError("null model: " + std::string(word) + " asked for twice");
    out.push_back(*choice);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// The reference points into this result and is valid as long as its comparisons are neither moved
// nor destroyed.
const analysis::NullComparison& CompareResult::of(NullChoice model) const {
  for (const ModelComparison& c : comparisons)
    if (c.model == model) return c.comparison;
  throw std::out_of_range("null model " + std::string(null_choice_name(model)) + " was not asked for");
}

// The entries hold pointers into `comparisons`, so the list must be used before this result goes
// away or that vector changes.
std::vector<analysis::NamedComparison> CompareResult::named() const {
  std::vector<analysis::NamedComparison> out;
  for (const ModelComparison& c : comparisons) out.push_back({null_choice_name(c.model), &c.comparison});
  return out;
}

// Decides between the single picture and title and those for several models. A one-sided
// alternative takes the latter even with the assembly null alone, since that title states the
// alternative.
bool CompareResult::one_null_form() const {
  return comparisons.size() == 1 && comparisons.front().model == NullChoice::assembly &&
         alternative == analysis::Alternative::two_sided;
}

// The plain run that grows the same assembly replicates, such as "vandrel -P 10 -A 8 -L 40 --seed
// 7 -n 100". It names all N replicates even for a shard's result, and the C library flavour just
// when it is not gnu.
std::string null_command(const CompareResult& result) {
  const RunPlan& plan = result.plan;
  return "vandrel -P " + std::to_string(plan.P) + " -A " + std::to_string(plan.A) + " -L " + std::to_string(plan.L) +
         " --seed " + std::to_string(result.seed) + " -n " + std::to_string(plan.last) +
         (plan.flavour == LibcFlavour::gnu ? "" : " --libc windows");
}

}  // namespace vandrel::run
