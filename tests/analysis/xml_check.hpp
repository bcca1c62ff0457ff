/*
 * Scans XML text from front to back in one pass and stops at the first problem, which it returns
 * as a message. One cursor, shared by small helper lambdas, moves past character data and then one
 * comment, end tag or start tag per turn of the main loop. A stack of element names, pushed by
 * start tags and popped by end tags, decides whether an end tag matches, whether text lies outside
 * the root and whether an element is still open at the end.
 */
#pragma once
// A small XML well-formedness checker: one root element, every start tag
// closed in order, attributes quoted and not repeated, names well formed,
// and '&' only in the five predefined entities or character references.
// Enough for the SVG files vandrel writes, without an XML library.

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::test {

// Returns "" when well formed, else a description of the first problem.
inline std::string xml_problem(std::string_view text) {
  std::vector<std::string> open;
  std::size_t roots = 0;
  std::size_t pos = 0;
  const auto is_name_start = [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
  };
  const auto is_name_char = [&](char c) {
    return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  };
  const auto skip_space = [&] {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  };
  // An empty result leaves the cursor where it was. Start tags and attributes turn it into a
  // message; in an end tag it fails to match the stack, which holds no empty names.
  const auto name = [&]() -> std::string {
    const std::size_t start = pos;
    if (pos >= text.size() || !is_name_start(text[pos])) return "";
    while (pos < text.size() && is_name_char(text[pos])) ++pos;
    return std::string(text.substr(start, pos - start));
  };
  const auto check_entities = [](std::string_view s) -> std::string {
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (s[k] == '<') return "'<' in text or attribute";
      if (s[k] != '&') continue;
      const std::size_t end = s.find(';', k);
      if (end == std::string_view::npos) return "unterminated entity";
      const std::string_view ent = s.substr(k + 1, end - k - 1);
      const bool named = ent == "lt" || ent == "gt" || ent == "amp" || ent == "quot" || ent == "apos";
      // The size test refuses a bare "&#;", and the loop gives up at the first non-digit: "#38"
      // passes, "#3a" does not.
      bool numeric = ent.size() >= 2 && ent[0] == '#';
      for (std::size_t j = 1; numeric && j < ent.size(); ++j)
        numeric = std::isdigit(static_cast<unsigned char>(ent[j])) != 0;
      if (!named && !numeric) return "unknown entity &" + std::string(ent) + ";";
      // Stands on the ';', so that the loop's own increment steps past the entity.
      k = end;
    }
    return "";
  };

  if (text.substr(0, 5) == "<?xml") {
    pos = text.find("?>");
    if (pos == std::string_view::npos) return "unterminated XML declaration";
    pos += 2;
  }
  while (pos < text.size()) {
    const std::size_t lt = text.find('<', pos);
    const std::string_view chars =
        text.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
    if (open.empty()) {
      for (const char c : chars)
        if (!std::isspace(static_cast<unsigned char>(c))) return "text outside the root element";
    } else if (auto p = check_entities(chars); !p.empty()) {
      return p;
    }
    // No markup is left and the tail has been checked, so the tests after the loop decide.
    if (lt == std::string_view::npos) break;
    pos = lt + 1;
    if (text.substr(pos, 3) == "!--") {
      const std::size_t end = text.find("-->", pos);
      if (end == std::string_view::npos) return "unterminated comment";
      pos = end + 3;
      continue;
    }
    if (pos < text.size() && text[pos] == '/') {
      ++pos;
      const std::string n = name();
      skip_space();
      if (pos >= text.size() || text[pos] != '>') return "malformed end tag </" + n;
      ++pos;
      // Emptiness is tested first because back() on an empty stack is undefined.
      if (open.empty() || open.back() != n) return "end tag </" + n + "> does not match";
      open.pop_back();
      continue;
    }
    const std::string n = name();
    if (n.empty()) return "malformed start tag";
    // The count rises only while no element is open, so nested elements leave it alone; a
    // self-closing root is not pushed but is still counted.
    if (open.empty() && ++roots > 1) return "more than one root element";
    std::set<std::string> attributes;
    for (;;) {
      // A tag may end without a space, but an attribute needs one: in a="1"b="2" nothing is
      // skipped before b, so the cursor still equals this value and the tag is refused.
      const std::size_t before = pos;
      skip_space();
      if (pos >= text.size()) return "unterminated tag <" + n;
      if (text[pos] == '>') {
        ++pos;
        open.push_back(n);
        break;
      }
      if (text.substr(pos, 2) == "/>") {
        pos += 2;
        break;
      }
      if (pos == before) return "no space before an attribute in <" + n;
      const std::string a = name();
      if (a.empty()) return "malformed attribute in <" + n;
      if (!attributes.insert(a).second) return "attribute " + a + " repeated in <" + n;
      skip_space();
      if (pos >= text.size() || text[pos] != '=') return "attribute " + a + " without a value";
      ++pos;
      skip_space();
      if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
        return "attribute " + a + " not quoted";
      // The value ends at the same quote character that began it, so the other kind, or a '>', may
      // stand inside.
      const char q = text[pos++];
      const std::size_t end = text.find(q, pos);
      if (end == std::string_view::npos) return "unterminated attribute " + a;
      if (auto p = check_entities(text.substr(pos, end - pos)); !p.empty()) return p;
      pos = end + 1;
    }
  }
  if (!open.empty()) return "element <" + open.back() + "> not closed";
  if (roots == 0) return "no root element";
  return "";
}

}  // namespace vandrel::test
