/*
 * Joins the results of a run that was split into shards into one manifest and, if asked, one
 * summary table. The shard manifests are named by the caller or found beside the target name, then
 * checked to be the complete, matching pieces of one split. Their entries are put together in
 * replicate order, and the merged manifest in turn serves to check the rows of each shard's
 * summary. Both results are built in memory before the first write, so a refused input leaves the
 * outputs untouched. With a sweep, merge instead writes the table that merge_sweep returns.
 */
#include "vandrel/run/merge.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "vandrel/run/errors.hpp"
#include "vandrel/run/output_names.hpp"
#include "vandrel/run/sweep.hpp"

namespace vandrel::run {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// One replicate reads "5", several read "5-8".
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
  // Text for the message only; the comparison below is on the optionals, so no seed differs from
  // every number.
  auto seed = [](const Manifest& m) { return m.seed ? std::to_string(*m.seed) : std::string("none"); };
  if (a.P != b.P) return pair("P", a.P, b.P);
  if (a.A != b.A) return pair("A", a.A, b.A);
  if (a.L != b.L) return pair("L", a.L, b.L);
  if (a.flavour != b.flavour) return pair("libc", flavour_name(a.flavour), flavour_name(b.flavour));
  if (a.seed != b.seed) return pair("seed", seed(a), seed(b));
  if (a.x_clock != b.x_clock) return pair("x_clock", a.x_clock, b.x_clock);
  if (a.x_seed != b.x_seed) return pair("x_seed", a.x_seed, b.x_seed);
  if (a.replicates != b.replicates) return pair("replicates", a.replicates, b.replicates);
  if (a.version != b.version) return pair("version", a.version, b.version);
  if (!same_names(a.names, b.names)) return "the files are of other formats or names";
  return "";
}

// The fields of a summary line, split at its commas (a summary holds
// numbers only, never a quoted field).
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  // Empty fields are kept: "1,,3" gives three, a trailing comma adds an empty last one, and an
  // empty line gives one empty field. The views point into the caller's line.
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Checks the rows of one shard's summary against the run's manifest.
void check_rows(const SummaryPart& part, const SummaryRows& rows) {
  const Manifest& run = *part.run;
  const std::string where = "summary " + quoted(part.path);
  // read_summary_rows leaves the newline on the header; without dropping it the last column's name
  // would never match.
  const auto header = fields_of(std::string_view(rows.header).substr(0, rows.header.size() - 1));
  auto column = [&](std::string_view name) {
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) {
      throw UsageError(where + " has no column \"" + std::string(name) + "\": it is not a summary that vandrel wrote");
    }
    return static_cast<std::size_t>(at - header.begin());
  };
  const std::size_t P = column("P"), A = column("A"), links = column("links"), capped = column("capped_customers");
  std::string_view text = rows.rows;
  std::int32_t r = part.range.first;
  for (std::int64_t line = 2; !text.empty(); ++line, ++r) {
    const std::size_t end = text.find('\n');
    const auto fields = fields_of(text.substr(0, end));
    // Rows from read_summary_rows all end in a newline, so end is always found. Were it npos, end
    // + 1 would wrap to 0 and the loop would never advance.
    text.remove_prefix(end + 1);
    if (fields.size() != header.size()) {
      throw UsageError(where + ": line " + std::to_string(line) + " has " + std::to_string(fields.size()) +
                       " fields where its header has " + std::to_string(header.size()));
    }
    // Replicate r sits at index r - 1 because this is the merged manifest, which lists all
    // replicates from 1. merge_summaries compares the last row with the range first, which keeps r
    // within the list.
    const ManifestReplicate& made = run.runs[static_cast<std::size_t>(r - 1)];
    const std::pair<std::size_t, std::int64_t> expected[] = {{P, run.P}, {A, run.A}, {links, made.links}, {capped, made.capped}};
    for (const auto& [at, value] : expected) {
      // Compared as text, so only the plain decimal form agrees: for 7, neither "07" nor "7.0"
      // passes.
      if (fields[at] == std::to_string(value)) continue;
      throw UsageError(where + " is not of the run of manifest " + quoted(part.manifest_path) + ": its row of replicate " +
                       std::to_string(r) + " (line " + std::to_string(line) + ") gives " + std::string(header[at]) +
                       " = " + std::string(fields[at]) + ", the manifest " + std::to_string(value) +
                       " (a summary of another seed or other sizes under the same name?); make the shard again with "
                       "the run's options");
    }
  }
}

