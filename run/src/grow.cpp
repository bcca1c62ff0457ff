// The main job: grow replicate networks and write them, with the dialogue
// when the sizes are not given. Options become a plan, the plan and its
// sinks go to the run engine, and its outcome becomes the exit status.

#include "vandrel/run/grow.hpp"
#include "vandrel/run/run_errors.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <map>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vandrel/run/dialogue.hpp"
#include "vandrel/run/disk_space.hpp"
#include "vandrel/run/manifest.hpp"
#include "vandrel/platform/memory_limit.hpp"
#include "vandrel/run/numbers.hpp"
#include "vandrel/run/output_names.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/run/progress.hpp"
#include "vandrel/run/run_sinks.hpp"
#include "vandrel/run/shard.hpp"
#include "vandrel/run/shard_run.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/files/read_file.hpp"
#include "vandrel/files/run_files.hpp"
#include "vandrel/files/buffered_file.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/files/file_sinks.hpp"
#include "vandrel/files/formats.hpp"
#include "vandrel/files/link_table.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/files/output_size.hpp"
#include "vandrel/platform/platform.hpp"

#ifndef VANDREL_VERSION
#define VANDREL_VERSION "unknown"
#endif

namespace vandrel::run {

namespace {

// Decimal, leading zeros allowed, like every number of the command line.
bool parse_int(std::string_view s, std::int32_t& out) {
  std::string problem;
  const auto v = read_decimal(s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                              problem);
  if (v) out = static_cast<std::int32_t>(*v);
  return v.has_value();
}

// More replicates than anyone could keep the files of; it also keeps the
// replicate numbers well inside the 32-bit range.
constexpr std::int32_t kMaxReplicates = kMaxManifestReplicates;

}  // namespace

// --format, --compress and --names as the names of the run's files.
OutputNames read_names(const GrowOptions& opt, const Replicates& range) {
  const auto format = parse_format(opt.format);
  if (!format) throw UsageError("--format: expected edges, csv or matrix, got \"" + opt.format + "\"");
  const auto compression = parse_compression(opt.compress);
  if (!compression) throw UsageError("--compress: expected gz or zst, got \"" + opt.compress + "\"");
  NameScheme scheme = NameScheme::brackets;
  int width = 0;
  if (opt.names == "padded") {
    scheme = NameScheme::padded;
  } else if (opt.names.starts_with("padded:")) {
    scheme = NameScheme::padded;
    std::int32_t w = 0;
    if (!parse_int(std::string_view(opt.names).substr(7), w) || w < 1 || w > 10) {
      throw UsageError("--names: the width of padded:WIDTH must be 1 to 10, got \"" + opt.names + "\"");
    }
    width = w;
  } else if (opt.names != "brackets") {
    throw UsageError("--names: expected brackets, padded or padded:WIDTH, got \"" + opt.names + "\"");
  }
  return OutputNames::make(*format, *compression, scheme, range.last, width);
}

// The names of a replay's files: the form its manifest records, for each
// of --format, --compress and --names not given. One given otherwise
// writes the same networks in another form, except when resuming: the
// kept files are in the recorded form, and a run is written in one form.
OutputNames replay_names(const GrowOptions& opt, const Replicates& range, const Manifest& m) {
  if (!m.form_recorded) return read_names(opt, range);
  const OutputNames given = read_names(opt, range);
  const OutputNames& kept = m.names;
  const Format format = opt.format_given ? given.format : kept.format;
  const Compression compression = opt.compress_given ? given.compression : kept.compression;
  OutputNames names = opt.names_given ? OutputNames::make(format, compression, given.scheme, range.last, given.width)
                                      : OutputNames::make(format, compression, kept.scheme, range.last, kept.width);
  if (opt.resume) {
    const auto differs = [](const char* option, const std::string& was, const std::string& asked) {
      throw UsageError("--replay --resume continues the run in the form its manifest records (" + std::string(option) +
                       " " + was + "); " + option + " " + asked +
                       " would mix two forms in one run: drop it, or replay without --resume into another folder");
    };
    const auto format_word = [](Format f) { return f == Format::edges ? "edges" : f == Format::csv ? "csv" : "matrix"; };
    const auto compress_word = [](Compression c) {
      return c == Compression::none ? "none" : c == Compression::gz ? "gz" : "zst";
    };
    if (names.format != kept.format) differs("--format", format_word(kept.format), format_word(names.format));
    if (names.compression != kept.compression) {
      differs("--compress", compress_word(kept.compression), compress_word(names.compression));
    }
    if (names.scheme != kept.scheme || (names.scheme == NameScheme::padded && names.width != kept.width)) {
      differs("--names", names_word(kept), names_word(names));
    }
  }
  return names;
}

Replicates parse_replicates(const std::string& text) {
  Replicates r;
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    if (!parse_int(text, r.last) || r.last < 1 || r.last > kMaxReplicates) {
      throw UsageError("--replicates: expected a count from 1 to " + std::to_string(kMaxReplicates) +
                       " or a range FIRST-LAST, got \"" + text + "\"");
    }
    return r;
  }
  r.is_range = true;
  if (!parse_int(std::string_view(text).substr(0, dash), r.first) ||
      !parse_int(std::string_view(text).substr(dash + 1), r.last) || r.first < 1 || r.last < r.first ||
      r.last > kMaxReplicates) {
    throw UsageError("--replicates: expected a range FIRST-LAST with 1 <= FIRST <= LAST <= " +
                     std::to_string(kMaxReplicates) + ", got \"" + text + "\"");
  }
  return r;
}

