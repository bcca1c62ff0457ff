/*
 * Turns finished comparisons into the JSON rows that both an undivided compare and a merge of
 * shards print, so the two agree. add_tables writes either a single list of measures or one block
 * per null model, and table_json makes the rows of each.
 */
#include "compare_tables.hpp"

namespace vandrel::app {

namespace {

nlohmann::ordered_json table_json(const analysis::NullComparison& comparison,
                                  std::optional<analysis::Alternative> alternative) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  const auto table = comparison.table();
  for (std::size_t k = 0; k < table.size(); ++k) {
    nlohmann::ordered_json row = {{"measure", comparison.columns()[k]}};
    for (const analysis::StatisticColumn& column : analysis::statistic_columns()) {
      const std::optional<double> v = column.value(table[k]);
      // Indexing creates the key with a null value, so a statistic that has no value still appears
      // in the row, as null.
      auto& field = row[std::string(column.name)];
      // Counts are printed as integers, without a decimal point. Such a column is read without a
      // check and must always have a value.
      if (column.count) field = static_cast<std::int64_t>(*v);
      else if (v) field = *v;
    }
    if (alternative) {
      auto& field = row["p"];
      if (const auto p = analysis::p_value(table[k], *alternative)) field = *p;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

void add_tables(nlohmann::ordered_json& j, bool one_null_form, analysis::Alternative alternative,
                const std::vector<ModelTable>& models) {
  if (one_null_form) {
    // No alternative is passed, so the rows of this form have no "p" field.
    j["measures"] = table_json(*models.front().comparison, std::nullopt);
    return;
  }
  // Several null models (or a one-sided test): the parameters above stay
  // the assembly null's, and every model gets its block of rows.
  j["alternative"] = std::string(analysis::alternative_name(alternative));
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ModelTable& m : models) {
    nlohmann::ordered_json model = {{"null_model", m.null_model}};
    if (m.null_model == "curveball") {
      model["burn_in"] = m.burn_in;
      model["thin"] = m.thin;
    }
    model["measures"] = table_json(*m.comparison, alternative);
    list.push_back(std::move(model));
  }
  j["null_models"] = std::move(list);
}

}  // namespace vandrel::app
