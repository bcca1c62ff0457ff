#include "vandrel/files/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "vandrel/files/network.hpp"
#include "vandrel/platform/platform.hpp"

#if defined(_WIN32)
// Windows: files read as bytes (a text-mode read would turn CR LF into LF),
// not inherited by child processes, and opened by their wide names.
#define VANDREL_READ_FLAGS (O_RDONLY | O_BINARY | O_NOINHERIT)
#define VANDREL_OPEN_PATH(p) ::_wopen((p).c_str(), VANDREL_READ_FLAGS)
#define VANDREL_SEEK(fd, offset, whence) ::_lseeki64((fd), static_cast<long long>(offset), (whence))
#else
#define VANDREL_READ_FLAGS (O_RDONLY | O_CLOEXEC)
#define VANDREL_OPEN_PATH(p) ::open((p).c_str(), VANDREL_READ_FLAGS)
#define VANDREL_SEEK(fd, offset, whence) ::lseek((fd), static_cast<off_t>(offset), (whence))
#endif

namespace vandrel::analysis {

namespace {

constexpr std::string_view kGzipMagic("\x1f\x8b", 2);
constexpr std::string_view kZstdMagic("\x28\xb5\x2f\xfd", 4);

// Raw bytes per read: small while the head is looked at (a set-aside input
// keeps them), large after.
constexpr std::size_t kHeadRead = std::size_t{4} << 10;
constexpr std::size_t kRead = std::size_t{128} << 10;
// Decoded bytes per piece handed out: small enough to stay in the
// second-level cache between the decoder and the parser.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// A compressed stream that is damaged or cut short.
class StreamDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which file an open regular file is, to know it again when it is opened
// anew. Windows' stat has no file numbers: its own (the volume and file
// index) come by name.
void identity_of(int fd, const std::filesystem::path& path, const struct stat& st, std::uint64_t& device,
                 std::uint64_t& inode) {
  (void)fd;
#if defined(_WIN32)
  (void)st;
  platform::FileStatus status;
  if (platform::status_of(path, status) == 0) {
    device = status.device;
    inode = status.identity;
  }
#else
  (void)path;
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
#endif
}

}  // namespace

FileCoding coding_of(std::string_view first_bytes) {
  if (first_bytes.starts_with(kGzipMagic)) return FileCoding::gzip;
  if (first_bytes.starts_with(kZstdMagic)) return FileCoding::zstd;
  return FileCoding::plain;
}

// Decompresses the raw bytes given, one piece of output at a time, so that
// a stream that expands a thousandfold (a "bomb") costs no more memory than
// any other: the reader sees each piece, and refuses, before the next is
// made. gzip members or zstd frames one after another read as one stream
// (gzip -c a >> b), and a stream cut short is an error. Both formats check
// their own checksums (gzip's CRC-32 and length in every member's trailer,
// zstd's content checksum where the frame has one, as vandrel writes it).
class Input::Decoder {
 public:
  explicit Decoder(FileCoding coding) : coding_(coding) {
    if (coding_ == FileCoding::plain) return;
    out_.reset(new char[kPiece]);
    if (coding_ == FileCoding::gzip) {
      if (inflateInit2(&z_, 15 + 16) != Z_OK) throw std::bad_alloc();
    } else {
      d_ = ZSTD_createDCtx();
      if (d_ == nullptr) throw std::bad_alloc();
    }
  }
  ~Decoder() {
    if (coding_ == FileCoding::gzip) inflateEnd(&z_);
    if (d_ != nullptr) ZSTD_freeDCtx(d_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Raw bytes to decode, once the last given are used up (next() false);
  // they must stay in place until then.
  void give(std::string_view raw) {
    if (coding_ == FileCoding::plain) {
      plain_ = raw;
    } else if (coding_ == FileCoding::gzip) {
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
      z_.avail_in = static_cast<uInt>(raw.size());
    } else {
      in_ = {raw.data(), raw.size(), 0};
    }
  }

  // The next decoded piece; false when the bytes given are used up.
  bool next(std::string_view& piece) {
    if (coding_ == FileCoding::plain) {
      if (plain_.empty()) return false;
      piece = plain_.substr(0, kPiece);
      plain_.remove_prefix(piece.size());
      return true;
    }
    return coding_ == FileCoding::gzip ? next_gzip(piece) : next_zstd(piece);
  }

  void finish() const {
    if (coding_ == FileCoding::gzip && !ended_) {
      throw StreamDamaged("the gzip stream is cut short (the file is incomplete)");
    }
    if (coding_ == FileCoding::zstd && pending_ != 0) {
      throw StreamDamaged("the zstd stream is cut short (the file is incomplete)");
    }
  }

 private:
  bool next_gzip(std::string_view& piece) {
    for (;;) {
      if (z_.avail_in == 0 && !more_) return false;
      if (ended_) {
        if (z_.avail_in == 0) return false;
        if (z_.next_in[0] != 0x1f) throw StreamDamaged("data after the end of the gzip stream");
        inflateReset(&z_);
        ended_ = false;
      }
      z_.next_out = reinterpret_cast<Bytef*>(out_.get());
      z_.avail_out = static_cast<uInt>(kPiece);
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
        throw StreamDamaged(std::string("damaged gzip data (") + (z_.msg != nullptr ? z_.msg : "bad data") + ")");
      }
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      const std::size_t made = kPiece - z_.avail_out;
      // A full piece may leave more output inside.
      more_ = z_.avail_out == 0;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        more_ = false;
      }
      if (made > 0) {
        piece = std::string_view(out_.get(), made);
        return true;
      }
      if (rc == Z_BUF_ERROR) more_ = false;  // needs more input
    }
  }

