#pragma once
// Memory for R vectors that threads other than R's fill: the run's workers
// lay out a replicate's cells or compressed columns where the R vector will
// live, and R's thread only wraps each block as a vector afterwards.
//
// R's API may be called on R's thread alone, and its vectors are allocated
// by R; but R lets a vector's memory come from an allocator of the caller's
// (allocVector3 with an R_allocator_t): R asks it for the header and the
// elements at once, writes the header, and leaves the elements alone. So a
// block is that whole allocation, its elements filled before R is asked for
// the vector, which it then makes over the block.
//
// The blocks also spare R's allocator its cost at these sizes: every fresh
// page of a vector is a fault into the kernel, which zeroes it (a 4 MB
// matrix is a thousand of them, several microseconds each on a virtual
// machine), where the cells themselves take a memset and a scatter. Blocks
// that R frees are kept for the next vectors of the same size, up to a
// bound (1 GiB, or an eighth of the memory room if less), so that a session
// growing again and again reuses warm pages; a fresh block comes straight
// from the kernel, already zero.

// R's short names (length, error) are macros that break C++ headers.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <cstddef>
#include <cstdint>

namespace vandrel::r {

class Block {
 public:
  Block() = default;
  Block(Block&& other) noexcept;
  Block& operator=(Block&& other) noexcept;
  ~Block();  // a block never wrapped goes back to the pool

  template <class T>
  T* data() const {
    return reinterpret_cast<T*>(base_ + elements_at_);
  }
  bool empty() const { return base_ == nullptr; }

 private:
  friend Block block_for(SEXPTYPE type, R_xlen_t length, bool zero);
  friend SEXP vector_of(Block&& block);
  char* base_ = nullptr;
  std::size_t bytes_ = 0;        // what R asks the allocator for
  std::size_t elements_at_ = 0;  // where R puts the elements in it
  SEXPTYPE type_ = NILSXP;
  R_xlen_t length_ = 0;
};

// Any thread: a block for an R vector of `length` elements of `type`
// (INTSXP or REALSXP), all bits zero when `zero`. Throws std::bad_alloc.
Block block_for(SEXPTYPE type, R_xlen_t length, bool zero);

// R's thread: the vector over the block's memory (protect it as any new
// vector). Should R ever ask for another size than the block's, the
// elements are copied into a vector of R's own instead.
SEXP vector_of(Block&& block);

// Once, on R's thread, when the package's library is loaded: learns where
// R puts the elements of a vector in its allocation.
void learn_vector_layout();

}  // namespace vandrel::r
