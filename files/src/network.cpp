#include "vandrel/files/network.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
// Windows: files read as bytes (a text-mode read would turn CR LF into LF),
// not inherited by child processes, and opened by their wide names.
#define VANDREL_READ_FLAGS (O_RDONLY | O_BINARY | O_NOINHERIT)
#define VANDREL_OPEN_PATH(p) ::_wopen((p).c_str(), VANDREL_READ_FLAGS)
#else
#define VANDREL_READ_FLAGS (O_RDONLY | O_CLOEXEC)
#define VANDREL_OPEN_PATH(p) ::open((p).c_str(), VANDREL_READ_FLAGS)
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "network_forms.hpp"

namespace vandrel::analysis {

namespace {

constexpr std::int64_t kMaxNode = std::numeric_limits<std::int32_t>::max();
using detail::kMaxLine;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The blank-separated fields of a line, at most three of them (one more
// than a link line has is enough to report "extra column").
struct Fields {
  std::array<std::string_view, 3> field;
  std::size_t count = 0;
};

Fields fields(std::string_view line) {
  Fields out;
  std::size_t pos = 0;
  while (out.count < out.field.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos == line.size()) break;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    out.field[out.count++] = line.substr(start, pos - start);
  }
  return out;
}

// A piece of the file in single quotes, bytes outside printable ASCII as
// \xNN. Cut after 40 bytes: a line of a binary file can be the whole file.
std::string quoted(std::string_view s) {
  constexpr std::size_t kShown = 40;
  const bool cut = s.size() > kShown;
  if (cut) s = s.substr(0, kShown);
  std::string out = "'";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + (cut ? "'..." : "'");
}

// A byte that cannot stand in the header line "P  A" (blanks, the two
// letters and the CR of a CR LF).
bool foreign_to_header(char c) { return !(is_blank(c) || c == 'P' || c == 'A' || c == '\r'); }

// Small enough that a piece is still in the second-level cache when the
// parser reads it after the kernel copied it there.
// The run of digits at q, of 1 to 10 digits: its value, and where it ends;
// nullptr for no digit or more than 10 (left to the field-by-field
// reading). With 8 bytes readable, up to 8 digits are read at once: the
// first byte that is not a digit is found with one mask, and the digits
// are combined by multiplication (Lemire's eight-digit method), the
// missing leading ones counting as zeros.
inline const char* read_number(const char* q, const char* readable, std::uint64_t& value) {
  if (readable - q >= 8) {
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t a = w ^ 0x3030303030303030u;  // a digit becomes its value 0..9
      // High bit set in the first byte that is not a digit (a carry out of
      // a later byte cannot reach an earlier one).
      const std::uint64_t other = ((a + 0x7676767676767676u) | a) & 0x8080808080808080u;
      if (other != 0) {
        const int n = std::countr_zero(other) >> 3;
        if (n == 0) return nullptr;
        std::uint64_t v = a << (8 * (8 - n));
        v = v * 10 + (v >> 8);
        v = (((v & 0x000000FF000000FFu) * (100 + (std::uint64_t{1000000} << 32))) +
             (((v >> 16) & 0x000000FF000000FFu) * (1 + (std::uint64_t{10000} << 32)))) >>
            32;
        value = v;
        return q + n;
      }
    }
  }
  const char* const first = q;
  std::uint64_t v = 0;
  for (unsigned d; (d = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10; ++q) {
    if (q - first == 10) return nullptr;
    v = v * 10 + d;
  }
  if (q == first) return nullptr;
  value = v;
  return q;
}

// The line feeds of [p, end), one after the other, found 64 bytes at a time
// (16 at a time with SSE2) as a bit mask. Bytes up to `readable` may be
// read; every line of [p, end) ends in a line feed.
class LineEnds {
 public:
  LineEnds(const char* p, const char* end, const char* readable) : base_(p), end_(end), readable_(readable) {
    load();
  }
  const char* next() noexcept {
    while (mask_ == 0) {
      base_ += 64;
      load();
    }
    const int k = std::countr_zero(mask_);
    mask_ &= mask_ - 1;
    return base_ + k;
  }

 private:
  void load() noexcept {
    mask_ = 0;
    if (base_ >= end_) return;
#if defined(__SSE2__)
    if (readable_ - base_ >= 64) {
      const __m128i lf = _mm_set1_epi8('\n');
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base_ + 16 * k));
        mask_ |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))} << (16 * k);
      }
      if (end_ - base_ < 64) mask_ &= (std::uint64_t{1} << (end_ - base_)) - 1;
      return;
    }
