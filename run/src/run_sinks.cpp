#include "vandrel/run/run_sinks.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "vandrel/run/output_names.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/files/run_files.hpp"
#include "vandrel/files/buffered_file.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/files/writer.hpp"

namespace vandrel::run {

analysis::NetworkView view_of(const Replicate& rep) { return {rep.P, rep.A, rep.offsets, rep.partners}; }

namespace {

// Stops the table's reader when the run no longer needs it.
struct ReadingStopped {};

}  // namespace

KeptTable::KeptTable(std::filesystem::path path, std::int32_t P, std::int32_t A)
    : path_(std::move(path)), P_(P), A_(A), reader_([this] { read(); }) {}

KeptTable::~KeptTable() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void KeptTable::read() {
  try {
    analysis::read_link_table(path_, P_, A_, [this](std::int32_t r, analysis::EdgeList&& network) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !next_ || stop_; });
      if (stop_) throw ReadingStopped{};
      next_.emplace(r, std::move(network));
      changed_.notify_all();
    });
  } catch (const ReadingStopped&) {
  } catch (...) {
    std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  done_ = true;
  changed_.notify_all();
}

analysis::EdgeList KeptTable::get(std::int32_t r) {
  std::unique_lock lock(mutex_);
  if (last_ && last_->first == r) return last_->second;
  for (;;) {
    changed_.wait(lock, [this] { return next_ || done_; });
    if (!next_ || next_->first >= r) break;
    // A replicate the run does not ask for (a table of more than its range).
    next_.reset();
    changed_.notify_all();
  }
  if (next_ && next_->first == r) {
    last_ = std::move(next_);
    next_.reset();
    changed_.notify_all();
    return last_->second;
  }
  if (!next_ && error_) std::rethrow_exception(error_);
  // No rows: a replicate without links.
  analysis::EdgeList empty;
  empty.P = P_;
  empty.A = A_;
  empty.offsets.assign(static_cast<std::size_t>(P_) + 1, 0);
  return empty;
}

SummarySink::SummarySink(std::filesystem::path path, std::int32_t first, KeptFileReader kept, CarriedRows carried,
                         analysis::MeasureSet measures)
    : measures_(std::move(measures)),
      path_(std::move(path)),
      first_(first),
      kept_(std::move(kept)),
      carried_(std::move(carried)),
      out_(std::make_unique<OutputFile>(path_)) {
  out_->out().append(measures_.csv_header("replicate"));
}

// A replicate's repeated links are its counts, so the weighted measures
// read them as such.
std::string SummarySink::row_of(const Replicate& rep, const analysis::NetworkView& view,
                                const analysis::RunColumns& run) const {
  std::optional<analysis::CountWeb> counts;
  if (measures_.needs_counts()) counts = analysis::count_web(view);
  return measures_.csv_row(std::to_string(rep.r), measures_.evaluate({view, counts ? &*counts : nullptr, &run}));
}

void SummarySink::assembled(const Replicate& rep) {
  analysis::RunColumns run;
  if (rep.stats.link_steps > 0) {
    run.new_supplier_share =
        static_cast<double>(rep.stats.new_supplier_steps) / static_cast<double>(rep.stats.link_steps);
  }
  run.capped_customers = rep.stats.capped;
  rows_.put(rep.r, row_of(rep, view_of(rep), run));
}

void SummarySink::commit(const Replicate& rep) {
  std::string row;
  if (rep.made == Made::assembled) {
    row = rows_.take(rep.r);
  } else if (const auto c = carried_.find(rep.r); rep.made == Made::kept && c != carried_.end()) {
    row = std::move(c->second);
    carried_.erase(c);
  } else if (rep.made == Made::kept && rep.r >= first_) {
    // Kept from an interrupted run: measured from its file. What only the
    // run that made it knew stays empty.
    const analysis::EdgeList e = kept_(rep.r);
    analysis::RunColumns run;
    run.capped_customers = rep.stats.capped;
    row = row_of(rep, e.view(), run);
  } else {
    return;  // before the range: not part of this run's output
  }
  out_->out().append(row);
}

void SummarySink::end(bool completed) {
  // Renamed into place also after a failure, with the rows of the
  // replicates whose files are complete; a failure to write it then would
  // hide the first error.
  if (completed) {
    out_->commit(true);
    return;
  }
  try {
    out_->commit(true);
  } catch (const FileError&) {
  }
}

PictureSink::PictureSink(std::filesystem::path folder, std::int32_t first, std::int32_t last, std::int32_t count,
                         KeptFileReader kept, OutputNames names, std::optional<std::int64_t> links_asked)
    : folder_(std::move(folder)),
      first_(first),
      last_picture_(count == 0 ? last : first + count - 1),
      kept_(std::move(kept)),
      names_(names),
      links_asked_(links_asked) {
  std::error_code ec;
  create_folders(folder_, ec);
  if (ec) throw FileError("cannot create the picture folder \"" + folder_.string() + "\": " + ec.message());
  plot_ = std::make_unique<OutputFile>(folder_ / "degrees.svg");
}

void PictureSink::assembled(const Replicate& rep) {
  const analysis::NetworkView view = view_of(rep);
  analysis::DegreeDistribution d;
  d.add(view);
  if (rep.r <= last_picture_) {
    try {
      write_png_whole(folder_ / analysis::incidence_png_name(names_.replicate_stem(rep.r), view), view,
                      analysis::auto_scale(view.P, view.A));
    } catch (const std::invalid_argument& error) {
      throw FileError(error.what());
    }
  }
  waiting_.put(rep.r, std::move(d));
}

void PictureSink::commit(const Replicate& rep) {
  if (rep.made == Made::assembled) {
    degrees_.merge(waiting_.take(rep.r));
  } else if (rep.made == Made::kept && rep.r >= first_) {
    degrees_.add(kept_(rep.r).view());
  }
}

void PictureSink::end(bool completed) {
  try {
    plot_->out().append(analysis::degree_ccdf_svg(degrees_, links_asked_));
    plot_->commit();
  } catch (const FileError&) {
    // After a failure, a failure to write the plot would hide the first one.
    if (completed) throw;
  }
}

ManifestSink::ManifestSink(std::filesystem::path path, Manifest manifest)
    : path_(std::move(path)), manifest_(std::move(manifest)) {
  write_now();
}

void ManifestSink::write_now() {
  write_manifest(path_, manifest_);
  last_written_ = std::chrono::steady_clock::now();
}

void ManifestSink::commit(const Replicate& rep) {
  manifest_.runs.push_back(
      ManifestReplicate{rep.r, rep.stats.clock, rep.stats.libc_seed, rep.stats.links, rep.stats.capped});
  if (std::chrono::steady_clock::now() - last_written_ >= std::chrono::seconds(1)) write_now();
}

void ManifestSink::end(bool completed) {
  if (completed) {
    write_now();
    return;
  }
  // On a failure the manifest still records every replicate whose file is
  // complete; a failure to write it then would hide the first error.
  try {
    write_now();
  } catch (const FileError&) {
  }
}

}  // namespace vandrel::run
