#pragma once
// std::from_chars for a double, also where the C++ library lacks it (libc++
// before 20): the same accepted forms (an optional minus sign, decimal
// digits with an optional point and exponent, inf, infinity, nan, nan(...);
// no plus sign, no leading space, no hexadecimal prefix), the same
// correctly rounded value, and result_out_of_range for values beyond the
// double range (subnormals are accepted).

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vandrel {

inline std::from_chars_result parse_real(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, value);
#else
  const char* p = first;
  if (p != last && *p == '-') ++p;
  const bool starts_well =
      p != last && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'i' || *p == 'I' || *p == 'n' || *p == 'N');
  if (!starts_well) return {first, std::errc::invalid_argument};
  std::string text(first, last);
  // strtod would read "0x1p3" as hexadecimal; from_chars stops after the 0.
  const std::size_t digits = static_cast<std::size_t>(p - first);
  if (text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X')) {
    text.resize(digits + 1);
  }
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, std::errc::invalid_argument};
  const char* stop = first + (end - text.c_str());
  if (errno == ERANGE && (std::isinf(v) || v == 0.0)) return {stop, std::errc::result_out_of_range};
  value = v;
  return {stop, std::errc{}};
#endif
}

}  // namespace vandrel
