#include "cli.hpp"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dialogue.hpp"
#include "manifest.hpp"
#include "run_outputs.hpp"
#include "vandrel/analysis/network.hpp"
#include "subcommands.hpp"
#include "vandrel/simulation/run.hpp"
#include "vandrel/simulation/writer.hpp"

#ifndef VANDREL_VERSION
#define VANDREL_VERSION "unknown"
#endif

namespace vandrel::app {

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 1;  // the run could not be carried out (files, memory)
constexpr int kUsage = 2;    // the input was refused

struct Options {
  std::optional<std::int32_t> P, A, L;
  std::string replicates = "100";
  bool replicates_given = false;  // -n on the command line (a replay otherwise takes the manifest's count)
  bool resume = false;
  std::string output_dir = ".";
  std::optional<std::int64_t> seed;
  std::string libc = "gnu";
  bool quiet = false;
  std::string manifest;
  std::string replay;
  unsigned jobs = 0;  // 0: one per hardware thread
  std::string summary;
  std::string picture;
  std::string picture_count = "1";
};

struct Range {
  std::int32_t first = 1, last = 100;
  bool is_range = false;
};

bool parse_int(std::string_view s, std::int32_t& out) {
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && p == s.data() + s.size();
}

// More replicates than anyone could keep the files of; it also keeps the
// replicate numbers well inside the 32-bit range.
constexpr std::int32_t kMaxReplicates = 1000000000;

std::optional<Range> parse_replicates(const std::string& text, std::string& error) {
  Range r;
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    if (!parse_int(text, r.last) || r.last < 1 || r.last > kMaxReplicates) {
      error = "--replicates: expected a count from 1 to " + std::to_string(kMaxReplicates) +
              " or a range FIRST-LAST, got \"" + text + "\"";
      return std::nullopt;
    }
    return r;
  }
  r.is_range = true;
  if (!parse_int(std::string_view(text).substr(0, dash), r.first) ||
      !parse_int(std::string_view(text).substr(dash + 1), r.last) || r.first < 1 || r.last < r.first ||
      r.last > kMaxReplicates) {
    error = "--replicates: expected a range FIRST-LAST with 1 <= FIRST <= LAST <= " + std::to_string(kMaxReplicates) +
            ", got \"" + text + "\"";
    return std::nullopt;
  }
  return r;
}

// Sizes that the model cannot work with, refused before any file is touched.
std::optional<std::string> refuse_sizes(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour) {
  if (P < 0) return "the size of population P must not be negative (got " + std::to_string(P) + ")";
  if (A < 0) return "the size of population A must not be negative (got " + std::to_string(A) + ")";
  if (L < 0) return "the total number of links L must not be negative (got " + std::to_string(L) + ")";
  if (std::int64_t{P} + A > std::numeric_limits<std::int32_t>::max()) {
    return "P + A may be at most " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
           ", since nodes are numbered 1 to P + A; got P = " + std::to_string(P) + ", A = " + std::to_string(A);
  }
  if (P >= 1 && A == 0) {
    return "population A is empty (A = 0), so the " + std::to_string(P) +
           " customers have no supplier to link to; give A at least 1";
  }
  if (flavour == LibcFlavour::windows) {
    // The Windows generator's values stop at 32767: a pick among more than
    // 32768 suppliers or earlier customers could never reach some of them.
    constexpr std::int32_t kReach = WindowsRand::rand_max + 1;
    if (A > kReach || P - 1 > kReach) {
      return "with --libc windows, P may be at most " + std::to_string(kReach + 1) + " and A at most " +
             std::to_string(kReach) + " (its values stop at 32767, so some partners could never be picked); got P = " +
             std::to_string(P) + ", A = " + std::to_string(A);
    }
  }
  return std::nullopt;
}

std::uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
}

std::string gibibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

int fail(std::ostream& err, const std::string& message, int status) {
  err << "vandrel: " << message << '\n' << std::flush;
  return status;
}

