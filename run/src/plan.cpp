/*
 * Makes, writes and reads the plan that splits a run into shards, each with the state of x at its
 * first replicate. make_plan walks x through the replicates once and notes the state where each
 * shard begins. plan_text writes the plan as JSON with a checksum over the other fields;
 * parse_plan verifies that sum, then the type and range of the fields it uses, then each shard's
 * bounds. plan_shard picks one shard, provided the caller's shard count is the plan's.
 */
#include "vandrel/run/plan.hpp"

#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "json_fields.hpp"
#include "vandrel/run/errors.hpp"
#include "vandrel/run/manifest.hpp"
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
    // Through unsigned char, because a negative char would be sign-extended and flip the upper
    // bits of h; the sum would then depend on whether char is signed.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // Sixteen hex digits, padded with zeros, and the closing null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// What the checksum covers, which is every field but the checksum itself. Shards are numbered from
// 1 in the file and from 0 in the vector.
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

// Returns a reference into j, so j has to outlive it.
const json& member(const json& j, const std::string& name, const std::string& where, const std::string& source) {
  if (!j.is_object() || !j.contains(name)) {
    throw UsageError("plan \"" + source + "\"" + where + " has no field \"" + name + "\"");
  }
  return j.at(name);
}

// Every field is checked for its type and range as a manifest's are (the
// checksum guards against accidents only): "P": 4294967396 must not run
// as P = 100, nor 10.5 as 10, nor true as 1. `where` names the shard for a
// shard's fields.
std::int64_t whole(const json& j, const std::string& name, std::int64_t lo, std::int64_t hi, const std::string& source,
                   const std::string& where = "") {
  std::int64_t value = 0;
  // An empty fault means that the number passed and `value` is set.
  const std::string fault = detail::whole_number_fault(member(j, name, where, source), lo, hi, value);
  if (!fault.empty()) throw UsageError("plan \"" + source + "\": field \"" + name + "\"" + where + " " + fault);
  return value;
}

std::int32_t whole32(const json& j, const std::string& name, std::int64_t lo, std::int64_t hi,
                     const std::string& source, const std::string& where = "") {
  // The bounds given must lie within 32 bits, or the cast could change the number.
  return static_cast<std::int32_t>(whole(j, name, lo, hi, source, where));
}

std::string string_field(const json& j, const std::string& name, const std::string& source) {
  const json& v = member(j, name, "", source);
  if (!v.is_string()) {
    throw UsageError("plan \"" + source + "\": field \"" + name + "\" must be a string, got " + v.dump().substr(0, 40));
  }
  return v.get<std::string>();
}

// The four state words of x: whole numbers from 0 to 2^32 - 1 (not -1,
// not 2^32, not 1.5).
std::array<std::uint32_t, 4> state_words(const json& s, const std::string& source, const std::string& where) {
  const json& v = member(s, "x", where, source);
  const std::string expected =
      "plan \"" + source + "\": field \"x\"" + where + " must be four whole numbers from 0 to 4294967295";
  if (!v.is_array() || v.size() != 4) throw UsageError(expected + ", got " + v.dump().substr(0, 80));
  std::array<std::uint32_t, 4> words{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::int64_t w = 0;
    if (!detail::whole_number_fault(v[i], 0, 4294967295, w).empty()) {
      throw UsageError(expected + ", got " + v[i].dump().substr(0, 40) + " as word " + std::to_string(i + 1));
    }
    words[i] = static_cast<std::uint32_t>(w);
  }
  return words;
}

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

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
  // The constructor takes one word; set_state then puts in all four.
  RNG x(start.x[0]);
  x.set_state(start.x);
  Simulation sim(x, flavour, pinned_clock(seed));
  sim.cus = P;
  sim.sup = A;
  sim.l = L;
  // r is kept from one shard to the next, so the walk is a single pass. With shards 1-4, 5-7 and
  // 8-10 and a start at replicate 1, shard 1 moves nothing, shard 2 walks through 1-4 and shard 3
  // through 5-7; replicates 8-10 are never walked.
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
    // Noted before the shard's first replicate has drawn anything, so the shard can begin from
    // this state without the replicates before it.
    plan.shards.push_back(PlanShard{range, StreamPoint{range.first, x.state()}});
  }
  return plan;
}

