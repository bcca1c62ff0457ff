#pragma once
// What a run can produce besides its edge lists, each a sink of the run
// engine: the summary CSV, the incidence pictures with the degree plot, and
// the manifest. Measures are taken on the thread that assembled a replicate;
// rows and plots are written in replicate order, so they do not depend on
// the number of jobs.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>
#include <utility>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vandrel/run/manifest.hpp"
#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/analysis/picture.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/files/output_names.hpp"
#include "vandrel/simulation/sink.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"

namespace vandrel::run {

// The network of a replicate, or of a kept file, as the measures read it.
analysis::NetworkView view_of(const Replicate& rep);

// Reads the file of a replicate the run did not assemble (kept by
// --resume), so that its row and degrees can still be reported.
using KeptFileReader = std::function<analysis::EdgeList(std::int32_t r)>;

// The replicates of a kept csv table, read once from start to end as they
// are asked for: in replicate order, each as often as asked in a row (the
// summary and the pictures both ask). Only one replicate is held at a time;
// the table is read on a thread of its own, a replicate ahead. A replicate
// without links has no rows and comes back empty.
class KeptTable {
 public:
  KeptTable(std::filesystem::path path, std::int32_t P, std::int32_t A);
  ~KeptTable();
  KeptTable(const KeptTable&) = delete;
  KeptTable& operator=(const KeptTable&) = delete;
  // Throws what reading the table threw (analysis::EdgeListError).
  analysis::EdgeList get(std::int32_t r);

 private:
  void read();
  std::filesystem::path path_;
  std::int32_t P_, A_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::pair<std::int32_t, analysis::EdgeList>> next_;  // read, not yet asked for
  std::optional<std::pair<std::int32_t, analysis::EdgeList>> last_;  // the one asked for last
  bool done_ = false, stop_ = false;
  std::exception_ptr error_;
  std::thread reader_;
};

// Rows of an earlier summary of the same run, by replicate, carried over
// for the replicates that run kept: they hold what only the assembly knew.
using CarriedRows = std::map<std::int32_t, std::string>;

// One CSV row of measures per replicate of the range.
class SummarySink final : public Sink {
 public:
  // Starts the new summary under a temporary name beside `path` with its
  // header; it is renamed onto `path` when the run ends, also when it
  // stops early (with the rows of the replicates committed so far). A kept
  // replicate gets its carried row, or else a row measured from its file.
  // The columns are those of `measures`. Throws FileError.
  SummarySink(std::filesystem::path path, std::int32_t first, KeptFileReader kept, CarriedRows carried = {},
              analysis::MeasureSet measures = analysis::MeasureSet::summary_default());
  void assembled(const Replicate& rep) override;
  void commit(const Replicate& rep) override;
  void end(bool completed) override;

 private:
  std::string row_of(const Replicate& rep, const analysis::NetworkView& view, const analysis::RunColumns& run) const;
  analysis::MeasureSet measures_;
  std::filesystem::path path_;
  std::int32_t first_;
  KeptFileReader kept_;
  CarriedRows carried_;
  std::unique_ptr<OutputFile> out_;  // the new summary, renamed into place at the end
  HeldByReplicate<std::string> rows_;  // measured, not yet committed
};

// PNG pictures of the first replicates of the range and one SVG of the
// degree distributions over all of them.
class PictureSink final : public Sink {
 public:
  // Creates the folder and the degree plot's temporary there, so that a
  // folder that cannot take the pictures is known before anything else is
  // written. Throws FileError. `count` 0: a picture of every replicate.
  // The pictures carry the names of the replicates' files (`names`); the
  // degree plot's title the L the run asked for.
  PictureSink(std::filesystem::path folder, std::int32_t first, std::int32_t last, std::int32_t count,
              KeptFileReader kept, OutputNames names = {}, std::optional<std::int64_t> links_asked = {});
  void assembled(const Replicate& rep) override;
  void commit(const Replicate& rep) override;
  // The degree plot of the replicates committed, also when the run stopped early.
  void end(bool completed) override;

 private:
  std::filesystem::path folder_;
  std::int32_t first_;
  std::int32_t last_picture_;
  KeptFileReader kept_;
  OutputNames names_;
  std::optional<std::int64_t> links_asked_;
  analysis::DegreeDistribution degrees_;
  HeldByReplicate<analysis::DegreeDistribution> waiting_;
  std::unique_ptr<OutputFile> plot_;  // degrees.svg, written at the end
};

// The manifest, rewritten whole at most once a second while the run goes on
// (rewriting it after every one of a hundred thousand replicates would cost
// time quadratic in their number), and once more at the end, whatever the
// end. A replicate missing from an interrupted run's manifest is made again
// by --replay --resume.
class ManifestSink final : public Sink {
 public:
  // Writes the manifest as it stands before the first replicate. Throws FileError.
  ManifestSink(std::filesystem::path path, Manifest manifest);
  void commit(const Replicate& rep) override;
  void end(bool completed) override;

 private:
  void write_now();
  std::filesystem::path path_;
  Manifest manifest_;
  std::chrono::steady_clock::time_point last_written_;
};

}  // namespace vandrel::run
