// The run engine: replicates in replicate order from the plan's streams,
// assembled on one thread or several, handed to the sinks.
//
// Sequentially, a replicate is the literal three steps on one simulation:
// initialization(), model(), writematrix() (which hands the network to the
// sinks). In parallel, one planner walks the replicates in order on the real
// x: for each it notes the state of x and the clock, then replays the
// replicate's draws from x cheaply (initialization and the model's count of
// exponential draws, no assembly). The customers' sorted uniforms, which
// do not depend on x, are made a few replicates ahead on a thread of their
// own, so that the planner's chain from one replicate's x to the next holds
// only what depends on x. Workers assemble replicates from those
// snapshots, so each sees exactly the values it would see in a sequential
// run, and call the sinks' `assembled` there. The calling thread commits
// replicates in order. At most `2 * jobs` replicates are between planning
// and commit.

#include "vandrel/simulation/engine.hpp"

#include <algorithm>
#include <limits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vandrel {

StreamPoint stream_start(std::int64_t T) {
  // The first seeding of a process adds 1234567 to the clock's low 32 bits.
  const std::uint32_t s = static_cast<std::uint32_t>(T) + 1234567u;
  return StreamPoint{1, {s, s, s, s}};
}

void RunPlan::seed_with(std::int64_t T) {
  start = stream_start(T);
  clock = pinned_clock(T);
}

namespace {

void check_plan(const RunPlan& plan) {
  if (plan.P < 0 || plan.A < 0 || plan.L < 0) throw std::invalid_argument("P, A and L must not be negative");
  if (std::int64_t{plan.P} + plan.A > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument("P + A must fit the node numbers, at most 2147483647");
  }
  if (plan.start.replicate < 1 || plan.first < plan.start.replicate) {
    throw std::invalid_argument("the run's first replicate comes before the point its stream starts from");
  }
}

std::int64_t clock_of(const RunPlan& plan, std::int32_t r) {
  const auto index = static_cast<std::size_t>(r - 1);
  if (index < plan.replicate_clocks.size()) return plan.replicate_clocks[index];
  return plan.clock ? plan.clock() : wall_clock_seconds();
}

void prepare(Simulation& sim, const RunPlan& plan) {
  sim.cus = plan.P;
  sim.sup = plan.A;
  sim.l = plan.L;
  if (plan.progress != nullptr) sim.links_made = &plan.progress->links_made;
}

// model(), with the replicate's work counted in the plan's progress while
// it runs.
void assemble(Simulation& sim, const RunPlan& plan) {
  if (plan.progress == nullptr) {
    sim.model();
    return;
  }
  const std::int64_t expected = sim.planned_links();
  plan.progress->links_expected.fetch_add(expected, std::memory_order_relaxed);
  sim.model();
  plan.progress->links_made.fetch_sub(sim.stats().links, std::memory_order_relaxed);
  plan.progress->links_expected.fetch_sub(expected, std::memory_order_relaxed);
}

// The Windows generator's values stop at 32767, so a pick among more than
// 32768 links of customer 1 could never reach some of them. Sizes of P and
// A are refused before the run; customer 1's target is only known here.
void check_reach(const Simulation& sim) {
  if (sim.flavour() != LibcFlavour::windows || sim.cus < 2) return;
  const std::int32_t t = sim.customer[1].target;
  constexpr std::int32_t reach = WindowsRand::rand_max + 1;
  if (t > reach) {
    throw RunRefused("with the Windows generator, customer 1 of replicate " + std::to_string(sim.r) + " wants " +
                     std::to_string(t) + " links, more than the " + std::to_string(reach) +
                     " that its picks can reach");
  }
}

// Advances the simulation's x past the draws that model() would take,
// without assembling anything: what a replicate costs when its network is
// not wanted but later replicates are.
Replicate skip_model(Simulation& sim, Made made) {
  sim.x.discard_REXP(static_cast<std::uint64_t>(sim.model_draws()));
  Replicate rep;
  rep.r = sim.r;
  rep.P = sim.cus;
  rep.A = sim.sup;
  rep.made = made;
  rep.stats.clock = sim.stats().clock;
  rep.stats.libc_seed = sim.stats().libc_seed;
  rep.stats.links = sim.planned_links();
  rep.stats.capped = sim.capped_customers();
  return rep;
}

Made made_of(const RunPlan& plan, std::int32_t r) {
  if (r < plan.first) return Made::before_range;
  return plan.keep && plan.keep(r) ? Made::kept : Made::assembled;
}

void commit_all(std::span<Sink* const> sinks, const Replicate& rep) {
  Replicate done = rep;
  done.offsets = {};
  done.partners = {};
  for (Sink* sink : sinks) sink->commit(done);
}

void run_sequential(const RunPlan& plan, std::span<Sink* const> sinks) {
  RNG x(0u);
  x.set_state(plan.start.x);
  std::int64_t current_clock = 0;
  Simulation sim(x, plan.flavour, [&current_clock] { return current_clock; });
  prepare(sim, plan);
  sim.matrix = sinks;
  for (std::int32_t r = plan.start.replicate; r <= plan.last; ++r) {
    current_clock = clock_of(plan, r);
    sim.r = r;
    const Made made = made_of(plan, r);
    sim.initialization();
    if (made == Made::assembled) {
      check_reach(sim);
      assemble(sim, plan);
      sim.writematrix();
    } else {
      commit_all(sinks, skip_model(sim, made));
    }
  }
}

class ParallelRun {
 public:
  ParallelRun(const RunPlan& plan, std::span<Sink* const> sinks) : plan_(plan), sinks_(sinks) {}

