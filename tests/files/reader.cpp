// The one reader: every form, plain, gzip or zstd, from a file, a pipe or a
// named pipe, gives the same network; the cell rule with and without
// counts; what is refused, and how it is said.

#include "vandrel/files/observed.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/files/buffered_file.hpp"
#include "vandrel/files/encoded_file.hpp"
#include "vandrel/files/input.hpp"
#include "vandrel/files/memory_gate.hpp"
#include "vandrel/files/run_files.hpp"

namespace {

namespace fs = std::filesystem;
using vandrel::Compression;
using vandrel::analysis::EdgeListError;
using vandrel::analysis::EdgeListTooLarge;
using vandrel::analysis::Input;
using vandrel::analysis::InputForm;
using vandrel::analysis::ObservedFormat;
using vandrel::analysis::ObservedNetwork;
using vandrel::analysis::ReadOptions;
using vandrel::test::TempDir;

// One web in every form: three bees on four plants, Apis on clover twice:
//            clover daisy thistle heather
//   Apis        2     1      0       0
//   Bombus      1     0      1       0
//   Osmia       0     0      1       0
// As links: customers 1..3, suppliers 4..7 (heather unvisited; the pairs,
// which name only visited plants, have three suppliers).
const std::vector<std::int64_t> kOffsets = {0, 3, 5, 6};
const std::vector<std::int32_t> kCounted = {4, 4, 5, 4, 6, 6};
const std::vector<std::int64_t> kOffsetsOnce = {0, 2, 4, 5};
const std::vector<std::int32_t> kOnce = {4, 5, 4, 6, 6};  // a non-zero cell is one link

struct Form {
  const char* name;
  std::string text;
  InputForm form;
  ObservedFormat format;
  std::int32_t A;
  bool cells;         // a matrix with names: the cell rule applies
  bool labels;        // carries labels
  bool table = false; // a csv table: replicate 1 is the web, replicate 2 one more link
};

const std::vector<Form>& forms() {
  static const std::vector<Form> f = {
      {"edge list", "P  A\n1   4\n1   4\n1   5\n2   4\n2   6\n3   6\n", InputForm::edge_list, ObservedFormat::edge_list,
       4, false, false},
      {"csv table", "replicate,customer,supplier\n1,1,4\n1,1,4\n1,1,5\n1,2,4\n1,2,6\n1,3,6\n2,3,7\n",
       InputForm::link_table, ObservedFormat::link_table, 4, false, false, true},
      {"vandrel's matrix", ",4,5,6,7\n1,2,1,0,0\n2,1,0,1,0\n3,0,0,1,0\n", InputForm::numbered_matrix,
       ObservedFormat::matrix, 4, false, false},
      {"R write.csv matrix",
       "\"\",\"clover\",\"daisy\",\"thistle\",\"heather\"\n\"Apis\",2,1,0,0\n\"Bombus\",1,0,1,0\n\"Osmia\",0,0,1,0\n",
       InputForm::labelled, ObservedFormat::matrix, 4, true, true},
      {"write.table matrix, tabs, CR LF, no corner, a byte-order mark",
       "\xEF\xBB\xBF" "clover\tdaisy\tthistle\theather\r\nApis\t2\t1\t0\t0\r\nBombus\t1e+00\t0\t1\t0\r\nOsmia\t0\t0.0\t1\t0\r\n",
       InputForm::labelled, ObservedFormat::matrix, 4, true, true},
      {"pairs with a header", "bee,plant\nApis,clover\nApis,clover\nApis,daisy\nBombus,clover\nBombus,thistle\n\"Osmia\",thistle\n",
       InputForm::labelled, ObservedFormat::pairs, 3, false, true},
      {"pairs, tabs, no header, no last line end",
       "Apis\tclover\nApis\tclover\nApis\tdaisy\nBombus\tclover\nBombus\tthistle\nOsmia\tthistle", InputForm::labelled,
       ObservedFormat::pairs, 3, false, true},
  };
  return f;
}

void write_file(const fs::path& path, const std::string& text, Compression c) {
  vandrel::BufferedFile file(path);
  vandrel::EncodedFile out(file, c, path);
  out.append(text);
  out.finish();
  file.close();
}

std::string file_bytes(const fs::path& path) { return vandrel::test::read_file(path); }

// Where the bytes come from.
enum class Source { file, pipe, fifo };
const char* source_name(Source s) { return s == Source::file ? "file" : s == Source::pipe ? "pipe" : "named pipe"; }

// Reads `path` as `source` says, its bytes fed by a thread for a pipe.
std::vector<ObservedNetwork> read_from(Source source, const fs::path& path, const ReadOptions& options,
                                       InputForm& form) {
  std::vector<ObservedNetwork> out;
  const auto read = [&](const std::string& name) {
    Input input(name);
    form = vandrel::analysis::input_form(input, options);
    vandrel::analysis::read_networks(input, options, [&](ObservedNetwork&& o) { out.push_back(std::move(o)); });
  };
  if (source == Source::file) {
    read(path.string());
    return out;
  }
#if defined(_WIN32)
  ADD_FAILURE() << "no pipes here";
  return out;
#else
  const std::string bytes = file_bytes(path);
  std::string name;
  int write_end = -1;
  int fds[2] = {-1, -1};
  if (source == Source::pipe) {
    EXPECT_EQ(::pipe(fds), 0);
    name = "/dev/fd/" + std::to_string(fds[0]);
    write_end = fds[1];
  } else {
    name = path.string() + ".fifo";
    EXPECT_EQ(::mkfifo(name.c_str(), 0600), 0);
  }
  // One byte at a time for the first few, so that the coding and the form
  // are told from reads that hand out less than a magic number.
  std::thread writer([&] {
    const int fd = source == Source::pipe ? write_end : ::open(name.c_str(), O_WRONLY);
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t n = at < 8 ? 1 : bytes.size() - at;
      const ssize_t w = ::write(fd, bytes.data() + at, n);
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
    ::close(fd);
  });
  try {
    read(name);
  } catch (...) {
    writer.join();
    if (fds[0] >= 0) ::close(fds[0]);
    throw;
  }
  writer.join();
  if (fds[0] >= 0) ::close(fds[0]);
  return out;
#endif
}

TEST(Reader, EveryFormCodingAndSourceGivesItsNetwork) {
  TempDir dir;
  std::vector<Source> sources = {Source::file};
#if !defined(_WIN32)
  sources.push_back(Source::pipe);
  sources.push_back(Source::fifo);
#endif
  int k = 0;
  for (const Form& f : forms()) {
    for (const Compression c : {Compression::none, Compression::gz, Compression::zst}) {
      for (const Source source : sources) {
        for (const bool counts : {false, true}) {
          SCOPED_TRACE(std::string(f.name) + ", " + std::string(vandrel::compression_suffix(c)) + ", " +
                       source_name(source) + (counts ? ", counts" : ""));
          const fs::path path = dir / ("web" + std::to_string(k++));
          write_file(path, f.text, c);
          ReadOptions options;
          options.counts = counts;
          if (f.form == InputForm::edge_list || f.form == InputForm::link_table) {
            options.P = 3;
            options.A = 4;
          }
          InputForm form{};
          const auto networks = read_from(source, path, options, form);
          EXPECT_EQ(form, f.form);
          ASSERT_EQ(networks.size(), f.table ? 2u : 1u);
          const ObservedNetwork& o = networks[0];
          EXPECT_EQ(o.format, f.format);
          EXPECT_EQ(o.network.P, 3);
          EXPECT_EQ(o.network.A, f.A);
          // The cell rule: a non-zero cell is a link, counted only when asked.
          const bool once = f.cells && !counts;
          EXPECT_EQ(o.network.offsets, once ? kOffsetsOnce : kOffsets);
          EXPECT_EQ(o.network.partners, once ? kOnce : kCounted);
          if (f.labels) {
            EXPECT_EQ(o.customers, (std::vector<std::string>{"Apis", "Bombus", "Osmia"}));
            EXPECT_EQ(o.suppliers.size(), static_cast<std::size_t>(f.A));
            EXPECT_EQ(o.suppliers[0], "clover");
          } else {
            EXPECT_TRUE(o.customers.empty() && o.suppliers.empty());
          }
          if (f.table) {
            EXPECT_EQ(o.replicate, 1);
            EXPECT_EQ(networks[1].replicate, 2);
            EXPECT_EQ(networks[1].network.partners, std::vector<std::int32_t>{7});
          } else {
            EXPECT_EQ(o.replicate, 0);
          }
        }
      }
    }
  }
}

// The forms that carry no sizes need P, and say so before anything else.
TEST(Reader, FormsWithoutSizesNeedP) {
  TempDir dir;
  for (const Form& f : forms()) {
    SCOPED_TRACE(f.name);
    write_file(dir / "web", f.text, Compression::zst);
    Input input((dir / "web").string());
    EXPECT_EQ(vandrel::analysis::needs_P(vandrel::analysis::input_form(input)),
              f.form == InputForm::edge_list || f.form == InputForm::link_table);
  }
}

// A matrix with names, one cell varied: what each reading makes of it.
TEST(Reader, TheCellRuleIsOneLinkOrACountAndNeverNaNOrInfinity) {
  const struct {
    const char* cell;
    std::int64_t links;         // without counts; -1: refused
    std::int64_t counted;       // with counts; -1: refused
    const char* problem;        // of the refusal
  } cases[] = {
      {"0", 0, 0, ""},
      {"1", 1, 1, ""},
      {"3", 1, 3, ""},
      {"+2", 1, 2, ""},
      {"1e+02", 1, 100, ""},
      {"2.0", 1, 2, ""},
      {"0.0", 0, 0, ""},
      {"-0", 0, 0, ""},
      {"0.5", 1, -1, "is not a whole number: counted, a cell is a number of links"},
      {"-1", 1, -1, "is negative: counted, a cell is a number of links, 0 or more"},
      {"NaN", -1, -1, "is NaN, not a number"},
      {"nan", -1, -1, "is NaN, not a number"},
      {"inf", -1, -1, "is infinite"},
      {"-Inf", -1, -1, "is infinite"},
      {"infinity", -1, -1, "is infinite"},
      {"1e400", -1, -1, "is beyond the range of numbers"},
      {"3e9", 1, -1, "is more links than the 32-bit range holds"},
      {"NA", -1, -1, "is not a number"},
      {"", -1, -1, "is not a number"},
      {"yes", -1, -1, "is not a number"},
      {"0x10", -1, -1, "is not a number"},
  };
  for (const auto& c : cases) {
    for (const bool counts : {false, true}) {
      SCOPED_TRACE(std::string("'") + c.cell + "'" + (counts ? ", counts" : ""));
      const std::string text = ",a,b\np,1," + std::string(c.cell) + "\nq,0,1\n";
      const std::int64_t expected = counts ? c.counted : c.links;
      try {
        const auto o = vandrel::analysis::read_observed_text(text, "m.csv", {.counts = counts});
        EXPECT_NE(expected, -1) << "accepted";
        EXPECT_EQ(o.network.offsets[1], 1 + expected);
      } catch (const EdgeListError& e) {
        EXPECT_EQ(expected, -1) << e.what();
        // The file, the line, and the cell by its row and column.
        const std::string start = std::string("m.csv:2: cell '") + c.cell + "' (row 'p', column 'b') " + c.problem;
        EXPECT_EQ(std::string(e.what()).rfind(start, 0), 0u) << e.what();
      }
    }
  }
  // vandrel's own matrix holds whole counts: anything else is refused by
  // its customer and supplier, with or without counts.
  for (const char* cell : {"NaN", "inf", "-1", "0.5"}) {
    SCOPED_TRACE(cell);
    try {
      vandrel::analysis::read_observed_text(",3,4\n1,1," + std::string(cell) + "\n2,0,0\n", "m.csv");
      ADD_FAILURE() << "accepted";
    } catch (const EdgeListError& e) {
      EXPECT_EQ(std::string(e.what()), "m.csv:2: cell '" + std::string(cell) +
                                           "' (customer 1, supplier 4) is not a whole number of links");
    }
  }
}

// Refusals that meet users of other tools: each says what was wrong and
// what to do, at the line where it is.
TEST(Reader, CommonMistakesAreNamedAtTheirLine) {
  const struct {
    std::string text;
    ReadOptions options;
    const char* message;  // the start of what() after "m.csv"
  } cases[] = {
      // R's write.table, spaces between the fields.
      {"\"clover\" \"daisy\"\n\"Apis\" 1 0\n", {},
       ":1: field 1 is followed by a space and more text: the fields seem split by spaces"},
      {"clover daisy\nApis 1 0\n", {}, ":1: missing header: the first line must be \"P  A\", found 'clover daisy' (for "
                                        "label pairs and matrices, spaces do not separate fields"},
      // A quoted label holding a line end, and a quote never closed.
      {"bee,plant\n\"Osmia\nsp\",clover\n", {}, ":2: the quoted field 1 holds a line end (it closes on line 3)"},
      {"x,\"y\nx,z\n", {}, ":1: unclosed double quote"},
      {"x,\"y", {}, ":1: unclosed double quote"},
      // Lines and fields beyond their limits are refused, not held.
      {"a," + std::string(70000, 'b') + "\n", {}, ":1: field 2 is longer than 64 KiB"},
      {"P  A\n1   " + std::string(2 << 20, ' ') + "4\n", {.P = 3}, ":2: line longer than 1 MiB"},
      {"lonely\n", {}, ":1: cannot tell the format"},
      {"\n\n", {}, ":1: empty file"},
      {",a\np,1\n\nq,1\n", {}, ":3: blank line followed by more lines"},
      {"\"\",\"a\",\"b\"\n\"p\",1,0\n\"p\",0,1\n", {}, ":3: row name 'p' appears twice (lines 2 and 3)"},
      {",a,b,a\np,1,0,1\n", {}, ":1: column name 'a' appears twice (columns 1 and 3)"},
      {"bee,plant,x\nApis,clover\n", {.format = ObservedFormat::pairs}, ":1: expected 2 fields (customer, supplier), found 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    try {
      vandrel::analysis::read_observed_text(c.text, "m.csv", c.options);
      ADD_FAILURE() << "accepted";
    } catch (const EdgeListError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string("m.csv") + c.message, 0), 0u) << e.what();
      EXPECT_LT(std::string(e.what()).size(), 400u) << "a message, not the file";
    }
  }
  // A csv table's line, likewise.
  TempDir dir;
  write_file(dir / "t.csv", "replicate,customer,supplier\n1,1," + std::string(2 << 20, '4') + "\n", Compression::none);
  Input table((dir / "t.csv").string());
  try {
    vandrel::analysis::read_networks(table, {.P = 3}, [](ObservedNetwork&&) {});
    ADD_FAILURE() << "accepted";
  } catch (const EdgeListError& e) {
    EXPECT_EQ(e.line(), 2) << e.what();
    EXPECT_NE(std::string(e.what()).find("line longer than 1 MiB"), std::string::npos) << e.what();
  }
}

