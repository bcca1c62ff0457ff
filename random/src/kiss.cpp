// Seeding of the KISS stream. The elementary generators and the 32-bit draw
// itself are inline in rng.hpp, where the hot loops can see them.

#include "vandrel/random/clock.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel {

// Instances seeded within the same second must not share a stream, so each
// init adds this counter to the clock and then moves it on by 123457.
std::atomic<std::uint32_t> RNG::tm{1234567u};

RNG::RNG() {
  init();
  zigset();
}

RNG::RNG(std::uint32_t s) {
  seed(s);
  zigset();
}

void RNG::init() { init(wall_clock_seconds()); }

void RNG::init(std::int64_t t) {
  // Only the low 32 bits of the calendar time take part; the conversion to
  // unsigned keeps exactly those (modulo 2^32), for negative t as well.
  // One atomic step takes the counter and moves it on, so two threads
  // seeding at once never take the same value.
  const std::uint32_t counter = tm.fetch_add(123457u, std::memory_order_relaxed);
  seed(static_cast<std::uint32_t>(t) + counter);
}

void RNG::seed(std::uint32_t s) noexcept {
  z_state = s;
  w_state = s;
  shr3_state = s;
  cong_state = s;
}

}  // namespace vandrel