  void run() {
    const std::int64_t to_make = std::int64_t{plan_.last} - plan_.first + 1;
    // The planner and the drawing thread keep a core between them: at
    // (4000, 4000, 200000) they spend about 0.3 and 0.1 ms on each replicate
    // that a worker takes 5 ms to make, so fourteen workers keep them busy
    // most of the time, and more workers than the other cores would only
    // take turns with them.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const unsigned workers = std::max(
        1u, std::min({plan_.jobs, cores - 1, static_cast<unsigned>(std::clamp<std::int64_t>(to_make, 1, 1024))}));
    max_in_flight_ = static_cast<std::int32_t>(2 * workers);
    next_commit_ = plan_.start.replicate;

    std::thread drawer([this] { draw(); });
    std::thread planner([this] { plan(); });
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) pool.emplace_back([this] { work(); });

    std::exception_ptr failure;
    try {
      commit_in_order();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    space_.notify_all();
    work_.notify_all();
    drawn_.notify_all();
    drawn_room_.notify_all();
    drawer.join();
    planner.join();
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  struct Task {
    std::int32_t r;
    RNG x;
    std::int64_t clock;
  };
  struct Result {
    Replicate replicate;  // its network is gone by the time it is committed
    std::exception_ptr error;
  };
  // A replicate's clock and its customers' sorted draws, made ahead of the
  // planner: they do not depend on x, so making them is no part of the
  // planner's own chain from one replicate's state of x to the next.
  struct Drawn {
    std::int32_t r = 0;
    std::int64_t clock = 0;
    std::vector<float> z;
  };
  static constexpr std::size_t drawn_ahead = 4;

  // Runs initialization() of every replicate in order on a simulation of
  // its own (with a scratch x, whose draws nobody reads) and keeps the
  // sorted draws it leaves in z for the planner. Reading each replicate's
  // clock here, in order, gives the planner and the workers the same one.
  void draw() {
    try {
      RNG scratch(0u);
      std::int64_t current_clock = 0;
      Simulation sim(scratch, plan_.flavour, [&current_clock] { return current_clock; });
      prepare(sim, plan_);
      const auto P = static_cast<std::size_t>(std::max(plan_.P, 0));
      for (std::int32_t r = plan_.start.replicate; r <= plan_.last; ++r) {
        Drawn d;
        {
          std::unique_lock lock(mutex_);
          drawn_room_.wait(lock, [&] { return stop_ || drawn_queue_.size() < drawn_ahead; });
          if (stop_) return;
          if (!spare_draws_.empty()) {
            d.z = std::move(spare_draws_.back());
            spare_draws_.pop_back();
          }
        }
        d.r = r;
        d.clock = current_clock = clock_of(plan_, r);
        sim.r = r;
        sim.initialization();
        d.z.assign(sim.z.begin() + 1, sim.z.begin() + 1 + static_cast<std::ptrdiff_t>(P));
        {
          std::lock_guard lock(mutex_);
          drawn_queue_.push_back(std::move(d));
        }
        drawn_.notify_one();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      drawing_error_ = std::current_exception();
    }
    drawn_.notify_one();
  }

  // The draws of replicate r (the next in order), once they are made.
  // Empty when the run stops.
  std::optional<Drawn> take_drawn() {
    std::unique_lock lock(mutex_);
    drawn_.wait(lock, [&] { return stop_ || !drawn_queue_.empty() || drawing_error_ != nullptr; });
    if (stop_) return std::nullopt;
    if (drawn_queue_.empty()) std::rethrow_exception(drawing_error_);
    Drawn d = std::move(drawn_queue_.front());
    drawn_queue_.pop_front();
    lock.unlock();
    drawn_room_.notify_one();
    return d;
  }

  void recycle(std::vector<float>&& z) {
    std::lock_guard lock(mutex_);
    spare_draws_.push_back(std::move(z));
  }

  void plan() {
    try {
      RNG x(0u);
      x.set_state(plan_.start.x);
      std::int64_t current_clock = 0;
      Simulation sim(x, plan_.flavour, [&current_clock] { return current_clock; });
      prepare(sim, plan_);
      for (std::int32_t r = plan_.start.replicate; r <= plan_.last; ++r) {
        {
          std::unique_lock lock(mutex_);
          space_.wait(lock, [&] { return stop_ || r - next_commit_ < max_in_flight_; });
          if (stop_) return;
        }
        std::optional<Drawn> drawn = take_drawn();
        if (!drawn) return;
        current_clock = drawn->clock;
        const Made made = made_of(plan_, r);
        if (made == Made::assembled) {
          std::lock_guard lock(mutex_);
          tasks_.push_back(Task{r, x, current_clock});
        }
        work_.notify_one();
        sim.r = r;
        sim.drawn_fitness = drawn->z.data();
        sim.initialization();
        sim.drawn_fitness = nullptr;
        recycle(std::move(drawn->z));
        if (made == Made::assembled) {
          // Its worker reports the replicate; here only x moves on.
          sim.x.discard_REXP(static_cast<std::uint64_t>(sim.model_draws()));
        } else {
          finish(r, Result{skip_model(sim, made), nullptr});
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      planner_error_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      planning_done_ = true;
    }
    work_.notify_all();
    done_.notify_one();
  }

  void work() {
    RNG x(0u);
    std::int64_t current_clock = 0;
    std::optional<Simulation> sim;
    for (;;) {
      std::optional<Task> task;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !tasks_.empty() || planning_done_; });
        if (stop_ || tasks_.empty()) return;
        task.emplace(std::move(tasks_.front()));
        tasks_.pop_front();
      }
      Result result;
      try {
        if (!sim) {
          sim.emplace(x, plan_.flavour, [&current_clock] { return current_clock; });
          prepare(*sim, plan_);
        }
        x = task->x;
        current_clock = task->clock;
        sim->r = task->r;
        sim->initialization();
        check_reach(*sim);
        assemble(*sim, plan_);
        result.replicate = sim->replicate();
        for (Sink* sink : sinks_) sink->assembled(result.replicate);
        result.replicate.offsets = {};
        result.replicate.partners = {};
      } catch (...) {
        result.error = std::current_exception();
      }
      finish(task->r, std::move(result));
    }
  }

  void finish(std::int32_t r, Result result) {
    {
      std::lock_guard lock(mutex_);
      results_.emplace(r, std::move(result));
    }
    done_.notify_one();  // only the committing thread waits for results
  }

  void commit_in_order() {
    for (std::int32_t r = plan_.start.replicate; r <= plan_.last; ++r) {
      Result result;
      {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return results_.count(r) > 0 || planner_error_ != nullptr; });
        if (results_.count(r) == 0) std::rethrow_exception(planner_error_);
        result = std::move(results_.at(r));
        results_.erase(r);
      }
      if (result.error) std::rethrow_exception(result.error);
      commit_all(sinks_, result.replicate);
      {
        std::lock_guard lock(mutex_);
        next_commit_ = r + 1;
      }
      space_.notify_one();  // only the planner waits for room
    }
  }

  const RunPlan& plan_;
  std::span<Sink* const> sinks_;

  std::mutex mutex_;
  // One condition each, so that an event wakes only who waits for it.
  std::condition_variable space_;  // the planner: room for another replicate
  std::condition_variable work_;   // the workers: a task, or the end
  std::condition_variable done_;   // the committing thread: a result
  std::condition_variable drawn_;       // the planner: a replicate's draws
  std::condition_variable drawn_room_;  // the drawing thread: room for more
  std::deque<Drawn> drawn_queue_;
  std::vector<std::vector<float>> spare_draws_;
  std::exception_ptr drawing_error_;
  std::deque<Task> tasks_;
  std::map<std::int32_t, Result> results_;
  std::int32_t next_commit_ = 1;
  std::int32_t max_in_flight_ = 2;
  bool stop_ = false;
  bool planning_done_ = false;
  std::exception_ptr planner_error_;
};

}  // namespace

void run_replicates(const RunPlan& plan, std::span<Sink* const> sinks) {
  check_plan(plan);
  try {
    if (plan.last >= plan.start.replicate) {
      if (plan.jobs <= 1) {
        run_sequential(plan, sinks);
      } else {
        ParallelRun(plan, sinks).run();
      }
    }
  } catch (...) {
    for (Sink* sink : sinks) sink->end(false);
    throw;
  }
  // A sink that fails to finish (a summary that cannot be closed) makes the
  // run a failure for the sinks after it, which still get to clean up.
  std::exception_ptr failure;
  for (Sink* sink : sinks) {
    try {
      sink->end(failure == nullptr);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vandrel
