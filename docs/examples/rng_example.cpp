#include <algorithm>
#include <cstdio>
#include <vector>

#include "vandrel/random/rng.hpp"

int main() {
  vandrel::RNG g(12345u);  // all four state words 12345: the same stream every time
  const double e = g.exponential(2.0);  // mean 1/2
  const double z = g.RNOR();            // standard normal
  const int k = g.poisson(3.0);
  const int s = g.binomial(0.3, 10);    // probability first, then the number of trials
  std::vector<std::uint32_t> counts;
  g.multinom(1000, {1.0, 2.0, 3.0, 4.0}, counts);  // weights need not sum to 1
  std::vector<int> v{1, 2, 3, 4, 5};
  std::shuffle(v.begin(), v.end(), g);  // RNG is a standard uniform random bit generator
  std::printf("%g %g %d %d %u %d\n", e, z, k, s, counts[0], v[0]);
}
