#if VANDREL_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "binary_matrix.hpp"
#include "picture_font.hpp"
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
  png_set_IHDR(s.png, s.info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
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

// The grey of a block of `cells` cells of which `filled` are linked: the
// share of linked cells, 255 white for none to 0 black for all. A block
// with any link is at least one level darker than white, and only a full
// block is black, so that neither an isolated link nor a gap is lost to
// rounding. (255 * filled cannot overflow: filled counts links held in
// memory, and cells is at most 2^62.)
std::uint8_t grey(std::uint64_t filled, std::uint64_t cells) {
  if (filled == 0) return 255;
  if (filled >= cells) return 0;
  const std::uint64_t darkness = std::min<std::uint64_t>((255 * filled + cells - 1) / cells, 254);
  return static_cast<std::uint8_t>(255 - darkness);
}

#endif

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::uint32_t blocks(std::int64_t cells, std::int32_t cells_per_pixel) {
  return static_cast<std::uint32_t>((cells + cells_per_pixel - 1) / cells_per_pixel);
}

std::string scale_label(PictureScale scale) {
  const auto k = std::to_string(scale.cells_per_pixel > 1 ? scale.cells_per_pixel : scale.pixels_per_cell);
  if (scale.cells_per_pixel > 1) return "1 pixel = " + k + " x " + k + " cells";
  if (scale.pixels_per_cell > 1) return "1 cell = " + k + " x " + k + " pixels";
  return "1 pixel = 1 cell";
}

// The picture's parts and where they lie: the frame's corner at
// (kIncidenceMatrixOffset, kIncidenceMatrixOffset), the suppliers' label
// above it, the customers' to its left, read downwards, and below both the
// scale and what a pixel's grey means. The image is as large as its widest
// and tallest part, and a white gap of kPad pixels parts each from the next.
constexpr std::uint32_t kPad = 4;
constexpr std::uint32_t kOffset = kIncidenceMatrixOffset;
static_assert(kOffset == kPad + detail::kLabelHeight + kPad);

struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint32_t frame_width = 0, frame_height = 0;  // the matrix and its frame
  std::vector<detail::Label> labels;
};