TEST(Reader, AFirstPairTakenForAHeaderIsSaid) {
  const auto o = vandrel::analysis::read_observed_text("bee,plant\nApis,clover\nBombus,clover\n", "web.csv");
  EXPECT_TRUE(o.header);
  EXPECT_EQ(o.network.view().links(), 2);
  EXPECT_EQ(vandrel::analysis::header_note(o, "web.csv", "--no-header"),
            "web.csv: the first line ('bee', 'plant') was taken for a header naming the columns, not a link, since "
            "neither label appears on another line; --no-header reads it as a link");
  // Told, or used again, nothing is guessed and nothing said.
  for (const auto& told : {vandrel::analysis::read_observed_text("bee,plant\nApis,clover\n", "w", {.header = true}),
                           vandrel::analysis::read_observed_text("Apis,clover\nApis,daisy\n", "w")}) {
    EXPECT_EQ(vandrel::analysis::header_note(told, "w", "--no-header"), "");
  }
  const auto link = vandrel::analysis::read_observed_text("bee,plant\nApis,clover\n", "w", {.header = false});
  EXPECT_EQ(link.network.view().links(), 2);
  EXPECT_EQ(link.customers, (std::vector<std::string>{"bee", "Apis"}));
}

// Any split of the bytes gives the same network and the same errors: the
// splitter is fed one byte at a time.
TEST(Reader, FieldsSplitAnywhereReadTheSame) {
  for (const Form& f : forms()) {
    if (f.form != InputForm::labelled) continue;
    SCOPED_TRACE(f.name);
    const auto whole = vandrel::analysis::read_observed_text(f.text, "w");
    const auto pieces = vandrel::analysis::read_observed_text(f.text, "w", {}, 1);
    EXPECT_EQ(pieces.network.offsets, whole.network.offsets);
    EXPECT_EQ(pieces.network.partners, whole.network.partners);
    EXPECT_EQ(pieces.customers, whole.customers);
    EXPECT_EQ(pieces.suppliers, whole.suppliers);
  }
  for (const std::string text : {"\"clover\" \"daisy\"\n", "bee,plant\n\"Osmia\nsp\",clover\n", ",a,b\np,1,NaN\n"}) {
    std::string whole, pieces;
    try {
      vandrel::analysis::read_observed_text(text, "w");
    } catch (const EdgeListError& e) {
      whole = e.what();
    }
    try {
      vandrel::analysis::read_observed_text(text, "w", {}, 1);
    } catch (const EdgeListError& e) {
      pieces = e.what();
    }
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(pieces, whole);
  }
}

