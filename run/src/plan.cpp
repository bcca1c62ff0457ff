#include "vandrel/run/plan.hpp"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "vandrel/run/errors.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace vandrel::run {

using nlohmann::json;

namespace {

// FNV-1a, 64 bits: a checksum against edits and copy accidents, not
// against someone who means to forge a plan.
std::string checksum_of(const json& body) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : body.dump()) {  // compact, keys sorted: one text per content
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

json body_of(const Plan& plan) {
  json shards = json::array();
  for (std::size_t k = 0; k < plan.shards.size(); ++k) {
    const PlanShard& s = plan.shards[k];
    shards.push_back({{"shard", k + 1}, {"first", s.range.first}, {"last", s.range.last}, {"x", s.start.x}});
  }
  return json{{"program", "vandrel"},
              {"kind", "plan"},
              {"version", plan.version},
              {"P", plan.P},
              {"A", plan.A},
              {"L", plan.L},
              {"libc", std::string(flavour_name(plan.flavour))},
              {"seed", plan.seed},
              {"replicates", plan.replicates},
              {"shards", std::move(shards)}};
}

template <typename T>
T field(const json& j, const char* name, const std::string& source) {
  if (!j.is_object() || !j.contains(name)) {
    throw UsageError("plan \"" + source + "\" has no field \"" + name + "\"");
  }
  try {
    return j.at(name).get<T>();
  } catch (const json::exception&) {
    throw UsageError("plan \"" + source + "\": field \"" + name + "\" has the wrong type or is out of range");
  }
}

}  // namespace

Plan make_plan(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour, std::int64_t seed,
               std::int32_t replicates, std::int32_t shards, std::string version) {
  Plan plan;
  plan.version = std::move(version);
  plan.P = P;
  plan.A = A;
  plan.L = L;
  plan.flavour = flavour;
  plan.seed = seed;
  plan.replicates = replicates;

  const StreamPoint start = stream_start(seed);
  RNG x(start.x[0]);
  x.set_state(start.x);
  Simulation sim(x, flavour, pinned_clock(seed));
  sim.cus = P;
  sim.sup = A;
  sim.l = L;
  std::int32_t r = start.replicate;
  for (std::int32_t k = 1; k <= shards; ++k) {
    const ReplicateRange range = shard_range({1, replicates}, Shard{k, shards});
    // Replicates before this shard only move x on: the same draws as their
    // assembly would take, without assembling.
    for (; r < range.first; ++r) {
      sim.r = r;
      sim.initialization();
      x.discard_REXP(static_cast<std::uint64_t>(sim.model_draws()));
    }
    plan.shards.push_back(PlanShard{range, StreamPoint{range.first, x.state()}});
  }
  return plan;
}

std::string plan_text(const Plan& plan) {
  json j = body_of(plan);
  j["checksum"] = checksum_of(j);
  // One line per field and one per shard: a plan of a thousand shards stays
  // a thousand lines that a person can read.
  std::string text = "{";
  const char* sep = "\n";
  for (const auto& [key, value] : j.items()) {
    text += sep + json(key).dump() + ": ";
    sep = ",\n";
    if (key != "shards") {
      text += value.dump();
      continue;
    }
    text += "[";
    const char* inner = "\n  ";
    for (const auto& s : value) {
      text += inner + s.dump();
      inner = ",\n  ";
    }
    text += "\n]";
  }
  return text + "\n}\n";
}

Plan parse_plan(std::string_view text, const std::string& source) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    throw UsageError("plan \"" + source + "\" is not valid JSON: " + e.what());
  }
  if (!j.is_object() || j.value("kind", "") != "plan") {
    throw UsageError("\"" + source + "\" is not a plan written by vandrel plan");
  }
  const auto recorded = field<std::string>(j, "checksum", source);
  json body = j;
  body.erase("checksum");
  if (checksum_of(body) != recorded) {
    throw UsageError("plan \"" + source +
                     "\" was changed after vandrel plan wrote it (its checksum does not match); make it again");
  }

  Plan plan;
  plan.version = field<std::string>(j, "version", source);
  plan.P = field<std::int32_t>(j, "P", source);
  plan.A = field<std::int32_t>(j, "A", source);
  plan.L = field<std::int32_t>(j, "L", source);
  const auto flavour = parse_flavour(field<std::string>(j, "libc", source));
  if (!flavour) throw UsageError("plan \"" + source + "\": unknown libc flavour");
  plan.flavour = *flavour;
  plan.seed = field<std::int64_t>(j, "seed", source);
  plan.replicates = field<std::int32_t>(j, "replicates", source);
  const json shards = j.contains("shards") ? j["shards"] : json();
  if (!shards.is_array() || shards.empty() || plan.replicates < 1 ||
      shards.size() > static_cast<std::size_t>(plan.replicates)) {
    throw UsageError("plan \"" + source + "\": \"shards\" is not a list of 1 to " +
                     std::to_string(plan.replicates) + " shards");
  }
  const auto count = static_cast<std::int32_t>(shards.size());
  for (std::int32_t k = 1; k <= count; ++k) {
    const json& s = shards[static_cast<std::size_t>(k - 1)];
    PlanShard ps;
    ps.range.first = field<std::int32_t>(s, "first", source);
    ps.range.last = field<std::int32_t>(s, "last", source);
    ps.start.replicate = ps.range.first;
    ps.start.x = field<std::array<std::uint32_t, 4>>(s, "x", source);
    const ReplicateRange expected = shard_range({1, plan.replicates}, Shard{k, count});
    if (field<std::int32_t>(s, "shard", source) != k || ps.range.first != expected.first ||
        ps.range.last != expected.last) {
      throw UsageError("plan \"" + source + "\": shard " + std::to_string(k) + " is not replicates " +
                       std::to_string(expected.first) + "-" + std::to_string(expected.last) + " of the run");
    }
    plan.shards.push_back(ps);
  }
  return plan;
}

Plan read_plan(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read the plan \"" + path.string() + "\"");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_plan(text.str(), path.string());
}

const PlanShard& plan_shard(const Plan& plan, Shard shard, const std::string& source) {
  if (shard.count != plan.count()) {
    throw UsageError(describe(shard) + " does not match the plan \"" + source + "\", which splits its " +
                     std::to_string(plan.replicates) + " replicates into " + std::to_string(plan.count()) +
                     " shards; use --shard K/" + std::to_string(plan.count()) + " or an array of " +
                     std::to_string(plan.count()) + " tasks");
  }
  return plan.shards[static_cast<std::size_t>(shard.index - 1)];
}

}  // namespace vandrel::run
