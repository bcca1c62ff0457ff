// Hostile input, end to end on the built program: each row lays out a
// folder as a careless or hostile user (often root) would, runs vandrel in
// it, and asserts the exit status, the message, and that every file outside
// the run and every earlier result is exactly as it was.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "grow.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/files/buffered_file.hpp"
#include "vandrel/files/encoded_file.hpp"
#include "vandrel/files/output_file.hpp"

namespace fs = std::filesystem;
using vandrel::test::ProcessOptions;
using vandrel::test::ProcessResult;
using vandrel::test::read_file;
using vandrel::test::run_process;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// True in a build with the address or thread sanitizer. The test body reads it twice: to skip rows
// marked `unsanitized_only`, and to lift the address-space limit of the others. GCC announces
// these sanitizers with the two macros tested here, and the branch below covers compilers that
// offer `__has_feature` instead.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// `__has_feature` is tested in an `#if` of its own, inside the `defined` check. A preprocessor
// that lacks it would fail to parse the call if both stood in one condition, even with `defined`
// in front.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Besides being recognisable, this text is no valid network for the sizes of `kRun`: with P = 20
// the suppliers are numbered from 21, so the link to node 2 makes `whole_network` return false. A
// row that expects new files thus notices when an earlier one was left in place.
const std::string kEarlier = "P  A\n1   2\n";   // an earlier run's result
// This text has no network header, so it can't pass for a result. A row that links one of
// vandrel's output names to this file shows in the snapshot whether the run wrote through the
// link, because the contents would differ.
const std::string kPrecious = "not vandrel's\n";  // a file that is no output of any run

// The unnamed stream is destroyed at the end of the statement, so the bytes are in the file before
// the next step reads or cuts it. Opening follows symbolic links, which is why the rows remove an
// existing name before they put a link there. A failed open raises nothing, so the folder has to
// exist first.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A file of `times` copies of `chunk`, zstd-compressed as vandrel writes.
void write_coded(const fs::path& p, const std::string& chunk, std::size_t times) {
  // The encoder writes into `file`, so the order at the end matters: `finish` ends the compressed
  // stream and needs the file still open, and `close` comes after it. The text is handed over one
  // chunk at a time, so a file standing for 2 GB of text costs the test the memory of one chunk.
  vandrel::BufferedFile file(p);
  vandrel::EncodedFile out(file, vandrel::Compression::zst, p);
  for (std::size_t k = 0; k < times; ++k) out.append(chunk);
  out.finish();
  file.close();
}

// Builds the chunks for `write_coded`. For example, the 4 bytes of "1,2\n" taken 1 << 18 times
// make a chunk of exactly 1 MiB with 262144 links. The reserve avoids regrowing the string on the
// way.
std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t k = 0; k < times; ++k) out += text;
  return out;
}

// The scene: root/out is the run's folder, holding three earlier results;
// root/outside holds a file that belongs to nobody's run. Every row runs
// with root as its working directory.
struct Scene {
  // Declared as a member so that the folder lives as long as the scene. The paths below are built
  // from it on each call and are absolute or relative just as the root is, while the rows'
  // arguments name the same files relative to the root, as "out" or "outside".
  TempDir root;
  fs::path out() const { return root / "out"; }
  fs::path precious() const { return root / "outside" / "precious.txt"; }
  // The default file name of a replicate's network, so `matrix(2)` is out/matrix[2].txt. Rows with
  // another format, compression or naming scheme write other names, and then these three files
  // count as untouched earlier results.
  fs::path matrix(int r) const { return out() / ("matrix[" + std::to_string(r) + "].txt"); }
};

// Runs before the row's own `lay`, so that a row can remove or replace what is laid here. The
// folders come first because `write_text` doesn't create them. The three networks have the names
// of replicates 1 to 3, the range that `kRun` makes.
void lay_common(const Scene& s) {
  fs::create_directories(s.out());
  fs::create_directories(s.root / "outside");
  write_text(s.precious(), kPrecious);
  for (int r = 1; r <= 3; ++r) write_text(s.matrix(r), kEarlier);
}

// What every name under the root holds, without following links; plus the
// system files a row names (/dev/null). vandrel's own lock file is not a
// result and is left out.
using Snapshot = std::map<std::string, std::string>;

// Uses `lstat` so that a link is described as a link, with its target, and not as the file it
// leads to. Contents are read after the other kinds have been ruled out: opening a FIFO for
// reading would wait for a writer, and /dev/null is a device with nothing to compare. A name that
// can't be examined counts as absent.
std::string describe(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "absent";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISCHR(st.st_mode)) return "character device";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISSOCK(st.st_mode)) return "socket";
  return "file " + read_file(p);
}

// Taken once before and once after the run, and compared as a whole. It records kinds and
// contents, not times or modes, so a file rewritten with the same bytes counts as unchanged. The
// default iterator doesn't descend into linked folders.
Snapshot snapshot(const Scene& s, const std::vector<fs::path>& watched) {
  Snapshot shot;
  for (auto it = fs::recursive_directory_iterator(s.root.path()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".vandrel.lock") continue;
    shot[fs::relative(it->path(), s.root.path()).string()] = describe(it->path());
  }
  // Watched files lie outside the root and are entered under the path the row gave. For a device
  // such as /dev/null the entry is its kind, so replacing the device by a regular file would show
  // up as a difference.
  for (const auto& w : watched) shot[w.string()] = describe(w);
  return shot;
}

// One case of the table, run by the single parameterized test below. The rows use designated
// initializers, which C++ requires in the order of declaration, so a new field has to be placed
// with the existing rows in mind. A field left out keeps its default: exit status 0, empty
// standard error and no results.
struct Row {
  // Becomes part of the googletest name, so it may hold letters, digits and underscores, and
  // together with `item` it must be unique in the table.
  std::string name;
  // Also part of the test name, which is why an item such as 25.3 is written "25_3": googletest
  // doesn't accept a dot there.
  std::string item;  // of the hardening issue
  std::vector<std::string> args;
  int status = 0;
  std::string message;  // expected in standard error ("" : standard error is empty)
  // Names under the root that the run may create, change or remove: its
  // results. Everything else must be as it was.
  std::vector<std::string> results;
  // Prepares the row's own files after `lay_common` and before the first snapshot. What it creates
  // therefore belongs to the state that must be preserved, unless the row lists it in `results`.
  std::function<void(const Scene&)> lay;
  // The test body copies these and sets the working directory itself. It also drops the
  // address-space limit in a sanitized build, so a row whose message depends on that limit must
  // set `unsanitized_only` as well.
  ProcessOptions options;
  // These are compared like the names under the root, but they can't be exempted by accident:
  // `results` holds names relative to the root, and these entries are keyed by the path given
  // here.
  std::vector<fs::path> watched;  // files outside the root that must not change
  // Held during the run (another run's lock, say).
  std::function<std::shared_ptr<void>(const Scene&)> hold;
  // Runs vandrel in place of the single run of `args` (two runs at once, say).
  std::function<ProcessResult(const Scene&, const ProcessOptions&)> run;
  // Further checks of what the run made.
  std::function<void(const Scene&, const ProcessResult&)> check;
  bool unsanitized_only = false;  // an address-space limit leaves no room for a sanitizer's shadow memory
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of `Row`.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Both ends are included: `matrices(1, 2)` gives the names of replicates 1 and 2, and replicate 3
// then has to stay as it was. Names that don't exist do no harm, since erasing them from a
// snapshot has no effect.
std::vector<std::string> matrices(int first, int last) {
  std::vector<std::string> names;
  for (int r = first; r <= last; ++r) names.push_back("out/matrix[" + std::to_string(r) + "].txt");
  return names;
}

// Takes the left side by value, so `kRun + ...` leaves `kRun` itself unchanged. The right side has
// to be spelled as a vector at each use, because a bare braced list can't be an operand of `+`.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A run long enough that a second one starts while it goes on.
constexpr int kLongRun = 3000;
// The last four arguments must remain "-n", its number, "-o" and "out": the check of the row with
// two runs at once cuts off exactly four to reuse the rest with another range and folder. A new
// option belongs before them.
std::vector<std::string> long_run_args() {
  return {"-P", "200", "-A", "100", "-L", "2000", "--seed", "5", "-q", "-j", "1", "-n", std::to_string(kLongRun), "-o", "out"};
}

// The base of many rows. With P = 20 and A = 10, customers are nodes 1 to 20 and suppliers 21 to
// 30. The seed is fixed, so the files can be compared byte for byte with those of `reference`, and
// -q keeps standard error empty, as rows without a message expect.
const std::vector<std::string> kRun = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3", "-o", "out", "-q"};

// A whole network as vandrel writes it: the header and link lines.
bool whole_network(const std::string& text, int P, int A) {
  // `text.back()` is reached only when the header matched, so the text can't be empty there. The
  // last byte must be a line end, which catches a file cut inside a line.
  if (text.rfind("P  A\n", 0) != 0 || text.back() != '\n') return false;
  // Skips the five bytes of the header. A file with the header alone has no lines left to check
  // and counts as whole, since a network may have no links.
  std::istringstream in(text.substr(5));
  long i = 0, j = 0;
  std::string line;
  while (std::getline(in, line)) {
    // Customers run from 1 to P and suppliers from P + 1 to P + A. For 20 and 10 the line "1   21"
    // passes, while "1   2" fails because 2 is a customer. The number of links isn't checked, so
    // rows that need the exact network compare with `reference` instead.
    if (std::sscanf(line.c_str(), "%ld   %ld", &i, &j) != 2 || i < 1 || i > P || j <= P || j > P + A) return false;
  }
  return true;
}

// Files of a reference run of the same arguments in a folder of its own.
std::string reference(const std::vector<std::string>& args, int r) {
  // Runs vandrel again in a fresh folder and returns the file of replicate `r`. The arguments must
  // not name an output folder, as one is added here. The text is read into the return value before
  // the folder goes out of scope.
  TempDir dir;
  std::vector<std::string> a = args;
  a.insert(a.end(), {"-o", dir.path().string(), "-q"});
  const auto res = run_vandrel(a);
  // EXPECT and not ASSERT, because the fatal form returns without a value and can't be used in a
  // function that returns a string.
  EXPECT_EQ(res.status, 0) << res.err;
  return read_file(dir / ("matrix[" + std::to_string(r) + "].txt"));
}

// A manifest as a run of kRun writes it, with one field replaced.
std::string manifest_with(const std::string& field, const std::string& raw_value) {
  std::string text = R"({"program": "vandrel", "version": "1", "P": 20, "A": 10, "L": 60, "replicates": 3,
    "libc": "gnu", "seed": 5, "x_clock": 5, "x_seed": 1234572, "runs": []})";
  // An empty field name asks for the manifest unaltered. The row that replays it successfully uses
  // this, which shows that the refusals of the other rows come from the one field they change.
  if (field.empty()) return text;
  // The quote in front of the name keeps "seed" from matching inside "x_seed". The field has to
  // exist in the text above, as the result of the search is used without a check.
  const auto at = text.find("\"" + field + "\": ");
  // The 4 stands for the two quotes, the colon and the space around the name. For the field "L"
  // the value starts five characters after the opening quote. The old value ends at the next comma
  // or brace, and the new one is put in as raw JSON, so `true` arrives as a boolean and 10.5 as a
  // fraction.
  const auto start = at + field.size() + 4;
  const auto end = text.find_first_of(",}", start);
  return text.substr(0, start) + raw_value + text.substr(end);
}

Row bad_manifest(const std::string& name, const std::string& field, const std::string& value,
                 const std::string& message) {
  // The arguments lack -q, which makes no difference to a refusal. No results are listed, so a
  // refused manifest must leave the three earlier networks as they were.
  Row row{.name = name, .item = "7", .args = {"--replay", "outside/m.json", "-o", "out"}, .status = 2,
          .message = message};
  // The strings are captured by value, since the lambda runs long after the references passed to
  // this function have ended.
  row.lay = [field, value](const Scene& s) { write_text(s.root / "outside" / "m.json", manifest_with(field, value)); };
  return row;
}

