#pragma once
// The tables of vandrel compare as JSON, and the shards of one call put
// back together by vandrel merge --compare (compare_merge.cpp).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.hpp"
#include "vandrel/analysis/comparison.hpp"

namespace vandrel::app {

// One null model's table, as the JSON lists it.
struct ModelTable {
  std::string null_model;
  std::int64_t burn_in = 0, thin = 0;  // curveball's
  const analysis::NullComparison* comparison = nullptr;
};

// Adds the tables to `j` (which holds "observed" and "null"): in the
// one-null form "measures"; else "alternative" and "null_models", each
// model's name (curveball's burn-in and thinning) and its "measures".
void add_tables(nlohmann::ordered_json& j, bool one_null_form, analysis::Alternative alternative,
                const std::vector<ModelTable>& models);

// The sidecar of a shard's --null FILE: shard K of N writes its rows to
// shard_file(FILE) and what merge needs of the call (its parameters, the
// observed values, the picture's title) to this name.
std::string shard_call_name(const std::string& null_file);

// vandrel merge --compare FILE: the shards' rows and calls beside FILE
// checked and merged; FILE, the table on `io.out` (CSV, or JSON with
// `json`) and the picture (when named) as the one call would have made
// them. Throws UsageError naming the shard at fault, before anything is
// written.
int merge_compare(const std::string& null_file, bool json, const std::string& picture, Console& io);

}  // namespace vandrel::app
