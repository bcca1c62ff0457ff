#include "vandrel/files/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "vandrel/platform/platform.hpp"

namespace vandrel {

namespace {

std::string reason(const std::string& what, const std::filesystem::path& path, int error) {
  return "cannot " + what + " \"" + path.string() + "\": " + std::strerror(error);
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

using platform::FileStatus;

const char* kind_of(FileStatus::Kind kind) {
  switch (kind) {
    case FileStatus::Kind::kFolder: return "a folder";
    case FileStatus::Kind::kDevice: return "a device";
    case FileStatus::Kind::kFifo: return "a FIFO";
    case FileStatus::Kind::kSocket: return "a socket";
    default: return "not a regular file";
  }
}

bool is_regular_or_link(const FileStatus& st) {
  return st.kind == FileStatus::Kind::kRegular || st.kind == FileStatus::Kind::kLink;
}

constexpr std::size_t kRandomLetters = 6;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_random_letter(char c) { return kAlphabet.find(c) != std::string_view::npos; }

// A new file, created exclusively under a fresh temporary name beside
// `final_path`: never an existing file, never through a link. Retried on
// the rare collision of names, as mkstemp does.
std::pair<std::filesystem::path, int> create_temporary(const std::filesystem::path& final_path) {
  const std::filesystem::path folder = folder_of(final_path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temporary = folder / temporary_name(final_path.filename().string());
    const int fd = platform::open_file(temporary, platform::Open::kNew);
    if (fd >= 0) return {std::move(temporary), fd};
    if (errno != EEXIST) throw FileError(reason("write", final_path, errno));
  }
  throw FileError(reason("write", final_path, EEXIST));
}

void fsync_folder(const std::filesystem::path& folder) {
  if (platform::sync_folder(folder) != 0) throw FileError(reason("sync the folder", folder, errno));
}

}  // namespace

void check_output_name(const std::filesystem::path& path, std::string_view what) {
  // A name shaped like one of vandrel's temporaries would be taken for what
  // an interrupted run left, and removed by the next run in its folder.
  std::string final_name;
  if (is_temporary_of(path.filename().string(), final_name)) {
    std::string message(what);
    if (!message.empty()) message += ": ";
    message += "will not write \"" + path.string() +
               "\": its name is shaped like a temporary file of vandrel's (\".NAME.\" and six letters or digits, "
               "or \".NAME.partial\"), which a later run removes as left over; choose another name";
    throw OutputRefused(message);
  }
  FileStatus st;
  if (platform::status_of(path, st) != 0) {
    if (errno == ENOENT) return;
    throw FileError(reason("write", path, errno));
  }
  if (is_regular_or_link(st)) return;
  std::string message(what);
  if (!message.empty()) message += ": ";
  message += "will not replace \"" + path.string() + "\", which is " + kind_of(st.kind) +
             "; outputs only go to names that are absent or regular files";
  throw OutputRefused(message);
}

void create_folders(const std::filesystem::path& folder, std::error_code& ec) {
  std::filesystem::create_directories(folder, ec);
  if (!ec) return;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    std::error_code probe;
    const auto status = std::filesystem::status(p, probe);
    if (!probe && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      ec = std::make_error_code(std::errc::not_a_directory);
      return;
    }
    if (p == p.parent_path()) break;
  }
}

void check_folder_writable(const std::filesystem::path& folder) {
  auto [temporary, fd] = create_temporary(folder / "vandrel-check");
  platform::close_file(fd);
  platform::remove_file(temporary);
}

std::string temporary_name(std::string_view final_name) {
  unsigned char bytes[kRandomLetters];
  if (platform::random_bytes(bytes, sizeof bytes) != 0) {
    throw FileError(std::string("cannot draw a temporary name: ") + std::strerror(errno));
  }
  // A file name may be 255 bytes long; the temporary of a name that leaves
  // no room for the dots and letters keeps as much of it as fits (cut
  // before a character, not inside one), so that a long legal name can
  // still be written.
  constexpr std::size_t kNameMax = 255;
  constexpr std::size_t kRoom = kNameMax - 2 - kRandomLetters;
  if (final_name.size() > kRoom) {
    std::size_t cut = kRoom;
    while (cut > 0 && (static_cast<unsigned char>(final_name[cut]) & 0xC0) == 0x80) --cut;
    final_name = final_name.substr(0, cut);
  }
  std::string name = ".";
  name.append(final_name).append(".");
  for (const unsigned char b : bytes) name.push_back(kAlphabet[b % kAlphabet.size()]);
  return name;
}

bool is_temporary_of(std::string_view file_name, std::string& final_name) {
  if (file_name.size() < 2 || file_name.front() != '.') return false;
  constexpr std::string_view kPartial = ".partial";
  std::string_view rest = file_name.substr(1);
  if (rest.size() > kPartial.size() && rest.ends_with(kPartial)) {
    final_name = rest.substr(0, rest.size() - kPartial.size());
    return true;
  }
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

OutputFile::OutputFile(Created created)
    : final_(std::move(created.final_path)),
      temporary_(std::move(created.temporary)),
      file_([&]() -> BufferedFile {
        try {
          return BufferedFile(created.fd, final_);
        } catch (...) {
          platform::remove_file(temporary_);
          throw;
        }
      }()) {}

OutputFile::~OutputFile() {
  if (!committed_) platform::remove_file(temporary_);
}

void OutputFile::finish(bool durable) {
  if (finished_) return;
  try {
    file_.flush();
    if (durable && platform::sync_data(file_.fd()) != 0) throw FileError(reason("write", final_, errno));
    file_.close();
    finished_ = true;
  } catch (...) {
    platform::remove_file(temporary_);
    committed_ = true;
    throw;
  }
}

void OutputFile::commit(bool durable) {
  finish(durable);
  committed_ = true;
  commit_temporary(temporary_, final_, durable);
}

std::filesystem::path OutputFile::release() {
  finish();
  committed_ = true;
  return temporary_;
}

void commit_temporary(const std::filesystem::path& temporary, const std::filesystem::path& final_path,
                      bool durable) {
  if (platform::replace_file(temporary, final_path) != 0) {
    const int e = errno;
    platform::remove_file(temporary);
    throw FileError(reason("write", final_path, e));
  }
  if (durable) fsync_folder(folder_of(final_path));
}

void empty_output(const std::filesystem::path& path) {
  FileStatus st;
  if (platform::status_of(path, st) != 0) {
    if (errno != ENOENT) throw FileError(reason("write", path, errno));
    // Absent: a new file, unless one appeared meanwhile (then replaced below).
    const int fd = platform::open_file(path, platform::Open::kNew);
    if (fd >= 0) {
      platform::close_file(fd);
      return;
    }
    if (errno != EEXIST) throw FileError(reason("write", path, errno));
    st.kind = FileStatus::Kind::kLink;  // whatever it is now, its name is replaced
  } else if (st.kind == FileStatus::Kind::kRegular) {
    if (st.size == 0 && st.links == 1) return;
    if (st.links == 1) {
      bool same = false;
      const int rc = platform::truncate_if_same(path, st, same);
      if (rc == 0) return;
      if (rc < 0 && (same || (errno != ELOOP && errno != ENOENT))) throw FileError(reason("write", path, errno));
    }
  } else if (st.kind != FileStatus::Kind::kLink) {
    check_output_name(path, "");
  }
  // A symbolic link, or a file that other names share: give the name a new
  // empty file of its own and leave what it led to alone.
  OutputFile empty(path);
  empty.commit();
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view final_name)>& ours) {
  std::size_t removed = 0;
  std::string final_name;
  const int listed = platform::list_folder(folder, [&](std::string_view name) {
    if (!is_temporary_of(name, final_name) || !ours(final_name)) return;
    const std::filesystem::path stale = folder / std::string(name);
    FileStatus st;
    // Only regular files or links are ours to remove; unlink never follows.
    if (platform::status_of(stale, st) != 0 || !is_regular_or_link(st)) return;
    if (platform::remove_file(stale) == 0) ++removed;
  });
  if (listed != 0) throw FileError(reason("read the folder", folder, errno));
  return removed;
}

namespace {

// The lock file's byte ranges (locks may lie beyond the end of a file):
// one byte as a short-held mutex for joining, one byte that every member
// holds shared, and one byte per replicate of a member's range, held
// exclusive. The identity of the runs holding the folder is the file's text.
constexpr std::int64_t kMutex = std::int64_t{1} << 40;
constexpr std::int64_t kMembers = kMutex + 1;
constexpr std::int64_t kReplicates = kMutex + 16;

using platform::Lock;

bool lock(int fd, Lock how, std::int64_t start, std::int64_t length, bool wait) {
  if (platform::lock_range(fd, how, start, length, wait) == 0) return true;
  if (errno == EAGAIN) return false;
  throw FileError(std::string("cannot lock the output folder: ") + std::strerror(errno));
}

std::string read_all(int fd) {
  std::string text;
  char chunk[512];
  std::int64_t at = 0;
  for (;;) {
    const long long n = platform::read_at(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
    if (text.size() > 4096) break;
  }
  return text;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, const std::string& identity, std::int32_t first,
                       std::int32_t last) {
  const std::filesystem::path path = folder / kFileName;
  fd_ = platform::open_file(path, platform::Open::kLockFile);
  if (fd_ < 0) throw FileError(reason("lock the output folder with", path, errno));
  try {
    if (!platform::is_regular_file(fd_)) {
      throw OutputRefused("\"" + path.string() + "\" is not a regular file; it is vandrel's lock file");
    }
    lock(fd_, Lock::kExclusive, kMutex, 1, true);
    const std::string text = identity + "\n";
    const bool alone = lock(fd_, Lock::kExclusive, kMembers, 1, false);
    if (alone) {
      // Nobody holds the folder: this run's identity becomes the folder's.
      if (platform::truncate_file(fd_, 0) != 0 ||
          platform::write_at(fd_, text.data(), text.size(), 0) != static_cast<long long>(text.size())) {
        throw FileError(reason("write the lock file", path, errno));
      }
    } else if (read_all(fd_) != text) {
      throw FolderBusy("the output folder \"" + folder.string() +
                       "\" is in use by another vandrel run; wait for it to end, or choose another folder "
                          "(runs of one seed with disjoint ranges -n FIRST-LAST may share a folder)");
    }
    lock(fd_, alone ? Lock::kToShared : Lock::kShared, kMembers, 1, false);
    if (!lock(fd_, Lock::kExclusive, kReplicates + first, std::int64_t{last} - first + 1, false)) {
      throw FolderBusy("the output folder \"" + folder.string() + "\" is in use by a run of the same seed whose " +
                          "replicates overlap " + std::to_string(first) + "-" + std::to_string(last) +
                          "; give each run a range of its own");
    }
    lock(fd_, Lock::kUnlock, kMutex, 1, false);
    alone_ = alone;
  } catch (...) {
    platform::close_file(fd_);  // drops every lock of this open file
    throw;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) platform::close_file(fd_);
}

void sync_file_system(const std::filesystem::path& folder) {
  if (platform::sync_file_system(folder) != 0) throw FileError(reason("sync the folder", folder, errno));
}

void flush_checked(std::ostream& out, std::string_view name) {
  // The reason is only known when the write fails in this flush; a stream
  // that failed earlier is still reported, without it.
  errno = 0;
  out.flush();
  if (!out) {
    const int e = errno;
    throw FileError("cannot write to " + std::string(name) + (e != 0 ? std::string(": ") + std::strerror(e) : ""));
  }
}

}  // namespace vandrel
