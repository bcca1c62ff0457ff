// Golden runs: whole runs of the vandrel program whose every output byte is
// committed, so that a change to the code that moves one byte of a network
// file, a transcript, a manifest or a summary fails here at once.
//
// Each folder tests/golden/<case>/ is one run of vandrel in a fresh folder:
//   command   its arguments, one a line (no quoting: a line is an argument)
//   stdin     optional: its standard input (otherwise /dev/null)
//   from      optional: cases, one a line, whose resulting files/ the folder
//             starts with (a resume, a merge, a replay go on from them)
//   input/    optional: further files the folder starts with
//   remove    optional: paths, one a line, deleted before the run
//   status    the exit status it must end with
//   stdout, stderr   the bytes it must write there
//   files/    every file the folder must hold afterwards, the starting ones
//             included; any other file or an empty folder is a failure
// tests/golden/remake.sh writes status, stdout, stderr and files/ from a
// given vandrel, for a change of output that is meant.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using vandrel::test::read_file;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

namespace {

const fs::path kCases = fs::path(VANDREL_SOURCE_DIR) / "tests" / "golden";

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every case folder, by name (a folder holding a `command`).
std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kCases)) {
    if (entry.is_directory() && fs::exists(entry.path() / "command")) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The regular files under `root`, by path relative to it ('/'-separated),
// with their bytes; an empty folder is listed as "<path>/" with no bytes,
// since a fixture cannot hold one and a run should not leave one.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_symlink()) {
      files[name + " (symbolic link)"] = "";
    } else if (entry.is_directory()) {
      if (fs::is_empty(entry.path())) files[name + "/"] = "";
    } else if (entry.is_regular_file()) {
      files[name] = read_file(entry.path());
    } else {
      files[name + " (not a regular file)"] = "";
    }
  }
  return files;
}

// A byte as it reads in a message: printable as itself, others escaped.
std::string shown(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// The byte at `at` as a message names it: its code, or the end.
std::string byte_at(const std::string& bytes, std::size_t at) {
  if (at >= bytes.size()) return "the end";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(bytes[at])));
  return hex;
}

// "" when equal; else where the first differing byte is (offset from 0,
// line and column from 1) and the bytes around it on each side.
std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  const auto at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
  const auto line = 1 + std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  const auto line_start = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
  const auto column = line_start == std::string::npos ? at + 1 : at - line_start;
  const std::size_t from = at > 24 ? at - 24 : 0;
  std::ostringstream s;
  s << "first difference at byte " << at << " (line " << line << ", column " << column << "): expected "
    << byte_at(expected, at) << ", got " << byte_at(actual, at) << " (" << expected.size() << " bytes expected, "
    << actual.size() << " written)\n"
    << "    expected: \"" << shown(expected.substr(std::min(from, expected.size()), 64)) << "\"\n"
    << "    written:  \"" << shown(actual.substr(std::min(from, actual.size()), 64)) << "\"";
  return s.str();
}

// Copies the files of `from` into `to`; a file that another source put
// there already is a fault of the case's layout.
void copy_into(const fs::path& from, const fs::path& to, std::set<std::string>& placed, const std::string& what) {
  for (const auto& [name, bytes] : tree(from)) {
    if (!placed.insert(name).second) FAIL() << what << " places \"" << name << "\" a second time";
    fs::create_directories((to / name).parent_path());
    fs::copy_file(from / name, to / name);
  }
}

class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, WritesEveryByteAsCommitted) {
  const fs::path dir = kCases / GetParam();
  const TempDir work;
  std::set<std::string> placed;
  for (const auto& earlier : lines_of(dir / "from")) {
    ASSERT_TRUE(fs::is_directory(kCases / earlier)) << "from: no case \"" << earlier << "\"";
    ASSERT_NO_FATAL_FAILURE(copy_into(kCases / earlier / "files", work.path(), placed, "from " + earlier));
  }
  ASSERT_NO_FATAL_FAILURE(copy_into(dir / "input", work.path(), placed, "input/"));
  for (const auto& name : lines_of(dir / "remove")) {
    ASSERT_TRUE(fs::remove(work / name)) << "remove: the starting folder holds no \"" << name << "\"";
  }

  vandrel::test::ProcessOptions options;
  options.cwd = work.path();
  if (fs::exists(dir / "stdin")) options.input = read_file(dir / "stdin");
  const auto result = run_vandrel(lines_of(dir / "command"), options);

  for (const char* name : {"status", "stdout", "stderr"}) {
    ASSERT_TRUE(fs::exists(dir / name)) << "the case has no " << name << " file; make it with tests/golden/remake.sh";
  }
  const std::string status = read_file(dir / "status");
  if (std::to_string(result.status) + "\n" != status) {
    ADD_FAILURE() << "exit status " << result.status << ", expected " << status << "standard error:\n" << result.err;
  }
  for (const auto& [name, written] : {std::pair{"stdout", &result.out}, std::pair{"stderr", &result.err}}) {
    const std::string difference = first_difference(read_file(dir / name), *written);
    if (!difference.empty()) ADD_FAILURE() << name << ": " << difference;
  }

  const auto expected = tree(dir / "files");
  const auto actual = tree(work.path());
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << "missing file \"" << name << "\"";
    } else if (const std::string difference = first_difference(bytes, found->second); !difference.empty()) {
      ADD_FAILURE() << "file \"" << name << "\": " << difference;
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (!expected.contains(name)) ADD_FAILURE() << "unexpected file \"" << name << "\" (" << bytes.size() << " bytes)";
  }
}

// Test names are the folders' names, which keep to letters, digits and '_'.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& run) { return run.param; });

// A case folder that lost its command would drop out of the list above
// without a word: every folder here (but the script's) must be a case.
TEST(GoldenRuns, EveryFolderIsACase) {
  std::size_t cases = 0;
  for (const auto& entry : fs::directory_iterator(kCases)) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(fs::exists(entry.path() / "command")) << entry.path().filename() << " has no command";
    ++cases;
  }
  EXPECT_GE(cases, 10u);
}

}  // namespace
