#include "vandrel/files/read_file.hpp"

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

namespace vandrel::analysis {

namespace {

constexpr std::string_view kGzipMagic("\x1f\x8b", 2);
constexpr std::string_view kZstdMagic("\x28\xb5\x2f\xfd", 4);

// Output grows by doubling from a guess of four times the input, the usual
// ratio of an edge list; reading never re-inflates what it already has.
std::size_t first_guess(std::size_t in) { return std::max<std::size_t>(in * 4, 1 << 16); }

std::string gunzip(std::string_view bytes) {
  std::string out(first_guess(bytes.size()), '\0');
  std::size_t produced = 0;
  z_stream z{};
  // windowBits 15 + 16: gzip members only (the magic said so).
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::bad_alloc();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  std::size_t left = bytes.size();
  auto fail = [&](const std::string& why) {
    inflateEnd(&z);
    throw std::runtime_error(why);
  };
  for (;;) {
    if (produced == out.size()) out.resize(out.size() * 2);
    // zlib counts in 32 bits: feed and drain at most 1 GiB at a time.
    const auto in_now = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    const auto out_now = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
    z.avail_in = in_now;
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = out_now;
    const int rc = inflate(&z, Z_NO_FLUSH);
    left -= in_now - z.avail_in;
    produced += out_now - z.avail_out;
    if (rc == Z_STREAM_END) {
      // gzip allows members one after another (gzip -c a >> b): read on.
      if (left == 0) break;
      if (std::string_view(reinterpret_cast<const char*>(z.next_in), std::min<std::size_t>(left, 2)) != kGzipMagic)
        fail("data after the end of the gzip stream");
      inflateReset(&z);
      continue;
    }
    if (rc == Z_DATA_ERROR) fail(std::string("damaged gzip data (") + (z.msg != nullptr ? z.msg : "bad data") + ")");
    if (rc == Z_MEM_ERROR) {
      inflateEnd(&z);
      throw std::bad_alloc();
    }
    if (rc == Z_BUF_ERROR && left == 0) fail("the gzip stream is cut short (the file is incomplete)");
  }
  inflateEnd(&z);
  out.resize(produced);
  return out;
}

std::string unzstd(std::string_view bytes) {
  std::string out(first_guess(bytes.size()), '\0');
  ZSTD_DCtx* d = ZSTD_createDCtx();
  if (d == nullptr) throw std::bad_alloc();
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  std::size_t produced = 0;
  std::size_t pending = 1;  // zstd's hint: 0 once a frame has ended exactly
  while (in.pos < in.size || pending != 0) {
    if (produced == out.size()) out.resize(out.size() * 2);
    ZSTD_outBuffer o{out.data() + produced, out.size() - produced, 0};
    const std::size_t before = in.pos;
    pending = ZSTD_decompressStream(d, &o, &in);
    produced += o.pos;
    if (ZSTD_isError(pending)) {
      const std::string why = ZSTD_getErrorName(pending);
      ZSTD_freeDCtx(d);
      throw std::runtime_error("damaged zstd data (" + why + ")");
    }
    // No input taken and no output made although output had room: the
    // input ended inside a frame.
    if (in.pos == in.size && pending != 0 && o.pos == 0 && before == in.pos) {
      ZSTD_freeDCtx(d);
      throw std::runtime_error("the zstd stream is cut short (the file is incomplete)");
    }
  }
  ZSTD_freeDCtx(d);
  out.resize(produced);
  return out;
}

std::string read_raw(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw EdgeListError(name, 0, "is a directory, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EdgeListError(name, 0, std::string("cannot open: ") + std::strerror(errno));
  std::string bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw EdgeListError(name, 0, "read error");
  return bytes;
}

FileCoding peek_coding(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  return coding_of(std::string_view(head, static_cast<std::size_t>(in.gcount())));
}

// A compressed stream that is damaged or cut short.
class StreamDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decompresses as the bytes arrive: gzip members or zstd frames one after
// another read as one stream, and a stream cut short is an error.
class PieceDecoder {
 public:
  PieceDecoder(FileCoding coding, const std::function<void(std::string_view)>& take)
      : coding_(coding), take_(take), out_(new char[kOut]) {
    if (coding_ == FileCoding::gzip) {
      if (inflateInit2(&z_, 15 + 16) != Z_OK) throw std::bad_alloc();
    } else if (coding_ == FileCoding::zstd) {
      d_ = ZSTD_createDCtx();
      if (d_ == nullptr) throw std::bad_alloc();
    }
  }
  ~PieceDecoder() {
    if (coding_ == FileCoding::gzip) inflateEnd(&z_);
    if (d_ != nullptr) ZSTD_freeDCtx(d_);
  }
  PieceDecoder(const PieceDecoder&) = delete;
  PieceDecoder& operator=(const PieceDecoder&) = delete;

  void feed(std::string_view in) {
    if (coding_ == FileCoding::plain) {
      if (!in.empty()) take_(in);
    } else if (coding_ == FileCoding::gzip) {
      feed_gzip(in);
    } else {
      feed_zstd(in);
    }
  }
  void finish() {
    if (coding_ == FileCoding::gzip && !ended_) throw StreamDamaged("the gzip stream is cut short (the file is incomplete)");
    if (coding_ == FileCoding::zstd && pending_ != 0) {
      throw StreamDamaged("the zstd stream is cut short (the file is incomplete)");
    }
  }

 private:
  static constexpr std::size_t kOut = std::size_t{1} << 18;

  void feed_gzip(std::string_view in) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    while (z_.avail_in > 0) {
      if (ended_) {
        // gzip allows members one after another (gzip -c a >> b): read on.
        if (z_.next_in[0] != 0x1f) throw StreamDamaged("data after the end of the gzip stream");
        inflateReset(&z_);
        ended_ = false;
      }
      z_.next_out = reinterpret_cast<Bytef*>(out_.get());
      z_.avail_out = kOut;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
        throw StreamDamaged(std::string("damaged gzip data (") + (z_.msg != nullptr ? z_.msg : "bad data") + ")");
      }
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      const std::size_t made = kOut - z_.avail_out;
      if (made > 0) take_(std::string_view(out_.get(), made));
      if (rc == Z_STREAM_END) ended_ = true;
      else if (rc == Z_BUF_ERROR && made == 0) break;  // needs more input
    }
  }

