// Writing a file through a large buffer, and putting it in place whole.

#include "vandrel/files/buffered_file.hpp"

#include "vandrel/platform/platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace vandrel {

namespace {

// Small enough to stay in the second-level cache while it fills, large
// enough that a system call moves a quarter of a megabyte.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;

// Buffers of closed files, kept for the next ones: their pages stay mapped,
// so a small file does not pay for faulting in fresh memory. The pool is
// the process's, not a thread's, because a file may be finished on another
// thread than the one that opened it (a reader's picture is closed by the
// ordered writer), and a thread may end before a file it opened does.
class BufferPool {
 public:
  std::unique_ptr<char[]> take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<char[]> b = std::move(free_.back());
        free_.pop_back();
        return b;
      }
    }
    return std::unique_ptr<char[]>(new char[kBufferBytes]);
  }
  void give(std::unique_ptr<char[]> b) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(b));  // reserved: no allocation here
  }

 private:
  // As many as files are usually open at once (a file per job); beyond
  // that a buffer is freed.
  static constexpr std::size_t kKept = 64;
  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> free_ = [] {
    std::vector<std::unique_ptr<char[]>> v;
    v.reserve(kKept);
    return v;
  }();
};

// Never destroyed, so that a file closed while the process exits still
// has somewhere to give its buffer.
BufferPool& buffer_pool() {
  static BufferPool* pool = new BufferPool;
  return *pool;
}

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
  owned_ = buffer_pool().take();
  buffer_ = owned_.get();
  capacity_ = kBufferBytes;
}

BufferedFile::~BufferedFile() {
  if (fd_ >= 0) platform::close_file(fd_);
  if (owned_) buffer_pool().give(std::move(owned_));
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
