/*
 * Splits a text held whole in memory into lines and each line into fields, with double quotes
 * around a field removed. The lines are views into the text, while the fields are copies, because
 * a doubled quote has to be shortened to one. Malformed input ends in an EdgeListError with the
 * line's number, counted from 1.
 */
#include "delimited.hpp"

#include "vandrel/files/network.hpp"

namespace vandrel::analysis::detail {

namespace {

// Tabs count as blank whatever the separator, so a TSV line of nothing but tabs is a blank line,
// not a row of empty fields.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s, char separator) {
  // A tab separates in a TSV, so it is only padding elsewhere.
  const auto pad = [separator](char c) { return c == ' ' || (c == '\t' && separator != '\t'); };
  while (!s.empty() && pad(s.front())) s.remove_prefix(1);
  while (!s.empty() && pad(s.back())) s.remove_suffix(1);
  return s;
}

// A separator at the end of the line is followed by one more, empty field: "a," gives "a" and "".
// Spaces inside quotes are kept, those outside are dropped.
std::vector<std::string> split_line(std::string_view line, char separator, const std::string& name,
                                    std::int64_t number) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (true) {
    std::size_t end = at;
    std::string field;
    // Skip padding before a possible opening quote.
    std::size_t lead = at;
    while (lead < line.size() && line[lead] != separator && (line[lead] == ' ' || (line[lead] == '\t' && separator != '\t')))
      ++lead;
    if (lead < line.size() && line[lead] == '"') {
      std::size_t k = lead + 1;
      bool closed = false;
      while (k < line.size()) {
        if (line[k] == '"') {
          // A doubled quote stands for one and does not close the field: "a""b" in quotes reads as
          // a"b.
          if (k + 1 < line.size() && line[k + 1] == '"') {
            field += '"';
            k += 2;
            continue;
          }
          closed = true;
          ++k;
          break;
        }
        field += line[k++];
      }
      if (!closed) throw EdgeListError(name, number, "unclosed double quote");
      // The search starts behind the closing quote, so a separator inside the quotes stays part of
      // the field.
      end = line.find(separator, k);
      if (end == std::string_view::npos) end = line.size();
      if (!trim(line.substr(k, end - k), separator).empty())
        throw EdgeListError(name, number, "text after the closing quote of field " + std::to_string(fields.size() + 1));
    } else {
      end = line.find(separator, at);
      if (end == std::string_view::npos) end = line.size();
      field = std::string(trim(line.substr(at, end - at), separator));
    }
    fields.push_back(std::move(field));
    if (end >= line.size()) break;
    at = end + 1;
  }
  return fields;
}

}  // namespace

// The views are valid only as long as the text is. A line feed at the very end opens no further
// line: "a\nb\n" gives two lines.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = next;
  }
  return lines;
}

std::vector<DelimitedLine> split_delimited(std::string_view text, char separator, const std::string& name) {
  const std::vector<std::string_view> lines = text_lines(text);
  std::size_t count = lines.size();
  const auto is_blank = [](std::string_view line) {
    for (const char c : line)
      if (!blank(c)) return false;
    return true;
  };
  while (count > 0 && is_blank(lines[count - 1])) --count;
  std::vector<DelimitedLine> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto number = static_cast<std::int64_t>(k + 1);
    // Blank lines at the end are already cut off, so one found here has content after it.
    if (is_blank(lines[k])) throw EdgeListError(name, number, "blank line followed by more lines");
    out.push_back({number, split_line(lines[k], separator, name, number)});
  }
  return out;
}

}  // namespace vandrel::analysis::detail
