#pragma once
// Test helper: a KISS state whose next 32-bit draw is any value we like.
//
// With z = w = shr3 = 0 those three words stay 0, so the draw is CONG alone:
// 69069 * c + 1234567. 69069 is odd and so invertible modulo 2^32, which
// lets us solve for the c that makes the next draw equal `target`.

#include <array>
#include <cstdint>

namespace vandrel::test {

// Inverse of an odd a modulo 2^32 by Newton's iteration: every step doubles
// the number of correct low bits (a*a == 1 mod 8 gives 3 to start with).
constexpr std::uint32_t inverse_mod_2_32(std::uint32_t a) {
  std::uint32_t x = a;
  for (int k = 0; k < 5; ++k) x *= 2u - a * x;
  return x;
}
static_assert(69069u * inverse_mod_2_32(69069u) == 1u);

// The state {0, 0, 0, c} whose next rand_int32() returns `target`.
constexpr std::array<std::uint32_t, 4> state_giving_draw(std::uint32_t target) {
  return {0u, 0u, 0u, (target - 1234567u) * inverse_mod_2_32(69069u)};
}

}  // namespace vandrel::test
