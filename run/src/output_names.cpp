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
  return ec ? std::filesystem::absolute(path).lexically_normal() : p;
}

}  // namespace

void check_outputs(const std::vector<NamedOutput>& outputs, const std::filesystem::path& folder,
                   std::int32_t last, const OutputNames& names, const std::string& table) {
  const std::filesystem::path networks = resolved(folder);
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
    const std::filesystem::path p = resolved(o.path);
    const std::int32_t r = names.replicate_of(p.filename().string()).value_or(0);
    if (r >= 1 && r <= last && p.parent_path() == networks) {
      throw UsageError(o.option + " \"" + o.path.string() + "\" is the network file of replicate " +
                       std::to_string(r) + " of this run; choose another name");
    }
    if (!table.empty() && p.filename() == table && p.parent_path() == networks) {
      throw UsageError(o.option + " \"" + o.path.string() + "\" is the csv table of this run; choose another name");
    }
    for (std::size_t k = 0; k < i; ++k) {
      if (seen[k] == p) {
        throw UsageError(outputs[k].option + " and " + o.option + " name the same file \"" + o.path.string() +
                         "\"; give each its own");
      }
    }
    seen.push_back(p);
  }
}

void write_text_whole(const std::filesystem::path& path, std::string_view text, bool durable) {
  OutputFile file(path);
  file.out().append(text);
  file.commit(durable);
}

void write_whole_file(const std::filesystem::path& path, const std::string& text) {
  try {
    write_text_whole(path, text);
  } catch (const FileError& e) {
    throw RunError(e.what());
  }
}

analysis::PictureSize write_png_whole(const std::filesystem::path& path, const analysis::NetworkView& view,
                                      analysis::PictureScale scale) {
  OutputFile file(path);
  // The picture writer needs a C stream: one on a copy of the temporary's
  // descriptor, so that the file itself is only ever the new temporary.
  const int fd = ::dup(file.out().fd());
  std::FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    throw FileError("cannot write \"" + path.string() + "\": " + std::strerror(e));
  }
  analysis::PictureSize size{};
  try {
    size = analysis::write_incidence_png(stream, path, view, scale);
  } catch (const std::invalid_argument&) {
    std::fclose(stream);
    throw;
  } catch (const std::runtime_error& e) {
    std::fclose(stream);
    throw FileError(e.what());
  }
  if (std::fclose(stream) != 0) throw FileError("cannot write \"" + path.string() + "\": " + std::strerror(errno));
  file.commit();
  return size;
}

}  // namespace vandrel::run
