#pragma once
// Sinks that put a run's networks on disk and report its progress.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>

#include "vandrel/files/input.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"
#include "vandrel/files/output_names.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel {

// One file per replicate of first..last in a folder: an edge list, or an
// incidence matrix, compressed or not, under the names `names` gives. Each
// is written under its temporary name on the thread that assembled it and
// renamed into place in replicate order.
class EdgeListFiles final : public Sink {
 public:
  // `compression_workers`: threads of zstd's own per file (the bytes do not
  // depend on them).
  EdgeListFiles(std::filesystem::path folder, std::int32_t first, std::int32_t last,
                OutputNames names = OutputNames{}, unsigned compression_workers = 1);

  std::filesystem::path file(std::int32_t r) const;
  // A file is only ever renamed into place whole, yet it may have been cut
  // or damaged since: it is complete when it reads back whole (a
  // compressed stream to its end, its checksums holding; see
  // reads_back_whole), whatever the run's options. A symbolic link never
  // counts as one.
  bool complete(std::int32_t r) const;
  // Creates the folder if needed, creates the missing files of the range
  // empty and checks that the folder takes new files, without touching
  // existing files. Throws OutputRefused for a name that is a folder,
  // device, FIFO or socket, FileError naming the first file that cannot be
  // made.
  void check() const;
  // Removes the temporaries an interrupted run of this range left, and
  // empties the files of the range except those for which `keep` is true,
  // never through a link (see empty_output). Call it holding the folder's
  // lock.
  void empty(const std::function<bool(std::int32_t)>& keep = {}) const;

  void assembled(const Replicate& rep) override;
  void commit(const Replicate& rep) override;
  // After a failure nothing half-written stays behind under a temporary name.
  void end(bool completed) override;

 private:
  std::filesystem::path folder_;
  std::int32_t first_;
  std::int32_t last_;
  OutputNames names_;
  unsigned compression_workers_;
  // Written by `assembled`, not yet renamed into place by `commit`.
  HeldByReplicate<std::filesystem::path> waiting_;
  analysis::WholeFiles whole_;
};

// "matrix r" on `out` for every replicate assembled, in replicate order.
class ProgressLines final : public Sink {
 public:
  explicit ProgressLines(std::ostream& out) : out_(out) {}
  void commit(const Replicate& rep) override;

 private:
  std::ostream& out_;
};

}  // namespace vandrel
