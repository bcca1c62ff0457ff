// vandrel picture: the sorted incidence matrix of an edge-list file as a
// PNG, and optionally its degree distributions as an SVG plot.

#include "vandrel/analysis/picture.hpp"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <memory>

#include "commands.hpp"
#include "numbers.hpp"
#include "output_names.hpp"
#include "vandrel/simulation/output_file.hpp"
#include "vandrel/analysis/network.hpp"
#include "vandrel/analysis/read_file.hpp"

namespace vandrel::app {

namespace {

struct PictureOptions {
  std::int32_t P = 0;
  std::optional<std::int32_t> A;
  std::string file;
  std::optional<std::string> output;
  std::optional<std::string> degrees;
  std::optional<std::int32_t> pixels_per_cell;
  std::optional<std::int32_t> cells_per_pixel;
};

int picture(const PictureOptions& opt, Console& io) {
  const auto& [P, A, file, output, degrees, pixels_per_cell, cells_per_pixel] = opt;
  analysis::EdgeList network;
  try {
    network = analysis::read_edge_list(file, P, A);
  } catch (const analysis::EdgeListError& e) {
    throw UsageError(e.what());
  } catch (const analysis::EdgeListTooLarge& e) {
    throw RunError(e.what());
  }
  const analysis::NetworkView view = network.view();
  analysis::PictureScale scale = analysis::auto_scale(view.P, view.A);
  if (pixels_per_cell) scale = {*pixels_per_cell, 1};
  if (cells_per_pixel) scale = {1, *cells_per_pixel};
  const std::filesystem::path png = output ? std::filesystem::path(*output)
                                           : std::filesystem::path(analysis::incidence_png_name(
                                                 analysis::file_stem(file), view));
  std::vector<NamedOutput> outputs{{"-o", png}};
  if (degrees) outputs.push_back({"--degrees", *degrees});
  check_outputs(outputs, ".", 0);
  try {
    const auto size = write_png_whole(png, view, scale);
    io.out << "wrote " << png.string() << " (" << size.width << " x " << size.height << " pixels)\n";
    if (degrees) {
      analysis::DegreeDistribution distribution;
      distribution.add(view);
      write_text_whole(*degrees, analysis::degree_ccdf_svg(distribution));
      io.out << "wrote " << *degrees << "\n";
    }
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  } catch (const std::bad_alloc&) {
    throw RunError(file + ": not enough memory to draw its network");
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
  return kOk;
}

}  // namespace

Runner add_picture(CLI::App& parent) {
  auto* cli = parent.add_subcommand("picture",
                                    "Draws the incidence matrix of an edge-list file as a PNG: customers as rows,\n"
                                    "suppliers as columns, both by decreasing degree, linked cells black.");
  auto opt = std::make_shared<PictureOptions>();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  decimal(cli->add_option("-P", opt->P, "Number of customers (nodes 1..P)")->required(), 0, kMax);
  decimal(cli->add_option("-A", opt->A, "Number of suppliers (nodes P+1..P+A); default: largest supplier number - P"),
          0, kMax);
  cli->add_option("-o,--output", opt->output,
                  "PNG to write; default: <file stem>_P<P>_A<A>_L<links>.png in the current directory");
  auto* ppc =
      decimal(cli->add_option("--pixels-per-cell", opt->pixels_per_cell, "Draw each cell as an N x N block"), 1, 10000);
  decimal(cli->add_option("--cells-per-pixel", opt->cells_per_pixel,
                          "Draw each N x N block of cells as one pixel, black if any cell is linked"),
          1, 10000)
      ->excludes(ppc);
  cli->add_option("--degrees", opt->degrees, "Also write the degree distributions (log-log ccdf) to this SVG");
  cli->add_option("file", opt->file, "Edge-list file")->required();
  return [opt](Console& io) { return picture(*opt, io); };
}

}  // namespace vandrel::app
