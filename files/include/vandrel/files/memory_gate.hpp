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
// per link and per node below is the peak resident memory measured, not
// the size of the arrays alone.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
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

// Peak bytes, read and measured: the peak resident set of `vandrel
// summarize` (/usr/bin/time -v), less that of a one-link file (3.0 MB), over
// the links or nodes read, release build:
//
//   form (P = A = 10^5 unless said)         links       peak      bytes/link
//   edge list, plain / zstd / from a pipe   9 999 846   128 MB    12.8 / 12.9 / 12.8
//   vandrel's matrix, 4000 x 4000           3 756 529    47 MB    12.1
//   R write.csv matrix, the same            3 756 529    49 MB    12.4
//   one cell of 2e8 links (",2 / 1,2e8")    2e8         1566 MB     8.0
//   csv table, plain / zstd                 9 999 846   205 MB    20.7 / 20.8
//   label pairs ("c1,s42"), 2e5 labels      9 999 846   223 MB    22.5 (2.0 of it labels)
//   edge list, P = 10^8, one link           1            784 MB     8.0 per customer
//
// Edge lists and matrices hold the links in rows as they come (4 bytes),
// and measuring sorts a copy and builds the columns (8 more); pairs and the
// csv table hold (customer, supplier) pairs (8 bytes) before grouping them.
// A label costs its bytes, two strings and a hash node: about 100 more.
constexpr std::uint64_t kLinkBytesRows = 13;
constexpr std::uint64_t kLinkBytesPairs = 21;
constexpr std::uint64_t kCustomerBytes = 8;
constexpr std::uint64_t kLabelBytes = 100;
// Below this nothing is asked: the room of any machine vandrel runs on.
constexpr std::uint64_t kAlwaysFits = std::uint64_t{64} << 20;

// Readers at work on several threads at once (run::in_input_order) share
// the room: each holds a Share for the input it reads, and its gate's
// asks then count what the other readers hold. A reader whose network
// would not fit beside theirs waits until they give memory back, except
// the one reading the earliest input, which never waits (so that some
// reader always goes on) and is held to the room alone, as a lone reader
// is. Asks below kAlwaysFits are not counted.
class SharedRoom {
 public:
  class Share {
   public:
    // For the calling thread, until the Share ends; `order` is the input's
    // place among the inputs.
    Share(SharedRoom& room, std::size_t order);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    friend class MemoryGate;
    void hold(std::uint64_t bytes, std::uint64_t room);
    SharedRoom& shared_;
    std::size_t order_;
    std::uint64_t held_ = 0;
    Share* outer_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::size_t> orders_;  // of the shares held
  std::uint64_t held_ = 0;
};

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
