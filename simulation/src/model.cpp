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
//  - "Does customer i hold s" is a stamp in the supplier's record,
//    holder == i, which never needs clearing within a replicate.

#include <algorithm>
#include <bit>
#include <iterator>
#include <type_traits>
#include <cstdint>

#include "vandrel/simulation/simulation.hpp"

namespace vandrel {

namespace {

// Order statistics over the suppliers 1..A that have no link yet.
class FreeSuppliers {
 public:
  // All A suppliers free: node k of the tree covers (k - lowbit(k), k].
  FreeSuppliers(std::vector<std::uint32_t>& tree, std::uint32_t A) : t_(tree.data()), n_(A), count_(A) {
    for (std::uint32_t k = 1; k <= A; ++k) t_[k] = k & (0u - k);
    top_ = A == 0 ? 0 : std::bit_floor(A);
  }
  std::uint32_t count() const noexcept { return count_; }

  // The p-th free supplier in increasing index, 1 <= p <= count().
  std::uint32_t select(std::uint32_t p) const noexcept {
    std::uint32_t pos = 0;
    std::uint32_t rem = p;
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
  std::uint32_t* t_;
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

// The C library generator's values, made in blocks.
//
// The values handed out are exactly the generator's, in order. Making them
// 64 at a time keeps the generator's indices in registers (one value at a
// time, every store of the assembly might alias them and forces a reload),
// and leaves at least 65 values visible ahead of the next one: the
// attempts to come are fixed by them, so their memory can be fetched early.
// The generator and the buffer live outside the object, so that its two
// counters can stay in registers. When the assembly ends, the generator
// steps back over the values made but not taken.
template <class Libc>
class Stream {
 public:
  static constexpr std::uint32_t size = 128;
  static constexpr std::uint32_t block = 64;
  using Buffer = std::uint32_t[size];

  Stream(Libc& ahead, Buffer& buf) : gen_(ahead), buf_(buf) {
    refill();
    refill();
  }
  // Keeps more than `block` values ahead; call before taking values, at most
  // two between calls.
  void top_up() noexcept {
    if (made_ - pos_ <= block) refill();
  }
  std::uint32_t next() noexcept { return buf_[pos_++ & (size - 1)]; }
  void skip2() noexcept { pos_ += 2; }
  // The k-th value after the next one, k <= block.
  std::uint32_t peek(std::uint32_t k) const noexcept { return buf_[(pos_ + k) & (size - 1)]; }
  // How many values have been taken.
  std::uint64_t position() const noexcept { return pos_; }
  // The generator as if it had made only the values taken.
  void settle(Libc& g) const noexcept {
    g = gen_;
    g.step_back(made_ - pos_);
  }

 private:
  void refill() noexcept {
    gen_.generate(buf_ + (made_ & (size - 1)), block);
    made_ += block;
  }
  Libc& gen_;
  std::uint32_t* buf_;
  std::uint64_t pos_ = 0;
  std::uint64_t made_ = 0;
};

// A preferential attempt is a chain of dependent loads: customer m's row
// bounds, then its link entry (usually a cache miss once the links outgrow
// the second-level cache), then the candidate supplier's record. While
// attempts follow one another they take their values in pairs, so the
// attempt j places on uses the values 2j and 2j + 1 ahead: `ahead` attempts
// early, its entry is located, noted and fetched. An attempt beyond the
// current customer's remaining links is guessed to be the next customer's,
// which draws from one more earlier customer. A wrong guess (a rejection
// or a new-supplier pick shifts the pairs) costs a wasted fetch, never a
// different pick: an attempt uses a noted entry only when it was noted for
// its own position and its own customer. (Fetching the row bounds and the
// supplier's record ahead as well was measured too: no faster here, up to
// 10^7 links.)
constexpr std::uint32_t ahead = 12;
static_assert(2 * ahead + 1 <= Stream<GnuRandom>::block);

// Entries noted ahead, by stream position.
struct Noted {
  static constexpr std::uint32_t size = 64;
  static_assert(size > 2 * ahead + 1);
  std::uint64_t at[size];           // the position noted
  std::int32_t who[size];           // for which customer
  const std::int32_t* entry[size];  // the candidate's link entry; null: customer m holds no link
  Noted() {
    std::fill(std::begin(at), std::end(at), ~std::uint64_t{0});
    std::fill(std::begin(who), std::end(who), 0);
  }
};

}  // namespace

template <class Libc, bool FetchAhead>
void Simulation::model_with(Libc& libc) {
  Libc running = libc;
  typename Stream<Libc>::Buffer buf;
  Stream<Libc> g(running, buf);
  const std::int32_t P = std::max(cus, 0);
  const std::int32_t A = std::max(sup, 0);
  const auto uA = static_cast<std::uint32_t>(A);

  if (scratch_.size() < static_cast<std::size_t>(A) + 1) scratch_.resize(static_cast<std::size_t>(A) + 1);
  SupplierRecord* const sup_rec = supplier.data();
  for (std::int32_t s = 1; s <= A; ++s) sup_rec[s].holder = 0;
  FreeSuppliers freelist(scratch_, uA);
  // Customer m's entries are base[off[m-1] + 1 .. off[m]], laid out before
  // the assembly starts and final once customer m has linked.
  const std::int64_t* const off = offsets_.data();
  const std::int32_t* const base = pool_.data();
  Noted noted;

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
      g.top_up();
      const std::uint32_t s = g.next() % uA + 1;
      first.link[++deg] = P + static_cast<std::int32_t>(s);
      sup_rec[s].holder = 1;
      if (sup_rec[s].degree++ == 0) freelist.remove(s);
    }
    first.degree = deg;
    links += deg;
    if (links_made != nullptr) links_made->fetch_add(deg, std::memory_order_relaxed);
  }

