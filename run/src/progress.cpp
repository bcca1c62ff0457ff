/*
 * Redraws one line of replicate counts, rate and remaining time in place on a stream. Commits
 * reach the line through ProgressDisplay, whose own thread also ticks it so that it moves on
 * between them. Both paths take the line's mutex and share the time of the last draw, which spaces
 * their redraws at least kInterval apart. Ending the display joins that thread first, then draws
 * the final state whatever the interval.
 */
#include "vandrel/run/progress.hpp"

#include <cstdio>

namespace vandrel::run {

// A negative count reads as 0, and hours appear only from 3600 s: 65 gives 1:05, 3725 gives
// 1:02:05.
std::string clock_text(std::chrono::seconds s) {
  const long long t = s.count() < 0 ? 0 : static_cast<long long>(s.count());
  char text[32];
  if (t >= 3600) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
  else std::snprintf(text, sizeof text, "%lld:%02lld", t / 60, t % 60);
  return text;
}

ProgressLine::ProgressLine(std::ostream& out, std::int64_t total, Clock clock, LinksSource links)
    : out_(out), total_(total), clock_(std::move(clock)), links_(std::move(links)) {
  start_ = clock_();
  replicate_started_ = start_;
}

std::string ProgressLine::text(TimePoint now) const {
  using std::chrono::duration;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const double elapsed = duration<double>(now - start_).count();
  std::string line = std::to_string(done_) + "/" + std::to_string(total_) + " replicates  " +
                     clock_text(duration_cast<seconds>(now - start_)) + " elapsed";
  // The rate counts only the replicates made here: kept ones cost nothing.
  if (made_ > 0 && elapsed > 0) {
    // With 10 made in 20 s this is 0.5, shown as "2.0 s each"; 30 left then give an ETA of 1:00.
    const double per_second = static_cast<double>(made_) / elapsed;
    char rate[32];
    if (per_second >= 1.0) std::snprintf(rate, sizeof rate, "  %.1f/s", per_second);
    else std::snprintf(rate, sizeof rate, "  %.1f s each", 1.0 / per_second);
    line += rate;
    if (done_ < total_) {
      const double left = static_cast<double>(total_ - done_) / per_second;
      line += "  ETA " + clock_text(seconds(static_cast<long long>(left + 0.5)));
    }
  }
  // Each finished replicate restarts this wait, so link counts appear only while one is slow.
  if (done_ < total_ && links_ && now - replicate_started_ >= kLinksAfter) {
    if (const auto l = links_()) {
      // Replicate 0: the links of every replicate being assembled at once.
      line += (l->replicate > 0 ? "  replicate " + std::to_string(l->replicate) + ": " : std::string("  under way: ")) +
              std::to_string(l->made) + "/" + std::to_string(l->expected) + " links";
    }
  }
  return line;
}

// Callers hold mutex_.
void ProgressLine::draw(TimePoint now) {
  // Back to the start of the line, the new text, then erase what an
  // earlier, longer text left to its right.
  out_ << '\r' << text(now) << "\x1b[K" << std::flush;
  last_draw_ = now;
}

void ProgressLine::done(bool made) {
  std::lock_guard lock(mutex_);
  ++done_;
  if (made) ++made_;
  const TimePoint now = clock_();
  replicate_started_ = now;
  if (!last_draw_ || now - *last_draw_ >= kInterval) draw(now);
}

void ProgressLine::tick() {
  std::lock_guard lock(mutex_);
  // A tick after finish would draw again below the closing newline.
  if (finished_) return;
  const TimePoint now = clock_();
  if (!last_draw_ || now - *last_draw_ >= kInterval) draw(now);
}

void ProgressLine::finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  draw(clock_());
  out_ << '\n' << std::flush;
}

ProgressDisplay::ProgressDisplay(std::ostream& out, std::int32_t first, std::int32_t last,
                                 ProgressLine::LinksSource links)
    : first_(first), line_(out, std::int64_t{last} - first + 1, std::chrono::steady_clock::now, std::move(links)) {
  // Started in the body, once the members the thread uses are constructed.
  ticker_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, ProgressLine::kInterval, [this] { return stopping_; })) line_.tick();
  });
}

ProgressDisplay::~ProgressDisplay() { stop(); }

void ProgressDisplay::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the ticker cannot miss it between testing stopping_ and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  // end and the destructor both come here; the second call finds nothing to join.
  if (ticker_.joinable()) ticker_.join();
}

void ProgressDisplay::commit(const Replicate& rep) {
  // Earlier replicates are not in the total, so counting them would overshoot it.
  if (rep.r >= first_) line_.done(rep.made == Made::assembled);
}

void ProgressDisplay::end(bool completed) {
  (void)completed;
  stop();
  line_.finish();
}

}  // namespace vandrel::run
