/*
 * Puts output files in place whole: data goes to a temporary name beside the target, and a rename
 * then gives it the final name. `OutputFile` owns the temporary from creation until `commit`
 * renames it or `release` hands it to the caller; until then its destructor removes it. The other
 * functions refuse names that must not be replaced, empty old outputs and clear away leftover
 * temporaries. `FolderLock` uses byte-range locks on one file so that runs with the same identity
 * text and disjoint replicate ranges can share a folder. Failures are thrown, nearly always with
 * the errno text.
 */
#include "vandrel/simulation/output_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

namespace vandrel {

namespace {

std::string reason(const std::string& what, const std::filesystem::path& path, int error) {
  return "cannot " + what + " \"" + path.string() + "\": " + std::strerror(error);
}

// A bare name such as `a.txt` has no parent path, and an empty path cannot be opened, so it maps
// to the current folder.
std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Shared by `temporary_name` and `is_temporary_of`; changing the count or the alphabet on one side
// only would leave temporaries that are no longer recognised.
constexpr std::size_t kRandomLetters = 6;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_random_letter(char c) { return kAlphabet.find(c) != std::string_view::npos; }

// A new file, created exclusively under a fresh temporary name beside
// `final_path`: never an existing file, never through a link. Retried on
// the rare collision of names, as mkstemp does.
std::pair<std::filesystem::path, int> create_temporary(const std::filesystem::path& final_path) {
  // The same folder as the target, because rename cannot move a file across file systems.
  const std::filesystem::path folder = folder_of(final_path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temporary = folder / temporary_name(final_path.filename().string());
    // O_EXCL makes an existing name, links included, fail with EEXIST, which leads to another
    // draw. Mode 0666 is narrowed by the umask, so the finished file gets ordinary permissions.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return {std::move(temporary), fd};
    if (errno != EEXIST) throw FileError(reason("write", final_path, errno));
  }
  throw FileError(reason("write", final_path, EEXIST));
}

// Makes a rename inside the folder survive a crash: syncing a file's data does not cover the
// directory entry that names it.
void fsync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError(reason("sync the folder", folder, errno));
  const int rc = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  const int e = errno;
  ::close(fd);
  if (rc != 0) throw FileError(reason("sync the folder", folder, e));
}

}  // namespace

// Returns quietly when the name is absent, a regular file or a symbolic link, and throws
// `OutputRefused` for anything else. `lstat` looks at the link itself, so a link to a device
// passes here: a rename replaces the link, not its target.
void check_output_name(const std::filesystem::path& path, std::string_view what) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw FileError(reason("write", path, errno));
  }
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return;
  std::string message(what);
  if (!message.empty()) message += ": ";
  message += "will not replace \"" + path.string() + "\", which is " + kind_of(st.st_mode) +
             "; outputs only go to names that are absent or regular files";
  throw OutputRefused(message);
}

// Tries the real operation, creating a file and removing it again, instead of reading permission
// bits.
void check_folder_writable(const std::filesystem::path& folder) {
  auto [temporary, fd] = create_temporary(folder / "vandrel-check");
  ::close(fd);
  ::unlink(temporary.c_str());
}

std::string temporary_name(std::string_view final_name) {
  unsigned char bytes[kRandomLetters];
  std::size_t got = 0;
  // `getrandom` may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on until all are filled.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      throw FileError(std::string("cannot draw a temporary name: ") + std::strerror(errno));
    }
  }
  std::string name = ".";
  name.append(final_name).append(".");
  // The alphabet has 62 characters, so a byte of 200 gives index 200 - 186 = 14, the letter O.
  for (const unsigned char b : bytes) name.push_back(kAlphabet[b % kAlphabet.size()]);
  return name;
}

// Recognises both `.NAME.partial` and `.NAME.` followed by six alphabet characters, and sets
// `final_name` to NAME only when it returns true. For `.a.txt.Ab3dE9` it yields `a.txt`.
bool is_temporary_of(std::string_view file_name, std::string& final_name) {
  if (file_name.size() < 2 || file_name.front() != '.') return false;
  constexpr std::string_view kPartial = ".partial";
  std::string_view rest = file_name.substr(1);
  if (rest.size() > kPartial.size() && rest.ends_with(kPartial)) {
    final_name = rest.substr(0, rest.size() - kPartial.size());
    return true;
  }
  // The least that can match is one character of name, the dot and the six letters.
  if (rest.size() < kRandomLetters + 2) return false;
  const std::string_view letters = rest.substr(rest.size() - kRandomLetters);
  if (rest[rest.size() - kRandomLetters - 1] != '.') return false;
  for (const char c : letters) {
    if (!is_random_letter(c)) return false;
  }
  final_name = rest.substr(0, rest.size() - kRandomLetters - 1);
  return true;
}

