// grow(): a run of the engine whose replicates become incidence matrices.
//
// The plan is the command line's for the same arguments: x starts where
// seeding from calendar second T puts it in a fresh process
// (stream_start), whatever earlier runs of this R session did, and each
// replicate's clock is T (a seed) or the wall clock as it starts.
//
// No R object is touched while the engine's threads run: the worker that
// assembled a network keeps its links (and, for a sparse matrix, its
// compressed columns), and the networks become R objects after the run.
// Dense matrices are the compact ones of compact_web.hpp, whose cells are
// filled when R first reads them. The committing thread only checks for
// an interrupt, which goes to the library's stop hook (run/stop.hpp): the
// run stops after the replicate, and R sees the interrupt.

#include <Rcpp.h>

#include <chrono>
#include <map>
#include <mutex>
#include <csignal>
#include <stdexcept>

#include "vandrel/run/policy.hpp"
#include "vandrel/run/request.hpp"
#include "vandrel/run/stop.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"
#include "webs.hpp"

using namespace vandrel;

namespace {

struct Grown {
  std::int32_t r = 0;
  ReplicateStats stats;
  analysis::EdgeList links;  // the links, in the order they were made (offsets: dense only)
  r::Columns columns;        // sparse only
};

class WebSink final : public Sink {
 public:
  WebSink(std::int32_t P, std::int32_t A, bool sparse) : P_(P), A_(A), sparse_(sparse) {}

  void assembled(const Replicate& rep) override {
    Grown g;
    g.r = rep.r;
    g.stats = rep.stats;
    g.links.P = P_;
    g.links.A = A_;
    g.links.partners.assign(rep.partners.begin(), rep.partners.end());
    if (sparse_) {
      g.columns = r::compress_columns(P_, A_, rep.offsets, rep.partners);
    } else {
      g.links.offsets.assign(rep.offsets.begin(), rep.offsets.end());
    }
    waiting_.put(rep.r, std::move(g));
  }

  void commit(const Replicate& rep) override {
    if (rep.made != Made::assembled) return;
    done_.push_back(waiting_.take(rep.r));
    // An interrupt (or R's time limit) goes to the library's stop hook: the
    // run stops after this replicate, as the command line's runs stop.
    try {
      Rcpp::checkUserInterrupt();
    } catch (const Rcpp::internal::InterruptedException&) {
      run::request_stop(SIGINT);
    }
  }

  std::vector<Grown>& done() { return done_; }

 private:
  std::int32_t P_, A_;
  bool sparse_;
  HeldByReplicate<Grown> waiting_;
  std::vector<Grown> done_;
};

void set(SEXP x, const char* name, SEXP value) { Rf_setAttrib(x, Rf_install(name), value); }

}  // namespace

// [[Rcpp::export]]
Rcpp::List cpp_grow(int P, int A, int L, int first, int last, SEXP seed,
                    std::string libc, double jobs, bool sparse) {
  const LibcFlavour flavour = libc == "windows" ? LibcFlavour::windows : LibcFlavour::gnu;
  if (const auto refusal = run::refuse_sizes(P, A, L, flavour)) throw std::invalid_argument(*refusal);
  if (!sparse) r::check_dense_size(P, A);
  // The jobs rule of every face (the SLURM task's CPUs included).
  const run::JobsChoice choice = run::choose_jobs(run::JobsRule{.asked = static_cast<unsigned>(jobs)}, P, A, L);
  if (choice.refusal) throw std::runtime_error(*choice.refusal);

  // The stream as every face means it: with a seed the clock pinned at T;
  // without one x seeded from the clock now, and every replicate reading
  // the clock when it starts.
  run::RunRequest request;
  request.P = P;
  request.A = A;
  request.L = L;
  request.flavour = flavour;
  request.replicates = last;
  request.range = {first, last};
  if (!Rf_isNull(seed)) request.seeded(static_cast<std::int64_t>(Rcpp::as<double>(seed)));
  else request.unseeded();
  const RunPlan plan = request.plan(choice.jobs);

  WebSink sink(P, A, sparse);
  run::StopOnRequest stop(first);
  Sink* sinks[] = {&sink, &stop};
  try {
    run_replicates(plan, sinks);
  } catch (const run::Stopped&) {
    throw Rcpp::internal::InterruptedException();
  } catch (const RunRefused& e) {
    throw std::invalid_argument(std::string(e.what()) + "; use libc = \"gnu\" for this size");
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("not enough memory for networks of this size (P = " + std::to_string(P) +
                             ", A = " + std::to_string(A) + ", L = " + std::to_string(L) + ")");
  }

  const Rcpp::List names = r::node_dimnames(P, A);
  std::vector<Grown>& done = sink.done();
  Rcpp::List out(static_cast<R_xlen_t>(done.size()));
  for (std::size_t k = 0; k < done.size(); ++k) {
    Grown& g = done[k];
    const R_xlen_t at = static_cast<R_xlen_t>(k);
    out[at] = sparse ? r::sparse_web(P, A, g.columns, g.links.partners, names)
                     : r::dense_web(std::move(g.links), names);
    SEXP web = out[at];
    set(web, "replicate", Rcpp::wrap(g.r));
    set(web, "clock", Rcpp::wrap(static_cast<double>(g.stats.clock)));
    set(web, "libc_seed", Rcpp::wrap(static_cast<double>(g.stats.libc_seed)));
    set(web, "capped", Rcpp::wrap(g.stats.capped));
    set(web, "new_supplier_share",
        Rcpp::wrap(g.stats.link_steps > 0
                       ? static_cast<double>(g.stats.new_supplier_steps) / static_cast<double>(g.stats.link_steps)
                       : NA_REAL));
  }
  return out;
}

// The same plan into the engine's own in-memory sink, timed: what the
// package's conversion to R objects is measured against.
// [[Rcpp::export]]
double cpp_engine_seconds(int P, int A, int L, int replicates, double seed, double jobs) {
  RunPlan plan;
  plan.P = P;
  plan.A = A;
  plan.L = L;
  plan.last = replicates;
  plan.jobs = run::choose_jobs(run::JobsRule{.asked = static_cast<unsigned>(jobs)}, P, A, L).jobs;
  plan.seed_with(static_cast<std::int64_t>(seed));
  std::vector<Network> kept;
  NetworkSink sink([&kept](Network&& n) { kept.push_back(std::move(n)); });
  Sink* sinks[] = {&sink};
  const auto start = std::chrono::steady_clock::now();
  run_replicates(plan, sinks);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
