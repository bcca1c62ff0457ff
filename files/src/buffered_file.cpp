// Writing a file through a large buffer, and putting it in place whole.

#include "vandrel/files/buffered_file.hpp"

#include "vandrel/platform/platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vandrel {

namespace {

// Small enough to stay in the second-level cache while it fills, large
// enough that a system call moves a quarter of a megabyte.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;

}  // namespace

std::string describe_file_error(const std::filesystem::path& path, const char* action, int error) {
  std::string m = "cannot ";
  m.append(action).append(" \"").append(path.string()).append("\": ").append(std::strerror(error));
  return m;
}

std::string partial_name_for(const std::string& final_name) {
  std::string name = ".";
  name.append(final_name).append(".partial");
  return name;
}

BufferedFile::BufferedFile(const std::filesystem::path& path, const std::filesystem::path& shown)
    : path_(path), shown_(shown.empty() ? path : shown) {
  fd_ = platform::open_file(path, platform::Open::kTruncate);
  if (fd_ < 0) throw FileError(describe_file_error(shown_, "write", errno));
  take_buffer();
}

BufferedFile::BufferedFile(int fd, const std::filesystem::path& shown) : path_(shown), shown_(shown), fd_(fd) {
  try {
    take_buffer();
  } catch (...) {
    platform::close_file(fd_);
    throw;
  }
}

void BufferedFile::take_buffer() {
  // One buffer per thread, reused from file to file: its pages stay mapped,
  // so a small file does not pay for faulting in a fresh megabyte.
  struct ThreadBuffer {
    std::unique_ptr<char[]> bytes{new char[kBufferBytes]};
    bool in_use = false;
  };
  thread_local ThreadBuffer reusable;
  if (!reusable.in_use) {
    reusable.in_use = true;
    in_use_ = &reusable.in_use;
    buffer_ = reusable.bytes.get();
  } else {
    owned_.reset(new char[kBufferBytes]);
    buffer_ = owned_.get();
  }
  capacity_ = kBufferBytes;
}

BufferedFile::~BufferedFile() {
  if (fd_ >= 0) platform::close_file(fd_);
  if (in_use_ != nullptr) *in_use_ = false;
}

void BufferedFile::append(std::string_view s) {
  while (!s.empty()) {
    char* out = reserve(std::min(s.size(), capacity_));
    const std::size_t n = std::min(s.size(), capacity_ - used_);
    std::memcpy(out, s.data(), n);
    commit(n);
    s.remove_prefix(n);
  }
}

void BufferedFile::flush() {
  std::size_t done = 0;
  while (done < used_) {
    const long long w = platform::write_some(fd_, buffer_ + done, used_ - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw FileError(describe_file_error(shown_, "write", errno));
    }
    done += static_cast<std::size_t>(w);
  }
  used_ = 0;
}

void BufferedFile::close() {
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (platform::close_file(fd) != 0) throw FileError(describe_file_error(shown_, "write", errno));
}

void commit_file(const std::filesystem::path& partial, const std::filesystem::path& final_path) {
  if (platform::replace_file(partial, final_path) != 0) {
    const int e = errno;
    platform::remove_file(partial);
    throw FileError(describe_file_error(final_path, "write", e));
  }
}

}  // namespace vandrel
