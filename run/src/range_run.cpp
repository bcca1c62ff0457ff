#include "vandrel/run/range_run.hpp"
#include "vandrel/run/run_errors.hpp"

#include <algorithm>
#include <csignal>
#include <new>
#include <tuple>
#include <ostream>
#include <vector>

#include "vandrel/run/merge.hpp"
#include "vandrel/run/disk_space.hpp"
#include "vandrel/run/grow.hpp"
#include "vandrel/run/output_names.hpp"
#include "vandrel/run/run_sinks.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/files/buffered_file.hpp"
#include "vandrel/files/file_sinks.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/files/output_size.hpp"
#include "vandrel/platform/platform.hpp"

#ifndef VANDREL_VERSION
#define VANDREL_VERSION "unknown"
#endif

namespace vandrel::run {

namespace fs = std::filesystem;

namespace {

// Passes on only the replicates from `first` on: those that x was walked
// through to reach them are not part of what this process records.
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

// SIGTERM (what SLURM sends at a time limit, and scancel) and SIGINT stop
// the part after the replicate being committed, as an error would: the
// manifest and the summary then record every replicate whose file is
// complete, and the same command goes on from there. Without this, the
// summary of a killed part would be lost and the part made again whole.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int signal) { stop_signal = signal; }

class StopOnSignal final : public Sink {
 public:
  StopOnSignal() : signals_((stop_signal = 0, note_stop_signal)) {}
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  void commit(const Replicate& rep) override {
    if (stop_signal != 0) {
      throw RunError(std::string(stop_signal == SIGTERM ? "SIGTERM" : "SIGINT") + " received: stopped after replicate " +
                     std::to_string(rep.r) + "; the same command goes on from there");
    }
  }

