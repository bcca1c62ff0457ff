// Putting shards back together: every refusal names the shards at fault,
// and a complete set gives the manifest and summary of one run.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "vandrel/run/merge.hpp"
#include "temp_dir.hpp"

using namespace vandrel::run;
using vandrel::test::TempDir;

namespace {

// The expected texts below depend on this count and on how shard_range splits it. In two shards it
// gives 1-5 and 6-10; in three, shard 2 is 5-7; in four, shard 1 is 1-3, shard 3 is 7-8 and shard
// 4 is 9-10. A change here means new literals in the refusals and in the summary rows.
constexpr std::int32_t kReplicates = 10;

// Shard k of n of a run of 10 replicates, complete, with replicate r's
// links 100 + r so that the order of the merged list shows.
ShardManifest shard(std::int32_t k, std::int32_t n) {
  ShardManifest s;
  // Only a label for the refusals to quote: the merge tests build manifests in memory, and no file
  // of this name is written.
  s.path = "m.shard-" + std::to_string(k) + "-of-" + std::to_string(n) + ".json";
  Manifest& m = s.manifest;
  m.version = "1.0.0";
  m.P = 30;
  m.A = 20;
  m.L = 150;
  m.replicates = kReplicates;
  m.seed = 99;
  m.x_clock = 99;
  m.x_seed = 99 + 1234567;
  // The range comes from the library's own split, so an unmodified shard records exactly what the
  // merge expects of shard k of n. The edited case further down breaks that agreement on purpose.
  const ReplicateRange r = shard_range({1, kReplicates}, {k, n});
  m.shard = ManifestShard{k, n, r.first, r.last};
  // The trailing 0 is the count of capped customers, which the summary tests compare with the
  // capped_customers column.
  for (std::int32_t i = r.first; i <= r.last; ++i) m.runs.push_back({i, 99, 99u * static_cast<std::uint32_t>(i), 100 + i, 0});
  return s;
}

// Gives the text of the UsageError, or an empty string if the merge was accepted. Each expected
// fragment is non-empty, so an accepted set fails the search for it. An exception of another type
// is not caught here and fails the test.
std::string refusal(std::vector<ShardManifest> shards) {
  try {
    merge_manifests(std::move(shards));
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

}  // namespace

TEST(MergeManifests, ACompleteSetInAnyOrderGivesTheWholeRun) {
  // Handed over as 3, 1, 2, so the loop below passes only if the runs come out by replicate and
  // not in argument order.
  const Manifest m = merge_manifests({shard(3, 3), shard(1, 3), shard(2, 3)});
  EXPECT_FALSE(m.shard.has_value());
  EXPECT_EQ(m.replicates, kReplicates);
  ASSERT_EQ(m.runs.size(), 10u);
  for (std::int32_t r = 1; r <= kReplicates; ++r) {
    EXPECT_EQ(m.runs[static_cast<std::size_t>(r - 1)].replicate, r);
    EXPECT_EQ(m.runs[static_cast<std::size_t>(r - 1)].links, 100 + r);
  }
  // A split into one shard is complete by itself.
  EXPECT_EQ(merge_manifests({shard(1, 1)}).runs.size(), 10u);
}

TEST(MergeManifests, RefusalsNameTheShards) {
  auto other_seed = shard(2, 3);
  other_seed.manifest.seed = 100;
  auto other_size = shard(3, 3);
  other_size.manifest.L = 151;
  auto unfinished = shard(2, 3);
  // Drops replicate 7 but leaves the recorded range at 5-7, hence "records 2 of its replicates
  // 5-7".
  unfinished.manifest.runs.pop_back();
  auto edited = shard(2, 3);
  // Replicates 4-7 instead of 5-7: the recorded range no longer matches the one computed for shard
  // 2 of 3.
  edited.manifest.shard->first = 4;
  const std::pair<std::vector<ShardManifest>, std::string> cases[] = {
      {{}, "no shard manifests"},
      {{shard(1, 3), other_seed, shard(3, 3)},
       "\"m.shard-1-of-3.json\" and \"m.shard-2-of-3.json\" are shards of different runs (seed = 99 and seed = 100)"},
      {{shard(1, 3), shard(2, 3), other_size}, "different runs (L = 150 and L = 151)"},
      {{shard(1, 3), shard(2, 4)}, "are shards of different splits of the run (shards = 3 and shards = 4)"},
      {{shard(1, 3), shard(3, 3)}, "no manifest of shard 2 (replicates 5-7)"},
      {{shard(2, 4)}, "no manifest of shard 1 (replicates 1-3), 3 (replicates 7-8), 4 (replicates 9-10)"},
      {{shard(1, 3), shard(2, 3), shard(2, 3), shard(3, 3)},
       "\"m.shard-2-of-3.json\" and \"m.shard-2-of-3.json\" are both shard 2 of 3 (their replicates overlap)"},
      {{shard(1, 3), unfinished, shard(3, 3)}, "records 2 of its replicates 5-7: the shard did not finish"},
      {{shard(1, 3), edited, shard(3, 3)}, "records replicates 4-7 as shard 2 of 3, but that shard of 10 replicates is 5-7"},
  };
  // Messages are matched as fragments, so a case may give only the part that tells its refusal
  // from the others.
  for (const auto& [shards, message] : cases) {
    const std::string why = refusal(shards);
    EXPECT_NE(why.find(message), std::string::npos) << why;
  }
}

TEST(MergeSummaries, RowsInShardOrderUnderOneHeader) {
  TempDir d;
  write(d / "a.csv", "replicate,x\n1,a\n2,b\n");
  write(d / "b.csv", "replicate,x\n3,c\n");
  // These parts carry no manifest, so the rows need only the shared header and the replicate
  // numbers of their ranges.
  EXPECT_EQ(merge_summaries({{d / "a.csv", {1, 2}}, {d / "b.csv", {3, 3}}}), "replicate,x\n1,a\n2,b\n3,c\n");
}

TEST(MergeSummaries, IncompleteOrForeignSummariesAreRefused) {
  TempDir d;
  write(d / "a.csv", "replicate,x\n1,a\n2,b\n");
  write(d / "short.csv", "replicate,x\n3,c\n");
  // The last line has no newline at its end, which marks a row whose writing was interrupted.
  write(d / "torn.csv", "replicate,x\n3,c\n4,");
  write(d / "gap.csv", "replicate,x\n3,c\n5,e\n");
  write(d / "other.csv", "replicate,y\n3,c\n4,d\n");
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {d / "short.csv", "holds 1 of the rows of replicates 3-4: the shard did not finish"},
      {d / "torn.csv", "line 3 is cut off"},
      {d / "gap.csv", "line 3 should be the row of replicate 4, but it begins \"5\""},
      {d / "other.csv", "have different columns"},
      {d / "missing.csv", "cannot read"},
  };
  // The first part is valid for replicates 1-2, so each refusal must come from the second, which
  // is asked for 3-4.
  for (const auto& [second, message] : cases) {
    try {
      merge_summaries({{d / "a.csv", {1, 2}}, {second, {3, 4}}});
      // Reached only if nothing was thrown; without it an accepted summary would pass unnoticed.
      ADD_FAILURE() << second << " was accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(second.filename().string()), std::string::npos) << e.what();
    }
  }
  // A resumed run drops the torn line instead.
  const SummaryRows rows = read_summary_rows(d / "torn.csv", 3, true);
  // Replicate 4's torn row is left out, so the last whole row is 3, and the rows come back without
  // the header.
  EXPECT_EQ(rows.last, 3);
  EXPECT_EQ(rows.rows, "3,c\n");
}

// A summary carries no identity of its own: its rows are checked against
// the run's manifest (sizes, and each replicate's links and capped
// customers), so that one of another seed or other sizes is refused.
TEST(MergeSummaries, RowsMustAgreeWithTheManifests) {
  TempDir d;
  // The parts below hold a pointer to this manifest, so it has to outlive each merge that uses
  // them.
  const Manifest run = merge_manifests({shard(1, 2), shard(2, 2)});  // replicate r has 100 + r links, none capped
  const std::string header = "replicate,P,A,links,capped_customers,nodf\n";
  const auto row = [](int r, int P, int A, long links, int capped) {
    return std::to_string(r) + "," + std::to_string(P) + "," + std::to_string(A) + "," + std::to_string(links) + "," +
           std::to_string(capped) + ",1.5\n";
  };
  std::string first = header, second = header;
  for (int r = 1; r <= 5; ++r) first += row(r, 30, 20, 100 + r, 0);
  for (int r = 6; r <= 10; ++r) second += row(r, 30, 20, 100 + r, 0);
  write(d / "s1.csv", first);
  write(d / "s2.csv", second);
  const auto parts = [&](const std::filesystem::path& two) {
    return std::vector<SummaryPart>{{d / "s1.csv", {1, 5}, &run, "m1.json"}, {two, {6, 10}, &run, "m2.json"}};
  };
  // The second header is cut off before joining, since the merged text keeps just one.
  EXPECT_EQ(merge_summaries(parts(d / "s2.csv")), first + second.substr(header.size()));

  std::string other_P = second, other_links = second, other_capped = second, short_row = second;
  other_P.replace(other_P.find("8,30,20"), 7, "8,31,20");
  other_links.replace(other_links.find("7,30,20,107"), 11, "7,30,20,117");
  other_capped.replace(other_capped.find("10,30,20,110,0"), 14, "10,30,20,110,2");
  short_row.replace(short_row.find("9,30,20,109,0,1.5"), 17, "9,30,20,109,0");
  const std::pair<std::string, std::string> cases[] = {
      {other_P, "is not of the run of manifest \"m2.json\": its row of replicate 8 (line 4) gives P = 31, the manifest 30"},
      {other_links, "its row of replicate 7 (line 3) gives links = 117, the manifest 107"},
      {other_capped, "its row of replicate 10 (line 6) gives capped_customers = 2, the manifest 0"},
      {short_row, "line 5 has 5 fields where its header has 6"},
      {"replicate,P,A,capped_customers\n6,30,20,0\n7,30,20,0\n8,30,20,0\n9,30,20,0\n10,30,20,0\n",
       "has no column \"links\""},
  };
  for (const auto& [text, message] : cases) {
    write(d / "bad.csv", text);
    try {
      // Alone, so that its header is not refused for differing from the first's.
      merge_summaries({{d / "bad.csv", {6, 10}, &run, "m2.json"}});
      ADD_FAILURE() << message << ": accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("summary \"" + (d / "bad.csv").string() + "\""), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// Shards found beside a name but split in two ways are named by split.
TEST(MergeManifests, ShardsOfTwoSplitsAreListedBySplit) {
  try {
    // Shards 1 and 2 of 2 form a complete set, yet the lone shard of 3 still makes the whole group
    // refused.
    refuse_mixed_splits({shard(1, 2), shard(2, 2), shard(1, 3)}, "m.json");
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find("the shard manifests beside \"m.json\" are of 2 splits of a run: into 2 "
                                         "shards (\"m.shard-1-of-2.json\", \"m.shard-2-of-2.json\") and into 3 "
                                         "shards (\"m.shard-1-of-3.json\")"),
              std::string::npos)
        << e.what();
  }
  EXPECT_NO_THROW(refuse_mixed_splits({shard(1, 2), shard(2, 2)}, "m.json"));
}

TEST(FindShardFiles, OnlyTheShardsOfThatName) {
  TempDir d;
  for (const char* name : {"manifest.shard-1-of-2.json", "manifest.shard-2-of-2.json", "manifest.json",
                           "manifest.shard-x-of-2.json", "other.shard-1-of-2.json", "manifest.shard-1-of-2.csv"}) {
    // Empty files are enough, because the search goes by name and not by content.
    write(d / name, "");
  }
  const auto found = find_shard_files(d / "manifest.json");
  ASSERT_EQ(found.size(), 2u);
  // Directory iteration has no guaranteed order, so these two checks also require the result to be
  // in shard order.
  EXPECT_EQ(found[0], d / "manifest.shard-1-of-2.json");
  EXPECT_EQ(found[1], d / "manifest.shard-2-of-2.json");
}
