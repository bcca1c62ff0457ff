// The summary CSV and the pictures of a run, end to end.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

// Row 0 of the result is the table's header. Cells are split at each comma with no regard to
// quotes, so this suits only tables whose cells hold no comma.
std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    std::string field;
    while (std::getline(f, field, ',')) fields.push_back(field);
    // std::getline gives nothing for what follows a last comma: "3,40," would yield two fields.
    // The empty one added here keeps a row with an empty last cell as wide as its header.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// A name that is not in the header records a failure but still returns 0, so the calling test
// reads a valid column and goes on instead of indexing past the row.
std::size_t column(const std::vector<std::string>& header, const std::string& name) {
  for (std::size_t k = 0; k < header.size(); ++k) {
    if (header[k] == name) return k;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// ASSERT_EQ needs a function that returns void, and it leaves only this helper: after a failed run
// the calling test carries on with the failure recorded.
void run_ok(std::vector<std::string> args, const TempDir& dir) {
  args.insert(args.end(), {"-q", "-o", dir.path().string()});
  const auto res = run_vandrel(args);
  ASSERT_EQ(res.status, 0) << res.err;
}

}  // namespace

// The same seven replicates are made with one job and with four; the summaries must agree as text,
// and then each row is recomputed from the matrix files of the first run.
TEST(RunSummary, RowsMatchTheFilesAndDoNotDependOnJobs) {
  TempDir one, four;
  const std::vector<std::string> base = {"-P", "60", "-A", "12", "-L", "500", "--seed", "8", "-n", "7"};
  auto with = [&](const TempDir& d, const char* jobs) {
    auto v = base;
    v.insert(v.end(), {"-j", jobs, "--summary", (d / "summary.csv").string(), "--manifest", (d / "m.json").string()});
    return v;
  };
  run_ok(with(one, "1"), one);
  run_ok(with(four, "4"), four);
  const std::string text = read_file(one / "summary.csv");
  EXPECT_EQ(read_file(four / "summary.csv"), text);

  const auto rows = csv(text);
  // The header and one row for each of the 7 replicates.
  ASSERT_EQ(rows.size(), 8u);
  const auto& h = rows[0];
  const auto manifest = nlohmann::json::parse(read_file(one / "m.json"));
  // Row 0 is the header, so replicate r is rows[r], while the manifest's runs count from 0 and
  // need r - 1.
  for (std::size_t r = 1; r <= 7; ++r) {
    SCOPED_TRACE(r);
    const auto& row = rows[r];
    ASSERT_EQ(row.size(), h.size());
    EXPECT_EQ(row[column(h, "replicate")], std::to_string(r));
    const std::string file = read_file(one / ("matrix[" + std::to_string(r) + "].txt"));
    std::istringstream in(file);
    std::string line;
    // Reads past the file's header line, so that only links are counted below.
    std::getline(in, line);
    long lines = 0;
    std::set<std::string> distinct;
    while (std::getline(in, line)) {
      ++lines;
      distinct.insert(line);
    }
    EXPECT_EQ(row[column(h, "links")], std::to_string(lines));
    EXPECT_EQ(row[column(h, "distinct_pairs")], std::to_string(distinct.size()));
    // Every occurrence of a pair after its first counts as repeated: 10 lines holding 8 distinct
    // pairs give 2.
    EXPECT_EQ(row[column(h, "repeated_links")], std::to_string(lines - static_cast<long>(distinct.size())));
    EXPECT_EQ(row[column(h, "capped_customers")], std::to_string(manifest["runs"][r - 1]["capped"].get<long>()));
    const double share = std::stod(row[column(h, "new_supplier_share")]);
    EXPECT_GT(share, 0.0);
    EXPECT_LE(share, 1.0);
  }
}

TEST(RunSummary, PicturesForTheFirstReplicatesAndOneDegreePlot) {
  TempDir dir;
  run_ok({"-P", "40", "-A", "30", "-L", "300", "--seed", "2", "-n", "5", "-j", "3", "--picture",
          (dir / "pics").string(), "--picture-count", "2"},
         dir);
  std::vector<std::string> pngs;
  for (const auto& e : fs::directory_iterator(dir / "pics")) {
    if (e.path().extension() == ".png") pngs.push_back(e.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted before they are compared by
  // position.
  std::sort(pngs.begin(), pngs.end());
  // Five replicates were made, but --picture-count 2 limits the pictures to the first two.
  ASSERT_EQ(pngs.size(), 2u);
  // rfind with position 0 is a prefix test; what follows the L in the name is left open.
  EXPECT_EQ(pngs[0].rfind("matrix[1]_P40_A30_L", 0), 0u) << pngs[0];
  EXPECT_EQ(pngs[1].rfind("matrix[2]_P40_A30_L", 0), 0u) << pngs[1];
  // A PNG file starts with the byte 0x89 and then the letters "PNG", hence the offset of 1.
  EXPECT_EQ(read_file(dir / "pics" / pngs[0]).substr(1, 3), "PNG");
  const std::string svg = read_file(dir / "pics" / "degrees.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(RunSummary, ResumedRunSummarizesKeptFilesToo) {
  TempDir full, resumed;
  const std::vector<std::string> base = {"-P", "30", "-A", "20", "-L", "200", "--seed", "4", "-n", "6"};
  auto with = [&](const TempDir& d, bool resume) {
    auto v = base;
    v.insert(v.end(), {"--summary", (d / "s.csv").string()});
    if (resume) v.push_back("--resume");
    return v;
  };
  run_ok(with(full, false), full);
  run_ok(with(resumed, false), resumed);
  // Opening with trunc empties the files of replicates 4 to 6, and the temporary stream closes at
  // once. Only 1 to 3 are left whole for the resumed run to keep.
  for (int r = 4; r <= 6; ++r) std::ofstream(resumed / ("matrix[" + std::to_string(r) + "].txt"), std::ios::trunc);
  run_ok(with(resumed, true), resumed);
  const auto a = csv(read_file(full / "s.csv"));
  const auto b = csv(read_file(resumed / "s.csv"));
  ASSERT_EQ(a.size(), b.size());
  const std::size_t share = column(a[0], "new_supplier_share");
  for (std::size_t r = 0; r < a.size(); ++r) {
    for (std::size_t k = 0; k < a[r].size(); ++k) {
      // Kept replicates (1 to 3) cannot know what only their run saw.
      if (r >= 1 && r <= 3 && k == share) {
        // For a kept replicate the cell must be empty, not merely different from the full run's;
        // its other cells must still equal those of the uninterrupted run.
        EXPECT_EQ(b[r][k], "");
      } else {
        EXPECT_EQ(b[r][k], a[r][k]) << "row " << r << ", column " << a[0][k];
      }
    }
  }
}
