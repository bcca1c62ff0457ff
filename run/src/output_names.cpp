/*
 * Refuses output names that clash with an input, with each other or with the run's own files, and
 * writes texts and pictures through OutputFile. The checks compare names with their links
 * resolved, so two spellings of one path count as one. The writers fill an OutputFile first and
 * commit it last, so an error on the way leaves by exception before the commit.
 */
#include "vandrel/run/output_names.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "vandrel/run/errors.hpp"
#include "vandrel/files/output_file.hpp"

namespace vandrel::run {

namespace {

// The name with every link resolved, as far as it exists.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  // If the links cannot be resolved (they form a loop, say), the absolute path tidied as text
  // stands in, so there is still a name to compare.
  return ec ? std::filesystem::absolute(path).lexically_normal() : p;
}

// Whether two names are one file: the same name once every link is
// resolved, or, for files that exist, the same file (a hard link, another
// mount of the folder).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (resolved(a) == resolved(b)) return true;
  std::error_code ec;
  // An error, as when neither file exists, counts as two different files.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

void check_outputs(const std::vector<NamedOutput>& outputs, const std::vector<NamedInput>& inputs,
                   const std::filesystem::path& folder, std::int32_t last, const OutputNames& names,
                   const std::string& table) {
  const std::filesystem::path networks = resolved(folder);
  // What a name is among the run's own files, if anything.
  const auto run_file = [&](const std::filesystem::path& given) -> std::string {
    // The pipeline passes 0 for a run without network files: no name can then clash with them.
    if (last <= 0) return {};
    const std::filesystem::path p = resolved(given);
    if (p.parent_path() != networks) return {};
    // A name that is no replicate's becomes 0 and fails the next test. That test starts at 1, not
    // at a shard's first replicate: a shard of replicates 11-20 also refuses the name of replicate
    // 5, but not that of replicate 21.
    const std::int32_t r = names.replicate_of(p.filename().string()).value_or(0);
    if (r >= 1 && r <= last) return "the network file of replicate " + std::to_string(r) + " of this run";
    if (!table.empty() && p.filename() == table) return "the csv table of this run";
    if (p.filename() == FolderLock::kFileName) return "the lock of this run's folder";
    return {};
  };
  for (const NamedInput& in : inputs) {
    if (const std::string is = run_file(in.path); !is.empty()) {
      throw UsageError(in.what + " \"" + in.path.string() + "\" is " + is +
                       ", which the run replaces; read it from another name or folder");
    }
  }
  // seen[k] is the resolved name of outputs[k]. Each pass pushes exactly one, so the same index
  // finds the option to name in the message.
  std::vector<std::filesystem::path> seen;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedOutput& o = outputs[i];
    try {
      check_output_name(o.path, o.option);
    } catch (const OutputRefused& e) {
      throw UsageError(e.what());
    } catch (const FileError& e) {
      throw RunError(e.what());
    }
    for (const NamedInput& in : inputs) {
      // An input given as "-" is not compared as a path.
      if (in.path != "-" && same_file(o.path, in.path)) {
        throw UsageError(o.option + " \"" + o.path.string() + "\" is " + in.what +
                         ", which this command reads; choose another name");
      }
    }
    if (const std::string is = run_file(o.path); !is.empty()) {
      throw UsageError(o.option + " \"" + o.path.string() + "\" is " + is + "; choose another name");
    }
    const std::filesystem::path p = resolved(o.path);
    for (std::size_t k = 0; k < i; ++k) {
      if (seen[k] == p) {
        throw UsageError(outputs[k].option + " and " + o.option + " name the same file \"" + o.path.string() +
                         "\"; give each its own");
      }
    }
    seen.push_back(p);
  }
}

void check_outputs(const std::vector<NamedOutput>& outputs, const std::filesystem::path& folder,
                   std::int32_t last, const OutputNames& names, const std::string& table) {
  check_outputs(outputs, {}, folder, last, names, table);
}

void write_text_whole(const std::filesystem::path& path, std::string_view text, bool durable) {
  OutputFile file(path);
  file.out().append(text);
  file.commit(durable);
}

// Like write_text_whole with its default for `durable`, but a FileError reaches the caller as a
// RunError.
void write_whole_file(const std::filesystem::path& path, const std::string& text) {
  try {
    write_text_whole(path, text);
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
}

analysis::PictureSize write_png(OutputFile& file, const std::filesystem::path& path,
                                const analysis::NetworkView& view, analysis::PictureScale scale) {
  // The picture writer needs a C stream: one on a copy of the temporary's
  // descriptor, so that the file itself is only ever the new temporary.
  const int fd = ::dup(file.out().fd());
  std::FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    // Saved first, because close() may change errno.
    const int e = errno;
    // Until fdopen() succeeds the copied descriptor has to be closed here; after that fclose()
    // closes it with the stream.
    if (fd >= 0) ::close(fd);
    throw FileError("cannot write \"" + path.string() + "\": " + std::strerror(e));
  }
  analysis::PictureSize size{};
  try {
    size = analysis::write_incidence_png(stream, path, view, scale);
  } catch (const std::invalid_argument&) {
    // invalid_argument is a logic_error, so the handler below would not catch it. It goes on
    // unchanged, while a runtime_error becomes a FileError.
    std::fclose(stream);
    throw;
  } catch (const std::runtime_error& e) {
    std::fclose(stream);
    throw FileError(e.what());
  }
  // Bytes still in the stream's buffer are written only now, so a full disk may first show here.
  // The result has to be known before the caller commits the file.
  if (std::fclose(stream) != 0) throw FileError("cannot write \"" + path.string() + "\": " + std::strerror(errno));
  return size;
}

analysis::PictureSize write_png_whole(const std::filesystem::path& path, const analysis::NetworkView& view,
                                      analysis::PictureScale scale) {
  OutputFile file(path);
  // write_png closes its stream before it returns, so the whole picture has left the buffer by the
  // time of the commit.
  const analysis::PictureSize size = write_png(file, path, view, scale);
  file.commit();
  return size;
}

}  // namespace vandrel::run
