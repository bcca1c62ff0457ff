#include "vandrel/files/link_table.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <future>
#include <system_error>
#include <vector>

#include "vandrel/files/encoded_file.hpp"
#include "vandrel/files/formats.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel {

LinkTable::LinkTable(std::filesystem::path path, Compression compression, std::int32_t first,
                     unsigned compression_workers, std::uint64_t text_limit)
    : path_(std::move(path)),
      compression_(compression),
      first_(first),
      compression_workers_(compression_workers),
      text_limit_(text_limit) {}

LinkTable::~LinkTable() { stop(); }

bool LinkTable::complete() const {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path_, ec))) return false;
  return whole_.reads_back_whole(path_);
}

void LinkTable::check() const {
  const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  create_folders(folder, ec);
  if (ec) throw FileError("cannot create the output folder \"" + folder.string() + "\": " + ec.message());
  check_output_name(path_, "");
  check_folder_writable(folder);
}

void LinkTable::open() {
  file_ = std::make_unique<OutputFile>(path_);
  out_ = std::make_unique<EncodedFile>(file_->out(), compression_, path_, compression_workers_);
  write_csv_header(*out_);
  writer_ = std::thread([this] { write_rows(); });
}

void LinkTable::write_rows() {
  for (;;) {
    Rows rows;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      rows = std::move(queue_.front());
    }
    try {
      if (error_) {
        // A write failed: what is left is dropped, and the run stops.
      } else if (rows.network) {
        const Network& n = *rows.network;
        write_network(Replicate{n.r, n.P, n.A, Made::assembled, n.stats, n.offsets, n.partners});
        start_writeback();
        std::lock_guard lock(mutex_);
        if (spare_networks_.size() < kSpare) spare_networks_.push_back(std::move(*rows.network));
      } else {
        out_->append(text_view(rows.text));
        start_writeback();
        std::lock_guard lock(mutex_);
        if (spare_.size() < kSpare) spare_.push_back(std::move(rows.text));
      }
    } catch (...) {
      std::lock_guard lock(queue_mutex_);
      error_ = std::current_exception();
    }
    {
      std::lock_guard lock(queue_mutex_);
      queue_.pop_front();
    }
    queue_changed_.notify_all();
  }
}

void LinkTable::start_writeback() {
#if defined(__linux__)
  // The bytes of each replicate start for the disk as soon as they are
  // written, beside the run, so that the sync at its end has little left to
  // do: one file's pages would otherwise all be written back then, one
  // after the other. Only a request: the system may ignore it.
  BufferedFile& file = file_->out();
  file.flush();
  const off_t end = ::lseek(file.fd(), 0, SEEK_CUR);
  if (end > written_back_) {
    (void)::sync_file_range(file.fd(), written_back_, end - written_back_, SYNC_FILE_RANGE_WRITE);
    written_back_ = end;
  }
#endif
}

void LinkTable::write_network(const Replicate& rep) {
  // A network too large to wait as text is formatted in slices of about
  // 2^20 links (16 MB of text), cut between customers, a few side by side
  // on the cores the jobs leave while the one before is written, each into
  // a buffer that an earlier slice has used: the text goes out as fast as
  // it is made, in memory that the process already has. (Where fresh pages
  // come slowly, as in a virtual machine, faulting in a new 150 MB buffer
  // for each replicate cost more than formatting its rows.)
  constexpr std::int64_t kSliceLinks = std::int64_t{1} << 20;
  constexpr std::size_t kAhead = 4;  // slices formatted or waiting beside the one written
  const std::int64_t links = rep.offsets.back();
  if (links <= kSliceLinks) {
    write_csv_rows(rep, *out_);
    return;
  }
  const std::int64_t slices = (links + kSliceLinks - 1) / kSliceLinks;
  std::deque<std::future<Text>> parts;
  std::int64_t started = 0;
  std::int32_t from = 1;
  const auto start_next = [&] {
    ++started;
    // The last customer of this slice: where the links pass started / slices of all.
    const std::int64_t goal = links * started / slices;
    std::int32_t to = started == slices ? rep.P
                                        : static_cast<std::int32_t>(std::lower_bound(rep.offsets.begin(), rep.offsets.end(), goal) -
                                                                    rep.offsets.begin());
    to = std::clamp(to, from - 1, rep.P);
    Text reuse;
    if (!slice_text_.empty()) {
      reuse = std::move(slice_text_.back());
      slice_text_.pop_back();
    }
    parts.push_back(std::async(std::launch::async, [&rep, from, to, reuse = std::move(reuse)]() mutable {
      return csv_rows_text(rep, from, to, std::move(reuse));
    }));
    from = to + 1;
  };
  while (started < slices && parts.size() < kAhead) start_next();
  while (!parts.empty()) {
    Text text = parts.front().get();
    parts.pop_front();
    if (started < slices) start_next();
    out_->append(text_view(text));
    slice_text_.push_back(std::move(text));
  }
}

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
  Rows rows;
  const auto links = static_cast<std::uint64_t>(rep.offsets.back());
  if (links * csv_row_bytes_at_most(rep.r, rep.P, rep.A) <= text_limit_) {
    Text reuse;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        reuse = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    rows.text = csv_rows_text(rep, 1, rep.P, std::move(reuse));
  } else {
    // Into the arrays of a network already written, where there is one.
    Network n;
    {
      std::lock_guard lock(mutex_);
      if (!spare_networks_.empty()) {
        n = std::move(spare_networks_.back());
        spare_networks_.pop_back();
      }
    }
    n.copy_of(rep);
    rows.network = std::move(n);
  }
  waiting_.put(rep.r, std::move(rows));
}

void LinkTable::commit(const Replicate& rep) {
  if (rep.r < first_) return;
  if (!out_) open();
  if (rep.made != Made::assembled) return;
  Rows rows = waiting_.take(rep.r);
  std::unique_lock lock(queue_mutex_);
  queue_changed_.wait(lock, [this] { return queue_.size() < kQueued || error_; });
  if (error_) std::rethrow_exception(error_);
  queue_.push_back(std::move(rows));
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
    out_.reset();
  }
  // Without a commit the temporary file is removed.
  file_.reset();
  waiting_.take_all();
  slice_text_.clear();
  std::lock_guard lock(mutex_);
  spare_.clear();
  spare_networks_.clear();
}

}  // namespace vandrel
