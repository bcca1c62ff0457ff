// The output formats and their compression: each file reads back to the
// network it was written from (the edge list byte for byte as the
// writer makes it), through vandrel's own reader and through the gzip and
// zstd programs users have.

#include "vandrel/files/formats.hpp"
#include "vandrel/files/output_file.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "format_readers.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/files/read_file.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/files/link_table.hpp"
#include "vandrel/simulation/simulation.hpp"
#include "vandrel/files/writer.hpp"

namespace fs = std::filesystem;
using vandrel::Compression;
using vandrel::test::read_file;
using vandrel::test::run_process;
using vandrel::test::TempDir;
using vandrel::test::PairCounts;

namespace {

struct Net {
  std::string what;
  std::int32_t P = 0, A = 0;
  std::vector<std::int64_t> offsets{0};
  std::vector<std::int32_t> partners;
  vandrel::Replicate rows(std::int32_t r = 1) const { return {r, P, A, vandrel::Made::assembled, {}, offsets, partners}; }
};

Net from_lists(std::string what, std::int32_t P, std::int32_t A, const std::vector<std::vector<std::int32_t>>& lists) {
  Net n{std::move(what), P, A, {0}, {}};
  for (const auto& l : lists) {
    n.partners.insert(n.partners.end(), l.begin(), l.end());
    n.offsets.push_back(static_cast<std::int64_t>(n.partners.size()));
  }
  return n;
}

// A replicate of the model itself, for either C library generator.
Net grown(std::int32_t P, std::int32_t A, std::int32_t L, vandrel::LibcFlavour flavour, vandrel::Simulation** keep = nullptr) {
  static vandrel::RNG x(12345u);
  static std::vector<std::unique_ptr<vandrel::Simulation>> sims;
  sims.push_back(std::make_unique<vandrel::Simulation>(x, flavour, vandrel::pinned_clock(1700000000)));
  vandrel::Simulation& sim = *sims.back();
  sim.cus = P;
  sim.sup = A;
  sim.l = L;
  sim.r = 1;
  sim.initialization();
  sim.model();
  if (keep != nullptr) *keep = &sim;
  Net n{"grown " + std::to_string(P) + " " + std::to_string(A) + " " + std::to_string(L) +
            (flavour == vandrel::LibcFlavour::gnu ? " gnu" : " windows"),
        P, A, {0}, {}};
  for (std::int32_t i = 1; i <= P; ++i) {
    const auto& c = sim.customer[static_cast<std::size_t>(i)];
    for (std::int32_t k = 1; k <= c.degree; ++k) n.partners.push_back(c.link[k]);
    n.offsets.push_back(static_cast<std::int64_t>(n.partners.size()));
  }
  return n;
}

std::vector<Net> networks() {
  std::vector<Net> nets;
  nets.push_back(grown(10, 4, 500, vandrel::LibcFlavour::gnu));      // customer 1 repeats suppliers
  nets.push_back(grown(10, 4, 500, vandrel::LibcFlavour::windows));
  nets.push_back(grown(300, 200, 3000, vandrel::LibcFlavour::gnu));  // several buffers of text
  nets.push_back(grown(40, 1000, 30, vandrel::LibcFlavour::windows)); // unlinked customers and suppliers
  nets.push_back(from_lists("repeats and gaps", 5, 3, {{6, 6, 8}, {}, {7}, {}, {8, 6}}));
  nets.push_back(from_lists("no customers", 0, 4, {}));
  nets.push_back(from_lists("no suppliers", 3, 0, {{}, {}, {}}));
  return nets;
}

const Compression kCompressions[] = {Compression::none, Compression::gz, Compression::zst};

std::string name_of(Compression c) { return c == Compression::none ? "none" : std::string(vandrel::compression_suffix(c)); }

template <class Write>
fs::path write_file(const TempDir& dir, const std::string& name, Compression c, Write write) {
  const fs::path path = dir / name;
  vandrel::OutputFile file(path);
  vandrel::EncodedFile out(file.out(), c, path);
  write(out);
  out.finish();
  file.commit();
  return path;
}

PairCounts pair_counts(const Net& n) {
  std::vector<vandrel::test::Link> links;
  for (std::int32_t i = 1; i <= n.P; ++i)
    for (auto k = n.offsets[static_cast<std::size_t>(i) - 1]; k < n.offsets[static_cast<std::size_t>(i)]; ++k)
      links.emplace_back(i, n.partners[static_cast<std::size_t>(k)]);
  return vandrel::test::pair_counts(links);
}

// The edge list as the edge-list writer makes it.
std::string writer_bytes(const Net& n, const TempDir& dir) {
  const fs::path path = dir / "writer.txt";
  vandrel::write_edge_list_file(n.rows(), path);
  return read_file(path);
}

}  // namespace

