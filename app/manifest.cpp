/*
 * Stores the record of a run as indented JSON and loads it back with checks. write_manifest builds
 * the whole document in memory, writes it under a partial name and then commits it to the real
 * one. read_manifest takes the required values through field, which turns a missing or mistyped
 * entry into an error naming the file and the field. The two functions share the key names, so a
 * key renamed in one must be renamed in the other.
 */
#include "manifest.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "vandrel/simulation/writer.hpp"

namespace vandrel::app {

using nlohmann::json;

void write_manifest(const std::filesystem::path& path, const Manifest& m) {
  json j;
  j["program"] = "vandrel";
  j["version"] = m.version;
  j["P"] = m.P;
  j["A"] = m.A;
  j["L"] = m.L;
  j["replicates"] = m.replicates;
  j["libc"] = std::string(flavour_name(m.flavour));
  // An unset seed is written as null, so the key is present in every manifest; read_manifest
  // treats null and a missing key alike and leaves the seed unset.
  j["seed"] = m.seed ? json(*m.seed) : json(nullptr);
  j["x_clock"] = m.x_clock;
  j["x_seed"] = m.x_seed;
  json runs = json::array();
  for (const auto& r : m.runs) {
    runs.push_back({{"replicate", r.replicate},
                    {"file", matrix_file_name(r.replicate)},
                    {"clock", r.clock},
                    {"libc_seed", r.libc_seed},
                    {"links", r.links},
                    {"capped", r.capped}});
  }
  j["runs"] = std::move(runs);
  // The key is left out for a whole run, and its absence is what makes read_manifest expect the
  // replicates to start at 1.
  if (m.shard) {
    j["shard"] = {{"index", m.shard->index}, {"count", m.shard->count}, {"first", m.shard->first}, {"last", m.shard->last}};
  }

  // The partial file sits in the target's own folder: for run/manifest.json it is made in run, and
  // for a bare file name in the current folder.
  const std::filesystem::path partial =
      (path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")) /
      partial_name_for(path.filename().string());
  {
    // The file is closed before commit_file runs, so the data has been handed over in full by the
    // time the real name is used.
    BufferedFile file(partial);
    file.append(j.dump(2));
    file.append("\n");
    file.close();
  }
  commit_file(partial, path);
}

namespace {

// Checking for the key first separates "has no field" from "wrong type". A value that is not an
// object contains no keys, so a bare number in the runs list is reported as lacking "replicate".
template <typename T>
T field(const json& j, const char* name, const std::filesystem::path& path) {
  if (!j.contains(name)) throw std::runtime_error("manifest \"" + path.string() + "\" has no field \"" + name + "\"");
  try {
    return j.at(name).get<T>();
  } catch (const json::exception&) {
    throw std::runtime_error("manifest \"" + path.string() + "\": field \"" + name + "\" has the wrong type");
  }
}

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
  // The version may be missing and is then empty. The object check above has to come first,
  // because value() throws on any other kind of JSON.
  m.version = j.value("version", "");
  m.P = field<std::int32_t>(j, "P", path);
  m.A = field<std::int32_t>(j, "A", path);
  m.L = field<std::int32_t>(j, "L", path);
  m.replicates = field<std::int32_t>(j, "replicates", path);
  const auto flavour = parse_flavour(field<std::string>(j, "libc", path));
  if (!flavour) throw std::runtime_error("manifest \"" + path.string() + "\": unknown libc flavour");
  m.flavour = *flavour;
  if (j.contains("seed") && !j["seed"].is_null()) m.seed = field<std::int64_t>(j, "seed", path);
  m.x_clock = field<std::int64_t>(j, "x_clock", path);
  m.x_seed = field<std::uint32_t>(j, "x_seed", path);
  if (j.contains("shard")) {
    const json& s = j["shard"];
    ManifestShard shard{field<std::int32_t>(s, "index", path), field<std::int32_t>(s, "count", path),
                        field<std::int32_t>(s, "first", path), field<std::int32_t>(s, "last", path)};
    // Requires 1 <= index <= count and 1 <= first <= last, so shard 3 of 2, or a range from 20 to
    // 11, is refused.
    if (shard.count < 1 || shard.index < 1 || shard.index > shard.count || shard.first < 1 || shard.last < shard.first) {
      throw std::runtime_error("manifest \"" + path.string() + "\": \"shard\" does not describe a shard of the run");
    }
    m.shard = shard;
  }
  // A shard's manifest lists its own replicates, from its first on.
  const std::int32_t listed_from = m.shard ? m.shard->first : 1;
  // A manifest without "runs" is read as one with an empty list, not refused.
  const json runs = j.contains("runs") ? j["runs"] : json::array();
  if (!runs.is_array()) throw std::runtime_error("manifest \"" + path.string() + "\": \"runs\" is not a list");
  for (const auto& r : runs) {
    ManifestReplicate mr;
    mr.replicate = field<std::int32_t>(r, "replicate", path);
    mr.clock = field<std::int64_t>(r, "clock", path);
    mr.libc_seed = field<std::uint32_t>(r, "libc_seed", path);
    mr.links = field<std::int64_t>(r, "links", path);
    mr.capped = field<std::int32_t>(r, "capped", path);
    // The size before the push is the entry's position from 0. With a shard whose first is 11, the
    // third entry must be replicate 11 + 2 = 13; a gap, a repeat or a swapped pair stops the read.
    if (mr.replicate != listed_from + static_cast<std::int32_t>(m.runs.size())) {
      throw std::runtime_error("manifest \"" + path.string() + "\": replicates are not listed " +
                               std::to_string(listed_from) + ", " + std::to_string(listed_from + 1) + ", ... in order");
    }
    m.runs.push_back(mr);
  }
  return m;
}

}  // namespace vandrel::app
