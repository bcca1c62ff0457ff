/*
 * Reads a file whole and undoes gzip or zstd compression, told apart by the first bytes and not by
 * the file name. read_edge_list() peeks at the head: a plain file goes to the parser by path, a
 * compressed one is inflated in memory and parsed as text. The decoders know no file name and
 * throw std::runtime_error, which read_whole_file() turns into an EdgeListError carrying the path.
 */
#include "vandrel/analysis/read_file.hpp"

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <fstream>
#include <limits>

namespace vandrel::analysis {

namespace {

constexpr std::string_view kGzipMagic("\x1f\x8b", 2);
constexpr std::string_view kZstdMagic("\x28\xb5\x2f\xfd", 4);

// Output grows by doubling from a guess of four times the input, the usual
// ratio of an edge list; reading never re-inflates what it already has.
std::size_t first_guess(std::size_t in) { return std::max<std::size_t>(in * 4, 1 << 16); }

// inflate() moves next_in on by itself, so only avail_in is refilled each round. next_out is set
// anew because growing `out` may move its storage.
std::string gunzip(std::string_view bytes) {
  std::string out(first_guess(bytes.size()), '\0');
  std::size_t produced = 0;
  z_stream z{};
  // windowBits 15 + 16: gzip members only (the magic said so).
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::bad_alloc();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  std::size_t left = bytes.size();
  // z_stream has no destructor, so its state must be released before the throw.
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
      // A single leftover byte can't equal the two-byte magic and is refused too.
      if (std::string_view(reinterpret_cast<const char*>(z.next_in), std::min<std::size_t>(left, 2)) != kGzipMagic)
        fail("data after the end of the gzip stream");
      // The reset keeps next_in and the gzip setting, and `produced` runs on, so the next member's
      // text is appended to the last.
      inflateReset(&z);
      continue;
    }
    if (rc == Z_DATA_ERROR) fail(std::string("damaged gzip data (") + (z.msg != nullptr ? z.msg : "bad data") + ")");
    if (rc == Z_MEM_ERROR) {
      inflateEnd(&z);
      throw std::bad_alloc();
    }
    // Output always has room here, so no progress with no input left can only mean a missing end.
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
  // Input left over starts another frame; a nonzero `pending` with all input taken means output
  // may still be held inside the decoder. Starting at 1 makes even empty input go through the
  // check below.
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
  // With `ec` a failed query counts as "no directory" instead of throwing, and the open below
  // reports the trouble.
  if (std::filesystem::is_directory(path, ec)) throw EdgeListError(name, 0, "is a directory, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EdgeListError(name, 0, std::string("cannot open: ") + std::strerror(errno));
  std::string bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  // Reaching the end sets eof and fail but not bad, so only a real read error ends here. The short
  // last chunk was already kept through gcount().
  if (in.bad()) throw EdgeListError(name, 0, "read error");
  return bytes;
}

// A missing, empty or very short file yields fewer bytes and so counts as plain, which leaves
// reporting it to the parser that gets the path.
FileCoding peek_coding(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  return coding_of(std::string_view(head, static_cast<std::size_t>(in.gcount())));
}

}  // namespace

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

// Only std::runtime_error is renamed; std::bad_alloc isn't one and passes through as it is.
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

// Drops one compression suffix, then one more extension: "matrix[3].txt.gz" gives "matrix[3]",
// "a.b.txt" gives "a.b". The match is case-sensitive, so "x.txt.GZ" gives "x.txt".
std::string file_stem(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  if (name.extension() == ".gz" || name.extension() == ".zst") name = name.stem();
  return name.stem().string();
}

}  // namespace vandrel::analysis
