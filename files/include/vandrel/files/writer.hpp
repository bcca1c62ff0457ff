#pragma once
// Edge-list files: the bytes of a replicate's network.
//
// A replicate's file is written to a hidden temporary file beside its final
// name and renamed into place only when it is complete, so a file named
// "matrix[r].txt" is always a whole network: an interrupted run never
// leaves a truncated edge list that reads like a smaller network.

#include <cstdint>
#include <filesystem>
#include <string>

#include "vandrel/files/buffered_file.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel {

// "matrix[r].txt"
std::string matrix_file_name(std::int32_t r);
// The temporary name a replicate's file is written under: ".matrix[r].txt.partial".
std::string partial_file_name(std::int32_t r);

// Writes the edge list of `rep` (the header "P  A" and one line
// "customer   supplier" per link, in customer order, each customer's links
// in the order they were made) into `file`. Returns the link lines written.
std::int64_t write_edge_list(const Replicate& rep, BufferedFile& file);

// The same into the file `path`, replacing it only once it is complete.
std::int64_t write_edge_list_file(const Replicate& rep, const std::filesystem::path& path);

}  // namespace vandrel
