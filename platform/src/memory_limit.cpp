#include "vandrel/platform/memory_limit.hpp"

#include "vandrel/platform/platform.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace vandrel::platform {

namespace {

// Values at or above this mean "no limit" (cgroup v1 writes 2^63 rounded
// down to a page, v2 writes "max").
constexpr std::uint64_t kUnlimited = std::uint64_t{1} << 62;

using platform::page_size;
using platform::physical_memory;

// Fields of /proc/self/statm: total mapped pages, ..., data + stack pages.
bool mapped_now(std::uint64_t& total, std::uint64_t& data) {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, data_pages = 0;
  if (!(in >> size >> resident >> shared >> text >> lib >> data_pages)) return false;
  total = size * page_size();
  data = data_pages * page_size();
  return true;
}

// A cgroup limit file: a number of bytes, or "max". 0 when absent or unlimited.
std::uint64_t read_limit(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return 0;
  try {
    const std::uint64_t v = std::stoull(text);
    return v >= kUnlimited ? 0 : v;
  } catch (const std::exception&) {
    return 0;
  }
}

std::uint64_t read_usage(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::uint64_t v = 0;
  return (in >> v) ? v : 0;
}

}  // namespace

// The tightest cgroup limit on this process, less the cgroup's usage: a
// limit set on any cgroup above applies as well.
CgroupRoom cgroup_room(const std::string& membership, const std::filesystem::path& mount) {
  CgroupRoom best;
  std::istringstream in(membership);
  std::string line;
  while (std::getline(in, line)) {
    // "0::/path" (version 2) or "N:memory:/path" (version 1).
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::filesystem::path own = line.substr(second + 1);
    std::vector<std::pair<std::filesystem::path, std::pair<const char*, const char*>>> roots;
    if (controllers.empty()) {
      roots.push_back({mount, {"memory.max", "memory.current"}});
      roots.push_back({mount / "unified", {"memory.max", "memory.current"}});
    } else if (controllers == "memory" || controllers.find("memory,") != std::string::npos ||
               controllers.ends_with(",memory")) {
      roots.push_back({mount / "memory", {"memory.limit_in_bytes", "memory.usage_in_bytes"}});
    } else {
      continue;
    }
    for (const auto& [root, files] : roots) {
      // From the process's own cgroup up to the root of the hierarchy; in
      // a container whose cgroup path is not visible, only the root exists.
      std::filesystem::path p = own.relative_path();
      for (;;) {
        const std::filesystem::path dir = root / p;
        const std::uint64_t limit = read_limit(dir / files.first);
        if (limit > 0) {
          const std::uint64_t used = read_usage(dir / files.second);
          const std::uint64_t room = used < limit ? limit - used : 0;
          if (best.limit == 0 || room < best.bytes) best = {room, limit};
        }
        if (p.empty()) break;
        p = p.parent_path();
        if (p == p.root_path()) p.clear();
      }
    }
  }
  return best;
}

std::string gibibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

MemoryRoom memory_room() {
  MemoryRoom room;
  if (const std::uint64_t physical = physical_memory(); physical > 0) {
    room = {physical, "this machine has " + gibibytes(physical), 0};
  }
  const auto tighter = [&room](std::uint64_t bytes, std::string what) {
    if (room.bytes == 0 || bytes < room.bytes) {
      room.bytes = bytes;
      room.what = std::move(what);
    }
  };
  std::uint64_t mapped = 0, data = 0;
  const bool known = mapped_now(mapped, data);
  if (const auto as = platform::address_space_limit(); as && known) {
    const std::uint64_t cap = *as;
    tighter(cap > mapped ? cap - mapped : 0,
            "the address-space limit (ulimit -v " + std::to_string(cap / 1024) + ") leaves " +
                gibibytes(cap > mapped ? cap - mapped : 0));
    // A thread's stack (its soft limit) and the C library's 64 MiB heap
    // reserve for a further thread.
    const std::uint64_t stack_bytes = platform::stack_size_limit().value_or(8u << 20);
    room.per_thread = stack_bytes + (std::uint64_t{64} << 20);
  }
  if (const auto ds = platform::data_size_limit(); ds && known) {
    const std::uint64_t cap = *ds;
    tighter(cap > data ? cap - data : 0, "the data-size limit (ulimit -d " + std::to_string(cap / 1024) +
                                             ") leaves " + gibibytes(cap > data ? cap - data : 0));
  }
  std::ifstream membership("/proc/self/cgroup");
  std::ostringstream text;
  text << membership.rdbuf();
  if (const CgroupRoom cg = cgroup_room(text.str(), "/sys/fs/cgroup"); cg.limit > 0) {
    tighter(cg.bytes, "the control group's memory limit of " + gibibytes(cg.limit) + " leaves " + gibibytes(cg.bytes));
  }
  return room;
}

}  // namespace vandrel::platform
