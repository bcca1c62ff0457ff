// The output-file module: temporaries created new and renamed into place,
// names replaced instead of written through links, refused kinds of names,
// stale temporaries, the folder lock, and a failed write to a stream.

#include "vandrel/files/output_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/un.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using vandrel::test::read_file;
using vandrel::test::TempDir;

namespace {

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a name can hold before an output goes to it; `outside` is a file
// the name may lead to, which must stay as it is.
enum class Standing { absent, regular, symlink, dangling_symlink, hard_link };

struct Stage {
  fs::path name;
  fs::path outside;
};

Stage stage(const TempDir& dir, Standing standing) {
  fs::create_directories(dir / "out");
  Stage s{dir / "out" / "matrix[3].txt", dir / "elsewhere.txt"};
  write_text(s.outside, "keep me\n");
  switch (standing) {
    case Standing::absent:
      break;
    case Standing::regular:
      write_text(s.name, "P  A\n1   2\n");
      break;
    case Standing::symlink:
      fs::create_symlink(s.outside, s.name);
      break;
    case Standing::dangling_symlink:
      fs::remove(s.outside);
      fs::create_symlink(s.outside, s.name);
      break;
    case Standing::hard_link:
      fs::create_hard_link(s.outside, s.name);
      break;
  }
  return s;
}

std::string outside_after(const Stage& s, Standing standing) {
  return standing == Standing::dangling_symlink ? std::string(fs::exists(s.outside) ? "created" : "") : read_file(s.outside);
}

#if defined(_WIN32)
// The C++ library makes no symbolic links on Windows.
const Standing kStandings[] = {Standing::absent, Standing::regular, Standing::hard_link};
#else
const Standing kStandings[] = {Standing::absent, Standing::regular, Standing::symlink, Standing::dangling_symlink,
                               Standing::hard_link};
#endif

}  // namespace

TEST(OutputFile, ReplacesTheNameWhateverItHeldAndNeverWritesThroughIt) {
  for (const Standing standing : kStandings) {
    TempDir dir;
    const Stage s = stage(dir, standing);
    vandrel::check_output_name(s.name, "test");
    {
      vandrel::OutputFile file(s.name);
      // A fresh hidden name of its own beside the final one.
      EXPECT_EQ(file.temporary_path().parent_path(), s.name.parent_path());
      std::string final_name;
      ASSERT_TRUE(vandrel::is_temporary_of(file.temporary_path().filename().string(), final_name));
      EXPECT_EQ(final_name, "matrix[3].txt");
      file.out().append("P  A\n1   9\n");
      file.commit(true);
    }
    const int row = static_cast<int>(standing);
    EXPECT_FALSE(fs::is_symlink(s.name)) << row;
    EXPECT_EQ(read_file(s.name), "P  A\n1   9\n") << row;
    EXPECT_EQ(outside_after(s, standing), standing == Standing::dangling_symlink ? "" : "keep me\n") << row;
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"matrix[3].txt"}) << row;
  }
}

TEST(OutputFile, UncommittedLeavesNoTemporaryAndTheOldFileInPlace) {
  TempDir dir;
  write_text(dir / "m.json", "old\n");
  {
    vandrel::OutputFile file(dir / "m.json");
    file.out().append("new\n");
    file.out().flush();
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"m.json"});
  EXPECT_EQ(read_file(dir / "m.json"), "old\n");
}

TEST(OutputFile, TemporaryNamesDifferFromRunToRun) {
  const std::string a = vandrel::temporary_name("matrix[3].txt");
  const std::string b = vandrel::temporary_name("matrix[3].txt");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(".matrix[3].txt.", 0), 0u) << a;
  EXPECT_EQ(a.size(), std::string(".matrix[3].txt.").size() + 6);
}

// A name of up to 255 bytes is a legal file name; its temporary must be
// one too. Names that leave no room keep what fits of their start, cut
// before a character (here a three-byte one straddles the cut), and a file
// of such a name is written and renamed into place.
TEST(OutputFile, LongNamesHaveTemporariesThatFit) {
  const std::string plain(250, 'm');
  std::string utf8(245, 'm');
  utf8 += "\xe2\x82\xac\xe2\x82\xac";  // two euro signs: bytes 245..250
  for (const std::string& name : {plain + ".json", utf8, std::string(247, 'k'), std::string(255, 'k')}) {
    const std::string t = vandrel::temporary_name(name);
    EXPECT_LE(t.size(), 255u) << name.size();
    std::string final_name;
    ASSERT_TRUE(vandrel::is_temporary_of(t, final_name)) << t;
    EXPECT_EQ(name.rfind(final_name, 0), 0u);  // the final name's start
    EXPECT_EQ(final_name.size(), name.size() <= 247 ? name.size() : name == utf8 ? 245u : 247u) << name.size();
  }
#if !defined(_WIN32)
  TempDir dir;
  vandrel::OutputFile file(dir / (plain + ".json"));
  file.out().append("{}\n");
  file.commit();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{plain + ".json"});
#endif
}

