#include "earlier_attempt.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <tuple>

#include "vandrel/analysis/measures.hpp"
#include "vandrel/run/errors.hpp"
#include "vandrel/run/merge.hpp"

namespace vandrel::run {

namespace fs = std::filesystem;

namespace {

// Whether a manifest is of the run the request makes: the same stream, the
// same files, and for a shard the same part of the same run.
bool same_run(const Manifest& a, const Manifest& b) {
  auto shard = [](const Manifest& m) {
    return m.shard ? std::make_tuple(m.shard->index, m.shard->count, m.shard->first, m.shard->last)
                   : std::make_tuple(0, 0, 0, 0);
  };
  return a.P == b.P && a.A == b.A && a.L == b.L && (!a.shard || a.replicates == b.replicates) &&
         a.flavour == b.flavour && a.seed == b.seed && a.x_clock == b.x_clock && shard(a) == shard(b) &&
         same_names(a.names, b.names);
}

std::string run_name(const RunRequest& request) { return request.name.empty() ? "this run" : request.name; }

// The replicates of the range that the earlier manifest records.
std::set<std::int32_t> recorded(const RunRequest& request) {
  std::set<std::int32_t> out;
  if (request.manifest.empty() || !fs::exists(request.manifest)) return out;
  Manifest earlier;
  try {
    earlier = read_manifest(request.manifest);
  } catch (const std::exception& error) {
    throw UsageError(std::string(error.what()) + "; it is in the way of " + run_name(request) +
                     " (remove it to start afresh)");
  }
  if (!same_run(earlier, request.manifest_before())) {
    throw UsageError("\"" + request.manifest.string() + "\" is the manifest of another run than " + run_name(request) +
                     " (other sizes, seed, replicates, shards or file names); remove it or use another folder");
  }
  for (const ManifestReplicate& r : earlier.runs) {
    if (r.replicate >= request.range.first && r.replicate <= request.range.last) out.insert(r.replicate);
  }
  return out;
}

// The earlier summary's rows of replicates first..upto, by replicate.
CarriedRows summary_rows(const RunRequest& request, std::int32_t upto) {
  CarriedRows out;
  if (request.summary.empty() || upto < request.range.first || !fs::exists(request.summary)) return out;
  SummaryRows rows;
  try {
    rows = read_summary_rows(request.summary, request.range.first, true, upto);
  } catch (const UsageError&) {
    return out;  // not a summary of this range: made again
  }
  if (rows.header != request.summary_measures.csv_header("replicate")) return out;  // other columns: made again
  std::size_t pos = 0;
  for (std::int32_t r = request.range.first; r <= rows.last; ++r) {
    const std::size_t end = rows.rows.find('\n', pos) + 1;
    out.emplace(r, rows.rows.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

}  // namespace

Earlier earlier_attempt(const RunRequest& request, const NetworkOutputs& files) {
  Earlier e;
  if (request.resume == Resume::none) return e;
  const ReplicateRange range = request.range;
  const std::int32_t trusted = std::min(range.last, request.trusted_upto);
  if (request.resume == Resume::files) {
    // The user vouches for every complete file; its rows are measured.
    if (files.is_table()) {
      if (files.complete(range.first) && trusted == range.last) e.keep = [](std::int32_t) { return true; };
    } else {
      // Asked once per replicate, as the run reaches it.
      e.keep = [&files, trusted](std::int32_t r) { return r <= trusted && files.complete(r); };
    }
    return e;
  }
  const std::set<std::int32_t> vouched = recorded(request);
  CarriedRows rows = summary_rows(request, trusted);

  const bool with_rows = !request.summary.empty();
  if (files.is_table()) {
    // The table holds the whole range: kept whole, or made again whole.
    bool whole = files.complete(range.first) && trusted == range.last;
    for (std::int32_t r = range.first; whole && r <= range.last; ++r) {
      whole = vouched.count(r) != 0 && (!with_rows || rows.count(r) != 0);
    }
    if (whole) e.keep = [](std::int32_t) { return true; };
    e.complete = whole && request.pictures.empty();
  } else {
    std::set<std::int32_t> kept;
    for (const std::int32_t r : vouched) {
      if (r <= trusted && files.complete(r) && (!with_rows || rows.count(r) != 0)) kept.insert(r);
    }
    e.complete = kept.size() == static_cast<std::size_t>(range.size()) && request.pictures.empty();
    if (!kept.empty()) e.keep = [kept = std::move(kept)](std::int32_t r) { return kept.count(r) != 0; };
  }
  // The rows of the kept replicates are carried over.
  for (auto it = rows.begin(); it != rows.end();) it = e.keep && e.keep(it->first) ? std::next(it) : rows.erase(it);
  e.rows = std::move(rows);
  return e;
}

}  // namespace vandrel::run
