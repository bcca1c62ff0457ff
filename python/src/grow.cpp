// vandrel._vandrel.GrowRun: a run of the engine on a thread of its own,
// handing its networks to Python one at a time, in replicate order.
//
// The engine assembles on `jobs` threads without the GIL; each network is
// copied out on the thread that assembled it and its pairs are laid out for
// numpy on the consumer's thread (without the GIL), while the run goes on. At most `capacity`
// finished networks wait for Python: a consumer slower than the run holds
// the run back instead of filling the memory. Dropping the iterator stops
// the run at the next replicate and joins its thread.

#include <pybind11/stl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bindings.hpp"
#include "network_core.hpp"
#include "policy.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/simulation/engine.hpp"

namespace vandrel::python {

namespace py = pybind11;

namespace {

using Core = std::shared_ptr<NetworkCore>;

// Thrown into the engine when the iterator is dropped; ends the run quietly.
struct Cancelled {};

class GrowRun {
 public:
  explicit GrowRun(RunPlan plan) : plan_(std::move(plan)), capacity_(2 * std::max(1u, plan_.jobs) + 2) {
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
      changed_.wait(lock, [&] { return !ready_.empty() || done_; });
      if (!ready_.empty()) {
        n = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
      } else {
        error = std::exchange(error_, nullptr);
      }
      lock.unlock();
      if (n) lay_out_pairs(*n);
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
      // Only the copy that the engine's own in-memory sink makes too; the
      // pairs are laid out on the consumer's thread, beside the run.
      auto n = std::make_shared<NetworkCore>(make_core(rep.P, rep.A, rep.offsets, rep.partners, false));
      n->replicate = rep.r;
      n->stats = rep.stats;
      std::lock_guard lock(mutex_);
      made_.emplace(rep.r, std::move(n));
    }
    void commit(const Replicate& rep) override {
      Core n;
      {
        std::lock_guard lock(mutex_);
        const auto it = made_.find(rep.r);
        if (it == made_.end()) return;
        n = std::move(it->second);
        made_.erase(it);
      }
      run_.hand_over(std::move(n));
    }

   private:
    GrowRun& run_;
    std::mutex mutex_;
    std::map<std::int32_t, Core> made_;
  };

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
      Sink* sinks[] = {&sink};
      run(plan_, sinks);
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

}  // namespace

void bind_grow(py::module_& m) {
  py::register_exception<RunRefused>(m, "RunRefused", PyExc_ValueError);

  // The command line's refusals, so that Python refuses the same sizes in
  // the same words: the reason, or None.
  m.def("refuse_sizes", [](std::int32_t P, std::int32_t A, std::int32_t L, const std::string& libc) {
    return app::refuse_sizes(P, A, L, parse_flavour(libc).value_or(LibcFlavour::gnu));
  });
  // The jobs a run gets (0: one per hardware thread, as many as half the
  // memory holds), or the reason the networks cannot fit at all.
  m.def("choose_jobs", [](unsigned asked, std::int32_t P, std::int32_t A, std::int32_t L) {
    const app::JobsChoice c = app::choose_jobs(asked, P, A, L);
    return std::make_pair(c.jobs, c.refusal);
  });

  py::class_<GrowRun>(m, "GrowRun", "A run of the engine (see vandrel.grow).")
      .def(py::init([](std::int32_t P, std::int32_t A, std::int32_t L, std::int32_t first, std::int32_t last,
                       std::int64_t seed, const std::string& libc, unsigned jobs) {
             RunPlan plan;
             plan.P = P;
             plan.A = A;
             plan.L = L;
             plan.flavour = parse_flavour(libc).value_or(LibcFlavour::gnu);
             plan.first = first;
             plan.last = last;
             // x starts where seeding from second T puts it in a fresh
             // process, whatever this interpreter has run before.
             plan.start = stream_start(seed);
             plan.clock = pinned_clock(seed);
             plan.jobs = jobs;
             return std::make_unique<GrowRun>(std::move(plan));
           }),
           py::arg("P"), py::arg("A"), py::arg("L"), py::arg("first"), py::arg("last"), py::arg("seed"),
           py::arg("libc"), py::arg("jobs"))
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
