#pragma once
// Writing a run's files without touching anything outside the run.
//
// Every output (an edge list, the manifest, the summary, a picture) is
// written to a new temporary file beside its final name, created
// exclusively under an unpredictable name and never opened through a
// link, and renamed into place only when it is whole. So a name that holds
// a symbolic link, or a file with other hard links, has its name replaced:
// whatever the link leads to is never written. Names that must not be
// replaced at all (folders, devices, FIFOs, sockets) are refused before
// anything is written. A lock in the output folder keeps two runs from
// writing the same files at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>

#include "vandrel/files/buffered_file.hpp"

namespace vandrel {

// A name that an output must not replace: a folder, a device, a FIFO, a
// socket; or a folder that another run holds. The command line refuses
// these as bad input (exit 2), before anything is written.
class OutputRefused : public FileError {
 public:
  using FileError::FileError;
};

// The output folder is held by another run that is still going.
class FolderBusy : public FileError {
 public:
  using FileError::FileError;
};

// Checks that `path` can take an output: absent, a regular file, or a
// symbolic link (whose name is replaced, never its target), and not named
// like a temporary (is_temporary_of). Does not follow the last link.
// `what` names the output in the message ("--manifest"). Throws
// OutputRefused otherwise, FileError when its folder cannot be read.
void check_output_name(const std::filesystem::path& path, std::string_view what);

// Makes `folder` and its missing parents, as create_directories does, with
// the same error on every C++ library: a name in the way that is no folder
// is "not a directory" (one library reports it as "file exists").
void create_folders(const std::filesystem::path& folder, std::error_code& ec);

// Checks that new files can be created in `folder` (creating a temporary
// file there and removing it). Throws FileError with the system's reason.
void check_folder_writable(const std::filesystem::path& folder);

// The hidden temporary name for `final_name`: "." + final_name + "." and
// six random letters or digits, at most 255 bytes: of a final name longer
// than 247 bytes only its first 247 (or fewer, at a character's start) are
// kept. `is_temporary_of` recognises these (and the fixed ".NAME.partial"
// of earlier versions) and gives NAME (for a shortened one, its start).
std::string temporary_name(std::string_view final_name);
bool is_temporary_of(std::string_view file_name, std::string& final_name);

// A file being written under a temporary name beside `final_path`. The
// temporary is created with O_CREAT | O_EXCL | O_NOFOLLOW, so it is always
// a new file of this process. commit() renames it onto the final name;
// destroyed without commit (an error, an exception), it is removed.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path final_path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  BufferedFile& out() { return file_; }
  const std::filesystem::path& temporary_path() const { return temporary_; }
  const std::filesystem::path& final_path() const { return final_; }

  // Flushes and closes the temporary; with `durable`, its data is on
  // stable storage first (fdatasync). Throws FileError.
  void finish(bool durable = false);
  // Finishes if needed and renames into place. With `durable`, the data is
  // on stable storage before the rename and the rename itself after it
  // (fdatasync of the file, fsync of its folder). Throws FileError; the
  // temporary is then removed.
  void commit(bool durable = false);
  // For a writer that renames later, on another thread (the edge lists,
  // in replicate order): finishes, and hands over the temporary, which
  // this object then no longer removes. Rename it with commit_temporary.
  std::filesystem::path release();

 private:
  struct Created {
    std::filesystem::path final_path, temporary;
    int fd;
  };
  static Created create(std::filesystem::path final_path);
  explicit OutputFile(Created created);

  std::filesystem::path final_;
  std::filesystem::path temporary_;
  BufferedFile file_;
  bool finished_ = false;
  bool committed_ = false;  // renamed, released or removed: nothing left to clean up
};

// Renames a finished temporary onto its final name (with `durable`, and
// fsync of the folder after). On failure the temporary is removed and
// FileError names the final file.
void commit_temporary(const std::filesystem::path& temporary, const std::filesystem::path& final_path,
                      bool durable = false);

// Makes `path` an empty file without writing through a link: an absent
// name gets a new empty file; a regular file with no other hard links is
// truncated; a symbolic link or a file with other hard links has its name
// replaced by a new empty file. Throws OutputRefused for a folder, device,
// FIFO or socket, FileError for a system error.
void empty_output(const std::filesystem::path& path);

// Removes the temporary files in `folder` whose final name `ours` claims:
// what an interrupted run left (killed, or a power cut). Only call it for
// names this run holds the lock for. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view final_name)>& ours);

// A claim on an output folder for the time of a run: the lock file
// ".vandrel.lock" in it, with open-file-description locks that the system
// drops when the process ends however it ends. One run at a time holds a
// folder, except that runs of the same `identity` (the same sizes, flavour
// and seed: the same stream) may share it for disjoint replicate ranges,
// as a job array or GNU parallel splits one run. Throws FolderBusy when
// the folder is held by a run of another identity or by one whose range
// overlaps, FileError when the lock file cannot be made.
class FolderLock {
 public:
  FolderLock(const std::filesystem::path& folder, const std::string& identity, std::int32_t first, std::int32_t last);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // No other run held the folder when this one took it: every temporary
  // in it is then of a run that has ended.
  bool alone() const { return alone_; }

  static constexpr const char* kFileName = ".vandrel.lock";

 private:
  int fd_ = -1;
  bool alone_ = false;
};

// Puts everything written in `folder`'s file system on stable storage
// (syncfs): once, at the end of a run, rather than once per file. Throws
// FileError with the system's reason.
void sync_file_system(const std::filesystem::path& folder);

// Flushes `out` (standard output, say) and throws FileError naming it
// ("standard output") with the system's reason when a write failed, so
// that progress lines lost on a full device are not an exit 0.
void flush_checked(std::ostream& out, std::string_view name);

}  // namespace vandrel
