// Growing the network of one replicate.
//
// The picks are those of the plain rules: at every link step rebuild the
// list of suppliers nobody holds, scan the earlier customers' links for an
// end the current customer does not hold yet, and choose between a
// new-supplier pick and a preferential pick. Doing that literally costs
// O(A) plus O(degree x links so far) per step. Here both answers are kept
// up to date instead, and every pick selects the same partner:
//
//  - Suppliers only ever leave the free list, so a Fenwick tree over the
//    free ones gives its length at once and "the p-th free supplier, in
//    increasing index" in O(log A).
//  - Customer i has an eligible end unless every entry of customers
//    1..i-1 names a supplier that i already holds. With E the number of
//    those entries (fixed while customer i links) and H the number of them
//    that name a supplier i holds, an eligible end exists iff H < E. When
//    i takes supplier s, the entries of earlier customers naming s are
//    exactly supplier s's degree before the link is recorded (later
//    customers have no links yet, and i did not hold s), so H is kept in
//    O(1).
//  - "Does customer i hold s" is a stamp array, held_[s] == i, which never
//    needs clearing within a replicate.

#include <algorithm>
#include <bit>
#include <cstdint>

#include "vandrel/simulation/simulation.hpp"

namespace vandrel {

namespace {

// Order statistics over the suppliers 1..A that have no link yet.
class FreeSuppliers {
 public:
  // All A suppliers free: node k of the tree covers (k - lowbit(k), k].
  FreeSuppliers(std::vector<std::int32_t>& tree, std::uint32_t A) : t_(tree.data()), n_(A), count_(A) {
    for (std::uint32_t k = 1; k <= A; ++k) t_[k] = static_cast<std::int32_t>(k & (0u - k));
    top_ = A == 0 ? 0 : std::bit_floor(A);
  }
  std::uint32_t count() const noexcept { return count_; }

  // The p-th free supplier in increasing index, 1 <= p <= count().
  std::uint32_t select(std::uint32_t p) const noexcept {
    std::uint32_t pos = 0;
    auto rem = static_cast<std::int32_t>(p);
    for (std::uint32_t step = top_; step != 0; step >>= 1) {
      const std::uint32_t next = pos + step;
      if (next <= n_ && t_[next] < rem) {
        pos = next;
        rem -= t_[next];
      }
    }
    return pos + 1;
  }

  void remove(std::uint32_t s) noexcept {
    --count_;
    for (std::uint32_t k = s; k <= n_; k += k & (0u - k)) --t_[k];
  }

 private:
  std::int32_t* t_;
  std::uint32_t n_;
  std::uint32_t count_;
  std::uint32_t top_ = 0;
};

// n mod d by multiplication (Lemire, Kaser and Kurz 2019, "Faster
// remainder by direct computation"): exact for every 32-bit n and d >= 1,
// with M = floor((2^64 - 1) / d) + 1 computed once per divisor.
// (A divisor of 0 gets 0; nothing is ever taken modulo 0.)
constexpr std::uint64_t fastmod_magic(std::uint32_t d) noexcept { return d == 0 ? 0 : ~std::uint64_t{0} / d + 1; }
inline std::uint32_t fastmod(std::uint32_t n, std::uint64_t M, std::uint32_t d) noexcept {
  const std::uint64_t low = M * n;
#if defined(__SIZEOF_INT128__)
  __extension__ using u128 = unsigned __int128;
  return static_cast<std::uint32_t>((static_cast<u128>(low) * d) >> 64);
#else
  // 32-bit targets have no 128-bit type: the same top word from two 64-bit
  // partial products (their sum cannot overflow).
  const std::uint64_t a = (low & 0xFFFFFFFFu) * d;
  const std::uint64_t b = (low >> 32) * d;
  return static_cast<std::uint32_t>((b + (a >> 32)) >> 32);
#endif
}

// How many preferential attempts ahead a link entry is fetched. Measured on
// P = A = 100000, L = 10^7 (on a shared machine): 2 and 16 were slower
// than 4 to 8.
constexpr std::uint32_t ahead = 6;

// The C library generator with a window on its next values.
//
// A preferential attempt reads a link entry at a random place of the pool,
// usually a cache miss. The customer and link of the attempts to come are
// already fixed by the generator's next values, so they can be fetched
// ahead while the current attempt waits. A scout copy of the generator runs
// `window` values ahead to show them; the values handed out are exactly the
// generator's, in order, and the real generator is moved on by the number
// taken when the assembly ends.
template <class Libc>
class Lookahead {
 public:
  static constexpr std::uint32_t window = 32;
  static_assert((window & (window - 1)) == 0 && 4 * ahead < window);

