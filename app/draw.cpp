// `vandrel draw`: the library's generators from the shell, one variate per
// line, or the raw 32-bit stream for statistical test suites.
//
// The values are exactly those of the library calls, in the library's order
// of draws: one call per line, the calls made one after another on one
// generator, so that `--seed S` reproduces a stream that a program using RNG
// would see after seeding with S.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "commands.hpp"
#include "vandrel/files/real_number.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/platform/platform.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel::app {

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 1;  // standard output could not be written

constexpr std::string_view kKinds =
    "KIND is one of:\n"
    "  int32                 rand_int32, 0 to 4294967295\n"
    "  open01                rand_open01, uniform in (0, 1)\n"
    "  rexp                  REXP, standard exponential\n"
    "  rnor                  RNOR, standard normal\n"
    "  exponential RATE      exponential with that rate (mean 1/RATE)\n"
    "  gamma SHAPE RATE      gamma variate\n"
    "  poisson MU            Poisson variate with mean MU\n"
    "  binomial P N          successes in N trials of probability P\n"
    "  multinom N W1 W2 ...  one split of N trials over the weights, per line\n"
    "  gnu                   random() of the GNU C library, seeded with S\n"
    "  windows               rand() of the Windows C runtime, seeded with S\n"
    "  raw                   the rand_int32 stream as little-endian 32-bit words\n"
    "Any argument may be a comma list (poisson 3,20): call k uses the k-th value,\n"
    "cycling. --count 0 draws without end, until the reader closes the pipe.\n"
    "Arguments that start with a minus sign and are not plain numbers (-inf)\n"
    "go after --.\n";

// Where the output goes. Standard output is written with write(2) in large
// chunks (the raw stream must keep up with a test suite reading from a
// pipe), and a reader that closes the pipe ends the output quietly. Any
// other stream (tests call draw_main with a string stream) gets the same
// bytes through ostream::write.
class Sink {
 public:
  explicit Sink(std::ostream& out) : out_(out), to_fd_(&out == &std::cout) {
    buffer_.reserve(kChunk + 64);
    if (to_fd_) {
      out_.flush();
      // A closed pipe must give EPIPE from write(2), not kill the process.
      platform::ignore_broken_pipe();
    }
  }

  // False once the output is gone (closed pipe or failed stream).
  bool ok() const noexcept { return !closed_ && error_ == 0; }
  int error() const noexcept { return error_; }