// The third pass: where features meet (merge, plans, job arrays, names).
// The plan of kRun's sizes in two shards, with `edit` applied and its
// checksum made again, as a forger would: the checksum is FNV-1a over the
// compact JSON of every other field, which anyone can recompute.
std::string forged_plan(const std::function<void(nlohmann::json&)>& edit) {
  // Starts from a plan the program has just made, so that the states and shard ranges in it are
  // real and the edit is the one thing that differs.
  const auto made = run_vandrel({"plan", "-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3", "--shards", "2"});
  EXPECT_EQ(made.status, 0) << made.err;
  nlohmann::json plan = nlohmann::json::parse(made.out);
  // The checksum doesn't cover itself, so it has to go before the text is hashed. The edit comes
  // next, so that the hash covers the edited values.
  plan.erase("checksum");
  edit(plan);
  // The multiplication is meant to wrap modulo 2 to the 64, which unsigned arithmetic guarantees.
  // `dump()` without an argument gives compact JSON, with the keys sorted by the library, so the
  // hash doesn't depend on the order or spacing of the plan as printed.
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : plan.dump()) {
    // Through `unsigned char`, because a plain `char` may be signed: a byte above 127 would then
    // widen to a number with its upper bits set and change the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // Sixteen hexadecimal digits and the terminating zero. The format pads with zeros on the left,
  // so a small hash still has its full width.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  plan["checksum"] = text;
  // Indented, unlike the text that was hashed. That is no contradiction, as the checksum is over
  // the compact form of the fields and not over the bytes of the file.
  return plan.dump(1);
}

// The edited plan is made inside `lay`, when the case runs. Building the table therefore starts no
// program, which matters because googletest builds the table even to list the tests.
Row forged_plan_row(const std::string& name, std::function<void(nlohmann::json&)> edit, const std::string& message) {
  Row row{.name = name, .item = "25_9", .args = {"--plan", "outside/plan.json", "--shard", "1/2", "-o", "out", "-q"},
          .status = 2, .message = message};
  row.lay = [edit](const Scene& s) { write_text(s.root / "outside" / "plan.json", forged_plan(edit)); };
  return row;
}

// These rows are appended to the table at the end of `rows()` and obey the same rules. They are
// kept apart because they concern several commands at once and need helpers of their own.
std::vector<Row> seam_rows() {
  std::vector<Row> t;

  // 9. A plan's fields are checked for type and range, checksum or not.
  {
    // The control for the forged plans: with an edit that does nothing, the plan must run. If the
    // checksum were computed differently here than in vandrel, this row would fail and show that
    // the others are refused for the wrong reason.
    Row as_made = forged_plan_row("plan_with_its_checksum_made_again_runs", [](nlohmann::json&) {}, "");
    as_made.status = 0;
    // Shard 1 of 2 makes replicates 1 and 2 of the three. Replicate 3 isn't listed, so its earlier
    // file must survive.
    as_made.results = matrices(1, 2);
    as_made.check = [](const Scene& s, const ProcessResult&) {
      EXPECT_EQ(read_file(s.matrix(2)), reference({"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3"}, 2));
    };
    t.push_back(as_made);
  }
  // 4294967396 is 2 to the 32 plus 100. Cut to 32 bits it would be 100, a plausible size, so the
  // value has to be checked before it is narrowed.
  t.push_back(forged_plan_row("plan_P_beyond_32_bits", [](nlohmann::json& p) { p["P"] = 4294967396ull; },
                              "plan \"outside/plan.json\": field \"P\" must be from 0 to 2147483647, got 4294967396"));
  t.push_back(forged_plan_row("plan_P_a_fraction", [](nlohmann::json& p) { p["P"] = 10.5; },
                              "field \"P\" must be a whole number from 0 to 2147483647, got 10.5"));
  t.push_back(forged_plan_row("plan_P_true", [](nlohmann::json& p) { p["P"] = true; },
                              "field \"P\" must be a whole number from 0 to 2147483647, got true"));
  // JSON keeps a negative whole number as such, so the refusal is about the range and not about
  // the type, unlike the fraction and the boolean above.
  t.push_back(forged_plan_row("plan_L_negative", [](nlohmann::json& p) { p["L"] = -60; },
                              "field \"L\" must be from 0 to 2147483647, got -60"));
  t.push_back(forged_plan_row("plan_seed_a_string", [](nlohmann::json& p) { p["seed"] = "5"; },
                              "field \"seed\" must be a whole number"));
  // 2 to the 32 plus 3 would become 3 when cut to 32 bits, which is the very number the plan had.
  // Narrowing before the check would thus go unnoticed.
  t.push_back(forged_plan_row("plan_replicates_two_to_the_32_plus_3", [](nlohmann::json& p) { p["replicates"] = 4294967299ull; },
                              "field \"replicates\" must be from 1 to 1000000000, got 4294967299"));
  // The message counts shards and words from 1 and the JSON indices count from 0:
  // `["shards"][0]["x"][1]` is word 2 of shard 1.
  t.push_back(forged_plan_row("plan_state_word_negative", [](nlohmann::json& p) { p["shards"][0]["x"][1] = -1; },
                              "field \"x\" of shard 1 must be four whole numbers from 0 to 4294967295, got -1 as word 2"));
  // One above the largest word. Cut to 32 bits it would be 0, and the shard would start from a
  // state that differs from the one recorded.
  t.push_back(forged_plan_row("plan_state_word_two_to_the_32",
                              [](nlohmann::json& p) { p["shards"][1]["x"][0] = 4294967296ull; },
                              "field \"x\" of shard 2 must be four whole numbers from 0 to 4294967295, got 4294967296"));
  t.push_back(forged_plan_row("plan_state_word_a_fraction", [](nlohmann::json& p) { p["shards"][0]["x"][3] = 1.5; },
                              "field \"x\" of shard 1 must be four whole numbers from 0 to 4294967295, got 1.5 as word 4"));
  // The first four words are valid here, so a reader that took four and ignored the rest would
  // accept the plan. The length itself has to be checked.
  t.push_back(forged_plan_row("plan_five_state_words", [](nlohmann::json& p) { p["shards"][0]["x"].push_back(1); },
                              "field \"x\" of shard 1 must be four whole numbers"));
  // The value equals 1, but JSON has it as a floating-point number, and the check is on the type.
  // The message repeats it as 1.0 so that the reason can be seen.
  t.push_back(forged_plan_row("plan_shard_number_a_fraction", [](nlohmann::json& p) { p["shards"][0]["shard"] = 1.0; },
                              "field \"shard\" of shard 1 must be a whole number from 1 to 2, got 1.0"));

  // 3. merge takes only the summaries of the run its manifests record, and
  // writes nothing when one is another run's.
  const auto grow_in = [](const Scene& s, std::vector<std::string> args) {
    // The sizes are appended after the caller's arguments, so the callers give what differs: seed,
    // shard and outputs. The run takes place in the root, since those outputs are relative names.
    // A failed ASSERT leaves this lambda and not its caller.
    args.insert(args.end(), {"-P", "20", "-A", "10", "-L", "60", "-n", "8", "-q"});
    const auto r = run_vandrel(args, {.cwd = s.root.path()});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  // Returns a `lay` function. Its captures are copies because the two strings are references to
  // arguments that are gone by the time the row runs.
  const auto shards_of = [grow_in](const std::string& odd_seed, const std::string& odd_P) {
    return [=](const Scene& s) {
      for (const char* k : {"1/4", "2/4", "4/4"}) {
        grow_in(s, {"--seed", "5", "--shard", k, "-o", "out", "--manifest", "out/m.json", "--summary", "out/s.csv"});
      }
      // Shard 3 is grown with its manifest but without a summary. The run below then supplies the
      // summary under the same shard name, out/s.shard-3-of-4.csv, so that the folder looks
      // complete and one summary belongs to another run.
      grow_in(s, {"--seed", "5", "--shard", "3/4", "-o", "out", "--manifest", "out/m.json"});
      // Shard 3's summary, from a run of another seed or P that wrote its
      // files and manifest elsewhere.
      const auto r = run_vandrel({"-P", odd_P, "-A", "10", "-L", "60", "-n", "8", "-q", "--seed", odd_seed, "--shard",
                                  "3/4", "-o", "outside/odd", "--manifest", "outside/odd/m.json", "--summary",
                                  "out/s.csv"},
                                 {.cwd = s.root.path()});
      ASSERT_EQ(r.status, 0) << r.err;
    };
  };
  t.push_back({.name = "merge_refuses_the_summary_of_another_seed", .item = "25_3",
               .args = {"merge", "--manifest", "out/m.json", "--summary", "out/s.csv"}, .status = 2,
               .message = "vandrel: summary \"out/s.shard-3-of-4.csv\" is not of the run of manifest "
                          "\"out/m.shard-3-of-4.json\": its row of replicate 5 (line 2) gives links = 60, the manifest 57",
               .lay = shards_of("6", "20")});
  // The seed is the right one and P isn't. The manifest's 20 and the summary's 101 already differ
  // in the first row, so the message names P and not the links that follow from it.
  t.push_back({.name = "merge_refuses_the_summary_of_another_P", .item = "25_3",
               .args = {"merge", "--manifest", "out/m.json", "--summary", "out/s.csv"}, .status = 2,
               .message = "its row of replicate 5 (line 2) gives P = 101, the manifest 20",
               .lay = shards_of("5", "101")});
  {
    // The successful counterpart of the two rows above. The merged files are its only results, so
    // merge must leave the four shards' manifests, summaries and networks as it found them. The
    // check compares the merged summary byte for byte with that of one run over all eight
    // replicates.
    Row whole = {.name = "merge_of_the_shards_of_one_run", .item = "25_3",
                 .args = {"merge", "-q", "--manifest", "out/m.json", "--summary", "out/s.csv"}, .status = 0,
                 .results = {"out/m.json", "out/s.csv"},
                 .lay = [grow_in](const Scene& s) {
                   for (const char* k : {"1/4", "2/4", "3/4", "4/4"}) {
                     grow_in(s, {"--seed", "5", "--shard", k, "-o", "out", "--manifest", "out/m.json", "--summary",
                                 "out/s.csv"});
                   }
                 },
                 .check = [](const Scene& s, const ProcessResult&) {
                   TempDir one;
                   const auto r = run_vandrel({"-P", "20", "-A", "10", "-L", "60", "-n", "8", "-q", "--seed", "5", "-o",
                                               one.path().string(), "--summary", (one / "s.csv").string()});
                   ASSERT_EQ(r.status, 0) << r.err;
                   EXPECT_EQ(read_file(s.out() / "s.csv"), read_file(one / "s.csv"));
                 }};
    t.push_back(whole);
  }
  t.push_back({.name = "merge_manifest_and_summary_one_file", .item = "25_14",
               .args = {"merge", "--manifest", "out/x", "--summary", "out/x"}, .status = 2,
               .message = "vandrel: --manifest and --summary name the same file \"out/x\"; give each its own"});
  // The third shard given here, 1/3, belongs to a split that is incomplete. Merge must not pick
  // the complete split by itself: the message lists the files of both and asks the user to name
  // the manifests.
  t.push_back({.name = "merge_shards_of_two_splits_in_one_folder", .item = "25_14",
               .args = {"merge", "--manifest", "out/m.json", "--summary", "out/s.csv"}, .status = 2,
               .message = "vandrel: the shard manifests beside \"out/m.json\" are of 2 splits of a run: into 2 shards "
                          "(\"out/m.shard-1-of-2.json\", \"out/m.shard-2-of-2.json\") and into 3 shards "
                          "(\"out/m.shard-1-of-3.json\"); merge one split by naming its manifests",
               .lay = [grow_in](const Scene& s) {
                 for (const char* k : {"1/2", "2/2", "1/3"}) {
                   grow_in(s, {"--seed", "5", "--shard", k, "-o", "out", "--manifest", "out/m.json", "--summary",
                               "out/s.csv"});
                 }
               }});
  // The output is also one of the two manifests to be read. Nothing is listed under `results`, so
  // both shard manifests must still have their old contents after the refusal.
  t.push_back({.name = "merge_onto_one_of_its_shards", .item = "25_14",
               .args = {"merge", "--manifest", "out/m.shard-2-of-2.json", "out/m.shard-1-of-2.json",
                        "out/m.shard-2-of-2.json"},
               .status = 2,
               .message = "--manifest \"out/m.shard-2-of-2.json\" is \"out/m.shard-2-of-2.json\", one of the shards' "
                          "files that merge reads",
               .lay = [grow_in](const Scene& s) {
                 for (const char* k : {"1/2", "2/2"}) grow_in(s, {"--seed", "5", "--shard", k, "-o", "out", "--manifest", "out/m.json"});
               }});

  // 14. Smaller points, each said plainly.
  t.push_back({.name = "padded_width_below_the_last_replicates_digits", .item = "25_14",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "12", "--names", "padded:1", "-o", "out"},
               .status = 2,
               .message = "vandrel: --names padded:1: replicate 12 has 2 digits, so the names would not sort in "
                          "replicate order; give padded:2 or more"});
  // Twelve has two digits, so a width of 2 is the smallest that is accepted. The padded names
  // differ from the earlier matrix[1].txt to matrix[3].txt, which therefore aren't results and
  // have to stay.
  t.push_back({.name = "padded_width_of_the_last_replicates_digits", .item = "25_14",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "12", "--names", "padded:2", "-o", "out",
                        "-q"},
               .status = 0, .results = {"out/matrix_01.txt", "out/matrix_09.txt", "out/matrix_10.txt", "out/matrix_11.txt",
                                        "out/matrix_12.txt", "out/matrix_02.txt", "out/matrix_03.txt", "out/matrix_04.txt",
                                        "out/matrix_05.txt", "out/matrix_06.txt", "out/matrix_07.txt", "out/matrix_08.txt"}});
  t.push_back({.name = "grid_P_too_large", .item = "25_14",
               .args = {"sweep", "outside/grid.csv", "--task", "1", "--seed", "5", "-o", "out"}, .status = 2,
               .message = "vandrel: grid \"outside/grid.csv\", line 2: P is 99999999999, too large: a size is at most "
                          "2147483647",
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "grid.csv", "P,A,L\n99999999999,10,60\n"); }});

  // A mistyped option is named with the nearest real one, by every command.
  struct Typo {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // The table covers several kinds of slip: a missing letter, a wrong case, one dash in place of
  // two, a value attached with "=". It also has a name with nothing near it, which must get no
  // suggestion. Where a command has its own help, the expected message points to that help.
  const Typo typos[] = {
      {"replicate_for_replicates", {"-P", "20", "-A", "10", "-L", "60", "--replicate", "10", "-o", "out"},
       "vandrel: unknown option --replicate (did you mean --replicates?) (see vandrel --help)"},
      {"replicate_with_its_value_attached", {"-P", "20", "-A", "10", "-L", "60", "--replicate=10", "-o", "out"},
       "vandrel: unknown option --replicate (did you mean --replicates?) (see vandrel --help)"},
      {"one_dash_for_two", {"-P", "20", "-A", "10", "-L", "60", "-replicates", "10", "-o", "out"},
       "vandrel: unknown option -replicates (did you mean --replicates?)"},
      {"capital_letter", {"-P", "20", "-A", "10", "-L", "60", "--Seed", "5", "-o", "out"},
       "vandrel: unknown option --Seed (did you mean --seed?)"},
      {"name_cut_short", {"-P", "20", "-A", "10", "-L", "60", "--mani", "out/m.json", "-o", "out"},
       "vandrel: unknown option --mani (did you mean --manifest?)"},
      {"no_name_near", {"-P", "20", "-A", "10", "-L", "60", "--bogus", "-o", "out"},
       "vandrel: unknown option --bogus (see vandrel --help)"},
      {"draw_sed", {"draw", "--sed", "4", "int32"}, "vandrel: unknown option --sed (did you mean --seed?) (see vandrel draw --help)"},
      {"summarize_lower_case_P", {"summarize", "-p", "3", "outside/precious.txt"},
       "vandrel: unknown option -p (did you mean -P?) (see vandrel summarize --help)"},
      {"merge_manfest", {"merge", "--manfest", "out/m.json"},
       "vandrel: unknown option --manfest (did you mean --manifest?) (see vandrel merge --help)"},
      {"plan_shard_for_shards", {"plan", "-P", "20", "-A", "10", "-L", "60", "--seed", "5", "--shard", "2"},
       "vandrel: unknown option --shard (did you mean --shards?) (see vandrel plan --help)"},
      {"compare_nul", {"compare", "--nul", "outside/n.csv", "outside/precious.txt"},
       "vandrel: unknown option --nul (did you mean --null?) (see vandrel compare --help)"},
      {"picture_pixle", {"picture", "--cells-per-pixle", "3", "outside/precious.txt"},
       "unknown option --cells-per-pixle (did you mean --cells-per-pixel?) (see vandrel picture --help)"},
      {"command_sumarize", {"sumarize", "-P", "3", "outside/precious.txt"},
       "vandrel: unknown command \"sumarize\" (did you mean summarize?) (see vandrel --help)"},
      {"negative_number_before_its_dashes", {"draw", "exponential", "-inf"},
       "vandrel: unexpected argument \"-inf\" (an argument that begins with a minus sign, such as -inf, goes after "
       "--: vandrel draw exponential -- -inf) (see vandrel draw --help)"},
  };
  for (const Typo& typo : typos) {
    // No results and no `lay`, so a mistyped option must be refused before any earlier network is
    // touched. The files that some arguments name are those of `lay_common` or are absent, as the
    // option is refused first.
    t.push_back({.name = std::string("typo_") + typo.name, .item = "25_14", .args = typo.args, .status = 2,
                 .message = typo.message});
  }

  // 11. Outputs named like temporaries are refused; a long legal name works.
  t.push_back({.name = "manifest_named_like_a_networks_temporary", .item = "25_11",
               .args = kRun + std::vector<std::string>{"--manifest", "out/.matrix[2].txt.AAAAAA"}, .status = 2,
               .message = "vandrel: --manifest: will not write \"out/.matrix[2].txt.AAAAAA\": its name is shaped like "
                          "a temporary file of vandrel's"});
  t.push_back({.name = "summary_named_like_an_old_partial_file", .item = "25_11",
               .args = kRun + std::vector<std::string>{"--summary", "outside/.s.csv.partial"}, .status = 2,
               .message = "--summary: will not write \"outside/.s.csv.partial\": its name is shaped like a temporary"});
  {
    // A temporary here is named with a dot in front and a dot and six characters behind, eight
    // bytes more than the name. From 250 bytes that makes 258, above the 255 that common Linux
    // file systems allow, so these legal names work only if the temporary's name isn't built that
    // way for them. The two letters keep the two outputs apart.
    const std::string manifest = "outside/" + std::string(250, 'm');
    const std::string summary = "outside/" + std::string(251, 's');
    t.push_back({.name = "manifest_and_summary_of_250_bytes", .item = "25_11",
                 .args = kRun + std::vector<std::string>{"--manifest", manifest, "--summary", summary}, .status = 0,
                 .results = matrices(1, 3) + std::vector<std::string>{manifest, summary},
                 .check = [manifest, summary](const Scene& s, const ProcessResult&) {
                   EXPECT_EQ(nlohmann::json::parse(read_file(s.root / manifest))["runs"].size(), 3u);
                   // `rfind` with position 0 asks whether the text begins with this, without
                   // searching the rest.
                   EXPECT_EQ(read_file(s.root / summary).rfind("replicate,P,A,links,", 0), 0u);
                 }});
  }

  return t;
}

