#pragma once
// The command line's numeric options, read as plain decimal through
// run/numbers (read_decimal), so that CLI11 never reads them in another base.

#include <cstdint>

#include "vandrel/run/numbers.hpp"

namespace CLI {
class Option;
class Validator;
}

namespace vandrel::app {

// A CLI11 transform for a numeric option: checks the text as read_decimal
// does and hands CLI11 its canonical decimal form (no leading zeros, no
// '+'), which CLI11's own conversion (base 0: a leading 0 means octal)
// then cannot misread. Use on every integer option:
//   app.add_option("-P", P)->transform(decimal_number(0, INT32_MAX));
CLI::Validator decimal_number(std::int64_t lo, std::int64_t hi);

// The same transform added to `option` (built in place, which spares
// every caller a copy of the validator); returns `option`:
//   decimal(app.add_option("-P", P), 0, INT32_MAX);
CLI::Option* decimal(CLI::Option* option, std::int64_t lo, std::int64_t hi);

}  // namespace vandrel::app