Layout layout(const NetworkView& view, PictureScale scale, std::uint64_t frame_width,
              std::uint64_t frame_height) {
  using detail::Label;
  Layout l;
  l.labels.push_back(Label{"suppliers (" + std::to_string(view.A) + ") by degree", kOffset, kPad, false});
  l.labels.push_back(Label{"customers (" + std::to_string(view.P) + ") by degree", kPad, kOffset, true});
  const std::uint64_t below =
      kOffset + std::max<std::uint64_t>(frame_height, l.labels[1].length()) + kPad;
  const std::uint64_t second = below + detail::kLabelHeight + kPad;
  const std::uint64_t height = second + detail::kLabelHeight + kPad;
  std::uint64_t width = kOffset + frame_width;
  for (const auto& label : l.labels) width = std::max<std::uint64_t>(width, std::uint64_t{label.x} + label.width());
  const std::string lines[] = {scale_label(scale), scale.cells_per_pixel > 1 ? "grey = share linked" : "black = linked"};
  for (const auto& line : lines)
    width = std::max<std::uint64_t>(width, kOffset + Label{line, 0, 0, false}.length());
  width += kPad;
  if (width > kMaxSide || height > kMaxSide)
    throw std::invalid_argument("picture: " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is too large; choose more cells per pixel");
  l.labels.push_back(Label{lines[0], kOffset, static_cast<std::uint32_t>(below), false});
  l.labels.push_back(Label{lines[1], kOffset, static_cast<std::uint32_t>(second), false});
  for (const auto& label : l.labels)
    if (!detail::label_drawable(label.text))
      throw std::logic_error("picture: no glyph for a character of \"" + label.text + "\"");
  l.width = static_cast<std::uint32_t>(width);
  l.height = static_cast<std::uint32_t>(height);
  l.frame_width = static_cast<std::uint32_t>(frame_width);
  l.frame_height = static_cast<std::uint32_t>(frame_height);
  return l;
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
  const bool empty = w == 0 || h == 0;
  const std::uint64_t inner_width = empty ? 1 : w;
  const std::uint64_t inner_height = empty ? 1 : h;
  if (inner_width + 2 * kFrame > kMaxSide || inner_height + 2 * kFrame > kMaxSide)
    throw std::invalid_argument("picture: the matrix alone takes " + std::to_string(inner_width + 2 * kFrame) +
                                " x " + std::to_string(inner_height + 2 * kFrame) +
                                " pixels, too large; choose more cells per pixel");
  const Layout l = layout(view, scale, inner_width + 2 * kFrame, inner_height + 2 * kFrame);

#if !VANDREL_HAVE_PNG
  // A build for a target without libpng (Debian has none for MinGW-w64).
  static_cast<void>(path);
  static_cast<void>(out);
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
  if (!png_begin(s, out, l.width, l.height))
    throw std::runtime_error("picture: writing " + path.string() + ": " + s.message);

  // The grey of each block of the current block row; cells_per_pixel = 1
  // gives black and white only.
  std::vector<std::uint64_t> filled(block_columns);
  std::vector<std::uint8_t> level(block_columns, 255);
  auto block_row_levels = [&](std::uint32_t by) {
    std::fill(filled.begin(), filled.end(), 0);
    const std::size_t first = std::size_t{by} * static_cast<std::size_t>(cpp);
    const std::size_t last = std::min(first + static_cast<std::size_t>(cpp), m.row_order.size());
    for (std::size_t rank = first; rank < last; ++rank) {
      const auto r = static_cast<std::size_t>(m.row_order[rank]);
      for (std::int64_t k = m.row_offsets[r]; k < m.row_offsets[r + 1]; ++k)
        ++filled[column_block[static_cast<std::size_t>(m.row_columns[static_cast<std::size_t>(k)])]];
    }
    // The last block row and column may be partial: a block's share is of
    // the cells it holds.
    const std::int64_t top = std::int64_t{by} * cpp;
    const auto rows = static_cast<std::uint64_t>(std::min<std::int64_t>(cpp, view.P - top));
    for (std::uint32_t bx = 0; bx < block_columns; ++bx) {
      const std::int64_t left = std::int64_t{bx} * cpp;
      const auto columns = static_cast<std::uint64_t>(std::min<std::int64_t>(cpp, view.A - left));
      level[bx] = grey(filled[bx], rows * columns);
    }
  };

  std::vector<png_byte> row(l.width);
  const std::uint32_t frame_top = kOffset, frame_left = kOffset;
  const std::uint32_t frame_bottom = frame_top + l.frame_height - 1;
  const std::uint32_t frame_right = frame_left + l.frame_width - 1;
  std::int64_t current = -1;  // the block row in `level`
  for (std::uint32_t y = 0; y < l.height; ++y) {
    std::fill(row.begin(), row.end(), png_byte{0xff});
    for (const auto& label : l.labels) detail::draw_label_row(label, y, row);
    if (y == frame_top || y == frame_bottom) {
      std::fill(row.begin() + static_cast<std::ptrdiff_t>(frame_left),
                row.begin() + static_cast<std::ptrdiff_t>(frame_right) + 1, png_byte{0});
    } else if (y > frame_top && y < frame_bottom) {
      row[frame_left] = 0;
      row[frame_right] = 0;
      if (!empty) {
        const std::uint32_t by = (y - frame_top - kFrame) / static_cast<std::uint32_t>(ppc);
        if (by != current) {
          block_row_levels(by);
          current = by;
        }
        for (std::uint32_t bx = 0; bx < block_columns; ++bx) {
          if (level[bx] == 255) continue;
          const std::uint32_t x0 = frame_left + kFrame + bx * static_cast<std::uint32_t>(ppc);
          const auto first = row.begin() + static_cast<std::ptrdiff_t>(x0);
          std::fill(first, first + ppc, level[bx]);
        }
      }
    }
    if (!png_row(s, row.data())) throw std::runtime_error("picture: writing " + path.string() + ": " + s.message);
  }
  if (!png_end(s)) throw std::runtime_error("picture: writing " + path.string() + ": " + s.message);
  if (std::fflush(out) != 0) {
    throw std::runtime_error("picture: writing " + path.string() + ": " + std::strerror(errno));
  }
  return {l.width, l.height};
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
