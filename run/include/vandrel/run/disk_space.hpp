#pragma once
// Whether a run's files fit on the disk they go to, decided before the run
// starts. The file system's numbers come through a probe that tests
// replace, so the refusal can be tested without filling a disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vandrel/files/encoded_file.hpp"

namespace vandrel::run {

// Bytes free for an unprivileged writer on the file system that holds
// `path` (the nearest existing folder above it, if it is not there yet);
// nothing if that cannot be found out.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path& path)>;
FreeSpaceProbe system_free_space();

// Past this a run says, before it starts, how much it will write.
constexpr std::uint64_t kLargeRunBytes = std::uint64_t{1} << 30;

struct SpaceVerdict {
  std::optional<std::string> refusal;  // the run does not fit: why, with the numbers
  std::optional<std::string> notice;   // the run is large: how much it will write
};

// `estimate`: bytes the run will write into `dir`; `replaced`: bytes of the
// existing files there that the run replaces (their room comes back).
// `compression`: the run's, so that compressing is suggested only to a run
// that does not compress already.
SpaceVerdict check_space(std::uint64_t estimate, std::uint64_t replaced, const std::filesystem::path& dir,
                         const FreeSpaceProbe& probe, Compression compression = Compression::none);

// "1.5 GB", "820 MB", "12 kB": decimal units, as disks are sold and df -H shows them.
std::string byte_text(std::uint64_t bytes);

}  // namespace vandrel::run