#endif
    const auto n = static_cast<int>(std::min<std::ptrdiff_t>(64, end_ - base_));
    for (int k = 0; k < n; ++k)
      if (base_[k] == '\n') mask_ |= std::uint64_t{1} << k;
  }

  const char* base_;
  const char* const end_;
  const char* const readable_;
  std::uint64_t mask_ = 0;
};

// The text "customer<blanks>" that began the last line read, when it had
// at most 16 bytes: a customer's links are usually on consecutive lines
// that all begin with it, and one masked comparison then stands for
// reading the number again.
struct LinePrefix {
  std::uint64_t word[2] = {0, 0};
  std::uint64_t mask[2] = {0, 0};
  std::size_t length = 0;  // 0: none
  std::uint64_t customer = 0;

  // p has 16 readable bytes.
  bool matches(const char* p) const noexcept {
    std::uint64_t w[2];
    std::memcpy(w, p, 16);
    return length != 0 && (((w[0] ^ word[0]) & mask[0]) | ((w[1] ^ word[1]) & mask[1])) == 0;
  }
  void take(const char* p, const char* q, const char* readable, std::uint64_t c) noexcept {
    length = static_cast<std::size_t>(q - p);
    if (length > 16 || readable - p < 16) {
      length = 0;
      return;
    }
    std::memcpy(word, p, 16);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t bytes = std::min<std::size_t>(8, length - std::min(length, 8 * k));
      mask[k] = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
    }
    customer = c;
  }
};

// Up to 2^28 links (1 GiB) are reserved at once; a larger file grows on.
constexpr std::uint64_t kMaxReserve = std::uint64_t{1} << 28;

constexpr std::size_t kReadBytes = std::size_t{1} << 17;

}  // namespace

void check_view_offsets(const NetworkView& v) {
  if (v.P < 0 || v.A < 0) throw std::invalid_argument("network view: negative P or A");
  if (v.offsets.size() != static_cast<std::size_t>(v.P) + 1)
    throw std::invalid_argument("network view: offsets must have P + 1 entries");
  if (v.offsets[0] != 0) throw std::invalid_argument("network view: offsets[0] must be 0");
  // Branch-free passes (they vectorize): views of millions of links are
  // checked before every measure.
  bool decreasing = false;
  for (std::size_t i = 1; i < v.offsets.size(); ++i) decreasing |= v.offsets[i] < v.offsets[i - 1];
  if (decreasing) throw std::invalid_argument("network view: offsets decrease");
  if (v.offsets.back() != static_cast<std::int64_t>(v.partners.size()))
    throw std::invalid_argument("network view: offsets[P] must equal the number of partners");
}

void partner_outside_view() { throw std::invalid_argument("network view: partner outside P+1..P+A"); }

void check_view(const NetworkView& v) {
  check_view_offsets(v);
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  std::int32_t highest = std::numeric_limits<std::int32_t>::min();
  for (const std::int32_t s : v.partners) {
    lowest = std::min(lowest, s);
    highest = std::max(highest, s);
  }
  if (!v.partners.empty() && (lowest < std::int64_t{v.P} + 1 || highest > std::int64_t{v.P} + v.A))
    partner_outside_view();
}

EdgeList make_edge_list(std::int32_t P, std::int32_t A,
                        std::span<const std::pair<std::int32_t, std::int32_t>> links) {
  if (P < 0 || A < 0 || std::int64_t{P} + A > kMaxNode)
    throw std::invalid_argument("edge list: P and A must be >= 0 with P + A in the 32-bit range");
  EdgeList e;
  e.P = P;
  e.A = A;
  e.offsets.assign(static_cast<std::size_t>(P) + 1, 0);
  for (const auto& [c, s] : links) {
    if (c < 1 || c > P) throw std::invalid_argument("edge list: customer outside 1..P");
    if (std::int64_t{s} <= P || std::int64_t{s} > std::int64_t{P} + A)
      throw std::invalid_argument("edge list: supplier outside P+1..P+A");
    ++e.offsets[static_cast<std::size_t>(c)];
  }
  for (std::size_t i = 1; i < e.offsets.size(); ++i) e.offsets[i] += e.offsets[i - 1];
  // Stable counting sort by customer: each customer's links stay in the
  // order given, which is the order the model made them in.
  std::vector<std::int64_t> next(e.offsets.begin(), e.offsets.end() - 1);
  e.partners.resize(links.size());
  for (const auto& [c, s] : links)
    e.partners[static_cast<std::size_t>(next[static_cast<std::size_t>(c) - 1]++)] = s;
  return e;
}