std::vector<Row> rows() {
  std::vector<Row> t;

  // 1. Auxiliary outputs go only to absent names or regular files, and not
  // onto the run's own files.
  t.push_back({.name = "manifest_on_a_device", .item = "1", .args = kRun + std::vector<std::string>{"--manifest", "/dev/null"},
               .status = 2, .message = "vandrel: --manifest: will not replace \"/dev/null\", which is a device",
               .watched = {"/dev/null"}});
  // Opening a FIFO for writing waits until someone reads it, and nobody does here. The shorter
  // timeout turns such a wait into a failure of the row.
  t.push_back({.name = "manifest_on_a_fifo", .item = "1",
               .args = kRun + std::vector<std::string>{"--manifest", "outside/fifo"}, .status = 2,
               .message = "vandrel: --manifest: will not replace \"outside/fifo\", which is a FIFO",
               .lay = [](const Scene& s) { ::mkfifo((s.root / "outside" / "fifo").c_str(), 0666); },
               .options = {.timeout_seconds = 30}});
  t.push_back({.name = "summary_on_a_folder", .item = "1",
               .args = kRun + std::vector<std::string>{"--summary", "outside"}, .status = 2,
               .message = "vandrel: --summary: will not replace \"outside\", which is a folder"});
  // The path is the file that replicate 2 of this very run would write. The refusal must come
  // before the run starts, since no results are listed and all three earlier networks have to
  // survive.
  t.push_back({.name = "manifest_on_a_network_file", .item = "1",
               .args = kRun + std::vector<std::string>{"--manifest", "out/matrix[2].txt"}, .status = 2,
               .message = "--manifest \"out/matrix[2].txt\" is the network file of replicate 2"});
  t.push_back({.name = "manifest_and_summary_one_file", .item = "1",
               .args = kRun + std::vector<std::string>{"--manifest", "outside/x", "--summary", "outside/x"},
               .status = 2, .message = "--manifest and --summary name the same file \"outside/x\""});
  // The link's target is resolved from the folder of the link, hence the "../out". The name given
  // to the option has nothing in common with a network file, so the comparison has to follow the
  // link.
  t.push_back({.name = "manifest_through_a_link_to_a_network_file", .item = "1",
               .args = kRun + std::vector<std::string>{"--manifest", "outside/link"}, .status = 2,
               .message = "--manifest \"outside/link\" is the network file of replicate 1",
               .lay = [](const Scene& s) { fs::create_symlink("../out/matrix[1].txt", s.root / "outside" / "link"); }});
  // Here the link leads to a file that isn't one of the run's. The run may put its manifest in the
  // place of the link but must not write through it: out/m.json is listed as a result and the
  // precious file isn't.
  t.push_back({.name = "manifest_on_a_link_replaces_the_link", .item = "1",
               .args = kRun + std::vector<std::string>{"--manifest", "out/m.json"}, .status = 0, .message = "",
               .results = matrices(1, 3) + std::vector<std::string>{"out/m.json"},
               .lay = [](const Scene& s) { fs::create_symlink("../outside/precious.txt", s.out() / "m.json"); },
               .check = [](const Scene& s, const ProcessResult&) {
                 // `symlink_status` looks at the name itself. With `status` a surviving link to a
                 // regular file would pass as well.
                 EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.out() / "m.json")));
                 EXPECT_EQ(nlohmann::json::parse(read_file(s.out() / "m.json"))["seed"], 5);
               }});

  // 2. No output is written through a link or into a file that other
  // names share; stale temporaries of the run's own files are removed.
  const auto networks_whole = [](const Scene& s, const ProcessResult&) {
    // Shared by the rows in which an output name is a link of some kind. It requires that each of
    // the three names is now a file of its own with a network of the sizes in `kRun`. That the
    // linked file kept its contents is left to the snapshot.
    for (int r = 1; r <= 3; ++r) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.matrix(r)))) << r;
      EXPECT_TRUE(whole_network(read_file(s.matrix(r)), 20, 10)) << r;
    }
  };
  t.push_back({.name = "partial_name_is_a_link_outside", .item = "2", .args = kRun, .status = 0,
               .results = matrices(1, 3) + std::vector<std::string>{"out/.matrix[3].txt.partial"},
               .lay = [](const Scene& s) { fs::create_symlink(s.precious(), s.out() / ".matrix[3].txt.partial"); },
               .check = networks_whole});
  t.push_back({.name = "network_name_is_a_link_outside", .item = "2", .args = kRun, .status = 0,
               .results = matrices(1, 3),
               .lay = [](const Scene& s) {
                 // `lay_common` has already put a file here, and a link can't be created on an
                 // existing name.
                 fs::remove(s.matrix(3));
                 fs::create_symlink(s.precious(), s.matrix(3));
               },
               .check = networks_whole});
  t.push_back({.name = "network_file_is_hard_linked", .item = "2", .args = kRun, .status = 0,
               .results = matrices(1, 3),
               .lay = [](const Scene& s) {
                 fs::remove(s.matrix(3));
                 // A hard link looks like any regular file, so a check for symbolic links wouldn't
                 // find it. Writing in place would change the precious file too, and the snapshot
                 // of that file is what reveals it.
                 fs::create_hard_link(s.precious(), s.matrix(3));
               },
               .check = networks_whole});
  t.push_back({.name = "partial_file_is_hard_linked", .item = "2", .args = kRun, .status = 0,
               .results = matrices(1, 3) + std::vector<std::string>{"out/.matrix[2].txt.partial"},
               .lay = [](const Scene& s) { fs::create_hard_link(s.precious(), s.out() / ".matrix[2].txt.partial"); },
               .check = networks_whole});
  t.push_back({.name = "stale_temporaries_of_the_range_are_removed", .item = "2", .args = kRun, .status = 0,
               .results = matrices(1, 3) + std::vector<std::string>{"out/.matrix[2].txt.Ab12Cd"},
               .lay = [](const Scene& s) {
                 // This name is listed under `results`, which permits its removal, and the check
                 // then demands it. The file for replicate 9 on the next line isn't listed: it
                 // lies outside the range 1 to 3 and so has to be left alone.
                 write_text(s.out() / ".matrix[2].txt.Ab12Cd", "P  A\n1   ");
                 write_text(s.out() / ".matrix[9].txt.Ab12Cd", "P  A\n1   ");  // not this run's
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 EXPECT_FALSE(fs::exists(s.out() / ".matrix[2].txt.Ab12Cd"));
               }});
  t.push_back({.name = "empty_range_file_through_a_link_is_not_emptied", .item = "2",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3", "-o", "out", "-q", "-j", "1"},
               .status = 0, .results = matrices(1, 3) + std::vector<std::string>{"out/matrix[3].txt"},
               .lay = [](const Scene& s) {
                 fs::remove(s.matrix(2));
                 fs::create_symlink("../outside/precious.txt", s.matrix(2));
               },
               .check = networks_whole});

  // 3. One run at a time in a folder, except disjoint ranges of one seed.
  t.push_back({.name = "folder_held_by_another_run", .item = "3", .args = kRun, .status = 1,
               .message = "vandrel: the output folder \"out\" is in use by another vandrel run",
               .hold = [](const Scene& s) -> std::shared_ptr<void> {
                 // The lock is taken by the test process and kept in `held` until vandrel has
                 // ended. `shared_ptr<void>` remembers how to destroy the real type, so the test
                 // body needs to know nothing about locks.
                 return std::make_shared<vandrel::FolderLock>(s.out(), "a run of another seed", 1, 100);
               }});

  t.push_back({.name = "second_run_into_a_folder_a_running_run_holds", .item = "3",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "6", "-n", "3", "-o", "out", "-q"},
               .status = 1, .message = "vandrel: the output folder \"out\" is in use by another vandrel run",
               .results = matrices(1, kLongRun),
               .run = [](const Scene& s, const ProcessOptions& options) {
                 ProcessResult first;
                 std::thread running([&] { first = run_vandrel(long_run_args(), options); });
                 // The first run holds the folder once it has emptied the earlier results.
                 const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 // Reads the first file until it no longer has the earlier text, which shows that
                 // the first run has taken the folder. Starting the second run sooner could let it
                 // win the lock. The deadline ends the wait if the first run fails early, and the
                 // expectations below then report it.
                 while (read_file(s.matrix(1)) == kEarlier && std::chrono::steady_clock::now() < deadline) {
                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                 }
                 ProcessResult second = run_vandrel({"-P", "20", "-A", "10", "-L", "60", "--seed", "6", "-n", "3",
                                                     "-o", "out", "-q"},
                                                    options);
                 // The thread must be joined before `first` is read, and before `running` is
                 // destroyed, since destroying a thread that can still be joined ends the process.
                 // The second run's result is returned, so the row's status and message apply to
                 // that one.
                 running.join();
                 EXPECT_EQ(first.status, 0) << first.err;
                 return second;
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 // Every file is the first run's, whole: none holds the second's bytes.
                 std::vector<std::string> args = long_run_args();
                 // With the folder and the long range removed, the same sizes and seed make
                 // replicates 1 to 3 in a reference folder. This relies on a replicate being the
                 // same however many follow it.
                 args.resize(args.size() - 4);  // without -n and -o
                 args.insert(args.end(), {"-n", "3"});
                 for (int r = 1; r <= 3; ++r) EXPECT_EQ(read_file(s.matrix(r)), reference(args, r)) << r;
                 EXPECT_TRUE(whole_network(read_file(s.matrix(kLongRun)), 200, 100));
               }});
  t.push_back({.name = "disjoint_ranges_of_one_seed_at_once", .item = "3",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "51-100", "-o", "out", "-q"},
               .status = 0, .message = "", .results = matrices(1, 100),
               .run = [](const Scene&, const ProcessOptions& options) {
                 ProcessResult first;
                 std::thread running([&] {
                   // Replicates 1 to 50 here and 51 to 100 below share the seed and the sizes but
                   // no replicate, so both may hold the folder at once. The returned result is
                   // checked by the test body, and the other one here, including its empty
                   // standard error.
                   first = run_vandrel({"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "1-50", "-o", "out",
                                        "-q"},
                                       options);
                 });
                 ProcessResult second = run_vandrel(
                     {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "51-100", "-o", "out", "-q"}, options);
                 running.join();
                 EXPECT_EQ(first.status, 0) << first.err;
                 EXPECT_EQ(first.err, "");
                 return second;
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 TempDir whole;
                 ASSERT_EQ(run_vandrel({"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "100", "-o",
                                        whole.path().string(), "-q"})
                               .status,
                           0);
                 // Compares with one run over the full range. This shows that the two halves
                 // neither damaged each other's files nor drifted from the stream of the seed.
                 for (int r = 1; r <= 100; ++r) {
                   EXPECT_EQ(read_file(s.matrix(r)), read_file(whole / ("matrix[" + std::to_string(r) + "].txt"))) << r;
                 }
               }});
  t.push_back({.name = "overlapping_range_of_one_seed", .item = "3", .args = kRun, .status = 1,
               .message = "is in use by a run of the same seed whose replicates overlap 1-3",
               .hold = [](const Scene& s) -> std::shared_ptr<void> {
                 // The identity is made from the sizes, generator and seed of `kRun`, so the lock
                 // counts as one of the same stream. Its range 3 to 4 meets the run's 1 to 3 in
                 // replicate 3, and that one replicate is enough for a refusal.
                 const std::string id =
                     vandrel::run::stream_identity(20, 10, 60, vandrel::LibcFlavour::gnu, 5, 5);
                 return std::make_shared<vandrel::FolderLock>(s.out(), id, 3, 4);
               }});

  // 4. A run that cannot fit in the memory it may take is refused before
  // any earlier result is emptied.
  t.push_back({.name = "too_big_for_the_address_space_limit", .item = "4",
               .args = {"-P", "1", "-A", "1", "-L", "2147483647", "-n", "1", "-o", "out", "--seed", "1"},
               .status = 1, .message = "the address-space limit (ulimit -v 1953125) leaves",
               .options = {.address_space_limit = 2000000000}, .unsanitized_only = true});

  // 5. summarize and picture take memory for what a file holds, not for the
  // numbers it or the options name; junk is refused at its first line.
  const auto lay_networks = [](const Scene& s) {
    // With P = 3 the highest node, 2147483647, is supplier 2147483644. Nothing but that one number
    // suggests a large network, and the file has a single link.
    write_text(s.root / "outside" / "far.txt", "P  A\n1   2147483647\n");  // one link to the last node there is
    write_text(s.root / "outside" / "one.txt", "P  A\n1   5\n");
    // Both suppliers lie just above 1000000000, so the file fits the P and A that the rows below
    // give. The refusal is then about memory and not about a node out of range.
    write_text(s.root / "outside" / "tall.txt", "P  A\n1   1000000001\n7   1000000003\n");
    write_text(s.root / "outside" / "keep.png", "an earlier picture");
  };
  // Returns a check that looks for a piece of standard output. The text is captured by value
  // because the row outlives the call.
  const auto out_has = [](std::string text) {
    return [text](const Scene&, const ProcessResult& r) { EXPECT_NE(r.out.find(text), std::string::npos) << r.out; };
  };
  // Low enough that one 4-byte counter for each of two billion suppliers, about 8 GB, can't be
  // allocated. Rows that succeed under it show that the memory follows the links. In messages the
  // same limit appears in KiB, as 1048576.
  constexpr long kGiB = 1L << 30;
  t.push_back({.name = "summarize_a_supplier_number_far_beyond_the_links", .item = "5",
               .args = {"summarize", "-P", "3", "outside/far.txt"}, .status = 0, .message = "", .lay = lay_networks,
               .options = {.address_space_limit = kGiB},
               .check = out_has("outside/far.txt,3,2147483644,1,1,0,1,1,")});
  // Here the large A comes from the option and not from the file. The summary has to report the A
  // that was given, although a single supplier has a link.
  t.push_back({.name = "summarize_A_far_above_the_links", .item = "5",
               .args = {"summarize", "-P", "3", "-A", "2000000000", "outside/one.txt"}, .status = 0, .message = "",
               .lay = lay_networks, .options = {.address_space_limit = kGiB},
               .check = out_has("outside/one.txt,3,2000000000,1,1,0,1,1,")});
  // 2147483644 suppliers at 10000 to a pixel need 214749 columns, rounded up. One pixel of frame
  // on either side and the 28 of margin make the 214779 that is expected.
  t.push_back({.name = "picture_of_two_billion_suppliers", .item = "5",
               .args = {"picture", "-P", "3", "-A", "2147483644", "--cells-per-pixel", "10000", "-o",
                        "outside/wide.png", "outside/one.txt"},
               .status = 0, .message = "", .results = {"outside/wide.png"}, .lay = lay_networks,
               .options = {.address_space_limit = kGiB},
               // 214749 x 1 cells and the frame around them, 24 pixels from
               // the left and 4 of margin right; the customers' label sets the height.
               .check = out_has("(214779 x 342 pixels)")});
  // Unlike the suppliers above, this many customers do not fit: two bytes for each would already
  // exceed the limit. The earlier picture isn't listed as a result, so the refusal has to come
  // before the output is replaced.
  t.push_back({.name = "picture_P_beyond_the_memory_left", .item = "5",
               .args = {"picture", "-P", "1000000000", "-A", "5", "-o", "outside/keep.png", "outside/tall.txt"},
               .status = 1, .message = "vandrel: outside/tall.txt: not enough memory for its network (P = 1000000000",
               .lay = lay_networks, .options = {.address_space_limit = kGiB}, .unsanitized_only = true});
  t.push_back({.name = "summarize_P_beyond_the_memory_left", .item = "5",
               .args = {"summarize", "-P", "1000000000", "-A", "5", "outside/tall.txt"}, .status = 1,
               .message = "vandrel: outside/tall.txt: not enough memory for its network", .lay = lay_networks,
               .options = {.address_space_limit = kGiB}, .unsanitized_only = true});
  t.push_back({.name = "a_file_of_NUL_bytes", .item = "5", .args = {"summarize", "-P", "3", "outside/zeros.bin"},
               .status = 2,
               .message = "vandrel: outside/zeros.bin:1: missing header: the first line must be \"P  A\", found",
               .lay = [](const Scene& s) {
                 // 64 MiB without a line end, read under a limit of 100 MiB, which leaves little
                 // room for a second copy. The check on the length of the message makes sure that
                 // this first "line" isn't quoted back in full.
                 write_text(s.root / "outside" / "zeros.bin", std::string(std::size_t{64} << 20, '\0'));
               },
               .options = {.address_space_limit = 100L << 20},
               .check = [](const Scene&, const ProcessResult& r) { EXPECT_LT(r.err.size(), 400u); }});

  // 6. Numbers are decimal, leading zeros allowed, everywhere.
  t.push_back({.name = "leading_zeros_are_decimal", .item = "6",
               .args = {"-P", "010", "-A", "010", "-L", "030", "--seed", "010", "-n", "02", "-o", "out", "-q"},
               .status = 0, .results = matrices(1, 2),
               .check = [](const Scene& s, const ProcessResult&) {
                 // Read as octal, "010" would be 8 and "030" would be 24. The run is compared with
                 // one given the plain decimal numbers, so a different reading of any of the sizes
                 // or of the seed would change the file.
                 const std::vector<std::string> plain = {"-P", "10", "-A", "10", "-L", "30", "--seed", "10", "-n", "2"};
                 EXPECT_EQ(read_file(s.matrix(2)), reference(plain, 2));
                 EXPECT_TRUE(whole_network(read_file(s.matrix(2)), 10, 10));
               }});
  t.push_back({.name = "zero_eight_is_eight", .item = "6",
               .args = {"-P", "08", "-A", "5", "-L", "20", "--seed", "3", "-n", "1", "-o", "out", "-q"},
               .status = 0, .results = matrices(1, 1),
               .check = [](const Scene& s, const ProcessResult&) {
                 // "08" isn't a valid octal number at all, so a parser that guesses the base would
                 // stop after the zero or refuse it. It has to give the same network as "8".
                 EXPECT_EQ(read_file(s.matrix(1)), reference({"-P", "8", "-A", "5", "-L", "20", "--seed", "3", "-n", "1"}, 1));
               }});
  t.push_back({.name = "hexadecimal_is_refused", .item = "6",
               .args = {"-P", "0x10", "-A", "5", "-L", "20", "--seed", "3", "-o", "out"}, .status = 2,
               .message = "expected a whole number from 0 to 2147483647, got \"0x10\""});
  // The two customers are 10 and 9. If "010" were taken as 8, both would lie beyond P, so the file
  // itself separates the two readings. The comparison run uses the same relative name, because the
  // name is part of the output.
  t.push_back({.name = "summarize_reads_leading_zeros_as_decimal", .item = "6",
               .args = {"summarize", "-P", "010", "outside/net.txt"}, .status = 0,
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "net.txt", "P  A\n10   11\n9   12\n"); },
               .check = [](const Scene& s, const ProcessResult& r) {
                 const auto plain = run_vandrel({"summarize", "-P", "10", "outside/net.txt"}, {.cwd = s.root.path()});
                 EXPECT_EQ(r.out, plain.out);
               }});

  t.push_back({.name = "plan_reads_leading_zeros_as_decimal", .item = "6",
               .args = {"plan", "-P", "010", "-A", "05", "-L", "020", "--seed", "01", "-n", "020", "--shards", "010"},
               .status = 0, .message = "",
               .check = [](const Scene&, const ProcessResult& r) {
                 // The numbers in the JSON are compared, not its text. As octal, "010" would give
                 // 8 customers and 8 shards, and "020" would give 16 replicates.
                 const auto plan = nlohmann::json::parse(r.out);
                 EXPECT_EQ(plan["P"], 10);
                 EXPECT_EQ(plan["replicates"], 20);
                 EXPECT_EQ(plan["shards"].size(), 10u);
               }});
  t.push_back({.name = "sweep_refuses_a_hexadecimal_seed", .item = "6",
               .args = {"sweep", "outside/grid.csv", "--task", "1", "--seed", "0x10", "-o", "out"}, .status = 2,
               .message = "--seed: expected a whole number from -9223372036854775808 to 9223372036854775807, got "
                          "\"0x10\"",
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "grid.csv", "P,A,L\n20,10,60\n"); }});

  // 7. A manifest's numbers are checked as the options are.
  t.push_back(bad_manifest("manifest_L_beyond_32_bits", "L", "1099511627776",
                           "field \"L\" must be from 0 to 2147483647, got 1099511627776"));
  // This value just exceeds the signed 64-bit range, and the message must still show it as written
  // and not as a negative number.
  t.push_back(bad_manifest("manifest_P_two_to_the_63", "P", "9223372036854775808",
                           "field \"P\" must be from 0 to 2147483647, got 9223372036854775808"));
  // One above the largest size, 2147483647. It would turn negative if stored in a signed 32-bit
  // number before the check.
  t.push_back(bad_manifest("manifest_P_two_to_the_31", "P", "2147483648",
                           "field \"P\" must be from 0 to 2147483647, got 2147483648"));
  t.push_back(bad_manifest("manifest_P_a_fraction", "P", "10.5", "field \"P\" must be a whole number"));
  t.push_back(bad_manifest("manifest_P_true", "P", "true", "field \"P\" must be a whole number"));
  t.push_back(bad_manifest("manifest_replicates_zero", "replicates", "0",
                           "field \"replicates\" must be from 1 to 1000000000, got 0"));
  t.push_back(bad_manifest("manifest_replicates_negative", "replicates", "-1", "field \"replicates\" must be from 1"));
  t.push_back(bad_manifest("manifest_replicates_huge", "replicates", "100000000000",
                           "field \"replicates\" must be from 1 to 1000000000, got 100000000000"));
  // 2 to the 70 fits no 64-bit integer, signed or unsigned. The expected message is therefore the
  // one about the kind of number and not the one about a range.
  t.push_back(bad_manifest("manifest_seed_two_to_the_70", "seed", "1180591620717411303424",
                           "field \"seed\" must be a whole number"));
  t.push_back(bad_manifest("manifest_x_clock_two_to_the_70", "x_clock", "1180591620717411303424",
                           "field \"x_clock\" must be a whole number"));
  {
    // The control for the rows above, made by the same helper with an empty field name. -q is
    // added because the row expects an empty standard error, and the result must equal a run with
    // the same seed given as an option.
    Row ok = bad_manifest("manifest_as_written_replays", "", "", "");
    ok.status = 0;
    ok.args = {"--replay", "outside/m.json", "-o", "out", "-q"};
    ok.results = matrices(1, 3);
    ok.check = [](const Scene& s, const ProcessResult&) {
      EXPECT_EQ(read_file(s.matrix(3)), reference({"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3"}, 3));
    };
    t.push_back(ok);
  }

  // 8. Seeds cover the signed 64-bit range and nothing beyond.
  t.push_back({.name = "seed_beyond_64_bits", .item = "8",
               .args = {"-P", "5", "-A", "5", "-L", "10", "--seed", "100000000000000000000", "-o", "out"},
               .status = 2,
               .message = "--seed: expected a whole number from -9223372036854775808 to 9223372036854775807, got "
                          "\"100000000000000000000\""});
  // One above the largest signed 64-bit number, the nearest value that must be refused. The row
  // below takes the other end, -9223372036854775808, which is still allowed although its positive
  // counterpart isn't.
  t.push_back({.name = "seed_two_to_the_63", .item = "8",
               .args = {"-P", "5", "-A", "5", "-L", "10", "--seed", "9223372036854775808", "-o", "out"},
               .status = 2, .message = "--seed: expected a whole number from -9223372036854775808"});
  t.push_back({.name = "seed_at_the_lowest_bound", .item = "8",
               .args = {"-P", "5", "-A", "5", "-L", "10", "--seed", "-9223372036854775808", "-n", "1", "-o", "out", "-q"},
               .status = 0, .results = matrices(1, 1)});

  // 9. A write that fails is an error, and leaves no temporary behind.
  t.push_back({.name = "standard_output_on_a_full_device", .item = "9",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3", "-o", "out"}, .status = 1,
               .message = "vandrel: cannot write to standard output: No space left on device",
               .results = matrices(1, 3), .options = {.stdout_path = "/dev/full"}});
  // /dev/full accepts being opened and fails each write for lack of space. Since output is usually
  // buffered, such a failure may first show when the buffer is flushed, so the program must check
  // that as well before it reports success.
  t.push_back({.name = "summarize_to_a_full_device", .item = "9", .args = {"summarize", "-P", "3", "outside/net.txt"},
               .status = 1, .message = "vandrel: cannot write to standard output: No space left on device",
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "net.txt", "P  A\n1   4\n"); },
               .options = {.stdout_path = "/dev/full"}});
  t.push_back({.name = "resume_does_not_keep_a_link_outside", .item = "2",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3", "-o", "out", "-q", "--resume"},
               .status = 0, .message = "", .results = matrices(1, 3),
               .lay = [](const Scene& s) {
                 // The link leads to a file that exists but holds no network. The checks demand
                 // that replicate 2 is grown again as a file of its own, and the snapshot that the
                 // linked file is unchanged.
                 fs::remove(s.matrix(2));
                 fs::create_symlink("../outside/precious.txt", s.matrix(2));
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 EXPECT_EQ(read_file(s.matrix(2)), reference({"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3"}, 2));
                 EXPECT_FALSE(fs::is_symlink(s.matrix(2)));
               }});
  t.push_back({.name = "manifest_on_a_full_disk", .item = "9",
               .args = {"-P", "2", "-A", "2", "-L", "2", "--seed", "5", "-n", "3", "-o", "out", "-q", "--manifest",
                        "out/m.json"},
               .status = 1, .message = "vandrel: cannot write \"out/m.json\": File too large",
               // The manifest as it stood before the first replicate fits; the longer ones do not.
               .results = matrices(1, 3) + std::vector<std::string>{"out/m.json"},
               .options = {.file_size_limit = 300},
               .check = [](const Scene& s, const ProcessResult&) {
                 // Names with a leading dot are where the temporaries would be. The lock file may
                 // stay, and any other such name means that the failed write wasn't cleaned up.
                 for (const auto& e : fs::directory_iterator(s.out())) {
                   const std::string name = e.path().filename().string();
                   EXPECT_TRUE(name[0] != '.' || name == ".vandrel.lock") << name << " left behind";
                 }
                 // The manifest must still parse: the version that fitted stays in place when a
                 // longer one can't be written. A manifest rewritten in place would be cut off at
                 // the limit.
                 EXPECT_TRUE(nlohmann::json::parse(read_file(s.out() / "m.json")).is_object());
               }});

  // 10. Messages say what was wrong, briefly and at the right place.
  t.push_back({.name = "ten_megabytes_of_digits_at_a_prompt", .item = "10", .args = {"-o", "out"}, .status = 2,
               .message = "could not read the size of population P: expected a whole number, found the number 1111",
               .results = matrices(4, 100),
               .options = {.input = std::string(10'000'000, '1') + " 5 5\n"},
               .check = [](const Scene&, const ProcessResult& r) { EXPECT_LT(r.err.size(), 300u) << r.err.size(); }});
  // The second word has a capital letter O in place of a zero. The message has to name A, the
  // second number asked for, and quote the whole word. Replicates 1 to 3 aren't among the listed
  // names, so the earlier files must survive.
  t.push_back({.name = "letter_o_typed_at_the_A_prompt", .item = "10", .args = {"-o", "out"}, .status = 2,
               .message = "could not read the size of population A: expected a whole number, found \"5O\"",
               .results = matrices(4, 100),
               .options = {.input = std::string("20 5O 60\n")}});
  t.push_back({.name = "one_customer_no_supplier", .item = "10",
               .args = {"-P", "1", "-A", "0", "-L", "5", "-o", "out"}, .status = 2,
               .message = "so the 1 customer has no supplier to link to", .results = matrices(4, 100)});
  // The check is about the wording: the command's name must not be put in front of the message
  // twice.
  t.push_back({.name = "picture_onto_a_folder", .item = "10",
               .args = {"picture", "-P", "1", "-o", "outside", "outside/net.txt"}, .status = 2,
               .message = "will not replace \"outside\", which is a folder",
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "net.txt", "P  A\n1   2\n"); },
               .check = [](const Scene&, const ProcessResult& r) {
                 EXPECT_EQ(r.err.find("picture: picture:"), std::string::npos) << r.err;
               }});

  t.push_back({.name = "replay_resume_without_seed_extends_the_manifest", .item = "10",
               .args = {"--replay", "outside/m.json", "--resume", "-o", "out", "-q"}, .status = 0, .message = "",
               .results = matrices(1, 3) + std::vector<std::string>{"outside/m.json"},
               .lay = [](const Scene& s) {
                 // A run without a seed, interrupted after replicate 2: its manifest records two replicates.
                 ASSERT_EQ(run_vandrel({"-P", "20", "-A", "10", "-L", "60", "-n", "3", "-o", "out", "-q", "--manifest",
                                        "outside/m.json"},
                                       {.cwd = s.root.path()})
                               .status,
                           0);
                 // `erase(2)` counts from 0 and so removes the record of replicate 3. With its
                 // file removed too, the folder looks as if the run had stopped after two
                 // replicates, while the manifest still asks for three.
                 auto m = nlohmann::json::parse(read_file(s.root / "outside" / "m.json"));
                 m["runs"].erase(2);
                 write_text(s.root / "outside" / "m.json", m.dump(2));
                 fs::remove(s.matrix(3));
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 const auto m = nlohmann::json::parse(read_file(s.root / "outside" / "m.json"));
                 ASSERT_EQ(m["runs"].size(), 3u);
                 // The manifest now replays the whole run, the new replicate included.
                 TempDir again;
                 // Replays the completed manifest into an empty folder. Equal files show that what
                 // was recorded for the added replicate is enough to make it again, which is the
                 // point for a run that had no seed to fall back on.
                 ASSERT_EQ(run_vandrel({"--replay", "outside/m.json", "-o", again.path().string(), "-q"},
                                       {.cwd = s.root.path()})
                               .status,
                           0);
                 for (int r = 1; r <= 3; ++r) {
                   EXPECT_EQ(read_file(s.matrix(r)), read_file(again / ("matrix[" + std::to_string(r) + "].txt"))) << r;
                 }
               }});


  // Issue 25, item 4: the readers' memory. Bombs, sizes that a few bytes
  // imply and lines without an end are a message and exit 1 or 2, never an
  // abort, with memory that follows what the file holds.
  const auto lay_compressed = [](std::string name, std::string chunk, std::size_t times) {
    // The compressed file is written when the row runs. The table holds just the chunk and the
    // count, so building it costs about 1 MiB for each of these rows and not the hundreds that the
    // text stands for.
    return [name, chunk, times](const Scene& s) { write_coded(s.root / "outside" / name, chunk, times); };
  };
  // 512 chunks of 1 MiB unpack to half a gigabyte without a single line end. The header is missing
  // from the first bytes on, so the reader can refuse without unpacking the rest. The bound on the
  // message keeps it from quoting the line.
  t.push_back({.name = "summarize_a_zstd_bomb_of_NUL_bytes", .item = "25_4",
               .args = {"summarize", "-P", "3", "outside/bomb.zst"}, .status = 2,
               .message = "vandrel: outside/bomb.zst:1: missing header: the first line must be \"P  A\"",
               .lay = lay_compressed("bomb.zst", std::string(1 << 20, '\0'), 512),
               .options = {.address_space_limit = 1L << 30},
               .check = [](const Scene&, const ProcessResult& r) { EXPECT_LT(r.err.size(), 400u); }});
  // The same file again for another command, as is the row for compare below. Each command has to
  // refuse it with the reader's message under the same limit.
  t.push_back({.name = "picture_a_zstd_bomb_of_NUL_bytes", .item = "25_4",
               .args = {"picture", "outside/bomb.zst"}, .status = 2,
               .message = "vandrel: outside/bomb.zst:1: missing header",
               .lay = lay_compressed("bomb.zst", std::string(1 << 20, '\0'), 512),
               .options = {.address_space_limit = 1L << 30}});
  t.push_back({.name = "compare_a_zstd_bomb_of_NUL_bytes", .item = "25_4",
               .args = {"compare", "-n", "3", "--seed", "1", "outside/bomb.zst"}, .status = 2,
               .message = "vandrel: outside/bomb.zst:1: missing header",
               .lay = lay_compressed("bomb.zst", std::string(1 << 20, '\0'), 512),
               .options = {.address_space_limit = 1L << 30}});
  // The device never reports an end, so a reader that first loads the file would go on until its
  // memory is gone. The refusal has to come from what the first bytes hold.
  t.push_back({.name = "summarize_dev_zero", .item = "25_4", .args = {"summarize", "-P", "3", "/dev/zero"},
               .status = 2, .message = "vandrel: /dev/zero:1: missing header",
               .options = {.address_space_limit = 1L << 30}});
  t.push_back({.name = "compare_dev_zero", .item = "25_4", .args = {"compare", "-n", "3", "/dev/zero"},
               .status = 2, .message = "vandrel: /dev/zero:1: missing header",
               .options = {.address_space_limit = 1L << 30}});
  // 2 GB of one pair, 170 KB compressed: refused by the memory gate once
  // the links read pass what the limit leaves, long before the end.
  t.push_back({.name = "summarize_a_zstd_bomb_of_pairs", .item = "25_4",
               .args = {"summarize", "outside/pairs.zst"}, .status = 1,
               .message = "vandrel: outside/pairs.zst: not enough memory for its network (",
               .lay = lay_compressed("pairs.zst", repeated("1,2\n", 1 << 18), 2000),
               .options = {.address_space_limit = 1L << 30},
               .check = [](const Scene&, const ProcessResult& r) {
                 // The limit of 1 << 30 bytes is 1048576 KiB, the unit that ulimit uses. The file
                 // holds 2000 times 262144 links, and at 4 bytes a link that would be about 2 GB.
                 EXPECT_NE(r.err.find("the address-space limit (ulimit -v 1048576) leaves"), std::string::npos) << r.err;
               },
               .unsanitized_only = true});
  t.push_back({.name = "compare_a_zstd_bomb_of_pairs", .item = "25_4",
               .args = {"compare", "-n", "3", "--seed", "1", "outside/pairs.zst"}, .status = 1,
               .message = "vandrel: outside/pairs.zst: not enough memory for its network (",
               .lay = lay_compressed("pairs.zst", repeated("1,2\n", 1 << 18), 2000),
               .options = {.address_space_limit = 1L << 30}, .unsanitized_only = true});
  // A P that a one-link file cannot need, refused before its offsets are taken.
  t.push_back({.name = "compare_a_P_of_two_billion_on_one_link", .item = "25_4",
               .args = {"compare", "-n", "3", "--seed", "1", "-P", "2000000000", "-A", "100000000", "outside/one.txt"},
               .status = 1, .message = "vandrel: null replicates of 2000000000 customers with the measures of 3 of them need at least",
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "one.txt", "P  A\n1   2000000001\n"); },
               .options = {.address_space_limit = 1L << 30}, .unsanitized_only = true});
  // A cell of a few bytes that asks for two billion links.
  t.push_back({.name = "summarize_a_matrix_cell_asking_for_two_billion_links", .item = "25_4",
               .args = {"summarize", "outside/m.csv"}, .status = 1,
               .message = "vandrel: outside/m.csv: not enough memory for its network (cell '2147483647' of customer 1, "
                          "supplier 3 asks for that many links)",
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "m.csv", ",3,4\n1,2147483647,0\n2,0,0\n"); },
               .options = {.address_space_limit = 1L << 30}, .unsanitized_only = true});
  // The cell is written in exponent form, so the number has to be parsed before its size can be
  // judged. The earlier picture must survive, which means the network is refused before the output
  // is replaced.
  t.push_back({.name = "picture_a_counted_cell_asking_for_a_billion_links", .item = "25_4",
               .args = {"picture", "--counts", "-o", "outside/keep.png", "outside/m.csv"}, .status = 1,
               .message = "vandrel: outside/m.csv: not enough memory for its network (cell '1e9' of row 'p', column "
                          "'b' asks for that many links)",
               .lay = [](const Scene& s) {
                 write_text(s.root / "outside" / "m.csv", "\"\",\"a\",\"b\"\n\"p\",1,1e9\n");
                 write_text(s.root / "outside" / "keep.png", "an earlier picture");
               },
               .options = {.address_space_limit = 1L << 30}, .unsanitized_only = true});
  // A line that never ends, from a named pipe: refused at its limit.
  const auto endless = [](std::string start, char byte, std::vector<std::string> args) {
    // Returns the row's `run`, which supplies the input while vandrel reads it. The arguments are
    // passed here and not in the row, since `run` takes the place of the usual call. All captures
    // are copies, as the row outlives this call.
    return [start, byte, args](const Scene& s, const ProcessOptions& options) {
      // The FIFO is created after the first snapshot and removed before the second, so it needs no
      // entry in `results`.
      const fs::path fifo = s.root / "outside" / "endless";
      ::mkfifo(fifo.c_str(), 0600);
      // Without this, the first write after vandrel has closed its end would end the test process
      // by signal. Ignored, the write returns an error and the loop below stops.
      std::signal(SIGPIPE, SIG_IGN);  // the reader goes once it has refused
      std::atomic<bool> done{false};
      std::thread writer([fifo, start, byte, &done] {
        // Opening for writing waits until a reader opens the other end, so this has to run in a
        // thread of its own beside vandrel.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) {
          const std::string block = start + std::string(1 << 20, byte);
          // Up to 2.2 GB, or until the reader has gone (EPIPE).
          bool open = ::write(fd, block.data(), block.size()) > 0;
          const std::string more(1 << 20, byte);
          for (int k = 0; k < 2200 && open; ++k) open = ::write(fd, more.data(), more.size()) > 0;
          ::close(fd);
        }
        done = true;
      });
      const ProcessResult r = run_vandrel(args, options);
      // A writer still waiting for a reader (one that never came) is let go.
      while (!done) {
        // Opening for reading without waiting succeeds even with no writer, and it releases a
        // writer stuck in `open`. Closing it again leaves the pipe without a reader, so the
        // writer's next write fails and the thread ends. The loop repeats this until the thread
        // says it is done.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd >= 0) ::close(fd);
      }
      // Joined before the FIFO is removed and before `done` goes out of scope, since the thread
      // refers to that variable.
      writer.join();
      fs::remove(fifo);
      return r;
    };
  };
  t.push_back({.name = "summarize_a_line_without_end_from_a_fifo", .item = "25_4", .status = 2,
               .message = "vandrel: outside/endless:1: field 1 is longer than 64 KiB",
               .options = {.address_space_limit = 1L << 30},
               .run = endless("", 'x', {"summarize", "outside/endless"})});
  t.push_back({.name = "summarize_an_edge_list_line_without_end_from_a_fifo", .item = "25_4", .status = 2,
               .message = "vandrel: outside/endless:2: line longer than 1 MiB",
               .options = {.address_space_limit = 1L << 30},
               .run = endless("P  A\n1   ", '7', {"summarize", "-P", "3", "outside/endless"})});

  // Item 8: a kept file is complete only when it reads back whole.
  const std::vector<std::string> zst_run = kRun + std::vector<std::string>{"--compress", "zst"};
  t.push_back({.name = "resume_remakes_a_cut_zstd_network", .item = "25_8",
               .args = zst_run + std::vector<std::string>{"--resume"}, .status = 0, .message = "",
               .results = {"out/matrix[1].txt.zst", "out/matrix[2].txt.zst", "out/matrix[3].txt.zst"},
               .lay = [zst_run](const Scene& s) {
                 // The run to be resumed is made first, with the same options but without
                 // --resume. It writes names ending in .zst, so the plain networks of `lay_common`
                 // aren't its files and have to stay.
                 ASSERT_EQ(run_vandrel(zst_run, {.cwd = s.root.path()}).status, 0);
                 fs::resize_file(s.out() / "matrix[3].txt.zst", 100);
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 TempDir whole;
                 ASSERT_EQ(run_vandrel({"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3", "-q", "--compress",
                                        "zst", "-o", whole.path().string()})
                               .status,
                           0);
                 // The compressed bytes are compared, not the text in them. The two kept files and
                 // the one made again must all equal those of an uninterrupted run.
                 for (int r = 1; r <= 3; ++r) {
                   const std::string name = "matrix[" + std::to_string(r) + "].txt.zst";
                   EXPECT_EQ(read_file(s.out() / name), read_file(whole / name)) << r;
                 }
               }});
  t.push_back({.name = "resume_remakes_a_cut_gzip_table", .item = "25_8",
               .args = kRun + std::vector<std::string>{"--format", "csv", "--compress", "gz", "--resume"}, .status = 0,
               .message = "", .results = {"out/links.csv.gz"},
               .lay = [](const Scene& s) {
                 ASSERT_EQ(run_vandrel(kRun + std::vector<std::string>{"--format", "csv", "--compress", "gz"},
                                       {.cwd = s.root.path()})
                               .status,
                           0);
                 // A copy of the whole table is put aside before it is cut, as the yardstick for
                 // the check. It lies in the snapshot as well, so the run must leave it alone.
                 write_text(s.root / "outside" / "whole.gz", read_file(s.out() / "links.csv.gz"));
                 fs::resize_file(s.out() / "links.csv.gz", fs::file_size(s.out() / "links.csv.gz") / 2);
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 EXPECT_EQ(read_file(s.out() / "links.csv.gz"), read_file(s.root / "outside" / "whole.gz"));
               }});
  t.push_back({.name = "resume_remakes_a_plain_network_cut_mid_line_without_summary", .item = "25_8",
               .args = kRun + std::vector<std::string>{"--resume"}, .status = 0, .message = "",
               .results = matrices(1, 3),
               .lay = [](const Scene& s) {
                 // The text breaks off without a line end. Replicate 1 has the same two lines with
                 // their end and must be kept, so the missing line end alone separates the file to
                 // be made again from the one to be kept.
                 write_text(s.matrix(2), "P  A\n1   2");  // cut inside its second line
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 EXPECT_EQ(read_file(s.matrix(2)), reference({"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3"}, 2));
                 EXPECT_EQ(read_file(s.matrix(1)), kEarlier) << "a whole file is kept";
               }});

  // Item 14, the reader's points: each mistake is named for what it is.
  const auto lay_web = [](std::string text) {
    // Each of the rows below gives its own small table under the same name, and the line numbers
    // in their messages refer to that text.
    return [text](const Scene& s) { write_text(s.root / "outside" / "web.csv", text); };
  };
  t.push_back({.name = "summarize_refuses_inf_like_NaN", .item = "25_14", .args = {"summarize", "outside/web.csv"},
               .status = 2, .message = "vandrel: outside/web.csv:3: cell 'inf' (row 'q', column 'b') holds inf, which is no number of links",
               .lay = lay_web("\"\",\"a\",\"b\"\n\"p\",1,0\n\"q\",0,inf\n")});
  // A note and not an error: the exit status is 0 and the message still goes to standard error.
  // The user has to be told because dropping a first line that was data would change the network
  // silently.
  t.push_back({.name = "summarize_says_a_first_pair_is_taken_for_a_header", .item = "25_14",
               .args = {"summarize", "outside/web.csv"}, .status = 0,
               .message = "vandrel: outside/web.csv: the first line ('bee', 'plant') was taken for a header",
               .lay = lay_web("bee,plant\nApis,clover\nBombus,daisy\n")});
  t.push_back({.name = "summarize_says_spaces_do_not_separate_fields", .item = "25_14",
               .args = {"summarize", "outside/web.csv"}, .status = 2,
               .message = "the fields seem split by spaces, which do not separate fields here; write them split by "
                          "commas or tabs (in R: write.csv(x)",
               .lay = lay_web("\"a\" \"b\"\n\"p\" 1 0\n\"q\" 0 1\n")});
  t.push_back({.name = "summarize_says_a_quoted_label_holds_a_line_end", .item = "25_14",
               .args = {"summarize", "outside/web.csv"}, .status = 2,
               .message = "vandrel: outside/web.csv:2: the quoted field 1 holds a line end (it closes on line 3): a "
                          "label must be on one line",
               .lay = lay_web("bee,plant\n\"Osmia\nsp\",clover\nApis,clover\n")});

  // 12. After exit 0 the files are on stable storage; the manifest is written durably.
  t.push_back({.name = "one_sync_at_the_end_and_a_durable_manifest", .item = "12",
               .args = kRun + std::vector<std::string>{"--manifest", "out/m.json"}, .status = 0, .message = "",
               .results = matrices(1, 3) + std::vector<std::string>{"out/m.json", "outside/trace"},
               .run = [](const Scene& s, const ProcessOptions& options) {
                 // The leak checker cannot run under ptrace; everything else of a sanitizer can.
                 std::vector<std::string> args = {"-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                                  "-o", (s.root / "outside" / "trace").string(), "-e",
                                                  "trace=syncfs,fdatasync,fsync,rename,renameat,renameat2",
                                                  vandrel::test::vandrel_binary().string()};
                 // The arguments are put together here because strace has to be the program that
                 // is started. Strace passes on the exit status of the program it runs, so the
                 // row's status still concerns vandrel, and the trace goes to a file so that
                 // standard error stays empty.
                 args.insert(args.end(), kRun.begin(), kRun.end());
                 args.insert(args.end(), {"--manifest", "out/m.json"});
                 return run_process("/usr/bin/strace", args, options);
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 const std::string trace = read_file(s.root / "outside" / "trace");
                 // The closing quote and bracket match the name as the last argument of a call,
                 // the target of a rename, and not a temporary whose name merely contains it.
                 // `rfind` takes the last such call.
                 const auto last_network = trace.rfind("matrix[3].txt\")");
                 const auto sync = trace.rfind("syncfs(");
                 ASSERT_NE(last_network, std::string::npos) << trace;
                 ASSERT_NE(sync, std::string::npos) << trace;
                 EXPECT_LT(last_network, sync) << "the files are synced after the last is in place";
                 // The manifest: its data synced before its rename, its folder after.
                 const auto manifest_rename = trace.rfind("m.json\")");
                 ASSERT_NE(manifest_rename, std::string::npos) << trace;
                 // Searches backwards from the last rename of the manifest. The data has to reach
                 // the disk before the new name points to it, or a crash could leave the name on
                 // an incomplete file.
                 EXPECT_NE(trace.rfind("fdatasync(", manifest_rename), std::string::npos) << trace;
                 // Searches forwards for the sync of the folder, which makes the rename itself
                 // durable. The text doesn't occur within "syncfs(" or "fdatasync(", so neither of
                 // those can satisfy it.
                 EXPECT_NE(trace.find("fsync(", manifest_rename), std::string::npos) << trace;
               }});

  // 11. Replicates that share a C library seed are pointed out.
  t.push_back({.name = "seed_zero_gives_every_replicate_one_libc_seed", .item = "11",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "0", "-n", "3", "-o", "out", "-q"}, .status = 0,
               .message = "vandrel: warning: with --seed 0 every replicate receives the same C library seed",
               .results = matrices(1, 3)});
  t.push_back({.name = "seed_two_to_the_31_repeats_every_second_replicate", .item = "11",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "2147483648", "-n", "3", "-o", "out", "-q"},
               .status = 0,
               .message = "vandrel: warning: with --seed 2147483648 replicates r and r + 2 receive the same C library seed",
               .results = matrices(1, 3)});

  // The seams between features (the third hardening pass; items 25_N).
  // 25_2: no output of compare or picture replaces one of its inputs,
  // another output, or one of the kept run's files.
  const auto lay_compare_webs = [](const Scene& s) {
    // The same network in two forms: rows p and q are customers 1 and 2, columns a and b are
    // suppliers 3 and 4. With P = 2 the three 1s of the table are the three links of the edge
    // list.
    write_text(s.root / "outside" / "web.csv", ",a,b\np,1,0\nq,1,1\n");
    write_text(s.root / "outside" / "net.txt", "P  A\n1   3\n2   3\n2   4\n");
  };
  // Three null replicates with a fixed seed. A row that adds --keep therefore claims the names of
  // replicates 1 to 3 in that folder, which are the names of the earlier results.
  const std::vector<std::string> kCompare = {"compare", "--seed", "1", "-n", "3", "-q"};
  t.push_back({.name = "compare_null_onto_its_input", .item = "25_2",
               .args = kCompare + std::vector<std::string>{"--null", "outside/web.csv", "outside/web.csv"},
               .status = 2,
               .message = "vandrel: --null \"outside/web.csv\" is the observed network, which this command reads",
               .lay = lay_compare_webs});
  t.push_back({.name = "compare_picture_onto_its_input", .item = "25_2",
               .args = kCompare + std::vector<std::string>{"--picture", "outside/web.csv", "outside/web.csv"},
               .status = 2,
               .message = "vandrel: --picture \"outside/web.csv\" is the observed network, which this command reads",
               .lay = lay_compare_webs});
  // The two names have different paths and neither is a symbolic link, so comparing paths or
  // resolving links wouldn't show that they are one file. The row requires that the identity of
  // the file itself is compared.
  t.push_back({.name = "compare_null_onto_a_hard_link_of_its_input", .item = "25_2",
               .args = kCompare + std::vector<std::string>{"--null", "outside/same.csv", "outside/web.csv"},
               .status = 2, .message = "--null \"outside/same.csv\" is the observed network",
               .lay = [lay_compare_webs](const Scene& s) {
                 lay_compare_webs(s);
                 fs::create_hard_link(s.root / "outside" / "web.csv", s.root / "outside" / "same.csv");
               }});
  t.push_back({.name = "compare_null_onto_a_kept_network", .item = "25_2",
               .args = kCompare + std::vector<std::string>{"--keep", "out", "--null", "out/matrix[1].txt",
                                                           "outside/web.csv"},
               .status = 2, .message = "vandrel: --null \"out/matrix[1].txt\" is the network file of replicate 1",
               .lay = lay_compare_webs});
  t.push_back({.name = "compare_null_and_picture_one_file", .item = "25_2",
               .args = kCompare + std::vector<std::string>{"--keep", "out", "--null", "out/n.csv", "--picture",
                                                           "out/n.csv", "outside/web.csv"},
               .status = 2, .message = "vandrel: --null and --picture name the same file \"out/n.csv\"",
               .lay = lay_compare_webs});
  // The lock file is left out of the snapshot, so the refusal and its message are what this row
  // checks about it. The earlier networks must be unchanged as well.
  t.push_back({.name = "compare_null_onto_the_kept_folders_lock", .item = "25_2",
               .args = kCompare + std::vector<std::string>{"--keep", "out", "--null", "out/.vandrel.lock",
                                                           "outside/web.csv"},
               .status = 2, .message = "is the lock of this run's folder", .lay = lay_compare_webs});
  // The input is one of the files laid by `lay_common`, with the link from 1 to 2. That is a valid
  // network for P = 1, so the refusal is about the name and not about the contents.
  t.push_back({.name = "compare_reads_a_network_it_would_keep_over", .item = "25_2",
               .args = kCompare + std::vector<std::string>{"-P", "1", "--keep", "out", "out/matrix[2].txt"},
               .status = 2,
               .message = "vandrel: the observed network \"out/matrix[2].txt\" is the network file of replicate 2 of "
                          "this run, which the run replaces"});
  t.push_back({.name = "picture_onto_its_input", .item = "25_2",
               .args = {"picture", "-P", "2", "-o", "outside/net.txt", "outside/net.txt"}, .status = 2,
               .message = "vandrel: -o \"outside/net.txt\" is the network file, which this command reads",
               .lay = lay_compare_webs});
  // The rule holds for each output of the command: the row above tries it with -o and this one
  // with --degrees.
  t.push_back({.name = "picture_degrees_onto_its_input", .item = "25_2",
               .args = {"picture", "-P", "2", "--degrees", "outside/net.txt", "outside/net.txt"}, .status = 2,
               .message = "vandrel: --degrees \"outside/net.txt\" is the network file, which this command reads",
               .lay = lay_compare_webs});
  // 25_1: an output that cannot be made fails before the kept folder is
  // emptied or a replicate grown (which would replace out's files).
  t.push_back({.name = "compare_picture_into_a_missing_folder", .item = "25_1",
               .args = kCompare + std::vector<std::string>{"--keep", "out", "--picture", "nodir/p.svg",
                                                           "outside/web.csv"},
               .status = 1, .message = "vandrel: cannot write \"nodir/p.svg\": No such file or directory",
               .lay = lay_compare_webs,
               .check = [](const Scene&, const ProcessResult& r) { EXPECT_EQ(r.out, ""); }});
  // No results are listed although --keep names a folder with three networks. Those must still be
  // there, which shows that the null file is opened before the folder is emptied.
  t.push_back({.name = "compare_null_into_a_missing_folder_keeps_the_folder", .item = "25_1",
               .args = kCompare + std::vector<std::string>{"--keep", "out", "--null", "nodir/x.csv",
                                                           "outside/web.csv"},
               .status = 1, .message = "vandrel: cannot write \"nodir/x.csv\": No such file or directory",
               .lay = lay_compare_webs});
  // 25_4: sizes beyond the memory are a message before they are allocated.
  t.push_back({.name = "compare_P_beyond_the_memory", .item = "25_4",
               .args = kCompare + std::vector<std::string>{"-P", "200000000", "outside/two.txt"}, .status = 1,
               .message = "vandrel: null replicates of 200000000 customers with the measures of 3 of them need at "
                          "least",
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "two.txt", "P  A\n1   200000001\n"); },
               .options = {.address_space_limit = 4096000000}, .unsanitized_only = true});
  // The one link goes to node 2000000001, the first supplier for this P, so the file itself is
  // valid. The limit of 4096000000 bytes is the 4000000 KiB of the message.
  t.push_back({.name = "compare_P_and_A_beyond_the_memory", .item = "25_4",
               .args = kCompare + std::vector<std::string>{"-P", "2000000000", "-A", "100000000", "outside/one.txt"},
               .status = 1, .message = "the address-space limit (ulimit -v 4000000) leaves",
               .lay = [](const Scene& s) { write_text(s.root / "outside" / "one.txt", "P  A\n1   2000000001\n"); },
               .options = {.address_space_limit = 4096000000}, .unsanitized_only = true});

  // 25.1. Every output is opened (its temporary made) before any earlier
  // result is emptied: a mistyped path loses nothing.
  for (const auto& [name, option, path, message] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"summary_in_a_missing_folder", "--summary", "typo/s.csv", "cannot write \"typo/s.csv\": No such file"},
           {"manifest_in_a_missing_folder", "--manifest", "nodir/m.json", "cannot write \"nodir/m.json\": No such file"},
           {"picture_folder_that_cannot_be_made", "--picture", "/proc/pics", "cannot create the picture folder"}}) {
    // With an empty list of results the snapshot covers the three earlier networks. Each of the
    // options named above fails at its own path, and none of the networks may have been emptied by
    // then.
    t.push_back({.name = name + "_empties_nothing", .item = "25_1", .args = kRun + std::vector<std::string>{option, path},
                 .status = 1, .message = message});
  }
  // A shard's manifest gets the shard into its name, so the path that fails isn't the one given.
  // The message has to name the file that was really tried, even for a split into one shard.
  t.push_back({.name = "shard_manifest_in_a_missing_folder_empties_nothing", .item = "25_1",
               .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "3", "--shard", "1/1", "-o", "out",
                        "-q", "--manifest", "nodir/m.json"},
               .status = 1, .message = "cannot write \"nodir/m.shard-1-of-1.json\": No such file"});

  // 25.7. The next run removes every stale temporary of its own outputs,
  // never one that a live run of the folder may hold.
  t.push_back({.name = "stale_table_and_summary_temporaries_are_removed", .item = "25_7",
               .args = kRun + std::vector<std::string>{"--format", "csv", "--summary", "out/s.csv"}, .status = 0,
               .results = {"out/links.csv", "out/s.csv", "out/.links.csv.Ab12Cd", "out/.s.csv.Ab12Cd"},
               .lay = [](const Scene& s) {
                 // The first two are temporaries of this run's own table and summary. They are
                 // listed as results and their removal is demanded below. The third belongs to a
                 // name this run doesn't write, and as it isn't listed it has to stay.
                 write_text(s.out() / ".links.csv.Ab12Cd", "replicate,customer,supplier\n1,");
                 write_text(s.out() / ".s.csv.Ab12Cd", "replicate,P");
                 write_text(s.out() / ".other.csv.Ab12Cd", "not this run's");
               },
               .check = [](const Scene& s, const ProcessResult&) {
                 EXPECT_FALSE(fs::exists(s.out() / ".links.csv.Ab12Cd"));
                 EXPECT_FALSE(fs::exists(s.out() / ".s.csv.Ab12Cd"));
               }});
  t.push_back({.name = "summary_temporary_of_a_live_run_is_kept", .item = "25_7",
               .args = kRun + std::vector<std::string>{"--summary", "out/s.csv"}, .status = 0,
               .results = matrices(1, 3) + std::vector<std::string>{"out/s.csv"},
               .lay = [](const Scene& s) { write_text(s.out() / ".s.csv.Ab12Cd", "replicate,P"); },
               // A run of the same seed making replicates 50-100 holds the folder.
               .hold = [](const Scene& s) -> std::shared_ptr<void> {
                 // The same stream as `kRun` but other replicates, so the run is allowed to go on
                 // beside this lock. The summary's temporary might belong to that live run, so it
                 // isn't listed as a result and must still be there afterwards.
                 return std::make_shared<vandrel::FolderLock>(
                     s.out(), vandrel::run::stream_identity(20, 10, 60, vandrel::LibcFlavour::gnu, 5, 5), 50, 100);
               }});

  // 25.12. A refused run creates nothing: not the missing files of its
  // range, not the files of a sweep point that a link sends elsewhere.
  for (const auto& [name, lay_lock, status, message] :
       std::vector<std::tuple<std::string, std::function<void(const fs::path&)>, int, std::string>>{
           {"lock_file_is_a_folder", [](const fs::path& p) { fs::create_directory(p); }, 1, "Is a directory"},
           {"lock_file_is_a_fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0666); }, 2,
            "is not a regular file; it is vandrel's lock file"},
           {"lock_file_is_a_link", [](const fs::path& p) { fs::create_symlink("../outside/precious.txt", p); }, 1,
            "Too many levels of symbolic links"}}) {
    // Six replicates are asked for while the folder has three, so a run that created its files
    // before taking the lock would leave 4 to 6 behind. The lock file itself isn't in the
    // snapshot. The timeout covers the FIFO, on which an open could wait.
    t.push_back({.name = name + "_creates_no_file", .item = "25_12",
                 .args = {"-P", "20", "-A", "10", "-L", "60", "--seed", "5", "-n", "6", "-o", "out", "-q"},
                 .status = status, .message = message,
                 .lay = [lay_lock](const Scene& s) { lay_lock(s.out() / ".vandrel.lock"); },
                 .options = {.timeout_seconds = 30}});
  }
  t.push_back({.name = "sweep_point_linked_out_of_the_sweep_creates_nothing", .item = "25_12",
               .args = {"sweep", "outside/grid.csv", "--task", "1", "-o", "out", "-q"}, .status = 2,
               .message = "vandrel: \"out/P20-A10-L60\", the folder of grid row 1 (P20-A10-L60), is a symbolic link",
               .lay = [](const Scene& s) {
                 write_text(s.root / "outside" / "grid.csv", "P,A,L,seed\n20,10,60,5\n");
                 fs::create_directory(s.root / "outside" / "elsewhere");
                 // The sweep would use this name for the folder of grid row 1, and the link sends
                 // it to a folder outside. That folder is empty and isn't listed, so any file made
                 // through the link would appear in the snapshot.
                 fs::create_directory_symlink("../outside/elsewhere", s.out() / "P20-A10-L60");
               }});

  for (Row& row : seam_rows()) t.push_back(std::move(row));

  // Caps the time of the rows at a minute. The working directory isn't set in the table, as the
  // test body does that later, so the condition holds for the rows here. A row that asks for 30
  // seconds keeps its 30.
  for (Row& row : t) {
    if (row.options.cwd.empty()) row.options.timeout_seconds = std::min(row.options.timeout_seconds, 60.0);
  }
  return t;
}

