#include "policy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

namespace vandrel::app {

namespace {

std::uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
}

std::string gibibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

}  // namespace

std::optional<std::string> refuse_sizes(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour) {
  if (P < 0) return "the size of population P must not be negative (got " + std::to_string(P) + ")";
  if (A < 0) return "the size of population A must not be negative (got " + std::to_string(A) + ")";
  if (L < 0) return "the total number of links L must not be negative (got " + std::to_string(L) + ")";
  if (std::int64_t{P} + A > std::numeric_limits<std::int32_t>::max()) {
    return "P + A may be at most " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
           ", since nodes are numbered 1 to P + A; got P = " + std::to_string(P) + ", A = " + std::to_string(A);
  }
  if (P >= 1 && A == 0) {
    return "population A is empty (A = 0), so the " + std::to_string(P) +
           " customers have no supplier to link to; give A at least 1";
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

JobsChoice choose_jobs(unsigned asked, std::int32_t P, std::int32_t A, std::int32_t L) {
  JobsChoice choice;
  choice.jobs = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
  // Refuse what cannot fit at all, with a message, rather than be killed by
  // the system part-way; and by default run no more replicates at once
  // than half the memory holds.
  const std::uint64_t need = estimated_bytes(P, A, L);
  const std::uint64_t memory = physical_memory();
  if (memory > 0 && need > memory) {
    choice.refusal = "networks of this size (P = " + std::to_string(P) + ", A = " + std::to_string(A) +
                     ", L = " + std::to_string(L) + ") need about " + gibibytes(need) +
                     " of memory; this machine has " + gibibytes(memory);
    return choice;
  }
  if (asked == 0 && memory > 0) {
    const std::uint64_t fit = memory / 2 / need;  // the planner holds one more
    choice.jobs = static_cast<unsigned>(std::clamp<std::uint64_t>(fit > 1 ? fit - 1 : 1, 1, choice.jobs));
  }
  return choice;
}

}  // namespace vandrel::app
