#include "vandrel/run/policy.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "vandrel/platform/memory_limit.hpp"
#include "vandrel/run/shard.hpp"

namespace vandrel::run {

std::optional<std::string> refuse_sizes(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour) {
  if (P < 0) return "the size of population P must not be negative (got " + std::to_string(P) + ")";
  if (A < 0) return "the size of population A must not be negative (got " + std::to_string(A) + ")";
  if (L < 0) return "the total number of links L must not be negative (got " + std::to_string(L) + ")";
  if (std::int64_t{P} + A > std::numeric_limits<std::int32_t>::max()) {
    return "P + A may be at most " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
           ", since nodes are numbered 1 to P + A; got P = " + std::to_string(P) + ", A = " + std::to_string(A);
  }
  if (P >= 1 && A == 0) {
    return "population A is empty (A = 0), so " +
           (P == 1 ? std::string("the 1 customer has") : "the " + std::to_string(P) + " customers have") +
           " no supplier to link to; give A at least 1";
  }
  if (flavour == LibcFlavour::windows && (A > kWindowsReach || P - 1 > kWindowsReach)) {
    return "with --libc windows, P may be at most " + std::to_string(kWindowsReach + 1) + " and A at most " +
           std::to_string(kWindowsReach) + " (its values stop at 32767, so some partners could never be picked); got P = " +
           std::to_string(P) + ", A = " + std::to_string(A);
  }
  return std::nullopt;
}

std::uint64_t estimated_bytes(std::int32_t P, std::int32_t A, std::int32_t L) {
  const auto p = static_cast<std::uint64_t>(std::max(P, 0));
  const auto a = static_cast<std::uint64_t>(std::max(A, 0));
  const auto links = static_cast<std::uint64_t>(std::max({L, P, 0})) + p;
  // Per customer: its record, draw, sort key and assembly entry; per
  // supplier: its record, stamp, tree node and digit text; per link: one
  // entry; and the writer's buffer.
  return 64 * (p + 1) + 24 * (a + 1) + 4 * links + (std::uint64_t{1} << 20);
}

JobsChoice choose_jobs(unsigned asked, std::int32_t P, std::int32_t A, std::int32_t L,
                       std::uint64_t held_per_replicate) {
  JobsChoice choice;
  choice.jobs = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
  // Refuse what cannot fit at all, with a message, rather than be killed by
  // the system part-way; and by default run no more replicates at once
  // than half the room holds. The room is the least of the machine's
  // memory and the limits on this process (ulimit -v and -d, the cgroup).
  const std::uint64_t need = estimated_bytes(P, A, L) + held_per_replicate;
  const platform::MemoryRoom room = platform::memory_room();
  if (room.bytes > 0 && need > room.bytes) {
    choice.refusal = "networks of this size (P = " + std::to_string(P) + ", A = " + std::to_string(A) +
                     ", L = " + std::to_string(L) + ") need about " + platform::gibibytes(need) + " of memory; " + room.what;
    return choice;
  }
  if (room.bytes > 0) {
    // Each job also takes a thread's address space where that is limited.
    const std::uint64_t fit = room.bytes / (asked == 0 ? 2 : 1) / (need + room.per_thread);
    const std::uint64_t most = fit > 1 ? fit - 1 : 1;  // the planner holds one more
    if (asked == 0 || room.per_thread > 0) {
      choice.jobs = static_cast<unsigned>(std::clamp<std::uint64_t>(most, 1, choice.jobs));
    }
  }
  return choice;
}

JobsChoice choose_jobs(const JobsRule& rule, std::int32_t P, std::int32_t A, std::int32_t L) {
  JobsChoice choice = choose_jobs(default_jobs(rule.asked), P, A, L, rule.held_per_replicate);
  if (rule.light && rule.asked == 0 && !choice.refusal) {
    choice.jobs = std::clamp(static_cast<unsigned>(std::max(L, 0) / 2000), 1u, choice.jobs);
  }
  return choice;
}

}  // namespace vandrel::run
