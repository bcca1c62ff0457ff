#pragma once
// A second, deliberately naive reading of one replicate: the population
// set-up and the network assembly written out step by step on plain arrays,
// with every scan done in full at every link step and every float operation
// rounded on its own. It shares nothing with the program's model apart from
// the two random sources, so that a test can run both from the same state
// and demand identical networks, draws included.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel::reading {

// Which situations a replicate went through, so that a test can show that
// the case it names really exercised the rule it is about.
struct Trace {
  std::int64_t negative_targets = 0;      // targets below 0 after rounding
  std::int64_t raised_to_one = 0;         // targets that rounded to 0 and became 1
  std::int64_t undefined_shares = 0;      // customers given the fallback target
  std::int64_t halfway = 0;               // values of the form k + 0.5 before rounding
  std::int64_t zero_fitness = 0;          // customers with fitness exactly 0
  std::int64_t capped = 0;                // customers 2.. that ran out of suppliers
  std::int64_t first_repeats = 0;         // customer 1 drawing a supplier it holds
  std::int64_t new_picks = 0;             // new-supplier picks of customers 2..
  std::int64_t new_without_eligible = 0;  // of which because no eligible end existed
  std::int64_t preferential_picks = 0;    // preferential picks of customers 2..
  std::int64_t preferential_no_free = 0;  // of which because no supplier was unlinked
  std::int64_t rejected = 0;              // candidates already held by the customer
  std::int64_t empty_earlier = 0;         // attempts that asked a customer with no link
  std::int64_t no_earlier_links = 0;      // preferential steps turned into new picks
  std::int64_t seed_wrapped = 0;          // clock * r did not fit in 32 bits
  std::int64_t ties = 0;                  // a draw equal to the fitness, both kinds open

  Trace& operator+=(const Trace& o) {
    negative_targets += o.negative_targets;
    raised_to_one += o.raised_to_one;
    undefined_shares += o.undefined_shares;
    halfway += o.halfway;
    zero_fitness += o.zero_fitness;
    capped += o.capped;
    first_repeats += o.first_repeats;
    new_picks += o.new_picks;
    new_without_eligible += o.new_without_eligible;
    preferential_picks += o.preferential_picks;
    preferential_no_free += o.preferential_no_free;
    rejected += o.rejected;
    empty_earlier += o.empty_earlier;
    no_earlier_links += o.no_earlier_links;
    seed_wrapped += o.seed_wrapped;
    ties += o.ties;
    return *this;
  }
};

// One replicate's state. Every array is used from index 1.
struct Network {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::int32_t L = 0;
  std::uint32_t seed = 0;
  float c = 0.0f;
  float betaa = 0.0f;
  std::vector<float> fitness;
  std::vector<float> strength;
  std::vector<std::int32_t> target;
  std::vector<std::int32_t> degree;
  std::vector<std::vector<std::int32_t>> link;  // link[i][1..degree[i]]
  std::vector<std::int32_t> supplier_degree;
  bool inconsistent = false;  // a step met a situation the rules rule out
  Trace trace;
};

// The divisor that turns a C library value into a uniform real: RAND_MAX + 1.
template <class Libc>
constexpr float uniform_divisor() {
  if constexpr (std::is_same_v<Libc, GnuRandom>) {
    return 2147483648.0f;
  } else {
    static_assert(std::is_same_v<Libc, WindowsRand>);
    return 32768.0f;
  }
}