EdgeListError::EdgeListError(std::string file, std::int64_t line, std::string problem)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + problem),
      file_(std::move(file)),
      line_(line),
      problem_(std::move(problem)) {}

EdgeListReader::EdgeListReader(std::string name, std::int32_t P, std::optional<std::int32_t> A)
    : name_(std::move(name)), P_(P), A_(A), top_(kMaxNode), max_supplier_(P) {
  if (P < 0) fail(0, "P must be 0 or more");
  if (A && *A < 0) fail(0, "A must be 0 or more");
  if (A && std::int64_t{P} + *A > kMaxNode) fail(0, "P + A is beyond the 32-bit node range");
  if (A) top_ = std::int64_t{P} + *A;
  // P comes from the caller, not the file: 8 bytes for each customer may
  // be far more than the links need. Overcommitted memory is only found
  // missing when it is touched, by the kernel's out-of-memory killer, so
  // a large P is held against the room before anything is read.
  check_memory();
}

void EdgeListReader::fail(std::int64_t line, const std::string& problem) const {
  throw EdgeListError(name_, line, problem);
}

void EdgeListReader::too_large() const {
  throw EdgeListTooLarge(name_ + ": not enough memory for its network (P = " + std::to_string(P_) + ", " +
                         std::to_string(partners_.size()) + " links read by line " + std::to_string(line_no_) +
                         ")");
}

void EdgeListReader::check_memory() const {
  // Out of customer order, each link keeps its customer too.
  gate_.check({.links = partners_.size(),
               .customers = static_cast<std::uint64_t>(P_) + 1,
               .bytes_per_link = kLinkBytesRows + (grouped_ ? 0 : sizeof(std::int32_t))},
              name_, "P = " + std::to_string(P_) + ", " + std::to_string(partners_.size()) + " links read by line " +
                         std::to_string(line_no_));
}

void EdgeListReader::expect_bytes(std::uint64_t bytes) {
  // A link line takes at least 4 bytes ("1 2" and its line end), so this
  // is room for every link the bytes can hold: the links are then never
  // moved. Pages never written cost no memory.
  try {
    partners_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes / 4, kMaxReserve)));
  } catch (const std::bad_alloc&) {
    // Only a hint: the vector grows as the links come instead.
  }
}

void EdgeListReader::feed(std::string_view bytes) {
  try {
    feed_unguarded(bytes);
  } catch (const std::bad_alloc&) {
    too_large();
  }
  // Once a piece: its links are a few thousand at most.
  check_memory();
}

EdgeList EdgeListReader::finish() {
  try {
    return finish_unguarded();
  } catch (const std::bad_alloc&) {
    too_large();
  }
}

void EdgeListReader::feed_unguarded(std::string_view bytes) {
  if (bytes.empty()) return;
  any_bytes_ = true;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  if (!carry_.empty() || line_no_ == 0) {
    // Complete the line begun in earlier bytes.
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', bytes.size()));
    const char* stop = nl == nullptr ? end : nl;
    if (line_no_ == 0 && nl == nullptr) {
      // A first line with a byte that cannot be in the header is refused
      // without reading on to its end, which may never come, once enough
      // of it is known for the message (quotes are cut at 40 bytes).
      carry_.append(p, static_cast<std::size_t>(stop - p));
      if (carry_.size() > 40 && std::any_of(carry_.begin(), carry_.end(), foreign_to_header)) line(carry_);
      if (carry_.size() > kMaxLine) too_long();
      return;
    }
    carry_.append(p, static_cast<std::size_t>(stop - p));
    if (carry_.size() > kMaxLine) too_long();
    if (nl == nullptr) return;
    line(carry_);
    carry_.clear();
    p = nl + 1;
  }
  // The last line end of the piece: what follows it waits for more bytes.
  const char* last = end;
  while (last > p && last[-1] != '\n') --last;
  p = whole_lines(p, last, end);
  carry_.assign(p, static_cast<std::size_t>(end - p));
  if (carry_.size() > kMaxLine) too_long();
}

void EdgeListReader::too_long() const {
  // A link line is two numbers: one this long is no edge list, and is not
  // held whole to find that out.
  const std::size_t shown = std::min<std::size_t>(carry_.size(), 40);
  fail(line_no_ + 1, "line longer than " + std::to_string(kMaxLine >> 20) + " MiB, starting " +
                         quoted(std::string_view(carry_).substr(0, shown + 1)));
}

