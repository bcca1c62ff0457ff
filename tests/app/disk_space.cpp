// The check before a run: its estimated bytes against the free space of
// the output's file system, with the file system's numbers faked through
// the probe; and the estimate against files really written.

#include "vandrel/run/disk_space.hpp"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "grow.hpp"
#include "process.hpp"

#include "temp_dir.hpp"
#include "vandrel/files/formats.hpp"
#include "vandrel/files/output_file.hpp"
#include "vandrel/files/output_size.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace fs = std::filesystem;
using vandrel::run::check_space;
using vandrel::run::FreeSpaceProbe;

namespace {

// Builds a probe that gives the same answer for every path; std::nullopt plays a file system that
// cannot be asked. With `asked` set, the probe also notes the path it was given. It keeps the bare
// pointer, so the pointed-to path must outlive the probe.
FreeSpaceProbe fake(std::optional<std::uint64_t> free, fs::path* asked = nullptr) {
  return [free, asked](const fs::path& p) {
    if (asked != nullptr) *asked = p;
    return free;
  };
}

}  // namespace

TEST(DiskSpace, RefusesWhatDoesNotFitAndNamesBothNumbers) {
  fs::path asked;
  // Sizes are told in decimal units: 3'000'000'000 bytes read as 3.0 GB, and 2'500'000'000 as 2.5
  // GB.
  const auto v = check_space(3'000'000'000, 0, "out/run1", fake(2'500'000'000, &asked));
  EXPECT_EQ(asked, "out/run1");
  // An assertion, not an expectation, because the lines below dereference the refusal.
  ASSERT_TRUE(v.refusal);
  EXPECT_NE(v.refusal->find("about 3.0 GB"), std::string::npos) << *v.refusal;
  EXPECT_NE(v.refusal->find("2.5 GB free"), std::string::npos) << *v.refusal;
  EXPECT_NE(v.refusal->find("\"out/run1\""), std::string::npos) << *v.refusal;
}

TEST(DiskSpace, FilesTheRunReplacesGiveTheirRoomBack) {
  // 900'000 bytes do not fit into 800'000. With 200'000 bytes of old files to be replaced there is
  // room for 1'000'000, and the same run passes.
  EXPECT_TRUE(check_space(900'000, 0, ".", fake(800'000)).refusal);
  const auto v = check_space(900'000, 200'000, ".", fake(800'000));
  EXPECT_FALSE(v.refusal);
  EXPECT_FALSE(v.notice) << "below 1 GB a run starts without a word";
}

TEST(DiskSpace, ARunOfMoreThanAGigabyteSaysSo) {
  const auto big = check_space(1'500'000'000, 0, "o", fake(80'000'000'000));
  EXPECT_FALSE(big.refusal);
  ASSERT_TRUE(big.notice);
  EXPECT_NE(big.notice->find("about 1.5 GB"), std::string::npos) << *big.notice;
  EXPECT_NE(big.notice->find("80.0 GB free"), std::string::npos) << *big.notice;
  // A file system that cannot be asked refuses nothing, but the size is still told.
  const auto unknown = check_space(1'500'000'000, 0, "o", fake(std::nullopt));
  EXPECT_FALSE(unknown.refusal);
  EXPECT_TRUE(unknown.notice);
  // The limit itself is still silent: exactly 1'000'000'000 bytes bring no notice.
  EXPECT_FALSE(check_space(1'000'000'000, 0, "o", fake(80'000'000'000)).notice);
}

// The main job run in this process, as the command line runs it, with the
// file system's free space faked.
struct GrowResult {
  int status = 0;
  std::string out, err;
};

// The faked probe is put into the options before add_grow ties them to the command line, and
// parsing then fills in the rest. The parse stands outside the try block, so a mistake in a test's
// arguments throws out of this function instead of looking like a failed run.
GrowResult grow_with_free_space(std::vector<std::string> args, std::optional<std::uint64_t> free) {
  CLI::App app;
  auto opt = std::make_shared<vandrel::run::GrowOptions>();
  opt->free_space = fake(free);
  const vandrel::app::Runner run = vandrel::app::add_grow(app, opt);
  // parse expects the program's name in argv[0] and does not read it as an argument.
  args.insert(args.begin(), "vandrel");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change from here until the parse
  // is done.
  for (auto& a : args) argv.push_back(a.data());
  app.parse(static_cast<int>(argv.size()), argv.data());
  std::istringstream in;
  std::ostringstream out, err;
  vandrel::run::Console io{in, out, err};
  GrowResult r;
  // Only a RunError becomes a status and a message; another exception escapes and fails the test.
  try {
    r.status = run(io);
  } catch (const vandrel::run::RunError& e) {
    r.status = vandrel::run::kFailure;
    r.err = e.what();
  }
  r.out = out.str();
  // Appended, so that the text of a RunError comes first and what the run had already written to
  // its error stream is kept after it.
  r.err += err.str();
  return r;
}

