#pragma once
// An allocator for the big working arrays of the assembly.
//
// A preferential attempt reads one entry at a random place of the link
// pool, which for ten million links spans 40 MB: with 4 KB pages nearly
// every such read also misses the TLB. Blocks of 2 MB and more are
// therefore aligned to 2 MB and, on Linux, offered to the kernel as
// transparent huge pages. Smaller blocks come from operator new as usual.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#include "vandrel/platform/platform.hpp"

namespace vandrel {

template <class T>
struct LargePageAllocator {
  using value_type = T;
  static constexpr std::size_t large = std::size_t{2} << 20;

  LargePageAllocator() noexcept = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T) - large) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large) return static_cast<T*>(::operator new(bytes));
    const std::size_t rounded = (bytes + large - 1) / large * large;
    void* p = platform::allocate_aligned(large, rounded);
    if (p == nullptr) throw std::bad_alloc();
    platform::advise_huge_pages(p, rounded);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < large)
      ::operator delete(p);
    else
      platform::free_aligned(p);
  }

  // Elements added by resize() are left uninitialised: every entry the
  // assembly reads it has written first, and pages never written are never
  // given memory, so room kept ahead for larger replicates costs nothing.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

// A large page is given memory whole on its first touch, so the last,
// partly filled one of a block would hold up to 2 MB that nothing uses.
// For a block from LargePageAllocator of `capacity` bytes of which the
// first `used` are filled, keeps the hint on the large pages that are
// filled whole and withdraws it from the rest (small pages there).
inline void fit_large_pages(void* block, std::size_t used, std::size_t capacity) noexcept {
  constexpr std::size_t large = LargePageAllocator<char>::large;
  if (block == nullptr || capacity < large) return;
  const std::size_t rounded = (capacity + large - 1) / large * large;
  const std::size_t whole = std::min(used, capacity) / large * large;
  char* const p = static_cast<char*>(block);
  if (whole > 0) platform::advise_huge_pages(p, whole);
  if (rounded > whole) platform::advise_small_pages(p + whole, rounded - whole);
}

}  // namespace vandrel