  void put(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kChunk) flush();
  }
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kChunk) flush();
  }

  void flush() {
    if (!ok()) {
      buffer_.clear();
      return;
    }
    if (to_fd_) {
      const char* p = buffer_.data();
      std::size_t left = buffer_.size();
      while (left > 0) {
        const long long n = platform::write_some(1, p, left);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EPIPE) {
            closed_ = true;
          } else {
            error_ = errno;
          }
          break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    } else {
      out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
      out_.flush();
      if (!out_) closed_ = true;
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  std::ostream& out_;
  bool to_fd_;
  bool closed_ = false;
  int error_ = 0;
  std::string buffer_;
};

// Shortest decimal form that reads back to the same double.
void put_real(Sink& sink, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  sink.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

template <class Int>
void put_int(Sink& sink, Int v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  sink.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Numbers are read in full: "3x" and "" are refused, not read as 3 and 0.
template <class T>
std::optional<T> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  T v{};
  std::from_chars_result r{};
  if constexpr (std::is_same_v<T, double>) {
    r = parse_real(s.data(), s.data() + s.size(), v);
  } else {
    r = std::from_chars(s.data(), s.data() + s.size(), v);
  }
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

struct ArgumentError {
  std::string message;
};

template <class T>
std::string describe() {
  if constexpr (std::is_same_v<T, double>) {
    return "a number";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "a whole number from -2147483648 to 2147483647";
  } else {
    return "a whole number from 0 to 4294967295";
  }
}

// One argument: a single value or a comma list of values, used in turn.
template <class T>
std::vector<T> parse_list(std::string_view kind, std::string_view name, std::string_view text) {
  std::vector<T> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    const std::optional<T> v = parse_number<T>(item);
    if (!v) {
      throw ArgumentError{std::string(kind) + ": " + std::string(name) + " must be " + describe<T>() +
                       (text.find(',') != text.npos ? " (or a comma list of them)" : "") + ", got \"" +
                       std::string(text) + "\""};
    }
    values.push_back(*v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

template <class T>
const T& pick(const std::vector<T>& list, std::uint64_t call) {
  return list[static_cast<std::size_t>(call % list.size())];
}

void expect_arity(std::string_view kind, const std::vector<std::string>& args, std::size_t n,
                  std::string_view usage) {
  if (args.size() == n) return;
  std::string msg(kind);
  if (args.size() < n) {
    msg += ": missing arguments; usage: vandrel draw " + std::string(usage);
  } else {
    msg += n == 0 ? ": takes no arguments" : ": too many arguments; usage: vandrel draw " + std::string(usage);
    msg += " (got \"" + args[n] + "\")";
  }
  throw ArgumentError{msg};
}

// The text kinds: one line per call. Returns the function that makes the
// k-th line (counting from 0), after checking the arguments.
using LineMaker = std::function<void(Sink&, std::uint64_t)>;

LineMaker make_lines(const std::string& kind, const std::vector<std::string>& args, std::uint32_t seed) {
  // Shared by the closures: one generator, one stream, for the whole run.
  auto rng = std::make_shared<RNG>(seed);

  if (kind == "int32") {
    expect_arity(kind, args, 0, "int32");
    return [rng](Sink& s, std::uint64_t) { put_int(s, rng->rand_int32()); };
  }
  if (kind == "open01") {
    expect_arity(kind, args, 0, "open01");
    return [rng](Sink& s, std::uint64_t) { put_real(s, rng->rand_open01()); };
  }
  if (kind == "rexp") {
    expect_arity(kind, args, 0, "rexp");
    return [rng](Sink& s, std::uint64_t) { put_real(s, rng->REXP()); };
  }
  if (kind == "rnor") {
    expect_arity(kind, args, 0, "rnor");
    return [rng](Sink& s, std::uint64_t) { put_real(s, rng->RNOR()); };
  }
  if (kind == "exponential") {
    expect_arity(kind, args, 1, "exponential RATE");
    auto rate = parse_list<double>(kind, "RATE", args[0]);
    return [rng, rate](Sink& s, std::uint64_t k) { put_real(s, rng->exponential(pick(rate, k))); };
  }
  if (kind == "gamma") {
    expect_arity(kind, args, 2, "gamma SHAPE RATE");
    auto shape = parse_list<double>(kind, "SHAPE", args[0]);
    auto rate = parse_list<double>(kind, "RATE", args[1]);
    return [rng, shape, rate](Sink& s, std::uint64_t k) { put_real(s, rng->gamma(pick(shape, k), pick(rate, k))); };
  }
  if (kind == "poisson") {
    expect_arity(kind, args, 1, "poisson MU");
    auto mu = parse_list<double>(kind, "MU", args[0]);
    return [rng, mu](Sink& s, std::uint64_t k) { put_int(s, rng->poisson(pick(mu, k))); };
  }
  if (kind == "binomial") {
    expect_arity(kind, args, 2, "binomial P N");
    auto p = parse_list<double>(kind, "P", args[0]);
    auto n = parse_list<std::int32_t>(kind, "N", args[1]);
    return [rng, p, n](Sink& s, std::uint64_t k) { put_int(s, rng->binomial(pick(p, k), pick(n, k))); };
  }
  if (kind == "multinom") {
    if (args.size() < 2) {
      throw ArgumentError{"multinom: missing arguments; usage: vandrel draw multinom N W1 W2 ... (at least one weight)"};
    }
    auto n = parse_list<std::uint32_t>(kind, "N", args[0]);
    std::vector<std::vector<double>> weights;
    for (std::size_t j = 1; j < args.size(); ++j) {
      weights.push_back(parse_list<double>(kind, "W" + std::to_string(j), args[j]));
    }
    return [rng, n, weights, w = std::vector<double>(weights.size()), counts = std::vector<std::uint32_t>()](
               Sink& s, std::uint64_t k) mutable {
      for (std::size_t j = 0; j < weights.size(); ++j) w[j] = pick(weights[j], k);
      rng->multinom(pick(n, k), w, counts);
      for (std::size_t j = 0; j < counts.size(); ++j) {
        if (j > 0) s.put(' ');
        put_int(s, counts[j]);
      }
    };
  }
  if (kind == "gnu") {
    expect_arity(kind, args, 0, "gnu");
    auto g = std::make_shared<GnuRandom>(seed);
    return [g](Sink& s, std::uint64_t) { put_int(s, g->random()); };
  }
  if (kind == "windows") {
    expect_arity(kind, args, 0, "windows");
    auto g = std::make_shared<WindowsRand>(seed);
    return [g](Sink& s, std::uint64_t) { put_int(s, g->random()); };
  }
  throw ArgumentError{"unknown KIND \"" + kind + "\"\n" + std::string(kKinds)};
}

int finish(Sink& sink, std::ostream& err) {
  sink.flush();
  if (sink.error() != 0) {
    err << "vandrel: cannot write to standard output: " << std::strerror(sink.error()) << "\n";
    return kFailure;
  }
  return kOk;  // written in full, or the reader closed the pipe: both fine
}

// `raw`: little-endian words, whatever the host's byte order, so the
// stream is the same file everywhere.
int draw_raw(RNG& rng, std::uint64_t count, Sink& sink, std::ostream& err) {
  constexpr std::size_t kWords = 4096;
  char block[kWords * 4];
  std::uint64_t done = 0;
  while (sink.ok() && (count == 0 || done < count)) {
    const std::uint64_t want = count == 0 ? kWords : std::min<std::uint64_t>(kWords, count - done);
    for (std::size_t i = 0; i < want; ++i) {
      const std::uint32_t v = rng.rand_int32();
      block[4 * i] = static_cast<char>(v & 0xFFu);
      block[4 * i + 1] = static_cast<char>((v >> 8) & 0xFFu);
      block[4 * i + 2] = static_cast<char>((v >> 16) & 0xFFu);
      block[4 * i + 3] = static_cast<char>(v >> 24);
    }
    sink.put(std::string_view(block, static_cast<std::size_t>(want) * 4));
    done += want;
  }
  return finish(sink, err);
}

struct DrawOptions {
  std::string seed_text;
  std::string count_text = "10";
  std::string kind;
  std::vector<std::string> args;
};

int draw(const DrawOptions& opt, Console& io) {
  std::uint32_t seed = 0;
  if (opt.seed_text.empty()) {
    seed = static_cast<std::uint32_t>(wall_clock_seconds());
  } else if (const auto s = parse_number<std::uint32_t>(opt.seed_text)) {
    seed = *s;
  } else {
    throw UsageError("--seed must be a whole number from 0 to 4294967295, got \"" + opt.seed_text + "\"");
  }

  const auto count = parse_number<std::int64_t>(opt.count_text);
  if (!count || *count < 0) {
    throw UsageError("--count must be a whole number, 0 (without end) or more, got \"" + opt.count_text + "\"");
  }
  const auto n = static_cast<std::uint64_t>(*count);

  if (opt.kind == "raw") {
    if (!opt.args.empty()) throw UsageError("raw: takes no arguments (got \"" + opt.args.front() + "\")");
    RNG rng(seed);
    Sink sink(io.out);
    return draw_raw(rng, n, sink, io.err);
  }

  LineMaker line;
  try {
    line = make_lines(opt.kind, opt.args, seed);
  } catch (const ArgumentError& e) {
    throw UsageError(e.message);
  }

  Sink sink(io.out);
  for (std::uint64_t k = 0; sink.ok() && (n == 0 || k < n); ++k) {
    line(sink, k);
    sink.put('\n');
  }
  return finish(sink, io.err);
}

}  // namespace

Runner add_draw(CLI::App& parent) {
  auto* app = parent.add_subcommand("draw", "Print variates of vandrel's random number generators, one per line.");
  app->footer(std::string(kKinds));
  auto opt = std::make_shared<DrawOptions>();
  app->add_option("--seed", opt->seed_text,
                  "Seed S, 0 to 4294967295: all four state words of the generator start at S "
                  "(default: the clock, in calendar seconds)");
  app->add_option("--count", opt->count_text, "Number of calls, 0 for without end (default 10)");
  app->add_option("KIND", opt->kind, "What to draw (see below)")->required();
  app->add_option("ARGS", opt->args, "The arguments of KIND");
  return [opt](Console& io) { return draw(*opt, io); };
}

}  // namespace vandrel::app
