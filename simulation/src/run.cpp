#include "vandrel/simulation/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>

#include "vandrel/simulation/writer.hpp"

namespace vandrel {

namespace {

std::filesystem::path final_path(const RunConfig& config, std::int32_t r) {
  return config.output_dir / matrix_file_name(r);
}

std::filesystem::path partial_path(const RunConfig& config, std::int32_t r) {
  return config.output_dir / partial_file_name(r);
}

// Files are only ever renamed into place whole, so a non-empty file is a
// complete network.
bool file_complete(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && size > 0;
}

std::string reason(const char* action, const std::filesystem::path& path, int error) {
  std::string m = "cannot ";
  m.append(action).append(" \"").append(path.string()).append("\": ").append(std::strerror(error));
  return m;
}

std::int64_t clock_of(const RunConfig& config, std::int32_t r) {
  const auto index = static_cast<std::size_t>(r - 1);
  if (index < config.replicate_clocks.size()) return config.replicate_clocks[index];
  return config.clock ? config.clock() : wall_clock_seconds();
}

bool writes(const RunConfig& config, std::int32_t r) {
  if (r < config.first || r > config.last) return false;
  return !(config.resume && r <= config.keep_upto && file_complete(final_path(config, r)));
}

void prepare(Simulation& sim, const RunConfig& config) {
  sim.cus = config.P;
  sim.sup = config.A;
  sim.l = config.L;
  sim.number = config.replicates;
  sim.output_dir = config.output_dir;
}

// The Windows generator's values stop at 32767, so a pick among more than
// 32768 links of customer 1 could never reach some of them. Sizes of P and
// A are refused before the run; customer 1's target is only known here.
void check_reach(const Simulation& sim) {
  if (sim.flavour() != LibcFlavour::windows || sim.cus < 2) return;
  const std::int32_t t = sim.customer[1].target;
  constexpr std::int32_t reach = WindowsRand::rand_max + 1;
  if (t > reach) {
    throw RunRefused("with --libc windows, customer 1 of replicate " + std::to_string(sim.r) + " wants " +
                     std::to_string(t) + " links, more than the " + std::to_string(reach) +
                     " that the Windows generator's picks can reach; use --libc gnu for this size");
  }
}

// Advances the simulation's `x` past the draws that model() would take,
// without assembling anything: what a replicate costs when its network is
// not wanted but later replicates are.
ReplicateRecord skip_model(Simulation& sim) {
  sim.x.discard_REXP(static_cast<std::uint64_t>(sim.model_draws()));
  ReplicateRecord rec;
  rec.r = sim.r;
  rec.stats = sim.stats;
  rec.stats.links = planned_links(sim);
  rec.stats.capped = planned_capped(sim);
  rec.written = false;
  return rec;
}

void run_sequential(const RunConfig& config, RNG& x, std::ostream& console, const RunHooks& hooks) {
  std::int64_t current_clock = 0;
  Simulation sim(x, config.flavour, [&current_clock] { return current_clock; });
  prepare(sim, config);
  sim.console = config.quiet ? nullptr : &console;
  for (std::int32_t r = 1; r <= config.last; ++r) {
    current_clock = clock_of(config, r);
    sim.r = r;
    const bool write = writes(config, r);
    sim.initialization();
    ReplicateRecord rec;
    if (write) {
      check_reach(sim);
      sim.model();
      sim.writematrix();
      rec.r = r;
      rec.stats = sim.stats;
      rec.written = true;
      if (hooks.inspect) rec.extra = hooks.inspect(sim);
    } else {
      rec = skip_model(sim);
    }
    if (hooks.commit) hooks.commit(rec);
  }
}

// Parallel run. One planner walks the replicates in order on the real `x`:
// for each it notes the state of `x` and the clock, then replays the
// replicate's draws from `x` cheaply (initialization and the model's count
// of exponential draws, no assembly). Workers assemble replicates from
// those snapshots, so each sees exactly the values it would see in a
// sequential run, and write them under their partial names. The calling
// thread commits replicates in order: progress line, rename into place,
// hook. At most `2 * jobs` replicates are between planning and commit.
class ParallelRun {
 public:
  ParallelRun(const RunConfig& config, RNG& x, std::ostream& console, const RunHooks& hooks)
      : config_(config), x_(x), console_(console), hooks_(hooks) {}

  void run() {
    const std::int64_t to_write = std::int64_t{config_.last} - config_.first + 1;
    // The planner is busy all along and needs a core of its own: more
    // workers than the other cores only take turns with it.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const unsigned workers =
        std::max(1u, std::min({config_.jobs, cores - 1, static_cast<unsigned>(std::clamp<std::int64_t>(to_write, 1, 1024))}));
    max_in_flight_ = static_cast<std::int32_t>(2 * workers);

    std::thread planner([this] { plan(); });
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) pool.emplace_back([this] { work(); });

    std::exception_ptr failure;
    try {
      commit_all();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    space_.notify_all();
    work_.notify_all();
    planner.join();
    for (auto& t : pool) t.join();
    if (failure) {
      // Nothing half-written may stay behind under a partial name.
      for (std::int32_t r = config_.first; r <= config_.last; ++r) ::unlink(partial_path(config_, r).c_str());
      std::rethrow_exception(failure);
    }
  }

 private:
  struct Task {
    std::int32_t r;
    RNG x;
    std::int64_t clock;
  };
  struct Result {
    ReplicateRecord record;
    std::exception_ptr error;
  };

