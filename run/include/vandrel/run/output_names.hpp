#pragma once
// The names a run writes besides its edge lists (manifest, summary,
// pictures), checked before anything is written, and written whole: to a
// new temporary beside the final name, renamed into place.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/files/network.hpp"
#include "vandrel/analysis/picture.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/files/output_names.hpp"

namespace vandrel::run {

struct NamedOutput {
  std::string option;  // "--manifest"
  std::filesystem::path path;
};

// A file the command reads.
struct NamedInput {
  std::string what;  // "the observed network"
  std::filesystem::path path;
};

// Refuses (UsageError), before anything is written, an output that is a
// folder, device, FIFO or socket; one that is, or leads by a link to, one
// of `inputs` (the same file under any name, hard links included), a
// network file of replicates 1..last in `folder` (named as `names` says,
// or the csv table `table`) or the folder's lock; two options that name
// the same file; and an input that is one of those network files, which
// the run would replace while reading it. With `last` 0 there are no
// network files and no folder.
void check_outputs(const std::vector<NamedOutput>& outputs, const std::vector<NamedInput>& inputs,
                   const std::filesystem::path& folder, std::int32_t last, const OutputNames& names = {},
                   const std::string& table = {});
// The same for a command that reads no file.
void check_outputs(const std::vector<NamedOutput>& outputs, const std::filesystem::path& folder,
                   std::int32_t last, const OutputNames& names = {}, const std::string& table = {});

// Writes `text` to `path` whole. Throws FileError.
void write_text_whole(const std::filesystem::path& path, std::string_view text, bool durable = false);

// The same, throwing RunError.
void write_whole_file(const std::filesystem::path& path, const std::string& text);

// Writes the incidence picture into `file` (a temporary for `path`),
// leaving the commit to the caller. Throws as write_png_whole.
analysis::PictureSize write_png(OutputFile& file, const std::filesystem::path& path,
                                const analysis::NetworkView& view, analysis::PictureScale scale);

// Writes the incidence picture to `path` whole. Throws FileError, and
// std::invalid_argument for a bad scale (as write_incidence_png does).
analysis::PictureSize write_png_whole(const std::filesystem::path& path, const analysis::NetworkView& view,
                                      analysis::PictureScale scale);

}  // namespace vandrel::run
