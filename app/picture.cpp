// vandrel picture: the sorted incidence matrix of a network file as a PNG
// (of each replicate of a csv table, or those chosen), and optionally the
// degree distributions as an SVG plot.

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
#include <vector>

#include <memory>

#include "commands.hpp"
#include "numbers.hpp"
#include "vandrel/run/output_names.hpp"
#include "vandrel/files/output_file.hpp"
#include "network_inputs.hpp"
#include "vandrel/files/read_file.hpp"

namespace vandrel::app {

namespace {

struct PictureOptions {
  InputOptions input;
  std::vector<std::string> files;
  std::optional<std::string> output;
  std::optional<std::string> degrees;
  std::optional<std::int32_t> pixels_per_cell;
  std::optional<std::int32_t> cells_per_pixel;
  std::optional<std::string> replicates;  // of a csv table: R or FIRST-LAST
};

// An inclusive range of replicate numbers; the default takes in every positive one.
struct Chosen {
  std::int32_t first = 1, last = std::numeric_limits<std::int32_t>::max();
};

// Reads "7" as 7 to 7 and "3-5" as 3 to 5; a reversed range such as "5-3" is a usage error.
Chosen parse_chosen(const std::string& text) {
  std::string problem;
  const auto dash = text.find('-');
  // Without a dash, `dash` is npos and substr takes the whole text, so one number serves as both
  // ends.
  const auto lo = read_decimal(std::string_view(text).substr(0, dash), 1, std::numeric_limits<std::int32_t>::max(), problem);
  const auto hi = dash == std::string::npos
                      ? lo
                      : read_decimal(std::string_view(text).substr(dash + 1), 1, std::numeric_limits<std::int32_t>::max(),
                                     problem);
  if (!lo || !hi || *hi < *lo) {
    throw UsageError("--replicate: expected a replicate R or a range FIRST-LAST of the table, got \"" + text + "\"");
  }
  return {static_cast<std::int32_t>(*lo), static_cast<std::int32_t>(*hi)};
}

// Draws one network into a temporary for `png` (checked first), on the
// thread that read it; the delivery renames it into place and reports it,
// in input order.
Delivery draw(const analysis::NetworkView& view, const std::filesystem::path& png, const PictureOptions& opt,
              Console& io) {
  std::vector<NamedInput> inputs;
  for (const std::string& file : opt.files) inputs.push_back({"the network file", file});
  // A default picture name depends on the network's sizes and is known only now, so the check made
  // in picture() before reading cannot cover it.
  check_outputs({{"-o", png}}, inputs, ".", 0);
  // Either option replaces the automatic scale as a whole, setting its other half to 1. The two
  // exclude each other on the command line, so the order of these tests does not matter.
  analysis::PictureScale scale = analysis::auto_scale(view.P, view.A);
  if (opt.pixels_per_cell) scale = {*opt.pixels_per_cell, 1};
  if (opt.cells_per_pixel) scale = {1, *opt.cells_per_pixel};
  // A Delivery is a std::function, which must be copyable: the shared pointer lets its copies
  // refer to the one OutputFile and keeps that alive until the delivery runs.
  auto file = std::make_shared<OutputFile>(png);
  const auto size = write_png(*file, png, view, scale);
  // The view is left out of the capture because the network behind it may be gone by the time this
  // runs; only the path and the size are needed. The console is held by reference and must outlive
  // the delivery.
  return [file, png, size, &io] {
    file->commit();
    io.out << "wrote " << png.string() << " (" << size.width << " x " << size.height << " pixels)\n";
    flush_checked(io.out, "standard output");
  };
}

// Checks go from cheap to dear: output names first, then what depends on each input's form, and
// only then the reading and drawing. A conflict between options is thus reported before a picture
// is made.
int picture(const PictureOptions& opt, Console& io) {
  const std::vector<std::string>& files = opt.files;
  std::vector<NamedOutput> outputs;
  if (opt.output) outputs.push_back({"-o", *opt.output});
  if (opt.degrees) outputs.push_back({"--degrees", *opt.degrees});
  std::vector<NamedInput> named;
  for (const std::string& file : files) named.push_back({"the network file", file});
  check_outputs(outputs, named, ".", 0);
  if (opt.output && files.size() > 1) {
    throw UsageError("-o names one picture, but " + std::to_string(files.size()) +
                     " files are drawn: leave -o out, and each picture is named after its file");
  }
  // Each input's networks are pooled into the plot in input order.
  std::vector<analysis::DegreeDistribution> distributions(files.size());
  std::string file = files.front();
  try {
    std::vector<OpenedInput> inputs = open_inputs(files, opt.input);
    // Every replicate of a table, or those chosen, each to its own
    // picture named after the table and the replicate.
    const Chosen chosen = opt.replicates ? parse_chosen(*opt.replicates) : Chosen{};
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const bool table = inputs[k].form == analysis::InputForm::link_table;
      if (opt.replicates && !table) {
        throw UsageError("--replicate chooses replicates of a csv table; " + files[k] + " holds one network");
      }
      // Without --replicate the range is 1 to the largest int32, so its ends differ and a table
      // with -o is refused here too; "--replicate 4" gives equal ends and passes.
      if (table && opt.output && chosen.first != chosen.last) {
        throw UsageError("-o names one picture, but a csv table holds a picture per replicate: choose one with "
                         "--replicate R, or leave -o out");
      }
    }
    // Pictures drawn from each input, counted on the thread that reads it and looked at after its
    // last network.
    std::vector<std::int32_t> drawn(inputs.size(), 0);
    read_inputs(
        inputs, opt.input, io.err,
        [&](std::size_t k, analysis::ObservedNetwork&& o) -> Delivery {
          const bool table = inputs[k].form == analysis::InputForm::link_table;
          const std::int32_t r = o.replicate;
          // A replicate outside the range also stays out of the degree plot. The delivery returned
          // does nothing but can be called, where an empty std::function would throw.
          if (table && (r < chosen.first || r > chosen.last)) return [] {};
          const analysis::NetworkView view = o.network.view();
          // Pictures are named after the file (standard input has no name).
          const std::string stem = files[k] == "-" ? std::string("stdin") : analysis::file_stem(files[k]);
          // The replicate number keeps a table's pictures apart: with stem "web", replicate 3 is
          // named from "web_3".
          const std::string name = table ? stem + "_" + std::to_string(r) : stem;
          Delivery written = draw(view,
                                  opt.output ? std::filesystem::path(*opt.output)
                                             : std::filesystem::path(analysis::incidence_png_name(name, view)),
                                  opt, io);
          // Must happen before this call returns, while the network behind the view still exists.
          // Coming after draw(), it counts only networks whose picture was written to its
          // temporary.
          distributions[k].add(view);
          ++drawn[k];
          return written;
        },
        [&](std::size_t k) {
          // A range that misses the table altogether, such as "--replicate 9" where the table ends
          // at 5, would otherwise end in success with nothing drawn. A range that overlaps the
          // table in part is accepted.
          if (inputs[k].form == analysis::InputForm::link_table && drawn[k] == 0) {
            throw UsageError(files[k] + ": no replicate " +
                             (opt.replicates ? *opt.replicates + " in the table" : std::string("in the table")));
          }
        });
    // Reached only once read_inputs has returned, so an error in any input means no plot, while
    // pictures already delivered stay in place.
    if (opt.degrees) {
      analysis::DegreeDistribution distribution;
      for (const analysis::DegreeDistribution& d : distributions) distribution.merge(d);
      write_text_whole(*opt.degrees, analysis::degree_ccdf_svg(distribution));
      io.out << "wrote " << *opt.degrees << "\n";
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
                                    "Draws the incidence matrix of a network file as a PNG: customers as rows,\n"
                                    "suppliers as columns, both by decreasing degree, linked cells black (grey\n"
                                    "by the share of linked cells where a pixel covers many), the axes and the\n"
                                    "scale labelled; a csv table gives one picture per replicate, and many files\n"
                                    "are drawn at once (-j).");
  // CLI11 keeps references to these members and fills them when it parses, after this function has
  // returned. The runner returned below shares ownership, which keeps them alive until then and
  // through the run.
  auto opt = std::make_shared<PictureOptions>();
  add_input_options(*cli, opt->input);
  cli->add_option("-o,--output", opt->output,
                  "PNG to write; default: <file stem>_P<P>_A<A>_L<links>.png in the current directory");
  // Kept so that --cells-per-pixel can name it as the option it excludes.
  auto* ppc =
      decimal(cli->add_option("--pixels-per-cell", opt->pixels_per_cell, "Draw each cell as an N x N block"), 1, 10000);
  decimal(cli->add_option("--cells-per-pixel", opt->cells_per_pixel,
                          "Draw each N x N block of cells as one pixel, grey by the share of its cells linked"),
          1, 10000)
      ->excludes(ppc);
  cli->add_option("--degrees", opt->degrees, "Also write the degree distributions (log-log ccdf) to this SVG");
  cli->add_option("--replicate", opt->replicates,
                  "Of a csv table, draw replicate R or replicates FIRST-LAST (default: every one)")
      ->type_name("R|FIRST-LAST");
  cli->add_option("files", opt->files,
                  "Network files: edge lists, csv tables, incidence matrices or label pairs; plain, .gz or .zst;\n"
                  "\"-\" for standard input")
      ->required();
  return [opt](Console& io) { return picture(*opt, io); };
}

}  // namespace vandrel::app
