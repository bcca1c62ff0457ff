// Edge-list files: the bytes of a replicate's network, and the sink that
// writes one file per replicate.

#include "vandrel/files/writer.hpp"


#include <bit>
#include <charconv>
#include <cstring>
#include <ostream>
#include <vector>

#include "vandrel/files/buffered_file.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel {

std::string matrix_file_name(std::int32_t r) {
  std::string name = "matrix[";
  name.append(std::to_string(r)).append("].txt");
  return name;
}

std::string partial_file_name(std::int32_t r) { return partial_name_for(matrix_file_name(r)); }

namespace {

// The decimal text of every supplier's node number, left-aligned in one
// 8-byte word each (so a number has at most 7 digits): a link line is then
// short fixed-size copies instead of a number conversion. Used while the table stays in the second-level cache
// (A up to 32768, 256 KiB); past that a miss costs more than computing the
// digits from two groups of four (see FourDigits). Built once per thread for the sizes at hand (a
// run has one P and one A).
class SupplierDigits {
 public:
  static constexpr std::int64_t kMaxNode = 9999999;
  static constexpr std::int32_t kMaxSuppliers = 1 << 15;

  bool prepare(std::int32_t P, std::int32_t A) {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (A > kMaxSuppliers || std::int64_t{P} + A > kMaxNode) return false;
    if (P == P_ && A == A_) return true;
    P_ = P;
    A_ = A;
    words_.assign(static_cast<std::size_t>(A), 0);
    for (std::int32_t s = 1; s <= A; ++s) {
      char text[8] = {};
      std::to_chars(text, text + 7, P + s);
      std::memcpy(&words_[static_cast<std::size_t>(s - 1)], text, 8);
    }
    return true;
  }
  // Supplier s's word is words()[s - 1].
  const std::uint64_t* words() const noexcept { return words_.data(); }

 private:
  std::int32_t P_ = -1, A_ = -1;
  std::vector<std::uint64_t> words_;
};

// The 8 decimal digits of n < 10^8, leading zeros included, as the bytes
// of one little-endian word (most significant digit first in memory): the
// two groups of four from a table of the 10^4 groups "0000" .. "9999"
// (40 KB, which stays in the nearer caches however many suppliers there
// are; a table of whole numbers would not past some 30000 suppliers).
class FourDigits {
 public:
  FourDigits() {
    for (std::uint32_t k = 0; k < 10000; ++k) {
      const char text[4] = {static_cast<char>('0' + k / 1000), static_cast<char>('0' + k / 100 % 10),
                            static_cast<char>('0' + k / 10 % 10), static_cast<char>('0' + k % 10)};
      std::memcpy(&groups_[k], text, 4);
    }
  }
  std::uint64_t word(std::uint32_t n) const noexcept {
    return groups_[n / 10000] | (std::uint64_t{groups_[n % 10000]} << 32);
  }

 private:
  std::uint32_t groups_[10000];
};

// Digits of n, at least `d` (the digits of the smallest number it can be:
// the suppliers' numbers span one or two lengths, so this loop rarely turns).
inline std::size_t decimal_digits(std::uint32_t n, std::size_t d = 1) noexcept {
  static constexpr std::uint32_t kPowers[] = {10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  while (d < 10 && n >= kPowers[d - 1]) ++d;
  return d;
}

const FourDigits groups;

// One customer's lines "prefix" + supplier digits + line feed, with
// digits(n, d) the supplier's digits left-aligned in a word (d of them).
// The write pointer lives in a register; the buffer is only told at the end
// or when it has to be flushed. What the loop reads is in locals or
// arguments: its byte stores could otherwise alias them and force a reload
// at every line.
template <class Digits>
void write_lines(BufferedFile& file, const char (&prefix)[16], std::size_t prefix_len, const std::int32_t* link,
                 std::int64_t degree, std::size_t fewest_digits, Digits digits) {
  constexpr std::size_t kRoom = 32;  // a line of at most 16 + 8 bytes, written in whole words
  char* out = file.reserve(kRoom);
  const char* stop = file.buffer_end() - kRoom;
  for (std::int64_t k = 1; k <= degree; ++k) {
    if (out > stop) {
      file.commit_to(out);
      out = file.reserve(kRoom);
      stop = file.buffer_end() - kRoom;
    }
    const auto n = static_cast<std::uint32_t>(link[k]);
    const std::size_t d = decimal_digits(n, fewest_digits);
    const std::uint64_t w = digits(n, d);
    std::memcpy(out, prefix, sizeof prefix);
    out += prefix_len;
    std::memcpy(out, &w, sizeof w);
    out[d] = '\n';
    out += d + 1;
  }
  file.commit_to(out);
}

}  // namespace

std::int64_t write_edge_list(const Replicate& rep, BufferedFile& file) {
  file.append("P  A\n");
  // Longest line: two 10-digit numbers, three spaces and the line feed; the
  // fast paths copy whole 16-byte slots and need that much slack.
  constexpr std::size_t kLongestLine = 10 + 3 + 10 + 1;
  thread_local SupplierDigits digits;
  const bool table = digits.prepare(rep.P, rep.A);
  // Node numbers below 10^8: two groups of four digits from FourDigits.
  const bool computed = !table && std::endian::native == std::endian::little &&
                        std::int64_t{rep.P} + rep.A < 100000000;
  const std::uint64_t* const words = table ? digits.words() : nullptr;
  const std::uint32_t first_supplier = static_cast<std::uint32_t>(rep.P) + 1;
  const std::size_t fewest_digits = decimal_digits(static_cast<std::uint32_t>(rep.P) + 1);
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
      write_lines(file, prefix, prefix_len, link, degree, fewest_digits,
                  [words, first_supplier](std::uint32_t n, std::size_t) { return words[n - first_supplier]; });
    } else if (computed) {
      write_lines(file, prefix, prefix_len, link, degree, fewest_digits,
                  [](std::uint32_t n, std::size_t d) { return groups.word(n) >> (8 * (8 - d)); });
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
  OutputFile file(path);
  const std::int64_t lines = write_edge_list(rep, file.out());
  file.commit();
  return lines;
}

}  // namespace vandrel
