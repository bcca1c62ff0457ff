// grow(): a run of the engine whose replicates become incidence matrices.
//
// The plan is the command line's for the same arguments: x starts where
// seeding from calendar second T puts it in a fresh process
// (stream_start), whatever earlier runs of this R session did, and each
// replicate's clock is T (a seed) or the wall clock as it starts.
//
// No R object is touched while the engine's threads run: the worker that
// assembled a network keeps its links and lays out the memory of its R
// vectors (vector_memory.hpp): a dense matrix's cells, when the whole
// run's cells fit the memory well (otherwise they are filled when R first
// reads them, compact_web.hpp), or a sparse one's compressed columns. A
// run of one job assembles on R's thread, and a thread of its own lays
// the vectors out beside it. The networks become R objects over that
// memory after the run. The committing thread only checks for an
// interrupt, which goes to the library's stop hook (run/stop.hpp): the
// run stops after the replicate, and R sees the interrupt.

#include <Rcpp.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "compact_web.hpp"
#include "vandrel/platform/memory_limit.hpp"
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
  analysis::EdgeList links;  // the links, in the order they were made (sparse: until laid out)
  r::Block cells;            // dense, when the run fills them
  r::Columns columns;        // sparse
};

enum class Form { lazy, filled, sparse };

// The R vectors' memory of one replicate.
void lay_out(Grown& g, Form form) {
  const analysis::EdgeList& e = g.links;
  if (form == Form::filled) {
    g.cells = r::block_for(INTSXP, static_cast<R_xlen_t>(e.P) * e.A, true);
    r::fill_cells(g.cells.data<int>(), true, e.P, e.A, e.offsets, e.partners);
  } else if (form == Form::sparse) {
    g.columns = r::compress_columns(e.P, e.A, e.offsets, e.partners);
    g.links = analysis::EdgeList();
  }
}

// One thread laying out replicates in the order they are handed to it.
class LayingOut {
 public:
  explicit LayingOut(Form form) : form_(form), thread_([this] { work(); }) {}
  ~LayingOut() { finish(); }

  void add(Grown* g) {
    std::lock_guard lock(mutex_);
    queue_.push_back(g);
    changed_.notify_one();
  }

  // Waits for every replicate handed over; rethrows what failed.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void work() {
    for (;;) {
      Grown* g = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        g = queue_.front();
        queue_.pop_front();
      }
      if (error_) continue;
      try {
        lay_out(*g, form_);
      } catch (...) {
        error_ = std::current_exception();
      }
    }
  }

  Form form_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Grown*> queue_;
  bool closed_ = false;
  std::exception_ptr error_;  // the thread's, read after the join
  std::thread thread_;
};

class WebSink final : public Sink {
 public:
  WebSink(std::int32_t P, std::int32_t A, Form form, bool parallel) : P_(P), A_(A), form_(form) {
    if (!parallel && form != Form::lazy) laying_out_ = std::make_unique<LayingOut>(form);
  }

  void assembled(const Replicate& rep) override {
    auto g = std::make_unique<Grown>();
    g->r = rep.r;
    g->stats = rep.stats;
    g->links.P = P_;
    g->links.A = A_;
    g->links.offsets.assign(rep.offsets.begin(), rep.offsets.end());
    g->links.partners.assign(rep.partners.begin(), rep.partners.end());
    // On the worker that assembled it, or, on R's thread, beside the
    // next assembly.
    if (laying_out_) {
      laying_out_->add(g.get());
    } else {
      lay_out(*g, form_);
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

  // After the run: every replicate laid out.
  std::vector<std::unique_ptr<Grown>>& done() {
    if (laying_out_) laying_out_->finish();
    return done_;
  }

 private:
  std::int32_t P_, A_;
  Form form_;
  HeldByReplicate<std::unique_ptr<Grown>> waiting_;
  std::vector<std::unique_ptr<Grown>> done_;
  std::unique_ptr<LayingOut> laying_out_;  // last: joined before the replicates it lays out go
};

void set(SEXP x, const char* name, SEXP value) { Rf_setAttrib(x, Rf_install(name), value); }

// Whether a run's dense cells are filled as it runs: when all of them take
// at most a quarter of the memory room (4 GiB where it is not known).
bool fill_in_run(std::int32_t P, std::int32_t A, std::int32_t replicates) {
  const double bytes = static_cast<double>(P) * A * sizeof(int) * replicates;
  const platform::MemoryRoom room = platform::memory_room();
  const double most = room.bytes == 0 ? 4.0 * (1 << 30) : static_cast<double>(room.bytes) / 4;
  return bytes <= most;
}

}  // namespace

// [[Rcpp::export]]
Rcpp::List cpp_grow(int P, int A, int L, int first, int last, SEXP seed,
                    std::string libc, double jobs, bool sparse, SEXP fill = R_NilValue) {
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

  // `fill`, for the tests: TRUE or FALSE in place of the memory's choice.
  const bool filled = Rf_isNull(fill) ? fill_in_run(P, A, last - first + 1) : Rcpp::as<bool>(fill);
  WebSink sink(P, A, sparse ? Form::sparse : filled ? Form::filled : Form::lazy, plan.jobs > 1);
  run::StopOnRequest stop(first);
  Sink* sinks[] = {&sink, &stop};
  std::vector<std::unique_ptr<Grown>>* grown = nullptr;
  try {
    run_replicates(plan, sinks);
    grown = &sink.done();
  } catch (const run::Stopped&) {
    throw Rcpp::internal::InterruptedException();
  } catch (const RunRefused& e) {
    throw std::invalid_argument(std::string(e.what()) + "; use libc = \"gnu\" for this size");
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("not enough memory for networks of this size (P = " + std::to_string(P) +
                             ", A = " + std::to_string(A) + ", L = " + std::to_string(L) + ")");
  }

  const Rcpp::List names = r::node_dimnames(P, A);
  std::vector<std::unique_ptr<Grown>>& done = *grown;
  Rcpp::List out(static_cast<R_xlen_t>(done.size()));
  for (std::size_t k = 0; k < done.size(); ++k) {
    Grown& g = *done[k];
    const R_xlen_t at = static_cast<R_xlen_t>(k);
    out[at] = sparse ? r::sparse_web(P, A, std::move(g.columns), names)
                     : r::dense_web(std::move(g.links), names, std::move(g.cells));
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
