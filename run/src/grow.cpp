// The main job's options as one request: a plain run, a range, a resume, a
// replay or a shard (with or without a plan), with the dialogue when the
// sizes are not given; the request goes to the pipeline.

#include "vandrel/run/grow.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/files/formats.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/run/dialogue.hpp"
#include "vandrel/run/manifest.hpp"
#include "vandrel/run/numbers.hpp"
#include "vandrel/run/pipeline.hpp"
#include "vandrel/run/plan.hpp"
#include "vandrel/run/request.hpp"
#include "vandrel/run/shard.hpp"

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
    if (width < decimal_width(range.last)) {
      throw UsageError("--names " + opt.names + ": replicate " + std::to_string(range.last) + " has " +
                       std::to_string(decimal_width(range.last)) + " digits, so the names would not sort in replicate "
                       "order; give padded:" + std::to_string(decimal_width(range.last)) +
                       " or more (or padded, for the width of the last replicate)");
    }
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

LibcFlavour read_flavour(const std::string& libc) {
  const auto flavour = parse_flavour(libc);
  if (!flavour) throw UsageError("--libc: expected gnu or windows, got \"" + libc + "\"");
  return *flavour;
}

// The command line as a shell takes it again: words with other characters
// than letters, digits and -_./=:,+% in single quotes.
std::string shell_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    const bool plain = !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                         "-_./=:,+%") == std::string::npos;
    if (plain) {
      out += w;
      continue;
    }
    out += '\'';
    for (const char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

// What goes on after a stop: the same command for a part (it goes on by
// itself), with --resume for a seeded run, --replay of its manifest for an
// unseeded one that keeps one.
std::string goes_on(const GrowOptions& opt, const RunRequest& req) {
  if (opt.command.empty()) return "";
  std::vector<std::string> words = opt.command;
  if (req.resume == Resume::records) return "the same command goes on from there: " + shell_words(words);
  const bool has_resume = std::find(words.begin(), words.end(), "--resume") != words.end();
  if (req.seed || req.replayed) {
    if (!has_resume) words.push_back("--resume");
    return "to go on: " + shell_words(words);
  }
  if (!req.manifest.empty()) {
    return "to go on: " + shell_words({words.front(), "--replay", req.manifest.string(), "--resume", "-o",
                                       req.folder.string()});
  }
  return "a run without --seed or --manifest cannot go on; the complete files are kept";
}

// The main job's options as a request, for a plain run, a range, a resume
// or a replay. The sizes are filled in later when they are asked for.
RunRequest plain_request(const GrowOptions& opt, std::optional<Manifest>& replay) {
  RunRequest req;
  const bool have_sizes = opt.P || opt.A || opt.L;
  if (have_sizes && !(opt.P && opt.A && opt.L)) {
    throw UsageError("give all three of -P, -A and -L, or none of them to be asked for them");
  }
  Replicates range = parse_replicates(opt.replicates);
  req.picture_count = parse_picture_count(opt.picture_count);
  if (!opt.replay.empty()) {
    if (have_sizes || opt.seed || opt.libc != "gnu") {
      throw UsageError("--replay takes P, A, L, the seed and the flavour from the manifest; do not give them too");
    }
    try {
      replay = read_manifest(opt.replay);
    } catch (const std::exception& e) {
      throw UsageError(e.what());
    }
  }
  req.flavour = replay ? replay->flavour : read_flavour(opt.libc);
  const bool pinned = opt.seed.has_value() || replay.has_value();
  if (range.is_range && range.first > 1 && !pinned) {
    throw UsageError(
        "a range of replicates that starts after 1 needs --seed T (or --replay MANIFEST): without a seed, "
        "the clock value of each earlier replicate is only known once it has run");
  }
  if (opt.resume && !pinned) {
    throw UsageError(
        "--resume needs the --seed T of the run it continues (or --replay with its manifest): without a seed, "
        "the clock value of each replicate is only known once it has run");
  }
  if (replay && !opt.replicates_given) range.last = replay->replicates;
  req.range = {range.first, range.last};
  req.range_named = range.is_range;
  req.replicates = range.last;
  // x is seeded at start-up, before anything is asked.
  if (replay) {
    req.seed = replay->seed;
    req.x_clock = replay->x_clock;
    req.start = stream_start(replay->x_clock);
    req.replayed = true;
    for (const auto& r : replay->runs) req.replicate_clocks.push_back(r.clock);
    // Without a seed, a replicate the manifest does not record has an
    // unknown clock: a complete file of it cannot be trusted to belong to
    // this run's stream, and is made again.
    if (!replay->seed) req.trusted_upto = static_cast<std::int32_t>(replay->runs.size());
  } else if (opt.seed) {
    req.seeded(*opt.seed);
  } else {
    req.unseeded();
  }
  req.names = replay ? replay_names(opt, range, *replay) : read_names(opt, range);
  // An interrupted run without a seed, continued from its manifest: its new
  // replicates' clocks are recorded in that manifest, so that it still
  // replays the whole run.
  req.manifest = !opt.manifest.empty() ? opt.manifest
                                       : (replay && opt.resume && !replay->seed ? opt.replay : std::string());
  req.summary = opt.summary;
  req.pictures = opt.picture;
  req.resume = opt.resume ? Resume::files : Resume::none;
  return req;
}

// One shard of a run (--shard, --plan): with a plan from the state it
// recorded, without one by walking x from the seed. Its manifest and
// summary are named per shard, and an interrupted shard goes on where it
// stopped when the same command runs again.
RunRequest shard_request(const GrowOptions& opt) {
  if (opt.shard.empty()) {
    throw UsageError("--plan makes one shard of the run: give --shard K/N, or --shard auto in a SLURM array job");
  }
  if (!opt.replay.empty()) {
    throw UsageError("--shard and --replay do not go together: make the shards with --seed, or with a plan");
  }
  if (!opt.picture.empty()) {
    throw UsageError(
        "--picture does not go with --shard (the degree plot pools the replicates of one process); draw pictures of "
        "the shards' files with vandrel picture");
  }
  const Shard shard = parse_shard(opt.shard, process_environment());
  RunRequest req;
  if (!opt.plan.empty()) {
    if (opt.P || opt.A || opt.L || opt.seed || opt.libc != "gnu" || opt.replicates_given) {
      throw UsageError("--plan takes P, A, L, the seed, the flavour and the replicates from the plan; do not give them too");
    }
    const Plan plan = read_plan(opt.plan);
    const PlanShard& ps = plan_shard(plan, shard, opt.plan);
    req.P = plan.P;
    req.A = plan.A;
    req.L = plan.L;
    req.flavour = plan.flavour;
    req.seeded(plan.seed);
    req.replicates = plan.replicates;
    req.range = ps.range;
    req.start = ps.start;
  } else {
    if (!(opt.P && opt.A && opt.L)) throw UsageError("--shard needs -P, -A and -L (or --plan)");
    if (!opt.seed) {
      throw UsageError(
          "--shard needs --seed T (or --plan): without a seed, the clock value of each replicate before the shard is "
          "only known once it has run");
    }
    const Replicates n = parse_replicates(opt.replicates);
    if (n.is_range) throw UsageError("--shard splits the run's replicates 1..N: give -n N, not a range");
    req.P = *opt.P;
    req.A = *opt.A;
    req.L = *opt.L;
    req.flavour = read_flavour(opt.libc);
    req.seeded(*opt.seed);
    req.replicates = n.last;
    req.range = shard_range({1, n.last}, shard);
  }
  req.names = read_names(opt, Replicates{1, req.replicates, false});
  if (!req.names.per_replicate()) {
    throw UsageError(
        "--format csv writes one table for a run and does not go with --shard; give the shards --format edges or "
        "matrix");
  }
  req.shard = ManifestShard{shard.index, shard.count, req.range.first, req.range.last};
  if (!opt.manifest.empty()) req.manifest = shard_file(opt.manifest, shard);
  if (!opt.summary.empty()) req.summary = shard_file(opt.summary, shard);
  req.name = describe(shard);
  req.resume = Resume::records;
  return req;
}

}  // namespace