int run_main(const Options& opt, std::istream& in, std::ostream& out, std::ostream& err) {
  std::string error;
  const bool have_sizes = opt.P || opt.A || opt.L;
  if (have_sizes && !(opt.P && opt.A && opt.L)) {
    return fail(err, "give all three of -P, -A and -L, or none of them to be asked for them", kUsage);
  }
  auto range = parse_replicates(opt.replicates, error);
  if (!range) return fail(err, error, kUsage);

  std::optional<Manifest> replay;
  if (!opt.replay.empty()) {
    if (have_sizes || opt.seed || opt.libc != "gnu") {
      return fail(err, "--replay takes P, A, L, the seed and the flavour from the manifest; do not give them too",
                  kUsage);
    }
    try {
      replay = read_manifest(opt.replay);
    } catch (const std::exception& e) {
      return fail(err, e.what(), kUsage);
    }
  }
  const auto flavour = replay ? std::optional<LibcFlavour>(replay->flavour) : parse_flavour(opt.libc);
  if (!flavour) return fail(err, "--libc: expected gnu or windows, got \"" + opt.libc + "\"", kUsage);
  const bool pinned = opt.seed.has_value() || replay.has_value();
  if ((range->is_range && range->first > 1) && !pinned) {
    return fail(err,
                "a range of replicates that starts after 1 needs --seed T (or --replay MANIFEST): without a seed, "
                "the clock value of each earlier replicate is only known once it has run",
                kUsage);
  }
  if (opt.resume && !pinned) {
    return fail(err,
                "--resume needs the --seed T of the run it continues (or --replay with its manifest): without a seed, "
                "the clock value of each replicate is only known once it has run",
                kUsage);
  }
  if (replay && !opt.replicates_given) range->last = replay->replicates;

  RunConfig config;
  config.first = range->first;
  config.last = range->last;
  config.replicates = range->last;
  config.output_dir = opt.output_dir;
  config.flavour = *flavour;
  config.resume = opt.resume;
  config.quiet = opt.quiet;
  config.jobs = opt.jobs != 0 ? opt.jobs : std::max(1u, std::thread::hardware_concurrency());

  // The generator x is seeded at start-up, before anything is asked.
  std::int64_t x_clock = 0;
  std::optional<std::int64_t> seed = opt.seed;
  if (replay) {
    x_clock = replay->x_clock;
    seed = replay->seed;
    for (const auto& r : replay->runs) config.replicate_clocks.push_back(r.clock);
    // Without a seed, a replicate the manifest does not record has an
    // unknown clock: a complete file of it cannot be trusted to belong to
    // this run's stream, and is made again.
    if (!replay->seed) config.keep_upto = static_cast<std::int32_t>(replay->runs.size());
  } else {
    x_clock = seed ? *seed : wall_clock_seconds();
  }
  config.clock = seed ? pinned_clock(*seed) : ClockSource(wall_clock_seconds);
  RNG x(0u);
  x.init(x_clock);
  const std::uint32_t x_seed = x.state()[0];

  try {
    check_output_files(config);
  } catch (const FileError& e) {
    return fail(err, e.what(), kFailure);
  }

  std::int32_t P = 0, A = 0, L = 0;
  if (replay) {
    P = replay->P;
    A = replay->A;
    L = replay->L;
  } else if (have_sizes) {
    P = *opt.P;
    A = *opt.A;
    L = *opt.L;
  } else {
    const auto answers = run_dialogue(in, out, error);
    if (!answers) return fail(err, error, kUsage);
    P = answers->P;
    A = answers->A;
    L = answers->L;
  }
  if (const auto refusal = refuse_sizes(P, A, L, *flavour)) return fail(err, *refusal, kUsage);
  config.P = P;
  config.A = A;
  config.L = L;

  // Refuse what cannot fit at all, with a message, rather than be killed by
  // the system part-way; and by default run no more replicates at once
  // than half the memory holds.
  const std::uint64_t need = estimated_bytes(P, A, L);
  const std::uint64_t memory = physical_memory();
  if (memory > 0 && need > memory) {
    return fail(err,
                "networks of this size (P = " + std::to_string(P) + ", A = " + std::to_string(A) + ", L = " +
                    std::to_string(L) + ") need about " + gibibytes(need) + " of memory; this machine has " +
                    gibibytes(memory),
                kFailure);
  }
  if (opt.jobs == 0 && memory > 0) {
    const std::uint64_t fit = memory / 2 / need;  // the planner holds one more
    config.jobs = static_cast<unsigned>(std::clamp<std::uint64_t>(fit > 1 ? fit - 1 : 1, 1, config.jobs));
  }

  Manifest manifest;
  manifest.version = VANDREL_VERSION;
  manifest.P = P;
  manifest.A = A;
  manifest.L = L;
  manifest.replicates = config.last;
  manifest.flavour = *flavour;
  manifest.seed = seed;
  manifest.x_clock = x_clock;
  manifest.x_seed = x_seed;

  RunHooks hooks;
  // The manifest is rewritten whole, so it is written at most once a second
  // while the run goes on (rewriting it after every one of a hundred
  // thousand replicates would cost time quadratic in their number), and
  // once more at the end, whatever the end. A replicate missing from an
  // interrupted run's manifest is made again by --replay --resume.
  auto last_written = std::chrono::steady_clock::now();
  auto write_manifest_now = [&] {
    write_manifest(opt.manifest, manifest);
    last_written = std::chrono::steady_clock::now();
  };
  hooks.commit = [&](ReplicateRecord& rec) {
    if (opt.manifest.empty()) return;
    manifest.runs.push_back(ManifestReplicate{rec.r, rec.stats.clock, rec.stats.libc_seed, rec.stats.links,
                                              rec.stats.capped});
    if (std::chrono::steady_clock::now() - last_written >= std::chrono::seconds(1)) write_manifest_now();
  };
  // On every way out of the run, so that it records every replicate whose
  // file is complete; a failure to write it then would hide the first error.
  auto manifest_at_failure = [&] {
    if (opt.manifest.empty()) return;
    try {
      write_manifest_now();
    } catch (const FileError&) {
    }
  };

  std::int32_t picture_count = 1;
  if (opt.picture_count == "all") {
    picture_count = 0;
  } else if (!parse_int(opt.picture_count, picture_count) || picture_count < 1) {
    return fail(err, "--picture-count: expected a count of at least 1 or \"all\", got \"" + opt.picture_count + "\"",
                kUsage);
  }
  RunOutputs outputs({opt.summary, opt.picture, picture_count});

  try {
    empty_output_files(config);
    if (!opt.manifest.empty()) write_manifest_now();
    outputs.open(config);
    outputs.attach(hooks, config);
    run_replicates(config, x, out, hooks);
    outputs.finish();
    if (!opt.manifest.empty()) write_manifest_now();
  } catch (const analysis::EdgeListError& e) {
    manifest_at_failure();
    return fail(err, std::string("a kept file is not a valid network: ") + e.what(), kFailure);
  } catch (const FileError& e) {
    manifest_at_failure();
    return fail(err, e.what(), kFailure);
  } catch (const RunRefused& e) {
    manifest_at_failure();
    return fail(err, e.what(), kUsage);
  } catch (const std::bad_alloc&) {
    manifest_at_failure();
    return fail(err,
                "not enough memory for networks of this size (P = " + std::to_string(P) + ", A = " + std::to_string(A) +
                    ", L = " + std::to_string(L) + "); the replicates completed so far are in their files",
                kFailure);
  }
  return kOk;
}

}  // namespace