// An output named like a temporary would be removed by the next run as
// what an interrupted one left: refused, whether it exists or not.
TEST(OutputFile, NamesShapedLikeTemporariesAreRefused) {
  TempDir dir;
  write_text(dir / ".m.json.Ab12Cd", "{}");
  for (const fs::path& name : {dir / ".matrix[2].txt.AAAAAA", dir / ".m.json.Ab12Cd", dir / ".s.csv.partial"}) {
    try {
      vandrel::check_output_name(name, "--manifest");
      ADD_FAILURE() << name << " accepted";
    } catch (const vandrel::OutputRefused& e) {
      EXPECT_NE(std::string(e.what()).find("--manifest: will not write \"" + name.string() +
                                           "\": its name is shaped like a temporary file"),
                std::string::npos)
          << e.what();
    }
  }
  // Hidden names of other shapes are outputs like any other.
  for (const char* name : {".m.json", ".m.json.ab", ".m.json.Ab12Cd7", "m.json.Ab12Cd", ".m.json.Ab-2Cd"}) {
    EXPECT_NO_THROW(vandrel::check_output_name(dir / name, "--manifest")) << name;
  }
}

TEST(OutputFile, EmptyingNeverTruncatesThroughALink) {
  for (const Standing standing : kStandings) {
    TempDir dir;
    const Stage s = stage(dir, standing);
    vandrel::empty_output(s.name);
    const int row = static_cast<int>(standing);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.name))) << row;
    EXPECT_EQ(fs::file_size(s.name), 0u) << row;
    EXPECT_EQ(outside_after(s, standing), standing == Standing::dangling_symlink ? "" : "keep me\n") << row;
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"matrix[3].txt"}) << row;
  }
}

TEST(OutputFile, FoldersDevicesFifosAndSocketsAreRefused) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  struct Row {
    fs::path path;
    const char* kind;
  };
#if defined(_WIN32)
  const Row rows[] = {{dir / "folder", "a folder"}, {"NUL", "a device"}};
#else
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const Row rows[] = {{dir / "folder", "a folder"}, {"/dev/null", "a device"}, {dir / "fifo", "a FIFO"},
                      {dir / "sock", "a socket"}};
#endif
  for (const Row& row : rows) {
    try {
      vandrel::check_output_name(row.path, "--manifest");
      ADD_FAILURE() << row.path << " accepted";
    } catch (const vandrel::OutputRefused& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("--manifest: will not replace \"") + row.path.string() +
                                           "\", which is " + row.kind),
                std::string::npos)
          << e.what();
    }
    EXPECT_THROW(vandrel::empty_output(row.path), vandrel::OutputRefused) << row.path;
  }
#if !defined(_WIN32)
  ::close(sock);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
#endif
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(OutputFile, StaleTemporariesOfOwnNamesAreRemovedAndNothingElse) {
  TempDir dir;
  write_text(dir / "elsewhere.txt", "keep me\n");
  write_text(dir / ".matrix[3].txt.partial", "half");
  write_text(dir / ".matrix[3].txt.aB3xY9", "half");
#if defined(_WIN32)
  write_text(dir / ".matrix[4].txt.Qw12Er", "half");
#else
  fs::create_symlink(dir / "elsewhere.txt", dir / ".matrix[4].txt.Qw12Er");
#endif
  write_text(dir / ".matrix[9].txt.Zz99Zz", "another run's");
  write_text(dir / ".matrix[3].txt.ab", "not a temporary");
  write_text(dir / "matrix[3].txt", "P  A\n");
  const auto ours = [](std::string_view name) { return name == "matrix[3].txt" || name == "matrix[4].txt"; };
  EXPECT_EQ(vandrel::remove_stale_temporaries(dir.path(), ours), 3u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".matrix[3].txt.ab", ".matrix[9].txt.Zz99Zz",
                                                             "elsewhere.txt", "matrix[3].txt"}));
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "keep me\n");
}

TEST(OutputFile, AFolderIsHeldByOneRunOrByDisjointRangesOfOneIdentity) {
  TempDir dir;
  struct Step {
    const char* identity;
    std::int32_t first, last;
    bool granted;
  };
  std::vector<std::optional<vandrel::FolderLock>> held(4);
  const Step steps[] = {
      {"seed 5", 1, 10, true},    // the first run takes the folder
      {"seed 6", 11, 20, false},  // another stream, even with a disjoint range
      {"seed 5", 11, 20, true},   // the same stream split in ranges
      {"seed 5", 20, 30, false},  // overlapping replicate 20
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    if (s.granted) {
      EXPECT_NO_THROW(held[i].emplace(dir.path(), s.identity, s.first, s.last)) << i;
    } else {
      EXPECT_THROW(held[i].emplace(dir.path(), s.identity, s.first, s.last), vandrel::FolderBusy) << i;
    }
  }
  held[0].reset();
  EXPECT_THROW(vandrel::FolderLock(dir.path(), "seed 6", 1, 5), vandrel::FolderBusy);  // 11-20 still runs
  held[2].reset();
  EXPECT_NO_THROW(vandrel::FolderLock(dir.path(), "seed 6", 1, 5));  // free again
}

#if !defined(_WIN32)
TEST(OutputFile, AFailedWriteToAStreamIsAnError) {
  std::ofstream full("/dev/full");
  full << "matrix 1\n";
  try {
    vandrel::flush_checked(full, "standard output");
    ADD_FAILURE() << "no error";
  } catch (const vandrel::FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write to standard output: No space left on device");
  }
  std::ostringstream fine;
  fine << "matrix 1\n";
  EXPECT_NO_THROW(vandrel::flush_checked(fine, "standard output"));
}
#endif
