#include "network_outputs.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "vandrel/files/output_file.hpp"
#include "vandrel/files/read_file.hpp"
#include "vandrel/files/run_files.hpp"
#include "vandrel/platform/platform.hpp"

namespace vandrel::run {

NetworkOutputs::NetworkOutputs(std::filesystem::path folder, ReplicateRange range, const OutputNames& names,
                               bool range_named)
    : folder_(std::move(folder)), range_(range), names_(names), range_named_(range_named) {
  make(1);
}

void NetworkOutputs::make(unsigned workers) {
  replicates_.reset();
  table_.reset();
  if (names_.per_replicate()) {
    replicates_.emplace(folder_, range_.first, range_.last, names_, workers);
  } else {
    table_.emplace(folder_ / names_.range_file(range_.first, range_.last, !range_named_), names_.compression,
                   range_.first, workers);
  }
}

std::string NetworkOutputs::table_name() const { return table_ ? table_->path().filename().string() : std::string(); }

void NetworkOutputs::share_cores(unsigned jobs) {
  const unsigned cores = platform::usable_cores();
  jobs = std::max(1u, jobs);
  const unsigned shared = std::max(1u, cores / jobs);
  // A file per replicate: every file's zstd stream compresses on one pool
  // of workers as large as the machine (encoded_file.cpp), so that a file
  // being ended takes the cores that the others leave idle.
  make(names_.per_replicate() ? cores : std::max(shared, cores > jobs ? cores - jobs : 1u));
}

bool NetworkOutputs::complete(std::int32_t r) const { return replicates_ ? replicates_->complete(r) : table_->complete(); }

std::uint64_t NetworkOutputs::replaced(const std::function<bool(std::int32_t)>& keep) const {
  std::uint64_t bytes = 0;
  auto add = [&bytes](const std::filesystem::path& p) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (!ec) bytes += size;
  };
  if (table_) {
    if (!(keep && keep(range_.first))) add(table_->path());
    return bytes;
  }
  for (std::int32_t r = range_.first; r <= range_.last; ++r)
    if (!(keep && keep(r))) add(replicates_->file(r));
  return bytes;
}

void NetworkOutputs::check_names(bool reserve) const {
  // A file where the folder, or a folder above it, should be is the
  // folder's fault: said as such before any of the names inside it.
  for (std::filesystem::path p = folder_; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    const auto type = std::filesystem::status(p, ec).type();
    if (type == std::filesystem::file_type::not_found) {
      if (p == p.parent_path()) break;
      continue;
    }
    if (type != std::filesystem::file_type::directory) {
      throw FileError("cannot create the output folder \"" + folder_.string() +
                      "\": " + std::make_error_code(std::errc::not_a_directory).message());
    }
    break;
  }
  if (table_) {
    if (reserve) table_->check();
    else check_output_name(table_->path(), "");
    return;
  }
  if (reserve) {
    replicates_->check();
    return;
  }
  for (std::int32_t r = range_.first; r <= range_.last; ++r) check_output_name(replicates_->file(r), "");
}

void NetworkOutputs::make_folder() const {
  std::error_code ec;
  create_folders(folder_, ec);
  if (ec) throw FileError("cannot create the output folder \"" + folder_.string() + "\": " + ec.message());
  check_folder_writable(folder_);
}

void NetworkOutputs::empty(const std::function<bool(std::int32_t)>& keep) const {
  if (replicates_) {
    replicates_->empty(keep);
    return;
  }
  // A table killed while it was written left its temporary; it is made
  // again whole unless it is complete.
  const std::string name = table_name();
  remove_stale_temporaries(folder_, [&name](std::string_view final_name) { return final_name == name; });
}

Sink& NetworkOutputs::sink() { return replicates_ ? static_cast<Sink&>(*replicates_) : *table_; }

KeptFileReader NetworkOutputs::kept_reader(std::int32_t P, std::int32_t A, bool table_kept) {
  if (table_kept) kept_table_.emplace(table_->path(), P, A);
  return [this, P, A](std::int32_t r) {
    if (kept_table_) return kept_table_->get(r);
    if (names_.format == Format::matrix) return analysis::read_incidence_matrix(replicates_->file(r), P, A);
    return analysis::read_edge_list(replicates_->file(r), P, A);
  };
}

}  // namespace vandrel::run
