#include "vandrel/run/pipeline.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "earlier_attempt.hpp"
#include "network_outputs.hpp"
#include "vandrel/files/formats.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/files/output_size.hpp"
#include "vandrel/platform/platform.hpp"
#include "vandrel/run/output_names.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/run/progress.hpp"
#include "vandrel/run/run_errors.hpp"
#include "vandrel/run/run_sinks.hpp"
#include "vandrel/run/stop.hpp"

namespace vandrel::run {

namespace fs = std::filesystem;

namespace {

// Passes on only the replicates from `first` on: a shard's manifest lists
// its own, not those that x was walked through to reach them.
class FromReplicate final : public Sink {
 public:
  FromReplicate(Sink& inner, std::int32_t first) : inner_(inner), first_(first) {}
  void assembled(const Replicate& rep) override { inner_.assembled(rep); }
  void commit(const Replicate& rep) override {
    if (rep.r >= first_) inner_.commit(rep);
  }
  void end(bool completed) override { inner_.end(completed); }

 private:
  Sink& inner_;
  std::int32_t first_;
};

// The failures of the file layer as the run's two kinds of error.
template <typename F>
void as_run_errors(F&& f) {
  try {
    f();
  } catch (const OutputRefused& e) {
    throw UsageError(e.what());
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
}

void make_network_outputs(const RunRequest& req, std::optional<NetworkOutputs>& files) {
  if (!req.folder.empty()) files.emplace(req.folder, req.range, req.names, req.range_named);
}

// The manifest, the summary and the picture folder.
void check_own_outputs(const RunRequest& req, const std::optional<NetworkOutputs>& files) {
  std::vector<NamedOutput> outputs;
  if (!req.manifest.empty()) outputs.push_back({"--manifest", req.manifest});
  if (!req.summary.empty()) outputs.push_back({"--summary", req.summary});
  check_outputs(outputs, req.folder.empty() ? fs::path(".") : req.folder, files ? req.range.last : 0, req.names,
                files ? files->table_name() : std::string());
  if (!req.pictures.empty()) {
    std::error_code ec;
    if (fs::exists(req.pictures, ec) && !fs::is_directory(req.pictures, ec)) {
      throw UsageError("--picture: \"" + req.pictures.string() + "\" is not a folder");
    }
  }
}

void check_file_names(const std::optional<NetworkOutputs>& files, bool reserve = false) {
  if (files) as_run_errors([&] { files->check_names(reserve); });
}

// The csv table holds each waiting replicate's rows as text (up to its
// limit), which the memory fit of the jobs must count beside the network.
std::uint64_t held_text(const RunRequest& req) {
  if (req.folder.empty() || req.names.per_replicate()) return 0;
  const auto links = static_cast<std::uint64_t>(std::max({req.L, req.P, 0})) + static_cast<std::uint64_t>(std::max(req.P, 0));
  return std::min<std::uint64_t>(LinkTable::kTextLimit, links * csv_row_bytes_at_most(req.range.last, req.P, req.A));
}

// Refuses a run whose files would not fit on their disk, and tells of one
// that writes more than a gigabyte.
void refuse_without_room(const RunRequest& req, const NetworkOutputs& files, const std::function<bool(std::int32_t)>& keep,
                         Console& io) {
  std::int64_t to_write = 0;
  for (std::int32_t r = req.range.first; r <= req.range.last; ++r) to_write += keep && keep(r) ? 0 : 1;
  const std::uint64_t estimate =
      estimated_output_bytes(files.names(), req.P, req.A, req.L, req.range.first, to_write);
  const SpaceVerdict v = check_space(estimate, files.replaced(keep), req.folder,
                                     req.free_space ? req.free_space : system_free_space(), files.names().compression);
  if (v.refusal) throw RunError(*v.refusal);
  if (v.notice && !req.quiet) io.err << "vandrel: " << *v.notice << '\n' << std::flush;
}

// Replicate r's C library generator is seeded with the low 32 bits of
// T * r, so with a pinned T the seeds repeat every 2^32 / 2^v replicates,
// 2^v being the largest power of two dividing T. The arithmetic is the
// contract; a run that repeats a seed is only pointed out.
void warn_shared_libc_seeds(const RunRequest& req, std::ostream& err) {
  if (req.seed) {
    const auto t = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*req.seed));
    const int v = t == 0 ? 32 : std::countr_zero(t);
    const std::uint64_t period = std::uint64_t{1} << (32 - v);
    if (period >= static_cast<std::uint64_t>(req.range.last)) return;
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
  std::map<std::uint32_t, std::int32_t> first_with;
  for (std::size_t k = 0; k < req.replicate_clocks.size(); ++k) {
    const auto r = static_cast<std::int32_t>(k + 1);
    const auto libc_seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(req.replicate_clocks[k]) *
                                                      static_cast<std::uint64_t>(r));
    const auto [it, fresh] = first_with.emplace(libc_seed, r);
    if (!fresh) {
      err << "vandrel: warning: replicates " << it->second << " and " << r
          << " of this run receive the same C library seed " << libc_seed << "\n";
      return;
    }
  }
}

// Removes the temporaries that an interrupted run left of the outputs
// beside the networks' files: the manifest, the summary and the pictures.
// In a folder that another live run shares, a name that is not this run's
// alone (a plain run's summary) may be that run's own: left alone there.
void remove_stale_outputs(const RunRequest& req, const FolderLock* lock) {
  const bool shared = lock != nullptr && !lock->alone();
  const fs::path networks = req.folder.empty() ? fs::path() : fs::weakly_canonical(fs::absolute(req.folder));
  auto remove_of = [&](const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;  // opening the output says why
    if (shared && !req.shard && fs::weakly_canonical(fs::absolute(folder), ec) == networks) return;
    const std::string name = path.filename().string();
    remove_stale_temporaries(folder, [&name](std::string_view final_name) { return final_name == name; });
  };
  if (!req.manifest.empty()) remove_of(req.manifest);
  if (!req.summary.empty()) remove_of(req.summary);
  if (!req.pictures.empty() && fs::is_directory(req.pictures)) {
    const auto last = static_cast<std::int32_t>(
        req.picture_count == 0 ? req.range.last
                               : std::min<std::int64_t>(req.range.last, std::int64_t{req.range.first} + req.picture_count - 1));
    remove_stale_temporaries(req.pictures, [&](std::string_view final_name) {
      if (final_name == "degrees.svg") return true;
      if (!final_name.ends_with(".png")) return false;
      for (std::int32_t r = req.range.first; r <= last; ++r) {
        if (final_name.starts_with(req.names.replicate_stem(r) + "_P")) return true;
      }
      return false;
    });
  }
}

std::string out_of_memory(const RunRequest& req) {
  std::string text = "not enough memory for " + req.networks_word + " of this size (P = " + std::to_string(req.P) +
                     ", A = " + std::to_string(req.A) + ", L = " + std::to_string(req.L) + ")";
  if (!req.folder.empty()) text += "; the replicates completed so far are in their files";
  if (req.resume == Resume::records) text += ", and the same command goes on from there";
  return text;
}

int report_stop(const RunRequest& req, int signal, std::int32_t last, Console& io) {
  std::string text = signal_name(signal) + " received: ";
  if (last < req.range.first) {
    text += "stopped before replicate " + std::to_string(req.range.first) + ", with nothing of the run changed";
  } else {
    text += "stopped after replicate " + std::to_string(last) + ", whose files";
    text += req.manifest.empty() && req.summary.empty() ? " are" : ", manifest and summary are";
    text += " complete";
  }
  if (!req.goes_on.empty()) text += "; " + req.goes_on;
  io.err << "vandrel: " << text << '\n' << std::flush;
  return 128 + signal;
}

}  // namespace