int grow(const GrowOptions& opt, Console& io) {
  // The summary's columns, refused before anything else is asked or made.
  analysis::MeasureSet measures = analysis::MeasureSet::summary_default();
  if (opt.measures) {
    if (opt.summary.empty()) throw UsageError("--measures chooses the columns of --summary FILE, which is not given");
    try {
      measures = analysis::MeasureSet::parse(*opt.measures);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--") + e.what());
    }
  }
  std::optional<Manifest> replay;
  const bool part = !opt.shard.empty() || !opt.plan.empty();
  RunRequest req = part ? shard_request(opt) : plain_request(opt, replay);
  req.summary_measures = std::move(measures);
  req.folder = opt.output_dir;
  req.jobs.asked = opt.jobs;
  req.quiet = opt.quiet;
  req.catch_signals = true;
  req.free_space = opt.free_space;
  if (!part) {
    if (replay) {
      req.P = replay->P;
      req.A = replay->A;
      req.L = replay->L;
    } else if (opt.P) {
      req.P = *opt.P;
      req.A = *opt.A;
      req.L = *opt.L;
    } else {
      // Every output is checked before anything is asked; a missing file
      // is created empty then, an existing one left as it is.
      check_outputs(req, true);
      std::string error;
      const auto answers = run_dialogue(io.in, io.out, error);
      if (!answers) throw UsageError(error);
      req.P = answers->P;
      req.A = answers->A;
      req.L = answers->L;
    }
  }
  req.goes_on = goes_on(opt, req);
  return run(req, io);
}

}  // namespace vandrel::run