// ".shard-K-of-N", K and N being digits.
bool is_shard_tag(std::string_view tag) {
  // Both helpers cut what they match off the front of tag, so the chain below consumes it from
  // left to right. ".shard-2-of-4" ends empty and passes; ".shard-2-of-4b" leaves "b" and
  // ".shard--of-4" has no digit, so both fail.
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
  // Binary mode keeps the bytes as they are on every platform, so the rows are passed on
  // unchanged.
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

// Guarantees that manifest.shard is set, which refuse_mixed_splits and merge_manifests dereference
// without testing. Whatever read_manifest throws becomes a UsageError, as the fault lies in the
// files given.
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

// Finds the files that have the shard tag between stem and extension: "out/run.json" matches
// "out/run.shard-1-of-4.json". The numbers themselves are not checked here.
std::vector<fs::path> find_shard_files(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string stem = path.stem().string(), ext = path.extension().string();
  std::vector<fs::path> found;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty list, which merge_shards reports as
  // no manifests found.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The length test comes first: it excludes the target file itself and keeps stem and extension
    // from overlapping, so the subtraction that gives the tag's length below cannot wrap.
    if (name.size() <= stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0) {
      continue;
    }
    if (is_shard_tag(std::string_view(name).substr(stem.size(), name.size() - stem.size() - ext.size()))) {
      // Joined to the path as the caller gave it, so a bare file name does not gain a "./" in
      // messages.
      found.push_back(path.parent_path() / name);
    }
  }
  // Makes messages independent of the folder's own order. It is a sort by text, which puts shard
  // 10 before shard 2; merge_manifests orders by index itself.
  std::sort(found.begin(), found.end());
  return found;
}

// Needs shards whose manifest.shard is set, in any order. The checks go from the run to the split,
// then to each shard's index and range, then to missing shards, and last to unfinished ones, so
// the first message names the most basic mismatch.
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
  for (const auto& s : shards) {
    if (s.manifest.shard->count != run.shard->count) {
      throw UsageError("manifests " + quoted(shards.front().path) + " and " + quoted(s.path) +
                       " are shards of different splits of the run (shards = " + std::to_string(run.shard->count) +
                       " and shards = " + std::to_string(s.manifest.shard->count) +
                       "); merge the shards of one split");
    }
  }
  const std::int32_t count = run.shard->count;
  const std::int32_t replicates = run.replicates;
  if (count > replicates) {
    throw UsageError("manifest " + quoted(shards.front().path) + " splits " + std::to_string(replicates) +
                     " replicates into " + std::to_string(count) + " shards, which no run does");
  }
  // The pointers refer to elements of shards, which must not be changed while the map is in use.
  std::map<std::int32_t, const ShardManifest*> by_index;
  for (const auto& s : shards) {
    const ManifestShard& sh = *s.manifest.shard;
    // emplace keeps the first entry when the index is taken, so at then still points to the
    // earlier manifest and the message can name both.
    const auto [at, fresh] = by_index.emplace(sh.index, &s);
    if (!fresh) {
      throw UsageError("manifests " + quoted(at->second->path) + " and " + quoted(s.path) + " are both " +
                       describe({sh.index, count}) + " (their replicates overlap)");
    }
    // The range is computed afresh and must equal the recorded one. Together with one manifest for
    // each index from 1 to count, this makes the shards cover the replicates as shard_range splits
    // them.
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

  // The settings and the form of the names come from the first shard, which all others were found
  // to match. Its own entries are dropped, since the loop below adds them again in their place.
  Manifest merged = run;
  merged.shard.reset();
  merged.runs.clear();
  merged.runs.reserve(static_cast<std::size_t>(replicates));
  // The map runs by ascending index, so the entries come out in replicate order whatever order the
  // files were given in.
  for (const auto& [k, s] : by_index) {
    const ManifestShard& sh = *s->manifest.shard;
    const auto made = static_cast<std::int32_t>(s->manifest.runs.size());
    // Counting is enough, because read_manifest accepted only consecutive entries from the shard's
    // first. A shard of 5-8 with three entries has 3 where 8 - 5 + 1 = 4 are due.
    if (made != sh.last - sh.first + 1) {
      throw UsageError("manifest " + quoted(s->path) + " of " + describe({k, count}) + " records " +
                       std::to_string(made) + " of its replicates " + range_text(sh.first, sh.last) +
                       ": the shard did not finish; run it again (it goes on where it stopped)");
    }
    merged.runs.insert(merged.runs.end(), s->manifest.runs.begin(), s->manifest.runs.end());
  }
  return merged;
}

