#pragma once
// What one replicate did, for progress reports, manifests and summaries.

#include <cstdint>

namespace vandrel {

struct ReplicateStats {
  std::int64_t clock = 0;         // calendar second the replicate was seeded from
  std::uint32_t libc_seed = 0;    // seed handed to the C library generator
  std::int64_t links = 0;         // links made: the edge lines of its file
  std::int64_t link_steps = 0;    // link steps of customers 2..P
  std::int64_t new_supplier_steps = 0;  // of which took a supplier nobody had
  // Customers 2..P whose target exceeded A: such a customer stops once it
  // holds every supplier, since no partner is left that it could take.
  std::int32_t capped = 0;
};

}  // namespace vandrel