TEST(DiskSpace, ARunThatDoesNotFitIsRefusedWithNothingTouched) {
  vandrel::test::TempDir dir;
  std::ofstream(dir / "matrix[2].txt", std::ios::binary) << "P  A\n1   2\n";  // an earlier result
  // 100 replicates of 20000 links: about 22 MB of edge lists, 9 MB as estimated for zstd.
  const std::vector<std::string> args = {"-P", "1000", "-A", "1000", "-L", "20000", "--seed", "1",
                                         "-o", dir.path().string(), "-q"};
  // 10 MB lies between the two estimates, so the plain run is refused, while the compressed run
  // below passes with the same free space.
  const GrowResult refused = grow_with_free_space(args, 10'000'000);
  EXPECT_EQ(refused.status, vandrel::run::kFailure);
  EXPECT_NE(refused.err.find("this run would write about 22 MB"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("has 10 MB free"), std::string::npos) << refused.err;
  EXPECT_EQ(vandrel::test::read_file(dir / "matrix[2].txt"), "P  A\n1   2\n");
  // The one entry is the earlier result. The refusal therefore comes before any empty or temporary
  // file is made in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Compressed, the same run fits.
  std::vector<std::string> zst = args;
  zst.insert(zst.end(), {"--compress", "zst"});
  const GrowResult fits = grow_with_free_space(zst, 10'000'000);
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_TRUE(fs::exists(dir / "matrix[100].txt.zst"));
}

// The refusal's advice fits the run: --compress zst only to a run that
// writes plain text, the run's own words otherwise.
TEST(DiskSpace, ARefusalSuggestsCompressingOnlyToARunThatDoesNotCompress) {
  vandrel::test::TempDir dir;
  const std::vector<std::string> args = {"-P", "1000", "-A", "1000", "-L", "20000", "--seed", "1",
                                         "-o", dir.path().string(), "-q"};
  struct Case {
    std::vector<std::string> compress;
    bool suggests_zst;
  };
  for (const Case& c : {Case{{}, true}, Case{{"--compress", "zst"}, false}, Case{{"--compress", "gz"}, false}}) {
    std::vector<std::string> a = args;
    a.insert(a.end(), c.compress.begin(), c.compress.end());
    // 1 MB is less than even the 9 MB estimated for zstd, so compressing does not get the run past
    // the check as it did with 10 MB.
    const GrowResult refused = grow_with_free_space(a, 1'000'000);
    SCOPED_TRACE(refused.err);
    EXPECT_EQ(refused.status, vandrel::run::kFailure);
    EXPECT_NE(refused.err.find("Free some space, choose another -o folder"), std::string::npos);
    // Compares two truth values, so the advice must be present in the first case and absent in the
    // others.
    EXPECT_EQ(refused.err.find("--compress zst") != std::string::npos, c.suggests_zst);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
  }
  EXPECT_NE(check_space(2'000, 0, ".", fake(1'000)).refusal->find(", fewer replicates, or --compress zst"),
            std::string::npos);
  // Without the compression hint the list of advice is one item shorter, so the "or" moves to
  // "fewer replicates".
  EXPECT_NE(check_space(2'000, 0, ".", fake(1'000), vandrel::Compression::zst).refusal->find(
                "choose another -o folder or fewer replicates"),
            std::string::npos);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space: no limit fits them.
constexpr bool kCanLimitMemory = false;
#else
// A constant tested inside the test, not an #if around it: the test is still compiled under a
// sanitizer and shows up as skipped.
constexpr bool kCanLimitMemory = true;
#endif