int main_entry(int argc, char** argv) {
  if (argc >= 2) {
    const std::string_view sub = argv[1];
    if (sub == "draw") return draw_main(argc - 1, argv + 1, std::cout, std::cerr);
    if (sub == "summarize") return summarize_main(argc - 1, argv + 1, std::cout, std::cerr);
    if (sub == "picture") return picture_main(argc - 1, argv + 1, std::cout, std::cerr);
  }

  CLI::App app{
      "vandrel grows random bipartite networks between P customers and A suppliers with L links, and writes each\n"
      "replicate network as an edge list \"matrix[r].txt\". Without -P/-A/-L it asks for the three numbers.\n\n"
      "Other commands: vandrel draw ... (random variates), vandrel summarize ... (network measures),\n"
      "vandrel picture ... (incidence matrix as PNG); each has its own --help.",
      "vandrel"};
  app.set_version_flag("--version", std::string("vandrel ") + VANDREL_VERSION);
  Options opt;
  app.add_option("-P,--customers", opt.P, "Size of population P (customers)")->check(CLI::NonNegativeNumber)->type_name("N");
  app.add_option("-A,--suppliers", opt.A, "Size of population A (suppliers)")->check(CLI::NonNegativeNumber)->type_name("N");
  app.add_option("-L,--links", opt.L, "Total number of links L")->check(CLI::NonNegativeNumber)->type_name("N");
  app.add_option("-n,--replicates", opt.replicates,
                 "Number of replicates N (files matrix[1..N].txt), or a range FIRST-LAST to write only those")
      ->capture_default_str()
      ->type_name("N|FIRST-LAST");
  app.add_option("-o,--output-dir", opt.output_dir, "Folder for the files (created if missing)")
      ->capture_default_str()
      ->type_name("DIR");
  app.add_option("--seed", opt.seed,
                 "Pin the clock at T: makes the run reproducible (x is seeded with T + 1234567, replicate r's\n"
                 "C library generator with T * r)")
      ->type_name("T");
  app.add_flag("--resume", opt.resume, "Keep complete files of an interrupted run and make the others (needs --seed)");
  app.add_option("--libc", opt.libc, "C library generator to reproduce: gnu or windows")
      ->check(CLI::IsMember({"gnu", "windows"}))
      ->type_name("FLAVOUR")
      ->capture_default_str();
  app.add_option("-j,--jobs", opt.jobs, "Replicates assembled in parallel; the files do not depend on it (default: one per hardware thread)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");
  app.add_flag("-q,--quiet", opt.quiet, "No progress lines");
  app.add_option("--manifest", opt.manifest, "Write a JSON manifest that records how to reproduce the run")->type_name("FILE");
  app.add_option("--summary", opt.summary, "Write network measures of every replicate to a CSV file")->type_name("FILE");
  app.add_option("--picture", opt.picture,
                 "Folder for PNG pictures of the incidence matrices and an SVG of the degree distributions")
      ->type_name("DIR");
  app.add_option("--picture-count", opt.picture_count,
                 "How many replicates, from the first, get a PNG picture: a count or \"all\"")
      ->capture_default_str()
      ->type_name("N|all");
  app.add_option("--replay", opt.replay, "Rerun the run recorded in a manifest, byte for byte")
      ->check(CLI::ExistingFile)
      ->type_name("FILE");
  app.footer(
      "Examples:\n"
      "  printf '100 50 800\\n' | vandrel                       the dialogue, answered from a pipe\n"
      "  vandrel -P 100 -A 50 -L 800 --seed 1 -o run1           a reproducible run of 100 replicates\n"
      "  vandrel -P 100 -A 50 -L 800 --seed 1 -n 51-100 -o run1 only replicates 51..100 of that run\n"
      "  vandrel -P 100 -A 50 -L 800 --seed 1 -o run1 --resume  finish an interrupted run");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, std::cout, std::cerr);
    return code == 0 ? kOk : kUsage;
  }
  opt.replicates_given = app.count("--replicates") > 0;
  return run_main(opt, std::cin, std::cout, std::cerr);
}

}  // namespace vandrel::app
