#include "vandrel/files/encoded_file.hpp"

#include <zlib.h>
// For zstd's shared pools of workers (ZSTD_createThreadPool), in every
// libzstd vandrel links (Debian's 1.5, shared or built static from its source).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace vandrel {

namespace {

// Text is compressed a megabyte at a time: large enough that either codec
// works at its full speed, small enough to stay in the second-level cache.
constexpr std::size_t kTextBytes = std::size_t{1} << 20;
// The most text that one reserve() may ask for.
constexpr std::size_t kMaxReserve = std::size_t{1} << 16;
// Compressed bytes go straight into the file's buffer, in whatever room it
// has (at least this); when that is full it is written out and compression
// goes on.
constexpr std::size_t kRoom = std::size_t{1} << 14;

// The fast end of both codecs. An edge list of (10^5, 10^5, 10^7) compresses
// to 26 % at zstd level 1 (5 % more than its default level 3, in 60 % of
// the time) and to 30 % at gzip level 1 (15 % more than gzip's level 6,
// in a third of the time).
constexpr int kZstdLevel = 1;
constexpr int kGzipLevel = 1;

#if ZSTD_VERSION_NUMBER >= 10407
constexpr bool kSharedPools = true;
// One pool of zstd's workers per size for the whole process, shared by the
// streams of every thread: a file being ended (its last jobs waited for)
// gets every worker that the other files, still being formatted, leave
// idle, where a pool of its own would leave those cores unused. Each
// stream asks for as many workers as its pool has: zstd resizes the pool a
// stream refers to to the stream's worker count, which must not change a
// pool that other streams share. The pools are never freed: the streams
// kept for the next file by each thread, the main thread's included, refer
// to them until the process ends.
ZSTD_threadPool* shared_pool(unsigned workers) {
  static std::mutex m;
  static auto* pools = new std::map<unsigned, ZSTD_threadPool*>;
  const std::lock_guard lock(m);
  ZSTD_threadPool*& pool = (*pools)[workers];
  if (pool == nullptr) pool = ZSTD_createThreadPool(workers);
  if (pool == nullptr) throw std::bad_alloc();
  return pool;
}
#else
constexpr bool kSharedPools = false;
#endif

}  // namespace

std::string_view compression_suffix(Compression c) {
  switch (c) {
    case Compression::gz: return ".gz";
    case Compression::zst: return ".zst";
    case Compression::none: break;
  }
  return "";
}

std::optional<Compression> parse_compression(std::string_view word) {
  if (word == "none") return Compression::none;
  if (word == "gz") return Compression::gz;
  if (word == "zst") return Compression::zst;
  return std::nullopt;
}

// The compressor's state and the text buffer. One per thread is kept for
// the next file (reset, not rebuilt), so a run of many small files does
// not pay for setting up the codec's tables each time.
struct EncodedFile::Codec {
  Compression kind;
  std::unique_ptr<char[]> text{new char[kTextBytes]};
  z_stream gz{};
  // The gzip header names the system that wrote the file; zlib puts in its
  // own (Unix, or Windows where it was built for Windows). Unix (3) on every
  // system, so that a seed gives the same .gz bytes everywhere.
  gz_header header{};
  ZSTD_CCtx* zst = nullptr;
  // The shared pool `zst` compresses on (nothing: a pool of its own).
  void* pool = nullptr;
  bool started = false;

