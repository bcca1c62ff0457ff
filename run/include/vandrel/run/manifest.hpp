#pragma once
// The run manifest: everything needed to reproduce a run exactly, and what
// a reader of a paper wants to know about it, as a JSON file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vandrel/random/libc_random.hpp"
#include "vandrel/files/output_names.hpp"

namespace vandrel::run {

struct ManifestReplicate {
  std::int32_t replicate = 0;
  std::int64_t clock = 0;         // calendar second the replicate was seeded from
  std::uint32_t libc_seed = 0;    // low 32 bits of clock * replicate
  std::int64_t links = 0;         // edge lines of its file
  std::int32_t capped = 0;        // customers whose target exceeded A
};

// Which part of a run a shard's manifest describes: shard `index` of
// `count`, making replicates first..last (its `runs` start at `first`).
struct ManifestShard {
  std::int32_t index = 1, count = 1;
  std::int32_t first = 1, last = 1;
};

struct Manifest {
  std::string version;
  std::int32_t P = 0, A = 0, L = 0;
  std::int32_t replicates = 0;
  LibcFlavour flavour = LibcFlavour::gnu;
  std::optional<std::int64_t> seed;  // the pinned clock, when --seed was given
  std::int64_t x_clock = 0;          // clock value that seeded the generator x
  std::uint32_t x_seed = 0;          // the value its four words received
  std::vector<ManifestReplicate> runs;  // in replicate order, as far as the run got
  // How the networks were written: the file of each replicate, or the one
  // table that holds them all (--format csv).
  OutputNames names;
  std::string table_file;
  // Read back: the manifest said how the networks were written (manifests
  // of earlier versions did not, and their runs were edge lists).
  bool form_recorded = false;
  std::optional<ManifestShard> shard;   // written by one shard of a run
};

// Writes the manifest whole (under a partial name, then renamed), so a
// reader never sees half a file. Throws vandrel::FileError.
void write_manifest(const std::filesystem::path& path, const Manifest& m);

// The most replicates a manifest may name: the command line's limit of -n.
inline constexpr std::int32_t kMaxManifestReplicates = 1000000000;

// Reads a manifest written by write_manifest. Every number is checked for
// its type (a JSON integer) and its range, as the options are. Throws std::runtime_error
// with a message naming the file and what is wrong.
Manifest read_manifest(const std::filesystem::path& path);

// The manifest of a run before its first replicate: this program's version,
// the sizes, the replicate count, the flavour, the pinned clock (if any) and
// the clock value that seeded x, with the word that seeding gave.
// "brackets" or "padded:WIDTH": the --names of a run's files.
std::string names_word(const OutputNames& names);

Manifest run_manifest(std::int32_t P, std::int32_t A, std::int32_t L, std::int32_t replicates, LibcFlavour flavour,
                      std::optional<std::int64_t> seed, std::int64_t x_clock);

}  // namespace vandrel::run
