#pragma once
// The progress line shown on a terminal: one line on standard error,
// rewritten in place at most ten times a second,
//
//   37/100 replicates  0:12 elapsed  2.9/s  ETA 0:22  replicate 38: 4100000/10000000 links
//
// with the links of the replicate under way once it has taken more than a
// second (when the run can tell them). The clock and the stream are handed
// in, so tests can drive it step by step.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "vandrel/simulation/sink.hpp"

namespace vandrel::run {

class ProgressLine {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  // Links made and expected by the replicate under way, if known;
  // `replicate` 0 when they are the sum over several replicates in flight.
  struct Links {
    std::int32_t replicate = 0;
    std::int64_t made = 0;
    std::int64_t expected = 0;
  };
  using LinksSource = std::function<std::optional<Links>()>;

  static constexpr std::chrono::milliseconds kInterval{100};
  static constexpr std::chrono::seconds kLinksAfter{1};

  ProgressLine(std::ostream& out, std::int64_t total, Clock clock = std::chrono::steady_clock::now,
               LinksSource links = {});

  // A replicate of the run is done; `made` is false for one that was kept
  // from an earlier run (it counts as done but not towards the rate).
  void done(bool made = true);
  // Redraws the line if the last drawing is at least kInterval old. Safe
  // to call from another thread (a ticker) while done() is called.
  void tick();
  // Draws the final state and ends the line.
  void finish();

  // The text of the line at `now`, without the carriage return.
  std::string text(TimePoint now) const;

 private:
  void draw(TimePoint now);

  std::ostream& out_;
  std::int64_t total_;
  Clock clock_;
  LinksSource links_;
  mutable std::mutex mutex_;
  TimePoint start_;
  std::optional<TimePoint> last_draw_;
  TimePoint replicate_started_;  // when the replicate under way began
  std::int64_t done_ = 0;
  std::int64_t made_ = 0;
  bool finished_ = false;
};

// The progress line as a sink of the run: a replicate of the range counts
// when it is committed, and a ticker thread redraws the line (elapsed time,
// the links of a long replicate) while none is.
class ProgressDisplay final : public Sink {
 public:
  ProgressDisplay(std::ostream& out, std::int32_t first, std::int32_t last,
                  ProgressLine::LinksSource links = {});
  ~ProgressDisplay() override;
  void commit(const Replicate& rep) override;
  void end(bool completed) override;

 private:
  void stop();
  std::int32_t first_;
  ProgressLine line_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread ticker_;
};

// "0:07", "12:34", "3:02:11".
std::string clock_text(std::chrono::seconds s);

}  // namespace vandrel::run
