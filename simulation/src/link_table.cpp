/*
 * Collects the networks of all replicates from first_ on into one CSV table, optionally
 * compressed. assembled stores a copy under the replicate number, and commit moves it to a bounded
 * queue that a writer thread empties, so rows follow the order of the commits. end joins that
 * thread, then either finishes and commits the file or drops it.
 */
#include "vandrel/simulation/link_table.hpp"

#include <system_error>

#include "vandrel/simulation/encoded_file.hpp"
#include "vandrel/simulation/formats.hpp"
#include "vandrel/simulation/output_file.hpp"

namespace vandrel {

LinkTable::LinkTable(std::filesystem::path path, Compression compression, std::int32_t first,
                     unsigned compression_workers)
    : path_(std::move(path)), compression_(compression), first_(first), compression_workers_(compression_workers) {}

LinkTable::~LinkTable() { stop(); }

bool LinkTable::complete() const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  return !ec && size > 0;
}

void LinkTable::check() const {
  const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw FileError("cannot create the output folder \"" + folder.string() + "\": " + ec.message());
  check_output_name(path_, "");
  check_folder_writable(folder);
}

void LinkTable::open() {
  file_ = std::make_unique<OutputFile>(path_);
  out_ = std::make_unique<EncodedFile>(file_->out(), compression_, path_, compression_workers_);
  write_csv_header(*out_);
  // Started after the header is written: from here until the join, only this thread writes to
  // out_.
  writer_ = std::thread([this] { write_rows(); });
}

void LinkTable::write_rows() {
  for (;;) {
    Network n;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
      // Closing ends the loop only once the queue is empty, so networks already queued are still
      // handled.
      if (queue_.empty()) return;
      n = std::move(queue_.front());
    }
    try {
      // After a failure, later networks are taken off the queue without being written.
      if (!error_) write_csv_rows(Replicate{n.r, n.P, n.A, Made::assembled, n.stats, n.offsets, n.partners}, *out_);
    } catch (...) {
      std::lock_guard lock(queue_mutex_);
      error_ = std::current_exception();
    }
    {
      std::lock_guard lock(queue_mutex_);
      // The slot is freed only now, so kQueued also counts the network being written.
      queue_.pop_front();
    }
    queue_changed_.notify_all();
  }
}

// Can be called again, as the destructor does after end: a joined thread is not joinable. error_
// needs no lock once the writer is gone.
std::exception_ptr LinkTable::stop() {
  {
    std::lock_guard lock(queue_mutex_);
    closing_ = true;
  }
  queue_changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  return error_;
}

void LinkTable::assembled(const Replicate& rep) {
  // Copied before taking the lock, since the writer uses the data after this call has returned.
  Network n{rep.r, rep.P, rep.A, rep.stats, {rep.offsets.begin(), rep.offsets.end()},
            {rep.partners.begin(), rep.partners.end()}};
  std::lock_guard lock(mutex_);
  waiting_.insert_or_assign(rep.r, std::move(n));
}

void LinkTable::commit(const Replicate& rep) {
  if (rep.r < first_) return;
  if (!out_) open();
  if (rep.made != Made::assembled) return;
  Network n;
  {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(rep.r);
    n = std::move(it->second);
    waiting_.erase(it);
  }
  std::unique_lock lock(queue_mutex_);
  // Waits while the queue is full; a writer error also ends the wait and is rethrown to the
  // caller.
  queue_changed_.wait(lock, [this] { return queue_.size() < kQueued || error_; });
  if (error_) std::rethrow_exception(error_);
  queue_.push_back(std::move(n));
  lock.unlock();
  queue_changed_.notify_all();
}

void LinkTable::end(bool completed) {
  if (completed && !out_) open();  // a range of no links still gets its header
  const std::exception_ptr error = stop();
  if (completed && error) {
    out_.reset();
    file_.reset();
    std::rethrow_exception(error);
  }
  if (completed) {
    out_->finish();
    out_.reset();
    file_->commit();
  } else {
    // Released before file_, whose stream it was built on.
    out_.reset();
  }
  // Without a commit the temporary file is removed.
  file_.reset();
  std::lock_guard lock(mutex_);
  waiting_.clear();
}

}  // namespace vandrel
