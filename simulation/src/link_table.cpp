#include "vandrel/simulation/link_table.hpp"

#include <system_error>

#include "vandrel/simulation/encoded_file.hpp"
#include "vandrel/simulation/formats.hpp"
#include "vandrel/simulation/output_file.hpp"

namespace vandrel {

LinkTable::LinkTable(std::filesystem::path path, Compression compression, std::int32_t first)
    : path_(std::move(path)), compression_(compression), first_(first) {}

LinkTable::~LinkTable() = default;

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
  out_ = std::make_unique<EncodedFile>(file_->out(), compression_, path_);
  write_csv_header(*out_);
}

void LinkTable::assembled(const Replicate& rep) {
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
  write_csv_rows(Replicate{n.r, n.P, n.A, Made::assembled, n.stats, n.offsets, n.partners}, *out_);
}

void LinkTable::end(bool completed) {
  if (completed) {
    if (!out_) open();  // a range of no links still gets its header
    out_->finish();
    out_.reset();
    file_->commit();
  } else {
    out_.reset();
  }
  // Without a commit the temporary file is removed.
  file_.reset();
  std::lock_guard lock(mutex_);
  waiting_.clear();
}

}  // namespace vandrel