// Many inputs wait their turn without a descriptor each, and each is read
// once; a file replaced while it waits is refused, not read in part.
TEST(Reader, InputsSetAsideAreReadFromWhereTheLookStopped) {
  TempDir dir;
  std::vector<Input> inputs;
  std::string big = "P  A\n";
  for (int k = 0; k < 20000; ++k) big += std::to_string(1 + k % 3) + "   " + std::to_string(4 + k % 4) + "\n";
  for (int k = 0; k < 300; ++k) {
    const fs::path path = dir / ("w" + std::to_string(k));
    write_file(path, big, k % 3 == 0 ? Compression::none : k % 3 == 1 ? Compression::gz : Compression::zst);
    inputs.emplace_back(path.string());
    EXPECT_EQ(vandrel::analysis::input_form(inputs.back(), {.P = 3}), InputForm::edge_list);
    inputs.back().set_aside();
  }
  for (Input& in : inputs) {
    std::vector<ObservedNetwork> got;
    vandrel::analysis::read_networks(in, {.P = 3}, [&](ObservedNetwork&& o) { got.push_back(std::move(o)); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].network.view().links(), 20000);
  }
  write_file(dir / "swapped", big, Compression::zst);
  Input waiting((dir / "swapped").string());
  vandrel::analysis::input_form(waiting, {.P = 3});
  waiting.set_aside();
  write_file(dir / "new", big, Compression::zst);
  fs::rename(dir / "new", dir / "swapped");
  try {
    vandrel::analysis::read_networks(waiting, {.P = 3}, [](ObservedNetwork&&) {});
    ADD_FAILURE() << "read a replaced file";
  } catch (const EdgeListError& e) {
    EXPECT_NE(std::string(e.what()).find("was replaced by another file"), std::string::npos) << e.what();
  }
}