  // Entries held by customers 1..i-1.
  std::int64_t E = links;
  const double rate = static_cast<double>(betaa);

  // Where an attempt of a customer with `earlier` customers before it finds
  // its candidate, from its two values (null: the customer drawn holds no
  // link). The remainder by the customer drawn is a division: it changes
  // from attempt to attempt, and keeping a multiplier per customer would
  // cost memory on every attempt's path.
  const auto entry_of = [off, base](std::uint32_t value, std::uint32_t link_value, std::uint32_t earlier,
                                    std::uint64_t magic) -> const std::int32_t* {
    const std::uint32_t m = fastmod(value, magic, earlier) + 1;
    const std::int64_t first = off[m - 1];
    const auto degree = static_cast<std::uint32_t>(off[m] - first);
    if (degree == 0) return nullptr;
    return base + first + link_value % degree + 1;
  };

  std::uint64_t earlier_magic = fastmod_magic(1);
  for (std::int32_t i = 2; i <= P; ++i) {
    CustomerRecord& rec = customer[static_cast<std::size_t>(i)];
    std::int32_t* const lk = rec.link;
    const float fitness = rec.fitness;
    const auto earlier = static_cast<std::uint32_t>(i - 1);
    // The next customer's divisor, for attempts guessed to be its own.
    const std::uint64_t next_magic = fastmod_magic(earlier + 1);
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
        g.top_up();
        s = freelist.select(g.next() % freelist.count() + 1);
        node = P + static_cast<std::int32_t>(s);
        freelist.remove(s);
        ++new_steps;
      } else {
        // Every attempt takes two values, customer first and link second,
        // also when the customer drawn holds no link or the candidate is
        // one that i already holds.
        const std::int64_t remaining = wanted - step;
        for (;;) {
          g.top_up();
          const std::int32_t* entry;
          if constexpr (FetchAhead) {
            const std::uint64_t at = g.position();
            {
              const std::uint64_t later = at + 2 * ahead;
              const std::uint32_t slot = later % Noted::size;
              const std::uint32_t v = g.peek(2 * ahead);
              const std::uint32_t w = g.peek(2 * ahead + 1);
              const std::int32_t* seen;
              std::int32_t who = i;
              if (std::int64_t{ahead} <= remaining) {
                seen = entry_of(v, w, earlier, earlier_magic);
              } else {
                // The next customer may draw customer i, whose links are
                // not all made yet: nothing is noted for that draw.
                who = fastmod(v, next_magic, earlier + 1) + 1 == static_cast<std::uint32_t>(i) ? 0 : i + 1;
                seen = entry_of(v, w, earlier + 1, next_magic);
              }
              if (seen != nullptr) __builtin_prefetch(seen);
              noted.at[slot] = later;
              noted.who[slot] = who;
              noted.entry[slot] = seen;
            }
            const std::uint32_t slot = at % Noted::size;
            entry = noted.at[slot] == at && noted.who[slot] == i ? noted.entry[slot]
                                                                  : entry_of(g.peek(0), g.peek(1), earlier, earlier_magic);
          } else {
            entry = entry_of(g.peek(0), g.peek(1), earlier, earlier_magic);
          }
          g.skip2();
          if (entry == nullptr) continue;
          node = *entry;
          s = static_cast<std::uint32_t>(node - P);
          if (sup_rec[s].holder != i) break;
        }
        // A candidate is held by an earlier customer, so it was never free.
        H += sup_rec[s].degree;
      }
      lk[++deg] = node;
      sup_rec[s].holder = i;
      ++sup_rec[s].degree;
    }

    rec.degree = deg;
    E += deg;
    earlier_magic = next_magic;
    if (links_made != nullptr) links_made->fetch_add(deg, std::memory_order_relaxed);
  }

  g.settle(libc);
  links = E;
  stats_.links = links;
  stats_.link_steps = steps;
  stats_.new_supplier_steps = new_steps;
  stats_.capped = capped_customers();
}

// Fetching ahead pays once the link entries outgrow the nearest caches;
// before, the extra work only slows each attempt. Measured with
// bench_model's FetchAhead, ns per link without / with (medians of 7 runs
// alternated on a shared machine): 50.3 / 60.8 at 100 x 50 with 800 links,
// 27.1 / 25.2 at 300 x 300 with 4000, 23.0 / 19.4 at 1000 x 1000 with 20000,
// 24.6 / 17.2 at 4000 x 4000 with 200000 (the default of
// Simulation::fetch_ahead_links lies between the first two).
void Simulation::model() {
  const bool far = size_link_storage() >= fetch_ahead_links;
  const auto run = [&](auto& libc) {
    using Libc = std::remove_reference_t<decltype(libc)>;
    if (far)
      model_with<Libc, true>(libc);
    else
      model_with<Libc, false>(libc);
  };
  if (flavour_ == LibcFlavour::windows)
    run(windows_);
  else
    run(gnu_);
  // Every customer ends with exactly links_of(i) entries, so the rows laid
  // out beforehand are the network's.
}

}  // namespace vandrel
