// vandrel._vandrel.GrowRun: a run of the engine on a thread of its own,
// handing its networks to Python one at a time, in replicate order.
//
// The engine assembles on `jobs` threads without the GIL; each network is
// copied out on the thread that assembled it. Its pairs are laid out for
// numpy there too when the run has several jobs, so that it is not held to
// one thread's layout speed; with one job they are laid out on the
// consumer's thread (without the GIL), beside the next assembly. At most `capacity`
// finished networks wait for Python: a consumer slower than the run holds
// the run back instead of filling the memory. Dropping the iterator stops
// the run at the next replicate and joins its thread.

#include <pybind11/stl.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "bindings.hpp"
#include "network_core.hpp"
#include "vandrel/platform/memory_limit.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/run/request.hpp"
#include "vandrel/run/stop.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"

namespace vandrel::python {

namespace py = pybind11;

namespace {

using Core = std::shared_ptr<NetworkCore>;

// Thrown into the engine when the iterator is dropped; ends the run quietly.
struct Cancelled {};

// Networks of a size that the memory cannot hold; a MemoryError in Python.
class NoRoom : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GrowRun {
 public:
  GrowRun(RunPlan plan, std::size_t capacity) : plan_(std::move(plan)), capacity_(capacity) {
    worker_ = std::thread([this] { work(); });
  }
  ~GrowRun() { stop(); }
  GrowRun(const GrowRun&) = delete;
  GrowRun& operator=(const GrowRun&) = delete;

  // The next network, or nullptr at the end; rethrows the run's error.
  Core next() {
    Core n;
    std::exception_ptr error;
    {
      py::gil_scoped_release unlocked;
      std::unique_lock lock(mutex_);
      // Waits in short steps so that Ctrl-C reaches a loop whose next
      // network takes long: the interrupt goes to the library's stop hook,
      // which stops the run after the replicate it is committing, as it
      // stops the command line's runs.
      while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return !ready_.empty() || done_; })) {
        lock.unlock();
        {
          py::gil_scoped_acquire locked;
          if (PyErr_CheckSignals() != 0) {
            run::request_stop(SIGINT);
            throw py::error_already_set();
          }
        }
        lock.lock();
      }
      if (!ready_.empty()) {
        n = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
      } else {
        error = std::exchange(error_, nullptr);
      }
      lock.unlock();
      if (n && !pairs_on_workers()) lay_out_pairs(*n);
    }
    if (error) std::rethrow_exception(error);
    return n;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      changed_.notify_all();
    }
    if (worker_.joinable()) {
      py::gil_scoped_release unlocked;
      worker_.join();
    }
  }

 private:
  class Collect final : public Sink {
   public:
    explicit Collect(GrowRun& run) : run_(run) {}
    void assembled(const Replicate& rep) override {
      if (rep.made != Made::assembled) return;
      auto n = std::make_shared<NetworkCore>(
          make_core(rep.P, rep.A, rep.offsets, rep.partners, run_.pairs_on_workers()));
      n->replicate = rep.r;
      n->stats = rep.stats;
      made_.put(rep.r, std::move(n));
    }
    void commit(const Replicate& rep) override {
      if (rep.made == Made::assembled) run_.hand_over(made_.take(rep.r));
    }

   private:
    GrowRun& run_;
    HeldByReplicate<Core> made_;
  };

  bool pairs_on_workers() const { return plan_.jobs > 1; }

  void hand_over(Core n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_.size() < capacity_ || cancelled_; });
    if (cancelled_) throw Cancelled{};
    ready_.push_back(std::move(n));
    changed_.notify_all();
  }

  void work() {
    std::exception_ptr error;
    try {
      Collect sink(*this);
      run::StopOnRequest stop(plan_.first);
      Sink* sinks[] = {&sink, &stop};
      run_replicates(plan_, sinks);
    } catch (const Cancelled&) {
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    error_ = error;
    done_ = true;
    changed_.notify_all();
  }

  RunPlan plan_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Core> ready_;
  bool done_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
  std::thread worker_;
};

// The bytes a network takes while Python holds it: its compressed rows and
// its pairs, for at most max(L, P) + P links (as the engine's estimate).
std::uint64_t held_bytes(std::int32_t P, std::int32_t L) {
  const auto p = static_cast<std::uint64_t>(std::max(P, 0));
  const auto links = static_cast<std::uint64_t>(std::max({L, P, 0})) + p;
  return 8 * (p + 1) + 12 * links;
}

