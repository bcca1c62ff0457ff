#pragma once
// One input of the network readers, read once from its start to its end:
// a file, a named pipe, a shell's pipe (<(...)) or standard input ("-"),
// plain, gzip or zstd as its first bytes say (never its name).
//
// The readers first look at the head of an input to tell its form, then
// read it: the bytes of the look are kept and handed out again, so that an
// input which can be read only once (a pipe) is read exactly once. A
// compressed stream is complete only when its last frame or member ends
// and its checksum holds; anything less is an error, never a short file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vandrel::analysis {

enum class FileCoding { plain, gzip, zstd };

// What the first bytes of a file say it is.
FileCoding coding_of(std::string_view first_bytes);

class Input {
 public:
  // Opens `name` ("-" for standard input). Throws EdgeListError (no line)
  // for a name that cannot be opened or is a folder.
  explicit Input(std::string name);
  ~Input();
  Input(Input&&) noexcept;
  Input& operator=(Input&&) noexcept;

  const std::string& name() const { return name_; }
  // The name in messages: "standard input" for "-".
  std::string shown_name() const { return name_ == "-" ? "standard input" : name_; }
  FileCoding coding();

  // The decoded bytes from the start up to the end of the `lines`-th line
  // feed, or at least `cap` bytes, or all there is when the input is
  // shorter. Read once: read() hands them out first.
  std::string_view head(int lines, std::size_t cap);

  // Closes a regular file until read(), which opens it again, checks that
  // it is still the same file and goes on where the look at its head
  // stopped; so that many inputs can wait their turn without holding a
  // descriptor each. Other inputs (pipes, standard input) stay open.
  // head() is over once an input is set aside.
  void set_aside();

  // Hands the decoded bytes, from the start, to `take` in pieces of at most
  // a few hundred KiB, in order. Throws EdgeListError (no line) for a read
  // error or a damaged or cut-short compressed stream; `take` may throw to
  // stop. An input is read once.
  void read(const std::function<void(std::string_view)>& take);

  // Raw bytes of a regular file, for sizing: 0 for a pipe or unknown.
  std::uint64_t raw_size() const { return raw_size_; }

 private:
  class Decoder;
  void open();
  // Reads the next raw bytes (at most `most`) for the decoder; false at
  // the end.
  bool pull(std::size_t most);
  // The next decoded piece; false at the end of a whole stream.
  bool next(std::string_view& piece);
  void make_decoder();

  std::string name_;
  int fd_ = -1;
  bool regular_ = false;
  std::uint64_t raw_size_ = 0;
  std::uint64_t device_ = 0, inode_ = 0;  // which file it is, to know it again
  std::uint64_t raw_offset_ = 0;  // raw bytes read from the file so far
  std::string raw_head_;          // the raw bytes of the look at the head
  std::unique_ptr<char[]> raw_;   // the raw bytes being decoded
  std::size_t raw_capacity_ = 0;  // of raw_
  bool raw_end_ = false;
  bool read_ = false;
  std::unique_ptr<Decoder> decoder_;  // made once the coding is known
  FileCoding coding_ = FileCoding::plain;
  std::string head_;  // decoded bytes from the start, not yet handed out
  int line_feeds_ = 0;  // in head_
};

// The contents of an input, decompressed, handed to `take` in pieces (see
// Input::read).
void read_in_pieces(const std::filesystem::path& path, const std::function<void(std::string_view)>& take);

// Whether the file reads back whole: a gzip or zstd stream whose last
// member or frame ends and whose checksums hold, or a plain file; either
// way non-empty and ending in a line feed, as every network file ends.
// False, never an exception, for anything that cannot be read.
bool reads_back_whole(const std::filesystem::path& path);

// reads_back_whole for the files of a run, each read once while it stays
// as it was (the same size and time of change): a resume asks of every
// kept file more than once, and a compressed one is decoded to its end.
class WholeFiles {
 public:
  bool reads_back_whole(const std::filesystem::path& path) const;

 private:
  struct Seen {
    std::uint64_t size = 0;
    std::int64_t changed = 0;
    bool whole = false;
  };
  mutable std::mutex mutex_;
  mutable std::map<std::filesystem::path, Seen> seen_;
};

}  // namespace vandrel::analysis
