#include "delimited.hpp"

#include <cstring>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis::detail {

FieldSplitter::FieldSplitter(std::string name, char separator, FieldSink& sink)
    : name_(std::move(name)), separator_(separator), sink_(sink) {}

void FieldSplitter::fail(std::int64_t line, const std::string& problem) const {
  throw EdgeListError(name_, line, problem);
}

void FieldSplitter::feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (state_ == State::unquoted && !cr_) {
      // The common case, a run of plain field bytes, taken at once.
      const char* q = p;
      while (q < end && *q != separator_ && *q != '\n' && *q != '\r') ++q;
      if (field_.size() + static_cast<std::size_t>(q - p) > kMaxField) {
        fail(line_, "field " + std::to_string(index_ + 1) + " is longer than " + std::to_string(kMaxField >> 10) +
                        " KiB (a label or a number is far shorter: is this a network file?)");
      }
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

void FieldSplitter::content() {
  if (content_) return;
  if (first_blank_ != 0) fail(first_blank_, "blank line followed by more lines");
  content_ = true;
}

void FieldSplitter::emit() {
  if (state_ == State::unquoted) {
    while (!field_.empty() && pad(field_.back())) field_.pop_back();
  }
  sink_.field(field_, line_, index_);
  field_.clear();
  ++index_;
  state_ = State::start;
  pad_after_quote_ = false;
}

void FieldSplitter::end_line() {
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

void FieldSplitter::step(char c) {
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
        if (field_.size() == kMaxField) {
          fail(line_, "field " + std::to_string(index_ + 1) + " is longer than " + std::to_string(kMaxField >> 10) +
                          " KiB (a label or a number is far shorter: is this a network file?)");
        }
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

void FieldSplitter::finish() {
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
