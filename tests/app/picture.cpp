// End to end: `vandrel picture` on files written here, the PNG read back
// with libpng.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../analysis/png_reader.hpp"
#include "../analysis/xml_check.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

using vandrel::test::read_png;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Customers 1..3, suppliers 4..7 (7 unlinked when A = 4); 5 distinct
// pairs in 6 lines.
const char* kNetwork = "P  A\n1   4\n1   5\n1   4\n2   4\n3   6\n3   4\n";

TEST(Picture, WritesTheMatrixAtOnePixelPerCell) {
  TempDir dir;
  write(dir / "net.txt", kNetwork);
  const auto r =
      run_vandrel({"picture", "-P", "3", "-A", "4", "--pixels-per-cell", "1", "-o", "m.png", "net.txt"},
                  {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The matrix and its frame (6 x 5) at (24, 24), below the suppliers'
  // label and right of the customers' (each 23 characters of 12 pixels,
  // less the last one's space), the scale and the legend under them.
  EXPECT_EQ(r.out, "wrote m.png (302 x 342 pixels)\n");
  const auto image = vandrel::test::inside_frame(read_png(dir / "m.png"));
  ASSERT_EQ(image.width, 4u);
  ASSERT_EQ(image.height, 3u);
  EXPECT_EQ(image.dark(), 5);
  // Rows: customers 1 (4 5), 3 (4 6), 2 (4); columns: 4 (3 rows), then
  // 5 and 6 (one each, by node number), then 7.
  const char* expected[] = {"XX..", "X.X.", "X..."};
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(image.at(x, y) == 0, expected[y][x] == 'X') << y << ", " << x;
}

TEST(Picture, DefaultNameScaleAndDegreePlot) {
  TempDir dir;
  write(dir / "matrix[2].txt", kNetwork);
  const auto r =
      run_vandrel({"picture", "-P", "3", "--degrees", "d.svg", "matrix[2].txt"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // A inferred as 6 - 3 = 3; a 3 x 3 matrix is drawn 12 pixels per cell
  // (38 x 38 with its frame), the labels around it as above.
  EXPECT_EQ(r.out, "wrote matrix[2]_P3_A3_L6.png (302 x 342 pixels)\nwrote d.svg\n");
  const auto image = vandrel::test::inside_frame(read_png(dir / "matrix[2]_P3_A3_L6.png"));
  EXPECT_EQ(image.dark(), 5 * 12 * 12);
  EXPECT_EQ(vandrel::test::xml_problem(vandrel::test::read_file(dir / "d.svg")), "");
}

TEST(Picture, ErrorsExitWithStatus2) {
  TempDir dir;
  write(dir / "net.txt", kNetwork);
  write(dir / "bad.txt", "P  A\n1   4\n1   x\n");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"picture", "-P", "3", "bad.txt"},
       "vandrel: bad.txt:3: supplier number 'x' is not a whole number"},
      {{"picture", "-P", "3", "-A", "2", "net.txt"},
       "vandrel: net.txt:6: supplier number 6 is above P + A = 5"},
      {{"picture", "net.txt"}, "vandrel: "},
      {{"picture", "-P", "3", "--pixels-per-cell", "2", "--cells-per-pixel", "2", "net.txt"},
       "vandrel: "},
      {{"picture", "-P", "3", "--pixels-per-cell", "0", "net.txt"}, "vandrel: "},
  };
  for (const auto& c : cases) {
    const auto r = run_vandrel(c.args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "bad_P3_A1_L1.png"));
  // A PNG that cannot be created is an output failure, not bad input.
  const auto r =
      run_vandrel({"picture", "-P", "3", "-o", "no/such/dir/m.png", "net.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vandrel: cannot write \"no/such/dir/m.png\": No such file or directory\n");
}

}  // namespace

// Every form, compressed, from standard input: the picture of the same
// network.
#include "vandrel/files/buffered_file.hpp"
#include "vandrel/files/encoded_file.hpp"

namespace {

TEST(Picture, EveryFormCompressedFromStandardInputDrawsTheSameNetwork) {
  TempDir dir;
  write(dir / "net.txt", kNetwork);
  ASSERT_EQ(run_vandrel({"picture", "-P", "3", "-A", "4", "-o", "e.png", "net.txt"}, {.cwd = dir.path()}).status, 0);
  const std::string expected = vandrel::test::read_file(dir / "e.png");
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> options;
  } forms[] = {
      {"vandrel's matrix", ",4,5,6,7\n1,2,1,0,0\n2,1,0,0,0\n3,1,0,1,0\n", {}},
      {"R write.csv matrix", "\"\",\"a\",\"b\",\"c\",\"d\"\n\"x\",2,1,0,0\n\"y\",1,0,0,0\n\"z\",1,0,1,0\n", {}},
      {"csv table", "replicate,customer,supplier\n1,1,4\n1,1,5\n1,1,4\n1,2,4\n1,3,6\n1,3,4\n",
       {"-P", "3", "-A", "4", "--replicate", "1"}},
      {"edge list", kNetwork, {"-P", "3", "-A", "4"}},
  };
  for (const auto& f : forms) {
    for (const auto c : {vandrel::Compression::none, vandrel::Compression::gz, vandrel::Compression::zst}) {
      SCOPED_TRACE(std::string(f.name) + std::string(vandrel::compression_suffix(c)));
      {
        vandrel::BufferedFile file(dir / "in");
        vandrel::EncodedFile out(file, c, dir / "in");
        out.append(f.text);
        out.finish();
        file.close();
      }
      std::filesystem::remove(dir / "p.png");
      std::vector<std::string> args = {"picture", "-o", "p.png"};
      args.insert(args.end(), f.options.begin(), f.options.end());
      args.push_back("-");
      const auto r = run_vandrel(args, {.cwd = dir.path(), .input = vandrel::test::read_file(dir / "in")});
      ASSERT_EQ(r.status, 0) << r.err;
      // The matrix drawn is the network's, whatever the form: same pixels.
      EXPECT_EQ(vandrel::test::read_file(dir / "p.png"), expected);
    }
  }
}

// Many files drawn at once: the same pictures, lines and plot for any
// jobs, and -o refused for more than one file.
TEST(Picture, ManyFilesGiveTheSamePicturesForAnyJobs) {
  TempDir dir;
  std::vector<std::string> files;
  for (int k = 0; k < 9; ++k) {
    std::string text = "P  A\n";
    for (int i = 1; i <= 30; ++i) text += std::to_string(i) + "   " + std::to_string(31 + (i * (k + 2)) % 20) + "\n";
    files.push_back("n" + std::to_string(k) + ".txt");
    write(dir / files.back(), text);
  }
  std::string first_out;
  std::vector<std::string> first_bytes;
  for (const char* jobs : {"1", "4"}) {
    std::vector<std::string> args = {"picture", "-j", jobs, "-P", "30", "--degrees", "d.svg"};
    args.insert(args.end(), files.begin(), files.end());
    const auto r = run_vandrel(args, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> bytes;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".png") || name == "d.svg") bytes.push_back(name + vandrel::test::read_file(entry.path()));
    }
    std::sort(bytes.begin(), bytes.end());
    EXPECT_EQ(bytes.size(), 10u);
    if (first_out.empty()) {
      first_out = r.out;
      first_bytes = bytes;
      EXPECT_EQ(r.out.rfind("wrote n0_P30_A19_L30.png", 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, first_out);
      EXPECT_EQ(bytes, first_bytes);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
  }
  const auto two = run_vandrel({"picture", "-P", "30", "-o", "x.png", "n0.txt", "n1.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("-o names one picture, but 2 files are drawn"), std::string::npos) << two.err;
}

}  // namespace
