#pragma once
// How much memory this process may still take: the least of the machine's
// memory and the limits that apply to the process, so that a run that
// cannot fit is refused with a message before it touches any file, rather
// than failing part-way or being killed.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vandrel::platform {

struct MemoryRoom {
  std::uint64_t bytes = 0;  // 0: unknown (no limit could be read)
  // What sets it, for a message: "this machine has 23.4 GiB",
  // "the address-space limit (ulimit -v) leaves 1.7 GiB", ...
  std::string what;
  // Address space a further thread takes besides its data (its stack and
  // the C library's per-thread heap reserve): counted only under an
  // address-space limit, which charges reserved space as if it were used.
  std::uint64_t per_thread = 0;
};

// The tightest of: the machine's physical memory; what RLIMIT_AS and
// RLIMIT_DATA leave beyond what the process already maps; the cgroup's
// memory.max (or memory.limit_in_bytes) of this process and of every
// cgroup above it, less what the cgroup already uses.
MemoryRoom memory_room();

struct CgroupRoom {
  std::uint64_t bytes = 0;  // what the tightest limit leaves; 0 with limit 0: no limit found
  std::uint64_t limit = 0;
};

// The tightest memory limit on the cgroups named in `membership` (the text
// of /proc/self/cgroup: "0::/path" for version 2, "N:memory:/path" for
// version 1) and on every cgroup above them, less what that cgroup uses,
// read from the hierarchy mounted at `mount` (/sys/fs/cgroup).
CgroupRoom cgroup_room(const std::string& membership, const std::filesystem::path& mount);

// "1.5 GiB"
std::string gibibytes(std::uint64_t bytes);

}  // namespace vandrel::platform