std::string plan_text(const Plan& plan) {
  json j = body_of(plan);
  // The right side of an assignment is evaluated first (since C++17), so the sum is taken while j
  // still lacks this field. parse_plan erases the field to get back to the same body.
  j["checksum"] = checksum_of(j);
  // One line per field and one per shard: a plan of a thousand shards stays
  // a thousand lines that a person can read.
  std::string text = "{";
  // The separator goes before each entry and turns into a comma after the first, so no comma
  // trails the last one.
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
  // is_object() has to come first, since value() throws on JSON that is not an object.
  if (!j.is_object() || j.value("kind", "") != "plan") {
    throw UsageError("\"" + source + "\" is not a plan written by vandrel plan");
  }
  const auto recorded = string_field(j, "checksum", source);
  // The sum is taken over the parsed content written out afresh, so other spacing or another order
  // of keys still matches, while a changed value or an added field does not.
  json body = j;
  body.erase("checksum");
  if (checksum_of(body) != recorded) {
    throw UsageError("plan \"" + source +
                     "\" was changed after vandrel plan wrote it (its checksum does not match); make it again");
  }

  Plan plan;
  plan.version = string_field(j, "version", source);
  plan.P = whole32(j, "P", 0, kInt32Max, source);
  plan.A = whole32(j, "A", 0, kInt32Max, source);
  plan.L = whole32(j, "L", 0, kInt32Max, source);
  const auto flavour = parse_flavour(string_field(j, "libc", source));
  if (!flavour) throw UsageError("plan \"" + source + "\": field \"libc\" must be \"gnu\" or \"windows\"");
  plan.flavour = *flavour;
  plan.seed = whole(j, "seed", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                    source);
  // Read before the shards, because their number and their bounds are checked against it.
  plan.replicates = whole32(j, "replicates", 1, kMaxManifestReplicates, source);
  // A missing list becomes a null value, which fails is_array() and gets the same message as a
  // wrong one.
  const json shards = j.contains("shards") ? j["shards"] : json();
  if (!shards.is_array() || shards.empty() || shards.size() > static_cast<std::size_t>(plan.replicates)) {
    throw UsageError("plan \"" + source + "\": \"shards\" is not a list of 1 to " +
                     std::to_string(plan.replicates) + " shards");
  }
  const auto count = static_cast<std::int32_t>(shards.size());
  for (std::int32_t k = 1; k <= count; ++k) {
    const json& s = shards[static_cast<std::size_t>(k - 1)];
    const std::string where = " of shard " + std::to_string(k);
    if (!s.is_object()) throw UsageError("plan \"" + source + "\": shard " + std::to_string(k) + " is not an object");
    PlanShard ps;
    const std::int32_t index = whole32(s, "shard", 1, count, source, where);
    ps.range.first = whole32(s, "first", 1, plan.replicates, source, where);
    ps.range.last = whole32(s, "last", 1, plan.replicates, source, where);
    // Not a field of the file: the state x belongs to the shard's first replicate.
    ps.start.replicate = ps.range.first;
    ps.start.x = state_words(s, source, where);
    // The split is worked out again with the function make_plan uses, and the entry must agree
    // with it. A matching checksum is not enough: a second entry that calls itself shard 1 fails
    // on its index, and one whose range was moved fails on its bounds.
    const ReplicateRange expected = shard_range({1, plan.replicates}, Shard{k, count});
    if (index != k || ps.range.first != expected.first || ps.range.last != expected.last) {
      throw UsageError("plan \"" + source + "\": shard " + std::to_string(k) + " is not replicates " +
                       std::to_string(expected.first) + "-" + std::to_string(expected.last) + " of the run");
    }
    plan.shards.push_back(ps);
  }
  return plan;
}

Plan read_plan(const std::filesystem::path& path) {
  // Binary, so that the parser gets the bytes as they are in the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read the plan \"" + path.string() + "\"");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_plan(text.str(), path.string());
}

const PlanShard& plan_shard(const Plan& plan, Shard shard, const std::string& source) {
  // The bounds of a shard depend on the count: shard 2 of 4 and shard 2 of 5 are in general
  // different replicates, with different states of x.
  if (shard.count != plan.count()) {
    throw UsageError(describe(shard) + " does not match the plan \"" + source + "\", which splits its " +
                     std::to_string(plan.replicates) + " replicates into " + std::to_string(plan.count()) +
                     " shards; use --shard K/" + std::to_string(plan.count()) + " or an array of " +
                     std::to_string(plan.count()) + " tasks");
  }
  // Index 1 is the vector's first entry. Only the count was compared above, so the index must
  // already lie from 1 to count. The reference points into `plan`, which has to outlive it.
  return plan.shards[static_cast<std::size_t>(shard.index - 1)];
}

}  // namespace vandrel::run
