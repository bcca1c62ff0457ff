// vandrel merge --compare: the shards of one compare call (compare
// --shard K/N --null FILE) as the one call: its --null FILE, its table and
// its picture, byte for byte. Each shard wrote the null values of its
// replicates (numbered as in the whole call) and, beside them, the call's
// parameters and observed values; the null values are real numbers in
// their shortest round-trip form, so the merged statistics are those of
// the same doubles.

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compare_tables.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/files/read_file.hpp"
#include "vandrel/files/real_number.hpp"
#include "vandrel/run/merge.hpp"
#include "vandrel/run/shard.hpp"

namespace vandrel::app {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Turns any failure to read into a UsageError that names the file; what says which of a shard's
// two files it was.
std::string read_or_refuse(const fs::path& path, const std::string& what) {
  try {
    return analysis::read_whole_file(path);
  } catch (const std::exception& e) {
    throw UsageError(what + " " + quoted(path) + " cannot be read: " + e.what());
  }
}

// An empty field is a missing value, not an error. Otherwise the whole field has to be a number:
// "1.5x" is refused because parsing stops before the x, even though 1.5 itself could be read.
std::optional<double> real_of(const std::string& field, const fs::path& path) {
  if (field.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = parse_real(field.data(), field.data() + field.size(), v);
  if (ec != std::errc() || end != field.data() + field.size())
    throw UsageError(quoted(path) + ": \"" + field + "\" is not a number");
  return v;
}

// The fields of a line of numbers and plain words (no quoted field: a
// shard's rows hold none).
std::vector<std::string> fields(std::string_view line) {
  // Starts with one empty field, so a line with n commas always gives n + 1 fields: "3,,7" gives
  // "3", "" and "7". The caller takes the line end off first, or it would stay in the last field.
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ',') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// One shard as read from its two files. The header and lines keep their line ends, so joining them
// reproduces the text of the whole call's file.
struct Part {
  fs::path call_path, rows_path;
  nlohmann::ordered_json doc;
  Shard shard;
  ReplicateRange range;
  std::string header;
  std::vector<std::string> lines;  // each with its line end
};

// Reads a required integer of the compare_shard block; a missing key and a value of another type
// get the same refusal.
std::int32_t whole(const nlohmann::ordered_json& v, const fs::path& path, const char* key) {
  if (!v.contains(key) || !v[key].is_number_integer()) throw UsageError(quoted(path) + " is not a compare shard's call");
  return v[key].get<std::int32_t>();
}

// The call file is read first because it holds the shard's index and count, from which the name of
// the rows file is made. Only the shape is checked here; whether the parts fit together is left to
// merge_compare.
Part read_part(const fs::path& call_path, const std::string& null_file) {
  Part p;
  p.call_path = call_path;
  try {
    p.doc = nlohmann::ordered_json::parse(read_or_refuse(call_path, "the shard call"));
  } catch (const nlohmann::json::exception&) {
    throw UsageError(quoted(call_path) + " is not a compare shard's call (not JSON)");
  }
  if (!p.doc.is_object() || !p.doc.contains("compare_shard") || !p.doc.contains("call"))
    throw UsageError(quoted(call_path) + " is not a compare shard's call");
  const auto& s = p.doc["compare_shard"];
  p.shard = {whole(s, call_path, "index"), whole(s, call_path, "count")};
  p.range = {whole(s, call_path, "first"), whole(s, call_path, "last")};
  p.rows_path = shard_file(null_file, p.shard);
  const std::string text = read_or_refuse(p.rows_path, "the shard's null values");
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    // Each complete row ends in a newline, so a last line without one marks a file that was cut
    // off.
    if (end == std::string::npos)
      throw UsageError(quoted(p.rows_path) + " ends in the middle of a line: the shard did not finish");
    (at == 0 ? p.header : p.lines.emplace_back()) = text.substr(at, end + 1 - at);
    at = end + 1;
  }
  if (p.header.empty()) throw UsageError(quoted(p.rows_path) + " is empty");
  return p;
}

}  // namespace