namespace {

std::int32_t parse_picture_count(const std::string& text) {
  if (text == "all") return 0;
  std::int32_t n = 0;
  if (!parse_int(text, n) || n < 1) {
    throw UsageError("--picture-count: expected a count of at least 1 or \"all\", got \"" + text + "\"");
  }
  return n;
}

// What the options ask for, checked, before anything is touched.
struct Request {
  Replicates range;
  std::optional<Manifest> replay;
  LibcFlavour flavour = LibcFlavour::gnu;
  std::optional<std::int64_t> seed;  // the pinned clock
  std::int64_t x_clock = 0;          // the clock value that seeds x
  std::int32_t picture_count = 1;
};

Request read_request(const GrowOptions& opt) {
  Request req;
  const bool have_sizes = opt.P || opt.A || opt.L;
  if (have_sizes && !(opt.P && opt.A && opt.L)) {
    throw UsageError("give all three of -P, -A and -L, or none of them to be asked for them");
  }
  req.range = parse_replicates(opt.replicates);
  req.picture_count = parse_picture_count(opt.picture_count);
  if (!opt.replay.empty()) {
    if (have_sizes || opt.seed || opt.libc != "gnu") {
      throw UsageError("--replay takes P, A, L, the seed and the flavour from the manifest; do not give them too");
    }
    try {
      req.replay = read_manifest(opt.replay);
    } catch (const std::exception& e) {
      throw UsageError(e.what());
    }
  }
  const auto flavour = req.replay ? std::optional<LibcFlavour>(req.replay->flavour) : parse_flavour(opt.libc);
  if (!flavour) throw UsageError("--libc: expected gnu or windows, got \"" + opt.libc + "\"");
  req.flavour = *flavour;
  const bool pinned = opt.seed.has_value() || req.replay.has_value();
  if (req.range.is_range && req.range.first > 1 && !pinned) {
    throw UsageError(
        "a range of replicates that starts after 1 needs --seed T (or --replay MANIFEST): without a seed, "
        "the clock value of each earlier replicate is only known once it has run");
  }
  if (opt.resume && !pinned) {
    throw UsageError(
        "--resume needs the --seed T of the run it continues (or --replay with its manifest): without a seed, "
        "the clock value of each replicate is only known once it has run");
  }
  if (req.replay && !opt.replicates_given) req.range.last = req.replay->replicates;
  // x is seeded at start-up, before anything is asked.
  if (req.replay) {
    req.seed = req.replay->seed;
    req.x_clock = req.replay->x_clock;
  } else {
    req.seed = opt.seed;
    req.x_clock = opt.seed ? *opt.seed : wall_clock_seconds();
  }
  return req;
}

struct Sizes {
  std::int32_t P = 0, A = 0, L = 0;
};

// The networks' files: one per replicate, or the csv table of the range.
struct Files {
  OutputNames names;
  std::optional<EdgeListFiles> replicates;
  std::optional<LinkTable> table;

  Files(const std::string& dir, const Replicates& range, const OutputNames& n) : names(n), dir_(dir), range_(range) {
    make(1);
  }
  // zstd may take the cores that the jobs leave idle (the bytes do not
  // depend on it): called once the jobs are known. The files of the jobs
  // share them out; the csv table, one stream for the whole run, takes
  // every core the jobs do not.
  void share_cores(unsigned jobs) {
    const unsigned cores = platform::usable_cores();
    jobs = std::max(1u, jobs);
    const unsigned shared = std::max(1u, cores / jobs);
    make(names.per_replicate() ? shared : std::max(shared, cores > jobs ? cores - jobs : 1u));
  }
  Sink& sink() { return replicates ? static_cast<Sink&>(*replicates) : *table; }

