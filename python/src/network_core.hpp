#pragma once
// One network as the Python package holds it: compressed rows for the
// measures and the writer, and the (customer, supplier) pairs laid out as
// the rows of an int32 array of shape (links, 2), which numpy reads in
// place as Network.edges.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vandrel/files/network.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace vandrel::python {

// The memory of a network's pairs (twice its links in 32-bit words), kept
// for the next networks when a network goes: a fresh buffer's pages each
// cost a fault into the kernel, and with many jobs those faults, and the
// unmapping when a buffer is freed, took a sixth of a run's time. Buffers
// given back wait in a pool of at most 256 MiB, shared by every thread.
class Pairs {
 public:
  Pairs() = default;
  ~Pairs();
  Pairs(Pairs&& other) noexcept;
  Pairs& operator=(Pairs&& other) noexcept;

  // `words` 32-bit words, their values undefined.
  void resize(std::size_t words);
  std::int32_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::int32_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct NetworkCore {
  std::int32_t replicate = 0;  // 0 for a network read from a file
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::optional<ReplicateStats> stats;  // only for grown networks
  std::vector<std::int64_t> offsets;    // P + 1 entries
  std::vector<std::int32_t> partners;   // node numbers P+1..P+A, by customer
  Pairs edges;                          // customer, partner, customer, partner, ...
  // Read from a matrix with names without counts: every non-zero cell one
  // link, so the links are not the web's counts (weighted measures refuse).
  bool links_only = false;

  std::int64_t links() const { return offsets.empty() ? 0 : offsets.back(); }
  analysis::NetworkView view() const { return {P, A, offsets, partners}; }
};

// Copies compressed rows; with `pairs`, also lays out the pairs.
NetworkCore make_core(std::int32_t P, std::int32_t A, std::span<const std::int64_t> offsets,
                      std::span<const std::int32_t> partners, bool pairs = true);

// Fills `edges` from the compressed rows.
void lay_out_pairs(NetworkCore& n);

}  // namespace vandrel::python