TEST(Formats, EveryFormatAndCompressionReadsBackToTheNetwork) {
  const std::vector<Net> nets = networks();
  for (std::size_t k = 0; k < 2; ++k) {
    const PairCounts pairs = pair_counts(nets[k]);
    EXPECT_LT(pairs.size(), nets[k].partners.size()) << nets[k].what << " was meant to repeat links";
  }
  for (const Net& n : nets) {
    SCOPED_TRACE(n.what);
    TempDir dir;
    const std::string edges = writer_bytes(n, dir);
    for (const Compression c : kCompressions) {
      SCOPED_TRACE(name_of(c));
      const fs::path e = write_file(dir, "e", c, [&](auto& out) {
        EXPECT_EQ(vandrel::write_edges_text(n.rows(), out), static_cast<std::int64_t>(n.partners.size()));
      });
      EXPECT_EQ(vandrel::analysis::read_whole_file(e), edges) << "the edge list is today's file exactly";
      const auto parsed = vandrel::analysis::read_edge_list(e, n.P, n.A);
      EXPECT_EQ(parsed.offsets, n.offsets);
      EXPECT_EQ(parsed.partners, n.partners);

      const fs::path t = write_file(dir, "t", c, [&](auto& out) {
        vandrel::write_csv_header(out);
        vandrel::write_csv_rows(n.rows(7), out);
        vandrel::write_csv_rows(n.rows(12), out);
      });
      const auto reps = vandrel::test::csv_links(vandrel::analysis::read_whole_file(t));
      std::vector<std::pair<std::int32_t, std::int32_t>> links;
      for (std::int32_t i = 1; i <= n.P; ++i)
        for (auto k = n.offsets[static_cast<std::size_t>(i) - 1]; k < n.offsets[static_cast<std::size_t>(i)]; ++k)
          links.emplace_back(i, n.partners[static_cast<std::size_t>(k)]);
      EXPECT_EQ(reps.size(), links.empty() ? 0u : 2u);
      if (!links.empty()) {
        for (const std::int32_t r : {7, 12}) EXPECT_EQ(reps.at(r), links) << "replicate " << r;
      }

      const fs::path m = write_file(dir, "m", c, [&](auto& out) { vandrel::write_incidence_csv(n.rows(), out); });
      EXPECT_EQ(vandrel::test::matrix_counts(vandrel::analysis::read_whole_file(m), n.P, n.A), pair_counts(n));
    }
  }
}