// Lines of the form "customer<blanks>supplier" (CR LF or LF) with numbers of
// at most 10 digits that pass the range checks are read here in one pass
// with no copying; any other line, well formed or not, goes to line(),
// which reads it field by field and names what is wrong.
const char* EdgeListReader::whole_lines(const char* p, const char* const end, const char* const readable) {
  const auto P = static_cast<std::uint64_t>(P_);
  const auto top = static_cast<std::uint64_t>(top_);
  std::int64_t line_no = line_no_;
  std::uint64_t max_supplier = static_cast<std::uint64_t>(max_supplier_);
  std::int32_t last = runs_.empty() ? 0 : runs_.back().first;
  // Each line's end is known before the line is read, so reading one line
  // does not wait for the one before it.
  LineEnds ends(p, end, readable);
  LinePrefix same_prefix;
  while (p < end) {
    const char* const nl = ends.next();
    const char* const next = nl + 1;
    if (first_blank_ != 0) goto slow;
    {
      std::uint64_t c = 0;
      const char* q;
      if (readable - p >= 16 && same_prefix.matches(p)) {
        c = same_prefix.customer;
        q = p + same_prefix.length;
      } else {
        q = read_number(p, readable, c);
        if (q == nullptr || !is_blank(*q)) goto slow;
        while (is_blank(*q)) ++q;
        same_prefix.take(p, q, readable, c);
      }
      std::uint64_t s = 0;
      q = read_number(q, readable, s);
      if (q == nullptr) goto slow;
      if (*q == '\r') ++q;
      if (q != nl) goto slow;
      if (c - 1 >= P || s <= P || s > top) goto slow;
      ++line_no;
      if (s > max_supplier) max_supplier = s;
      const auto customer = static_cast<std::int32_t>(c);
      p = next;
      if (grouped_ && customer != last) {
        if (customer < last) {
          line_no_ = line_no;
          add_out_of_order(customer, static_cast<std::int32_t>(s));
          continue;
        }
        runs_.emplace_back(customer, static_cast<std::int64_t>(partners_.size()));
        last = customer;
      }
      if (!grouped_) customers_.push_back(customer);
      partners_.push_back(static_cast<std::int32_t>(s));
      continue;
    }
  slow:
    line_no_ = line_no;
    max_supplier_ = static_cast<std::int64_t>(max_supplier);
    line(std::string_view(p, static_cast<std::size_t>(nl - p)));
    line_no = line_no_;
    max_supplier = static_cast<std::uint64_t>(max_supplier_);
    last = runs_.empty() ? 0 : runs_.back().first;
    p = next;
  }
  line_no_ = line_no;
  max_supplier_ = static_cast<std::int64_t>(max_supplier);
  return p;
}

// The first customer out of order: from here on every link keeps its
// customer, and finish() groups them.
void EdgeListReader::add_out_of_order(std::int32_t c, std::int32_t s) {
  if (grouped_) {
    grouped_ = false;
    customers_.reserve(partners_.capacity());
    for (std::size_t k = 0; k < runs_.size(); ++k) {
      const auto stop = k + 1 < runs_.size() ? static_cast<std::size_t>(runs_[k + 1].second) : partners_.size();
      customers_.resize(stop, runs_[k].first);
    }
    runs_.clear();
    runs_.shrink_to_fit();
  }
  customers_.push_back(c);
  partners_.push_back(s);
}

