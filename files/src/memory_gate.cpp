/*
 * Estimates the memory a network will take and throws when it does not fit. bytes_of turns counts
 * into bytes, fits compares the result with the room, and check builds the message. When the
 * thread has a Share, fits first puts its estimate to the SharedRoom, where it may wait until
 * other threads release theirs. The room is asked of the platform once per gate, and only for an
 * estimate above kAlwaysFits.
 */
#include "vandrel/files/memory_gate.hpp"

#include <algorithm>

#include "vandrel/files/network.hpp"
#include "vandrel/platform/memory_limit.hpp"

namespace vandrel::analysis {

std::uint64_t bytes_of(const NetworkCost& c) {
  // Saturating: a forged count must not wrap round to a small number.
  const auto mul = [](std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
  };
  const auto add = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  std::uint64_t bytes = mul(c.links, c.bytes_per_link);
  bytes = add(bytes, mul(c.customers, kCustomerBytes));
  bytes = add(bytes, add(mul(c.labels, kLabelBytes), c.label_bytes));
  return bytes;
}

namespace {
thread_local SharedRoom::Share* current_share = nullptr;
}  // namespace

SharedRoom::Share::Share(SharedRoom& room, std::size_t order) : shared_(room), order_(order), outer_(current_share) {
  const std::lock_guard lock(shared_.mutex_);
  shared_.orders_.insert(order_);
  current_share = this;
}

SharedRoom::Share::~Share() {
  current_share = outer_;
  const std::lock_guard lock(shared_.mutex_);
  shared_.held_ -= held_;
  shared_.orders_.erase(order_);
  shared_.released_.notify_all();
}

void SharedRoom::Share::hold(std::uint64_t bytes, std::uint64_t room) {
  std::unique_lock lock(shared_.mutex_);
  const auto others = [&] { return shared_.held_ - held_; };
  // The share at the front of orders_ does not wait, so one thread can go on and release what it
  // holds. An estimate beyond the whole room does not wait either, since no release could make it
  // fit. With room 100 and 70 held by others, 30 goes on and 31 waits.
  shared_.released_.wait(lock, [&] {
    return room == 0 || *shared_.orders_.begin() == order_ || bytes <= room - std::min(room, others()) ||
           bytes > room;
  });
  shared_.held_ = others() + bytes;
  held_ = bytes;
  // Less held than before lets others go on.
  shared_.released_.notify_all();
}

MemoryGate::MemoryGate(std::uint64_t room, std::string what) : known_(true), room_(room), what_(std::move(what)) {}

void MemoryGate::ask() const {
  if (known_) return;
  const platform::MemoryRoom room = platform::memory_room();
  room_ = room.bytes;
  what_ = room.what;
  known_ = true;
}

bool MemoryGate::fits(const NetworkCost& cost) const {
  const std::uint64_t bytes = bytes_of(cost);
  if (bytes <= kAlwaysFits) return true;
  ask();
  if (current_share != nullptr) current_share->hold(bytes, room_);
  return room_ == 0 || bytes <= room_;
}

void MemoryGate::check(const NetworkCost& cost, const std::string& name, const std::string& detail) const {
  if (fits(cost)) return;
  throw EdgeListTooLarge(name + ": not enough memory for its network (" + detail + "): about " +
                         platform::gibibytes(bytes_of(cost)) + " to read and measure, and " + what_);
}

}  // namespace vandrel::analysis
