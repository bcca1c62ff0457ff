#include "vandrel/analysis/picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>

#include "fixtures.hpp"
#include "png_reader.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "xml_check.hpp"

namespace {

using vandrel::analysis::degree_ccdf_svg;
using vandrel::analysis::PictureScale;
using vandrel::analysis::write_incidence_png;
using vandrel::test::read_png;
using vandrel::test::TempDir;

// The expected matrix, built independently: binary cells, rows and
// columns by decreasing distinct degree, ties by node number.
std::vector<std::vector<bool>> sorted_matrix(const vandrel::analysis::EdgeList& e) {
  const auto P = static_cast<std::size_t>(e.P), A = static_cast<std::size_t>(e.A);
  std::set<std::pair<std::size_t, std::size_t>> cells;
  for (std::size_t i = 0; i < P; ++i)
    for (auto k = e.offsets[i]; k < e.offsets[i + 1]; ++k)
      cells.emplace(i, static_cast<std::size_t>(e.partners[static_cast<std::size_t>(k)] - e.P - 1));
  std::vector<std::size_t> rdeg(P, 0), cdeg(A, 0);
  for (const auto& [r, c] : cells) ++rdeg[r], ++cdeg[c];
  std::vector<std::size_t> rows(P), cols(A);
  std::iota(rows.begin(), rows.end(), std::size_t{0});
  std::iota(cols.begin(), cols.end(), std::size_t{0});
  std::stable_sort(rows.begin(), rows.end(), [&](auto a, auto b) { return rdeg[a] > rdeg[b]; });
  std::stable_sort(cols.begin(), cols.end(), [&](auto a, auto b) { return cdeg[a] > cdeg[b]; });
  std::vector<std::vector<bool>> m(P, std::vector<bool>(A, false));
  for (std::size_t y = 0; y < P; ++y)
    for (std::size_t x = 0; x < A; ++x) m[y][x] = cells.count({rows[y], cols[x]}) != 0;
  return m;
}

TEST(IncidencePng, OnePixelPerCellShowsExactlyTheDistinctPairs) {
  TempDir dir;
  const std::vector<vandrel::analysis::EdgeList> networks = {
      vandrel::test::from_rows({"0110", "1111", "0000", "1000", "0101"}, 6),  // ties, empty rows and columns
      vandrel::test::random_network(3, 37, 70, 400),  // repeats; width not a multiple of 8
      vandrel::test::random_network(4, 120, 9, 900, 0.6),
      // Far more suppliers than links: only the linked ones get a column
      // inside, the others must still be drawn.
      vandrel::test::random_network(5, 40, 6000, 300),
  };
  for (const auto& e : networks) {
    SCOPED_TRACE(std::to_string(e.P) + " x " + std::to_string(e.A));
    const auto path = dir / "m.png";
    const auto size = write_incidence_png(path, e.view(), PictureScale{1, 1});
    const auto framed = read_png(path);
    EXPECT_EQ(size.width, framed.width);
    EXPECT_EQ(size.height, framed.height);
    const auto image = vandrel::test::inside_frame(framed);
    ASSERT_EQ(image.width, static_cast<std::uint32_t>(e.A));
    ASSERT_EQ(image.height, static_cast<std::uint32_t>(e.P));

    const auto m = sorted_matrix(e);
    std::int64_t distinct = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
      for (std::uint32_t x = 0; x < image.width; ++x) {
        distinct += m[y][x] ? 1 : 0;
        const auto pixel = image.at(x, y);
        ASSERT_TRUE(pixel == 0 || pixel == 255) << int{pixel};
        ASSERT_EQ(pixel == 0, m[y][x]) << "cell " << y << ", " << x;
      }
    EXPECT_EQ(image.dark(), distinct);
    EXPECT_LT(distinct, e.view().links() + 1);
  }
}

TEST(IncidencePng, ScalesUpAndDown) {
  TempDir dir;
  const auto e = vandrel::test::random_network(11, 45, 31, 300);
  const auto m = sorted_matrix(e);

  // Three pixels per cell: every cell a 3 x 3 block.
  write_incidence_png(dir / "up.png", e.view(), PictureScale{3, 1});
  const auto up = vandrel::test::inside_frame(read_png(dir / "up.png"));
  ASSERT_EQ(up.width, 3u * 31);
  ASSERT_EQ(up.height, 3u * 45);
  for (std::uint32_t y = 0; y < up.height; ++y)
    for (std::uint32_t x = 0; x < up.width; ++x)
      ASSERT_EQ(up.at(x, y) == 0, m[y / 3][x / 3]) << y << ", " << x;

  // Four cells per pixel side: a pixel's grey is the share of linked cells
  // in its block, of the cells the block holds (the last block row and
  // column are partial): white for none, black for all, else at least one
  // level off both.
  write_incidence_png(dir / "down.png", e.view(), PictureScale{1, 4});
  const auto down = vandrel::test::inside_frame(read_png(dir / "down.png"));
  ASSERT_EQ(down.width, 8u);    // ceil(31 / 4)
  ASSERT_EQ(down.height, 12u);  // ceil(45 / 4)
  int partial = 0;
  for (std::uint32_t by = 0; by < down.height; ++by)
    for (std::uint32_t bx = 0; bx < down.width; ++bx) {
      int filled = 0, cells = 0;
      for (std::uint32_t y = 4 * by; y < std::min(4 * by + 4, 45u); ++y)
        for (std::uint32_t x = 4 * bx; x < std::min(4 * bx + 4, 31u); ++x) filled += m[y][x] ? 1 : 0, ++cells;
      const int darkness = filled == cells ? 255 : std::min(254, (255 * filled + cells - 1) / cells);
      ASSERT_EQ(down.at(bx, by), 255 - darkness) << by << ", " << bx << ": " << filled << " of " << cells;
      partial += filled > 0 && filled < cells ? 1 : 0;
    }
  EXPECT_GT(partial, 10);  // the case exercises real greys, not black and white only
  EXPECT_THROW(write_incidence_png(dir / "bad.png", e.view(), PictureScale{0, 1}), std::invalid_argument);
  EXPECT_THROW(write_incidence_png(dir / "bad.png", e.view(), PictureScale{2, 2}), std::invalid_argument);
  EXPECT_THROW(write_incidence_png(dir / "no/such/dir.png", e.view(), PictureScale{1, 1}),
               std::runtime_error);
}

TEST(IncidencePng, DownsampledGreyKeepsTheDensity) {
  // A sparse web of many nodes: drawn by OR each linked block would be
  // black, and the picture some hundred times denser than the web. By
  // share, the darkness summed over the picture, each block weighed by
  // its cells, is the number of linked cells, up to one level's rounding
  // (up) in each linked block.
  TempDir dir;
  const auto e = vandrel::test::random_network(21, 3000, 2600, 1500);
  const auto m = sorted_matrix(e);
  constexpr std::uint32_t k = 16;
  write_incidence_png(dir / "sparse.png", e.view(), PictureScale{1, static_cast<std::int32_t>(k)});
  const auto image = vandrel::test::inside_frame(read_png(dir / "sparse.png"));
  ASSERT_EQ(image.width, (2600 + k - 1) / k);
  ASSERT_EQ(image.height, (3000 + k - 1) / k);
  double weighed = 0, linked_blocks_cells = 0;
  std::int64_t distinct = 0;
  for (std::uint32_t by = 0; by < image.height; ++by)
    for (std::uint32_t bx = 0; bx < image.width; ++bx) {
      const double cells = double(std::min(k, 3000 - k * by)) * double(std::min(k, 2600 - k * bx));
      weighed += (255 - image.at(bx, by)) * cells / 255;
      if (image.at(bx, by) != 255) linked_blocks_cells += cells;
    }
  for (const auto& row : m) distinct += std::count(row.begin(), row.end(), true);
  EXPECT_GE(weighed, double(distinct) - 1e-6);
  EXPECT_LT(weighed, double(distinct) + linked_blocks_cells / 255);
  // No block of 256 cells holding a few links comes near black.
  for (const auto pixel : image.pixels) ASSERT_GT(pixel, 200);

  // One link in a big block is one level off white; one gap, one level off
  // black; a full block black.
  std::vector<std::string> rows(16, std::string(16, '1'));
  rows[15][15] = '0';
  write_incidence_png(dir / "gap.png", vandrel::test::from_rows(rows).view(), PictureScale{1, 16});
  EXPECT_EQ(vandrel::test::inside_frame(read_png(dir / "gap.png")).at(0, 0), 1);
  rows[15][15] = '1';
  write_incidence_png(dir / "full.png", vandrel::test::from_rows(rows).view(), PictureScale{1, 16});
  EXPECT_EQ(vandrel::test::inside_frame(read_png(dir / "full.png")).at(0, 0), 0);
  std::vector<std::string> one(40, std::string(40, '0'));
  one[0][0] = '1';
  write_incidence_png(dir / "one.png", vandrel::test::from_rows(one).view(), PictureScale{1, 40});
  EXPECT_EQ(vandrel::test::inside_frame(read_png(dir / "one.png")).at(0, 0), 254);
}

// The columns (or, for a label read downwards, the rows) of `band` that
// hold ink: first and one past the last, {0, 0} for none.
std::pair<std::uint32_t, std::uint32_t> ink_span(const vandrel::test::GreyImage& band, bool downwards) {
  std::uint32_t first = 0, last = 0;
  bool any = false;
  const std::uint32_t along = downwards ? band.height : band.width;
  const std::uint32_t across = downwards ? band.width : band.height;
  for (std::uint32_t i = 0; i < along; ++i)
    for (std::uint32_t j = 0; j < across; ++j)
      if ((downwards ? band.at(j, i) : band.at(i, j)) == 0) {
        if (!any) first = i;
        any = true;
        last = i + 1;
      }
  return {first, last};
}

TEST(IncidencePng, LabelsNameTheAxesAndTheScale) {
  // Labels in a 5 x 8 font drawn two pixels to one, 12 pixels a
  // character: above the frame the suppliers, down its left the
  // customers, below both the scale and what a pixel shows.
  constexpr std::uint32_t kOffset = vandrel::analysis::kIncidenceMatrixOffset, kHeight = 16, kAdvance = 12;
  const struct {
    vandrel::analysis::EdgeList web;
    PictureScale scale;
    const char *suppliers, *customers, *scale_text, *meaning;
  } cases[] = {
      {vandrel::test::random_network(2, 100, 50, 800), PictureScale{6, 1}, "suppliers (50) by degree",
       "customers (100) by degree", "1 cell = 6 x 6 pixels", "black = linked"},
      {vandrel::test::random_network(3, 2500, 1800, 9000), PictureScale{1, 2}, "suppliers (1800) by degree",
       "customers (2500) by degree", "1 pixel = 2 x 2 cells", "grey = share linked"},
      {vandrel::test::random_network(4, 7, 9, 20), PictureScale{1, 1}, "suppliers (9) by degree",
       "customers (7) by degree", "1 pixel = 1 cell", "black = linked"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suppliers);
    const auto size = write_incidence_png(dir / "l.png", c.web.view(), c.scale);
    const auto image = read_png(dir / "l.png");
    const auto matrix = vandrel::test::inside_frame(image);
    const std::uint32_t frame_bottom = kOffset + matrix.height + 2;
    auto length = [](const char* text) { return std::uint32_t(std::strlen(text)) * kAdvance - 2; };
    // A label's ink ends in its last character's box: the text has its length.
    auto expect_text = [&](const vandrel::test::GreyImage& band, bool downwards, const char* text) {
      const auto [first, last] = ink_span(band, downwards);
      EXPECT_LT(first, 2 * 5u) << text;  // the first glyph's ink
      EXPECT_GT(last, (std::strlen(text) - 1) * kAdvance) << text;
      EXPECT_LE(last, length(text)) << text;
    };
    expect_text(vandrel::test::crop(image, kOffset, 4, image.width - kOffset, kHeight), false, c.suppliers);
    expect_text(vandrel::test::crop(image, 4, kOffset, kHeight, image.height - kOffset), true, c.customers);
    const std::uint32_t below = kOffset + std::max(matrix.height + 2, length(c.customers)) + 4;
    expect_text(vandrel::test::crop(image, kOffset, below, image.width - kOffset, kHeight), false, c.scale_text);
    expect_text(vandrel::test::crop(image, kOffset, below + kHeight + 4, image.width - kOffset, kHeight), false,
                c.meaning);
    EXPECT_EQ(size.height, below + 2 * kHeight + 2 * 4);
    EXPECT_EQ(size.width, kOffset + std::max({matrix.width + 2, length(c.suppliers), length(c.scale_text),
                                              length(c.meaning)}) + 4);
    // Nothing else is drawn: no ink outside the frame and the labels' boxes.
    for (std::uint32_t y = 0; y < image.height; ++y)
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const bool in_frame = x >= kOffset && x < kOffset + matrix.width + 2 && y >= kOffset && y < frame_bottom;
        const bool in_label = (y >= 4 && y < 4 + kHeight && x >= kOffset) ||
                              (x >= 4 && x < 4 + kHeight && y >= kOffset) ||
                              (y >= below && y < below + 2 * kHeight + 4 && x >= kOffset);
        if (!in_frame && !in_label) {
          ASSERT_EQ(image.at(x, y), 255) << x << ", " << y;
        }
      }
  }