 private:
  void make(unsigned workers) {
    replicates.reset();
    table.reset();
    if (names.per_replicate()) replicates.emplace(dir_, range_.first, range_.last, names, workers);
    else table.emplace(std::filesystem::path(dir_) / names.range_file(range_.first, range_.last, !range_.is_range),
                       names.compression, range_.first, workers);
  }
  std::string dir_;
  Replicates range_;

 public:
  void check() const {
    if (replicates) replicates->check();
    else table->check();
  }
  bool complete(std::int32_t r) const { return replicates ? replicates->complete(r) : table->complete(); }
  // Bytes of the files the run will replace: their room comes back.
  std::uint64_t replaced(const Replicates& range, const std::function<bool(std::int32_t)>& keep) const {
    std::uint64_t bytes = 0;
    auto add = [&bytes](const std::filesystem::path& p) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(p, ec);
      if (!ec) bytes += size;
    };
    if (table) {
      if (!(keep && keep(range.first))) add(table->path());
      return bytes;
    }
    for (std::int32_t r = range.first; r <= range.last; ++r)
      if (!(keep && keep(r))) add(replicates->file(r));
    return bytes;
  }
};

// Refuses a run whose files would not fit on their disk (before anything
// is touched), and tells of one that writes more than a gigabyte.
void refuse_without_room(const GrowOptions& opt, const Replicates& range, const Files& files, const Sizes& s,
                         const std::function<bool(std::int32_t)>& keep, Console& io) {
  std::int64_t to_write = 0;
  for (std::int32_t r = range.first; r <= range.last; ++r) to_write += keep && keep(r) ? 0 : 1;
  const std::uint64_t estimate = estimated_output_bytes(files.names, s.P, s.A, s.L, range.first, to_write);
  const SpaceVerdict v =
      check_space(estimate, files.replaced(range, keep), opt.output_dir, opt.free_space ? opt.free_space : system_free_space());
  if (v.refusal) throw RunError(*v.refusal);
  if (v.notice && !opt.quiet) io.err << "vandrel: " << *v.notice << '\n' << std::flush;
}

Sizes read_sizes(const GrowOptions& opt, const Request& req, Console& io) {
  if (req.replay) return {req.replay->P, req.replay->A, req.replay->L};
  if (opt.P) return {*opt.P, *opt.A, *opt.L};
  std::string error;
  const auto answers = run_dialogue(io.in, io.out, error);
  if (!answers) throw UsageError(error);
  return {answers->P, answers->A, answers->L};
}

RunPlan make_plan(const Request& req, const Sizes& s, unsigned jobs) {
  RunPlan plan;
  plan.P = s.P;
  plan.A = s.A;
  plan.L = s.L;
  plan.flavour = req.flavour;
  plan.first = req.range.first;
  plan.last = req.range.last;
  plan.start = stream_start(req.x_clock);
  plan.clock = req.seed ? pinned_clock(*req.seed) : ClockSource(wall_clock_seconds);
  if (req.replay) {
    for (const auto& r : req.replay->runs) plan.replicate_clocks.push_back(r.clock);
  }
  plan.jobs = jobs;
  return plan;
}

Manifest make_manifest(const Request& req, const RunPlan& plan) {
  return run_manifest(plan.P, plan.A, plan.L, plan.last, plan.flavour, req.seed, req.x_clock);
}

// What makes two runs the same stream, so that runs of disjoint ranges of
// it may share a folder: sizes, flavour, how x starts and how the clocks go.
std::string run_identity(const Request& req, const Sizes& s) {
  const std::string id = stream_identity(s.P, s.A, s.L, req.flavour, req.x_clock, req.seed);
  if (req.seed) return id;
  if (req.replay) return id + " recorded clocks";
  // The clock decides: no other run is the same stream.
  return id + " clock of process " + std::to_string(platform::process_id());
}

