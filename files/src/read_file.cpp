/*
 * Reads a file piece by piece through Input, either into one string or straight into an
 * EdgeListReader.
 */
#include "vandrel/files/read_file.hpp"

namespace vandrel::analysis {

std::string read_whole_file(const std::filesystem::path& path) {
  std::string text;
  Input(path.string()).read([&](std::string_view piece) { text.append(piece); });
  return text;
}

EdgeList read_edge_list(const std::filesystem::path& path, std::int32_t P, std::optional<std::int32_t> A) {
  Input input(path.string());
  EdgeListReader reader(path.string(), P, A);
  // Only a plain file's raw size is also the size of its text.
  if (input.coding() == FileCoding::plain) reader.expect_bytes(input.raw_size());
  input.read([&](std::string_view piece) { reader.feed(piece); });
  return reader.finish();
}

std::string file_stem(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  // The compression ending goes first, so matrix[7].txt.gz gives matrix[7].
  if (name.extension() == ".gz" || name.extension() == ".zst") name = name.stem();
  return name.stem().string();
}

}  // namespace vandrel::analysis
