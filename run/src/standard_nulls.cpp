/*
 * Measures the webs that a null sampler draws and adds the results to a comparison in replicate
 * order, whichever thread finishes first. sample_standard_null works through the range in batches:
 * on_threads spreads a batch over the threads, measure_web measures each web with buffers of its
 * thread's own, and the calling thread then joins the results. measure_null_web does the same
 * measuring for a single web.
 */
#include "standard_nulls.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace vandrel::run {

namespace {

// A table of counts as the network that repeats each link its count, and
// as the weighted web, both rebuilt in place for every replicate.
struct Scratch {
  // The partners of row i lie from offsets[i] up to offsets[i + 1], so there is one entry more
  // than there are rows.
  std::vector<std::int64_t> offsets;
  std::vector<std::int32_t> partners;
  analysis::CountWeb counts;
};

std::vector<std::optional<double>> measure_web(const analysis::NullWeb& web, const analysis::MeasureList& measures,
                                               Scratch& s) {
  analysis::NetworkView view = web.view();
  // A web without counts has each link once, and its own view serves as it is.
  const bool counted = !web.counts.empty();
  if (counted) {
    s.offsets.assign(1, 0);
    s.partners.clear();
    for (std::int32_t i = 0; i < web.P; ++i) {
      // Partners 7, 8, 9 with counts 2, 0, 1 become 7, 7, 9: a zero count drops the link.
      for (auto k = web.offsets[static_cast<std::size_t>(i)]; k < web.offsets[static_cast<std::size_t>(i) + 1]; ++k)
        s.partners.insert(s.partners.end(), static_cast<std::size_t>(web.counts[static_cast<std::size_t>(k)]),
                          web.partners[static_cast<std::size_t>(k)]);
      s.offsets.push_back(static_cast<std::int64_t>(s.partners.size()));
    }
    view = {web.P, web.A, s.offsets, s.partners};
  }
  // Takes precedence over needs_counts, which is not looked at in this case.
  if (measures.summary_columns) return analysis::compared_values(analysis::measure(view));
  if (!measures.needs_counts) return measures.evaluate(view, nullptr);
  analysis::CountWeb& c = s.counts;
  c.rows = web.P;
  c.columns = web.A;
  // The weighted web keeps the links as drawn, with the count as weight, and not the repeated ones
  // built above.
  c.offsets.assign(web.offsets.begin(), web.offsets.end());
  c.columns_of.resize(web.partners.size());
  c.weights.resize(web.partners.size());
  for (std::size_t k = 0; k < web.partners.size(); ++k) {
    // Partners are numbered from P + 1, columns from 0: with P = 10, partner 11 is column 0.
    c.columns_of[k] = web.partners[k] - web.P - 1;
    c.weights[k] = counted ? static_cast<double>(web.counts[k]) : 1.0;
  }
  return measures.evaluate(view, &c);
}

// Runs work(thread, next) on `jobs` threads, the calling one among them;
// the first exception leaves after every thread ended.
template <class Work>
void on_threads(unsigned jobs, Work&& work) {
  // Only the thread that first sets `failed` writes this, and it is read after the joins, so it
  // needs no lock.
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  // An exception that left a std::thread's function would end the process, so each is caught
  // inside its thread.
  const auto guarded = [&](unsigned t) {
    try {
      work(t);
    } catch (...) {
      if (!failed.exchange(true)) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  // `jobs` must be at least 1, or the subtraction wraps around.
  threads.reserve(jobs - 1);
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(guarded, t);
  guarded(0);
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::vector<std::optional<double>> measure_null_web(const analysis::NullWeb& web,
                                                    const analysis::MeasureList& measures) {
  Scratch s;
  return measure_web(web, measures, s);
}

void sample_standard_null(analysis::NullSampler& sampler, std::int32_t from, std::int32_t to, unsigned jobs,
                          const analysis::MeasureList& measures, analysis::NullComparison& into,
                          const std::function<void(std::int64_t)>& committed, const StopOnRequest* stop) {
  // No more threads than replicates: 8 jobs for 5 replicates become 5.
  jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(to - from + 1)));
  // A batch of replicates at a time: the threads draw (or measure) it,
  // then it joins in order on this thread, which also answers a stop.
  const std::int32_t batch = static_cast<std::int32_t>(std::max(64u, 16 * jobs));
  std::vector<analysis::NullSampler> samplers;
  std::vector<Scratch> scratch(jobs);
  // A chain's batch is drawn ahead and needs a web for each replicate; otherwise each thread
  // reuses one, measuring it right after the draw.
  std::vector<analysis::NullWeb> webs(sampler.is_chain() ? static_cast<std::size_t>(batch) : jobs);
  if (!sampler.is_chain())
    for (unsigned t = 0; t < jobs; ++t) samplers.push_back(sampler);  // each copy draws the same replicates
  std::vector<std::vector<std::optional<double>>> measured(static_cast<std::size_t>(batch));
  for (std::int32_t first = from; first <= to; first += batch) {
    const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{first} + batch - 1, to));
    const auto count = static_cast<std::size_t>(last - first + 1);
    // Finished before the threads start, which then only read these webs.
    if (sampler.is_chain())
      for (std::size_t k = 0; k < count; ++k) sampler.draw(first + static_cast<std::int64_t>(k), webs[k]);
    std::atomic<std::size_t> next{0};
    on_threads(jobs, [&](unsigned t) {
      // fetch_add gives each k to one thread, so no two threads write the same measured[k].
      for (std::size_t k; (k = next.fetch_add(1)) < count;) {
        analysis::NullWeb* web = &webs[t];
        if (sampler.is_chain()) web = &webs[k];
        else samplers[t].draw(first + static_cast<std::int64_t>(k), *web);
        measured[k] = measure_web(*web, measures, scratch[t]);
      }
    });
    for (std::size_t k = 0; k < count; ++k) {
      into.add(measured[k]);
      if (committed) committed(into.replicates());
    }
    // Asked only between batches. A request during the last batch changes nothing, as all
    // replicates have joined by then.
    if (stop && stop->requested() && last < to) throw Stopped(stop->signal(), last);
  }
}

}  // namespace vandrel::run
