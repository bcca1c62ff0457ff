#pragma once
// Pictures of networks: the incidence matrix as a PNG, and the degree
// distributions of one or many networks as an SVG plot.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

// How matrix cells map to pixels; at least one of the two is 1. With
// pixels_per_cell = k each cell is a k x k block. With cells_per_pixel = k
// each pixel covers a k x k block of cells (the last block row and column
// may hold fewer) and its grey is the share of those cells that are
// linked: white for none, black for all, and in between at least one
// level off white for a single link and off black for a single gap, so
// that neither vanishes and a sparse network of many nodes looks as
// sparse as it is.
struct PictureScale {
  std::int32_t pixels_per_cell = 1;
  std::int32_t cells_per_pixel = 1;
};

// The default scale for a P x A matrix, by its longer side n:
//   n <= 300:        pixels_per_cell = min(12, 600 / n) (a small network
//                    fills at least 300 pixels; a 1 x 1 one is 12 x 12),
//   300 < n <= 2000: one pixel per cell,
//   n > 2000:        cells_per_pixel = ceil(n / 2000), so the longer side
//                    stays at or below 2000 pixels (100000 nodes: 50 cells
//                    per pixel).
PictureScale auto_scale(std::int32_t P, std::int32_t A);

inline constexpr std::uint32_t kIncidenceMatrixOffset = 24;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Writes the incidence matrix as an 8-bit grey PNG: customers are rows and
// suppliers columns, both sorted by decreasing number of distinct
// partners, ties by increasing node number. At one or more pixels per cell
// a cell is black if the pair is linked (once or more), white otherwise;
// downsampled, a pixel is grey by the share of its cells that are linked
// (see PictureScale). All P customers and A suppliers are drawn, so
// unlinked nodes form the white bottom rows and right columns. A one-pixel
// black frame surrounds the matrix (2 pixels wider and higher than the
// cells take), so its edge shows against those white rows and columns; a
// matrix with no rows or no columns gives a single white pixel in the
// frame. The frame's top left pixel is at (kIncidenceMatrixOffset,
// kIncidenceMatrixOffset). Labels drawn with a built-in bitmap font name
// the axes, "suppliers (A) by degree" above the frame and "customers (P)
// by degree" down its left side, and below them the scale ("1 pixel = k x
// k cells", "1 cell = k x k pixels" or "1 pixel = 1 cell") and what a
// pixel shows ("grey = share linked" or "black = linked"); the image is
// as large as the matrix and its labels need. Throws std::runtime_error
// if the file cannot be written, and std::invalid_argument for a bad
// scale or an image above 1000000 pixels on a side.
PictureSize write_incidence_png(const std::filesystem::path& path, const NetworkView& view,
                                PictureScale scale);
// The same into a file opened for writing (a temporary that the caller
// renames into place), named `path` in messages; flushed, not closed.
PictureSize write_incidence_png(std::FILE* file, const std::filesystem::path& path, const NetworkView& view,
                                PictureScale scale);
inline PictureSize write_incidence_png(const std::filesystem::path& path, const NetworkView& view) {
  return write_incidence_png(path, view, auto_scale(view.P, view.A));
}

// "<stem>_P<P>_A<A>_L<links>.png", e.g. "matrix[1]_P100_A50_L800.png":
// the sizes and the number of link lines travel with the picture.
std::string incidence_png_name(std::string_view stem, const NetworkView& view);

// Degree counts (links, repeats included) of customers and suppliers,
// pooled over any number of networks. Counts only add, so the result
// does not depend on the order networks are added or merged in. Not
// synchronised: give each thread its own and merge(), or add under a lock.
class DegreeDistribution {
 public:
  void add(const NetworkView& view);
  void merge(const DegreeDistribution& other);

  std::int64_t networks() const { return networks_; }
  // The smallest and largest P, A and number of links among the networks
  // (all 0 while there are none).
  struct Span {
    std::int64_t low = 0, high = 0;
  };
  Span P() const { return P_; }
  Span A() const { return A_; }
  Span links() const { return links_; }
  // degree -> number of nodes with that degree, degree 0 included.
  const std::map<std::int64_t, std::int64_t>& customers() const { return customers_; }
  const std::map<std::int64_t, std::int64_t>& suppliers() const { return suppliers_; }

 private:
  void merge_sizes(const DegreeDistribution& other);

  std::int64_t networks_ = 0;
  Span P_, A_, links_;
  std::map<std::int64_t, std::int64_t> customers_;
  std::map<std::int64_t, std::int64_t> suppliers_;
};

// Complementary cumulative distribution: for each degree k >= 1 that
// occurs, the share of all nodes (unlinked ones included) with degree >= k.
std::vector<std::pair<std::int64_t, double>> ccdf(const std::map<std::int64_t, std::int64_t>& counts);

// An SVG document plotting both ccdfs on log-log axes, with decade ticks,
// axis titles and a legend. The title names the networks' P, A and L:
// `links_asked` where given (the L a run asked for), otherwise the links
// the networks hold (a span such as "L = 781-823" when they differ).
std::string degree_ccdf_svg(const DegreeDistribution& distribution,
                            std::optional<std::int64_t> links_asked = std::nullopt);
// Writes degree_ccdf_svg() to a file; throws std::runtime_error on failure.
void write_degree_ccdf_svg(const std::filesystem::path& path, const DegreeDistribution& distribution,
                           std::optional<std::int64_t> links_asked = std::nullopt);

}  // namespace vandrel::analysis
