#include "vandrel/files/file_sinks.hpp"

#include <cerrno>
#include <optional>
#include <string_view>
#include <ostream>
#include <system_error>

#include "vandrel/files/buffered_file.hpp"
#include "vandrel/files/formats.hpp"
#include "vandrel/files/input.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/platform/platform.hpp"
#include "vandrel/files/writer.hpp"

namespace vandrel {

EdgeListFiles::EdgeListFiles(std::filesystem::path folder, std::int32_t first, std::int32_t last, OutputNames names,
                             unsigned compression_workers)
    : folder_(std::move(folder)), first_(first), last_(last), names_(names), compression_workers_(compression_workers) {}

std::filesystem::path EdgeListFiles::file(std::int32_t r) const { return folder_ / names_.replicate_file(r); }

bool EdgeListFiles::complete(std::int32_t r) const {
  std::error_code ec;
  // Only a file of this folder's own counts: a link may lead anywhere, so
  // its replicate is made again (and the link's name replaced).
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file(r), ec))) return false;
  return whole_.reads_back_whole(file(r));
}

void EdgeListFiles::check() const {
  std::error_code ec;
  create_folders(folder_, ec);
  if (ec) throw FileError("cannot create the output folder \"" + folder_.string() + "\": " + ec.message());
  for (std::int32_t r = first_; r <= last_; ++r) {
    const auto path = file(r);
    // A missing file is created empty (a new file, never through a link);
    // an existing one is left as it is: the check must not destroy a
    // previous run's results before the new run is accepted. Names that
    // cannot take a file (a folder, a device) are refused.
    check_output_name(path, "");
    const int fd = platform::open_file(path, platform::Open::kNew);
    if (fd >= 0) {
      platform::close_file(fd);
    } else if (errno != EEXIST) {
      throw FileError(describe_file_error(path, "write", errno));
    }
  }
  // Files are written under a temporary name and renamed into place, which
  // needs a writable folder.
  check_folder_writable(folder_);
}

void EdgeListFiles::empty(const std::function<bool(std::int32_t)>& keep) const {
  // What an interrupted run of these replicates left under temporary names.
  remove_stale_temporaries(folder_, [this](std::string_view name) {
    const auto r = names_.replicate_of(name);
    return r && *r >= first_ && *r <= last_;
  });
  for (std::int32_t r = first_; r <= last_; ++r) {
    if (keep && keep(r)) continue;
    empty_output(file(r));
  }
}

void EdgeListFiles::assembled(const Replicate& rep) {
  OutputFile out(file(rep.r));
  write_replicate_file(rep, names_.format, names_.compression, out.out(), file(rep.r), compression_workers_);
  waiting_.put(rep.r, out.release());
}

void EdgeListFiles::commit(const Replicate& rep) {
  if (rep.made != Made::assembled) return;
  commit_temporary(waiting_.take(rep.r), file(rep.r));
}

void EdgeListFiles::end(bool completed) {
  // After a failure nothing half-made stays behind under a temporary name.
  for (const auto& [r, temporary] : waiting_.take_all()) platform::remove_file(temporary);
  (void)completed;
}

void ProgressLines::commit(const Replicate& rep) {
  if (rep.made != Made::assembled) return;
  out_ << "matrix " << rep.r << '\n';
  flush_checked(out_, "standard output");
}

}  // namespace vandrel
