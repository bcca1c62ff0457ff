#pragma once
// Reading a whole file into memory, compressed or not, and the names of
// network files.
//
// Files written with --compress are gzip or zstd streams; they are told
// apart by their first bytes (not by their names), so a renamed file, or
// one compressed afterwards with gzip or zstd, reads the same. Anything else
// is taken as it is. See input.hpp for reading in pieces.

#include <filesystem>
#include <optional>
#include <string>

#include "vandrel/files/input.hpp"
#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

// The contents of `path`, decompressed if it is gzip or zstd. Throws
// EdgeListError (with no line) when the file cannot be read or its
// compressed stream is damaged.
std::string read_whole_file(const std::filesystem::path& path);

// parse_edge_list for a file that may be compressed or a pipe: the same
// networks and the same messages, read in pieces.
EdgeList read_edge_list(const std::filesystem::path& path, std::int32_t P,
                        std::optional<std::int32_t> A = std::nullopt);

// The file's name without its extension, nor a ".gz" or ".zst" before it:
// "matrix_7" for "runs/matrix_7.txt.zst".
std::string file_stem(const std::filesystem::path& path);

}  // namespace vandrel::analysis