TEST(Formats, CompressedFilesAreWhatGzipAndZstdRead) {
  const Net n = grown(300, 200, 3000, vandrel::LibcFlavour::gnu);
  TempDir dir;
  const std::string edges = writer_bytes(n, dir);
  const struct {
    Compression c;
    const char* program;
  } tools[] = {{Compression::gz, "/usr/bin/gzip"}, {Compression::zst, "/usr/bin/zstd"}};
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.program);
    ASSERT_TRUE(fs::exists(tool.program)) << "scripts/setup.sh installs it";
    const fs::path e = write_file(dir, "e" + std::string(vandrel::compression_suffix(tool.c)), tool.c,
                                  [&](auto& out) { vandrel::write_edges_text(n.rows(), out); });
    const auto res = run_process(tool.program, {"-dc", e.string()});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, edges);
    EXPECT_LT(fs::file_size(e) * 3, edges.size()) << "compression that is worth its name";
  }

  // Several of zstd's jobs long (about 7 MB of text): the zstd program, on
  // the build machine's shared libzstd, makes the same bytes in the
  // multithreaded mode. A libzstd without threads (Debian's static one)
  // cuts a stream this long otherwise.
  const Net big = grown(4000, 4000, 600000, vandrel::LibcFlavour::gnu);
  const fs::path z = write_file(dir, "big.zst", Compression::zst, [&](auto& out) { vandrel::write_edges_text(big.rows(), out); });
  vandrel::test::ProcessOptions text;
  text.input = writer_bytes(big, dir);
  ASSERT_GT(text.input->size(), std::size_t{3} << 21);
  const auto zstd = run_process("/usr/bin/zstd", {"-1", "-T2", "-c"}, text);
  ASSERT_EQ(zstd.status, 0) << zstd.err;
  const std::string ours = read_file(z);
  const auto at = std::mismatch(ours.begin(), ours.end(), zstd.out.begin(), zstd.out.end()).first - ours.begin();
  EXPECT_TRUE(ours == zstd.out) << ours.size() << " bytes against zstd -1 -T2's " << zstd.out.size()
                                << ", differing from byte " << at;
}

TEST(Formats, TheLinkedZstdCompressesOnWorkers) {
  // The libzstd this test links is the one the program links
  // (cmake/VandrelZstd.cmake): where it has no threads it refuses workers,
  // and vandrel would not write a .zst at all.
  ZSTD_CCtx* z = ZSTD_createCCtx();
  ASSERT_NE(z, nullptr);
  for (const int workers : {1, 4}) {
    const std::size_t rc = ZSTD_CCtx_setParameter(z, ZSTD_c_nbWorkers, workers);
    EXPECT_FALSE(ZSTD_isError(rc)) << workers << " workers: " << ZSTD_getErrorName(rc);
  }
  ZSTD_freeCCtx(z);
}

TEST(Formats, CsvRowsInSlicesOfCustomersAddUpToTheRows) {
  const Net n = grown(300, 200, 3000, vandrel::LibcFlavour::gnu);
  TempDir dir;
  const fs::path whole = write_file(dir, "whole", Compression::none, [&](auto& out) { vandrel::write_csv_rows(n.rows(4), out); });
  for (const std::vector<std::int32_t>& cuts : {std::vector<std::int32_t>{0, 300}, {0, 1, 150, 299, 300}, {0, 0, 7, 7, 300}}) {
    std::string text;
    for (std::size_t k = 1; k < cuts.size(); ++k) {
      text += vandrel::text_view(vandrel::csv_rows_text(n.rows(4), cuts[k - 1] + 1, cuts[k]));
    }
    EXPECT_EQ(text, read_file(whole)) << cuts.size() - 1 << " slices";
  }
}

// The csv table of a seeded run, written by the run engine.
std::string csv_table(const fs::path& path, std::int32_t P, std::int32_t A, std::int32_t L, std::int32_t n,
                      unsigned jobs, Compression c, std::uint64_t text_limit) {
  vandrel::RunPlan plan;
  plan.P = P;
  plan.A = A;
  plan.L = L;
  plan.last = n;
  plan.start = vandrel::stream_start(3);
  plan.clock = vandrel::pinned_clock(3);
  plan.jobs = jobs;
  vandrel::LinkTable table(path, c, 1, 2, text_limit);
  table.check();
  vandrel::Sink* sinks[] = {&table};
  vandrel::run_replicates(plan, sinks);
  return read_file(path);
}