OutputFile::Created OutputFile::create(std::filesystem::path final_path) {
  auto [temporary, fd] = create_temporary(final_path);
  return Created{std::move(final_path), std::move(temporary), fd};
}

OutputFile::OutputFile(std::filesystem::path final_path) : OutputFile(create(std::move(final_path))) {}

// `file_` is built from `final_` and `temporary_`, so both must be declared before it in the
// class.
OutputFile::OutputFile(Created created)
    : final_(std::move(created.final_path)),
      temporary_(std::move(created.temporary)),
      file_([&]() -> BufferedFile {
        // The destructor does not run for an object whose constructor throws, so the temporary
        // name has to be removed here.
        try {
          return BufferedFile(created.fd, final_);
        } catch (...) {
          ::unlink(temporary_.c_str());
          throw;
        }
      }()) {}

OutputFile::~OutputFile() {
  if (!committed_) ::unlink(temporary_.c_str());
}

// Runs once; later calls return at once. The order matters: buffered data must reach the kernel
// before `fdatasync` can store it, and the descriptor must still be open for that.
void OutputFile::finish(bool durable) {
  if (finished_) return;
  try {
    file_.flush();
    if (durable && ::fdatasync(file_.fd()) != 0) throw FileError(reason("write", final_, errno));
    file_.close();
    finished_ = true;
  } catch (...) {
    ::unlink(temporary_.c_str());
    // The temporary is already gone, so this keeps the destructor from unlinking that name again.
    committed_ = true;
    throw;
  }
}

void OutputFile::commit(bool durable) {
  finish(durable);
  // Set before the rename because `commit_temporary` removes the temporary itself when the rename
  // fails.
  committed_ = true;
  commit_temporary(temporary_, final_, durable);
}

// Closes the file but leaves it under its temporary name; from here on the caller must rename or
// remove it.
std::filesystem::path OutputFile::release() {
  finish();
  committed_ = true;
  return temporary_;
}

void commit_temporary(const std::filesystem::path& temporary, const std::filesystem::path& final_path,
                      bool durable) {
  // Rename swaps the name in one step, so a reader finds either the old file or the complete new
  // one.
  if (std::rename(temporary.c_str(), final_path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temporary.c_str());
    throw FileError(reason("write", final_path, e));
  }
  // If this throws, the new file is already in place under its final name.
  if (durable) fsync_folder(folder_of(final_path));
}

// Leaves an empty file at `path` without changing data reachable by another name. A regular file
// with a single name is truncated in place; links and files with several names are replaced
// through `OutputFile`.
void empty_output(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) throw FileError(reason("write", path, errno));
    // Absent: a new file, unless one appeared meanwhile (then replaced below).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    if (errno != EEXIST) throw FileError(reason("write", path, errno));
    st.st_mode = S_IFLNK;  // whatever it is now, its name is replaced
  } else if (S_ISREG(st.st_mode)) {
    if (st.st_size == 0 && st.st_nlink == 1) return;
    if (st.st_nlink == 1) {
      // Opened without following a link and checked again on the open
      // file, so that a name swapped meanwhile is not truncated through.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      // O_NONBLOCK keeps the open from hanging should a FIFO have taken the name since `lstat`.
      if (fd >= 0) {
        struct stat open_st {};
        // Inode and device together identify a file, so a match proves this is the one `lstat`
        // saw.
        const bool same = ::fstat(fd, &open_st) == 0 && S_ISREG(open_st.st_mode) && open_st.st_nlink == 1 &&
                          open_st.st_ino == st.st_ino && open_st.st_dev == st.st_dev;
        const bool emptied = same && ::ftruncate(fd, 0) == 0;
        const int e = errno;
        ::close(fd);
        if (emptied) return;
        // When the file is not the same one, nothing was truncated and control goes on to the
        // replacement below.
        if (same) throw FileError(reason("write", path, e));
      } else if (errno != ELOOP && errno != ENOENT) {
        // ELOOP means the name has become a link and ENOENT that it has vanished; both are settled
        // by the replacement below.
        throw FileError(reason("write", path, errno));
      }
    }
  } else if (!S_ISLNK(st.st_mode)) {
    check_output_name(path, "");
  }
  // A symbolic link, or a file that other names share: give the name a new
  // empty file of its own and leave what it led to alone.
  OutputFile empty(path);
  empty.commit();
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view final_name)>& ours) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) throw FileError(reason("read the folder", folder, errno));
  std::size_t removed = 0;
  std::string final_name;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // `ours` sees the decoded final name, so temporaries of other programs' files can be left
    // alone.
    if (!is_temporary_of(name, final_name) || !ours(final_name)) continue;
    const std::filesystem::path stale = folder / std::string(name);
    struct stat st {};
    // Only regular files or links are ours to remove; unlink never follows.
    if (::lstat(stale.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    // A file that cannot be removed is passed over and not counted.
    if (::unlink(stale.c_str()) == 0) ++removed;
  }
  return removed;
}