  // The customers' label is the suppliers' font turned a quarter
  // clockwise: where both say " (40) by degree", their pixels match.
  const auto square = vandrel::test::random_network(5, 40, 40, 200);
  write_incidence_png(dir / "s.png", square.view(), PictureScale{1, 1});
  const auto image = read_png(dir / "s.png");
  const std::uint32_t skip = 9 * kAdvance, tail = std::uint32_t(std::strlen(" (40) by degree")) * kAdvance;
  for (std::uint32_t i = 0; i < tail; ++i)
    for (std::uint32_t j = 0; j < kHeight; ++j)
      ASSERT_EQ(image.at(kOffset + skip + i, 4 + j), image.at(4 + kHeight - 1 - j, kOffset + skip + i))
          << i << ", " << j;
}

TEST(IncidencePng, EmptyMatrixIsOneWhitePixelInTheFrame) {
  TempDir dir;
  for (const auto& e : {vandrel::test::from_rows({}, 0), vandrel::test::from_rows({"", ""}, 0)}) {
    write_incidence_png(dir / "e.png", e.view());
    const auto image = vandrel::test::inside_frame(read_png(dir / "e.png"));
    EXPECT_EQ(image.width, 1u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.dark(), 0);
  }
}

TEST(IncidencePng, AutomaticScale) {
  const struct {
    std::int32_t P, A, pixels_per_cell, cells_per_pixel;
  } cases[] = {
      {0, 0, 12, 1},   {1, 1, 12, 1},   {100, 50, 6, 1},    {7, 300, 2, 1},          {301, 5, 1, 1},
      {2000, 1, 1, 1}, {1, 2001, 1, 2}, {4000, 3999, 1, 2}, {100000, 100000, 1, 50},
  };
  for (const auto& c : cases) {
    const auto s = vandrel::analysis::auto_scale(c.P, c.A);
    EXPECT_EQ(s.pixels_per_cell, c.pixels_per_cell) << c.P << " x " << c.A;
    EXPECT_EQ(s.cells_per_pixel, c.cells_per_pixel) << c.P << " x " << c.A;
  }
}