// compare and merge_compare both build the call file's name from this, so a change here moves the
// writer and the reader together.
std::string shard_call_name(const std::string& null_file) { return null_file + ".json"; }

// Reads all parts, checks that they belong to one call and cover their ranges, rebuilds each
// model's comparison from the rows, and only then opens the outputs. A refusal during the checks
// therefore leaves the files of earlier runs untouched.
int merge_compare(const std::string& null_file, bool json, const std::string& picture, Console& io) {
  const auto found = find_shard_files(shard_call_name(null_file));
  if (found.empty())
    throw UsageError("no compare shards named like " + quoted(shard_file(shard_call_name(null_file), {1, 9})) +
                     " were found; run the shards with --shard K/N --null " + null_file);
  std::vector<Part> parts;
  for (const auto& path : found) parts.push_back(read_part(path, null_file));
  // In order of shard index the parts' ranges follow one another, which is the order in which the
  // rows are joined below.
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.shard.index < b.shard.index; });

  // One call, every shard of it once, each its own range.
  const nlohmann::ordered_json& call = parts.front().doc["call"];
  const std::int32_t count = parts.front().shard.count;
  for (const Part& p : parts) {
    if (p.doc["call"] != call)
      throw UsageError(quoted(parts.front().call_path) + " and " + quoted(p.call_path) +
                       " are shards of different compare calls");
    if (p.shard.count != count)
      throw UsageError(quoted(p.call_path) + " is a shard of " + std::to_string(p.shard.count) + ", " +
                       quoted(parts.front().call_path) + " of " + std::to_string(count));
  }
  for (std::int32_t k = 1; k <= count; ++k) {
    const auto n = std::count_if(parts.begin(), parts.end(), [&](const Part& p) { return p.shard.index == k; });
    if (n == 0) throw UsageError("shard " + std::to_string(k) + " of " + std::to_string(count) + " is missing");
  }
  const std::int32_t N = call["json"]["null"]["replicates"].get<std::int32_t>();
  const bool one_form = call["one_null_form"].get<bool>();
  const std::vector<std::string> columns = call["columns"].get<std::vector<std::string>>();
  const auto& models_json = call["models"];
  std::vector<std::string> models;
  for (const auto& m : models_json) models.push_back(m["null_model"].get<std::string>());
  for (const Part& p : parts) {
    // The stored range must be the one compare derived from the same N and shard, since the rows
    // below are located by it.
    const ReplicateRange expected = shard_range({1, N}, p.shard);
    if (p.range.first != expected.first || p.range.last != expected.last)
      throw UsageError(quoted(p.call_path) + " holds replicates " + std::to_string(p.range.first) + " to " +
                       std::to_string(p.range.last) + ", not those of shard " + std::to_string(p.shard.index));
    if (p.header != parts.front().header)
      throw UsageError(quoted(p.rows_path) + " and " + quoted(parts.front().rows_path) + " have different columns");
    // Each model has one row per replicate of the range: replicates 26 to 50 under 2 models need
    // 25 * 2 = 50 rows. The indexing into lines below depends on this count.
    const std::size_t want = static_cast<std::size_t>(p.range.size()) * models.size();
    if (p.lines.size() != want)
      throw UsageError(quoted(p.rows_path) + " holds " + std::to_string(p.lines.size()) + " rows, not the " +
                       std::to_string(want) + " of its replicates");
  }

  // Where each measure is among the rows' fields.
  const std::vector<std::string> header = fields(std::string_view(parts.front().header).substr(
      0, parts.front().header.size() - 1));
  // The rows of the assembly null alone are its run's summary; else each
  // starts with the model and the replicate.
  const bool summary_rows = models.size() == 1 && models.front() == "assembly";
  // Skips the null_model and replicate columns when searching for measures. A summary has no such
  // pair in front; its first field is the replicate number, as the row check below expects.
  const std::size_t lead = summary_rows ? 0 : 2;
  // Positions count from the start of the row, lead columns included: in
  // "null_model,replicate,links" the column links is at 2.
  std::vector<std::size_t> at;
  for (const std::string& c : columns) {
    const auto it = std::find(header.begin() + static_cast<std::ptrdiff_t>(lead), header.end(), c);
    if (it == header.end()) throw UsageError(quoted(parts.front().rows_path) + " has no column " + c);
    at.push_back(static_cast<std::size_t>(it - header.begin()));
  }

  std::vector<analysis::NullComparison> comparisons;
  std::string rows = parts.front().header;
  // Models are the outer loop because the whole call's file lists all replicates of one model
  // before the next, while each shard holds such a block per model for its own range.
  for (std::size_t m = 0; m < models.size(); ++m) {
    std::vector<std::optional<double>> observed;
    for (const auto& v : models_json[m]["observed"])
      observed.push_back(v.is_null() ? std::nullopt : real_of(v.get<std::string>(), parts.front().call_path));
    // The reference is good only until the next emplace_back, which may move the vector's
    // elements. It is not used beyond this pass.
    analysis::NullComparison& c = comparisons.emplace_back(columns, observed);
    for (const Part& p : parts) {
      // Start of model m's block in this part. For replicates 26 to 50 and m = 1 it is 25, so
      // replicate 30 is at 25 + (30 - 26) = 29.
      const std::size_t first = m * static_cast<std::size_t>(p.range.size());
      for (std::int32_t r = p.range.first; r <= p.range.last; ++r) {
        const std::string& line = p.lines[first + static_cast<std::size_t>(r - p.range.first)];
        const auto f = fields(std::string_view(line).substr(0, line.size() - 1));
        const std::string replicate = std::to_string(r);
        // Checks the row's own labels against the position computed for it, so that a shuffled or
        // edited file can't put values under another model or replicate.
        if (f.size() != header.size() || f[lead == 0 ? 0 : 1] != replicate || (lead > 0 && f[0] != models[m]))
          throw UsageError(quoted(p.rows_path) + ": the row for replicate " + replicate + " of " + models[m] +
                           " is not where it belongs");
        std::vector<std::optional<double>> values;
        for (const std::size_t k : at) values.push_back(real_of(f[k], p.rows_path));
        c.add(values);
        // The original text is appended, not the parsed numbers printed again, so the merged file
        // repeats the shards' rows byte for byte.
        rows += line;
      }
    }
  }

  // Everything checked: the outputs, each whole or not at all.
  std::vector<analysis::NamedComparison> named;
  std::vector<ModelTable> tables;
  // Pointers into comparisons are taken only now that it has stopped growing; taken in the loop
  // above they could have been left dangling.
  for (std::size_t m = 0; m < models.size(); ++m) {
    named.push_back({models[m], &comparisons[m]});
    // Only curveball's entry carries these two keys; the other models get 0, which add_tables does
    // not print.
    tables.push_back({models[m], models_json[m].value("burn_in", std::int64_t{0}),
                      models_json[m].value("thin", std::int64_t{0}), &comparisons[m]});
  }
  const auto alternative = analysis::parse_alternative(call["alternative"].get<std::string>());
  if (!alternative) throw UsageError(quoted(parts.front().call_path) + " names no alternative vandrel knows");
  try {
    // Both outputs are opened before either is committed, so a refusal of the null file's name
    // comes before the picture is put in place.
    std::optional<OutputFile> svg;
    if (!picture.empty()) svg.emplace(picture);
    OutputFile values(null_file);
    values.out().append(rows);
    if (svg) {
      const std::string title = call["picture_title"].get<std::string>();
      svg->out().append(one_form ? analysis::comparison_svg(comparisons.front(), title)
                                 : analysis::comparisons_svg(named, title, *alternative));
      svg->commit();
    }
    values.commit();
  } catch (const OutputRefused& e) {
    throw UsageError(e.what());
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
  if (json) {
    // A copy of the stored parameters, to which the tables are added as as_json does for an
    // undivided call.
    nlohmann::ordered_json j = call["json"];
    add_tables(j, one_form, *alternative, tables);
    io.out << j.dump(2) << '\n';
  } else if (one_form) {
    io.out << analysis::comparison_csv(comparisons.front());
  } else {
    io.out << analysis::comparisons_csv(named, *alternative);
  }
  return kOk;
}

}  // namespace vandrel::app