// Seeds the C library generator from `clock` and `r`, then gives every
// customer its fitness, strength and target and clears all degrees.
template <class Libc>
void initialize(Network& n, Libc& g, RNG& x, std::int64_t clock, std::int32_t r) {
  const std::int32_t P = n.P;
  const std::int32_t A = n.A;
  n.trace = Trace{};
  n.inconsistent = false;

  // The product is taken in the width of the clock and only its low 32 bits
  // reach the generator.
  const std::uint64_t product = static_cast<std::uint64_t>(clock) * static_cast<std::uint64_t>(r);
  n.seed = static_cast<std::uint32_t>(product);
  if (product > 0xffffffffu) ++n.trace.seed_wrapped;
  g.srandom(n.seed);

  const std::int32_t d = n.L - P;
  n.c = 2.0f * static_cast<float>(d);
  float q = static_cast<float>(A) - 1.0f;
  q = q * static_cast<float>(P);
  n.c = n.c / q;
  n.betaa = 1.0f / n.c;
  n.betaa = n.betaa - 1.0f;

  std::vector<float> z(static_cast<std::size_t>(P) + 1, 0.0f);
  for (std::int32_t i = 1; i <= P; ++i) {
    const float value = static_cast<float>(g.random());
    z[static_cast<std::size_t>(i)] = value / uniform_divisor<Libc>();
  }
  std::sort(z.begin() + 1, z.end());

  const auto size = static_cast<std::size_t>(P) + 1;
  n.fitness.assign(size, 0.0f);
  n.strength.assign(size, 0.0f);
  n.target.assign(size, 0);
  n.degree.assign(size, 0);
  n.link.assign(size, std::vector<std::int32_t>(1, 0));

  float s = 0.0f;
  for (std::size_t i = 1; i < size; ++i) {
    n.fitness[i] = z[i];
    if (n.fitness[i] == 0.0f) ++n.trace.zero_fitness;
    n.strength[i] = static_cast<float>(x.exponential(static_cast<double>(n.betaa)));
    n.strength[i] = n.strength[i] * n.fitness[i];
    s = s + n.strength[i];
    n.degree[i] = 0;
  }

  // With a total of 0, infinity or NaN no share is a number; every customer
  // then gets one link plus an even share of the remaining ones.
  const bool shares_undefined = s == 0.0f || std::isinf(s) || std::isnan(s);
  for (std::size_t i = 1; i < size; ++i) {
    float t = 0.0f;
    if (shares_undefined) {
      ++n.trace.undefined_shares;
      t = static_cast<float>(d) / static_cast<float>(P);
      t = 1.0f + t;
    } else {
      t = n.strength[i] / s;
      t = t * static_cast<float>(d);
      t = 1.0f + t;
    }
    if (t - std::floor(t) == 0.5f) ++n.trace.halfway;
    t = std::roundf(t);
    n.target[i] = static_cast<std::int32_t>(t);
    if (n.target[i] == 0) {
      ++n.trace.raised_to_one;
      n.target[i] = 1;
    }
    if (n.target[i] < 0) ++n.trace.negative_targets;
  }

  n.supplier_degree.assign(static_cast<std::size_t>(std::max(A, 0)) + 1, 0);
  for (std::int32_t j = 1; j <= A; ++j) {
    n.supplier_degree[static_cast<std::size_t>(j)] = 0;
    static_cast<void>(g.random());
  }
}

namespace detail {

inline bool holds(const Network& n, std::int32_t i, std::int32_t node) {
  const auto& list = n.link[static_cast<std::size_t>(i)];
  for (std::int32_t k = 1; k <= n.degree[static_cast<std::size_t>(i)]; ++k) {
    if (list[static_cast<std::size_t>(k)] == node) return true;
  }
  return false;
}

inline void record(Network& n, std::int32_t i, std::int32_t node) {
  const auto ui = static_cast<std::size_t>(i);
  n.degree[ui] += 1;
  n.link[ui].push_back(node);  // lands at index degree[i]
  n.supplier_degree[static_cast<std::size_t>(node - n.P)] += 1;
}

// A pick from 1 to m: one value taken modulo m, moved up by one.
template <class Libc>
std::int32_t pick(Libc& g, std::int32_t m) {
  return g.random() % m + 1;
}

}  // namespace detail