  bool next_zstd(std::string_view& piece) {
    for (;;) {
      if (in_.pos == in_.size && !more_) return false;
      ZSTD_outBuffer o{out_.get(), kPiece, 0};
      const std::size_t hint = ZSTD_decompressStream(d_, &o, &in_);
      if (ZSTD_isError(hint)) throw StreamDamaged(std::string("damaged zstd data (") + ZSTD_getErrorName(hint) + ")");
      pending_ = hint;
      more_ = o.pos == o.size;
      if (o.pos > 0) {
        piece = std::string_view(out_.get(), o.pos);
        return true;
      }
    }
  }

  FileCoding coding_;
  std::unique_ptr<char[]> out_;
  std::string_view plain_;
  z_stream z_{};
  bool ended_ = false;
  ZSTD_DCtx* d_ = nullptr;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool more_ = false;        // the last piece filled the output: more may follow
  std::size_t pending_ = 0;  // zstd's hint: 0 once a frame has ended exactly
};

Input::Input(std::string name) : name_(std::move(name)) { open(); }

Input::~Input() {
  if (fd_ >= 0) ::close(fd_);
}

Input::Input(Input&& other) noexcept { *this = std::move(other); }

Input& Input::operator=(Input&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  name_ = std::move(other.name_);
  fd_ = std::exchange(other.fd_, -1);
  regular_ = other.regular_;
  raw_size_ = other.raw_size_;
  device_ = other.device_;
  inode_ = other.inode_;
  raw_offset_ = other.raw_offset_;
  raw_head_ = std::move(other.raw_head_);
  raw_ = std::move(other.raw_);
  raw_capacity_ = std::exchange(other.raw_capacity_, 0);
  raw_end_ = other.raw_end_;
  read_ = other.read_;
  decoder_ = std::move(other.decoder_);
  coding_ = other.coding_;
  head_ = std::move(other.head_);
  line_feeds_ = other.line_feeds_;
  return *this;
}

void Input::open() {
  if (name_ == "-") {
    fd_ = ::dup(0);
    if (fd_ < 0) throw EdgeListError(shown_name(), 0, std::string("cannot read: ") + std::strerror(errno));
  } else {
    const std::filesystem::path path(name_);
    fd_ = VANDREL_OPEN_PATH(path);
    if (fd_ < 0) {
      const int e = errno;
      // Windows refuses to open a folder at all (access denied): say what it is.
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec)) throw EdgeListError(shown_name(), 0, "is a directory, not a file");
      throw EdgeListError(shown_name(), 0, std::string("cannot open the file: ") + std::strerror(e));
    }
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EdgeListError(shown_name(), 0, std::string("cannot read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw EdgeListError(shown_name(), 0, "is a directory, not a file");
  if (S_ISREG(st.st_mode)) {
    regular_ = name_ != "-";
    raw_size_ = static_cast<std::uint64_t>(st.st_size);
    identity_of(fd_, std::filesystem::path(name_), st, device_, inode_);
  }
}

void Input::make_decoder() {
  decoder_ = std::make_unique<Decoder>(coding_);
  decoder_->give(raw_head_);
}

bool Input::pull(std::size_t most) {
  most = std::min(most, kRead);
  // The look at the head, on the thread that opens every input, takes a
  // small buffer; the reads after it, on the thread that reads the input,
  // the large one, given back at the end (read()), so that the next input
  // read on that thread takes the same memory again. Bytes given to the
  // decoder are used up before the next pull.
  if (raw_capacity_ < most) {
    raw_.reset(new char[most]);
    raw_capacity_ = most;
  }
  ssize_t n;
  do {
    n = ::read(fd_, raw_.get(), static_cast<unsigned>(most));
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw EdgeListError(shown_name(), 0, std::string("read error: ") + std::strerror(errno));
  if (n == 0) {
    raw_end_ = true;
    if (!decoder_) {
      // Fewer bytes than a magic number: plain.
      coding_ = coding_of(raw_head_);
      make_decoder();
    }
    return false;
  }
  raw_offset_ += static_cast<std::uint64_t>(n);
  const std::string_view raw(raw_.get(), static_cast<std::size_t>(n));
  if (!decoder_) {
    // The magic numbers are 2 and 4 bytes long, and a pipe may hand out
    // fewer at a time: the coding waits for 4 bytes or the end.
    raw_head_.append(raw);
    if (raw_head_.size() >= kZstdMagic.size()) {
      coding_ = coding_of(raw_head_);
      make_decoder();
    }
    return true;
  }
  // Kept while the head is looked at, for a look again after set_aside.
  if (!read_ && regular_) raw_head_.append(raw);
  decoder_->give(raw);
  return true;
}

bool Input::next(std::string_view& piece) {
  try {
    while (!decoder_ || !decoder_->next(piece)) {
      if (raw_end_) {
        if (decoder_) decoder_->finish();
        return false;
      }
      pull(read_ ? kRead : kHeadRead);
    }
    return true;
  } catch (const StreamDamaged& e) {
    throw EdgeListError(shown_name(), 0, e.what());
  }
}

FileCoding Input::coding() {
  while (!decoder_ && fd_ >= 0) pull(kHeadRead);
  return coding_;
}

std::string_view Input::head(int lines, std::size_t cap) {
  if (read_) throw std::logic_error("Input::head after read");
  if (fd_ < 0) {
    // Set aside: the look again, from the raw bytes kept.
    if (!decoder_) {
      make_decoder();
      line_feeds_ = 0;
    }
    std::string_view piece;
    try {
      while (head_.size() < cap && line_feeds_ < lines && decoder_->next(piece)) {
        line_feeds_ += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
        head_.append(piece);
      }
    } catch (const StreamDamaged& e) {
      throw EdgeListError(shown_name(), 0, e.what());
    }
    return head_;
  }
  std::string_view piece;
  while ((head_.size() < cap && line_feeds_ < lines) || !decoder_) {
    if (!next(piece)) break;
    line_feeds_ += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
    head_.append(piece);
  }
  return head_;
}

void Input::set_aside() {
  if (!regular_ || fd_ < 0 || read_ || !decoder_) return;
  ::close(fd_);
  fd_ = -1;
  // Decoded again from the raw bytes: a decoder holds far more memory than
  // the bytes of a look.
  decoder_.reset();
  head_ = std::string();
  line_feeds_ = 0;
  raw_ = nullptr;
  raw_capacity_ = 0;
}

void Input::read(const std::function<void(std::string_view)>& take) {
  if (read_) throw std::logic_error("Input::read twice");
  if (fd_ < 0) {
    // Set aside after a look at its head: the same file again, from where
    // the look stopped, its head decoded anew from the bytes kept.
    const std::filesystem::path path(name_);
    fd_ = VANDREL_OPEN_PATH(path);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      throw EdgeListError(shown_name(), 0, std::string("cannot open the file again: ") + std::strerror(errno));
    }
    std::uint64_t device = 0, inode = 0;
    if (S_ISREG(st.st_mode)) identity_of(fd_, path, st, device, inode);
    if (!S_ISREG(st.st_mode) || device != device_ || inode != inode_) {
      throw EdgeListError(shown_name(), 0, "was replaced by another file while the inputs were read");
    }
    if (VANDREL_SEEK(fd_, raw_offset_, SEEK_SET) < 0) {
      throw EdgeListError(shown_name(), 0, std::string("cannot read: ") + std::strerror(errno));
    }
    if (!decoder_) {
      head_ = std::string();
      make_decoder();
    }
  }
  read_ = true;
  if (!head_.empty()) take(head_);
  head_ = std::string();
  std::string_view piece;
  while (next(piece)) take(piece);
  raw_head_ = std::string();
  decoder_.reset();
  raw_.reset();
  raw_capacity_ = 0;
  ::close(fd_);
  fd_ = -1;
}

void read_in_pieces(const std::filesystem::path& path, const std::function<void(std::string_view)>& take) {
  Input(path.string()).read(take);
}

bool reads_back_whole(const std::filesystem::path& path) {
  try {
    Input in(path.string());
    const FileCoding coding = in.coding();
    if (coding == FileCoding::plain && in.raw_size() > 0) {
      // Nothing to check but its end: the last byte alone is read.
      const int fd = VANDREL_OPEN_PATH(path);
      if (fd < 0) return false;
      char last = 0;
      const bool ok = VANDREL_SEEK(fd, -1, SEEK_END) >= 0 && ::read(fd, &last, 1) == 1;
      ::close(fd);
      return ok && last == '\n';
    }
    char last = 0;
    std::uint64_t bytes = 0;
    in.read([&](std::string_view piece) {
      bytes += piece.size();
      last = piece.back();
    });
    return bytes > 0 && last == '\n';
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vandrel::analysis

namespace vandrel::analysis {

bool WholeFiles::reads_back_whole(const std::filesystem::path& path) const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  const auto changed = std::filesystem::last_write_time(path, ec);
  if (ec) return false;
  const Seen now{static_cast<std::uint64_t>(size), static_cast<std::int64_t>(changed.time_since_epoch().count()), false};
  {
    std::lock_guard lock(mutex_);
    const auto it = seen_.find(path);
    if (it != seen_.end() && it->second.size == now.size && it->second.changed == now.changed) return it->second.whole;
  }
  Seen seen = now;
  seen.whole = analysis::reads_back_whole(path);
  std::lock_guard lock(mutex_);
  seen_[path] = seen;
  return seen.whole;
}

}  // namespace vandrel::analysis