// A compressed file is whole when its stream ends and its checksums hold.
TEST(Reader, ACompressedStreamCutShortOrDamagedIsNeverAShortFile) {
  TempDir dir;
  std::string text = "P  A\n";
  for (int k = 0; k < 50000; ++k) text += std::to_string(1 + k % 3) + "   " + std::to_string(4 + k % 40) + "\n";
  for (const Compression c : {Compression::gz, Compression::zst}) {
    SCOPED_TRACE(std::string(vandrel::compression_suffix(c)));
    const fs::path whole = dir / "whole";
    write_file(whole, text, c);
    EXPECT_TRUE(vandrel::analysis::reads_back_whole(whole));
    const std::string bytes = file_bytes(whole);
    // Cut at the start, in the middle, just before the end.
    for (const std::size_t keep : {std::size_t{100}, bytes.size() / 2, bytes.size() - 1}) {
      SCOPED_TRACE(keep);
      std::ofstream(dir / "cut", std::ios::binary | std::ios::trunc) << bytes.substr(0, keep);
      EXPECT_FALSE(vandrel::analysis::reads_back_whole(dir / "cut"));
      try {
        vandrel::analysis::read_observed(dir / "cut", {.P = 3});
        ADD_FAILURE() << "read a cut stream";
      } catch (const EdgeListError& e) {
        EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
      }
    }
    // A byte changed inside: a checksum or the data says so.
    std::string damaged = bytes;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    std::ofstream(dir / "damaged", std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_FALSE(vandrel::analysis::reads_back_whole(dir / "damaged"));
    // Two streams one after the other are one file.
    std::ofstream(dir / "twice", std::ios::binary | std::ios::trunc) << bytes << bytes;
    EXPECT_TRUE(vandrel::analysis::reads_back_whole(dir / "twice"));
  }
  // A plain file is whole when it ends its last line.
  std::ofstream(dir / "plain", std::ios::binary) << "P  A\n1   4";
  EXPECT_FALSE(vandrel::analysis::reads_back_whole(dir / "plain"));
  std::ofstream(dir / "plain", std::ios::binary | std::ios::app) << "\n";
  EXPECT_TRUE(vandrel::analysis::reads_back_whole(dir / "plain"));
  EXPECT_FALSE(vandrel::analysis::reads_back_whole(dir / "absent"));
}

// A stream that expands a thousandfold costs one piece of memory: 64 MiB
// of NUL bytes are refused at their first line.
TEST(Reader, ACompressionBombIsRefusedAtItsFirstLine) {
  TempDir dir;
  write_file(dir / "bomb", std::string(std::size_t{64} << 20, '\0'), Compression::zst);
  EXPECT_LT(fs::file_size(dir / "bomb"), std::uintmax_t{1} << 20);
  for (const ReadOptions& options : {ReadOptions{}, ReadOptions{.P = 3}, ReadOptions{.format = ObservedFormat::pairs}}) {
    try {
      vandrel::analysis::read_observed(dir / "bomb", options);
      ADD_FAILURE() << "accepted";
    } catch (const EdgeListError& e) {
      EXPECT_EQ(e.line(), 1) << e.what();
      EXPECT_LT(std::string(e.what()).size(), 400u);
    }
  }
}

TEST(MemoryGate, RefusesWhatDoesNotFitInTheRoomsWords) {
  const vandrel::analysis::MemoryGate gate(std::uint64_t{1} << 30, "the address-space limit (ulimit -v 1048576) leaves 1.0 GiB");
  const vandrel::analysis::NetworkCost fits{.links = 10'000'000, .bytes_per_link = vandrel::analysis::kLinkBytesRows};
  EXPECT_TRUE(gate.fits(fits));
  const vandrel::analysis::NetworkCost big{.links = 100'000'000, .bytes_per_link = vandrel::analysis::kLinkBytesRows};
  EXPECT_FALSE(gate.fits(big));
  try {
    gate.check(big, "web.csv", "cell '100000000' of row 'p', column 'b' asks for that many links");
    ADD_FAILURE() << "accepted";
  } catch (const EdgeListTooLarge& e) {
    EXPECT_EQ(std::string(e.what()),
              "web.csv: not enough memory for its network (cell '100000000' of row 'p', column 'b' asks for that "
              "many links): about 1.2 GiB to read and measure, and the address-space limit (ulimit -v 1048576) "
              "leaves 1.0 GiB");
  }
  // Forged counts saturate instead of wrapping round to a small number.
  EXPECT_FALSE(gate.fits({.links = UINT64_MAX / 2, .customers = UINT64_MAX / 2, .bytes_per_link = 13}));
  // Unknown room: nothing refused.
  EXPECT_TRUE(vandrel::analysis::MemoryGate(0, "").fits(big));
}

// The table's own entry point and vandrel's matrix's read as the one reader.
TEST(Reader, RunFileEntryPointsAgree) {
  TempDir dir;
  write_file(dir / "m.csv.zst", forms()[2].text, Compression::zst);
  const auto m = vandrel::analysis::read_incidence_matrix(dir / "m.csv.zst");
  EXPECT_EQ(m.partners, kCounted);
  // A matrix with names is not vandrel's.
  write_file(dir / "named.csv", forms()[3].text, Compression::none);
  EXPECT_THROW(vandrel::analysis::read_incidence_matrix(dir / "named.csv"), EdgeListError);
  write_file(dir / "t.csv.gz", forms()[1].text, Compression::gz);
  std::vector<std::int32_t> seen;
  vandrel::analysis::read_link_table(dir / "t.csv.gz", 3, std::nullopt,
                                     [&](std::int32_t r, vandrel::analysis::EdgeList&&) { seen.push_back(r); });
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2}));
}

}  // namespace