 private:
  platform::StopSignals signals_;
};

Manifest manifest_of(const RangeRun& part) {
  Manifest m = run_manifest(part.P, part.A, part.L, part.replicates, part.flavour, part.seed, part.seed);
  m.shard = part.shard;
  m.names = part.names;
  return m;
}

bool same_run(const Manifest& a, const Manifest& b) {
  auto shard = [](const Manifest& m) {
    return m.shard ? std::make_tuple(m.shard->index, m.shard->count, m.shard->first, m.shard->last)
                   : std::make_tuple(0, 0, 0, 0);
  };
  return a.P == b.P && a.A == b.A && a.L == b.L && a.replicates == b.replicates && a.flavour == b.flavour &&
         a.seed == b.seed && a.x_clock == b.x_clock && shard(a) == shard(b) && same_names(a.names, b.names);
}

// What an earlier attempt of the part finished: the replicates that its
// manifest, its summary and its files all record.
struct Earlier {
  std::int32_t done = 0;                 // the last of them (range.first - 1: none)
  std::vector<ManifestReplicate> runs;   // their manifest entries
  std::string summary;                   // the summary's header and their rows
};

Earlier earlier_attempt(const RangeRun& part, const EdgeListFiles& files) {
  Earlier e;
  e.done = part.range.first - 1;
  if (part.manifest.empty() || !fs::exists(part.manifest)) return e;
  Manifest earlier;
  try {
    earlier = read_manifest(part.manifest);
  } catch (const std::exception& error) {
    throw UsageError(std::string(error.what()) + "; it is in the way of " + part.name +
                     " (remove it to start afresh)");
  }
  if (!same_run(earlier, manifest_of(part))) {
    throw UsageError("\"" + part.manifest.string() + "\" is the manifest of another run than " + part.name +
                     " (other sizes, seed, replicates, shards or file names); remove it or use another folder");
  }
  for (const ManifestReplicate& r : earlier.runs) {
    if (r.replicate < part.range.first) continue;
    if (r.replicate > part.range.last || !files.complete(r.replicate)) break;
    e.runs.push_back(r);
  }
  std::int32_t done = part.range.first - 1 + static_cast<std::int32_t>(e.runs.size());
  if (!part.summary.empty() && done >= part.range.first) {
    SummaryRows rows;
    rows.last = part.range.first - 1;
    if (fs::exists(part.summary)) {
      try {
        rows = read_summary_rows(part.summary, part.range.first, true, done);
      } catch (const UsageError&) {
        rows.last = part.range.first - 1;  // not a summary this part wrote: made again
      }
    }
    done = std::min(done, rows.last);
    if (done >= part.range.first) e.summary = rows.header + rows.rows;
  }
  e.done = done;
  e.runs.resize(static_cast<std::size_t>(done - (part.range.first - 1)));
  return e;
}

}  // namespace

void write_whole_file(const fs::path& path, const std::string& text) {
  try {
    write_text_whole(path, text);
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
}

int run_range(const RangeRun& part, Console& io) {
  std::vector<NamedOutput> outputs;
  if (!part.manifest.empty()) outputs.push_back({"--manifest", part.manifest});
  if (!part.summary.empty()) outputs.push_back({"--summary", part.summary});
  check_outputs(outputs, part.output_dir, part.range.last, part.names);
  EdgeListFiles files(part.output_dir, part.range.first, part.range.last, part.names);
  try {
    files.check();
  } catch (const OutputRefused& e) {
    throw UsageError(e.what());
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
  const Earlier earlier = earlier_attempt(part, files);
  const std::int32_t done = earlier.done;
  const std::string& kept_summary = earlier.summary;
  if (done == part.range.last) {
    if (!part.quiet) io.out << part.name << " is complete already; nothing to do\n" << std::flush;
    return kOk;
  }

  // The files still to make must fit on their disk; those they replace give
  // their room back.
  std::uint64_t replaced = 0;
  for (std::int32_t r = done + 1; r <= part.range.last; ++r) {
    std::error_code ec;
    const auto size = fs::file_size(files.file(r), ec);
    if (!ec) replaced += size;
  }
  const SpaceVerdict space =
      check_space(estimated_output_bytes(part.names, part.P, part.A, part.L, done + 1, part.range.last - done),
                  replaced, part.output_dir, system_free_space());
  if (space.refusal) throw RunError(*space.refusal);
  if (space.notice && !part.quiet) io.err << "vandrel: " << *space.notice << '\n' << std::flush;

  // Shards of one run may share the folder, each its own range.
  std::optional<FolderLock> lock;
  try {
    lock.emplace(part.output_dir, stream_identity(part.P, part.A, part.L, part.flavour, part.seed, part.seed),
                 part.range.first, part.range.last);
  } catch (const FileError& e) {
    throw RunError(e.what());
  }

  RunPlan plan;
  plan.P = part.P;
  plan.A = part.A;
  plan.L = part.L;
  plan.flavour = part.flavour;
  plan.first = done + 1;
  plan.last = part.range.last;
  plan.start = part.start;
  plan.clock = pinned_clock(part.seed);
  plan.jobs = part.jobs;

  // New rows go beside the summary while they are made; the summary itself
  // keeps the earlier attempt's rows until the part is complete.
  const fs::path new_rows = kept_summary.empty() || part.summary.empty()
                                ? part.summary
                                : part.summary.parent_path() / partial_name_for(part.summary.filename().string() + ".new");
  try {
    files.empty([done](std::int32_t r) { return r <= done; });
    std::optional<ProgressLines> progress;
    std::optional<ManifestSink> manifest;
    std::optional<FromReplicate> manifest_part;
    std::optional<SummarySink> summary;
    std::vector<Sink*> sinks;
    if (!part.quiet) sinks.push_back(&progress.emplace(io.out));
    sinks.push_back(&files);
    if (!part.manifest.empty()) {
      // The entries of the kept replicates are carried over, and those that x
      // is walked through to reach the rest are not listed again.
      Manifest m = manifest_of(part);
      m.runs = earlier.runs;
      manifest.emplace(part.manifest, std::move(m));
      sinks.push_back(&manifest_part.emplace(*manifest, plan.first));
    }
    if (!part.summary.empty()) {
      sinks.push_back(&summary.emplace(new_rows, plan.first, [](std::int32_t) -> analysis::EdgeList {
        throw RunError("a part keeps no files it would measure");
      }));
    }
    StopOnSignal stop;
    sinks.push_back(&stop);
    run_replicates(plan, sinks);
  } catch (...) {
    rethrow_run_failure("not enough memory for networks of this size (P = " + std::to_string(part.P) + ", A = " +
                        std::to_string(part.A) + ", L = " + std::to_string(part.L) +
                        "); the replicates completed so far are in their files, and the same command goes on from there");
  }
  if (new_rows != part.summary) {
    const SummaryRows made = read_summary_rows(new_rows, plan.first, false);
    write_whole_file(part.summary, kept_summary + made.rows);
    fs::remove(new_rows);
  }
  try {
    sync_file_system(part.output_dir);
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
  return kOk;
}

}  // namespace vandrel::run
