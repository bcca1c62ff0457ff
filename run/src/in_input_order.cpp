#include "vandrel/run/in_input_order.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "vandrel/files/memory_gate.hpp"

namespace vandrel::run {

namespace {

class InOrder {
 public:
  InOrder(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work)
      : work_(work), done_(count, 0), errors_(count), ahead_(2 * std::size_t{threads}), limit_(count) {}

  ~InOrder() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ahead_changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void start(unsigned threads) {
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
  }

  // Waits for input k; its error, if any.
  std::exception_ptr wait_for(std::size_t k) {
    std::unique_lock lock(mutex_);
    done_changed_.wait(lock, [&] { return done_[k] != 0; });
    return errors_[k];
  }

  void delivered(std::size_t k) {
    {
      const std::lock_guard lock(mutex_);
      delivered_ = k + 1;
    }
    ahead_changed_.notify_all();
  }

 private:
  void work() {
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock lock(mutex_);
        ahead_changed_.wait(lock, [&] { return stop_ || next_ >= limit_ || next_ < delivered_ + ahead_; });
        if (stop_ || next_ >= limit_) return;
        k = next_++;
      }
      std::exception_ptr error;
      try {
        const analysis::SharedRoom::Share share(room_, k);
        work_(k);
      } catch (...) {
        error = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex_);
        errors_[k] = error;
        done_[k] = 1;
        // Nothing after a failed input is needed.
        if (error) limit_ = std::min(limit_, k + 1);
      }
      // Only the delivering thread waits for inputs to be done; the
      // others wait for room ahead, which a failed input ends.
      done_changed_.notify_one();
      if (error) ahead_changed_.notify_all();
    }
  }

  const std::function<void(std::size_t)>& work_;
  analysis::SharedRoom room_;
  std::mutex mutex_;
  std::condition_variable done_changed_;   // an input done: the delivering thread waits for these
  std::condition_variable ahead_changed_;  // room ahead, or stop: the workers wait for these
  std::vector<char> done_;
  std::vector<std::exception_ptr> errors_;
  std::size_t ahead_;
  std::size_t limit_;
  std::size_t next_ = 0;       // the next input to start
  std::size_t delivered_ = 0;  // inputs delivered
  bool stop_ = false;
  std::vector<std::thread> threads_;  // last: joined before the rest goes
};

}  // namespace

void in_input_order(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work,
                    const std::function<void(std::size_t)>& deliver) {
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), count));
  if (threads <= 1) {
    for (std::size_t k = 0; k < count; ++k) {
      std::exception_ptr error;
      try {
        work(k);
      } catch (...) {
        error = std::current_exception();
      }
      deliver(k);
      if (error) std::rethrow_exception(error);
    }
    return;
  }
  InOrder run(count, threads, work);
  run.start(threads);
  for (std::size_t k = 0; k < count; ++k) {
    const std::exception_ptr error = run.wait_for(k);
    deliver(k);
    if (error) std::rethrow_exception(error);
    run.delivered(k);
  }
}

}  // namespace vandrel::run
