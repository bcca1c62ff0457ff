// `vandrel draw` end to end: its lines against values that the library's
// own tests pin and against the library called here from the same seed, so
// the command and the library cannot drift apart; argument errors; the raw
// stream and a reader that closes the pipe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "cli.hpp"
#include "vandrel/files/real_number.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;
using vandrel::test::run_vandrel;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

double as_double(const std::string& s) {
  double v = 0.0;
  const auto r = vandrel::parse_real(s.data(), s.data() + s.size(), v);
  EXPECT_TRUE(r.ec == std::errc{} && r.ptr == s.data() + s.size()) << "not a number: \"" << s << "\"";
  return v;
}

std::vector<std::string> draw(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"draw"};
  full.insert(full.end(), args.begin(), args.end());
  const auto r = run_vandrel(full);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return lines_of(r.out);
}

// Values pinned by the library's unit tests: the all-ones state (seed 1)
// for the core, RNG(12345) for the samplers, and the C library flavours.
// Reals are compared as doubles and as their shortest printed form.
TEST(Draw, GoldenLines) {
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> ints;   // exact lines, or
    std::vector<double> reals;       // exact doubles, or
    std::vector<double> near;        // doubles to 1e-10
  };
  const Row rows[] = {
      {{"--seed", "1", "int32", "--count", "2"}, {"2428281909", "682651100"}, {}, {}},
      {{"--seed", "1", "--count", "1", "open01"}, {}, {0.5653784399467104}, {}},
      {{"--seed", "1", "--count", "1", "rexp"}, {}, {}, {0.4702155452}},
      {{"--seed", "1", "--count", "1", "rnor"}, {}, {}, {-1.2039165316}},
      {{"--seed", "1", "--count", "1", "exponential", "2"}, {}, {}, {0.2351077726}},
      {{"--seed", "12345", "--count", "4", "gamma", "0.5", "1"},
       {},
       {1.4551271777899828, 1.8009285023195287, 0.42662039139925478, 0.86712464146077817},
       {}},
      {{"--seed", "12345", "--count", "4", "gamma", "2.5", "2"},
       {},
       {1.6055960736151282, 0.77957855123716613, 0.27499879517508824, 0.99630004882126844},
       {}},
      // A NaN shape takes its draws (and prints nan): the second value is that
      // of seed 5's second call, not of its first.
      {{"--seed", "5", "--count", "2", "gamma", "nan,2", "1"}, {"nan", "0.6155765981233376"}, {}, {}},
      {{"--seed", "12345", "--count", "6", "poisson", "3"}, {"2", "3", "5", "3", "3", "3"}, {}, {}},
      {{"--seed", "12345", "--count", "6", "poisson", "1000"}, {"1019", "1049", "985", "948", "996", "963"}, {}, {}},
      {{"--seed", "12345", "--count", "6", "binomial", "0.25", "120"}, {"32", "25", "22", "36", "18", "28"}, {}, {}},
      // Weights 3 and 7: the first count is binomial(0.3, 10), pinned as
      // 2 3 5 3 3 3; the second takes the rest. One call per line.
      {{"--seed", "12345", "--count", "6", "multinom", "10", "3", "7"},
       {"2 8", "3 7", "5 5", "3 7", "3 7", "3 7"},
       {},
       {}},
      {{"--seed", "1", "--count", "2", "gnu"}, {"1804289383", "846930886"}, {}, {}},
      {{"--seed", "1", "--count", "3", "windows"}, {"41", "18467", "6334"}, {}, {}},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const auto& a : row.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const std::vector<std::string> lines = draw(row.args);
    if (!row.ints.empty()) {
      EXPECT_EQ(lines, row.ints);
      continue;
    }
    const std::vector<double>& expected = row.reals.empty() ? row.near : row.reals;
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double v = as_double(lines[i]);
      EXPECT_EQ(lines[i], shortest(v));
      if (row.reals.empty()) {
        EXPECT_NEAR(v, expected[i], 1e-10);
      } else {
        EXPECT_EQ(v, expected[i]);
      }
    }
  }
}

