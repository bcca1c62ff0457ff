// Work on many inputs at once, delivered in input order; the readers'
// shared memory room.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vandrel/files/memory_gate.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/run/in_input_order.hpp"

namespace {

using vandrel::analysis::MemoryGate;
using vandrel::analysis::NetworkCost;
using vandrel::analysis::SharedRoom;
using vandrel::run::in_input_order;

// Inputs that finish out of order (later ones sooner) still come in order,
// each delivered after its own work, for one job and several.
TEST(InInputOrder, DeliversInInputOrderWhateverOrderTheWorkEnds) {
  for (const unsigned jobs : {1u, 2u, 7u}) {
    SCOPED_TRACE(jobs);
    constexpr std::size_t kCount = 40;
    std::vector<std::atomic<int>> worked(kCount);
    std::vector<std::size_t> delivered;
    in_input_order(
        kCount, jobs,
        [&](std::size_t k) {
          std::this_thread::sleep_for(std::chrono::microseconds(50 * ((kCount - k) % 7)));
          worked[k] = 1;
        },
        [&](std::size_t k) {
          EXPECT_EQ(worked[k], 1) << k;
          delivered.push_back(k);
        });
    ASSERT_EQ(delivered.size(), kCount);
    for (std::size_t k = 0; k < kCount; ++k) EXPECT_EQ(delivered[k], k);
  }
}

// A failing input is delivered (what it made before the error) after every
// earlier one, nothing after it is, and its error comes out; the same
// from a failing delivery.
TEST(InInputOrder, AnErrorComesAfterTheDeliveriesBeforeIt) {
  for (const unsigned jobs : {1u, 4u}) {
    for (const bool in_delivery : {false, true}) {
      SCOPED_TRACE(std::to_string(jobs) + (in_delivery ? " delivery" : " work"));
      std::vector<std::size_t> delivered;
      std::atomic<std::size_t> most_started{0};
      try {
        in_input_order(
            100, jobs,
            [&](std::size_t k) {
              std::size_t seen = most_started;
              while (k > seen && !most_started.compare_exchange_weak(seen, k)) {
              }
              if (!in_delivery && k == 5) throw std::runtime_error("input 5");
            },
            [&](std::size_t k) {
              delivered.push_back(k);
              if (in_delivery && k == 5) throw std::runtime_error("input 5");
            });
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "input 5");
      }
      EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
      // At most twice the jobs beyond the next delivery were begun.
      EXPECT_LE(most_started.load(), 5 + 2 * std::size_t{jobs});
    }
  }
}

// Of two readers whose networks do not fit beside each other, the later
// input's waits until the earlier one's share ends; the earlier never
// waits for the later.
TEST(SharedRoom, ALaterReaderWaitsForRoomTheEarlierHolds) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const MemoryGate gate(300 * kMiB, "a room of 300 MiB");
  const NetworkCost big{.links = 200 * kMiB, .bytes_per_link = 1};
  SharedRoom room;
  std::atomic<bool> later_passed{false};
  std::atomic<bool> earlier_released{false};
  auto earlier = std::make_unique<SharedRoom::Share>(room, 0);
  gate.check(big, "earlier", "");
  std::thread later([&] {
    const SharedRoom::Share share(room, 1);
    gate.check(big, "later", "");
    EXPECT_TRUE(earlier_released) << "the later reader went on beside the earlier one";
    later_passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(later_passed);
  // The earliest input grows on without waiting, even beyond what is left.
  gate.check({.links = 250 * kMiB, .bytes_per_link = 1}, "earlier", "");
  earlier_released = true;
  earlier.reset();
  later.join();
  EXPECT_TRUE(later_passed);
  // A network beyond the room alone is refused, not waited for.
  const SharedRoom::Share share(room, 2);
  EXPECT_THROW(gate.check({.links = 400 * kMiB, .bytes_per_link = 1}, "huge", ""),
               vandrel::analysis::EdgeListTooLarge);
}

}  // namespace
