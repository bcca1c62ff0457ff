#include "vandrel/files/formats.hpp"

#include "vandrel/files/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace vandrel {

namespace {

// Room for one line: a prefix of at most 32 bytes (copied whole), a 10-digit
// node number and the line feed.
constexpr std::size_t kPrefixBytes = 32;
constexpr std::size_t kLineRoom = kPrefixBytes + 16;

// One line per link: the customer's prefix, formatted once per customer by
// `make_prefix(i, buffer)` (which returns its length), then the partner's
// node number and a line feed. Returns the number of lines.
template <class Out, class MakePrefix>
std::int64_t link_lines(const Replicate& net, Out& out, MakePrefix make_prefix, std::int32_t first = 1,
                        std::int32_t last = -1) {
  if (last < 0) last = net.P;
  for (std::int32_t i = first; i <= last; ++i) {
    const auto begin = static_cast<std::size_t>(net.offsets[static_cast<std::size_t>(i) - 1]);
    const auto end = static_cast<std::size_t>(net.offsets[static_cast<std::size_t>(i)]);
    if (begin == end) continue;
    char prefix[kPrefixBytes] = {};
    const std::size_t prefix_len = make_prefix(i, prefix);
    // The write pointer stays in a register; the buffer is told at the end
    // of the customer or when it must be emptied.
    char* p = out.reserve(kLineRoom);
    const char* stop = out.buffer_end() - kLineRoom;
    for (std::size_t k = begin; k < end; ++k) {
      if (p > stop) {
        out.commit_to(p);
        p = out.reserve(kLineRoom);
        stop = out.buffer_end() - kLineRoom;
      }
      std::memcpy(p, prefix, kPrefixBytes);
      p = std::to_chars(p + prefix_len, p + kLineRoom, net.partners[k]).ptr;
      *p++ = '\n';
    }
    out.commit_to(p);
  }
  return net.offsets.empty() ? 0 : net.offsets.back();
}

char* put(char* p, std::int64_t n) { return std::to_chars(p, p + 20, n).ptr; }

// Text in memory through the same calls as EncodedFile.
class TextOut {
 public:
  // `expected`: the text's size, or a bound of it, so that it needs no copy
  // on its way (a replicate's rows are 150 MB at 10^7 links). `reuse`: a
  // buffer of earlier text, whose memory is taken over.
  explicit TextOut(std::size_t expected = 0, Text reuse = {}) : text_(std::move(reuse)) {
    text_.clear();
    text_.resize(expected);
  }
  char* reserve(std::size_t n) {
    if (text_.size() - used_ < n) text_.resize(std::max(text_.size() * 2, used_ + n + (std::size_t{1} << 16)));
    return text_.data() + used_;
  }
  char* buffer_end() { return text_.data() + text_.size(); }
  void commit_to(const char* p) { used_ = static_cast<std::size_t>(p - text_.data()); }
  Text take() {
    text_.resize(used_);
    return std::move(text_);
  }

 private:
  Text text_;
  std::size_t used_ = 0;
};

std::size_t csv_prefix(std::int32_t r, std::int32_t i, char* b) {
  char* p = put(b, r);
  *p++ = ',';
  p = put(p, i);
  *p++ = ',';
  return static_cast<std::size_t>(p - b);
}

}  // namespace

std::int64_t write_edges_text(const Replicate& net, EncodedFile& out) {
  out.append("P  A\n");
  return link_lines(net, out, [](std::int32_t i, char* b) {
    char* p = put(b, i);
    std::memcpy(p, "   ", 3);
    return static_cast<std::size_t>(p + 3 - b);
  });
}

void write_csv_header(EncodedFile& out) { out.append("replicate,customer,supplier\n"); }

void write_csv_rows(const Replicate& net, EncodedFile& out) {
  link_lines(net, out, [r = net.r](std::int32_t i, char* b) { return csv_prefix(r, i, b); });
}