// Replicate r's C library generator is seeded with the low 32 bits of
// T * r, so with a pinned T the seeds repeat every 2^32 / 2^v replicates,
// 2^v being the largest power of two dividing T. The arithmetic is the
// contract; a run that repeats a seed is only pointed out.
void warn_shared_libc_seeds(const Request& req, std::int32_t last, std::ostream& err) {
  if (req.seed) {
    const auto t = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*req.seed));
    const int v = t == 0 ? 32 : std::countr_zero(t);
    const std::uint64_t period = std::uint64_t{1} << (32 - v);
    if (period >= static_cast<std::uint64_t>(last)) return;
    const std::string seed = "--seed " + std::to_string(*req.seed);
    if (period == 1) {
      err << "vandrel: warning: with " << seed
          << " every replicate receives the same C library seed (T * r mod 2^32 = 0), so all of them share "
             "their fitness values and picks; only the exponential draws differ\n";
    } else {
      err << "vandrel: warning: with " << seed << " replicates r and r + " << period
          << " receive the same C library seed (T * r mod 2^32 repeats every " << period
          << " replicates), so they share their fitness values and picks; only the exponential draws differ\n";
    }
    return;
  }
  if (!req.replay) return;
  std::map<std::uint32_t, std::int32_t> first_with;
  for (const auto& r : req.replay->runs) {
    const auto [it, fresh] = first_with.emplace(r.libc_seed, r.replicate);
    if (!fresh) {
      err << "vandrel: warning: replicates " << it->second << " and " << r.replicate
          << " of this run receive the same C library seed " << r.libc_seed << "\n";
      return;
    }
  }
}

}  // namespace