TEST(Formats, TheCsvTableIsTheSameBytesWhereverItsRowsAreFormatted) {
  // Rows formatted on the jobs' threads and held as text, or formatted by
  // the table's own thread from a copy of the network (a text limit of 0),
  // for one job or several: one stream, the same bytes.
  TempDir dir;
  for (const Compression c : {Compression::none, Compression::gz, Compression::zst}) {
    SCOPED_TRACE(std::string(vandrel::compression_suffix(c)));
    const std::string first = csv_table(dir / "a", 300, 200, 3000, 5, 1, c, vandrel::LinkTable::kTextLimit);
    EXPECT_EQ(vandrel::analysis::read_whole_file(dir / "a").substr(0, 28), "replicate,customer,supplier\n");
    for (const unsigned jobs : {1u, 3u}) {
      for (const std::uint64_t limit : {std::uint64_t{0}, vandrel::LinkTable::kTextLimit}) {
        EXPECT_EQ(csv_table(dir / "b", 300, 200, 3000, 5, jobs, c, limit), first) << jobs << " jobs, limit " << limit;
      }
    }
  }
  // More than 2^20 links a replicate: held back as a network, it is
  // formatted in slices side by side.
  EXPECT_EQ(csv_table(dir / "c", 20000, 20000, 2200000, 2, 2, Compression::zst, 0),
            csv_table(dir / "d", 20000, 20000, 2200000, 2, 2, Compression::zst, vandrel::LinkTable::kTextLimit));
}

TEST(Formats, ZstdBytesDoNotDependOnItsWorkers) {
  // Several of zstd's jobs long (about 13 MB of text), so the workers share them.
  const Net n = grown(20000, 20000, 1000000, vandrel::LibcFlavour::gnu);
  TempDir dir;
  std::string first;
  for (const unsigned workers : {1u, 3u, 8u}) {
    const fs::path path = dir / ("w" + std::to_string(workers));
    {
      vandrel::OutputFile file(path);
      vandrel::EncodedFile out(file.out(), Compression::zst, path, workers);
      vandrel::write_edges_text(n.rows(), out);
      out.finish();
      file.commit();
    }
    const std::string bytes = read_file(path);
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << workers << " workers";
  }
  EXPECT_EQ(vandrel::analysis::read_whole_file(dir / "w8"), writer_bytes(n, dir));
}

TEST(Formats, ZstdStreamsSharingWorkersAcrossThreadsGiveTheirOwnBytes) {
  // Every stream with the same worker count compresses on one pool of the
  // process: files written at once on several threads, each twice (the
  // thread's context reused for its next file, and once on a pool of
  // another size), must each be the bytes of that file written alone on
  // one worker. Each is several of zstd's jobs long (about 5 MB of text).
  std::vector<Net> nets;
  for (int i = 0; i < 4; ++i) nets.push_back(grown(20000, 20000, 400000, vandrel::LibcFlavour::gnu));
  TempDir dir;
  const auto write = [&dir](const Net& n, const std::string& name, unsigned workers) {
    const fs::path path = dir / name;
    {
      vandrel::OutputFile file(path);
      vandrel::EncodedFile out(file.out(), Compression::zst, path, workers);
      vandrel::write_edges_text(n.rows(), out);
      out.finish();
      file.commit();
    }
    return read_file(path);
  };
  std::vector<std::string> alone;
  for (std::size_t i = 0; i < nets.size(); ++i) alone.push_back(write(nets[i], "alone" + std::to_string(i), 1));
  std::vector<std::vector<std::string>> shared(nets.size());
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < nets.size(); ++i) {
      threads.emplace_back([&, i] {
        for (const unsigned workers : {6u, 6u, 2u})
          shared[i].push_back(write(nets[i], "t" + std::to_string(i) + "-" + std::to_string(shared[i].size()), workers));
      });
    }
    for (auto& t : threads) t.join();
  }
  for (std::size_t i = 0; i < nets.size(); ++i) {
    EXPECT_NE(alone[i], alone[(i + 1) % nets.size()]) << "file " << i;
    for (std::size_t k = 0; k < shared[i].size(); ++k)
      EXPECT_TRUE(shared[i][k] == alone[i]) << "file " << i << ", written " << k + 1 << ": " << shared[i][k].size()
                                            << " bytes against " << alone[i].size();
  }
  EXPECT_EQ(vandrel::analysis::read_whole_file(dir / "t3-1"), writer_bytes(nets[3], dir));
}

