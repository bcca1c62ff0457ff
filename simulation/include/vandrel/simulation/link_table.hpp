#pragma once
// The csv table of a run (--format csv): one file for all replicates of the
// range, "replicate,customer,supplier" and one row per link, in replicate
// order for any number of jobs. Like every output it is written under a
// temporary name and renamed into place only once the run is complete, so
// the table under its name is always the whole range.
//
// One table takes its rows in order, so they are formatted (and
// compressed) on a thread of the table's own: the run's thread only hands
// each network over, and goes on planning while the rows are written. At
// most a few networks wait for it; beyond that the run waits.

#include <cstdint>
#include <filesystem>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "vandrel/simulation/engine.hpp"
#include "vandrel/simulation/output_names.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel {

class OutputFile;
class EncodedFile;

class LinkTable final : public Sink {
 public:
  // `compression_workers`: zstd's own threads (the bytes do not depend on them).
  LinkTable(std::filesystem::path path, Compression compression, std::int32_t first, unsigned compression_workers = 1);
  ~LinkTable() override;

  const std::filesystem::path& path() const { return path_; }
  // A complete table of an earlier run: a non-empty file under the name.
  bool complete() const;
  // Creates the folder if needed and checks that it takes the table,
  // without touching an existing one. Throws FileError or OutputRefused.
  void check() const;

  // Keeps a copy of the network until its turn comes.
  void assembled(const Replicate& rep) override;
  // Writes the rows of the next replicate of the range.
  void commit(const Replicate& rep) override;
  // Completed: the table goes into place. Otherwise nothing of it stays.
  void end(bool completed) override;

 private:
  void open();
  void write_rows();  // the writing thread
  // Stops the writing thread once it has written what it was handed;
  // gives the first error it met, if any.
  std::exception_ptr stop();

  std::filesystem::path path_;
  Compression compression_;
  std::int32_t first_;
  unsigned compression_workers_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<EncodedFile> out_;
  std::mutex mutex_;
  std::map<std::int32_t, Network> waiting_;  // assembled, not yet committed

  static constexpr std::size_t kQueued = 2;  // networks handed over, not yet written
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Network> queue_;
  bool closing_ = false;
  std::exception_ptr error_;
  std::thread writer_;
};

}  // namespace vandrel
