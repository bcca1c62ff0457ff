#pragma once
// Edge-list files: formatting and writing them whole.
//
// A replicate's file is written to a hidden temporary file beside its final
// name and renamed into place only when it is complete, so a file named
// "matrix[r].txt" is always a whole network: an interrupted run never
// leaves a truncated edge list that reads like a smaller network.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace vandrel {

class Simulation;

// An error of the file system, with the path and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "matrix[r].txt"
std::string matrix_file_name(std::int32_t r);
// The temporary name a replicate's file is written under: ".matrix[r].txt.partial".
std::string partial_file_name(std::int32_t r);
// The temporary name for any final file name: "." + name + ".partial".
std::string partial_name_for(const std::string& final_name);

// Writes to a file through a large buffer in few system calls. Every error
// (open, write, close) throws FileError naming the file and the reason.
class BufferedFile {
 public:
  // `shown` is the name used in error messages (default: `path`), so that a
  // file written under its partial name is reported under its final one.
  explicit BufferedFile(const std::filesystem::path& path, const std::filesystem::path& shown = {});
  // Writes to `fd`, an open file it now owns and closes.
  BufferedFile(int fd, const std::filesystem::path& shown);
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Room for at least `n` more bytes at the end of the buffer.
  char* reserve(std::size_t n) {
    if (capacity_ - used_ < n) flush();
    return buffer_ + used_;
  }
  void commit(std::size_t n) noexcept { used_ += n; }
  // For loops that keep their own write pointer: the end of the buffer,
  // and commit everything up to `p` (a pointer into the reserved room).
  char* buffer_end() const noexcept { return buffer_ + capacity_; }
  void commit_to(const char* p) noexcept { used_ = static_cast<std::size_t>(p - buffer_); }
  void append(std::string_view s);
  void flush();
  // Flushes and closes; throws on any error. The destructor closes quietly.
  void close();
  int fd() const noexcept { return fd_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path shown_;
  int fd_ = -1;
  char* buffer_ = nullptr;  // the thread's reusable buffer, or owned_
  std::unique_ptr<char[]> owned_;
  bool* in_use_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;

  void take_buffer();
};

// Writes the edge list of `sim` (its header and one line per link, in
// customer order) to `path`, replacing the file only once it is complete.
// Returns the number of link lines written.
std::int64_t write_edge_list_file(const Simulation& sim, const std::filesystem::path& path);

// The same bytes into `file`, for callers that write elsewhere.
std::int64_t write_edge_list(const Simulation& sim, BufferedFile& file);

// Renames a finished partial file onto its final name.
void commit_file(const std::filesystem::path& partial, const std::filesystem::path& final_path);

}  // namespace vandrel
