#pragma once
// Which population-count kernel the bit-set indices may take. The widest
// one the processor has is chosen at run time, so a test on a machine with
// AVX-512 would never reach the others: it limits the choice here to show
// that every kernel gives the same counts.

namespace vandrel::analysis::detail {

enum class PopcountKernel {
  widest,    // the widest the processor has (the default)
  popcnt,    // at most the POPCNT instruction, one word at a time
  portable,  // the compiler's own count, no instruction assumed
};

// Process-wide; not meant to change while indices are being computed.
void limit_popcount_kernel(PopcountKernel limit);

}  // namespace vandrel::analysis::detail
