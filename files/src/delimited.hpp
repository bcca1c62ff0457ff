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

#include "vandrel/files/network.hpp"

namespace vandrel::analysis::detail {

constexpr std::size_t kMaxField = std::size_t{64} << 10;

// A Sink has two members, called in the order of the file (a template
// parameter rather than a virtual base: a matrix of 10^8 cells is 10^8
// calls, which the compiler can then inline):
//   void field(std::string_view value, std::int64_t line, std::size_t index);
//     field `index` (from 0) of line `line` (from 1), without its quotes;
//   void end_line(std::int64_t line, std::size_t fields);
//     the end of a line of `fields` fields. Blank lines are not seen.

// Splits bytes, fed in pieces split anywhere, into fields at `separator`.
// Throws EdgeListError naming `name` and the line for: a blank line followed
// by more lines (blank lines at the end are dropped), a quote that is not
// closed on its line (a quoted field that holds a line end is told apart),
// text after a closing quote (fields split by spaces are told apart), a
// field longer than kMaxField.
template <class Sink>
class FieldSplitter {
 public:
  FieldSplitter(std::string name, char separator, Sink& sink);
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
  [[noreturn]] void too_long() const;
  bool pad(char c) const { return c == ' ' || (c == '\t' && separator_ != '\t'); }

  std::string name_;
  char separator_;
  Sink& sink_;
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

template <class Sink>
FieldSplitter<Sink>::FieldSplitter(std::string name, char separator, Sink& sink)
    : name_(std::move(name)), separator_(separator), sink_(sink) {}

template <class Sink>
void FieldSplitter<Sink>::fail(std::int64_t line, const std::string& problem) const {
  throw EdgeListError(name_, line, problem);
}

template <class Sink>
void FieldSplitter<Sink>::feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (state_ == State::start && !cr_) {
      // The common case, a whole unquoted field in this piece, handed on
      // where it lies, without a copy.
      while (p < end && pad(*p)) ++p;
      if (p == end) break;
      const char c = *p;
      if (c != '"' && c != separator_ && c != '\n' && c != '\r') {
        content();
        const char* q = p;
        while (q < end && *q != separator_ && *q != '\n' && *q != '\r') ++q;
        if (static_cast<std::size_t>(q - p) > kMaxField) too_long();
        if (q == end || *q == '\r') {
          // Goes on in the next piece, or meets a CR: taken byte by byte.
          field_.assign(p, static_cast<std::size_t>(q - p));
          state_ = State::unquoted;
          p = q;
          continue;
        }
        const char* last = q;
        while (last > p && pad(last[-1])) --last;
        sink_.field(std::string_view(p, static_cast<std::size_t>(last - p)), line_, index_);
        ++index_;
        if (*q == '\n') end_line();
        p = q + 1;
        continue;
      }
    }
    if (state_ == State::unquoted && !cr_) {
      // A run of plain field bytes, taken at once.
      const char* q = p;
      while (q < end && *q != separator_ && *q != '\n' && *q != '\r') ++q;
      if (field_.size() + static_cast<std::size_t>(q - p) > kMaxField) too_long();
      field_.append(p, static_cast<std::size_t>(q - p));
      p = q;
      if (p == end) break;
    }
    const char c = *p++;
    if (cr_) {
      // A CR before a line feed is part of the line end; any other is a byte.
      cr_ = false;
      if (c != '\n') step('\r');
      step(c);
      continue;
    }
    if (c == '\r') {
      cr_ = true;
      continue;
    }
    step(c);
  }
}

template <class Sink>
void FieldSplitter<Sink>::too_long() const {
  fail(line_, "field " + std::to_string(index_ + 1) + " is longer than " + std::to_string(kMaxField >> 10) +
                  " KiB (a label or a number is far shorter: is this a network file?)");
}

template <class Sink>
void FieldSplitter<Sink>::content() {
  if (content_) return;
  if (first_blank_ != 0) fail(first_blank_, "blank line followed by more lines");
  content_ = true;
}

template <class Sink>
void FieldSplitter<Sink>::emit() {
  if (state_ == State::unquoted) {
    while (!field_.empty() && pad(field_.back())) field_.pop_back();
  }
  sink_.field(field_, line_, index_);
  field_.clear();
  ++index_;
  state_ = State::start;
  pad_after_quote_ = false;
}

template <class Sink>
void FieldSplitter<Sink>::end_line() {
  if (!content_) {
    if (first_blank_ == 0) first_blank_ = line_;
  } else {
    sink_.end_line(line_, index_);
  }
  index_ = 0;
  content_ = false;
  state_ = State::start;
  ++line_;
}

template <class Sink>
void FieldSplitter<Sink>::step(char c) {
  switch (state_) {
    case State::start:
      if (pad(c)) return;
      if (c == '\n') {
        if (content_) emit();  // after a separator: an empty last field
        end_line();
        return;
      }
      content();
      if (c == '"') {
        state_ = State::quoted;
        quote_line_ = line_;
      } else if (c == separator_) {
        emit();
      } else {
        field_ += c;
        state_ = State::unquoted;
      }
      return;
    case State::unquoted:
      if (c == separator_) {
        emit();
      } else if (c == '\n') {
        emit();
        end_line();
      } else {
        field_ += c;
      }
      return;
    case State::quoted:
      if (c == '"') {
        state_ = State::quote_in_quoted;
      } else if (c == '\n') {
        // Either a quote never closed, or a label holding a line end: the
        // next line tells, by a closing quote.
        state_ = State::across_lines;
      } else {
        if (field_.size() == kMaxField) too_long();
        field_ += c;
      }
      return;
    case State::quote_in_quoted:
      if (c == '"') {
        field_ += '"';
        state_ = State::quoted;
        return;
      }
      state_ = State::after_quote;
      [[fallthrough]];
    case State::after_quote:
      if (pad(c)) {
        pad_after_quote_ = true;
      } else if (c == separator_) {
        emit();
      } else if (c == '\n') {
        emit();
        end_line();
      } else if (pad_after_quote_ && c != separator_) {
        fail(line_, "field " + std::to_string(index_ + 1) +
                        " is followed by a space and more text: the fields seem split by spaces, which do not "
                        "separate fields here; write them split by commas or tabs (in R: write.csv(x), or "
                        "write.table(x, sep = \",\") or sep = \"\\t\")");
      } else {
        fail(line_, "text after the closing quote of field " + std::to_string(index_ + 1));
      }
      return;
    case State::across_lines:
      if (c == '"') {
        fail(quote_line_, "the quoted field " + std::to_string(index_ + 1) +
                              " holds a line end (it closes on line " + std::to_string(quote_line_ + 1) +
                              "): a label must be on one line");
      }
      if (c == '\n') fail(quote_line_, "unclosed double quote");
      return;
  }
}

template <class Sink>
void FieldSplitter<Sink>::finish() {
  cr_ = false;  // a CR at the very end ends the last line
  switch (state_) {
    case State::quoted:
    case State::across_lines:
      fail(quote_line_, "unclosed double quote");
    case State::start:
      if (content_) emit();
      break;
    case State::unquoted:
    case State::quote_in_quoted:
    case State::after_quote:
      emit();
      break;
  }
  if (content_) end_line();
}

}  // namespace vandrel::analysis::detail