  explicit Codec(Compression c) : kind(c) {
    if (kind == Compression::gz) {
      // windowBits 15 + 16: a gzip header and trailer, as gzip itself writes.
      if (deflateInit2(&gz, kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
      header.os = 3;
    } else {
      zst = ZSTD_createCCtx();
      if (zst == nullptr) throw std::bad_alloc();
    }
  }
  ~Codec() {
    if (kind == Compression::gz) deflateEnd(&gz);
    else ZSTD_freeCCtx(zst);
  }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Sets up a new stream for the file `shown`, its settings each checked: a
  // library that refuses one would write other bytes (a libzstd without
  // threads lays out its frames otherwise), so that is an error, never
  // ignored.
  void start(const std::filesystem::path& shown, unsigned workers) {
    const auto refused = [&](const std::string& what) {
      return FileError("cannot write \"" + shown.string() + "\": " + what);
    };
    if (kind == Compression::gz) {
      if (started && deflateReset(&gz) != Z_OK) throw refused("gzip refused to start a new stream");
      if (deflateSetHeader(&gz, &header) != Z_OK) throw refused("gzip refused its header");
    } else {
      const auto check = [&](std::size_t rc, const char* setting, int value) {
        if (ZSTD_isError(rc)) {
          throw refused("zstd refused " + std::string(setting) + " = " + std::to_string(value) + " (" +
                        ZSTD_getErrorName(rc) + ")");
        }
      };
      // zstd's multithreaded mode cuts the stream into the same jobs for
      // any number of workers, so the bytes do not depend on it (tests
      // check this); one worker at least, so that the compression runs
      // beside the formatting, and so that every stream has that layout;
      // at most 64, the most that every platform's libzstd takes.
      const int n = static_cast<int>(std::min(std::max(1u, workers), 64u));
#if ZSTD_VERSION_NUMBER >= 10407
      if (kSharedPools) {
        ZSTD_threadPool* const p = shared_pool(static_cast<unsigned>(n));
        if (p != pool && started) {
          // A stream keeps the pool it first compressed on: another one
          // takes a context of its own.
          ZSTD_freeCCtx(zst);
          zst = ZSTD_createCCtx();
          if (zst == nullptr) throw std::bad_alloc();
          started = false;
          pool = nullptr;
        }
        if (started) check(ZSTD_CCtx_reset(zst, ZSTD_reset_session_only), "a new stream", 0);
        if (p != pool) check(ZSTD_CCtx_refThreadPool(zst, p), "ZSTD_CCtx_refThreadPool", n);
        pool = p;
      }
#endif
      if (!kSharedPools && started) check(ZSTD_CCtx_reset(zst, ZSTD_reset_session_only), "a new stream", 0);
      check(ZSTD_CCtx_setParameter(zst, ZSTD_c_compressionLevel, kZstdLevel), "ZSTD_c_compressionLevel", kZstdLevel);
      check(ZSTD_CCtx_setParameter(zst, ZSTD_c_checksumFlag, 1), "ZSTD_c_checksumFlag", 1);
      check(ZSTD_CCtx_setParameter(zst, ZSTD_c_nbWorkers, n), "ZSTD_c_nbWorkers", n);
    }
    started = true;
  }
};

namespace {

struct SpareCodecs {
  std::unique_ptr<EncodedFile::Codec> gz, zst;
  std::unique_ptr<EncodedFile::Codec>& slot(Compression c) { return c == Compression::gz ? gz : zst; }
};
thread_local SpareCodecs spare;

}  // namespace

EncodedFile::EncodedFile(BufferedFile& file, Compression c, std::filesystem::path shown, unsigned workers)
    : compression_(c), file_(file), shown_(std::move(shown)) {
  if (plain()) return;
  auto& slot = spare.slot(c);
  codec_ = slot ? std::move(slot) : std::make_unique<Codec>(c);
  codec_->start(shown_, workers);
  text_ = codec_->text.get();
  capacity_ = kTextBytes;
}

EncodedFile::~EncodedFile() {
  if (codec_) spare.slot(compression_) = std::move(codec_);
}

void EncodedFile::append(std::string_view s) {
  // Long text (a replicate's csv rows, 150 MB at 10^7 links) goes to zstd
  // from where it is, without the copy into the text buffer: its
  // multithreaded mode copies the input into jobs that it cuts at the same
  // offsets of the stream however the input is handed over, so the bytes
  // are the same. The last bytes are still buffered, so that the stream
  // ends, as it always has, on a call that brings text of its own: a job
  // that a call without the end fills is not the frame's last one, while
  // the same job completed by the ending call is.
  if (compression_ == Compression::zst && s.size() > kTextBytes) {
    const std::string_view head = s.substr(0, s.size() - kMaxReserve);
    if (used_ > 0) encode(false);
    compress_zst(head, false);
    s.remove_prefix(head.size());
  }
  while (!s.empty()) {
    const std::size_t n = std::min(s.size(), kMaxReserve);
    std::memcpy(reserve(n), s.data(), n);
    commit(n);
    s.remove_prefix(n);
  }
}

void EncodedFile::encode(bool finish) {
  Codec& c = *codec_;
  if (c.kind == Compression::gz) {
    c.gz.next_in = reinterpret_cast<Bytef*>(text_);
    c.gz.avail_in = static_cast<uInt>(used_);
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      char* out = file_.reserve(kRoom);
      const auto room = static_cast<uInt>(file_.buffer_end() - out);
      c.gz.next_out = reinterpret_cast<Bytef*>(out);
      c.gz.avail_out = room;
      const int rc = deflate(&c.gz, flush);
      if (rc == Z_STREAM_ERROR) throw FileError("cannot write \"" + shown_.string() + "\": gzip compression failed");
      file_.commit(room - c.gz.avail_out);
      if (finish ? rc == Z_STREAM_END : (c.gz.avail_in == 0 && c.gz.avail_out != 0)) break;
    }
  } else {
    compress_zst({text_, used_}, finish);
  }
  used_ = 0;
}

void EncodedFile::compress_zst(std::string_view text, bool finish) {
  ZSTD_inBuffer in{text.data(), text.size(), 0};
  const ZSTD_EndDirective mode = finish ? ZSTD_e_end : ZSTD_e_continue;
  std::size_t before = 0;
  for (;;) {
    char* out = file_.reserve(kRoom);
    ZSTD_outBuffer o{out, static_cast<std::size_t>(file_.buffer_end() - out), 0};
    const std::size_t left = ZSTD_compressStream2(codec_->zst, &o, &in, mode);
    if (ZSTD_isError(left)) {
      throw FileError("cannot write \"" + shown_.string() + "\": zstd compression failed: " +
                      ZSTD_getErrorName(left));
    }
    file_.commit(o.pos);
    if (finish ? left == 0 : in.pos == in.size) break;
    // With a shared pool, a stream whose jobs are all written out may find
    // every worker busy with other files' jobs: zstd then returns at once
    // without progress, and the core is left to those workers.
    if (o.pos == 0 && in.pos == before) std::this_thread::yield();
    before = in.pos;
  }
}

void EncodedFile::finish() {
  if (!plain()) encode(true);
}

}  // namespace vandrel
