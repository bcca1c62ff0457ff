// The platform layer on Windows: the Win32 counterparts of the POSIX calls,
// behind the same small interface and with the same errno reporting.
//
// Files are opened with CreateFileW (wide names, so that any folder name
// works) sharing read, write and delete with others, as POSIX files are
// shared, and handed to the C runtime as descriptors in binary mode: the
// bytes written are the bytes in the file, line ends stay single line feeds.

// rand_s, the system's random source through the C runtime.
#define _CRT_RAND_S
#include <stdlib.h>

#include "vandrel/platform/platform.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*);
extern "C" void* __dso_handle;

namespace vandrel::platform {

namespace {

// When a thread ends, the POSIX threads library of MinGW-w64 runs the
// destructors of its thread-specific keys in the order the keys were made.
// Two keys matter: the one under which the emulated thread-local storage
// frees a thread's thread_local variables, and the one under which the C++
// runtime destroys them. Whichever is first used makes its key first, and
// that is normally the storage's, so the objects would be destroyed after
// their memory was freed (a crash, now and then, at the end of a worker
// thread that kept a buffer or a compressor). Registering one destructor
// at start-up, before any thread_local is touched, makes the runtime's key
// first.
const int thread_exit_order = [] {
  static int anchor = 0;
  return __cxa_thread_atexit([](void*) {}, &anchor, &__dso_handle);
}();

// The errno that POSIX gives for the same failure, so that messages read
// the same on every system.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return EAGAIN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

int fail(DWORD error = GetLastError()) {
  errno = errno_of(error);
  return -1;
}

// The errno of a failed directory listing.
int fail(const std::error_code& ec) {
  const std::error_condition c = ec.default_error_condition();
  errno = c.category() == std::generic_category() ? c.value() : EIO;
  return -1;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

OVERLAPPED at_offset(std::int64_t offset) {
  OVERLAPPED o{};
  const auto u = static_cast<std::uint64_t>(offset);
  o.Offset = static_cast<DWORD>(u & 0xffffffffu);
  o.OffsetHigh = static_cast<DWORD>(u >> 32);
  return o;
}

DWORD low_word(std::int64_t v) { return static_cast<DWORD>(static_cast<std::uint64_t>(v) & 0xffffffffu); }
DWORD high_word(std::int64_t v) { return static_cast<DWORD>(static_cast<std::uint64_t>(v) >> 32); }

FileStatus status_from(HANDLE h) {
  FileStatus s;
  using Kind = FileStatus::Kind;
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_CHAR) {
    s.kind = Kind::kDevice;
    return s;
  }
  if (type == FILE_TYPE_PIPE) {
    s.kind = Kind::kFifo;
    return s;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return s;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) s.kind = Kind::kLink;
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) s.kind = Kind::kFolder;
  else s.kind = Kind::kRegular;
  s.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  s.links = info.nNumberOfLinks;
  s.device = info.dwVolumeSerialNumber;
  s.identity = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return s;
}

}  // namespace

int open_file(const std::filesystem::path& path, Open how) {
  DWORD access = GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  // Not through a final link: the link itself is opened (and, being no
  // regular file, refused by the callers' checks).
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  int mode = _O_BINARY;
  switch (how) {
    case Open::kNew:
      disposition = CREATE_NEW;
      break;
    case Open::kTruncate:
      disposition = CREATE_ALWAYS;
      flags = FILE_ATTRIBUTE_NORMAL;
      break;
    case Open::kExistingWrite:
      break;
    case Open::kLockFile:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case Open::kRead:
      access = GENERIC_READ;
      flags = FILE_ATTRIBUTE_NORMAL;
      mode |= _O_RDONLY;
      break;
  }
  HANDLE h = open_handle(path, access, disposition, flags);
  if (h == INVALID_HANDLE_VALUE) return fail();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), mode);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

// WriteFile itself, which says why a write failed: the C runtime's _write
// reports a pipe whose reader has gone as EINVAL, and not always with the
// system's reason beside it. (The descriptors are binary: _write would not
// change the bytes.)
long long write_some(int fd, const void* data, std::size_t n) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(n, std::size_t{1} << 30));
  DWORD written = 0;
  if (!WriteFile(h, data, chunk, &written, nullptr)) return fail();
  return written;
}

int close_file(int fd) { return _close(fd); }

long long read_at(int fd, void* data, std::size_t n, std::int64_t offset) {
  OVERLAPPED o = at_offset(offset);
  DWORD got = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(n, std::size_t{1} << 30));
  if (!ReadFile(handle_of(fd), data, chunk, &got, &o)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail();
  }
  return got;
}

long long write_at(int fd, const void* data, std::size_t n, std::int64_t offset) {
  OVERLAPPED o = at_offset(offset);
  DWORD put = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(n, std::size_t{1} << 30));
  if (!WriteFile(handle_of(fd), data, chunk, &put, &o)) return fail();
  return put;
}

int truncate_file(int fd, std::int64_t size) {
  const errno_t e = _chsize_s(fd, size);
  if (e == 0) return 0;
  errno = e;
  return -1;
}

