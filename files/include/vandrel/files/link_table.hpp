#pragma once
// The csv table of a run (--format csv): one file for all replicates of the
// range, "replicate,customer,supplier" and one row per link, in replicate
// order for any number of jobs. Like every output it is written under a
// temporary name and renamed into place only once the run is complete, so
// the table under its name is always the whole range.
//
// A replicate's rows are formatted on the thread that assembled it and
// kept as text until their turn, when they are few (up to `text_limit`
// bytes); a larger replicate waits as a copy of its network (a quarter of
// the memory, in arrays used again for the next one), and its rows are
// formatted in slices side by side as they are written. A thread of the
// table's own appends the rows in replicate order (and compresses them, as
// one stream: zstd on the cores the jobs leave), so the bytes are those of
// one writer formatting every row in turn, for any number of jobs. At most
// a few replicates wait for that thread; beyond that the run waits.

#include <cstdint>
#include <filesystem>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vandrel/files/input.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/files/formats.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"
#include "vandrel/files/output_names.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel {

class OutputFile;
class EncodedFile;

class LinkTable final : public Sink {
 public:
  // The most that a waiting replicate holds, as text or as its network: a
  // network of 10^7 links is about 150 MB of rows.
  static constexpr std::uint64_t kTextLimit = std::uint64_t{256} << 20;
  // Rows held as text by default: up to about 10^6 links. A larger
  // replicate waits as its network (a quarter of the memory of its rows,
  // in arrays used again from one replicate to the next), and its rows are
  // formatted while they are written.
  static constexpr std::uint64_t kRowsAsText = std::uint64_t{16} << 20;

  // `compression_workers`: zstd's own threads (the bytes do not depend on
  // them, nor on `text_limit`, at most kTextLimit).
  LinkTable(std::filesystem::path path, Compression compression, std::int32_t first, unsigned compression_workers = 1,
            std::uint64_t text_limit = kRowsAsText);
  ~LinkTable() override;

  const std::filesystem::path& path() const { return path_; }
  // A complete table of an earlier run: a file under the name that reads
  // back whole (see reads_back_whole), never a symbolic link.
  bool complete() const;
  // Creates the folder if needed and checks that it takes the table,
  // without touching an existing one. Throws FileError or OutputRefused.
  void check() const;

  // Formats the replicate's rows (or copies a large network) to wait for
  // its turn.
  void assembled(const Replicate& rep) override;
  // Writes the rows of the next replicate of the range.
  void commit(const Replicate& rep) override;
  // Completed: the table goes into place. Otherwise nothing of it stays.
  void end(bool completed) override;

 private:
  void open();
  void write_rows();  // the writing thread
  // A replicate's rows as text, or its network when that text is too large.
  struct Rows {
    Text text;
    std::optional<Network> network;
  };
  void write_network(const Replicate& rep);
  // Asks the system to start writing what the table holds so far to disk.
  void start_writeback();
  // Stops the writing thread once it has written what it was handed;
  // gives the first error it met, if any.
  std::exception_ptr stop();

  std::filesystem::path path_;
  Compression compression_;
  std::int32_t first_;
  unsigned compression_workers_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<EncodedFile> out_;
  std::int64_t written_back_ = 0;  // bytes whose writeback has been asked for
  std::mutex mutex_;
  std::uint64_t text_limit_;
  HeldByReplicate<Rows> waiting_;  // assembled, not yet committed
  // Text buffers already written, for the next replicates' rows.
  static constexpr std::size_t kSpare = 2;
  std::vector<Text> spare_;
  std::vector<Network> spare_networks_;  // written networks, for the arrays of the next ones
  std::vector<Text> slice_text_;         // the writing thread's buffers of slices already written

  static constexpr std::size_t kQueued = 2;  // replicates handed over, not yet written
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Rows> queue_;
  bool closing_ = false;
  std::exception_ptr error_;
  std::thread writer_;
  analysis::WholeFiles whole_;
};

}  // namespace vandrel
