#pragma once
// Whole numbers in the JSON files vandrel reads back (manifests, plans),
// checked as the command line checks the same number: a JSON integer (not
// 10.5, not true, not "10") within [lo, hi]. Read any other way, 2^40 would
// wrap to 0, 2^70 clamp and 10.5 truncate, and the run would quietly be
// another one than the one recorded.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace vandrel::run::detail {

// "" when `v` is a whole number in [lo, hi], stored in `value`; otherwise
// what is wrong with it, as "must be a whole number from lo to hi, got X"
// or "must be from lo to hi, got X".
inline std::string whole_number_fault(const nlohmann::json& v, std::int64_t lo, std::int64_t hi, std::int64_t& value) {
  const std::string range = " from " + std::to_string(lo) + " to " + std::to_string(hi);
  if (!v.is_number_integer()) return "must be a whole number" + range + ", got " + v.dump().substr(0, 40);
  bool inside = false;
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    inside = u <= static_cast<std::uint64_t>(hi) && (lo <= 0 || u >= static_cast<std::uint64_t>(lo));
    value = static_cast<std::int64_t>(u);
  } else {
    value = v.get<std::int64_t>();
    inside = value >= lo && value <= hi;
  }
  return inside ? std::string() : "must be" + range + ", got " + v.dump();
}

}  // namespace vandrel::run::detail
