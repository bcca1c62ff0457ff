#pragma once
// How many bytes a run's network files will take, estimated before it
// starts, so that a run which cannot fit on its disk is refused before it
// touches anything.

#include <cstdint>

#include "vandrel/files/output_names.hpp"

namespace vandrel {

// The mean number of decimal digits of the whole numbers lo..hi (lo <= hi).
double mean_digits(std::int64_t lo, std::int64_t hi);

// The expected bytes of the network files of `replicates` replicates,
// numbered first.. on, at (P, A, L) in the format and compression of
// `names`. A replicate makes about L links (fewer when customers are
// capped at A), so the text is estimated from L link lines with the mean
// widths of the node numbers; compressed text from the ratios that
// edge lists of this model reach, on the small side (a little more space
// asked for than used).
std::uint64_t estimated_output_bytes(const OutputNames& names, std::int32_t P, std::int32_t A, std::int32_t L,
                                     std::int32_t first, std::int64_t replicates);

}  // namespace vandrel
