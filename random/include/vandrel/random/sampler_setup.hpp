#pragma once
// Per-instance set-up caches of the Poisson and binomial samplers.
//
// Each struct holds the values that a sampler computes once for a given
// argument key and reuses while the key repeats. They live inside each RNG
// instance (not in function statics), so two instances used from two
// threads never share anything; results depend only on the draws, so this
// changes no variate.

#include <cstdint>

namespace vandrel {

struct PoissonSetup {
  // Filled in by the Poisson sampler.
};

struct BinomialSetup {
  // Filled in by the binomial sampler.
};

}  // namespace vandrel
