#pragma once
// Reading a whole file into memory, compressed or not.
//
// Files written with --compress are gzip or zstd streams; they are told
// apart by their first bytes (not by their names), so a renamed file, or
// one compressed afterwards with gzip or zstd, reads the same. Anything else
// is taken as it is.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

enum class FileCoding { plain, gzip, zstd };

// What the first bytes of a file say it is.
FileCoding coding_of(std::string_view first_bytes);

// Decompresses a gzip or zstd stream held in memory (several members or
// frames one after another read as one). Throws std::runtime_error saying
// what is wrong with a damaged or truncated stream.
std::string decompress(std::string_view bytes, FileCoding coding);

// The contents of `path`, decompressed if it is gzip or zstd. Throws
// EdgeListError (with no line) when the file cannot be read or its
// compressed stream is damaged.
std::string read_whole_file(const std::filesystem::path& path);

// The contents of `path`, decompressed if it is gzip or zstd, handed to
// `take` in pieces of at most a few hundred KiB in order, so that a file of
// any size is read in little memory. Throws EdgeListError (with no line)
// as read_whole_file does; `take` may throw to stop the reading.
void read_in_pieces(const std::filesystem::path& path, const std::function<void(std::string_view)>& take);

// parse_edge_list for a file that may be compressed: the same networks and
// the same messages; a plain file takes parse_edge_list's own path.
EdgeList read_edge_list(const std::filesystem::path& path, std::int32_t P,
                        std::optional<std::int32_t> A = std::nullopt);

// The file's name without its extension, nor a ".gz" or ".zst" before it:
// "matrix_7" for "runs/matrix_7.txt.zst".
std::string file_stem(const std::filesystem::path& path);

}  // namespace vandrel::analysis
