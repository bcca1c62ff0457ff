#pragma once
// Text on its way into a file, compressed or not.
//
// Formatters write text into a buffer through the same reserve/commit calls
// as BufferedFile; each full buffer is handed to gzip (zlib) or zstd and the
// compressed bytes go to the file's BufferedFile (an OutputFile's, so the
// file still appears whole under its final name or not at all).
// Uncompressed, the text goes straight into the BufferedFile's own buffer
// with no extra copy, so the bytes and the speed are those of a plain file.

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "vandrel/files/writer.hpp"

namespace vandrel {

enum class Compression { none, gz, zst };

// "" for none, ".gz", ".zst": appended to the file names.
std::string_view compression_suffix(Compression c);
// "none", "gz", "zst"; nothing for any other word.
std::optional<Compression> parse_compression(std::string_view word);

class EncodedFile {
 public:
  // Writes into `file`, which must outlive this; `shown` names the file in
  // messages about the compression. zstd compresses on `workers` threads
  // of its own (at least one, so that compressing overlaps formatting);
  // its output is the same for any number of them.
  EncodedFile(BufferedFile& file, Compression c, std::filesystem::path shown, unsigned workers = 1);
  ~EncodedFile();
  EncodedFile(const EncodedFile&) = delete;
  EncodedFile& operator=(const EncodedFile&) = delete;

  // Room for at least `n` (at most 64 KiB) more bytes of text.
  char* reserve(std::size_t n) {
    if (plain()) return file_.reserve(n);
    if (capacity_ - used_ < n) encode(false);
    return text_ + used_;
  }
  void commit(std::size_t n) noexcept {
    if (plain()) file_.commit(n);
    else used_ += n;
  }
  char* buffer_end() const noexcept { return plain() ? file_.buffer_end() : text_ + capacity_; }
  void commit_to(const char* p) noexcept {
    if (plain()) file_.commit_to(p);
    else used_ = static_cast<std::size_t>(p - text_);
  }
  void append(std::string_view s);

  // Ends the compressed stream and hands the rest to the file (which the
  // caller then commits or closes); throws FileError.
  void finish();

  // The compressor and its text buffer (kept per thread between files).
  struct Codec;

 private:
  bool plain() const noexcept { return compression_ == Compression::none; }
  // Compresses the buffered text; `finish` also ends the stream.
  void encode(bool finish);
  // Hands `text` to zstd; `finish` also ends the stream.
  void compress_zst(std::string_view text, bool finish);

  Compression compression_;
  BufferedFile& file_;
  std::unique_ptr<Codec> codec_;
  char* text_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::filesystem::path shown_;
};

}  // namespace vandrel
