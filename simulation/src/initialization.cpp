// Preparing both populations for one replicate.
//
// All real arithmetic is single precision, one rounded operation at a time,
// in exactly the order written here: the targets, and through them every
// network, depend on the last bit of each float.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "vandrel/simulation/simulation.hpp"

// Every float operation below must round to single precision as it goes;
// a platform that evaluates float expressions in wider registers would give
// other targets, and so other networks.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");

namespace vandrel {

namespace {

// A float that is already whole, to int. Values outside the int range only
// arise far beyond any size the program accepts; they saturate rather than
// being undefined.
std::int32_t whole_to_int(float t) {
  if (t >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (t < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

template <class T, class Alloc>
void grow_to(std::vector<T, Alloc>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

}  // namespace

// Ascending sort of the customers' draws. They lie in [0, 1]: no NaN, no
// negative value and no -0, so ordering their bit patterns as unsigned
// integers orders the floats, and equal floats are equal patterns. A
// least-significant-digit radix sort on those patterns therefore gives
// exactly what std::sort gives, in linear time (the draws of 100 replicates
// of P customers are sorted once per replicate, twice in a parallel run).
void Simulation::sort_fitness(float* v, std::size_t n) {
  if (n < 256) {
    std::sort(v, v + n);
    return;
  }
  if (scratch_.size() < n) scratch_.resize(n);
  std::uint32_t* const b = scratch_.data();
  // Four passes of 8 bits (the top byte of a draw is at most 0x3F), from v
  // to the scratch and back, so that the last pass ends in v.
  for (unsigned shift = 0; shift < 32; shift += 16) {
    std::size_t count[257] = {};
    for (std::size_t k = 0; k < n; ++k) ++count[((std::bit_cast<std::uint32_t>(v[k]) >> shift) & 255u) + 1];
    for (std::size_t d = 1; d <= 256; ++d) count[d] += count[d - 1];
    for (std::size_t k = 0; k < n; ++k) {
      const auto key = std::bit_cast<std::uint32_t>(v[k]);
      b[count[(key >> shift) & 255u]++] = key;
    }
    const unsigned up = shift + 8;
    std::size_t back[257] = {};
    for (std::size_t k = 0; k < n; ++k) ++back[((b[k] >> up) & 255u) + 1];
    for (std::size_t d = 1; d <= 256; ++d) back[d] += back[d - 1];
    for (std::size_t k = 0; k < n; ++k) v[back[(b[k] >> up) & 255u]++] = std::bit_cast<float>(b[k]);
  }
}

template <class Libc>
void Simulation::initialization_with(Libc& g) {
  // Seed: the low 32 bits of clock times replicate (the product wraps).
  const std::int64_t t = clock_();
  const auto seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) *
                                               static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
  g.srandom(seed);
  stats_ = ReplicateStats{};
  stats_.clock = t;
  stats_.libc_seed = seed;

  const std::int32_t P = std::max(cus, 0);
  const std::int32_t A = std::max(sup, 0);
  // d = L - P as a 32-bit int; wrapping instead of overflowing.
  const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(l) - static_cast<std::uint32_t>(cus));
  const float fd = static_cast<float>(d);

  c = 2.0f * fd;
  float q = static_cast<float>(sup) - 1.0f;
  q = q * static_cast<float>(cus);
  c = c / q;
  betaa = 1.0f / c;
  betaa = betaa - 1.0f;

  const auto np = static_cast<std::size_t>(P) + 1;
  const auto na = static_cast<std::size_t>(A) + 1;
  grow_to(customer, np);
  grow_to(supplier, na);
  grow_to(z, np);

  // The draws in blocks, so that the generator's indices stay in registers
  // (unless they were made and sorted elsewhere: see drawn_fitness).
  for (std::int32_t i = 1; i <= P && drawn_fitness == nullptr;) {
    std::uint32_t block[256];
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(256, std::int64_t{P} - i + 1));
    g.generate(block, static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k, ++i)
      z[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<std::int32_t>(block[k])) / Libc::divisor;
  }
  if (drawn_fitness != nullptr)
    std::copy(drawn_fitness, drawn_fitness + P, z.begin() + 1);
  else
    sort_fitness(z.data() + 1, static_cast<std::size_t>(P));

  float s = 0.0f;
  const double rate = static_cast<double>(betaa);
  for (std::int32_t i = 1; i <= P; ++i) {
    CustomerRecord& rec = customer[static_cast<std::size_t>(i)];
    rec.fitness = z[static_cast<std::size_t>(i)];
    rec.strength = static_cast<float>(x.exponential(rate));
    rec.strength = rec.strength * rec.fitness;
    s = s + rec.strength;
    // The link entries themselves are not cleared: nothing reads past
    // `degree`, and the storage is laid out afresh below.
    rec.degree = 0;
  }

  // When the strength total is 0, infinite or not a number (L = P, c exactly
  // 1, every fitness 0), no customer has a share. Everyone then gets the
  // equal share instead, in the same float arithmetic, so L = P still gives
  // one link per customer.
  const bool shares = s != 0.0f && std::isfinite(s);
  float equal = fd / static_cast<float>(P);
  equal = 1.0f + equal;
  equal = std::roundf(equal);
  for (std::int32_t i = 1; i <= P; ++i) {
    CustomerRecord& rec = customer[static_cast<std::size_t>(i)];
    float tt = equal;
    if (shares) {
      tt = rec.strength / s;
      tt = tt * fd;
      tt = 1.0f + tt;
      tt = std::roundf(tt);  // halfway cases away from zero
    }
    rec.target = whole_to_int(tt);
    if (rec.target == 0) rec.target = 1;
  }

  // The supplier draws are not used, but they move the generator on, so
  // the assembly starts at the (P + A + 1)-th value after the seed.
  for (std::int64_t j = 1; j <= A; ++j) supplier[static_cast<std::size_t>(j)].degree = 0;  // 64 bits: A may be the largest int
  g.discard(static_cast<std::uint64_t>(A));
}

void Simulation::initialization() {
  if (flavour_ == LibcFlavour::windows)
    initialization_with(windows_);
  else
    initialization_with(gnu_);
}

std::int64_t Simulation::size_link_storage() {
  const std::int32_t P = std::max(cus, 0);
  std::int64_t total = 1;
  for (std::int32_t i = 1; i <= P; ++i) total += links_of(i);
  if (static_cast<std::uint64_t>(total) > pool_.max_size()) throw std::bad_alloc();
  const auto n = static_cast<std::size_t>(total);
  if (n > pool_.capacity()) {
    // A vector grown by resize() doubles and holds old and new blocks at
    // once; the entries need not survive, so the old block goes first, and
    // the new one keeps an eighth more for the replicates to come (their
    // targets vary around the same sum), untouched and so unpaid until used.
    pool_ = {};
    pool_.reserve(n + n / 8);
  }
  pool_.resize(n);
  fit_large_pages(pool_.data(), n * sizeof(std::int32_t), pool_.capacity() * sizeof(std::int32_t));

  offsets_.resize(static_cast<std::size_t>(P) + 1);
  offsets_[0] = 0;
  std::int32_t* const base = pool_.data();
  for (std::int32_t i = 1; i <= P; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // link[1] is the first entry, so link itself points one before it.
    customer[k].link = base + offsets_[k - 1];
    offsets_[k] = offsets_[k - 1] + links_of(i);
  }
  return total - 1;
}

}  // namespace vandrel
