// grow(): a run of the engine whose replicates become incidence matrices.
//
// The plan is the command line's for the same arguments: x starts where
// seeding from calendar second T puts it in a fresh process
// (stream_start), whatever earlier runs of this R session did, and each
// replicate's clock is T (a seed) or the wall clock as it starts.
//
// No R object is touched while the engine's threads run: dense matrices
// are allocated before the run and filled on the worker that assembled
// the network (zeroing and filling a P x A block costs as much as the
// assembly itself, so it belongs in parallel), sparse ones are compressed
// there and become R objects after the run, as do all attributes. The
// committing thread only checks for an interrupt, which stops the run
// like any error of a sink.

#include <Rcpp.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "vandrel/app/src/policy.hpp"
#include "vandrel/simulation/engine.hpp"
#include "webs.hpp"

using namespace vandrel;

namespace {

struct Grown {
  ReplicateStats stats;
  std::int32_t r = 0;
  std::vector<std::int32_t> partners;
  r::Columns columns;  // sparse only
};

class WebSink final : public Sink {
 public:
  WebSink(std::int32_t first, std::int32_t P, std::int32_t A, std::vector<int*> cells)
      : first_(first), P_(P), A_(A), cells_(std::move(cells)) {}

  void assembled(const Replicate& rep) override {
    Grown m;
    m.r = rep.r;
    m.stats = rep.stats;
    m.partners.assign(rep.partners.begin(), rep.partners.end());
    if (cells_.empty()) {
      m.columns = r::compress_columns(P_, A_, rep.offsets, rep.partners);
    } else {
      int* cells = cells_[static_cast<std::size_t>(rep.r - first_)];
      std::memset(cells, 0, sizeof(int) * static_cast<std::size_t>(P_) * static_cast<std::size_t>(A_));
      r::fill_counts(P_, rep.offsets, rep.partners, cells);
    }
    std::lock_guard lock(mutex_);
    waiting_.insert_or_assign(rep.r, std::move(m));
  }

  void commit(const Replicate& rep) override {
    if (rep.made != Made::assembled) return;
    {
      std::lock_guard lock(mutex_);
      auto it = waiting_.find(rep.r);
      done_.push_back(std::move(it->second));
      waiting_.erase(it);
    }
    Rcpp::checkUserInterrupt();
  }

  std::vector<Grown>& done() { return done_; }

 private:
  std::int32_t first_, P_, A_;
  std::vector<int*> cells_;
  std::mutex mutex_;
  std::map<std::int32_t, Grown> waiting_;
  std::vector<Grown> done_;
};

SEXP allocate_matrix(std::int32_t P, std::int32_t A) {
  return Rcpp::unwindProtect([&] { return Rf_allocMatrix(INTSXP, P, A); });
}

void set(SEXP x, const char* name, SEXP value) { Rf_setAttrib(x, Rf_install(name), value); }

}  // namespace

// [[Rcpp::export]]
Rcpp::List cpp_grow(int P, int A, int L, int first, int last, SEXP seed,
                    std::string libc, double jobs, bool sparse) {
  const LibcFlavour flavour = libc == "windows" ? LibcFlavour::windows : LibcFlavour::gnu;
  if (const auto refusal = app::refuse_sizes(P, A, L, flavour)) throw std::invalid_argument(*refusal);
  const app::JobsChoice choice = app::choose_jobs(static_cast<unsigned>(jobs), P, A, L);
  if (choice.refusal) throw std::runtime_error(*choice.refusal);

  RunPlan plan;
  plan.P = P;
  plan.A = A;
  plan.L = L;
  plan.flavour = flavour;
  plan.first = first;
  plan.last = last;
  plan.jobs = choice.jobs;
  if (!Rf_isNull(seed)) {
    const auto T = static_cast<std::int64_t>(Rcpp::as<double>(seed));
    plan.start = stream_start(T);
    plan.clock = pinned_clock(T);
  } else {
    plan.start = stream_start(wall_clock_seconds());
    plan.clock = wall_clock_seconds;
  }

  const auto n = static_cast<R_xlen_t>(last - first + 1);
  Rcpp::List out(n);
  std::vector<int*> cells;
  if (!sparse) {
    for (R_xlen_t k = 0; k < n; ++k) {
      SEXP m = allocate_matrix(P, A);
      out[k] = m;
      cells.push_back(INTEGER(m));
    }
  }
  WebSink sink(first, P, A, std::move(cells));
  Sink* sinks[] = {&sink};
  try {
    run(plan, sinks);
  } catch (const RunRefused& e) {
    throw std::invalid_argument(std::string(e.what()) + "; use libc = \"gnu\" for this size");
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("not enough memory for networks of this size (P = " + std::to_string(P) +
                             ", A = " + std::to_string(A) + ", L = " + std::to_string(L) + ")");
  }

  const Rcpp::List names = r::node_dimnames(P, A);
  std::vector<Grown>& done = sink.done();
  for (R_xlen_t k = 0; k < n; ++k) {
    const Grown& m = done[static_cast<std::size_t>(k)];
    SEXP web;
    if (sparse) {
      out[k] = r::sparse_web(P, A, m.columns, m.partners, names);
      web = out[k];
    } else {
      web = out[k];
      set(web, "dimnames", names);
      set(web, "partners", r::partners_vector(m.partners));
    }
    set(web, "replicate", Rcpp::wrap(m.r));
    set(web, "clock", Rcpp::wrap(static_cast<double>(m.stats.clock)));
    set(web, "libc_seed", Rcpp::wrap(static_cast<double>(m.stats.libc_seed)));
    set(web, "capped", Rcpp::wrap(m.stats.capped));
    set(web, "new_supplier_share",
        Rcpp::wrap(m.stats.link_steps > 0
                       ? static_cast<double>(m.stats.new_supplier_steps) / static_cast<double>(m.stats.link_steps)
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
  plan.jobs = app::choose_jobs(static_cast<unsigned>(jobs), P, A, L).jobs;
  plan.start = stream_start(static_cast<std::int64_t>(seed));
  plan.clock = pinned_clock(static_cast<std::int64_t>(seed));
  std::vector<Network> kept;
  NetworkSink sink([&kept](Network&& n) { kept.push_back(std::move(n)); });
  Sink* sinks[] = {&sink};
  const auto start = std::chrono::steady_clock::now();
  run(plan, sinks);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