TEST(Formats, ZstdBytesDoNotDependOnHowTheTextIsHandedOver) {
  // A long append goes to zstd from where it is, without the text buffer;
  // the bytes must be those of the same text written through the buffer a
  // little at a time (as the formatters do). Sizes around the direct
  // path's threshold (1 MB) and on zstd's job size (2 MB at level 1, so
  // 12 MB ends exactly on a job, which then must still be the frame's last
  // one), just under and just over it.
  std::string text;
  std::uint64_t state = 88172645463325252u;
  while (text.size() < (std::size_t{12} << 20) + 4096) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    text += std::to_string(state % 8 + 1) + ',' + std::to_string(state % 100000) + ',' + std::to_string(100000 + (state >> 40) % 3000) + '\n';
  }
  TempDir dir;
  const auto written = [&](const std::string& name, std::string_view t, auto write) {
    const fs::path path = dir / name;
    {
      vandrel::OutputFile file(path);
      vandrel::EncodedFile out(file.out(), Compression::zst, path, 3);
      write(out, t);
      out.finish();
      file.commit();
    }
    return read_file(path);
  };
  for (const std::size_t size : {(std::size_t{1} << 20) + 1, (std::size_t{12} << 20) - 1, std::size_t{12} << 20,
                                 (std::size_t{12} << 20) + 1}) {
    SCOPED_TRACE(size);
    const std::string_view t(text.data(), size);
    const std::string buffered = written("buffered", t, [](vandrel::EncodedFile& out, std::string_view s) {
      for (std::size_t at = 0; at < s.size(); at += 4000) out.append(s.substr(at, 4000));
    });
    const std::string whole = written("whole", t, [](vandrel::EncodedFile& out, std::string_view s) { out.append(s); });
    // A header through the buffer, then the long text, then a short tail.
    const std::string mixed = written("mixed", t, [](vandrel::EncodedFile& out, std::string_view s) {
      out.append(s.substr(0, 28));
      out.append(s.substr(28, s.size() - 28 - 100));
      out.append(s.substr(s.size() - 100));
    });
    EXPECT_TRUE(whole == buffered) << whole.size() << " bytes against " << buffered.size();
    EXPECT_TRUE(mixed == buffered) << mixed.size() << " bytes against " << buffered.size();
    EXPECT_TRUE(vandrel::analysis::read_whole_file(dir / "whole") == t);
  }
}

TEST(Formats, ReaderTakesConcatenatedStreamsAndRefusesDamagedOnes) {
  TempDir dir;
  const std::string text = "P  A\n1   3\n2   3\n";
  for (const auto& [program, suffix] : {std::pair{"/usr/bin/gzip", ".gz"}, std::pair{"/usr/bin/zstd", ".zst"}}) {
    SCOPED_TRACE(program);
    // Two streams one after the other (gzip -c a >> b), as the tools make them.
    const fs::path plain = dir / "plain.txt";
    const fs::path joined = dir / (std::string("joined") + suffix);
    {
      std::ofstream(plain) << text;
    }
    const std::string cmd = std::string(program) + " -c " + plain.string();
    const auto one = run_process("/bin/sh", {"-c", cmd + " > " + joined.string() + " && " + cmd + " >> " + joined.string()});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(vandrel::analysis::read_whole_file(joined), text + text);

    // Cut short, as by a full disk or a killed copy.
    const std::string whole = read_file(joined);
    const fs::path cut = dir / (std::string("cut") + suffix);
    {
      std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2 - 8);
    }
    try {
      vandrel::analysis::read_whole_file(cut);
      ADD_FAILURE() << "a truncated stream was read";
    } catch (const vandrel::analysis::EdgeListError& e) {
      EXPECT_EQ(e.file(), cut.string());
      EXPECT_NE(e.problem().find(suffix[1] == 'g' ? "gzip" : "zstd"), std::string::npos) << e.what();
    }
  }
}

TEST(Formats, MatrixIsRefusedAboveItsSizeWithTheReason) {
  EXPECT_FALSE(vandrel::refuse_matrix_size(10000, 10000));
  EXPECT_FALSE(vandrel::refuse_matrix_size(0, 2147483647));
  const auto refusal = vandrel::refuse_matrix_size(10000, 10001);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("100010000 cells"), std::string::npos) << *refusal;
  EXPECT_NE(refusal->find("--format edges"), std::string::npos) << *refusal;
}