  void feed_zstd(std::string_view in) {
    ZSTD_inBuffer b{in.data(), in.size(), 0};
    while (b.pos < b.size) {
      ZSTD_outBuffer o{out_.get(), kOut, 0};
      pending_ = ZSTD_decompressStream(d_, &o, &b);
      if (ZSTD_isError(pending_)) throw StreamDamaged(std::string("damaged zstd data (") + ZSTD_getErrorName(pending_) + ")");
      if (o.pos > 0) take_(std::string_view(out_.get(), o.pos));
    }
    // What the decoder still holds once the input is taken.
    for (;;) {
      ZSTD_outBuffer o{out_.get(), kOut, 0};
      ZSTD_inBuffer none{nullptr, 0, 0};
      if (pending_ == 0) break;
      const std::size_t left = ZSTD_decompressStream(d_, &o, &none);
      if (ZSTD_isError(left)) throw StreamDamaged(std::string("damaged zstd data (") + ZSTD_getErrorName(left) + ")");
      if (o.pos > 0) take_(std::string_view(out_.get(), o.pos));
      pending_ = left;
      if (o.pos < kOut) break;
    }
  }

  FileCoding coding_;
  const std::function<void(std::string_view)>& take_;
  std::unique_ptr<char[]> out_;
  z_stream z_{};
  bool ended_ = false;
  ZSTD_DCtx* d_ = nullptr;
  std::size_t pending_ = 0;  // zstd's hint: 0 once a frame has ended exactly
};

}  // namespace

void read_in_pieces(const std::filesystem::path& path, const std::function<void(std::string_view)>& take) {
  const std::string name = path.string();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw EdgeListError(name, 0, "is a directory, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EdgeListError(name, 0, std::string("cannot open: ") + std::strerror(errno));
  std::unique_ptr<char[]> chunk(new char[std::size_t{1} << 17]);
  std::optional<PieceDecoder> decoder;
  try {
    while (in.read(chunk.get(), std::size_t{1} << 17) || in.gcount() > 0) {
      const std::string_view bytes(chunk.get(), static_cast<std::size_t>(in.gcount()));
      if (!decoder) decoder.emplace(coding_of(bytes), take);
      decoder->feed(bytes);
    }
    if (in.bad()) throw EdgeListError(name, 0, "read error");
    if (decoder) decoder->finish();
  } catch (const StreamDamaged& e) {
    throw EdgeListError(name, 0, e.what());
  }
}

FileCoding coding_of(std::string_view first_bytes) {
  if (first_bytes.starts_with(kGzipMagic)) return FileCoding::gzip;
  if (first_bytes.starts_with(kZstdMagic)) return FileCoding::zstd;
  return FileCoding::plain;
}

std::string decompress(std::string_view bytes, FileCoding coding) {
  switch (coding) {
    case FileCoding::gzip: return gunzip(bytes);
    case FileCoding::zstd: return unzstd(bytes);
    case FileCoding::plain: break;
  }
  return std::string(bytes);
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::string bytes = read_raw(path);
  const FileCoding coding = coding_of(bytes);
  if (coding == FileCoding::plain) return bytes;
  try {
    return decompress(bytes, coding);
  } catch (const std::runtime_error& e) {
    throw EdgeListError(path.string(), 0, e.what());
  }
}

EdgeList read_edge_list(const std::filesystem::path& path, std::int32_t P, std::optional<std::int32_t> A) {
  if (peek_coding(path) == FileCoding::plain) return parse_edge_list(path, P, A);
  return parse_edge_list_text(read_whole_file(path), path.string(), P, A);
}

std::string file_stem(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  if (name.extension() == ".gz" || name.extension() == ".zst") name = name.stem();
  return name.stem().string();
}

}  // namespace vandrel::analysis