void check_outputs(const RunRequest& request, bool reserve) {
  std::optional<NetworkOutputs> files;
  make_network_outputs(request, files);
  check_own_outputs(request, files);
  check_file_names(files, reserve);
}

namespace {

// What the checks found: the network files, what an earlier attempt left
// that is kept, and the jobs.
struct Checked {
  std::optional<NetworkOutputs> files;
  Earlier earlier;
  unsigned jobs = 1;
};

// 1. Everything that can be refused is, before anything is touched.
void check_request(const RunRequest& req, Console& io, Checked& c) {
  make_network_outputs(req, c.files);
  check_own_outputs(req, c.files);
  if (const auto refusal = refuse_sizes(req.P, req.A, req.L, req.flavour)) throw UsageError(*refusal);
  if (c.files && req.names.format == Format::matrix) {
    if (const auto refusal = refuse_matrix_size(req.P, req.A)) throw UsageError(*refusal);
  }
  if (c.files) c.earlier = earlier_attempt(req, *c.files);
  if (c.files) refuse_without_room(req, *c.files, c.earlier.keep, io);
  // Memory too, so that a run which cannot have it leaves no empty files.
  JobsRule rule = req.jobs;
  rule.held_per_replicate += held_text(req);
  const JobsChoice jobs = choose_jobs(rule, req.P, req.A, req.L);
  if (jobs.refusal) throw RunError(*jobs.refusal);
  c.jobs = jobs.jobs;
  check_file_names(c.files);
  if (c.files) warn_shared_libc_seeds(req, io.err);
}

// What the first replicate needs, taken before any earlier result is
// emptied: a run that cannot have it stops with every file as it was.
// (Read through volatile, so the compiler keeps the pair.)
void probe_memory(const RunRequest& req) {
  void* volatile first = std::malloc(static_cast<std::size_t>(estimated_bytes(req.P, req.A, req.L)));
  if (first == nullptr) throw std::bad_alloc();
  std::free(first);
}

// 3. The run's sinks in the order they commit, each output opened (its
// temporary made) as it is added.
class RunSinks {
 public:
  RunSinks(const RunRequest& req, Checked& c, RunPlan& plan, Console& io, std::span<Sink* const> more,
           StopOnRequest& stop) {
    NetworkOutputs* files = c.files ? &*c.files : nullptr;
    const bool table_kept = files && files->is_table() && c.earlier.keep && c.earlier.keep(req.range.first);
    const KeptFileReader kept =
        files ? files->kept_reader(req.P, req.A, table_kept && (!req.summary.empty() || !req.pictures.empty()))
              : KeptFileReader([](std::int32_t) -> analysis::EdgeList { throw RunError("a run without files keeps none"); });
    // On a terminal the progress line takes the place of the "matrix r"
    // lines, which stay exactly as they are whenever standard output is
    // not one (a pipe, a file: the transcript).
    const bool shown = !req.quiet && req.transcript;
    const bool line = shown && platform::is_terminal(2);
    // The transcript first: a sequential run hands a replicate to each
    // sink in turn, and its "matrix r" line has always come before its file.
    if (shown && !(line && platform::is_terminal(1))) sinks_.push_back(&progress_.emplace(io.out));
    if (files && !table_kept) sinks_.push_back(&files->sink());
    if (!req.manifest.empty()) {
      Manifest m = req.manifest_before();
      if (files) m.table_file = files->table_name();
      manifest_.emplace(req.manifest, std::move(m));
      sinks_.push_back(&manifest_part_.emplace(*manifest_, req.shard ? req.range.first : 1));
    }
    if (!req.summary.empty()) sinks_.push_back(&summary_.emplace(req.summary, req.range.first, kept, c.earlier.rows, req.summary_measures));
    if (!req.pictures.empty()) {
      sinks_.push_back(&pictures_.emplace(req.pictures, req.range.first, req.range.last, req.picture_count, kept,
                                          req.names, req.L));
    }
    sinks_.insert(sinks_.end(), more.begin(), more.end());
    if (line) {
      plan.progress = &in_flight_;
      const ProgressLine::LinksSource links = [this]() -> std::optional<ProgressLine::Links> {
        const std::int64_t expected = in_flight_.links_expected.load(std::memory_order_relaxed);
        if (expected <= 0) return std::nullopt;
        return ProgressLine::Links{0, in_flight_.links_made.load(std::memory_order_relaxed), expected};
      };
      sinks_.push_back(&display_.emplace(io.err, req.range.first, req.range.last, links));
    }
    sinks_.push_back(&stop);
  }
  std::span<Sink* const> all() const { return sinks_; }

