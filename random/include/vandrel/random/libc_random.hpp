#pragma once
// The C library generators that the network model draws its uniforms and
// picks from, written out so that a seed gives the same networks on every
// platform and the hot loop avoids the C library's locked random() call.
//
//  - GnuRandom reproduces the GNU C library's random()/srandom() (the
//    additive feedback generator with 31 words, TYPE_3).
//  - WindowsRand reproduces the Windows C runtime's rand()/srand().

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <optional>

namespace vandrel {

enum class LibcFlavour { gnu, windows };

std::string_view flavour_name(LibcFlavour f) noexcept;
std::optional<LibcFlavour> parse_flavour(std::string_view name) noexcept;

class GnuRandom {
 public:
  static constexpr std::int32_t rand_max = 2147483647;
  // The divisor that turns a value into a uniform real: RAND_MAX + 1.
  static constexpr float divisor = 2147483648.0f;

  explicit GnuRandom(std::uint32_t seed = 1) noexcept { srandom(seed); }

  // Restarts the sequence: r[0] = seed (0 becomes 1), r[i] = 16807 r[i-1]
  // mod (2^31 - 1) for i = 1..30, then 310 outputs are thrown away so that
  // the first value handed out no longer shows the linear seeding.
  void srandom(std::uint32_t seed) noexcept;

  // One value of random(): 0 to 2^31 - 1.
  std::int32_t random() noexcept {
    // r[i] = r[i-3] + r[i-31] over a ring of 34 words would do; a ring of
    // 31 words with two moving indices gives the same values.
    const std::uint32_t v = r_[f_] += r_[b_];
    if (++f_ == 31) f_ = 0;
    if (++b_ == 31) b_ = 0;
    return static_cast<std::int32_t>(v >> 1);
  }
  std::int32_t operator()() noexcept { return random(); }

  // Moves on by n values, exactly as n calls of random(). The indices stay
  // in registers: through random() every store into the ring could alias
  // them and reload them at each step.
  void discard(std::uint64_t n) noexcept {
    unsigned f = f_, b = b_;
    for (; n > 0; --n) {
      r_[f] += r_[b];
      if (++f == 31) f = 0;
      if (++b == 31) b = 0;
    }
    f_ = f;
    b_ = b;
  }

  // The next n values, exactly as n calls of random(), into out[0..n).
  // In runs over which neither index wraps, so that the inner loop is a
  // plain walk along the ring with its indices in registers.
  void generate(std::uint32_t* out, std::size_t n) noexcept {
    unsigned f = f_, b = b_;
    while (n > 0) {
      const std::size_t run = std::min<std::size_t>(n, 31 - (f > b ? f : b));
      std::uint32_t* const rf = r_.data() + f;
      const std::uint32_t* const rb = r_.data() + b;
      for (std::size_t k = 0; k < run; ++k) out[k] = (rf[k] += rb[k]) >> 1;
      out += run;
      n -= run;
      f += static_cast<unsigned>(run);
      b += static_cast<unsigned>(run);
      if (f == 31) f = 0;
      if (b == 31) b = 0;
    }
    f_ = f;
    b_ = b;
  }

  // Undoes the last n values: r[i-31] = r[i] - r[i-3] recovers each word
  // that a step overwrote, so a generator that ran ahead can be handed back
  // at the place where its values stopped being used.
  void step_back(std::uint64_t n) noexcept {
    unsigned f = f_, b = b_;
    for (; n > 0; --n) {
      f = f == 0 ? 30 : f - 1;
      b = b == 0 ? 30 : b - 1;
      r_[f] -= r_[b];
    }
    f_ = f;
    b_ = b;
  }

  // Two generators compare equal when they will produce the same values.
  friend bool operator==(const GnuRandom&, const GnuRandom&) = default;

 private:
  std::array<std::uint32_t, 31> r_{};
  // The word updated next (it holds r[i-31] and receives r[i]) and the word
  // holding r[i-3]: they start 3 apart and both wrap at 31.
  unsigned f_ = 3;
  unsigned b_ = 0;
};

class WindowsRand {
 public:
  static constexpr std::int32_t rand_max = 32767;
  static constexpr float divisor = 32768.0f;

  explicit WindowsRand(std::uint32_t seed = 1) noexcept { srandom(seed); }
  void srandom(std::uint32_t seed) noexcept { state_ = seed; }

  std::int32_t random() noexcept {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<std::int32_t>((state_ >> 16) & 32767u);
  }
  std::int32_t operator()() noexcept { return random(); }
  void discard(std::uint64_t n) noexcept {
    std::uint32_t state = state_;
    for (; n > 0; --n) state = state * 214013u + 2531011u;
    state_ = state;
  }
  void generate(std::uint32_t* out, std::size_t n) noexcept {
    std::uint32_t state = state_;
    for (std::size_t k = 0; k < n; ++k) {
      state = state * 214013u + 2531011u;
      out[k] = (state >> 16) & 32767u;
    }
    state_ = state;
  }
  // The multiplier is odd, so each step can be undone with its inverse
  // modulo 2^32.
  void step_back(std::uint64_t n) noexcept {
    std::uint32_t state = state_;
    for (; n > 0; --n) state = (state - 2531011u) * inverse;
    state_ = state;
  }

  friend bool operator==(const WindowsRand&, const WindowsRand&) = default;

 private:
  // 214013^-1 mod 2^32 by Newton's iteration x <- x (2 - a x), each round
  // doubling the correct low bits (a is its own inverse mod 8).
  static constexpr std::uint32_t inverse = [] {
    std::uint32_t x = 214013u;
    for (int k = 0; k < 5; ++k) x *= 2u - 214013u * x;
    return x;
  }();
  static_assert(214013u * inverse == 1u);
  std::uint32_t state_ = 1;
};

}  // namespace vandrel
