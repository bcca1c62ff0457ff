#pragma once
// Moving the KISS stream of RNG ahead by n draws in one step.
//
// Each of the four generators behind a draw is a linear recurrence on its
// own word, so n steps of it are a single map, worked out once for a given
// n and then applied to any state:
// - CONG, c -> 69069 c + 1234567 (mod 2^32): n steps are c -> A c + C.
// - SHR3, three shift-xor updates, is linear over the 32-bit vectors of
//   GF(2): n steps are the n-th power of a 32 x 32 bit matrix, applied here
//   one byte of the word at a time through four tables.
// - znew and wnew, z -> a (z AND 65535) + (z >> 16): with m = 65536 a - 1,
//   65536 z' = m (z AND 65535) + z, so z' = a z (mod m) and n steps multiply
//   the residue by a^n mod m. The residue leaves one choice of word: every
//   32-bit word is at most m after two steps and stays so (checked over all
//   2^32 words), and in 0..m only the residue 0 has two words, 0 and m. Both
//   are fixed points, and every other multiple of m (m itself, 2m and 3m
//   for w) goes to m at its first step. So after n >= 2 steps the word is
//   the residue, or for residue 0 either 0 (from 0) or m (from anything
//   else). One step from a word above m may stay above m, so a distance
//   below 2 is stepped plainly.
//
// The maps are the same as stepping; tests compare them on many states,
// the multiply-with-carry edge words among them.

#include <array>
#include <cstdint>

namespace vandrel {

class KissJump {
 public:
  // The four words in the order of RNG::state(): z, w, shr3, cong.
  using State = std::array<std::uint32_t, 4>;

  static constexpr std::uint32_t z_multiplier = 36969u;
  static constexpr std::uint32_t w_multiplier = 18000u;
  static constexpr std::uint32_t z_modulus = z_multiplier * 65536u - 1u;  // 2422800383
  static constexpr std::uint32_t w_modulus = w_multiplier * 65536u - 1u;  // 1179647999

  // The map of n draws. Building it takes about 10 matrix squarings.
  constexpr explicit KissJump(std::uint64_t n) noexcept : n_(n) {
    // CONG: square-and-multiply on affine maps (they commute, being powers
    // of one map).
    std::uint32_t base_mul = 69069u, base_add = 1234567u;
    // SHR3: columns of the one-step matrix, then its n-th power.
    Columns step{}, power{};
    for (unsigned k = 0; k < 32; ++k) {
      step[k] = shr3_step(std::uint32_t{1} << k);
      power[k] = std::uint32_t{1} << k;
    }
    std::uint64_t z_base = z_multiplier, w_base = w_multiplier;
    std::uint64_t z_pow = 1, w_pow = 1;
    for (std::uint64_t e = n; e != 0; e >>= 1) {
      if (e & 1u) {
        cong_add_ = base_mul * cong_add_ + base_add;
        cong_mul_ = base_mul * cong_mul_;
        power = product(step, power);
        z_pow = z_pow * z_base % z_modulus;
        w_pow = w_pow * w_base % w_modulus;
      }
      base_add = base_mul * base_add + base_add;
      base_mul = base_mul * base_mul;
      step = product(step, step);
      z_base = z_base * z_base % z_modulus;
      w_base = w_base * w_base % w_modulus;
    }
    z_factor_ = static_cast<std::uint32_t>(z_pow);
    w_factor_ = static_cast<std::uint32_t>(w_pow);
    for (unsigned byte = 0; byte < 4; ++byte) {
      for (unsigned v = 0; v < 256; ++v) {
        std::uint32_t image = 0;
        for (unsigned b = 0; b < 8; ++b) {
          if (v >> b & 1u) image ^= power[8 * byte + b];
        }
        shr3_[byte][v] = image;
      }
    }
  }

  constexpr std::uint64_t distance() const noexcept { return n_; }

  // The state n draws after `s`.
  constexpr State operator()(const State& s) const noexcept {
    if (n_ < 2) {
      State t = s;
      for (std::uint64_t k = 0; k < n_; ++k) {
        t[0] = z_multiplier * (t[0] & 65535u) + (t[0] >> 16);
        t[1] = w_multiplier * (t[1] & 65535u) + (t[1] >> 16);
        t[2] = shr3_step(t[2]);
        t[3] = 69069u * t[3] + 1234567u;
      }
      return t;
    }
    const std::uint32_t v = s[2];
    return {mwc(s[0], z_factor_, z_modulus), mwc(s[1], w_factor_, w_modulus),
            shr3_[0][v & 255u] ^ shr3_[1][v >> 8 & 255u] ^ shr3_[2][v >> 16 & 255u] ^ shr3_[3][v >> 24],
            cong_mul_ * s[3] + cong_add_};
  }

 private:
  using Columns = std::array<std::uint32_t, 32>;

  static constexpr std::uint32_t shr3_step(std::uint32_t s) noexcept {
    s ^= s << 17;
    s ^= s >> 13;
    s ^= s << 5;
    return s;
  }
  // The matrix a * b, each given by the images of the 32 unit vectors.
  static constexpr Columns product(const Columns& a, const Columns& b) noexcept {
    Columns c{};
    for (unsigned k = 0; k < 32; ++k) {
      std::uint32_t image = 0;
      for (unsigned bit = 0; bit < 32; ++bit) {
        if (b[k] >> bit & 1u) image ^= a[bit];
      }
      c[k] = image;
    }
    return c;
  }
  // n >= 2 steps of a multiply-with-carry word (see the top of the file).
  static constexpr std::uint32_t mwc(std::uint32_t z, std::uint32_t factor, std::uint32_t m) noexcept {
    const auto r = static_cast<std::uint32_t>(std::uint64_t{z % m} * factor % m);
    if (r != 0) return r;
    return z == 0 ? 0u : m;
  }

  std::uint64_t n_ = 0;
  std::uint32_t cong_mul_ = 1;
  std::uint32_t cong_add_ = 0;
  std::uint32_t z_factor_ = 1;
  std::uint32_t w_factor_ = 1;
  std::uint32_t shr3_[4][256] = {};
};

}  // namespace vandrel
