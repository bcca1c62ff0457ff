#pragma once
// What the operating systems do differently, in one place: files and their
// locks, durability, random bytes for names, aligned memory, the machine's
// cores and memory, terminals and stop signals. platform_posix.cpp holds
// the Linux and other POSIX calls, platform_windows.cpp their Windows
// counterparts; everything above this layer is the same code everywhere.
//
// Functions that can fail return 0 (or a descriptor) on success and -1 with
// errno set otherwise, as the POSIX calls do, so that callers keep one way
// of reporting the system's reason.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vandrel::platform {

// How open_file opens. Every file is opened as bytes, never with line-end
// translation, and is not inherited by programs this process starts.
enum class Open {
  kNew,               // write-only, created exclusively: fails on any existing name, links included
  kTruncate,          // write-only, created or emptied
  kExistingWrite,     // write-only, an existing file, not through a final link, never blocking
  kLockFile,          // read-write, created if absent, not through a final link
  kRead,              // read-only
};
int open_file(const std::filesystem::path& path, Open how);
// As write(2) and close(2).
long long write_some(int fd, const void* data, std::size_t n);
int close_file(int fd);
// Positioned reads and writes of a whole-file lock's text (pread, pwrite).
long long read_at(int fd, void* data, std::size_t n, std::int64_t offset);
long long write_at(int fd, const void* data, std::size_t n, std::int64_t offset);
int truncate_file(int fd, std::int64_t size);
// Whether an open file is a regular file.
bool is_regular_file(int fd);

// Removes a name (unlink: a link itself, never what it leads to).
int remove_file(const std::filesystem::path& path);
// Renames `from` onto `to`, replacing a file of that name in one step.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// What a name is, not following a final symbolic link.
struct FileStatus {
  enum class Kind { kRegular, kLink, kFolder, kDevice, kFifo, kSocket, kOther };
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;
  std::uint64_t links = 1;                    // hard links to the file
  std::uint64_t device = 0, identity = 0;  // which file it is, for comparing two looks at a name
};
// 0, or -1 with errno set (ENOENT for an absent name).
int status_of(const std::filesystem::path& path, FileStatus& status);
// Empties the file that `path` names if it is still the regular file
// `seen` with no other hard links, opened without following a link. 0 when
// emptied, 1 when the name now leads elsewhere, -1 with errno when it could
// not be opened (`same` false) or not be emptied (`same` true).
int truncate_if_same(const std::filesystem::path& path, const FileStatus& seen, bool& same);
// Calls `each` with every name in `folder` (".", ".." included or not).
int list_folder(const std::filesystem::path& folder, const std::function<void(std::string_view)>& each);

// Durability. sync_data puts an open file's data on stable storage
// (fdatasync); sync_folder its folder's entries, a rename in it (fsync of
// the folder); sync_file_system everything written in `folder`'s file
// system, or in the folder where the system cannot do more (syncfs).
int sync_data(int fd);
int sync_folder(const std::filesystem::path& folder);
int sync_file_system(const std::filesystem::path& folder);

// Byte-range locks on an open file, held until unlocked or the file is
// closed, and dropped by the system when the process ends however it ends.
// kToShared turns an exclusive lock of this file on the range into a
// shared one. Returns 0, or -1 with errno EAGAIN when another holds a
// conflicting lock (and `wait` is false), another errno on failure.
enum class Lock { kExclusive, kShared, kToShared, kUnlock };
int lock_range(int fd, Lock how, std::int64_t start, std::int64_t length, bool wait);

// Bytes from the system's random source (for unpredictable file names).
int random_bytes(unsigned char* bytes, std::size_t n);

// Memory aligned to `alignment` (a power of two dividing `bytes`), freed
// with free_aligned; nullptr when there is none. advise_huge_pages offers
// such a block to the system as huge pages where it has them (a hint);
// advise_small_pages withdraws that hint from part of it.
void* allocate_aligned(std::size_t alignment, std::size_t bytes);
void free_aligned(void* p);
void advise_huge_pages(void* p, std::size_t bytes);
void advise_small_pages(void* p, std::size_t bytes);

// The cores this process may run on (at least 1).
unsigned usable_cores();
// The machine's memory in bytes (0 when unknown) and its page size.
std::uint64_t physical_memory();
std::uint64_t page_size();
// The process's soft limits on address space, data size and thread stack
// size, where the system has them and they are set.
std::optional<std::uint64_t> address_space_limit();
std::optional<std::uint64_t> data_size_limit();
std::optional<std::uint64_t> stack_size_limit();
// Bytes free to this user on the file system of `path` (an existing name).
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

// Whether standard input (0), output (1) or error (2) is a terminal.
bool is_terminal(int fd);
// Standard input, output and error as bytes, without line-end translation
// (a no-op where streams never translate). Called once at start.
void binary_standard_streams();
// Writes to a closed pipe fail with EPIPE rather than end the process.
void ignore_broken_pipe();
// This process's identifier.
long long process_id();

// While one lives, an interrupt (Ctrl-C, SIGINT), a request to end
// (SIGTERM; on Windows also Ctrl-Break) or a hang-up (SIGHUP: the terminal
// or the SSH session is gone) calls `handler` with the signal instead of
// ending the process; the previous handling comes back when it is
// destroyed. Each signal is caught once: a second one of the same kind
// takes its default action, so that a second Ctrl-C ends a run that is
// slow to stop. `handler` may only set a flag (volatile std::sig_atomic_t,
// or a lock-free atomic).
class StopSignals {
 public:
  explicit StopSignals(void (*handler)(int));
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void* saved_;  // the previous handling, as the system records it
};

}  // namespace vandrel::platform