namespace {

// The lock file's byte ranges (locks may lie beyond the end of a file):
// one byte as a short-held mutex for joining, one byte that every member
// holds shared, and one byte per replicate of a member's range, held
// exclusive. The identity of the runs holding the folder is the file's text.
constexpr off_t kMutex = off_t{1} << 40;
constexpr off_t kMembers = kMutex + 1;
// Replicate r owns the byte at `kReplicates + r`. Ranges 3-5 and 5-9 clash on r = 5, while 3-5 and
// 6-9 do not.
constexpr off_t kReplicates = kMutex + 16;

// Returns false only when another holder conflicts; other failures throw. These locks belong to
// the open file, not the process, so two `FolderLock` objects in one process also exclude each
// other.
bool lock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw FileError(std::string("cannot lock the output folder: ") + std::strerror(errno));
  }
}

std::string read_all(int fd) {
  std::string text;
  char chunk[512];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
    // Bounds what is read from an unexpectedly large file.
    if (text.size() > 4096) break;
  }
  return text;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, const std::string& identity, std::int32_t first,
                       std::int32_t last) {
  const std::filesystem::path path = folder / kFileName;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) throw FileError(reason("lock the output folder with", path, errno));
  // The destructor will not run if this constructor throws, so the descriptor is closed in the
  // handler.
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      throw OutputRefused("\"" + path.string() + "\" is not a regular file; it is vandrel's lock file");
    }
    // Held until joining is complete, so no other run can read the identity text while it is being
    // written or slip in between the steps below.
    lock(fd_, F_WRLCK, kMutex, 1, true);
    const std::string text = identity + "\n";
    // Succeeds only if no other run holds this byte shared. Text left by a run that has ended does
    // not matter, since its locks went with it.
    if (lock(fd_, F_WRLCK, kMembers, 1, false)) {
      // Nobody holds the folder: this run's identity becomes the folder's.
      if (::ftruncate(fd_, 0) != 0 ||
          ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        throw FileError(reason("write the lock file", path, errno));
      }
    } else if (read_all(fd_) != text) {
      throw FolderBusy("the output folder \"" + folder.string() +
                       "\" is in use by another vandrel run; wait for it to end, or choose another folder "
                          "(runs of one seed with disjoint ranges -n FIRST-LAST may share a folder)");
    }
    // Turns the first run's exclusive lock into a shared one, or adds a later run's shared lock,
    // so that others can join.
    lock(fd_, F_RDLCK, kMembers, 1, false);
    // `last` must not be below `first`: a length of 0 would lock everything from the start
    // onwards. The sum is done in `off_t` to avoid 32-bit overflow.
    if (!lock(fd_, F_WRLCK, kReplicates + first, off_t{last} - first + 1, false)) {
      throw FolderBusy("the output folder \"" + folder.string() + "\" is in use by a run of the same seed whose " +
                          "replicates overlap " + std::to_string(first) + "-" + std::to_string(last) +
                          "; give each run a range of its own");
    }
    // Only the joining mutex is released; the member and replicate locks last until the descriptor
    // closes.
    lock(fd_, F_UNLCK, kMutex, 1, false);
  } catch (...) {
    ::close(fd_);  // drops every lock of this open file
    throw;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Flushes the whole file system that holds the folder, so one call covers many files written
// without a sync of their own.
void sync_file_system(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError(reason("sync the folder", folder, errno));
  const int rc = ::syncfs(fd);
  const int e = errno;
  ::close(fd);
  if (rc != 0) throw FileError(reason("sync the folder", folder, e));
}

void flush_checked(std::ostream& out, std::string_view name) {
  // The reason is only known when the write fails in this flush; a stream
  // that failed earlier is still reported, without it.
  errno = 0;
  out.flush();
  if (!out) {
    // Copied before the message is built, since allocating strings may change errno.
    const int e = errno;
    throw FileError("cannot write to " + std::string(name) + (e != 0 ? std::string(": ") + std::strerror(e) : ""));
  }
}

}  // namespace vandrel