// Grows the network of one replicate from the state `initialize` left.
template <class Libc>
void assemble(Network& n, Libc& g, RNG& x) {
  using detail::holds;
  using detail::pick;
  using detail::record;
  const std::int32_t P = n.P;
  const std::int32_t A = n.A;
  // Without suppliers no customer can link; such input is turned away.
  if (P >= 1 && A <= 0) return;
  if (P < 1) return;

  // Customer 1: uniform picks with replacement, no draw from x.
  for (std::int32_t step = 1; step <= n.target[1]; ++step) {
    const std::int32_t s = pick(g, A);
    if (n.supplier_degree[static_cast<std::size_t>(s)] > 0) ++n.trace.first_repeats;
    record(n, 1, P + s);
  }

  std::vector<std::int32_t> free_list;
  for (std::int32_t i = 2; i <= P; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    for (std::int32_t step = n.degree[ui] + 1; step <= n.target[ui]; ++step) {
      // The partners of customer i are distinct, so holding A of them means
      // holding every supplier: nothing is left to take, and no step (and no
      // draw) is made for the links still wanted.
      if (n.degree[ui] == A) {
        ++n.trace.capped;
        break;
      }

      const float draw = static_cast<float>(x.exponential(static_cast<double>(n.betaa)));

      free_list.assign(1, 0);
      for (std::int32_t k = 1; k <= A; ++k) {
        if (n.supplier_degree[static_cast<std::size_t>(k)] == 0) free_list.push_back(k);
      }
      const auto free_count = static_cast<std::int32_t>(free_list.size()) - 1;

      bool eligible = false;
      if (n.degree[ui] == 0) {
        eligible = true;
      } else {
        for (std::int32_t m = 1; m < i && !eligible; ++m) {
          const auto um = static_cast<std::size_t>(m);
          for (std::int32_t e = 1; e <= n.degree[um]; ++e) {
            if (!holds(n, i, n.link[um][static_cast<std::size_t>(e)])) {
              eligible = true;
              break;
            }
          }
        }
      }

      bool new_supplier = false;
      if (free_count > 0 && eligible) {
        new_supplier = n.fitness[ui] > draw;
        if (n.fitness[ui] == draw) ++n.trace.ties;
      } else if (free_count > 0) {
        new_supplier = true;
        ++n.trace.new_without_eligible;
      } else if (eligible) {
        new_supplier = false;
        ++n.trace.preferential_no_free;
      } else {
        // Ruled out by the cap above: with every supplier linked and no
        // eligible end, customer i would hold all A suppliers.
        n.inconsistent = true;
        return;
      }

      if (!new_supplier) {
        bool any_earlier_link = false;
        for (std::int32_t m = 1; m < i; ++m) {
          if (n.degree[static_cast<std::size_t>(m)] > 0) any_earlier_link = true;
        }
        if (!any_earlier_link) {
          // Nobody to copy from: the step takes an unlinked supplier.
          ++n.trace.no_earlier_links;
          new_supplier = true;
          if (free_count == 0) {
            n.inconsistent = true;
            return;
          }
        }
      }

      if (new_supplier) {
        ++n.trace.new_picks;
        const std::int32_t p = pick(g, free_count);
        record(n, i, P + free_list[static_cast<std::size_t>(p)]);
        continue;
      }

      ++n.trace.preferential_picks;
      for (;;) {
        const std::int32_t m = pick(g, i - 1);
        const std::int32_t value = g.random();
        const auto um = static_cast<std::size_t>(m);
        if (n.degree[um] == 0) {
          // An earlier customer without links offers nothing; the second
          // value is spent all the same.
          ++n.trace.empty_earlier;
          continue;
        }
        const std::int32_t e = value % n.degree[um] + 1;
        const std::int32_t candidate = n.link[um][static_cast<std::size_t>(e)];
        if (holds(n, i, candidate)) {
          ++n.trace.rejected;
          continue;
        }
        record(n, i, candidate);
        break;
      }
    }
  }
}

}  // namespace vandrel::reading