bool is_regular_file(int fd) {
  const HANDLE h = handle_of(fd);
  return h != INVALID_HANDLE_VALUE && status_from(h).kind == FileStatus::Kind::kRegular;
}

int remove_file(const std::filesystem::path& path) { return DeleteFileW(path.c_str()) ? 0 : fail(); }

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  const DWORD error = GetLastError();
  // Windows says "access denied" where POSIX says what is in the way.
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return -1;
  }
  return fail(error);
}

int status_of(const std::filesystem::path& path, FileStatus& status) {
  // No access asked for: the name's attributes only, folders included
  // (backup semantics), links not followed.
  HANDLE h = open_handle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return fail();
  status = status_from(h);
  CloseHandle(h);
  return 0;
}

int truncate_if_same(const std::filesystem::path& path, const FileStatus& seen, bool& same) {
  same = false;
  HANDLE h = open_handle(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return fail();
  const FileStatus now = status_from(h);
  same = now.kind == FileStatus::Kind::kRegular && now.links == 1 && now.identity == seen.identity &&
         now.device == seen.device;
  LARGE_INTEGER zero{};
  const bool emptied = same && SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!same) return 1;
  return emptied ? 0 : fail(error);
}

int list_folder(const std::filesystem::path& folder, const std::function<void(std::string_view)>& each) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(ec);
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    each(it->path().filename().string());
  }
  return 0;
}

int sync_data(int fd) { return FlushFileBuffers(handle_of(fd)) ? 0 : fail(); }

// Windows keeps folder entries in the file system's journal and offers no
// handle on a folder that could be flushed (short of the whole volume,
// which needs an administrator): a rename is as durable as the journal.
int sync_folder(const std::filesystem::path&) { return 0; }

// There is no syncfs: every regular file of the folder is flushed in turn,
// which covers what a run wrote there. Files that cannot be opened for
// writing (read-only, or held without sharing by another program) are not
// this run's and are passed over.
int sync_file_system(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(ec);
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    HANDLE h = open_handle(it->path(), GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) continue;
    const bool regular = status_from(h).kind == FileStatus::Kind::kRegular;
    const bool flushed = !regular || FlushFileBuffers(h);
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!flushed) return fail(error);
  }
  return 0;
}

int lock_range(int fd, Lock how, std::int64_t start, std::int64_t length, bool wait) {
  const HANDLE h = handle_of(fd);
  OVERLAPPED o = at_offset(start);
  if (how == Lock::kUnlock) {
    return UnlockFileEx(h, 0, low_word(length), high_word(length), &o) ? 0 : fail();
  }
  DWORD flags = wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY;
  if (how == Lock::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  if (!LockFileEx(h, flags, 0, low_word(length), high_word(length), &o)) return fail();
  if (how == Lock::kToShared) {
    // Windows keeps both locks of one handle on a range; the first unlock
    // removes the exclusive one and leaves the shared one held.
    OVERLAPPED u = at_offset(start);
    if (!UnlockFileEx(h, 0, low_word(length), high_word(length), &u)) return fail();
  }
  return 0;
}

int random_bytes(unsigned char* bytes, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    unsigned int word = 0;
    if (rand_s(&word) != 0) {
      errno = EIO;
      return -1;
    }
    for (int i = 0; i < 4 && got < n; ++i, word >>= 8) bytes[got++] = static_cast<unsigned char>(word & 0xffu);
  }
  return 0;
}

void* allocate_aligned(std::size_t alignment, std::size_t bytes) { return _aligned_malloc(bytes, alignment); }
void free_aligned(void* p) { _aligned_free(p); }
// Large pages on Windows need a privilege that ordinary users lack.
void advise_huge_pages(void*, std::size_t) {}
void advise_small_pages(void*, std::size_t) {}

unsigned usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

std::uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::uint64_t page_size() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize > 0 ? info.dwPageSize : 4096;
}

std::optional<std::uint64_t> address_space_limit() { return std::nullopt; }
std::optional<std::uint64_t> data_size_limit() { return std::nullopt; }
std::optional<std::uint64_t> stack_size_limit() { return std::nullopt; }

std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free)) return std::nullopt;
  return available.QuadPart;
}

// A console, not merely a character device (the C runtime's isatty also
// says yes for NUL).
bool is_terminal(int fd) {
  const HANDLE h = handle_of(fd);
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

void binary_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
}

// Windows has no SIGPIPE: a write to a closed pipe already fails (EPIPE).
void ignore_broken_pipe() {}

long long process_id() { return static_cast<long long>(GetCurrentProcessId()); }

namespace {

std::atomic<void (*)(int)> stop_handler{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
  void (*handler)(int) = stop_handler.load();
  if (handler == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
      handler(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      handler(SIGTERM);
      return TRUE;
    default:
      // Closing the console or logging off ends the process once this
      // returns, whatever it answers: leave those to the system.
      return FALSE;
  }
}

}  // namespace

// Windows sends no SIGTERM or SIGINT to a console program: Ctrl-C and
// Ctrl-Break arrive as console events, on a thread of their own.
StopSignals::StopSignals(void (*handler)(int)) : saved_(nullptr) {
  stop_handler.store(handler);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  stop_handler.store(nullptr);
}

}  // namespace vandrel::platform