// Reads the header and the rows of replicates first, first + 1 and so on, up to upto at most. With
// drop_torn_end an incomplete last line is left out instead of refused. The result's last is first
// - 1 when there is no row.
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
  // Rows after upto are neither checked nor returned.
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
    // The first comma may lie on a later line or be npos; the minimum keeps the number within this
    // row.
    const char* e = text.data() + std::min(comma, end);
    const auto [p, ec] = std::from_chars(b, e, r);
    // Refuses an empty or overflowing number, trailing characters as in "12x", and a replicate
    // that is repeated or skipped: after 7 only 8 will do.
    if (ec != std::errc{} || p != e || r != out.last + 1) {
      throw UsageError("summary " + quoted(path) + ": line " + std::to_string(line) + " should be the row of replicate " +
                       std::to_string(out.last + 1) + ", but it begins \"" + std::string(b, e) + "\"");
    }
    out.last = r;
    pos = end + 1;
  }
  // pos stands just after the last accepted newline, so the rows are whole lines, copied byte for
  // byte, without a torn end.
  out.rows = text.substr(out.header.size(), pos - out.header.size());
  return out;
}

// Groups the manifests by their shard count and refuses more than one group, as when 1-of-2 and
// 1-of-3 lie side by side. The caller uses it only for files it found itself.
void refuse_mixed_splits(const std::vector<ShardManifest>& shards, const fs::path& manifest) {
  std::map<std::int32_t, std::vector<const fs::path*>> splits;
  for (const auto& s : shards) splits[s.manifest.shard->count].push_back(&s.path);
  if (splits.size() < 2) return;
  std::string groups;
  std::size_t g = 0;
  for (const auto& [count, paths] : splits) {
    // Three groups read "A, B and C": nothing before the first, a comma before the second, "and"
    // before the last.
    groups += g == 0 ? "" : g + 1 == splits.size() ? " and " : ", ";
    groups += "into " + std::to_string(count) + " shards (";
    for (std::size_t i = 0; i < paths.size(); ++i) groups += (i ? ", " : "") + quoted(*paths[i]);
    groups += ")";
    ++g;
  }
  throw UsageError("the shard manifests beside " + quoted(manifest) + " are of " + std::to_string(splits.size()) +
                   " splits of a run: " + groups +
                   "; merge one split by naming its manifests after --manifest, or remove the files of the others");
}

// Appends the rows in the order of parts, so the caller must pass them by ascending range. The
// header is kept once, from the first part, and the others must match it byte for byte.
std::string merge_summaries(const std::vector<SummaryPart>& parts) {
  std::string merged;
  std::string header;
  const fs::path* header_from = nullptr;
  for (const SummaryPart& part : parts) {
    const fs::path& path = part.path;
    const ReplicateRange& range = part.range;
    const SummaryRows rows = read_summary_rows(path, range.first, false);
    if (header_from == nullptr) {
      header = rows.header;
      header_from = &path;
      merged = header;
    } else if (rows.header != header) {
      throw UsageError("summaries " + quoted(*header_from) + " and " + quoted(path) +
                       " have different columns (made by different versions or options)");
    }
    // Must come before check_rows, which uses each row's replicate as an index into the manifest.
    // For 5-8, a file ending at 7 holds 7 - 5 + 1 = 3 rows.
    if (rows.last != range.last) {
      throw UsageError("summary " + quoted(path) + " holds " + std::to_string(rows.last - range.first + 1) +
                       " of the rows of replicates " + range_text(range.first, range.last) +
                       ": the shard did not finish");
    }
    // A part without a manifest gets only the checks on header and range.
    if (part.run != nullptr) check_rows(part, rows);
    merged += rows.rows;
  }
  return merged;
}


