/*
 * Builds, writes and reads back the JSON record of a run: its sizes, seeds, output form and one
 * entry per replicate. run_manifest fills in the settings, write_manifest turns a manifest into
 * indented JSON, and read_manifest rebuilds one, refusing required fields that are missing, of the
 * wrong type or out of range. The reader's helpers report through refuse, so their errors name the
 * manifest and what is wrong in it. The order of reading matters, because replicates and P bound
 * values that are read after them.
 */
#include "vandrel/run/manifest.hpp"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "json_fields.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/files/writer.hpp"

#ifndef VANDREL_VERSION
#define VANDREL_VERSION "unknown"
#endif

namespace vandrel::run {

// Leaves runs, shard and names as Manifest constructs them, so the caller sets these before
// write_manifest can record them.
Manifest run_manifest(std::int32_t P, std::int32_t A, std::int32_t L, std::int32_t replicates, LibcFlavour flavour,
                      std::optional<std::int64_t> seed, std::int64_t x_clock) {
  Manifest m;
  m.version = VANDREL_VERSION;
  m.P = P;
  m.A = A;
  m.L = L;
  m.replicates = replicates;
  m.flavour = flavour;
  m.seed = seed;
  m.x_clock = x_clock;
  // Derived from x_clock here; read_manifest takes it from the file and does not derive it again.
  m.x_seed = stream_start(x_clock).x[0];
  return m;
}

using nlohmann::json;

// Only padded names carry a width: width 4 gives "padded:4", which read_manifest splits after the
// seven characters of "padded:".
std::string names_word(const OutputNames& names) {
  return names.scheme == NameScheme::brackets ? std::string("brackets") : "padded:" + std::to_string(names.width);
}

void write_manifest(const std::filesystem::path& path, const Manifest& m) {
  json j;
  j["program"] = "vandrel";
  j["version"] = m.version;
  j["P"] = m.P;
  j["A"] = m.A;
  j["L"] = m.L;
  j["replicates"] = m.replicates;
  j["libc"] = std::string(flavour_name(m.flavour));
  // A run without a seed gets null rather than a number, so that 0 stays a seed like others;
  // read_manifest takes null and a missing field alike as no seed.
  j["seed"] = m.seed ? json(*m.seed) : json(nullptr);
  j["x_clock"] = m.x_clock;
  j["x_seed"] = m.x_seed;
  j["format"] = m.names.format == Format::edges ? "edges" : m.names.format == Format::csv ? "csv" : "matrix";
  j["compress"] = m.names.compression == Compression::none ? "none" : m.names.compression == Compression::gz ? "gz" : "zst";
  j["names"] = names_word(m.names);
  json runs = json::array();
  for (const auto& r : m.runs) {
    // Without a file per replicate, every entry repeats the one table_file.
    runs.push_back({{"replicate", r.replicate},
                    {"file", m.names.per_replicate() ? m.names.replicate_file(r.replicate) : m.table_file},
                    {"clock", r.clock},
                    {"libc_seed", r.libc_seed},
                    {"links", r.links},
                    {"capped", r.capped}});
  }
  j["runs"] = std::move(runs);
  if (m.shard) {
    // With the names of the files, which merging needs to write the run's
    // manifest as one run would.
    j["shard"] = {{"index", m.shard->index},
                  {"count", m.shard->count},
                  {"first", m.shard->first},
                  {"last", m.shard->last},
                  {"names", names_word(m.names)}};
  }

  // Durably: the manifest is what makes every file of the run again, so it
  // must survive a crash that the files themselves may not.
  OutputFile file(path);
  file.out().append(j.dump(2));
  file.out().append("\n");
  file.commit(true);
}

namespace {

// Being [[noreturn]], it lets callers use the iterator or optional they have just tested without
// another branch.
[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& what) {
  throw std::runtime_error("manifest \"" + path.string() + "\": " + what);
}

// Returns a reference into j, so j must outlive the result. Callers have already checked that j is
// an object.
const json& member(const json& j, const std::string& name, const std::filesystem::path& path) {
  const auto it = j.find(name);
  if (it == j.end()) refuse(path, "has no field \"" + name + "\"");
  return *it;
}

// A whole-number field within [lo, hi] (see json_fields.hpp).
std::int64_t whole(const json& j, const std::string& name, std::int64_t lo, std::int64_t hi,
                   const std::filesystem::path& path) {
  std::int64_t value = 0;
  const std::string fault = detail::whole_number_fault(member(j, name, path), lo, hi, value);
  if (!fault.empty()) refuse(path, "field \"" + name + "\" " + fault);
  return value;
}

// A wrong value is quoted up to 40 characters, so that a large array or object does not swamp the
// message.
std::string text(const json& j, const std::string& name, const std::filesystem::path& path) {
  const json& v = member(j, name, path);
  if (!v.is_string()) refuse(path, "field \"" + name + "\" must be a string, got " + v.dump().substr(0, 40));
  return v.get<std::string>();
}

// Held in 64 bits because whole() checks a value before it is narrowed: 2147483648 for P is above
// kInt32Max and refused, where casting first would make it negative.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

}  // namespace

Manifest read_manifest(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the manifest \"" + path.string() + "\"");
  json j;
  try {
    j = json::parse(in);
  } catch (const json::exception& e) {
    throw std::runtime_error("manifest \"" + path.string() + "\" is not valid JSON: " + e.what());
  }
  if (!j.is_object()) throw std::runtime_error("manifest \"" + path.string() + "\" is not a JSON object");
  Manifest m;
  // A version that is missing or not a string is passed over, not refused; the fields read through
  // whole() and text() have no such leniency.
  if (j.contains("version") && j["version"].is_string()) m.version = j["version"].get<std::string>();
  m.P = static_cast<std::int32_t>(whole(j, "P", 0, kInt32Max, path));
  m.A = static_cast<std::int32_t>(whole(j, "A", 0, kInt32Max, path));
  m.L = static_cast<std::int32_t>(whole(j, "L", 0, kInt32Max, path));
  // Read before the shard and the entries of "runs", whose bounds depend on it.
  m.replicates = static_cast<std::int32_t>(whole(j, "replicates", 1, kMaxManifestReplicates, path));
  const auto flavour = parse_flavour(text(j, "libc", path));
  if (!flavour) refuse(path, "field \"libc\" must be \"gnu\" or \"windows\"");
  m.flavour = *flavour;
  if (j.contains("seed") && !j["seed"].is_null()) m.seed = whole(j, "seed", kInt64Min, kInt64Max, path);
  m.x_clock = whole(j, "x_clock", kInt64Min, kInt64Max, path);
  m.x_seed = static_cast<std::uint32_t>(whole(j, "x_seed", 0, kUint32Max, path));
  if (j.contains("shard")) {
    const json& s = j["shard"];
    if (!s.is_object()) refuse(path, "field \"shard\" must be an object");
    ManifestShard shard;
    // Each bound rests on a value already checked: count on replicates, index on count, last on
    // first. With 10 replicates, first = 4 leaves 4 to 10 for last, so a shard's range is never
    // empty or reversed.
    shard.count = static_cast<std::int32_t>(whole(s, "count", 1, m.replicates, path));
    shard.index = static_cast<std::int32_t>(whole(s, "index", 1, shard.count, path));
    shard.first = static_cast<std::int32_t>(whole(s, "first", 1, m.replicates, path));
    shard.last = static_cast<std::int32_t>(whole(s, "last", shard.first, m.replicates, path));
    m.shard = shard;
  }
  // How the networks were written: a shard's manifest always says so (its
  // names under "shard"), a run's since the formats came.
  if (m.shard || j.contains("format") || j.contains("compress") || j.contains("names")) {
    m.form_recorded = true;
    // For a shard the field is required, since text() refuses when it is missing. For a whole run
    // a missing field falls back to "edges", and likewise to "none" and "brackets" below.
    const auto format = parse_format(j.contains("format") || m.shard ? text(j, "format", path) : "edges");
    const auto compression = parse_compression(j.contains("compress") || m.shard ? text(j, "compress", path) : "none");
    if (!format) refuse(path, "field \"format\" must be \"edges\", \"csv\" or \"matrix\"");
    if (!compression) refuse(path, "field \"compress\" must be \"none\", \"gz\" or \"zst\"");
    m.names.format = *format;
    m.names.compression = *compression;
    const std::string field = m.shard ? "field \"names\" of \"shard\"" : "field \"names\"";
    const std::string names = m.shard ? text(j["shard"], "names", path)
                              : j.contains("names") ? text(j, "names", path)
                                                    : "brackets";
    if (names.starts_with("padded:")) {
      m.names.scheme = NameScheme::padded;
      const std::string digits = names.substr(7);
      // At most two characters, all digits, reach std::stoi, so it can neither throw nor overflow.
      // "07" gives 7; "", "+5" and "007" become 0, which the range check then refuses together
      // with "00" and "11".
      const bool plain = !digits.empty() && digits.size() <= 2 &&
                         digits.find_first_not_of("0123456789") == std::string::npos;
      m.names.width = plain ? std::stoi(digits) : 0;
      if (m.names.width < 1 || m.names.width > 10) refuse(path, field + " has no width 1 to 10");
    } else if (names != "brackets") {
      refuse(path, field + " must be \"brackets\" or \"padded:WIDTH\"");
    }
  }
  // A shard's manifest lists its own replicates, from its first on.
  const std::int32_t listed_from = m.shard ? m.shard->first : 1;
  // A missing list counts as empty: a manifest may record fewer replicates than planned, and
  // merge_manifests is what insists on a complete shard.
  const json runs = j.contains("runs") ? j["runs"] : json::array();
  if (!runs.is_array()) refuse(path, "field \"runs\" must be a list");
  if (runs.size() > static_cast<std::size_t>(m.replicates)) {
    refuse(path, "field \"runs\" lists more replicates than \"replicates\" (" + std::to_string(m.replicates) + ")");
  }
  for (const auto& r : runs) {
    if (!r.is_object()) refuse(path, "every entry of \"runs\" must be an object");
    ManifestReplicate mr;
    mr.replicate = static_cast<std::int32_t>(whole(r, "replicate", 1, m.replicates, path));
    mr.clock = whole(r, "clock", kInt64Min, kInt64Max, path);
    mr.libc_seed = static_cast<std::uint32_t>(whole(r, "libc_seed", 0, kUint32Max, path));
    mr.links = whole(r, "links", 0, kInt64Max, path);
    mr.capped = static_cast<std::int32_t>(whole(r, "capped", 0, m.P, path));
    // m.runs.size() is the number of entries accepted so far, so a gap, a repeat or a swap stops
    // at the first entry out of place. For a shard whose first is 5, the third entry must be
    // replicate 7. merge_manifests relies on this when it only counts the entries.
    if (mr.replicate != listed_from + static_cast<std::int32_t>(m.runs.size())) {
      refuse(path, "replicates are not listed " + std::to_string(listed_from) + ", " + std::to_string(listed_from + 1) +
                       ", ... in order");
    }
    m.runs.push_back(mr);
  }
  return m;
}

}  // namespace vandrel::run