TEST(IncidencePng, NameCarriesTheSizes) {
  const auto e = vandrel::test::from_rows({"11", "10", "00"});
  EXPECT_EQ(vandrel::analysis::incidence_png_name("matrix[1]", e.view()), "matrix[1]_P3_A2_L3.png");
}

TEST(DegreeDistribution, PoolsNetworksAndGivesTheCcdf) {
  // Customer degrees 2 1 0 and supplier degrees 2 1 0 0 (a repeat counts).
  const auto a = vandrel::analysis::make_edge_list(
      3, 4, std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 4}, {1, 4}, {2, 5}});
  const auto b = vandrel::test::from_rows({"1111", "0001"});  // customers 4 1, suppliers 1 1 1 2

  vandrel::analysis::DegreeDistribution ab, ba, merged, only_b;
  ab.add(a.view());
  ab.add(b.view());
  ba.add(b.view());
  ba.add(a.view());
  only_b.add(b.view());
  merged.add(a.view());
  merged.merge(only_b);
  EXPECT_EQ(ab.networks(), 2);
  for (const auto* d : {&ba, &merged}) {
    EXPECT_EQ(d->customers(), ab.customers());
    EXPECT_EQ(d->suppliers(), ab.suppliers());
    EXPECT_EQ(vandrel::analysis::degree_ccdf_svg(*d), vandrel::analysis::degree_ccdf_svg(ab));
  }
  // Customers pooled: 0 1 1 2 4 -> share with degree >= 1, 2, 4.
  using Points = std::vector<std::pair<std::int64_t, double>>;
  EXPECT_EQ(vandrel::analysis::ccdf(ab.customers()), (Points{{1, 4.0 / 5}, {2, 2.0 / 5}, {4, 1.0 / 5}}));
  // Suppliers pooled: 0 0 1 1 1 1 2 2.
  EXPECT_EQ(vandrel::analysis::ccdf(ab.suppliers()), (Points{{1, 6.0 / 8}, {2, 2.0 / 8}}));
  EXPECT_TRUE(vandrel::analysis::ccdf({}).empty());
  EXPECT_TRUE(vandrel::analysis::ccdf({{0, 5}}).empty());
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(DegreeCcdfSvg, WellFormedWithBothSeriesAndALegend) {
  vandrel::analysis::DegreeDistribution wide, empty;
  for (std::uint32_t seed = 1; seed <= 5; ++seed)
    wide.add(vandrel::test::random_network(seed, 500, 300, 20000).view());
  empty.add(vandrel::test::from_rows({"000", "000"}).view());

  for (const auto* d : {&wide, &empty}) {
    const std::string svg = vandrel::analysis::degree_ccdf_svg(*d);
    EXPECT_EQ(vandrel::test::xml_problem(svg), "");
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(svg.find(">customers"), std::string::npos);
    EXPECT_NE(svg.find(">suppliers"), std::string::npos);
    EXPECT_NE(svg.find("degree k"), std::string::npos);
    // One marker per ccdf point of each series, plus one in the legend.
    EXPECT_EQ(count(svg, "<use xlink:href=\"#mc\""), vandrel::analysis::ccdf(d->customers()).size() + 1);
    EXPECT_EQ(count(svg, "<use xlink:href=\"#ms\""), vandrel::analysis::ccdf(d->suppliers()).size() + 1);
    EXPECT_EQ(count(svg, "<polyline"), d == &wide ? 2u : 0u);
  }
  EXPECT_NE(vandrel::analysis::degree_ccdf_svg(empty).find("customers (no links)"), std::string::npos);

  TempDir dir;
  vandrel::analysis::write_degree_ccdf_svg(dir / "d.svg", wide);
  EXPECT_EQ(vandrel::test::read_file(dir / "d.svg"), vandrel::analysis::degree_ccdf_svg(wide));
}

