/*
 * Measures the replicates of a run and writes their summary rows, pictures and pooled degree plot.
 * open() prepares the destinations, attach() installs the hooks, and finish() completes the files
 * after the last commit. The inspect hook does the measuring and drawing and passes a Measured on
 * through the replicate's `extra`; of the two hooks, only commit touches the summary stream and
 * the pooled degrees. Replicates that were not written by this run are measured in commit, from
 * their files.
 */
#include "run_outputs.hpp"

#include <cstring>
#include <system_error>
#include <vector>

#include "vandrel/analysis/measures.hpp"
#include "vandrel/analysis/network.hpp"
#include "vandrel/simulation/writer.hpp"

namespace vandrel::app {

namespace {

// The network of an assembled simulation, in the form the measures read.
analysis::EdgeList edge_list_of(const Simulation& sim) {
  analysis::EdgeList e;
  e.P = sim.cus;
  e.A = sim.sup;
  // Customer i's partners lie from offsets[i - 1] up to offsets[i]: degrees 2, 0, 3 give offsets
  // 0, 2, 2, 5. A customer without links still adds an offset, or later customers would shift.
  e.offsets.assign(1, 0);
  e.offsets.reserve(static_cast<std::size_t>(sim.cus) + 1);
  for (std::int32_t i = 1; i <= sim.cus; ++i) {
    const CustomerRecord& c = sim.customer[static_cast<std::size_t>(i)];
    if (c.degree > 0) e.partners.insert(e.partners.end(), c.link + 1, c.link + 1 + c.degree);
    e.offsets.push_back(static_cast<std::int64_t>(e.partners.size()));
  }
  return e;
}

// What a worker hands to the in-order commit.
struct Measured {
  std::string row;
  analysis::DegreeDistribution degrees;
};

std::string replicate_stem(std::int32_t r) {
  std::string name = matrix_file_name(r);
  return name.substr(0, name.size() - 4);  // without ".txt"
}

}  // namespace

void RunOutputs::open(const RunConfig& config) {
  if (!options_.pictures.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.pictures, ec);
    if (ec) throw FileError("cannot create the picture folder \"" + options_.pictures.string() + "\": " + ec.message());
  }
  if (!options_.summary.empty()) {
    // Truncating loses no rows of kept replicates, since commit measures those again from their
    // files.
    summary_.open(options_.summary, std::ios::binary | std::ios::trunc);
    if (!summary_) {
      throw FileError("cannot write \"" + options_.summary.string() + "\": " + std::strerror(errno));
    }
    summary_ << analysis::csv_header("replicate") << std::flush;
  }
  first_written_ = config.first;
}

void RunOutputs::attach(RunHooks& hooks, const RunConfig& config) {
  if (!active()) return;
  const bool want_summary = !options_.summary.empty();
  const bool want_pictures = !options_.pictures.empty();
  const std::int32_t first = config.first;
  // The count starts at the run's first replicate: first 11 with a count of 3 draws 11, 12 and 13.
  const std::int32_t last_picture = options_.picture_count == 0 ? config.last : first + options_.picture_count - 1;
  const std::filesystem::path picture_dir = options_.pictures;

  // Captures copies of locals and nothing of this object, so calls on several threads share no
  // state through it.
  hooks.inspect = [=](const Simulation& sim) -> std::any {
    const analysis::EdgeList e = edge_list_of(sim);
    Measured m;
    if (want_summary) {
      const analysis::NetworkMeasures measures = analysis::measure(e.view());
      analysis::RunColumns run;
      // With no link steps there is no share to compute, and the column keeps its default instead
      // of a division by zero.
      if (sim.stats.link_steps > 0) {
        run.new_supplier_share =
            static_cast<double>(sim.stats.new_supplier_steps) / static_cast<double>(sim.stats.link_steps);
      }
      run.capped_customers = sim.stats.capped;
      m.row = analysis::csv_row(std::to_string(sim.r), measures, run);
    }
    if (want_pictures) {
      m.degrees.add(e.view());
      if (sim.r <= last_picture) {
        try {
          analysis::write_incidence_png(picture_dir / analysis::incidence_png_name(replicate_stem(sim.r), e.view()),
                                        e.view());
        } catch (const std::runtime_error& error) {
          throw FileError(error.what());
        }
      }
    }
    // The any_cast in commit names exactly this shared_ptr type; change both together, or the cast
    // throws.
    return std::make_shared<Measured>(std::move(m));
  };

  auto previous = hooks.commit;
  // Holds this object and `config` by reference, so both must outlive the hooks. The earlier
  // commit runs first, before the record is used here.
  hooks.commit = [this, previous, want_summary, want_pictures, first, &config](ReplicateRecord& rec) {
    if (previous) previous(rec);
    std::shared_ptr<Measured> m;
    if (rec.written) {
      m = std::any_cast<std::shared_ptr<Measured>>(rec.extra);
    } else if (rec.r >= first) {
      // Kept from an interrupted run: measured from its file. What only the
      // run that made it knew stays empty.
      const analysis::EdgeList e =
          analysis::parse_edge_list(config.output_dir / matrix_file_name(rec.r), config.P, config.A);
      m = std::make_shared<Measured>();
      if (want_summary) {
        analysis::RunColumns run;
        run.capped_customers = rec.stats.capped;
        m->row = analysis::csv_row(std::to_string(rec.r), analysis::measure(e.view()), run);
      }
      if (want_pictures) m->degrees.add(e.view());
    } else {
      return;  // before the range: not part of this run's output
    }
    if (want_summary) {
      // Flushed row by row, so a failed write is reported at the replicate where it shows.
      summary_ << m->row << std::flush;
      if (!summary_) throw FileError("cannot write \"" + options_.summary.string() + "\": " + std::strerror(errno));
    }
    if (want_pictures) degrees_.merge(m->degrees);
  };
}

void RunOutputs::finish() {
  if (summary_.is_open()) {
    // Closing writes out what is still buffered, so the stream is tested once more afterwards.
    summary_.close();
    if (!summary_) throw FileError("cannot write \"" + options_.summary.string() + "\": " + std::strerror(errno));
  }
  if (!options_.pictures.empty()) {
    try {
      analysis::write_degree_ccdf_svg(options_.pictures / "degrees.svg", degrees_);
    } catch (const std::runtime_error& error) {
      throw FileError(error.what());
    }
  }
}

}  // namespace vandrel::app
