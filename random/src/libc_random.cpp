#include "vandrel/random/libc_random.hpp"

namespace vandrel {

std::string_view flavour_name(LibcFlavour f) noexcept {
  switch (f) {
    case LibcFlavour::gnu:
      return "gnu";
    case LibcFlavour::windows:
      return "windows";
  }
  return "gnu";
}

std::optional<LibcFlavour> parse_flavour(std::string_view name) noexcept {
  if (name == "gnu") return LibcFlavour::gnu;
  if (name == "windows") return LibcFlavour::windows;
  return std::nullopt;
}

void GnuRandom::srandom(std::uint32_t seed) noexcept {
  if (seed == 0) seed = 1;
  // The seed enters as a signed 32-bit word, so seeds from 2^31 up start
  // negative; the division below truncates toward zero, as C's does. This
  // is Schrage's method for 16807 * word mod (2^31 - 1) without overflow
  // (127773 = m / 16807, 2836 = m % 16807), kept in exactly this form
  // because for negative words it is not a true modular product and the
  // stream has to match the C library's bit for bit.
  std::int32_t word = static_cast<std::int32_t>(seed);
  r_[0] = seed;
  for (std::size_t i = 1; i < r_.size(); ++i) {
    const std::int32_t hi = word / 127773;
    const std::int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    r_[i] = static_cast<std::uint32_t>(word);
  }
  f_ = 3;
  b_ = 0;
  for (int k = 0; k < 310; ++k) (void)random();
}

}  // namespace vandrel