// One line, without its line feed, read field by field.
void EdgeListReader::line(std::string_view text) {
  ++line_no_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const Fields f = fields(text);
  if (line_no_ == 1) {
    if (f.count == 2 && f.field[0] == "P" && f.field[1] == "A") return;
    // Words split by spaces are more likely a table written with spaces
    // between its fields (R's write.table) than an edge list.
    const bool words = f.count >= 2 && std::any_of(text.begin(), text.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '"';
    });
    fail(1, "missing header: the first line must be \"P  A\", found " + quoted(text) +
                (words ? " (for label pairs and matrices, spaces do not separate fields: split them by commas or "
                         "tabs; in R, write.csv(x), or write.table(x, sep = \",\") or sep = \"\\t\")"
                       : ""));
  }
  if (f.count == 0) {
    if (first_blank_ == 0) first_blank_ = line_no_;
    return;
  }
  if (first_blank_ != 0) fail(first_blank_, "blank line between link lines");
  if (f.count == 1)
    fail(line_no_, "missing column: expected a customer number and a supplier number, found " + quoted(text));
  if (f.count > 2)
    fail(line_no_, "extra column: expected a customer number and a supplier number only, found " + quoted(text));

  auto number = [&](std::string_view field, const char* what) -> std::int64_t {
    for (const char c : field)
      if (c < '0' || c > '9')
        fail(line_no_, std::string(what) + " " + quoted(field) +
                           " is not a whole number (only the digits 0-9 are allowed)");
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size() || value > kMaxNode)
      fail(line_no_, std::string(what) + " " + quoted(field) + " is beyond the 32-bit node range");
    return value;
  };
  const std::int64_t c = number(f.field[0], "customer number");
  const std::int64_t s = number(f.field[1], "supplier number");
  if (c < 1 || c > P_)
    fail(line_no_, "customer number " + std::to_string(c) + " is outside 1..P = 1.." + std::to_string(P_));
  if (s <= P_)
    fail(line_no_, "supplier number " + std::to_string(s) + " is not above P = " + std::to_string(P_) +
                       " (suppliers are numbered P+1..P+A)");
  if (A_ && s > top_)
    fail(line_no_, "supplier number " + std::to_string(s) + " is above P + A = " + std::to_string(top_));
  if (s > max_supplier_) max_supplier_ = s;
  const auto customer = static_cast<std::int32_t>(c);
  if (grouped_ && !runs_.empty() && customer < runs_.back().first) {
    add_out_of_order(customer, static_cast<std::int32_t>(s));
    return;
  }
  if (grouped_ && (runs_.empty() || runs_.back().first != customer))
    runs_.emplace_back(customer, static_cast<std::int64_t>(partners_.size()));
  if (!grouped_) customers_.push_back(customer);
  partners_.push_back(static_cast<std::int32_t>(s));
}

EdgeList EdgeListReader::finish_unguarded() {
  if (!any_bytes_) fail(1, "empty file: expected the header line \"P  A\"");
  if (!carry_.empty()) {
    // The last line, without a line end.
    line(carry_);
    carry_.clear();
  }
  EdgeList e;
  e.P = P_;
  e.A = A_ ? *A_ : static_cast<std::int32_t>(max_supplier_ - P_);
  const auto P = static_cast<std::size_t>(P_);
  const std::size_t L = partners_.size();
  check_memory();
  e.offsets.assign(P + 1, 0);
  if (grouped_) {
    // Customer i's links end where the next run after i begins.
    std::size_t i = 1;
    for (const auto& [c, start] : runs_)
      for (; i < static_cast<std::size_t>(c); ++i) e.offsets[i] = start;
    for (; i <= P; ++i) e.offsets[i] = static_cast<std::int64_t>(L);
    e.partners = std::move(partners_);
  } else {
    // Stable counting sort by customer: each customer's links stay in file
    // order.
    for (const std::int32_t c : customers_) ++e.offsets[static_cast<std::size_t>(c)];
    for (std::size_t i = 1; i <= P; ++i) e.offsets[i] += e.offsets[i - 1];
    e.partners.resize(L);
    std::vector<std::int64_t> next(e.offsets.begin(), e.offsets.end() - 1);
    for (std::size_t k = 0; k < L; ++k)
      e.partners[static_cast<std::size_t>(next[static_cast<std::size_t>(customers_[k]) - 1]++)] = partners_[k];
    partners_ = {};
    customers_ = {};
  }
  runs_ = {};
  return e;
}

EdgeList parse_edge_list_text(std::string_view text, const std::string& name, std::int32_t P,
                              std::optional<std::int32_t> A) {
  EdgeListReader reader(name, P, A);
  reader.expect_bytes(text.size());
  reader.feed(text);
  return reader.finish();
}

EdgeList parse_edge_list(const std::filesystem::path& path, std::int32_t P, std::optional<std::int32_t> A) {
  const std::string name = path.string();
  EdgeListReader reader(name, P, A);
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } file{VANDREL_OPEN_PATH(path)};
  if (file.fd < 0) {
    const int e = errno;
    // Windows refuses to open a folder at all (access denied): say what it is.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw EdgeListError(name, 0, "is a directory, not a file");
    throw EdgeListError(name, 0, std::string("cannot open the file: ") + std::strerror(e));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode)) throw EdgeListError(name, 0, "is a directory, not a file");
  if (S_ISREG(st.st_mode)) reader.expect_bytes(static_cast<std::uint64_t>(st.st_size));
  // One buffer per thread, reused from file to file: its pages stay mapped.
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[kReadBytes]);
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.get(), kReadBytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EdgeListError(name, 0, std::string("read error: ") + std::strerror(errno));
    }
    if (n == 0) break;
    reader.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  return reader.finish();
}

}  // namespace vandrel::analysis
