// The platform layer on Linux and other POSIX systems: the system calls
// themselves.

#include "vandrel/platform/platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace vandrel::platform {

// Each mode maps to one set of open(2) flags. O_CLOEXEC is in all of them, so the descriptor never
// passes to a program started with exec, and the 0666 of the creating modes is narrowed by the
// process's umask.
int open_file(const std::filesystem::path& path, Open how) {
  switch (how) {
    case Open::kNew:
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    case Open::kTruncate:
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    case Open::kExistingWrite:
      // O_NONBLOCK matters when the name is a FIFO: opening one for writing would otherwise wait
      // for a reader, whereas here it fails at once with ENXIO.
      return ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    case Open::kLockFile:
      return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    case Open::kRead:
      return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  // Reached only by a value outside the enumeration.
  errno = EINVAL;
  return -1;
}

// May take fewer than n bytes, so a caller has to go on from the count returned.
long long write_some(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }
int close_file(int fd) { return ::close(fd); }

// pread and pwrite take their own offset and leave the descriptor's file position where it was.
long long read_at(int fd, void* data, std::size_t n, std::int64_t offset) {
  return ::pread(fd, data, n, static_cast<off_t>(offset));
}
long long write_at(int fd, const void* data, std::size_t n, std::int64_t offset) {
  return ::pwrite(fd, data, n, static_cast<off_t>(offset));
}
int truncate_file(int fd, std::int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }

bool is_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()); }

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename(2) swaps the name atomically, but only within one file system; across two it fails with
  // EXDEV.
  return std::rename(from.c_str(), to.c_str());
}

namespace {

FileStatus status_from(const struct stat& st) {
  // The kind starts as kOther and stays so when none of the tests below matches.
  FileStatus s;
  using Kind = FileStatus::Kind;
  if (S_ISREG(st.st_mode)) s.kind = Kind::kRegular;
  else if (S_ISLNK(st.st_mode)) s.kind = Kind::kLink;
  else if (S_ISDIR(st.st_mode)) s.kind = Kind::kFolder;
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) s.kind = Kind::kDevice;
  else if (S_ISFIFO(st.st_mode)) s.kind = Kind::kFifo;
  else if (S_ISSOCK(st.st_mode)) s.kind = Kind::kSocket;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.links = static_cast<std::uint64_t>(st.st_nlink);
  s.device = static_cast<std::uint64_t>(st.st_dev);
  // An inode number is unique only within its device, so the two fields must be compared together.
  s.identity = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

}  // namespace

int status_of(const std::filesystem::path& path, FileStatus& status) {
  struct stat st {};
  // lstat describes a link itself rather than its target. On failure `status` keeps its old
  // contents.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  status = status_from(st);
  return 0;
}

int truncate_if_same(const std::filesystem::path& path, const FileStatus& seen, bool& same) {
  same = false;
  // Opened without following a link and checked again on the open file, so
  // that a name swapped meanwhile is not truncated through.
  const int fd = open_file(path, Open::kExistingWrite);
  if (fd < 0) return -1;
  struct stat st {};
  // Device and inode must match the earlier look, and a link count of 2 is refused because
  // emptying the file would also empty it under its other name.
  same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         static_cast<std::uint64_t>(st.st_ino) == seen.identity &&
         static_cast<std::uint64_t>(st.st_dev) == seen.device;
  // A mismatch gives 1 without touching the file; otherwise the result is ftruncate's, 0 or -1.
  const int rc = !same ? 1 : ::ftruncate(fd, 0) == 0 ? 0 : -1;
  // close() may overwrite errno, so the value from ftruncate is put back after it.
  const int e = errno;
  ::close(fd);
  errno = e;
  return rc;
}

int list_folder(const std::filesystem::path& folder, const std::function<void(std::string_view)>& each) {
  // The smart pointer closes the directory even if `each` throws. The view handed to `each` points
  // into readdir's entry, which the next call may overwrite, so a name that is to be kept must be
  // copied.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return -1;
  while (const dirent* entry = ::readdir(dir.get())) each(entry->d_name);
  return 0;
}

int sync_data(int fd) { return ::fdatasync(fd); }

namespace {

// fsync and syncfs share this signature: on the same folder descriptor the first flushes the
// folder itself, the second the whole file system holding it.
int sync_folder_with(const std::filesystem::path& folder, int (*sync)(int)) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int rc = sync(fd);
  const int e = errno;
  ::close(fd);
  errno = e;
  return rc;
}

}  // namespace

int sync_folder(const std::filesystem::path& folder) { return sync_folder_with(folder, ::fsync); }

int sync_file_system(const std::filesystem::path& folder) {
#if defined(__linux__)
  return sync_folder_with(folder, ::syncfs);
#else
  (void)folder;
  ::sync();
  // sync() reports no errors, so there is nothing to pass on.
  return 0;
#endif
}

