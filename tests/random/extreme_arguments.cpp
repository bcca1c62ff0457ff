// Every sampler driven through a table of extreme arguments: 0, +-tiny,
// +-huge, +-inf, NaN and the boundaries 1, 10 and 30. Each call runs in a
// child process with a time bound, so a hang, an unbounded recursion or a
// sanitizer report fails the case by name instead of stalling the suite;
// the parent then checks the result against the documented one (the
// table "Samplers at the edges of their domains" of docs/guide/random.md) and whether the
// call drew.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;
using State = std::array<std::uint32_t, 4>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Generous: a correct call takes microseconds even under the sanitizers.
constexpr int kTimeLimitMs = 20000;

constexpr std::size_t kMaxCounts = 8;

struct Outcome {
  double real = 0.0;
  std::int32_t integer = 0;
  std::uint32_t counts[kMaxCounts] = {};
  std::uint32_t state[4] = {};
};

struct Bounded {
  bool ok = false;  // finished in time and exited normally
  std::string failure;
  Outcome outcome;
};

// Runs `call` on a copy of `rng` in a child process and returns what it
// produced, or why it did not.
template <class Call>
Bounded run_bounded(const RNG& rng, Call call) {
  Bounded b;
  int fds[2];
  if (pipe(fds) != 0) {
    b.failure = "pipe failed";
    return b;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    b.failure = "fork failed";
    return b;
  }
  if (pid == 0) {
    close(fds[0]);
    RNG local = rng;
    Outcome out;
    call(local, out);
    const State s = local.state();
    std::memcpy(out.state, s.data(), sizeof out.state);
    const ssize_t written = write(fds[1], &out, sizeof out);
    _exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 3);
  }
  close(fds[1]);
  pollfd pfd{fds[0], POLLIN, 0};
  const int ready = poll(&pfd, 1, kTimeLimitMs);
  if (ready == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    b.failure = "no result within the time bound";
    return b;
  }
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&b.outcome);
  while (got < sizeof b.outcome) {
    const ssize_t r = read(fds[0], bytes + got, sizeof b.outcome - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof b.outcome || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ostringstream why;
    why << "child ended abnormally (status " << status << ")";
    b.failure = why.str();
    return b;
  }
  b.ok = true;
  return b;
}

bool drew(const RNG& before, const Outcome& out) {
  const State s = before.state();
  return !std::equal(s.begin(), s.end(), out.state);
}

std::string show(double x) {
  std::ostringstream o;
  o.precision(17);
  o << x;
  return o.str();
}

const std::vector<double>& extremes() {
  static const std::vector<double> values = {0.0,  -0.0,  kTiny, -kTiny, 1e-300, -1e-300, 1e300, -1e300, kHuge,
                                             -kHuge, kInf, -kInf, kNaN,  1.0,    10.0,    30.0,  0.5,    9.999};
  return values;
}

// gamma: shape and rate both positive and finite give a variate >= 0 (it
// may round to 0 or overflow to +inf at the extremes) after at least one
// draw; a NaN shape or rate (with the other not refused) gives a quiet NaN
// after its draws; a shape or rate at or below 0 or infinite gives a quiet
// NaN without a draw.
TEST(ExtremeArguments, Gamma) {
  const RNG start(2718u);
  for (double shape : extremes()) {
    for (double rate : extremes()) {
      SCOPED_TRACE("gamma(" + show(shape) + ", " + show(rate) + ")");
      const Bounded b = run_bounded(start, [&](RNG& g, Outcome& o) { o.real = g.gamma(shape, rate); });
      ASSERT_TRUE(b.ok) << b.failure;
      const bool refused = shape <= 0.0 || rate <= 0.0 || std::isinf(shape) || std::isinf(rate);
      const bool in_domain = shape > 0.0 && rate > 0.0 && std::isfinite(shape) && std::isfinite(rate);
      if (in_domain) {
        EXPECT_FALSE(std::isnan(b.outcome.real));
        EXPECT_GE(b.outcome.real, 0.0);
        EXPECT_TRUE(drew(start, b.outcome));
      } else if (!refused) {
        EXPECT_TRUE(std::isnan(b.outcome.real));
        EXPECT_TRUE(drew(start, b.outcome));
      } else {
        EXPECT_TRUE(std::isnan(b.outcome.real));
        EXPECT_FALSE(drew(start, b.outcome));
      }
    }
  }
}

// poisson: mean <= 0 or NaN gives 0 without a draw; a mean of 2^32 or more
// (+inf included) gives 2147483647 without a draw; any other mean gives a
// variate in [0, 2147483647] after at least one draw, clamped to
// 2147483647 when it does not fit.
TEST(ExtremeArguments, Poisson) {
  const RNG start(2718u);
  std::vector<double> means = extremes();
  for (double m : {2147483647.0, 2.2e9, 4294967295.0, 4294967296.0, 1e10, 35.0, 9.9999999999}) means.push_back(m);
  for (double mu : means) {
    SCOPED_TRACE("poisson(" + show(mu) + ")");
    const Bounded b = run_bounded(start, [&](RNG& g, Outcome& o) { o.integer = g.poisson(mu); });
    ASSERT_TRUE(b.ok) << b.failure;
    const std::int32_t k = b.outcome.integer;
    if (!(mu > 0.0)) {
      EXPECT_EQ(k, 0);
      EXPECT_FALSE(drew(start, b.outcome));
    } else if (mu >= 4294967296.0) {
      EXPECT_EQ(k, kIntMax);
      EXPECT_FALSE(drew(start, b.outcome));
    } else {
      EXPECT_GE(k, 0);
      EXPECT_TRUE(drew(start, b.outcome));
      // More than 1000 standard deviations above the int range.
      if (mu >= 2.2e9) {
        EXPECT_EQ(k, kIntMax);
      }
      // Tiny means: 0 for all but a fraction of about mu of the uniforms.
      if (mu <= 1e-300) {
        EXPECT_EQ(k, 0);
      }
    }
  }
}