std::size_t csv_row_bytes_at_most(std::int32_t r, std::int32_t P, std::int32_t A) {
  // "r,customer,supplier\n" with the widest numbers of the network.
  return static_cast<std::size_t>(decimal_width(r) + decimal_width(P) + decimal_width(std::int64_t{P} + A) + 3);
}

Text csv_rows_text(const Replicate& net, std::int32_t first, std::int32_t last, Text reuse) {
  const auto links = static_cast<std::size_t>(net.offsets[static_cast<std::size_t>(last)] -
                                              net.offsets[static_cast<std::size_t>(first) - 1]);
  // The room of the last line's reserve() comes on top of the bound.
  TextOut out(links * csv_row_bytes_at_most(net.r, net.P, net.A) + kLineRoom, std::move(reuse));
  link_lines(net, out, [r = net.r](std::int32_t i, char* b) { return csv_prefix(r, i, b); }, first, last);
  return out.take();
}

std::optional<std::string> refuse_matrix_size(std::int32_t P, std::int32_t A) {
  const std::int64_t cells = std::int64_t{P} * A;
  if (cells <= kMaxMatrixCells) return std::nullopt;
  return "--format matrix writes every one of the P x A = " + std::to_string(cells) +
         " cells of each replicate (at least " + std::to_string(cells * 2 / 1000000) +
         " MB of text per file, and as much again in memory to load it), whatever the number of links; it is "
         "made for at most " + std::to_string(kMaxMatrixCells) +
         " cells. Use --format edges or --format csv, which grow with the links";
}

void write_incidence_csv(const Replicate& net, EncodedFile& out) {
  // The header row: the empty corner cell, then the suppliers.
  for (std::int32_t s = 1; s <= net.A; ++s) {
    char* p = out.reserve(16);
    *p++ = ',';
    out.commit_to(put(p, std::int64_t{net.P} + s));
  }
  out.append("\n");
  // One customer's counts at a time, cleared again after its row.
  thread_local std::vector<std::int32_t> counts;
  counts.assign(static_cast<std::size_t>(net.A) + 1, 0);
  constexpr std::size_t kCellRoom = 12;  // ',' and up to 10 digits, or the line feed
  constexpr std::size_t kBlock = 1024;   // cells formatted between two checks of the room
  for (std::int32_t i = 1; i <= net.P; ++i) {
    const auto begin = static_cast<std::size_t>(net.offsets[static_cast<std::size_t>(i) - 1]);
    const auto end = static_cast<std::size_t>(net.offsets[static_cast<std::size_t>(i)]);
    for (std::size_t k = begin; k < end; ++k) ++counts[static_cast<std::size_t>(net.partners[k] - net.P)];
    char* p = out.reserve(16);
    out.commit_to(put(p, i));
    for (std::int32_t s = 1; s <= net.A;) {
      const auto stop = static_cast<std::int32_t>(std::min<std::int64_t>(net.A, std::int64_t{s} + std::int64_t{kBlock} - 1));
      p = out.reserve(kBlock * kCellRoom);
      for (; s <= stop; ++s) {
        const std::int32_t c = counts[static_cast<std::size_t>(s)];
        *p++ = ',';
        if (c == 0) *p++ = '0';
        else p = put(p, c);
      }
      out.commit_to(p);
    }
    out.append("\n");
    for (std::size_t k = begin; k < end; ++k) counts[static_cast<std::size_t>(net.partners[k] - net.P)] = 0;
  }
}

std::int64_t write_replicate_file(const Replicate& rep, Format format, Compression compression, BufferedFile& file,
                                  const std::filesystem::path& shown, unsigned workers) {
  if (format == Format::edges && compression == Compression::none) return write_edge_list(rep, file);
  EncodedFile out(file, compression, shown, workers);
  if (format == Format::edges) {
    write_edges_text(rep, out);
  } else {
    write_incidence_csv(rep, out);
  }
  out.finish();
  return rep.offsets.empty() ? 0 : rep.offsets.back();
}

}  // namespace vandrel