 private:
  std::optional<ProgressLines> progress_;
  std::optional<ManifestSink> manifest_;
  std::optional<FromReplicate> manifest_part_;
  std::optional<SummarySink> summary_;
  std::optional<PictureSink> pictures_;
  std::optional<ProgressDisplay> display_;
  RunProgress in_flight_;
  std::vector<Sink*> sinks_;
};

}  // namespace

int run(const RunRequest& req, Console& io, std::span<Sink* const> more) {
  std::optional<StopOnSignals> signals;
  if (req.catch_signals) signals.emplace();
  StopOnRequest stop(req.range.first);
  Checked c;
  check_request(req, io, c);

  // 2. The folder, held for the time of the run.
  std::optional<FolderLock> lock;
  if (c.files) {
    as_run_errors([&] {
      c.files->make_folder();
      lock.emplace(req.folder, req.identity(), req.range.first, req.range.last);
    });
    if (c.earlier.complete) {
      if (!req.quiet && req.transcript) io.out << req.name << " is complete already; nothing to do\n" << std::flush;
      return kOk;
    }
  }
  RunPlan plan = req.plan(c.jobs);
  plan.keep = c.earlier.keep;
  if (c.files) c.files->share_cores(plan.jobs);

  try {
    if (c.files) probe_memory(req);
    if (stop.requested()) throw Stopped(stop.signal(), req.range.first - 1);
    if (c.files) remove_stale_outputs(req, &*lock);
    const RunSinks sinks(req, c, plan, io, more, stop);
    if (c.files) c.files->empty(plan.keep);
    // 4. The engine.
    run_replicates(plan, sinks.all());
    // On stable storage before exit 0: once, for all the run's files.
    if (c.files) sync_file_system(req.folder);
    if (!req.pictures.empty()) sync_file_system(req.pictures);
  } catch (const Stopped& e) {
    return report_stop(req, e.signal(), e.last(), io);
  } catch (const analysis::EdgeListError& e) {
    throw RunError(std::string("a kept file is not a valid network: ") + e.what());
  } catch (...) {
    // A hang-up takes the terminal with it: a failed write of the
    // transcript after a stop was asked for is that stop.
    if (stop.requested()) return report_stop(req, stop.signal(), stop.last(), io);
    rethrow_run_failure(out_of_memory(req));
  }
  return kOk;
}

}  // namespace vandrel::run
