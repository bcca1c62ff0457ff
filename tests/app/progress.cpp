// The progress line, driven by a clock the test moves.

#include "vandrel/run/progress.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;
using vandrel::run::ProgressLine;

namespace {

struct FakeClock {
  ProgressLine::TimePoint now{};
  ProgressLine::Clock source() {
    return [this] { return now; };
  }
};

// How many times the line was drawn: each drawing starts with a carriage return.
long drawings(const std::string& s) { return static_cast<long>(std::count(s.begin(), s.end(), '\r')); }

// The text of the last drawing.
std::string last_line(const std::string& s) {
  const auto start = s.rfind('\r');
  std::string line = s.substr(start + 1);
  const auto erase = line.find("\x1b[K");
  return line.substr(0, erase);
}

}  // namespace

TEST(ProgressLine, DrawsAtMostTenTimesASecond) {
  FakeClock clock;
  std::ostringstream out;
  ProgressLine line(out, 1000, clock.source());
  // 1000 replicates in two seconds: one every 2 ms.
  for (int k = 0; k < 1000; ++k) {
    clock.now += 2ms;
    line.done();
    line.tick();
  }
  EXPECT_GE(drawings(out.str()), 19);
  EXPECT_LE(drawings(out.str()), 21);
  line.finish();
  EXPECT_EQ(last_line(out.str()), "1000/1000 replicates  0:02 elapsed  500.0/s");
  EXPECT_EQ(out.str().find('\n'), out.str().size() - 1) << "one line, ended once";
}

TEST(ProgressLine, TellsRateAndTimeLeftFromTheReplicatesMadeHere) {
  FakeClock clock;
  std::ostringstream out;
  ProgressLine line(out, 100, clock.source());
  for (int k = 0; k < 40; ++k) line.done(false);  // kept from an earlier run: instant
  clock.now += 30s;
  for (int k = 0; k < 10; ++k) line.done();
  // 10 made in 30 s: 3 s each; 50 left take 2:30.
  EXPECT_EQ(line.text(clock.now), "50/100 replicates  0:30 elapsed  3.0 s each  ETA 2:30");
  clock.now += 2h;
  EXPECT_EQ(line.text(clock.now).substr(0, 34), "50/100 replicates  2:00:30 elapsed");
}

TEST(ProgressLine, ShowsTheLinksOfAReplicateThatTakesMoreThanASecond) {
  FakeClock clock;
  std::ostringstream out;
  ProgressLine::Links links{3, 4'000'000, 10'000'000};
  ProgressLine line(out, 10, clock.source(), [&] { return std::optional(links); });
  line.done();
  line.done();
  clock.now += 900ms;
  EXPECT_EQ(line.text(clock.now).find("links"), std::string::npos) << "not within the first second";
  clock.now += 200ms;
  EXPECT_EQ(line.text(clock.now), "2/10 replicates  0:01 elapsed  1.8/s  ETA 0:04  replicate 3: 4000000/10000000 links");
  // The ticker redraws it while no replicate ends.
  const long before = drawings(out.str());
  line.tick();
  EXPECT_EQ(drawings(out.str()), before + 1);
  EXPECT_NE(last_line(out.str()).find("replicate 3: 4000000/10000000 links"), std::string::npos);
  // The sum over several replicates in flight is shown as such.
  links = ProgressLine::Links{0, 7, 9};
  EXPECT_NE(line.text(clock.now).find("  under way: 7/9 links"), std::string::npos) << line.text(clock.now);
}

TEST(ProgressLine, ClockText) {
  EXPECT_EQ(vandrel::run::clock_text(0s), "0:00");
  EXPECT_EQ(vandrel::run::clock_text(59s), "0:59");
  EXPECT_EQ(vandrel::run::clock_text(754s), "12:34");
  EXPECT_EQ(vandrel::run::clock_text(10931s), "3:02:11");
}