  void plan() {
    try {
      std::int64_t current_clock = 0;
      Simulation sim(x_, config_.flavour, [&current_clock] { return current_clock; });
      prepare(sim, config_);
      for (std::int32_t r = 1; r <= config_.last; ++r) {
        {
          std::unique_lock lock(mutex_);
          space_.wait(lock, [&] { return stop_ || r - next_commit_ < max_in_flight_; });
          if (stop_) return;
        }
        current_clock = clock_of(config_, r);
        const bool write = writes(config_, r);
        if (write) {
          std::lock_guard lock(mutex_);
          tasks_.push_back(Task{r, x_, current_clock});
        }
        work_.notify_one();
        sim.r = r;
        sim.initialization();
        ReplicateRecord skipped = skip_model(sim);
        if (!write) finish(r, Result{std::move(skipped), nullptr});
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
          sim.emplace(x, config_.flavour, [&current_clock] { return current_clock; });
          prepare(*sim, config_);
        }
        x = task->x;
        current_clock = task->clock;
        sim->r = task->r;
        sim->initialization();
        check_reach(*sim);
        sim->model();
        const auto partial = partial_path(config_, task->r);
        std::int64_t links = 0;
        try {
          BufferedFile file(partial, final_path(config_, task->r));
          links = write_edge_list(*sim, file);
          file.close();
        } catch (...) {
          ::unlink(partial.c_str());
          throw;
        }
        result.record.r = task->r;
        result.record.stats = sim->stats;
        result.record.stats.links = links;
        result.record.written = true;
        if (hooks_.inspect) result.record.extra = hooks_.inspect(*sim);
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

  void commit_all() {
    for (std::int32_t r = 1; r <= config_.last; ++r) {
      Result result;
      {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return results_.count(r) > 0 || planner_error_ != nullptr; });
        if (results_.count(r) == 0) std::rethrow_exception(planner_error_);
        result = std::move(results_.at(r));
        results_.erase(r);
      }
      if (result.error) std::rethrow_exception(result.error);
      if (result.record.written) {
        if (!config_.quiet) console_ << "matrix " << r << '\n' << std::flush;
        commit_file(partial_path(config_, r), final_path(config_, r));
      }
      if (hooks_.commit) hooks_.commit(result.record);
      {
        std::lock_guard lock(mutex_);
        next_commit_ = r + 1;
      }
      space_.notify_one();  // only the planner waits for room
    }
  }

  const RunConfig& config_;
  RNG& x_;
  std::ostream& console_;
  const RunHooks& hooks_;

  std::mutex mutex_;
  // One condition each, so that an event wakes only who waits for it.
  std::condition_variable space_;  // the planner: room for another replicate
  std::condition_variable work_;   // the workers: a task, or the end
  std::condition_variable done_;   // the committing thread: a result
  std::deque<Task> tasks_;
  std::map<std::int32_t, Result> results_;
  std::int32_t next_commit_ = 1;
  std::int32_t max_in_flight_ = 2;
  bool stop_ = false;
  bool planning_done_ = false;
  std::exception_ptr planner_error_;
};

}  // namespace

std::uint64_t estimated_bytes(std::int32_t P, std::int32_t A, std::int32_t L) {
  const auto p = static_cast<std::uint64_t>(std::max(P, 0));
  const auto a = static_cast<std::uint64_t>(std::max(A, 0));
  const auto links = static_cast<std::uint64_t>(std::max({L, P, 0})) + p;
  // Per customer: its record, draw, sort key and assembly entry; per
  // supplier: its record, stamp, tree node and digit text; per link: one
  // entry; and the writer's buffer.
  return 64 * (p + 1) + 24 * (a + 1) + 4 * links + (std::uint64_t{1} << 20);
}

std::int64_t planned_links(const Simulation& sim) {
  if (sim.sup <= 0) return 0;
  std::int64_t links = 0;
  for (std::int32_t i = 1; i <= sim.cus; ++i) {
    const std::int32_t t = sim.customer[static_cast<std::size_t>(i)].target;
    if (t < 1) continue;
    links += i == 1 ? t : std::min(t, sim.sup);
  }
  return links;
}

std::int32_t planned_capped(const Simulation& sim) {
  std::int32_t capped = 0;
  for (std::int32_t i = 2; i <= sim.cus; ++i) {
    if (sim.customer[static_cast<std::size_t>(i)].target > sim.sup) ++capped;
  }
  return capped;
}

void check_output_files(const RunConfig& config) {
  std::error_code ec;
  std::filesystem::create_directories(config.output_dir, ec);
  if (ec) throw FileError("cannot create the output folder \"" + config.output_dir.string() + "\": " + ec.message());
  for (std::int32_t r = config.first; r <= config.last; ++r) {
    const auto path = final_path(config, r);
    // Opened for writing without truncation: the check must not destroy a
    // previous run's results before the new run is accepted.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw FileError(reason("write", path, errno));
    ::close(fd);
  }
  // Files are written under a partial name and renamed into place, which
  // needs a writable folder as well as writable files.
  const auto probe = partial_path(config, config.first);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError(reason("write in the output folder, for", probe, errno));
  ::close(fd);
  ::unlink(probe.c_str());
}

void empty_output_files(const RunConfig& config) {
  for (std::int32_t r = config.first; r <= config.last; ++r) {
    const auto path = final_path(config, r);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size == 0) continue;  // nothing to empty (the check created it, say)
    if (config.resume && r <= config.keep_upto && !ec) continue;  // complete: kept
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw FileError(reason("write", path, errno));
    ::close(fd);
  }
}

void run_replicates(const RunConfig& config, RNG& x, std::ostream& console, const RunHooks& hooks) {
  if (config.last < 1 || config.first > config.last) return;
  if (config.jobs <= 1) {
    run_sequential(config, x, console, hooks);
  } else {
    ParallelRun(config, x, console, hooks).run();
  }
}

}  // namespace vandrel
