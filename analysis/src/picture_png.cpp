#if VANDREL_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "binary_matrix.hpp"
#include "vandrel/analysis/picture.hpp"

namespace vandrel::analysis {

namespace {

constexpr std::uint32_t kMaxSide = 1000000;  // libpng's default limit on a side

#if VANDREL_HAVE_PNG
// libpng reports errors by longjmp. Each call into it sits in a small
// function of its own that holds no C++ object, so the jump never skips a
// destructor; the message is kept for the exception thrown afterwards.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = "";
};

void on_error(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

bool png_begin(PngState& s, std::FILE* file, std::uint32_t width, std::uint32_t height) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_init_io(s.png, file);
  png_set_IHDR(s.png, s.info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.png, s.info);
  return true;
}

bool png_row(PngState& s, png_const_bytep row) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_write_row(s.png, row);
  return true;
}

bool png_end(PngState& s) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_write_end(s.png, nullptr);
  return true;
}

#endif

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::uint32_t blocks(std::int64_t cells, std::int32_t cells_per_pixel) {
  return static_cast<std::uint32_t>((cells + cells_per_pixel - 1) / cells_per_pixel);
}

}  // namespace

PictureScale auto_scale(std::int32_t P, std::int32_t A) {
  const std::int64_t n = std::max({std::int64_t{P}, std::int64_t{A}, std::int64_t{1}});
  if (n <= 300) return {static_cast<std::int32_t>(std::min<std::int64_t>(12, 600 / n)), 1};
  if (n <= 2000) return {1, 1};
  return {1, static_cast<std::int32_t>((n + 1999) / 2000)};
}

std::string incidence_png_name(std::string_view stem, const NetworkView& view) {
  return std::string(stem) + "_P" + std::to_string(view.P) + "_A" + std::to_string(view.A) + "_L" +
         std::to_string(view.links()) + ".png";
}

