#include "vandrel/run/merge.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "vandrel/run/errors.hpp"

namespace vandrel::run {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

std::string range_text(std::int32_t first, std::int32_t last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

// The first field on which two shards' runs differ, as "P = 100 and P = 200".
std::string difference(const Manifest& a, const Manifest& b) {
  auto pair = [](const char* name, const auto& x, const auto& y) {
    std::ostringstream s;
    s << name << " = " << x << " and " << name << " = " << y;
    return s.str();
  };
  auto seed = [](const Manifest& m) { return m.seed ? std::to_string(*m.seed) : std::string("none"); };
  if (a.P != b.P) return pair("P", a.P, b.P);
  if (a.A != b.A) return pair("A", a.A, b.A);
  if (a.L != b.L) return pair("L", a.L, b.L);
  if (a.flavour != b.flavour) return pair("libc", flavour_name(a.flavour), flavour_name(b.flavour));
  if (a.seed != b.seed) return pair("seed", seed(a), seed(b));
  if (a.x_clock != b.x_clock) return pair("x_clock", a.x_clock, b.x_clock);
  if (a.x_seed != b.x_seed) return pair("x_seed", a.x_seed, b.x_seed);
  if (a.replicates != b.replicates) return pair("replicates", a.replicates, b.replicates);
  if (a.shard->count != b.shard->count) return pair("shards", a.shard->count, b.shard->count);
  if (a.version != b.version) return pair("version", a.version, b.version);
  if (!same_names(a.names, b.names)) return "the files are of other formats or names";
  return "";
}

// ".shard-K-of-N", K and N being digits.
bool is_shard_tag(std::string_view tag) {
  auto digits = [&tag]() {
    std::size_t n = 0;
    while (n < tag.size() && tag[n] >= '0' && tag[n] <= '9') ++n;
    tag.remove_prefix(n);
    return n > 0;
  };
  auto word = [&tag](std::string_view w) {
    if (tag.substr(0, w.size()) != w) return false;
    tag.remove_prefix(w.size());
    return true;
  };
  return word(".shard-") && digits() && word("-of-") && digits() && tag.empty();
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read " + quoted(path));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool same_names(const OutputNames& a, const OutputNames& b) {
  return a.format == b.format && a.compression == b.compression && a.scheme == b.scheme && a.width == b.width;
}

ShardManifest read_shard_manifest(const fs::path& path) {
  ShardManifest s;
  s.path = path;
  try {
    s.manifest = read_manifest(path);
  } catch (const std::exception& e) {
    throw UsageError(e.what());
  }
  if (!s.manifest.shard) {
    throw UsageError("manifest " + quoted(path) + " is not the manifest of a shard (it was written without --shard)");
  }
  return s;
}

std::vector<fs::path> find_shard_files(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string stem = path.stem().string(), ext = path.extension().string();
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0) {
      continue;
    }
    if (is_shard_tag(std::string_view(name).substr(stem.size(), name.size() - stem.size() - ext.size()))) {
      found.push_back(path.parent_path() / name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

Manifest merge_manifests(std::vector<ShardManifest> shards) {
  if (shards.empty()) throw UsageError("there are no shard manifests to merge");
  const Manifest& run = shards.front().manifest;
  for (const auto& s : shards) {
    const std::string d = difference(run, s.manifest);
    if (!d.empty()) {
      throw UsageError("manifests " + quoted(shards.front().path) + " and " + quoted(s.path) +
                       " are shards of different runs (" + d + ")");
    }
  }
  const std::int32_t count = run.shard->count;
  const std::int32_t replicates = run.replicates;
  if (count > replicates) {
    throw UsageError("manifest " + quoted(shards.front().path) + " splits " + std::to_string(replicates) +
                     " replicates into " + std::to_string(count) + " shards, which no run does");
  }
  std::map<std::int32_t, const ShardManifest*> by_index;
  for (const auto& s : shards) {
    const ManifestShard& sh = *s.manifest.shard;
    const auto [at, fresh] = by_index.emplace(sh.index, &s);
    if (!fresh) {
      throw UsageError("manifests " + quoted(at->second->path) + " and " + quoted(s.path) + " are both " +
                       describe({sh.index, count}) + " (their replicates overlap)");
    }
    const ReplicateRange expected = shard_range({1, replicates}, {sh.index, count});
    if (sh.first != expected.first || sh.last != expected.last) {
      throw UsageError("manifest " + quoted(s.path) + " records replicates " + range_text(sh.first, sh.last) +
                       " as " + describe({sh.index, count}) + ", but that shard of " + std::to_string(replicates) +
                       " replicates is " + range_text(expected.first, expected.last));
    }
  }
  std::string missing;
  for (std::int32_t k = 1; k <= count; ++k) {
    if (by_index.count(k) != 0) continue;
    const ReplicateRange r = shard_range({1, replicates}, {k, count});
    missing += (missing.empty() ? "" : ", ") + std::to_string(k) + " (replicates " + range_text(r.first, r.last) + ")";
  }
  if (!missing.empty()) {
    throw UsageError("the run's " + std::to_string(count) + " shards are not all there: no manifest of shard " +
                     missing);
  }

  Manifest merged = run;
  merged.shard.reset();
  merged.runs.clear();
  merged.runs.reserve(static_cast<std::size_t>(replicates));
  for (const auto& [k, s] : by_index) {
    const ManifestShard& sh = *s->manifest.shard;
    const auto made = static_cast<std::int32_t>(s->manifest.runs.size());
    if (made != sh.last - sh.first + 1) {
      throw UsageError("manifest " + quoted(s->path) + " of " + describe({k, count}) + " records " +
                       std::to_string(made) + " of its replicates " + range_text(sh.first, sh.last) +
                       ": the shard did not finish; run it again (it goes on where it stopped)");
    }
    merged.runs.insert(merged.runs.end(), s->manifest.runs.begin(), s->manifest.runs.end());
  }
  return merged;
}

SummaryRows read_summary_rows(const fs::path& path, std::int32_t first, bool drop_torn_end, std::int32_t upto) {
  const std::string text = read_whole(path);
  SummaryRows out;
  out.last = first - 1;
  std::size_t end = text.find('\n');
  if (end == std::string::npos) {
    if (drop_torn_end) return out;
    throw UsageError("summary " + quoted(path) + " has no complete header line");
  }
  out.header = text.substr(0, end + 1);
  std::size_t pos = end + 1;
  std::int64_t line = 1;
  while (pos < text.size() && out.last < upto) {
    ++line;
    end = text.find('\n', pos);
    if (end == std::string::npos) {
      if (drop_torn_end) break;
      throw UsageError("summary " + quoted(path) + ": line " + std::to_string(line) +
                       " is cut off (the run that wrote it did not finish)");
    }
    const std::size_t comma = text.find(',', pos);
    std::int32_t r = 0;
    const char* b = text.data() + pos;
    const char* e = text.data() + std::min(comma, end);
    const auto [p, ec] = std::from_chars(b, e, r);
    if (ec != std::errc{} || p != e || r != out.last + 1) {
      throw UsageError("summary " + quoted(path) + ": line " + std::to_string(line) + " should be the row of replicate " +
                       std::to_string(out.last + 1) + ", but it begins \"" + std::string(b, e) + "\"");
    }
    out.last = r;
    pos = end + 1;
  }
  out.rows = text.substr(out.header.size(), pos - out.header.size());
  return out;
}

std::string merge_summaries(const std::vector<std::pair<fs::path, ReplicateRange>>& parts) {
  std::string merged;
  std::string header;
  const fs::path* header_from = nullptr;
  for (const auto& [path, range] : parts) {
    const SummaryRows rows = read_summary_rows(path, range.first, false);
    if (header_from == nullptr) {
      header = rows.header;
      header_from = &path;
      merged = header;
    } else if (rows.header != header) {
      throw UsageError("summaries " + quoted(*header_from) + " and " + quoted(path) +
                       " have different columns (made by different versions or options)");
    }
    if (rows.last != range.last) {
      throw UsageError("summary " + quoted(path) + " holds " + std::to_string(rows.last - range.first + 1) +
                       " of the rows of replicates " + range_text(range.first, range.last) +
                       ": the shard did not finish");
    }
    merged += rows.rows;
  }
  return merged;
}

}  // namespace vandrel::run