int grow(const GrowOptions& opt, Console& io) {
  if (!opt.shard.empty() || !opt.plan.empty()) return grow_shard(opt, io);
  const Request req = read_request(opt);
  Files files(opt.output_dir, req.range,
              req.replay ? replay_names(opt, req.range, *req.replay) : read_names(opt, req.range));
  // An interrupted run without a seed, continued from its manifest: its new
  // replicates' clocks are recorded in that manifest, so that it still
  // replays the whole run.
  const std::string manifest_path =
      !opt.manifest.empty() ? opt.manifest : (req.replay && opt.resume && !req.replay->seed ? opt.replay : "");
  // Every auxiliary output is checked before anything is written.
  std::vector<NamedOutput> outputs;
  if (!manifest_path.empty()) outputs.push_back({"--manifest", manifest_path});
  if (!opt.summary.empty()) outputs.push_back({"--summary", opt.summary});
  check_outputs(outputs, opt.output_dir, req.range.last, files.names,
                files.table ? files.table->path().filename().string() : std::string());
  if (!opt.picture.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(opt.picture, ec) && !std::filesystem::is_directory(opt.picture, ec)) {
      throw UsageError("--picture: \"" + opt.picture + "\" is not a folder");
    }
  }

  // Without a seed, a replicate the manifest does not record has an unknown
  // clock: a complete file of it cannot be trusted to belong to this run's
  // stream, and is made again.
  const std::int32_t keep_upto = req.replay && !req.replay->seed ? static_cast<std::int32_t>(req.replay->runs.size())
                                                                   : std::numeric_limits<std::int32_t>::max();
  std::function<bool(std::int32_t)> keep;
  if (opt.resume) {
    // The csv table holds the whole range: kept whole, or made again whole.
    const std::int32_t last_kept = files.table ? req.range.last : keep_upto;
    keep = [&files, keep_upto, last_kept](std::int32_t r) {
      return r <= keep_upto && r <= last_kept && files.complete(r);
    };
  }
  // The csv table holds each waiting replicate's rows as text (up to its
  // limit), which the memory fit of the jobs must count beside the network.
  auto held_text = [&](const Sizes& sizes) -> std::uint64_t {
    if (!files.table) return 0;
    const auto links = static_cast<std::uint64_t>(std::max({sizes.L, sizes.P, 0})) +
                       static_cast<std::uint64_t>(std::max(sizes.P, 0));
    return std::min<std::uint64_t>(LinkTable::kTextLimit,
                                   links * csv_row_bytes_at_most(req.range.last, sizes.P, sizes.A));
  };
  // Sizes known before anything is touched (options, a manifest) are
  // checked, and the disk asked, before the files are.
  auto check_sizes = [&](const Sizes& sizes) {
    if (const auto refusal = refuse_sizes(sizes.P, sizes.A, sizes.L, req.flavour)) throw UsageError(*refusal);
    if (files.names.format == Format::matrix) {
      if (const auto refusal = refuse_matrix_size(sizes.P, sizes.A)) throw UsageError(*refusal);
    }
    refuse_without_room(opt, req.range, files, sizes, keep, io);
    // Memory too, so that a run which cannot have it leaves no empty files.
    if (const JobsChoice j = choose_jobs(default_jobs(opt.jobs), sizes.P, sizes.A, sizes.L, held_text(sizes)); j.refusal) {
      throw RunError(*j.refusal);
    }
  };
  const bool asked = !req.replay && !opt.P;
  std::optional<Sizes> known;
  if (!asked) {
    known = read_sizes(opt, req, io);
    check_sizes(*known);
  }
  try {
    files.check();
  } catch (const OutputRefused& e) {
    throw UsageError(e.what());
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
  const Sizes s = known ? *known : read_sizes(opt, req, io);
  if (asked) check_sizes(s);
  const JobsChoice jobs = choose_jobs(default_jobs(opt.jobs), s.P, s.A, s.L, held_text(s));
  if (jobs.refusal) throw RunError(*jobs.refusal);
  RunPlan plan = make_plan(req, s, jobs.jobs);
  files.share_cores(plan.jobs);
  plan.keep = keep;
  warn_shared_libc_seeds(req, plan.last, io.err);
  // Kept replicates are measured from their files, in whatever form.
  std::optional<KeptTable> kept_table;
  if (files.table && keep && keep(req.range.first) && (!opt.summary.empty() || !opt.picture.empty())) {
    kept_table.emplace(files.table->path(), s.P, s.A);
  }
  const KeptFileReader kept = [&files, &s, &kept_table](std::int32_t r) {
    if (kept_table) return kept_table->get(r);
    if (files.names.format == Format::matrix) return analysis::read_incidence_matrix(files.replicates->file(r), s.P, s.A);
    return analysis::read_edge_list(files.replicates->file(r), s.P, s.A);
  };

  // On a terminal the progress line takes the place of the "matrix r"
  // lines, which stay exactly as they are whenever standard output is not
  // one (a pipe, a file: the transcript).
  const bool line = !opt.quiet && platform::is_terminal(2);
  const bool matrix_lines = !opt.quiet && !(line && platform::is_terminal(1));

  std::optional<FolderLock> lock;
  try {
    lock.emplace(opt.output_dir, run_identity(req, s), plan.first, plan.last);
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
  try {
    {
      // What the first replicate needs, taken before any earlier result is
      // emptied: a run that cannot have it stops here with every file as
      // it was. (Read through volatile, so the compiler keeps the pair.)
      void* volatile first = std::malloc(static_cast<std::size_t>(estimated_bytes(s.P, s.A, s.L)));
      if (first == nullptr) throw std::bad_alloc();
      std::free(first);
    }
    if (files.replicates) files.replicates->empty(plan.keep);
    const bool table_kept = files.table && keep && keep(req.range.first);
    std::optional<ProgressLines> progress;
    std::optional<ProgressDisplay> display;
    std::optional<ManifestSink> manifest;
    std::optional<SummarySink> summary;
    std::optional<PictureSink> pictures;
    std::vector<Sink*> sinks;
    if (matrix_lines) sinks.push_back(&progress.emplace(io.out));
    RunProgress in_flight;
    if (line) {
      plan.progress = &in_flight;
      const ProgressLine::LinksSource links = [&in_flight]() -> std::optional<ProgressLine::Links> {
        const std::int64_t expected = in_flight.links_expected.load(std::memory_order_relaxed);
        if (expected <= 0) return std::nullopt;
        return ProgressLine::Links{0, in_flight.links_made.load(std::memory_order_relaxed), expected};
      };
      sinks.push_back(&display.emplace(io.err, plan.first, plan.last, links));
    }
    if (!table_kept) sinks.push_back(&files.sink());
    if (!manifest_path.empty()) {
      Manifest m = make_manifest(req, plan);
      m.names = files.names;
      if (files.table) m.table_file = files.table->path().filename().string();
      sinks.push_back(&manifest.emplace(manifest_path, std::move(m)));
    }
    if (!opt.summary.empty()) sinks.push_back(&summary.emplace(opt.summary, plan.first, kept));
    if (!opt.picture.empty()) {
      sinks.push_back(&pictures.emplace(opt.picture, plan.first, plan.last, req.picture_count, kept, files.names, plan.L));
    }
    run_replicates(plan, sinks);
    // On stable storage before exit 0: once, for all the run's files.
    sync_file_system(opt.output_dir);
    if (!opt.picture.empty()) sync_file_system(opt.picture);
  } catch (const analysis::EdgeListError& e) {
    throw RunError(std::string("a kept file is not a valid network: ") + e.what());
  } catch (...) {
    rethrow_run_failure("not enough memory for networks of this size (P = " + std::to_string(s.P) +
                        ", A = " + std::to_string(s.A) + ", L = " + std::to_string(s.L) +
                        "); the replicates completed so far are in their files");
  }
  return kOk;
}


std::string stream_identity(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour, std::int64_t x_clock,
                            std::optional<std::int64_t> seed) {
  std::string id = "P=" + std::to_string(P) + " A=" + std::to_string(A) + " L=" + std::to_string(L) +
                   " libc=" + std::string(flavour_name(flavour)) + " x_clock=" + std::to_string(x_clock);
  if (seed) id += " seed=" + std::to_string(*seed);
  return id;
}

}  // namespace vandrel::run