// Empty on purpose: the state of a case is built in the test body from its row, so no case can
// depend on what another one left.
class Hostile : public ::testing::TestWithParam<Row> {};

// Carries out one row: lay the scene, take a snapshot, run, and compare. The snapshot comes after
// the laying, so that what a row prepares counts as existing state. A new case normally needs a
// row in the table and no change here.
TEST_P(Hostile, StatusMessageAndNothingElseTouched) {
  const Row& row = GetParam();
  if (row.unsanitized_only && kSanitized) GTEST_SKIP() << "a sanitizer cannot start under an address-space limit";
  Scene s;
  lay_common(s);
  if (row.lay) row.lay(s);
  const Snapshot before = snapshot(s, row.watched);
  // Taken after the snapshot. A folder lock may create its lock file at this point, which does no
  // harm because snapshots leave that name out.
  std::shared_ptr<void> held = row.hold ? row.hold(s) : nullptr;
  ProcessOptions options = row.options;
  options.cwd = s.root.path();
  // A sanitizer reserves far more address space than these limits allow. Rows that don't depend on
  // the limit for their message still run, without it, and check the rest.
  if (kSanitized) options.address_space_limit = -1;
  const ProcessResult res = row.run ? row.run(s, options) : run_vandrel(row.args, options);
  // Releases what was held before the row's checks, which may start vandrel again.
  held.reset();
  EXPECT_EQ(res.status, row.status) << res.err;
  // An empty message is a demand and not an omission: a successful row must print nothing on
  // standard error. The rows therefore pass -q where a run would otherwise report on itself.
  if (row.message.empty()) {
    EXPECT_EQ(res.err, "");
  } else {
    EXPECT_NE(res.err.find(row.message), std::string::npos) << res.err.substr(0, 2000);
    // Whatever the row looks for, standard error must begin with the program's name. This also
    // catches a crash report or a library's own message that comes before the expected one.
    EXPECT_EQ(res.err.rfind("vandrel", 0), 0u) << res.err.substr(0, 200);
  }
  Snapshot after = snapshot(s, row.watched);
  // A result is erased from both sides, so the run may have created, changed or removed it, or
  // done nothing. Equality of the rest catches a changed file, a vanished one and a new one alike,
  // including a forgotten temporary. What a result must contain is up to `check`.
  Snapshot expected = before;
  for (const std::string& name : row.results) {
    expected.erase(name);
    after.erase(name);
  }
  EXPECT_EQ(after, expected) << "files outside the run's results changed";
  // Comes after the snapshots have been compared, so a check may run further commands in the root
  // without disturbing that comparison.
  if (row.check) row.check(s, res);
}

// The table is built when googletest registers the tests. The name is joined from the item and the
// row's name, as in "item25_3_merge_of_the_shards_of_one_run", so that the rows of one item can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& p) { return "item" + p.param.item + "_" + p.param.name; });

}  // namespace