// Longer runs against the library called directly: same seed, same calls in
// the same order, printed the same way. Comma lists are used in turn, call
// after call, each list cycling on its own length.
TEST(Draw, MatchesTheLibraryCallForCall) {
  using Line = std::function<std::string(RNG&, int)>;
  const auto real = [](double v) { return shortest(v); };
  struct Row {
    std::vector<std::string> args;  // after --seed 777 --count 60
    Line line;
  };
  const Row rows[] = {
      {{"int32"}, [](RNG& r, int) { return std::to_string(r.rand_int32()); }},
      {{"open01"}, [&](RNG& r, int) { return real(r.rand_open01()); }},
      {{"rexp"}, [&](RNG& r, int) { return real(r.REXP()); }},
      {{"rnor"}, [&](RNG& r, int) { return real(r.RNOR()); }},
      {{"exponential", "0.5,4"}, [&](RNG& r, int k) { return real(r.exponential(k % 2 ? 4.0 : 0.5)); }},
      {{"gamma", "0.3,1,7.5", "2"},
       [&](RNG& r, int k) { return real(r.gamma(k % 3 == 0 ? 0.3 : k % 3 == 1 ? 1.0 : 7.5, 2.0)); }},
      // Alternating means exercise the set-up cache of each method.
      {{"poisson", "3,20"}, [](RNG& r, int k) { return std::to_string(r.poisson(k % 2 ? 20.0 : 3.0)); }},
      {{"binomial", "0.2,0.8", "10,100,1000"},
       [](RNG& r, int k) {
         const std::int32_t n[] = {10, 100, 1000};
         return std::to_string(r.binomial(k % 2 ? 0.8 : 0.2, n[k % 3]));
       }},
      {{"multinom", "20,1000", "1", "2,0", "3"},
       [](RNG& r, int k) {
         std::vector<std::uint32_t> counts;
         r.multinom(k % 2 ? 1000u : 20u, std::vector<double>{1.0, k % 2 ? 0.0 : 2.0, 3.0}, counts);
         return std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " + std::to_string(counts[2]);
       }},
      // Outside the samplers' domains: the samplers' own answers, no error.
      {{"poisson", "-1"}, [](RNG& r, int) { return std::to_string(r.poisson(-1.0)); }},
      {{"binomial", "1.5", "-3"}, [](RNG& r, int) { return std::to_string(r.binomial(1.5, -3)); }},
      {{"gamma", "nan,0.4,-1,2.5", "1,nan,inf"},
       [&](RNG& r, int k) {
         const double shape[] = {std::nan(""), 0.4, -1.0, 2.5};
         const double rate[] = {1.0, std::nan(""), HUGE_VAL};
         return real(r.gamma(shape[k % 4], rate[k % 3]));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front() + (row.args.size() > 1 ? " " + row.args[1] : ""));
    std::vector<std::string> args = {"--seed", "777", "--count", "60"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const std::vector<std::string> lines = draw(args);
    RNG rng(777u);
    std::vector<std::string> expected;
    for (int k = 0; k < 60; ++k) expected.push_back(row.line(rng, k));
    EXPECT_EQ(lines, expected);
  }

  vandrel::GnuRandom gnu(777u);
  vandrel::WindowsRand windows(777u);
  std::vector<std::string> g, w;
  for (int k = 0; k < 60; ++k) {
    g.push_back(std::to_string(gnu.random()));
    w.push_back(std::to_string(windows.random()));
  }
  EXPECT_EQ(draw({"--seed", "777", "--count", "60", "gnu"}), g);
  EXPECT_EQ(draw({"--seed", "777", "--count", "60", "windows"}), w);
}

TEST(Draw, SeedAndCountDefaults) {
  // Ten lines by default.
  EXPECT_EQ(draw({"--seed", "5", "rnor"}).size(), 10u);

  // Without --seed the seed is the clock: the first value is that of a
  // generator seeded with some second between the start and the end.
  const std::int64_t before = vandrel::wall_clock_seconds();
  const std::vector<std::string> lines = draw({"int32", "--count", "1"});
  const std::int64_t after = vandrel::wall_clock_seconds();
  ASSERT_EQ(lines.size(), 1u);
  bool found = false;
  for (std::int64_t t = before; t <= after; ++t) {
    RNG rng(static_cast<std::uint32_t>(t));
    found = found || std::to_string(rng.rand_int32()) == lines[0];
  }
  EXPECT_TRUE(found) << lines[0];
}

TEST(Draw, ArgumentErrors) {
  struct Row {
    std::vector<std::string> args;
    std::string message;  // a fragment of the message on standard error
  };
  const Row rows[] = {
      {{"draw"}, "KIND is required"},
      {{"draw", "uniform"}, "unknown KIND \"uniform\""},
      {{"draw", "poisson"}, "poisson: missing arguments"},
      {{"draw", "gamma", "2"}, "gamma: missing arguments"},
      {{"draw", "multinom", "10"}, "at least one weight"},
      {{"draw", "poisson", "three"}, "MU must be a number"},
      {{"draw", "poisson", "3x"}, "MU must be a number"},
      {{"draw", "poisson", "3,"}, "comma list"},
      {{"draw", "binomial", "0.5", "2.5"}, "N must be a whole number"},
      {{"draw", "multinom", "-4", "1"}, "N must be a whole number from 0"},
      {{"draw", "multinom", "4", "1", "w"}, "W2 must be a number"},
      {{"draw", "rexp", "1"}, "rexp: takes no arguments"},
      {{"draw", "exponential", "1", "2"}, "too many arguments"},
      {{"draw", "raw", "1"}, "raw: takes no arguments"},
      {{"draw", "--count", "-1", "rexp"}, "--count must be"},
      {{"draw", "--count", "ten", "rexp"}, "--count must be"},
      {{"draw", "--seed", "-1", "rexp"}, "--seed must be"},
      {{"draw", "--seed", "4294967296", "rexp"}, "--seed must be"},
      {{"draw", "--seed", "rexp"}, "KIND is required"},
      {{"draw", "--bogus", "rexp"}, "--bogus"},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const auto& a : row.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const auto r = run_vandrel(row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
  }
  // A number with a minus sign that is not a plain number goes after --.
  EXPECT_EQ(draw({"--seed", "1", "--count", "2", "exponential", "--", "-inf"}),
            (std::vector<std::string>{"-0", "-0"}));
}

TEST(Draw, RawWords) {
  const auto r = run_vandrel({"draw", "--seed", "1", "--count", "4", "raw"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.size(), 16u);
  RNG rng(1u);
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) v |= std::uint32_t{static_cast<unsigned char>(r.out[4 * i + b])} << (8 * b);
    EXPECT_EQ(v, rng.rand_int32()) << "word " << i;
  }
  // Little-endian whatever the host: the first word 2428281909 = 0x90BCA435.
  EXPECT_EQ(r.out.substr(0, 4), std::string("\x35\xA4\xBC\x90", 4));

  // Longer than one write chunk, and not a multiple of it.
  const auto big = run_vandrel({"draw", "--seed", "9", "--count", "100003", "raw"});
  ASSERT_EQ(big.out.size(), 400012u);
  RNG again(9u);
  for (int i = 0; i < 100002; ++i) again.rand_int32();
  const std::uint32_t last = again.rand_int32();
  const auto* tail = reinterpret_cast<const unsigned char*>(big.out.data() + 400008);
  EXPECT_EQ(std::uint32_t{tail[0]} | std::uint32_t{tail[1]} << 8 | std::uint32_t{tail[2]} << 16 |
                std::uint32_t{tail[3]} << 24,
            last);
}

// Runs vandrel with standard output into a pipe, reads `keep` bytes and
// closes the pipe, as `| head -c keep` does. Returns the exit status and
// what went to standard error.
struct ClosedPipeResult {
  int status = -1;
  std::string head;
  std::string err;
};

ClosedPipeResult run_into_closed_pipe(const std::vector<std::string>& args, std::size_t keep) {
  int out[2];
  int err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  std::vector<std::string> storage = {vandrel::test::vandrel_binary().string()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ClosedPipeResult result;
  std::string buf(keep, '\0');
  std::size_t got = 0;
  while (got < keep) {
    const ssize_t n = read(out[0], buf.data() + got, keep - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  result.head = buf.substr(0, got);
  close(out[0]);  // the reader goes away; the writer must notice and stop
  char c;
  while (read(err[0], &c, 1) == 1) result.err.push_back(c);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST(Draw, EndlessOutputEndsQuietlyWhenTheReaderCloses) {
  {
    const auto r = run_into_closed_pipe({"draw", "--seed", "1", "--count", "0", "raw"}, 1 << 20);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.head.size(), std::size_t{1} << 20);
    EXPECT_EQ(r.head.substr(0, 4), std::string("\x35\xA4\xBC\x90", 4));
  }
  {
    // Text kinds draw without end too under --count 0.
    const auto r = run_into_closed_pipe({"draw", "--seed", "1", "--count", "0", "int32"}, 200000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.head.substr(0, 21), "2428281909\n682651100\n");
  }
}

// Called in-process on a string stream (not standard output), draw gives
// the same bytes as the program does.
TEST(Draw, InProcessOnAnyStream) {
  std::vector<std::string> storage = {"vandrel", "draw", "--seed", "12345", "--count", "6", "poisson", "3"};
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  EXPECT_EQ(vandrel::app::main_entry(static_cast<int>(argv.size()), argv.data(), {in, out, err}), 0);
  EXPECT_EQ(out.str(), "2\n3\n5\n3\n3\n3\n");
  EXPECT_EQ(err.str(), "");

  storage = {"vandrel", "draw", "--seed", "1", "--count", "2", "raw"};
  argv.clear();
  for (auto& a : storage) argv.push_back(a.data());
  std::ostringstream raw;
  EXPECT_EQ(vandrel::app::main_entry(static_cast<int>(argv.size()), argv.data(), {in, raw, err}), 0);
  EXPECT_EQ(raw.str(), run_vandrel({"draw", "--seed", "1", "--count", "2", "raw"}).out);
}

}  // namespace