// The jobs of a run and how many finished networks may wait for Python.
// Beyond the engine's simulations (the command line's choice of jobs),
// every network is also held as numpy arrays: one per job between assembly
// and commit (twice the jobs at most), the waiting ones, the one being
// handed over and the one the loop has. Jobs and waiting networks are cut
// to what the memory holds, and a size that does not fit even with one of
// each is refused, rather than the interpreter being killed part-way.
std::pair<unsigned, std::size_t> fit_run(unsigned asked, std::int32_t P, std::int32_t A, std::int32_t L) {
  const run::JobsChoice chosen = run::choose_jobs(run::JobsRule{.asked = asked}, P, A, L);
  if (chosen.refusal) throw NoRoom(*chosen.refusal);
  unsigned jobs = chosen.jobs;
  std::size_t capacity = 2 * std::size_t{jobs} + 2;
  const platform::MemoryRoom room = platform::memory_room();
  if (room.bytes == 0) return {jobs, capacity};
  const std::uint64_t simulation = run::estimated_bytes(P, A, L);
  const std::uint64_t held = held_bytes(P, L);
  const auto total = [&](unsigned j, std::uint64_t c) { return simulation * j + held * (2 * std::uint64_t{j} + c + 2); };
  while (jobs > 1 && total(jobs, 1) > room.bytes) --jobs;
  if (total(1, 1) > room.bytes) {
    throw NoRoom("networks of this size (P = " + std::to_string(P) + ", A = " + std::to_string(A) +
                                 ", L = " + std::to_string(L) + ") need about " + platform::gibibytes(total(1, 1)) +
                                 " of memory when Python holds them too; " + room.what);
  }
  const std::uint64_t half = room.bytes / 2;
  const std::uint64_t base = total(jobs, 0);
  const std::uint64_t fit = half > base ? (half - base) / held : 0;
  capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, 1, 2 * std::uint64_t{jobs} + 2));
  return {jobs, capacity};
}

}  // namespace

void bind_grow(py::module_& m) {
  py::register_exception<RunRefused>(m, "RunRefused", PyExc_ValueError);
  py::register_exception<NoRoom>(m, "NoRoom", PyExc_MemoryError);
  // A run stopped by the interrupt hook (Ctrl-C) ends the loop as Ctrl-C does.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const run::Stopped& e) {
      PyErr_SetString(PyExc_KeyboardInterrupt, e.what());
    }
  });

  // The command line's refusals, so that Python refuses the same sizes in
  // the same words: the reason, or None.
  m.def("refuse_sizes", [](std::int32_t P, std::int32_t A, std::int32_t L, const std::string& libc) {
    return run::refuse_sizes(P, A, L, parse_flavour(libc).value_or(LibcFlavour::gnu));
  });
  m.def("fit_run", &fit_run, py::arg("jobs"), py::arg("P"), py::arg("A"), py::arg("L"));

  py::class_<GrowRun>(m, "GrowRun", "A run of the engine (see vandrel.grow).")
      .def(py::init([](std::int32_t P, std::int32_t A, std::int32_t L, std::int32_t first, std::int32_t last,
                       std::optional<std::int64_t> seed, const std::string& libc, unsigned jobs, std::size_t capacity) {
             // The stream as every face means it: with a seed, x where
             // seeding from second T puts it in a fresh process, whatever
             // this interpreter has run before, and the clock pinned at T;
             // without one, x from the clock now and every replicate's
             // clock read when it starts.
             run::RunRequest request;
             request.P = P;
             request.A = A;
             request.L = L;
             request.flavour = parse_flavour(libc).value_or(LibcFlavour::gnu);
             request.replicates = last;
             request.range = {first, last};
             if (seed) request.seeded(*seed);
             else request.unseeded();
             return std::make_unique<GrowRun>(request.plan(jobs), capacity);
           }),
           py::arg("P"), py::arg("A"), py::arg("L"), py::arg("first"), py::arg("last"), py::arg("seed"),
           py::arg("libc"), py::arg("jobs"), py::arg("capacity"))
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__",
           [](GrowRun& run) {
             Core n = run.next();
             if (!n) throw py::stop_iteration();
             return n;
           })
      .def("close", &GrowRun::stop);
}

}  // namespace vandrel::python
