#pragma once
// The one memory gate of the readers: before a reader takes memory for
// what a file holds or implies (links, row offsets, labels), it asks the
// gate, which refuses with a message what this process cannot have, rather
// than letting the allocation abort or the kernel's out-of-memory killer
// end the process. The room is the platform's: the machine's memory, the
// address-space and data-size limits, the cgroup limits of this process
// and every cgroup above it (platform::memory_room).
//
// The cost of a network is that of reading it and then measuring or
// drawing it, which is what every reader's caller does next: the budget
// per link and per node below is the peak resident memory measured (see
// memory_gate.cpp), not the size of the arrays alone.

#include <cstdint>
#include <optional>
#include <string>

namespace vandrel::analysis {

// Bytes of memory a network read from a file takes at its peak, read and
// then measured: `links` links, `customers` row offsets, and, for files
// with labels, `labels` labels of `label_bytes` bytes in all.
struct NetworkCost {
  std::uint64_t links = 0;
  std::uint64_t customers = 0;
  std::uint64_t labels = 0;
  std::uint64_t label_bytes = 0;
  // How many bytes a link costs in this form (see memory_gate.cpp).
  std::uint64_t bytes_per_link = 0;
};
std::uint64_t bytes_of(const NetworkCost& cost);

// Peak bytes per link, read and measured (see memory_gate.cpp for the
// measurements): edge lists and matrices hold the links in rows as they
// come; label pairs and the csv table first hold (customer, supplier)
// pairs, then group them.
constexpr std::uint64_t kLinkBytesRows = 13;
constexpr std::uint64_t kLinkBytesPairs = 21;
// Peak bytes per customer (its row offset and the measures' arrays), per
// label (the string, its copy in the index, the index's node) beyond its
// bytes.
constexpr std::uint64_t kCustomerBytes = 8;
constexpr std::uint64_t kLabelBytes = 100;
// Below this nothing is asked: the room of any machine vandrel runs on.
constexpr std::uint64_t kAlwaysFits = std::uint64_t{64} << 20;

class MemoryGate {
 public:
  // The room is asked of the platform when first needed: most networks are
  // small enough never to ask.
  MemoryGate() = default;
  // A fixed room (0: unknown, nothing refused), with what sets it.
  MemoryGate(std::uint64_t room, std::string what);

  // Throws EdgeListTooLarge "NAME: not enough memory for its network
  // (DETAIL): about X GiB to read and measure, and WHAT SETS THE ROOM"
  // when `cost` does not fit.
  void check(const NetworkCost& cost, const std::string& name, const std::string& detail) const;
  // Whether `cost` fits.
  bool fits(const NetworkCost& cost) const;

 private:
  void ask() const;
  mutable bool known_ = false;
  mutable std::uint64_t room_ = 0;
  mutable std::string what_;
};

}  // namespace vandrel::analysis
