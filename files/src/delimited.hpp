#pragma once
// Fields of a CSV or TSV file as they arrive, for the readers of label
// pairs and incidence matrices: double quotes around a field (a quote
// inside doubled), spaces around a field dropped (tabs too when the fields
// are split at commas), CR LF or LF line ends. Nothing but the field being
// read is held, so a line of any width costs the memory of its longest
// field, and a field is at most kMaxField bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::analysis::detail {

constexpr std::size_t kMaxField = std::size_t{64} << 10;

class FieldSink {
 public:
  virtual ~FieldSink() = default;
  // Field `index` (from 0) of line `line` (from 1), without its quotes.
  virtual void field(std::string_view value, std::int64_t line, std::size_t index) = 0;
  // The end of a line of `fields` fields. Blank lines are not seen.
  virtual void end_line(std::int64_t line, std::size_t fields) = 0;
};

// Splits bytes, fed in pieces split anywhere, into fields at `separator`.
// Throws EdgeListError naming `name` and the line for: a blank line followed
// by more lines (blank lines at the end are dropped), a quote that is not
// closed on its line (a quoted field that holds a line end is told apart),
// text after a closing quote (fields split by spaces are told apart), a
// field longer than kMaxField.
class FieldSplitter {
 public:
  FieldSplitter(std::string name, char separator, FieldSink& sink);
  void feed(std::string_view bytes);
  // The last line, when it has no line end; an open quote is an error.
  void finish();

  // Of the line being read: fields completed so far, and whether its
  // first field was empty.
  std::size_t fields_so_far() const { return index_; }

 private:
  enum class State { start, unquoted, quoted, quote_in_quoted, after_quote, across_lines };
  void step(char c);
  void content();
  void emit();
  void end_line();
  [[noreturn]] void fail(std::int64_t line, const std::string& problem) const;
  bool pad(char c) const { return c == ' ' || (c == '\t' && separator_ != '\t'); }

  std::string name_;
  char separator_;
  FieldSink& sink_;
  State state_ = State::start;
  std::string field_;
  std::size_t index_ = 0;
  std::int64_t line_ = 1;
  bool content_ = false;       // the line holds more than blanks
  bool cr_ = false;            // a CR not yet known to end a line
  bool pad_after_quote_ = false;
  std::int64_t quote_line_ = 0;  // where an unclosed quote opened
  std::int64_t first_blank_ = 0;
};

}  // namespace vandrel::analysis::detail
