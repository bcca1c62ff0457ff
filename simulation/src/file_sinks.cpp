/*
 * Writes each replicate's network to its own edge-list file in one folder, and prints a progress
 * line per assembled replicate. A network goes to a partial file in assembled, and commit then
 * moves it to its final name. check and empty prepare the final names for replicates first_ to
 * last_, while end removes partial files left by a run that did not complete.
 */
#include "vandrel/simulation/file_sinks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <system_error>

#include "vandrel/simulation/buffered_file.hpp"
#include "vandrel/simulation/writer.hpp"

namespace vandrel {

EdgeListFiles::EdgeListFiles(std::filesystem::path folder, std::int32_t first, std::int32_t last)
    : folder_(std::move(folder)), first_(first), last_(last) {}

std::filesystem::path EdgeListFiles::file(std::int32_t r) const { return folder_ / matrix_file_name(r); }

bool EdgeListFiles::complete(std::int32_t r) const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file(r), ec);
  // Existence alone is not enough, because check leaves a zero-byte file for a replicate that had
  // none.
  return !ec && size > 0;
}

void EdgeListFiles::check() const {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) throw FileError("cannot create the output folder \"" + folder_.string() + "\": " + ec.message());
  for (std::int32_t r = first_; r <= last_; ++r) {
    const auto path = file(r);
    // Opened for writing without truncation: the check must not destroy a
    // previous run's results before the new run is accepted.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw FileError(describe_file_error(path, "write", errno));
    ::close(fd);
  }
  // Files are written under a partial name and renamed into place, which
  // needs a writable folder as well as writable files.
  const auto probe = folder_ / partial_file_name(first_);
  // Truncating is harmless here, unlike above: the name is a partial one, and the probe is
  // unlinked straight away.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError(describe_file_error(probe, "write in the output folder, for", errno));
  ::close(fd);
  ::unlink(probe.c_str());
}

// A missing file gives an error code rather than size 0, so it passes the first test and is
// created empty unless keep holds it back.
void EdgeListFiles::empty(const std::function<bool(std::int32_t)>& keep) const {
  for (std::int32_t r = first_; r <= last_; ++r) {
    const auto path = file(r);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size == 0) continue;  // nothing to empty (the check created it, say)
    if (keep && keep(r)) continue;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw FileError(describe_file_error(path, "write", errno));
    ::close(fd);
  }
}

void EdgeListFiles::assembled(const Replicate& rep) {
  const auto partial = folder_ / partial_file_name(rep.r);
  try {
    BufferedFile out(partial, file(rep.r));
    write_edge_list(rep, out);
    // Closed inside the try, so that an error raised here also removes the partial file.
    out.close();
  } catch (...) {
    ::unlink(partial.c_str());
    throw;
  }
}

void EdgeListFiles::commit(const Replicate& rep) {
  if (rep.made == Made::assembled) commit_file(folder_ / partial_file_name(rep.r), file(rep.r));
}

void EdgeListFiles::end(bool completed) {
  if (completed) return;
  // Results are ignored: a replicate without a partial file just makes unlink fail.
  for (std::int32_t r = first_; r <= last_; ++r) ::unlink((folder_ / partial_file_name(r)).c_str());
}

void ProgressLines::commit(const Replicate& rep) {
  // Flushed per line, so progress shows while the run goes on.
  if (rep.made == Made::assembled) out_ << "matrix " << rep.r << '\n' << std::flush;
}

}  // namespace vandrel
