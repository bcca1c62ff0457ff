#pragma once
// Files written whole: through a large buffer in few system calls, under a
// temporary name beside the final one, and renamed into place only once
// complete, so that a reader never sees half a file under the final name.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

// An error of the file system, with the path and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "cannot ACTION \"PATH\": the system's reason for `error`".
std::string describe_file_error(const std::filesystem::path& path, const char* action, int error);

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
  char* buffer_ = nullptr;  // owned_'s bytes
  std::unique_ptr<char[]> owned_;  // from the process's pool, given back on destruction
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;

  void take_buffer();
};

// Renames a finished partial file onto its final name.
void commit_file(const std::filesystem::path& partial, const std::filesystem::path& final_path);

}  // namespace vandrel
