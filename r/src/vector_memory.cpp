#include "vector_memory.hpp"

#include <R_ext/Rallocators.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "vandrel/platform/memory_limit.hpp"

namespace vandrel::r {

namespace {

// Below this a block is an ordinary buffer, copied into a vector of R's:
// a copy of a few pages costs less than a mapping of its own.
constexpr std::size_t kMappedFrom = std::size_t{1} << 16;
constexpr std::size_t kMostPooled = std::size_t{1} << 30;

// Bytes of R's allocation before the elements; 0 until learned (then
// every block is copied).
std::size_t header_bytes = 0;

std::size_t element_bytes(SEXPTYPE type) { return type == REALSXP ? sizeof(double) : sizeof(int); }

// What allocVector3 asks its allocator for: the header, then the elements
// in R's 8-byte units.
std::size_t request_of(SEXPTYPE type, R_xlen_t length) {
  const std::size_t elements = static_cast<std::size_t>(length) * element_bytes(type);
  return header_bytes + (elements + 7) / 8 * 8;
}

std::size_t page_rounded(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// Mapped blocks R has freed, by size, for the next vectors of that size.
class Pool {
 public:
  // A mapping of `bytes` (page-rounded); `fresh` when it is new from the
  // kernel, and so all zero.
  char* take(std::size_t bytes, bool& fresh) {
    {
      std::lock_guard lock(mutex_);
      if (const auto it = free_.find(bytes); it != free_.end()) {
        char* p = it->second;
        free_.erase(it);
        held_ -= bytes;
        fresh = false;
        return p;
      }
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    fresh = true;
    return static_cast<char*>(p);
  }

  void give(char* p, std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      if (most_ == 0) {
        const platform::MemoryRoom room = platform::memory_room();
        most_ = room.bytes == 0 ? kMostPooled : std::min<std::uint64_t>(kMostPooled, room.bytes / 8);
      }
      if (held_ + bytes <= most_) {
        free_.emplace(bytes, p);
        held_ += bytes;
        return;
      }
    }
    ::munmap(p, bytes);
  }

 private:
  std::mutex mutex_;
  std::multimap<std::size_t, char*> free_;
  std::size_t held_ = 0;
  std::size_t most_ = 0;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: R may free vectors while the library unloads
  return *p;
}

// allocVector3's allocator: hands R the block being wrapped. R copies the
// allocator into the start of the allocation after this returns, so
// `data` then says how to free it: the mapping's size, or 1 for malloc's.
struct Wrapping {
  char* base = nullptr;
  std::size_t bytes = 0;
};
Wrapping wrapping;  // R's thread only

void* hand_block(R_allocator_t* allocator, std::size_t size) {
  if (wrapping.base != nullptr && size == wrapping.bytes) {
    allocator->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(page_rounded(wrapping.bytes)));
    return std::exchange(wrapping.base, nullptr);
  }
  allocator->data = reinterpret_cast<void*>(std::uintptr_t{1});
  return std::malloc(size);
}

void free_block(R_allocator_t* allocator, void* p) {
  const auto how = reinterpret_cast<std::uintptr_t>(allocator->data);  // read before the block is gone
  if (how == 1) {
    std::free(p);
  } else {
    pool().give(static_cast<char*>(p), how);
  }
}

// The layout probe: records what R asks for.
struct Probe {
  void* base = nullptr;
  std::size_t size = 0;
};
Probe probe;

void* probe_alloc(R_allocator_t*, std::size_t size) {
  probe.size = size;
  probe.base = std::malloc(size);
  return probe.base;
}
void probe_free(R_allocator_t*, void* p) { std::free(p); }

}  // namespace

Block::Block(Block&& other) noexcept { *this = std::move(other); }

Block& Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    this->~Block();
    base_ = std::exchange(other.base_, nullptr);
    bytes_ = other.bytes_;
    elements_at_ = other.elements_at_;
    type_ = other.type_;
    length_ = other.length_;
  }
  return *this;
}

Block::~Block() {
  if (base_ == nullptr) return;
  if (elements_at_ == 0) {
    std::free(base_);
  } else {
    pool().give(base_, page_rounded(bytes_));
  }
  base_ = nullptr;
}

Block block_for(SEXPTYPE type, R_xlen_t length, bool zero) {
  Block b;
  b.type_ = type;
  b.length_ = length;
  const std::size_t elements = static_cast<std::size_t>(length) * element_bytes(type);
  if (header_bytes == 0 || elements < kMappedFrom) {
    b.bytes_ = std::max<std::size_t>(elements, 1);
    b.base_ = static_cast<char*>(zero ? std::calloc(b.bytes_, 1) : std::malloc(b.bytes_));
    if (b.base_ == nullptr) throw std::bad_alloc();
    b.elements_at_ = 0;
    return b;
  }
  b.bytes_ = request_of(type, length);
  b.elements_at_ = header_bytes;
  bool fresh = false;
  b.base_ = pool().take(page_rounded(b.bytes_), fresh);
  if (zero && !fresh) std::memset(b.base_ + b.elements_at_, 0, elements);
  return b;
}

SEXP vector_of(Block&& block) {
  Block b = std::move(block);
  const std::size_t elements = static_cast<std::size_t>(b.length_) * element_bytes(b.type_);
  if (b.elements_at_ != 0) {
    R_allocator_t allocator{hand_block, free_block, nullptr, nullptr};
    wrapping = {b.base_, b.bytes_};
    SEXP v = Rf_allocVector3(b.type_, b.length_, &allocator);
    if (wrapping.base == nullptr) {
      b.base_ = nullptr;  // R's now, freed through free_block
      return v;
    }
    // R asked for another size: the block stays ours, its elements copied.
    wrapping = {};
    PROTECT(v);
    std::memcpy(DATAPTR(v), b.base_ + b.elements_at_, elements);
    UNPROTECT(1);
    return v;
  }
  SEXP v = PROTECT(Rf_allocVector(b.type_, b.length_));
  if (elements > 0) std::memcpy(DATAPTR(v), b.base_, elements);
  UNPROTECT(1);
  return v;
}

void learn_vector_layout() {
  // Two lengths, to see that R asks for the header and the elements in
  // its 8-byte units; anything else leaves the blocks copied.
  constexpr R_xlen_t kLength = 20001;
  std::size_t header[2] = {0, 0};
  std::size_t asked[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    R_allocator_t allocator{probe_alloc, probe_free, nullptr, nullptr};
    probe = {};
    SEXP v = Rf_allocVector3(INTSXP, kLength + k, &allocator);
    if (probe.base == nullptr) return;
    header[k] = static_cast<std::size_t>(static_cast<char*>(DATAPTR(v)) - static_cast<char*>(probe.base));
    asked[k] = probe.size;
  }
  const auto elements = [](R_xlen_t n) { return (static_cast<std::size_t>(n) * sizeof(int) + 7) / 8 * 8; };
  if (header[0] != header[1] || header[0] == 0 || header[0] % 8 != 0 || asked[0] != header[0] + elements(kLength) ||
      asked[1] != header[0] + elements(kLength + 1)) {
    return;
  }
  header_bytes = header[0];
}

}  // namespace vandrel::r
