#pragma once
// How RNG::discard_REXP walks long stretches of the stream, open to tests
// and benchmarks: they check that it lands where REXP() calls would, and
// that its rare branches ran.

#include <array>
#include <cstdint>

namespace vandrel::detail {

// What one skip did.
struct RexpSkipCounts {
  std::uint64_t chunks = 0;       // stretches of draws made in lanes
  std::uint64_t slow = 0;         // variates whose first draw failed the fast test
  std::uint64_t exact_wedge = 0;  // wedge tests that the bounds left to exp
  std::uint64_t overruns = 0;     // slow paths that ran past a stretch's spare draws
};

// The answer of REXP's wedge test for the draw j that failed the fast test
// in layer i (1..255) and the draw k behind the uniform of the test, as the
// skip settles it: mostly from bounds on the curve, otherwise with exp.
bool wedge_accepts(std::uint32_t j, std::uint32_t i, std::uint32_t k, RexpSkipCounts& counts) noexcept;

// Moves the KISS state `s` (z, w, shr3, cong) on exactly as n calls of
// RNG::REXP() would. Each stretch keeps `spare` draws (at most 16) past its
// end for slow paths that start near it; fewer only make overruns common.
RexpSkipCounts skip_REXP(std::array<std::uint32_t, 4>& s, std::uint64_t n, unsigned spare = 16);

}  // namespace vandrel::detail
