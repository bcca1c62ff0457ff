// A list of measures from its comma list, the summary's columns as they
// have always been, and the CSV of a chosen list (measure_set.hpp).

#include "vandrel/analysis/measure_set.hpp"

#include <algorithm>
#include <stdexcept>

#include "measure_catalogue.hpp"

namespace vandrel::analysis {

namespace {

// The words error messages offer. "default" is handled by parse() itself; the others are looked up
// as CatalogueColumn::measure, so a name added here also needs catalogue columns that carry it.
constexpr std::string_view kNames[] = {
    "default",     "sizes",       "links",         "linked",     "connectance",     "degrees",
    "nodf",        "growth",      "temperature",   "checkerboards", "discrepancy", "spectral_radius",
    "modularity",  "wnodf",       "h2prime",       "dprime",     "wmodularity",
};

// The summary's columns in the order its readers know them: later ones
// were added at the end.
constexpr std::string_view kSummaryColumns[] = {
    "P",
    "A",
    "links",
    "distinct_pairs",
    "repeated_links",
    "linked_customers",
    "linked_suppliers",
    "connectance",
    "mean_customer_degree",
    "max_customer_degree",
    "mean_supplier_degree",
    "max_supplier_degree",
    "nodf",
    "new_supplier_share",
    "capped_customers",
    "nodf_rows",
    "nodf_columns",
    "sd_customer_degree",
    "sd_supplier_degree",
};

// The index returned is the id that add() and evaluate() use. A miss is a logic_error, not
// invalid_argument, because the names come from kSummaryColumns and not from a user's list.
std::size_t column_id(std::string_view name) {
  const auto table = detail::catalogue();
  for (std::size_t k = 0; k < table.size(); ++k)
    if (table[k].name == name) return k;
  throw std::logic_error("measures: no column " + std::string(name));
}

// Returns a view into `word`, so it lives no longer than the text behind it. For "  nodf " the
// first kept character is at 2 and the last at 5, giving length 5 - 2 + 1 = 4; a word of blanks
// only gives an empty view.
std::string_view trimmed(std::string_view word) {
  const auto first = word.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return word.substr(first, word.find_last_not_of(" \t") - first + 1);
}

std::string known_names() {
  std::string out;
  for (std::size_t k = 0; k < std::size(kNames); ++k) out += (k ? ", " : "") + std::string(kNames[k]);
  return out;
}

}  // namespace

std::span<const std::string_view> measure_names() { return kNames; }

// Keeps ids_ and columns_ parallel and groups_ the union of what the columns need. A column
// already present is skipped, so its first place in the list decides its position. `id` must be a
// valid catalogue index, as it is not checked here.
void MeasureSet::add(std::size_t id) {
  if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return;
  const detail::CatalogueColumn& c = detail::catalogue()[id];
  ids_.push_back(id);
  columns_.push_back({std::string(c.name), c.whole});
  groups_ |= c.group;
  // Several columns can share one weighted measure; its name is stored once, so counts_needed()
  // does not repeat it.
  if ((c.group & detail::kWeightedGroups) != 0 &&
      std::find(weighted_.begin(), weighted_.end(), c.measure) == weighted_.end()) {
    weighted_.emplace_back(c.measure);
  }
}

MeasureSet MeasureSet::summary_default() {
  MeasureSet set;
  // Added column by column rather than by measure, because the summary's order separates siblings
  // such as nodf and nodf_rows.
  for (const std::string_view name : kSummaryColumns) set.add(column_id(name));
  return set;
}

MeasureSet MeasureSet::compare_default() {
  // The measures of the summary less the fixed sizes and what only a run
  // knows, each measure's columns together.
  return parse("links,linked,connectance,degrees,nodf");
}

MeasureSet MeasureSet::parse(std::string_view list) { return parse(list, summary_default()); }

// Columns come out in the order the words name them, and repeats are dropped by add().
// `default_set` is what the word "default" stands for, so callers with different defaults share
// this parser.
MeasureSet MeasureSet::parse(std::string_view list, const MeasureSet& default_set) {
  if (trimmed(list).empty()) throw std::invalid_argument("measures: the list is empty; the measures are " + known_names());
  const auto table = detail::catalogue();
  MeasureSet set;
  std::size_t pos = 0;
  // With <=, the empty word after a trailing comma is still seen: for "links," the size is 6 and
  // pos becomes 6, so the second pass finds an empty name and throws. Without a trailing comma pos
  // ends at size + 1 and the loop stops.
  while (pos <= list.size()) {
    const std::size_t comma = std::min(list.find(',', pos), list.size());
    const std::string_view word = trimmed(list.substr(pos, comma - pos));
    pos = comma + 1;
    if (word.empty()) {
      throw std::invalid_argument("measures: an empty name in \"" + std::string(list) + "\"; the measures are " +
                                  known_names());
    }
    if (word == "default") {
      for (const std::size_t id : default_set.ids_) set.add(id);
      continue;
    }
    bool found = false;
    // Measures are tried before columns, so a word that is both brings in all the measure's
    // columns, in catalogue order.
    for (std::size_t k = 0; k < table.size(); ++k) {
      if (table[k].measure == word) {
        set.add(k);
        found = true;
      }
    }
    if (found) continue;
    for (std::size_t k = 0; k < table.size() && !found; ++k) {
      if (table[k].name == word) {
        set.add(k);
        found = true;
      }
    }
    if (!found) {
      throw std::invalid_argument("measures: \"" + std::string(word) + "\" is not a measure; the measures are " +
                                  known_names() + ", or any one column of them");
    }
  }
  return set;
}

std::string MeasureSet::csv_header(std::string_view first_column) const {
  std::string out = csv_field(first_column);
  for (const OutputColumn& c : columns_) {
    out += ',';
    out += c.name;
  }
  out += '\n';
  return out;
}

// `values` must match columns_ one for one, as evaluate() returns them. A value that is absent
// leaves its field empty but keeps its comma, so later fields stay under their headers.
std::string MeasureSet::csv_row(std::string_view first_field, std::span<const std::optional<double>> values) const {
  if (values.size() != columns_.size()) throw std::logic_error("measures: a row of the wrong length");
  std::string out = csv_field(first_field);
  for (std::size_t k = 0; k < values.size(); ++k) {
    out += ',';
    if (!values[k]) continue;
    if (columns_[k].whole) {
      // Printed as an integer because real_text() picks the shortest form, which would turn 100000
      // into 1e+05.
      out += std::to_string(static_cast<std::int64_t>(*values[k]));
    } else {
      out += real_text(*values[k]);
    }
  }
  out += '\n';
  return out;
}

bool read_as_counts(const ObservedNetwork& network, const ReadOptions& options) {
  // Only a matrix with names carries labels among the forms whose cells
  // the counts option reads.
  const bool named_matrix =
      network.format == ObservedFormat::matrix && (!network.customers.empty() || !network.suppliers.empty());
  return !named_matrix || options.counts;
}

// `how_to_count` ends the sentence, so each caller can name its own way to ask for counts. The
// verb follows the number of measures: "h2prime needs", but "h2prime, dprime need".
std::string counts_needed(const MeasureSet& set, std::string_view how_to_count) {
  std::string names;
  const auto& w = set.weighted_measures();
  for (std::size_t k = 0; k < w.size(); ++k) names += (k ? ", " : "") + w[k];
  return "measures: " + names + (w.size() == 1 ? " needs" : " need") +
         " the web's counts, and a matrix with names read without them holds one link for every non-zero cell; "
         "read it with " +
         std::string(how_to_count);
}

}  // namespace vandrel::analysis