TEST(DegreeCcdfSvg, TheTitleNamesPAAndL) {
  vandrel::analysis::DegreeDistribution one, two;
  const auto a = vandrel::test::from_rows({"0110", "1111", "0000"});  // P = 3, A = 4, 6 links
  const auto b = vandrel::test::from_rows({"1000", "0100", "0001"});  // 3 links
  one.add(a.view());
  two.add(a.view());
  two.add(b.view());
  EXPECT_NE(degree_ccdf_svg(one).find(">Degree distributions over 1 network, P = 3, A = 4, L = 6</text>"),
            std::string::npos)
      << degree_ccdf_svg(one);
  // Pooled networks with different link counts show the span; a run shows the L it asked for.
  EXPECT_NE(degree_ccdf_svg(two).find("over 2 networks, P = 3, A = 4, L = 3&#8211;6</text>"), std::string::npos);
  EXPECT_NE(degree_ccdf_svg(two, 5).find("over 2 networks, P = 3, A = 4, L = 5</text>"), std::string::npos);
  EXPECT_EQ(vandrel::test::xml_problem(degree_ccdf_svg(two)), "");
}

TEST(XmlCheck, CatchesBrokenDocuments) {
  // The checker itself must fail on what it is meant to catch.
  const char* broken[] = {
      "<a><b></a></b>", "<a>",      "<a x=1/>",     "<a x=\"1\" x=\"2\"/>", "<a>&nbsp;</a>",
      "<a/><b/>",       "text<a/>", "<a>1 < 2</a>", "<a x=\"<\"/>",         "",
  };
  for (const char* doc : broken) EXPECT_NE(vandrel::test::xml_problem(doc), "") << doc;
  EXPECT_EQ(
      vandrel::test::xml_problem("<?xml version=\"1.0\"?>\n<a x='1'><b/>t &amp; &#8805;<!-- c --></a>\n"),
      "");
}

}  // namespace