PictureSize write_incidence_png(std::FILE* out, const std::filesystem::path& path, const NetworkView& view,
                                PictureScale scale) {
  check_view(view);
  if (scale.pixels_per_cell < 1 || scale.cells_per_pixel < 1 ||
      (scale.pixels_per_cell > 1 && scale.cells_per_pixel > 1))
    throw std::invalid_argument(
        "picture: the scale needs pixels_per_cell >= 1 and cells_per_pixel >= 1, "
        "one of them 1");
  const std::int32_t ppc = scale.pixels_per_cell;
  const std::int32_t cpp = scale.cells_per_pixel;
  const std::uint32_t block_columns = blocks(view.A, cpp);
  const std::uint32_t block_rows = blocks(view.P, cpp);
  const std::uint64_t w = std::uint64_t{block_columns} * static_cast<std::uint64_t>(ppc);
  const std::uint64_t h = std::uint64_t{block_rows} * static_cast<std::uint64_t>(ppc);
  // A one-pixel black frame surrounds the matrix, so that its edge shows
  // where the white rows and columns of unlinked nodes end.
  constexpr std::uint32_t kFrame = 1;
  if (w + 2 * kFrame > kMaxSide || h + 2 * kFrame > kMaxSide)
    throw std::invalid_argument("picture: " + std::to_string(w + 2 * kFrame) + " x " + std::to_string(h + 2 * kFrame) +
                                " pixels is too large; choose more cells per pixel");
  const bool empty = w == 0 || h == 0;
  const auto inner_width = empty ? 1u : static_cast<std::uint32_t>(w);
  const auto inner_height = empty ? 1u : static_cast<std::uint32_t>(h);
  const std::uint32_t width = inner_width + 2 * kFrame;
  const std::uint32_t height = inner_height + 2 * kFrame;

#if !VANDREL_HAVE_PNG
  // A build for a target without libpng (Debian has none for MinGW-w64).
  static_cast<void>(path);
  static_cast<void>(width);
  static_cast<void>(height);
  throw std::runtime_error("picture: this build of vandrel cannot write PNG files (built without libpng)");
#else
  const detail::BinaryMatrix m = detail::binary_matrix(view);
  // Pixel column of each matrix column.
  std::vector<std::uint32_t> column_block(m.column_order.size());
  for (std::size_t rank = 0; rank < m.column_order.size(); ++rank)
    column_block[static_cast<std::size_t>(m.column_order[rank])] =
        static_cast<std::uint32_t>(rank) / static_cast<std::uint32_t>(cpp);

  PngState s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
  if (s.png) s.info = png_create_info_struct(s.png);
  struct Destroy {
    PngState& state;
    ~Destroy() { png_destroy_write_struct(&state.png, &state.info); }
  } destroy{s};
  if (!s.png || !s.info) throw std::runtime_error("picture: libpng could not start");
  if (!png_begin(s, out, width, height))
    throw std::runtime_error("picture: writing " + path.string() + ": " + s.message);

  // One bit per pixel, most significant first; 1 is white, 0 black.
  const std::size_t row_bytes = (std::size_t{width} + 7) / 8;
  std::vector<png_byte> row(row_bytes);
  auto blacken = [&row](std::uint32_t x) { row[x / 8] = static_cast<png_byte>(row[x / 8] & ~(0x80u >> (x % 8))); };
  const std::vector<png_byte> frame_row(row_bytes, png_byte{0});
  if (!png_row(s, frame_row.data())) throw std::runtime_error("picture: writing " + path.string() + ": " + s.message);
  std::vector<std::uint8_t> dark(block_columns);
  for (std::uint32_t by = 0; by < (empty ? 1u : block_rows); ++by) {
    std::fill(dark.begin(), dark.end(), 0);
    const std::size_t first = std::size_t{by} * static_cast<std::size_t>(cpp);
    const std::size_t last = std::min(first + static_cast<std::size_t>(cpp), m.row_order.size());
    for (std::size_t rank = first; rank < last; ++rank) {
      const auto r = static_cast<std::size_t>(m.row_order[rank]);
      for (std::int64_t k = m.row_offsets[r]; k < m.row_offsets[r + 1]; ++k)
        dark[column_block[static_cast<std::size_t>(m.row_columns[static_cast<std::size_t>(k)])]] = 1;
    }
    std::fill(row.begin(), row.end(), png_byte{0xff});
    blacken(0);
    blacken(width - 1);
    for (std::uint32_t bx = 0; bx < block_columns; ++bx) {
      if (!dark[bx]) continue;
      for (std::uint32_t x = bx * static_cast<std::uint32_t>(ppc);
           x < (bx + 1) * static_cast<std::uint32_t>(ppc); ++x)
        blacken(kFrame + x);
    }
    for (std::int32_t rep = 0; rep < (empty ? 1 : ppc); ++rep)
      if (!png_row(s, row.data()))
        throw std::runtime_error("picture: writing " + path.string() + ": " + s.message);
  }
  if (!png_row(s, frame_row.data())) throw std::runtime_error("picture: writing " + path.string() + ": " + s.message);
  if (!png_end(s)) throw std::runtime_error("picture: writing " + path.string() + ": " + s.message);
  if (std::fflush(out) != 0) {
    throw std::runtime_error("picture: writing " + path.string() + ": " + std::strerror(errno));
  }
  return {width, height};
#endif
}

PictureSize write_incidence_png(const std::filesystem::path& path, const NetworkView& view,
                                PictureScale scale) {
#if defined(_WIN32)
  std::unique_ptr<std::FILE, FileCloser> file(::_wfopen(path.c_str(), L"wb"));
#else
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
#endif
  if (!file) throw std::runtime_error("picture: cannot create " + path.string() + ": " + std::strerror(errno));
  const PictureSize size = write_incidence_png(file.get(), path, view, scale);
  std::FILE* f = file.release();
  if (std::fclose(f) != 0) throw std::runtime_error("picture: writing " + path.string() + " failed");
  return size;
}

}  // namespace vandrel::analysis
