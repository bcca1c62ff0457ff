// The memory a run may take under a control group: the tightest limit on
// the process's cgroup or any above it, less what that cgroup already uses,
// in both versions of the hierarchy, read from a hierarchy laid out here.

#include "vandrel/platform/memory_limit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.hpp"

namespace fs = std::filesystem;
using vandrel::test::TempDir;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

}  // namespace

TEST(MemoryLimit, TheTightestCgroupLimitOnThePathUpToTheRootCounts) {
  struct Case {
    const char* name;
    const char* membership;
    std::vector<std::pair<std::string, std::string>> files;  // under the mount
    std::uint64_t limit, room;                                // 0, 0: no limit
  };
  const Case cases[] = {
      {"version 1, a limit above the own cgroup",
       "9:name=systemd:/\n4:memory:/jobs/42\n",
       {{"memory/jobs/42/memory.limit_in_bytes", "9223372036854771712"},
        {"memory/jobs/42/memory.usage_in_bytes", "1000"},
        {"memory/jobs/memory.limit_in_bytes", std::to_string(2048 * kMiB)},
        {"memory/jobs/memory.usage_in_bytes", std::to_string(512 * kMiB)}},
       2048 * kMiB, 1536 * kMiB},
      {"version 2, max above a byte limit",
       "0::/user/job\n",
       {{"user/memory.max", "max"}, {"user/job/memory.max", std::to_string(1024 * kMiB)},
        {"user/job/memory.current", std::to_string(24 * kMiB)}},
       1024 * kMiB, 1000 * kMiB},
      {"version 1 in a container: only the root is visible",
       "4:memory:/process_api/abc\n",
       {{"memory/memory.limit_in_bytes", std::to_string(3072 * kMiB)}, {"memory/memory.usage_in_bytes", "0"}},
       3072 * kMiB, 3072 * kMiB},
      {"a cgroup that uses more than its limit leaves nothing",
       "0::/full\n",
       {{"full/memory.max", std::to_string(100 * kMiB)}, {"full/memory.current", std::to_string(200 * kMiB)}},
       100 * kMiB, 0},
      {"no limit anywhere", "0::/free\n4:cpu:/free\n", {{"free/memory.max", "max"}}, 0, 0},
  };
  for (const Case& c : cases) {
    TempDir mount;
    for (const auto& [file, text] : c.files) put(mount / file, text);
    const vandrel::platform::CgroupRoom got = vandrel::platform::cgroup_room(c.membership, mount.path());
    EXPECT_EQ(got.limit, c.limit) << c.name;
    EXPECT_EQ(got.bytes, c.room) << c.name;
  }
}
