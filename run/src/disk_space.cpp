/*
 * Compares a run's estimated output with the free space where it will be written, and words the
 * outcome as a refusal, a notice or neither. The figure comes from a callable handed to the check,
 * and system_free_space makes the one that asks the platform.
 */
#include "vandrel/run/disk_space.hpp"

#include "vandrel/platform/platform.hpp"

#include <cstdio>

namespace vandrel::run {

FreeSpaceProbe system_free_space() {
  return [](const std::filesystem::path& path) -> std::optional<std::uint64_t> {
    std::filesystem::path p = path.empty() ? std::filesystem::path(".") : path;
    // A failed lookup counts as not existing instead of throwing. With neither level present,
    // "out/run1" climbs to "out", then to ".", where the loop must end.
    std::error_code ec;
    // The output folder may not exist yet: ask about the folder it will be made in.
    while (!std::filesystem::exists(p, ec) && p != ".") p = p.has_parent_path() ? p.parent_path() : ".";
    return platform::free_space(p);
  };
}

std::string byte_text(std::uint64_t bytes) {
  // Units are decimal: 2340000000 gives "2.3 GB".
  const double b = static_cast<double>(bytes);
  char text[32];
  if (b >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
  else if (b >= 1e6) std::snprintf(text, sizeof text, "%.0f MB", b / 1e6);
  else if (b >= 1e3) std::snprintf(text, sizeof text, "%.0f kB", b / 1e3);
  else std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  return text;
}

SpaceVerdict check_space(std::uint64_t estimate, std::uint64_t replaced, const std::filesystem::path& dir,
                         const FreeSpaceProbe& probe, Compression compression) {
  SpaceVerdict v;
  const std::string where = "\"" + (dir.empty() ? std::string(".") : dir.string()) + "\"";
  if (const auto free = probe(dir)) {
    // Replaced files count as room: with 3 GB free and 2 GB replaced, 4 GB passes and 6 GB is
    // refused.
    const std::uint64_t room = *free + replaced;
    if (estimate > room) {
      v.refusal = "this run would write about " + byte_text(estimate) + " to " + where + ", but its file system has " +
                  byte_text(*free) + " free" +
                  (replaced > 0 ? " (" + byte_text(room) + " with the files it replaces)" : std::string()) +
                  "; nothing was written. Free some space, choose another -o folder" +
                  (compression == Compression::none ? ", fewer replicates, or --compress zst" : " or fewer replicates");
      return v;
    }
    if (estimate > kLargeRunBytes) {
      v.notice = "this run will write about " + byte_text(estimate) + " to " + where + " (" + byte_text(*free) +
                 " free there)";
    }
  } else if (estimate > kLargeRunBytes) {
    // Without a free-space figure nothing is refused; a large run is only announced.
    v.notice = "this run will write about " + byte_text(estimate) + " to " + where;
  }
  return v;
}

}  // namespace vandrel::run