  explicit Lookahead(const Libc& g) : scout_(g) {
    for (auto& v : buf_) v = static_cast<std::uint32_t>(scout_.random());
  }
  std::uint32_t next() noexcept {
    const std::uint32_t v = buf_[head_];
    buf_[head_] = static_cast<std::uint32_t>(scout_.random());
    head_ = (head_ + 1) & (window - 1);
    ++taken_;
    return v;
  }
  // The k-th value after the next one, k < window.
  std::uint32_t peek(std::uint32_t k) const noexcept { return buf_[(head_ + k) & (window - 1)]; }
  void settle(Libc& g) const noexcept { g.discard(static_cast<std::uint64_t>(taken_)); }

 private:
  Libc scout_;
  std::uint32_t buf_[window];
  std::uint32_t head_ = 0;
  std::int64_t taken_ = 0;
};

}  // namespace

template <class Libc, bool FetchAhead>
void Simulation::model_with(Libc& libc) {
  Lookahead<Libc> g(libc);
  const std::int32_t P = std::max(cus, 0);
  const std::int32_t A = std::max(sup, 0);
  const auto uA = static_cast<std::uint32_t>(A);
  const auto np = static_cast<std::size_t>(P) + 1;
  const auto na = static_cast<std::size_t>(A) + 1;

  if (held_.size() < na) held_.resize(na);
  if (free_.size() < na) free_.resize(na);
  if (hot_.size() < np) hot_.resize(np);
  std::fill(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(na), 0);
  FreeSuppliers freelist(free_, uA);

  SupplierRecord* const sdeg = supplier.data();
  std::int32_t* const held = held_.data();
  Hot* const hot = hot_.data();

  std::int64_t links = 0;
  std::int64_t steps = 0;
  std::int64_t new_steps = 0;

  if (P >= 1) {
    // Customer 1: uniform picks with replacement; a supplier drawn again is
    // recorded again. Without suppliers there is nothing to pick from.
    CustomerRecord& first = customer[1];
    std::int32_t deg = 0;
    // A 64-bit counter: a target may be the largest int.
    const std::int64_t wanted = links_of(1);
    for (std::int64_t k = 1; k <= wanted; ++k) {
      const std::uint32_t s = g.next() % uA + 1;
      first.link[++deg] = P + static_cast<std::int32_t>(s);
      if (sdeg[s].degree++ == 0) freelist.remove(s);
    }
    first.degree = deg;
    hot[1] = Hot{first.link, static_cast<std::uint32_t>(deg), fastmod_magic(static_cast<std::uint32_t>(deg))};
    links += deg;
    if (links_made != nullptr) links_made->fetch_add(deg, std::memory_order_relaxed);
  }

  // Entries held by customers 1..i-1.
  std::int64_t E = links;
  const double rate = static_cast<double>(betaa);

  for (std::int32_t i = 2; i <= P; ++i) {
    CustomerRecord& rec = customer[static_cast<std::size_t>(i)];
    std::int32_t* const lk = rec.link;
    const float fitness = rec.fitness;
    const auto earlier = static_cast<std::uint32_t>(i - 1);
    const std::uint64_t earlier_magic = fastmod_magic(earlier);
    std::int32_t deg = 0;
    std::int64_t H = 0;  // entries of customers 1..i-1 naming a supplier i holds

    // Holding every supplier leaves neither a free supplier nor an eligible
    // end, so a customer's links end at A, without a further draw.
    const std::int64_t wanted = links_of(i);
    for (std::int64_t step = 1; step <= wanted; ++step) {
      const auto e = static_cast<float>(x.exponential(rate));
      ++steps;

      bool fresh;
      if (freelist.count() == 0)
        fresh = false;  // deg < A, so an eligible end exists
      else if (deg == 0)
        // A first link counts an eligible end as existing; but when no
        // earlier customer holds any link there is nobody to copy from.
        fresh = E == 0 || fitness > e;
      else
        fresh = H == E || fitness > e;

      std::uint32_t s;
      std::int32_t node;
      if (fresh) {
        s = freelist.select(g.next() % freelist.count() + 1);
        node = P + static_cast<std::int32_t>(s);
        freelist.remove(s);
        ++new_steps;
      } else {
        // Every attempt takes two values, customer first and link second,
        // also when the customer drawn holds no link or the candidate is
        // one that i already holds.
        for (;;) {
          // Attempts take their values in pairs, so while they go on, the
          // attempt `ahead` places on uses the values 2 ahead and 2 ahead + 1
          // places on. Fetch its customer's record twice as far ahead and
          // its link entry now; a wrong guess (a new-supplier pick in
          // between, the next customer) costs a wasted fetch, never a
          // different pick.
          if constexpr (FetchAhead) {
            __builtin_prefetch(&hot[fastmod(g.peek(4 * ahead), earlier_magic, earlier) + 1]);
            {
              const Hot& f = hot[fastmod(g.peek(2 * ahead), earlier_magic, earlier) + 1];
              if (f.degree != 0) __builtin_prefetch(&f.link[fastmod(g.peek(2 * ahead + 1), f.magic, f.degree) + 1]);
            }
          }
          const std::uint32_t m = fastmod(g.next(), earlier_magic, earlier) + 1;
          const std::uint32_t v = g.next();
          const Hot h = hot[m];
          if (h.degree == 0) continue;
          node = h.link[fastmod(v, h.magic, h.degree) + 1];
          s = static_cast<std::uint32_t>(node - P);
          if (held[s] != i) break;
        }
        // A candidate is held by an earlier customer, so it was never free.
        H += sdeg[s].degree;
      }
      lk[++deg] = node;
      held[s] = i;
      ++sdeg[s].degree;
    }

    rec.degree = deg;
    hot[i] = Hot{lk, static_cast<std::uint32_t>(deg), fastmod_magic(static_cast<std::uint32_t>(deg))};
    E += deg;
    if (links_made != nullptr) links_made->fetch_add(deg, std::memory_order_relaxed);
  }

  g.settle(libc);
  links = E;
  stats_.links = links;
  stats_.link_steps = steps;
  stats_.new_supplier_steps = new_steps;
  stats_.capped = capped_customers();
}

// Fetching ahead pays once the link entries outgrow the nearer caches; while
// they fit, the extra work only slows each attempt. Measured, ns per link
// with and without: 36 / 24 at 4000 x 4000 with 200000 links, 21 / 26 at
// 6000 x 6000 with 300000, 22 / 30 at 10000 x 10000 with 500000, 28 / 66
// at 50000 x 50000 with 4 million, 35 / 117 at 100000 x 100000 with 10^7.
// (the default of Simulation::fetch_ahead_links).
void Simulation::model() {
  const bool far = size_link_storage() >= fetch_ahead_links;
  offsets_.assign(1, 0);
  if (flavour_ == LibcFlavour::windows) {
    if (far)
      model_with<WindowsRand, true>(windows_);
    else
      model_with<WindowsRand, false>(windows_);
  } else {
    if (far)
      model_with<GnuRandom, true>(gnu_);
    else
      model_with<GnuRandom, false>(gnu_);
  }
  // Every customer ends with exactly links_of(i) entries, so the pool holds
  // the links as contiguous rows.
  offsets_.resize(static_cast<std::size_t>(std::max(cus, 0)) + 1);
  for (std::int32_t i = 1; i <= cus; ++i) {
    const auto k = static_cast<std::size_t>(i);
    offsets_[k] = offsets_[k - 1] + customer[k].degree;
  }
}

}  // namespace vandrel