// binomial: n <= 0 gives 0; otherwise p <= 0 or NaN gives 0 and p >= 1
// gives n, all without a draw; any other p gives a count in [0, n] after
// at least one draw, n = 2147483647 included.
TEST(ExtremeArguments, Binomial) {
  const RNG start(2718u);
  std::vector<double> probabilities = extremes();
  probabilities.push_back(std::nextafter(1.0, 0.0));
  probabilities.push_back(0.7);
  const std::int32_t counts[] = {kIntMin, -5, 0, 1, 10, 30, 119, 120, kIntMax - 1, kIntMax};
  for (double p : probabilities) {
    for (std::int32_t n : counts) {
      SCOPED_TRACE("binomial(" + show(p) + ", " + std::to_string(n) + ")");
      const Bounded b = run_bounded(start, [&](RNG& g, Outcome& o) { o.integer = g.binomial(p, n); });
      ASSERT_TRUE(b.ok) << b.failure;
      const std::int32_t k = b.outcome.integer;
      if (n <= 0 || !(p > 0.0)) {
        EXPECT_EQ(k, 0);
        EXPECT_FALSE(drew(start, b.outcome));
      } else if (p >= 1.0) {
        EXPECT_EQ(k, n);
        EXPECT_FALSE(drew(start, b.outcome));
      } else {
        EXPECT_GE(k, 0);
        EXPECT_LE(k, n);
        EXPECT_TRUE(drew(start, b.outcome));
      }
    }
  }
}

// multinom: NaN and negative weights (-inf included) count as 0; if some
// weight is +inf the infinite categories share all trials and the others
// get 0; sums that overflow and n above 2147483647 are handled; the counts
// sum to n whenever some weight is valid and positive, else all are 0.
TEST(ExtremeArguments, Multinom) {
  const RNG start(2718u);
  const std::vector<std::vector<double>> weight_sets = {
      {kInf, 1.0},       {1.0, kInf},       {kInf, kInf},          {kInf, -kInf, kNaN, 2.0},
      {kHuge, kHuge},    {kHuge, kHuge, 1.0}, {1e308, 1.0, 1e308, 1e308}, {kTiny, kTiny},
      {kTiny, 1.0},      {-kInf},           {kNaN, kNaN},          {-kTiny, 0.0, -0.0},
      {1.0, 10.0, 30.0}, {0.0, 0.0, 1e-300}, {30.0},               {kInf},
      {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
  };
  const std::uint32_t trials[] = {0u, 1u, 10u, 30u, 2147483647u, 2147483648u, 4294967295u};
  for (const auto& w : weight_sets) {
    for (std::uint32_t n : trials) {
      std::ostringstream name;
      name << "multinom(" << n << ", {";
      for (double x : w) name << show(x) << " ";
      name << "})";
      SCOPED_TRACE(name.str());
      const Bounded b = run_bounded(start, [&](RNG& g, Outcome& o) {
        g.multinom(n, w.data(), static_cast<std::uint32_t>(w.size()), o.counts);
      });
      ASSERT_TRUE(b.ok) << b.failure;
      const std::uint32_t* c = b.outcome.counts;
      const bool any_positive = std::any_of(w.begin(), w.end(), [](double x) { return x > 0.0; });
      const bool any_infinite = std::any_of(w.begin(), w.end(), [](double x) { return x == kInf; });
      const std::uint64_t sum = std::accumulate(c, c + w.size(), std::uint64_t{0});
      EXPECT_EQ(sum, any_positive ? n : 0u);
      for (std::size_t j = 0; j < w.size(); ++j) {
        const bool gets_nothing = any_infinite ? w[j] != kInf : !(w[j] > 0.0);
        // The last category takes whatever is left, whatever its weight.
        if (gets_nothing && (any_infinite || j + 1 < w.size())) {
          EXPECT_EQ(c[j], 0u) << "category " << j;
        }
      }
      if (n == 0 || !any_positive) {
        EXPECT_FALSE(drew(start, b.outcome));
      }
    }
  }
}

// The documented results outside the domain keep the right law where one
// exists: two infinite weights split the trials as two equal weights do,
// and n above 2147483647 is still binomial in each margin.
TEST(ExtremeArguments, MendedMultinomialKeepsItsLaw) {
  struct Case {
    std::vector<double> weights;
    std::uint32_t n;
    double share;  // expected share of category 0
  };
  const Case cases[] = {
      {{kInf, kInf, 5.0}, 1000u, 0.5},
      {{kHuge, kHuge, kHuge, kHuge}, 1000u, 0.25},
      {{1.0, 3.0}, 4294967295u, 0.25},
      {{1.0, 1.0}, 2147483648u, 0.5},
  };
  constexpr int kCalls = 4000;
  for (const Case& c : cases) {
    RNG rng(17u);
    std::vector<std::uint32_t> counts;
    double sum = 0.0;
    for (int i = 0; i < kCalls; ++i) {
      rng.multinom(c.n, c.weights, counts);
      sum += counts[0];
    }
    const double n = c.n;
    const double sd = std::sqrt(n * c.share * (1.0 - c.share) / kCalls);
    EXPECT_LT(std::fabs(sum / kCalls - n * c.share) / sd, 5.0) << "n " << c.n;
  }
}

}  // namespace