int lock_range(int fd, Lock how, std::int64_t start, std::int64_t length, bool wait) {
  // Zeroing matters beyond tidiness: open-file-description locks require l_pid to be 0.
  struct flock fl {};
  // kShared and kToShared both become F_RDLCK, since a new lock replaces whatever this open file
  // already holds on the range.
  fl.l_type = how == Lock::kExclusive ? F_WRLCK : how == Lock::kUnlock ? F_UNLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  // Open-file-description locks: owned by this open file, not the process,
  // so that two locks in one process conflict as two processes' would, and
  // a lock of one range may be turned from exclusive into shared in place.
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    // A signal that interrupts the wait does not end it; the request is simply made again.
    if (errno == EINTR) continue;
    // POSIX allows either errno for a conflicting lock; callers need test only EAGAIN.
    if (errno == EACCES) errno = EAGAIN;
    return -1;
  }
}

int random_bytes(unsigned char* bytes, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // getrandom may deliver less than asked for large requests or when a signal arrives, so the
    // loop continues from `got`.
    const ssize_t r = ::getrandom(bytes + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return 0;
}

// `bytes` has to be a multiple of `alignment`, which is why LargePageAllocator rounds up first: 3
// MB is requested as 4 MB.
void* allocate_aligned(std::size_t alignment, std::size_t bytes) { return std::aligned_alloc(alignment, bytes); }
void free_aligned(void* p) { std::free(p); }

// madvise needs a page-aligned start, which the 2 MB alignment of these blocks provides.
void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  (void)::madvise(p, bytes, MADV_HUGEPAGE);  // a hint; refusal is harmless
#else
  (void)p;
  (void)bytes;
#endif
}

void advise_small_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
  (void)::madvise(p, bytes, MADV_NOHUGEPAGE);  // a hint; refusal is harmless
#else
  (void)p;
  (void)bytes;
#endif
}

unsigned usable_cores() {
#if defined(__linux__)
  cpu_set_t cpus{};
  // Counts the affinity mask, not the machine: a process confined to 3 of 16 cores gets 3. A
  // failed call counts as 1.
  const int cores = ::sched_getaffinity(0, sizeof(cpu_set_t), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return static_cast<unsigned>(cores > 1 ? cores : 1);
#else
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 1 ? static_cast<unsigned>(cores) : 1u;
#endif
}

std::uint64_t page_size() {
  const long page = ::sysconf(_SC_PAGE_SIZE);
  return page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

std::uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  // For example, 4194304 pages of 4096 bytes are 16 GiB. memory_room() skips this bound when it is
  // 0.
  return pages > 0 ? static_cast<std::uint64_t>(pages) * page_size() : 0;
}

namespace {

std::optional<std::uint64_t> soft_limit(int resource) {
  rlimit limit{};
  // An unlimited resource and a failed query look the same to callers: no limit to apply.
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::optional<std::uint64_t> address_space_limit() { return soft_limit(RLIMIT_AS); }
std::optional<std::uint64_t> data_size_limit() { return soft_limit(RLIMIT_DATA); }
std::optional<std::uint64_t> stack_size_limit() { return soft_limit(RLIMIT_STACK); }

std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for privileged users, and it is counted in units of
  // f_frsize, not f_bsize.
  return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
void binary_standard_streams() {}
void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }
long long process_id() { return static_cast<long long>(::getpid()); }

namespace {

// Kept on the heap behind the header's void*, so that the header needs no signal types.
struct SavedActions {
  struct sigaction term, interrupt, hangup;
};

}  // namespace

// Installs the handler for all three signals and keeps what each had before. Nested objects must
// be destroyed in reverse order, or an outer one's handling would be restored too early.
StopSignals::StopSignals(void (*handler)(int)) : saved_(new SavedActions{}) {
  auto* saved = static_cast<SavedActions*>(saved_);
  struct sigaction action {};
  action.sa_handler = handler;
  // SA_RESETHAND restores the default action as the handler is entered, which makes each catch a
  // single one. SA_RESTART lets many interrupted system calls resume instead of failing with
  // EINTR, so the flag set by the handler has to be polled.
  action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, &saved->term);
  ::sigaction(SIGINT, &action, &saved->interrupt);
  ::sigaction(SIGHUP, &action, &saved->hangup);
}

StopSignals::~StopSignals() {
  auto* saved = static_cast<SavedActions*>(saved_);
  ::sigaction(SIGTERM, &saved->term, nullptr);
  ::sigaction(SIGINT, &saved->interrupt, nullptr);
  ::sigaction(SIGHUP, &saved->hangup, nullptr);
  // Deleted through the typed pointer, because deleting a void* is undefined.
  delete saved;
}

}  // namespace vandrel::platform
