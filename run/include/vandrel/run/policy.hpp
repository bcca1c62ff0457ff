#pragma once
// The run's policies in one place: which sizes are refused before anything
// is touched, and how many replicates may be assembled at once.

#include <cstdint>
#include <optional>
#include <string>

#include "vandrel/random/libc_random.hpp"

namespace vandrel::run {

// The Windows generator's values stop at 32767: a pick among more than this
// many suppliers, earlier customers or links could never reach some of them.
constexpr std::int32_t kWindowsReach = WindowsRand::rand_max + 1;

// Why sizes that the model cannot work with are refused; nothing when they
// are fine.
std::optional<std::string> refuse_sizes(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour);

// A generous estimate of the memory one assembling simulation needs for
// (P, A, L): its records, its working arrays and its link pool (the targets
// add up to about L, and to at least one link per customer).
std::uint64_t estimated_bytes(std::int32_t P, std::int32_t A, std::int32_t L);

struct JobsChoice {
  unsigned jobs = 1;
  std::optional<std::string> refusal;  // the networks cannot fit at all
};

// `asked` 0: as many as there are hardware threads, but no more than half
// the memory room holds (see memory_room). Under an address-space limit
// an asked number is lowered too, since every thread takes address space.
// A size beyond the room is refused with the reason.
// `held_per_replicate`: bytes a sink keeps for each replicate on top of the
// network while it waits for its turn (the csv table's formatted rows).
JobsChoice choose_jobs(unsigned asked, std::int32_t P, std::int32_t A, std::int32_t L,
                       std::uint64_t held_per_replicate = 0);

// What a run says of its jobs.
struct JobsRule {
  unsigned asked = 0;  // 0: the default
  // Replicates measured and dropped at once (compare's null replicates):
  // by default one job per 2000 links, since a replicate of a few hundred
  // links is grown and measured in less time than handing it between
  // threads costs (999 replicates of (100, 50, 800) took 0.08 s on one job
  // and 0.16 s on fifteen).
  bool light = false;
  // Bytes a sink keeps for each replicate waiting for its turn (see above).
  std::uint64_t held_per_replicate = 0;
};

// The jobs of every run, whatever face asks: `asked` when given; otherwise
// the CPUs of the task inside a SLURM job (slurm_default_jobs), otherwise
// choose_jobs's default; then cut as choose_jobs cuts. Refused (with the
// reason) when one replicate does not fit the memory.
JobsChoice choose_jobs(const JobsRule& rule, std::int32_t P, std::int32_t A, std::int32_t L);

}  // namespace vandrel::run