namespace {

int merge_shards(const MergeOptions& opt, Console& io) {
  if (opt.manifest.empty()) {
    throw UsageError("vandrel merge needs --manifest FILE: the name the shards were given (or --sweep DIR)");
  }
  std::vector<NamedOutput> outputs = {{"--manifest", opt.manifest}};
  if (!opt.summary.empty()) outputs.push_back({"--summary", opt.summary});
  check_outputs(outputs, ".", 0);
  std::vector<fs::path> inputs(opt.shards.begin(), opt.shards.end());
  // Noted before inputs is filled, since afterwards found and named files look alike.
  const bool found = inputs.empty();
  if (found) inputs = find_shard_files(opt.manifest);
  if (inputs.empty()) {
    throw UsageError("no shard manifests named like \"" + opt.manifest + "\" (" +
                     shard_file(opt.manifest, {1, 9}).filename().string() +
                     ", ...) were found; run the shards with --manifest " + opt.manifest);
  }
  std::vector<ShardManifest> shards;
  for (const auto& p : inputs) shards.push_back(read_shard_manifest(p));
  // Named files skip this; if their splits differ, merge_manifests refuses them.
  if (found) refuse_mixed_splits(shards, opt.manifest);
  const Manifest merged = merge_manifests(shards);
  const std::int32_t count = shards.front().manifest.shard->count;

  // Everything is checked before anything is written: the summaries' rows
  // against the manifests, and that no output is one of the files read.
  std::vector<SummaryPart> parts;
  // Goes by index, not by the order of shards, because merge_summaries needs ascending ranges. The
  // search always succeeds: merge_manifests has established that each index from 1 to count is
  // there.
  if (!opt.summary.empty()) {
    for (std::int32_t k = 1; k <= count; ++k) {
      const auto shard = std::find_if(shards.begin(), shards.end(),
                                      [k](const ShardManifest& s) { return s.manifest.shard->index == k; });
      parts.push_back({shard_file(opt.summary, {k, count}), shard_range({1, merged.replicates}, {k, count}), &merged,
                       shard->path});
    }
  }
  for (const NamedOutput& o : outputs) {
    std::vector<fs::path> read;
    for (const auto& s : shards) read.push_back(s.path);
    for (const auto& p : parts) read.push_back(p.path);
    for (const fs::path& r : read) {
      std::error_code ec;
      // Compares the files themselves, so another spelling or a link to the same file is caught.
      // An output that does not exist yet gives false or an error, and neither counts as a match.
      if (fs::equivalent(o.path, r, ec) && !ec) {
        throw UsageError(o.option + " \"" + o.path.string() + "\" is \"" + r.string() +
                         "\", one of the shards' files that merge reads; give the whole run's file another name");
      }
    }
  }
  // Built before the manifest is written, so a bad summary stops the merge with no output changed.
  const std::string summary = parts.empty() ? std::string() : merge_summaries(parts);
  try {
    write_manifest(opt.manifest, merged);
  } catch (const std::exception& e) {
    // The input has passed its checks by now, so a failed write is reported as an error of the
    // run, not of usage.
    throw RunError(e.what());
  }
  if (!opt.summary.empty()) write_whole_file(opt.summary, summary);
  if (!opt.quiet) {
    io.out << "merged " << count << " shard" << (count == 1 ? "" : "s") << " of replicates 1-" << merged.replicates
           << " into " << opt.manifest << (opt.summary.empty() ? "" : " and " + opt.summary) << '\n'
           << std::flush;
  }
  return kOk;
}

}  // namespace

// Has two separate modes: without a sweep folder it merges shards, and with one it rejects the
// options that belong to shards instead of ignoring them.
int merge(const MergeOptions& opt, Console& io) {
  if (opt.sweep.empty()) return merge_shards(opt, io);
  if (!opt.manifest.empty() || !opt.shards.empty()) {
    throw UsageError("--sweep gathers the points' summaries; it takes no --manifest and no shard manifests");
  }
  const fs::path out = opt.summary.empty() ? fs::path(opt.sweep) / "summary.csv" : fs::path(opt.summary);
  // Made in full before the output is opened, so a sweep that merge_sweep refuses leaves an
  // existing table as it was.
  const std::string table = merge_sweep(opt.sweep);
  write_whole_file(out, table);
  if (!opt.quiet) io.out << "merged the sweep's points into " << out.string() << '\n' << std::flush;
  return kOk;
}

}  // namespace vandrel::run