TEST(DiskSpace, TheProgramTellsOfALargeRunBeforeItStarts) {
  // About 1.4 GB of text on the real file system, refused afterwards for
  // want of memory (ulimit -v), so that nothing of it is written.
  if (!kCanLimitMemory) GTEST_SKIP() << "no address-space limit under a sanitizer";
  vandrel::test::TempDir dir;
  const auto free = vandrel::run::system_free_space()(dir.path());
  if (!free || *free < 3'000'000'000) GTEST_SKIP() << "needs 3 GB free, so that the run is not refused for room";
  for (const std::string format : {"edges", "csv"}) {
    SCOPED_TRACE(format);
    const fs::path out = dir / format;
    fs::create_directories(out);
    std::ofstream(out / "notes.txt") << "an earlier file";
    // The shell takes the first argument after the script as $0, here the program, and the rest as
    // "$@". The limit is in units of 1024 bytes and passes on through exec, which replaces the
    // shell, so the status is the program's own.
    const std::vector<std::string> args = {"-c", "ulimit -v 300000 && exec \"$0\" \"$@\"",
                                           vandrel::test::vandrel_binary().string(), "-P", "20000", "-A", "20000",
                                           "-L", "100000000", "-n", "1", "--seed", "1", "--format", format, "-o",
                                           out.string()};
    const auto r = vandrel::test::run_process("/bin/sh", args, {.timeout_seconds = 60});
    EXPECT_EQ(r.status, 1) << r.err;
    // The text stops after "1." because the estimate differs between the two formats.
    const std::string notice = "vandrel: this run will write about 1.";
    EXPECT_EQ(r.err.rfind(notice, 0), 0u) << "the notice comes first:\n" << r.err;
    EXPECT_NE(r.err.find(" GB to \"" + out.string() + "\" ("), std::string::npos) << r.err;
    // The leading newline asks that the refusal starts a line of its own, after the notice.
    const auto refusal = r.err.find("\nvandrel: networks of this size (P = 20000, A = 20000, L = 100000000) need about");
    EXPECT_NE(refusal, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ulimit -v 300000"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no replicate started";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"}) << "nothing written, not even empty files";
  }
}

TEST(DiskSpace, TheRealProbeAnswersForAFolderNotYetMade) {
  vandrel::test::TempDir dir;
  // Neither "not" nor "yet" exists. std::filesystem::space fails on a missing path, so the probe
  // has to find its answer another way.
  const auto free = vandrel::run::system_free_space()(dir / "not" / "yet");
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
}

TEST(OutputSize, TheEstimateIsCloseToTheBytesWritten) {
  // Real replicates of the model, written in each plain format.
  const struct {
    std::int32_t P, A, L;
  } sizes[] = {{100, 50, 800}, {2000, 3000, 60000}, {30000, 500, 90000}};
  for (const auto& s : sizes) {
    // A fixed seed and a pinned clock give the same networks on each run, so the ratios checked
    // below do not wander.
    vandrel::RNG x(99u);
    vandrel::Simulation sim(x, vandrel::LibcFlavour::gnu, vandrel::pinned_clock(1700000000));
    sim.cus = s.P;
    sim.sup = s.A;
    sim.l = s.L;
    sim.r = 1;
    sim.initialization();
    sim.model();
    // The links as one flat list: the partners of customer i stand from offsets[i - 1] up to, but
    // not including, offsets[i]. Degrees 2, 0 and 3 would give the offsets 0, 2, 2, 5.
    std::vector<std::int64_t> offsets{0};
    std::vector<std::int32_t> partners;
    for (std::int32_t i = 1; i <= s.P; ++i) {
      const auto& c = sim.customer[static_cast<std::size_t>(i)];
      // The partners start at link[1], so the range skips slot 0 and takes exactly `degree`
      // entries.
      partners.insert(partners.end(), c.link + 1, c.link + 1 + c.degree);
      offsets.push_back(static_cast<std::int64_t>(partners.size()));
    }
    const vandrel::Replicate rows{1, s.P, s.A, vandrel::Made::assembled, {}, offsets, partners};
    vandrel::test::TempDir dir;
    for (const vandrel::Format f : {vandrel::Format::edges, vandrel::Format::csv, vandrel::Format::matrix}) {
      for (const vandrel::Compression c : {vandrel::Compression::none, vandrel::Compression::zst}) {
        // The table has a cell for each pair: 2000 x 3000 = 6'000'000 cells are written, 30000 x
        // 500 = 15'000'000 are passed over. The product is taken in 64 bits so that it cannot
        // overflow.
        if (f == vandrel::Format::matrix && std::int64_t{s.P} * s.A > 10'000'000) continue;
        const fs::path path = dir / "f";
        {
          vandrel::OutputFile file(path);
          vandrel::EncodedFile out(file.out(), c, path);
          if (f == vandrel::Format::edges) vandrel::write_edges_text(rows, out);
          if (f == vandrel::Format::csv) {
            vandrel::write_csv_header(out);
            vandrel::write_csv_rows(rows, out);
          }
          if (f == vandrel::Format::matrix) vandrel::write_incidence_csv(rows, out);
          // The encoder is finished before the file is committed, so that its last bytes are
          // included. The block then closes both objects before the size is read.
          out.finish();
          file.commit();
        }
        const auto names = vandrel::OutputNames::make(f, c, vandrel::NameScheme::brackets, 1);
        const auto estimate = static_cast<double>(vandrel::estimated_output_bytes(names, s.P, s.A, s.L, 1, 1));
        const auto actual = static_cast<double>(fs::file_size(path));
        SCOPED_TRACE(std::to_string(s.P) + " " + std::to_string(s.A) + " " + std::to_string(s.L) + " format " +
                     std::to_string(static_cast<int>(f)) + " compression " + std::to_string(static_cast<int>(c)));
        if (c == vandrel::Compression::none) {
          // Within a tenth either way: for 1'000'000 bytes written, the estimate must lie between
          // 900'000 and 1'100'000.
          EXPECT_NEAR(estimate / actual, 1.0, 0.1);
        } else {
          // Compressed: never below what is written, and not far above it.
          EXPECT_GE(estimate, actual);
          // An estimate that is too low could let a run start that does not fit, so the lower
          // bound is strict; one that is too high only refuses early, so up to three times the
          // real size is accepted.
          EXPECT_LT(estimate, actual * 3.0);
        }
      }
    }
  }
}
