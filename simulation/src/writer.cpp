// Edge-list files: the bytes of a replicate's network, and the sink that
// writes one file per replicate.

#include "vandrel/simulation/writer.hpp"

#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <ostream>
#include <vector>

#include "vandrel/simulation/buffered_file.hpp"

namespace vandrel {

std::string matrix_file_name(std::int32_t r) {
  std::string name = "matrix[";
  name.append(std::to_string(r)).append("].txt");
  return name;
}

std::string partial_file_name(std::int32_t r) { return partial_name_for(matrix_file_name(r)); }

namespace {

// The decimal text of every supplier's node number followed by the line
// feed, left-aligned in one 8-byte word each (so a number has at most 7
// digits): a link line is then two short fixed-size copies instead of a
// number conversion, and the table of 4000 suppliers fits the first-level
// cache. Built once per thread for the sizes at hand (a run has one P and
// one A).
class SupplierDigits {
 public:
  static constexpr std::int64_t kMaxNode = 9999999;
  // Beyond this many suppliers the table would outgrow the caches it is
  // meant to live in; numbers are then converted one by one.
  static constexpr std::int32_t kMaxSuppliers = 1 << 20;

  bool prepare(std::int32_t P, std::int32_t A) {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (A > kMaxSuppliers || std::int64_t{P} + A > kMaxNode) return false;
    if (P == P_ && A == A_) return true;
    P_ = P;
    A_ = A;
    words_.assign(static_cast<std::size_t>(A), 0);
    for (std::int32_t s = 1; s <= A; ++s) {
      char text[8] = {};
      char* end = std::to_chars(text, text + 7, P + s).ptr;
      *end = '\n';
      std::memcpy(&words_[static_cast<std::size_t>(s - 1)], text, 8);
    }
    return true;
  }
  std::uint64_t word(std::int32_t node) const { return words_[static_cast<std::size_t>(node - P_ - 1)]; }
  // Bytes up to and including the line feed: the first byte equal to '\n'
  // (the digits before it never are, the zeros after it never are).
  static std::size_t length(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u, lf = 0x0A0A0A0A0A0A0A0Au, high = 0x8080808080808080u;
    const std::uint64_t x = w ^ lf;
    const std::uint64_t zero = (x - ones) & ~x & high;  // lowest set bit marks the first zero byte exactly
    return static_cast<std::size_t>(std::countr_zero(zero) / 8 + 1);
  }

 private:
  std::int32_t P_ = -1, A_ = -1;
  std::vector<std::uint64_t> words_;
};

}  // namespace

std::int64_t write_edge_list(const Replicate& rep, BufferedFile& file) {
  file.append("P  A\n");
  // Longest line: two 10-digit numbers, three spaces and the line feed; the
  // fast path copies whole 16-byte slots and needs that much slack.
  constexpr std::size_t kLongestLine = 10 + 3 + 10 + 1;
  constexpr std::size_t kRoom = 32;
  thread_local SupplierDigits digits;
  const bool table = digits.prepare(rep.P, rep.A);
  std::int64_t lines = 0;
  for (std::int32_t i = 1; i <= rep.P; ++i) {
    const auto first = static_cast<std::size_t>(rep.offsets[static_cast<std::size_t>(i) - 1]);
    const auto degree = static_cast<std::int64_t>(rep.offsets[static_cast<std::size_t>(i)]) - static_cast<std::int64_t>(first);
    if (degree <= 0) continue;
    // link[1] .. link[degree], as the model numbers a customer's entries.
    const std::int32_t* const link = rep.partners.data() + first - 1;
    // The customer's own number is the same on each of its lines: format it once.
    char prefix[16] = {};
    char* pe = std::to_chars(prefix, prefix + sizeof prefix, i).ptr;
    std::memcpy(pe, "   ", 3);
    pe += 3;
    const std::size_t prefix_len = static_cast<std::size_t>(pe - prefix);
    if (table) {
      // The write pointer lives in a register; the buffer is only told at
      // the end of the customer or when it has to be flushed.
      char* out = file.reserve(kRoom);
      const char* stop = file.buffer_end() - kRoom;
      for (std::int64_t k = 1; k <= degree; ++k) {
        if (out > stop) {
          file.commit_to(out);
          out = file.reserve(kRoom);
          stop = file.buffer_end() - kRoom;
        }
        const std::uint64_t w = digits.word(link[k]);
        std::memcpy(out, prefix, sizeof prefix);
        std::memcpy(out + prefix_len, &w, sizeof w);
        out += prefix_len + SupplierDigits::length(w);
      }
      file.commit_to(out);
    } else {
      for (std::int64_t k = 1; k <= degree; ++k) {
        char* out = file.reserve(kLongestLine);
        std::memcpy(out, prefix, prefix_len);
        char* end = std::to_chars(out + prefix_len, out + kLongestLine, link[k]).ptr;
        *end++ = '\n';
        file.commit(static_cast<std::size_t>(end - out));
      }
    }
    lines += degree;
  }
  return lines;
}

std::int64_t write_edge_list_file(const Replicate& rep, const std::filesystem::path& path) {
  const std::filesystem::path partial = path.parent_path() / partial_name_for(path.filename().string());
  std::int64_t lines = 0;
  try {
    BufferedFile file(partial, path);
    lines = write_edge_list(rep, file);
    file.close();
  } catch (...) {
    ::unlink(partial.c_str());
    throw;
  }
  commit_file(partial, path);
  return lines;
}

}  // namespace vandrel
