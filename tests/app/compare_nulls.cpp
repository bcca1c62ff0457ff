// End to end: `vandrel compare --null-model` with the standard null models
// beside the assembly model, against the samplers it stands for.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "../analysis/xml_check.hpp"
#include "process.hpp"
#include "stopped_compare.hpp"
#include "temp_dir.hpp"
#include "vandrel/analysis/comparison.hpp"
#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/analysis/null_models.hpp"
#include "vandrel/files/real_number.hpp"

namespace {

using vandrel::test::read_file;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;
namespace analysis = vandrel::analysis;

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Six bees on five plants (tests/app/compare.cpp's web), and a web of
// visit counts whose pattern is that of three bees on three plants.
const std::string kMatrix =
    "\"\",\"clover\",\"daisy\",\"thistle\",\"heather\",\"sorrel\"\n"
    "\"Apis\",1,1,1,1,1\n\"Bombus\",1,1,1,0,0\n\"Osmia\",1,1,0,0,0\n"
    "\"Andrena\",1,0,1,0,0\n\"Halictus\",1,0,0,0,0\n\"Lasioglossum\",0,1,0,0,0\n";
const std::string kCounts = ",a,b,c\np,3,0,1\nq,0,2,1\nr,1,0,4\n";

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ',') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::vector<std::vector<std::string>> csv_lines(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(split(line));
  return out;
}

std::optional<double> real(const std::string& field) {
  if (field.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = vandrel::parse_real(field.data(), field.data() + field.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == field.data() + field.size()) << field;
  return v;
}

std::string text(const std::optional<double>& v) { return v ? analysis::real_text(*v) : ""; }

// The observed webs as the samplers take them: bees 1..6, plants 7..11.
analysis::EdgeList bees() {
  const std::vector<std::pair<std::int32_t, std::int32_t>> links = {
      {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {2, 7}, {2, 8}, {2, 9}, {3, 7}, {3, 8}, {4, 7}, {4, 9}, {5, 7}, {6, 8}};
  return analysis::make_edge_list(6, 5, links);
}

analysis::CountTable counts_table() { return {3, 3, {3, 0, 1, 0, 2, 1, 1, 0, 4}}; }

struct Outputs {
  std::string out, null, picture;
};

Outputs compare(const TempDir& dir, std::vector<std::string> args, const std::string& web) {
  std::vector<std::string> all = {"compare", "--seed", "41", "-q", "--null", "null.csv", "--picture", "null.svg"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(web);
  const auto r = run_vandrel(all, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return {r.out, read_file(dir / "null.csv"), read_file(dir / "null.svg")};
}

struct ModelCase {
  const char* model;
  const char* web;  // bees.csv or counts.csv
  std::vector<std::string> extra;
};

const ModelCase kModels[] = {
    {"r00", "bees.csv", {}},
    {"r0", "bees.csv", {}},
    {"c0", "bees.csv", {}},
    {"curveball", "bees.csv", {}},
    {"curveball", "bees.csv", {"--burn-in", "7", "--thin", "3"}},
    {"r2dtable", "counts.csv", {"--counts"}},
    {"assembly,r00,curveball", "bees.csv", {}},
};

// Every null model's table, null values and picture are the same bytes
// for 1, 3 and 8 jobs, and its replicates are those of NullSampler with
// the run's seed, replicate r the sampler's draw r.
TEST(CompareNulls, EveryModelIsTheSamplersReplicatesForEveryJobs) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  write(dir / "counts.csv", kCounts);
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(std::string(c.model) + (c.extra.empty() ? "" : " " + c.extra[0]));
    std::vector<Outputs> runs;
    for (const char* jobs : {"1", "3", "8"}) {
      std::vector<std::string> args = {"-n", "150", "-j", jobs, "--null-model", c.model};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      runs.push_back(compare(dir, args, c.web));
    }
    for (const Outputs& r : runs) {
      EXPECT_EQ(r.out, runs[0].out);
      EXPECT_EQ(r.null, runs[0].null);
      EXPECT_EQ(r.picture, runs[0].picture);
    }
    EXPECT_EQ(vandrel::test::xml_problem(runs[0].picture), "");

    // The --null rows of each standard model against its sampler.
    const auto rows = csv_lines(runs[0].null);
    ASSERT_GE(rows.size(), 151u);
    const auto column = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
    };
    std::map<std::string, int> seen;
    analysis::NullOptions options;
    options.seed = 41;
    if (!c.extra.empty() && c.extra[0] == "--burn-in") {
      options.burn_in = 7;
      options.thin = 3;
    }
    for (std::size_t k = 1; k < rows.size(); ++k) {
      const std::string& model = rows[k][0];
      const int r = ++seen[model];
      ASSERT_EQ(rows[k][1], std::to_string(r));
      if (model == "assembly") continue;  // the plain run's replicates (tests/app/compare.cpp)
      const auto which = *analysis::parse_null_model(model);
      analysis::NullWeb web;
      if (which == analysis::NullModel::r2dtable) {
        analysis::NullSampler sampler(which, counts_table(), options);
        sampler.draw(r, web);
        std::int64_t total = 0;
        for (const auto n : web.counts) total += n;
        // A cell holding k is k repeated links, as the web was read.
        EXPECT_EQ(rows[k][column("links")], std::to_string(total));
        EXPECT_EQ(rows[k][column("distinct_pairs")], std::to_string(web.partners.size()));
        EXPECT_EQ(total, 12);
      } else {
        const analysis::EdgeList observed = bees();
        analysis::NullSampler sampler(which, observed.view(), options);
        sampler.draw(r, web);
        const auto m = analysis::measure(web.view());
        EXPECT_EQ(rows[k][column("nodf")], text(m.nodf)) << model << " " << r;
        EXPECT_EQ(rows[k][column("max_customer_degree")], text(m.max_customer_degree)) << model << " " << r;
        EXPECT_EQ(rows[k][column("sd_supplier_degree")], text(m.sd_supplier_degree)) << model << " " << r;
      }
    }
    for (const auto& [model, n] : seen) EXPECT_EQ(n, 150) << model;
  }
}

// With only the assembly null and the two-sided test, every output is the
// one-null form it always was; beside other models, the assembly rows are
// those lines with the null_model in front and p (two-sided) at the end.
TEST(CompareNulls, AssemblyAloneKeepsTheOneNullForm) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  const Outputs plain = compare(dir, {"-n", "40", "-j", "2"}, "bees.csv");
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {"--null-model", "assembly"}, {"--alternative", "two-sided"}, {"--null-model", "assembly", "--alternative", "two-sided"}}) {
    std::vector<std::string> args = {"-n", "40", "-j", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outputs r = compare(dir, args, "bees.csv");
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.null, plain.null);
    EXPECT_EQ(r.picture, plain.picture);
  }
  EXPECT_EQ(plain.out.rfind("measure,observed,replicates,", 0), 0u);
  EXPECT_EQ(plain.null.rfind("replicate,", 0), 0u);

  const Outputs both = compare(dir, {"-n", "40", "-j", "2", "--null-model", "r00", "--null-model", "assembly"}, "bees.csv");
  const auto one = csv_lines(plain.out);
  const auto lines = csv_lines(both.out);
  ASSERT_EQ(lines.size(), 2 * one.size() - 1);
  EXPECT_EQ(lines[0][0], "null_model");
  EXPECT_EQ(lines[0].back(), "p");
  const std::size_t measures = one.size() - 1;
  for (std::size_t k = 1; k <= measures; ++k) {
    EXPECT_EQ(lines[k][0], "r00");
    EXPECT_EQ(lines[k][1], one[k][0]);  // the measures in the one-null table's order
    const auto& a = lines[measures + k];
    ASSERT_EQ(a[0], "assembly");
    EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.end() - 1), one[k]);
    EXPECT_EQ(a.back(), one[k][8]);  // p_two_sided
  }
  // The assembly rows of the --null file are the one-null file's values.
  const auto one_null = csv_lines(plain.null);
  const auto null = csv_lines(both.null);
  ASSERT_EQ(null.size(), 1 + 80u);
  for (std::size_t k = 1; k < null[0].size(); ++k) {
    const std::size_t at =
        static_cast<std::size_t>(std::find(one_null[0].begin(), one_null[0].end(), null[0][k]) - one_null[0].begin());
    ASSERT_LT(at, one_null[0].size()) << null[0][k];
    for (std::size_t r = 1; r <= 40; ++r) EXPECT_EQ(null[40 + r][k], one_null[r][at]) << null[0][k] << " " << r;
  }
}

// The --null file of several models: null_model, replicate and the table's
// measures; its values give the table's statistics, model by model.
TEST(CompareNulls, NullFileHoldsEveryModelsValues) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  const Outputs r = compare(dir, {"-n", "30", "--null-model", "curveball,c0", "--alternative", "less"}, "bees.csv");
  const auto table = csv_lines(r.out);
  const auto null = csv_lines(r.null);
  ASSERT_EQ(null.size(), 61u);
  std::vector<std::string> header = {"null_model", "replicate"};
  for (std::size_t k = 1; k <= 15; ++k) header.push_back(table[k][1]);
  EXPECT_EQ(null[0], header);
  for (std::size_t k = 1; k < table.size(); ++k) {
    const std::string& model = table[k][0];
    const std::size_t column = 2 + (k - 1) % 15;
    std::vector<std::optional<double>> values;
    for (std::size_t j = 1; j < null.size(); ++j)
      if (null[j][0] == model) values.push_back(real(null[j][column]));
    ASSERT_EQ(values.size(), 30u) << model;
    const auto s = analysis::null_statistics(real(table[k][2]), values);
    EXPECT_EQ(table[k][4], text(s.mean)) << model << " " << table[k][1];
    EXPECT_EQ(table[k][5], text(s.sd)) << model << " " << table[k][1];
    EXPECT_EQ(table[k][9], text(s.p_two_sided)) << model << " " << table[k][1];
    EXPECT_EQ(table[k][13], text(s.at_or_below)) << model << " " << table[k][1];  // p of less
  }
  // curveball keeps every degree: the degree columns do not vary, and
  // their observed value is the null's, with no z.
  for (std::size_t k = 1; k <= 15; ++k) {
    if (table[k][1] != "max_customer_degree" && table[k][1] != "sd_supplier_degree") continue;
    EXPECT_EQ(table[k][0], "curveball");
    EXPECT_EQ(table[k][4], table[k][2]);
    EXPECT_EQ(table[k][5], "0");
    EXPECT_EQ(table[k][6], "");
  }
}

// r00 on a 2 x 2 web with both links in row 1: each replicate is one of
// the C(4, 2) = 6 placements, 2 of which leave a row empty. The observed
// linked_customers (1) is the least the null can give, so k_ge = N and
// k_le is the replicates with one linked customer, counted from the
// --null file; each alternative's p follows by hand.
TEST(CompareNulls, AlternativeTakesTheSideAsked) {
  TempDir dir;
  write(dir / "web.csv", ",a,b\np,1,1\nq,0,0\n");
  const int N = 60;
  std::optional<std::string> values;
  for (const auto& [side, expect] : std::vector<std::pair<std::string, std::string>>{
           {"greater", "ge"}, {"less", "le"}, {"two-sided", "two"}}) {
    SCOPED_TRACE(side);
    const Outputs r = compare(dir, {"-n", std::to_string(N), "--null-model", "r00", "--alternative", side}, "web.csv");
    if (values) {
      EXPECT_EQ(r.null, *values);  // the side changes no replicate
    }
    values = r.null;
    const auto null = csv_lines(r.null);
    const auto column = static_cast<std::size_t>(std::find(null[0].begin(), null[0].end(), "linked_customers") -
                                                 null[0].begin());
    int one = 0;
    for (std::size_t k = 1; k < null.size(); ++k) {
      ASSERT_TRUE(null[k][column] == "1" || null[k][column] == "2") << null[k][column];
      one += null[k][column] == "1";
    }
    EXPECT_GT(one, 0);
    EXPECT_LT(one, N);  // both kinds drawn, so the three sides differ
    const double p = expect == "ge"   ? 1.0
                     : expect == "le" ? (one + 1.0) / (N + 1.0)
                                      : std::min(1.0, (2.0 * one + 1.0) / (N + 1.0));
    for (const auto& line : csv_lines(r.out))
      if (line[1] == "linked_customers") {
        EXPECT_EQ(line[2], "1");
        EXPECT_EQ(line.back(), analysis::real_text(p));
      }
  }
}

// JSON: the table of every model under its name, in the order asked, and
// the chain's burn-in and thinning (100 P and 5 P by default).
TEST(CompareNulls, JsonListsTheModelsInOrder) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  const auto csv = run_vandrel({"compare", "--seed", "5", "-n", "20", "--null-model", "curveball,r0", "bees.csv"},
                               {.cwd = dir.path()});
  const auto r = run_vandrel({"compare", "--seed", "5", "-n", "20", "--null-model", "curveball,r0", "--json", "bees.csv"},
                             {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["alternative"], "two-sided");
  ASSERT_EQ(j["null_models"].size(), 2u);
  EXPECT_EQ(j["null_models"][0]["null_model"], "curveball");
  EXPECT_EQ(j["null_models"][0]["burn_in"], 600);
  EXPECT_EQ(j["null_models"][0]["thin"], 30);
  EXPECT_EQ(j["null_models"][1]["null_model"], "r0");
  EXPECT_FALSE(j["null_models"][1].contains("burn_in"));
  EXPECT_EQ(j["null"]["seed"], 5);
  EXPECT_FALSE(j["null"].contains("command"));  // the assembly model's, not asked for
  const auto lines = csv_lines(csv.out);
  std::size_t k = 1;
  for (const auto& model : j["null_models"])
    for (const auto& row : model["measures"]) {
      ASSERT_LT(k, lines.size());
      const auto number = [](const nlohmann::json& v) { return v.is_null() ? "" : analysis::real_text(v.get<double>()); };
      EXPECT_EQ(lines[k][0], model["null_model"].get<std::string>());
      EXPECT_EQ(lines[k][1], row["measure"].get<std::string>());
      EXPECT_EQ(lines[k][4], number(row["null_mean"]));
      EXPECT_EQ(lines[k][6], number(row["z"]));
      EXPECT_EQ(lines[k][13], number(row["p"]));
      ++k;
    }
  EXPECT_EQ(k, lines.size());
}

// The binary models keep totals of the 0/1 pattern and compare its
// measures; assembly and r2dtable compare the counts as read.
TEST(CompareNulls, BinaryModelsCompareThePattern) {
  TempDir dir;
  write(dir / "counts.csv", kCounts);
  const Outputs r = compare(dir, {"-n", "25", "--counts", "--null-model", "r2dtable,r00,curveball,assembly"}, "counts.csv");
  std::map<std::string, std::vector<std::string>> links;
  for (const auto& line : csv_lines(r.out))
    if (line[1] == "links") links[line[0]] = line;
  EXPECT_EQ(links.at("r2dtable")[2], "12");  // every count
  EXPECT_EQ(links.at("r2dtable")[4], "12");  // fixed by the margins
  EXPECT_EQ(links.at("assembly")[2], "12");
  EXPECT_EQ(links.at("r00")[2], "6");  // the cells above 0
  EXPECT_EQ(links.at("r00")[4], "6");
  EXPECT_EQ(links.at("curveball")[2], "6");
  // One section of panels per model, each headed by its name.
  for (const char* model : {"r2dtable", "r00", "curveball", "assembly"})
    EXPECT_NE(r.picture.find(std::string(">null model ") + model + "</text>"), std::string::npos) << model;
  std::size_t panels = 0;
  for (std::size_t at = 0; (at = r.picture.find("<tspan font-weight=\"bold\">", at)) != std::string::npos; ++at) ++panels;
  EXPECT_EQ(panels, 4 * 15u);
}

// --measures: the rows of the list, in its order, for every null model.
// The rows of a measure the default compares are the default table's, the
// observed values are summarize --measures of the web, and the replicates
// are measured as MeasureSet measures the sampler's draws; table, null
// values, picture and JSON are the same for 1 and 4 jobs.
TEST(CompareNulls, MeasureListsGiveTheirRowsForEveryModel) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  write(dir / "counts.csv", kCounts);
  const struct {
    const char* models;
    const char* list;
    const char* web;
    std::vector<std::string> extra;
  } cases[] = {
      {"curveball", "nodf,temperature,modularity", "bees.csv", {}},  // the table a paper quotes
      {"assembly", "nodf,temperature,modularity", "bees.csv", {}},   // the one-null form
      {"r00,c0,r0", "checkerboards,discrepancy,spectral_radius,connectance,sizes", "bees.csv", {}},
      {"r2dtable,assembly", "wnodf,h2prime,dprime,wmodularity,nodf_columns", "counts.csv", {"--counts"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.models) + " " + c.list);
    const analysis::MeasureSet set = analysis::MeasureSet::parse(c.list);
    const bool one_form = std::string(c.models) == "assembly";
    std::vector<Outputs> runs;
    for (const char* jobs : {"1", "4"}) {
      std::vector<std::string> args = {"-n", "40", "-j", jobs, "--null-model", c.models, "--measures", c.list};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      runs.push_back(compare(dir, args, c.web));
    }
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].null, runs[0].null);
    EXPECT_EQ(runs[1].picture, runs[0].picture);
    EXPECT_EQ(vandrel::test::xml_problem(runs[0].picture), "");
    std::vector<std::string> plain_args = {"-n", "40", "--null-model", c.models};
    plain_args.insert(plain_args.end(), c.extra.begin(), c.extra.end());
    const Outputs plain = compare(dir, plain_args, c.web);

    // Rows: every model, the list's columns in order; the default's rows
    // where it has the measure.
    const std::size_t lead = one_form ? 0 : 1;  // null_model first
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> by_default;
    for (const auto& line : csv_lines(plain.out))
      by_default[{one_form ? "assembly" : line[0], line[lead]}] = line;
    const auto table = csv_lines(runs[0].out);
    const auto& columns = set.columns();
    std::vector<std::string> models;
    for (const auto& line : csv_lines(std::string(c.models) + "\n")) models = line;
    ASSERT_EQ(table.size(), 1 + models.size() * columns.size());
    std::size_t shared = 0;
    for (std::size_t k = 1; k < table.size(); ++k) {
      const std::string model = one_form ? "assembly" : table[k][0];
      EXPECT_EQ(model, models[(k - 1) / columns.size()]);
      EXPECT_EQ(table[k][lead], columns[(k - 1) % columns.size()].name);
      if (const auto it = by_default.find({model, table[k][lead]}); it != by_default.end()) {
        EXPECT_EQ(table[k], it->second) << model << " " << table[k][lead];
        ++shared;
      }
    }
    EXPECT_GT(shared, 0u);  // every case names a measure of the default

    // The observed values: summarize --measures of the web.
    std::vector<std::string> summarize = {"summarize", "--measures", c.list};
    summarize.insert(summarize.end(), c.extra.begin(), c.extra.end());
    summarize.emplace_back(c.web);
    const auto s = run_vandrel(summarize, {.cwd = dir.path()});
    ASSERT_EQ(s.status, 0) << s.err;
    const auto summary = csv_lines(s.out);
    ASSERT_EQ(summary.size(), 2u);
    for (std::size_t k = 1; k < table.size(); ++k)
      EXPECT_EQ(table[k][lead + 1], summary[1][1 + (k - 1) % columns.size()]) << table[k][lead];

    // The null values give the table, and are the list measured on the
    // draws of the sampler (the binary models') or the plain run's summary
    // with the list (the assembly null alone).
    const auto null = csv_lines(runs[0].null);
    std::vector<std::string> header = one_form ? std::vector<std::string>{"replicate"}
                                               : std::vector<std::string>{"null_model", "replicate"};
    for (const auto& column : columns) header.push_back(column.name);
    ASSERT_EQ(null.size(), 1 + 40 * models.size());
    EXPECT_EQ(null[0], header);
    for (std::size_t k = 1; k < table.size(); ++k) {
      std::vector<std::optional<double>> values;
      for (std::size_t j = 1; j < null.size(); ++j)
        if (one_form || null[j][0] == table[k][0]) values.push_back(real(null[j][lead + 1 + (k - 1) % columns.size()]));
      const auto stats = analysis::null_statistics(real(table[k][lead + 1]), values);
      EXPECT_EQ(table[k][lead + 3], text(stats.mean)) << table[k][lead];
      EXPECT_EQ(table[k][lead + 8], text(stats.p_two_sided)) << table[k][lead];
    }
    if (one_form) {
      const auto run = run_vandrel({"-P", "6", "-A", "5", "-L", "14", "--seed", "41", "-n", "40", "-q", "-o", "run",
                                    "--summary", "summary.csv", "--measures", c.list},
                                   {.cwd = dir.path()});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(runs[0].null, read_file(dir / "summary.csv"));
    }
    std::map<std::string, int> seen;
    analysis::NullOptions options;
    options.seed = 41;
    for (std::size_t j = 1; j < null.size() && !one_form; ++j) {
      const std::string& model = null[j][0];
      const int r = ++seen[model];
      if (model == "assembly" || model == "r2dtable") continue;
      analysis::NullSampler sampler(*analysis::parse_null_model(model), bees().view(), options);
      analysis::NullWeb web;
      sampler.draw(r, web);
      std::string line;
      for (const auto& field : null[j]) line += (line.empty() ? "" : ",") + field;
      EXPECT_EQ(line + "\n", model + "," + set.csv_row(std::to_string(r), set.evaluate({web.view()})));
    }

    // JSON: the same rows under every model.
    std::vector<std::string> json = {"compare", "--seed", "41", "-n", "40", "--null-model", c.models, "--measures",
                                     c.list, "--json"};
    json.insert(json.end(), c.extra.begin(), c.extra.end());
    json.emplace_back(c.web);
    const auto j = run_vandrel(json, {.cwd = dir.path()});
    ASSERT_EQ(j.status, 0) << j.err;
    const auto doc = nlohmann::json::parse(j.out);
    std::vector<const nlohmann::json*> blocks;
    if (one_form) blocks.push_back(&doc.at("measures"));
    else
      for (const auto& m : doc.at("null_models")) blocks.push_back(&m.at("measures"));
    std::size_t k = 1;
    for (const nlohmann::json* block : blocks)
      for (const auto& row : *block) {
        ASSERT_LT(k, table.size());
        EXPECT_EQ(row["measure"].get<std::string>(), table[k][lead]);
        EXPECT_EQ(row["null_mean"].is_null() ? "" : analysis::real_text(row["null_mean"].get<double>()),
                  table[k][lead + 3]);
        ++k;
      }
    EXPECT_EQ(k, table.size());
  }
}

// "default", and a list of the default's measures in its order, are no
// list at all: the same bytes of every output.
TEST(CompareNulls, TheDefaultListIsNoListByteForByte) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  for (const char* models : {"assembly", "r00,curveball"}) {
    SCOPED_TRACE(models);
    const Outputs plain = compare(dir, {"-n", "30", "--null-model", models}, "bees.csv");
    for (const char* list : {"default", "links,linked,connectance,degrees,nodf", "default,nodf"}) {
      const Outputs r = compare(dir, {"-n", "30", "--null-model", models, "--measures", list}, "bees.csv");
      EXPECT_EQ(r.out, plain.out) << list;
      EXPECT_EQ(r.null, plain.null) << list;
      EXPECT_EQ(r.picture, plain.picture) << list;
    }
  }
}

// A list compare refuses for its words, summarize refuses with the same.
TEST(CompareNulls, MeasureWordsAreRefusedAsSummarizeRefusesThem) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  for (const char* list : {"nodf,nested", "", " , ", "nodf,", "Modularity"}) {
    SCOPED_TRACE(list);
    const auto c = run_vandrel({"compare", "--seed", "1", "-n", "5", "--measures", list, "bees.csv"}, {.cwd = dir.path()});
    const auto s = run_vandrel({"summarize", "--measures", list, "bees.csv"}, {.cwd = dir.path()});
    EXPECT_EQ(c.status, 2) << c.err;
    EXPECT_EQ(s.status, 2) << s.err;
    EXPECT_FALSE(c.err.empty());
    EXPECT_EQ(c.err, s.err);
    EXPECT_EQ(c.out, "");
  }
}

TEST(CompareNulls, RefusalsNameTheFaultAndTouchNothing) {
  const struct {
    const char* web;
    std::vector<std::string> args;
    const char* message;  // the start of standard error
  } cases[] = {
      {"bees.csv", {"--null-model", "r1"}, "vandrel: --null-model: unknown \"r1\"; expected one or several of assembly, r00, r0, c0, curveball, r2dtable"},
      {"bees.csv", {"--null-model", "r00,,c0"}, "vandrel: --null-model: unknown \"\""},
      {"bees.csv", {"--null-model", "r00,c0,r00"}, "vandrel: --null-model: r00 asked for twice"},
      {"bees.csv", {"--null-model", "r00", "--null-model", "r00"}, "vandrel: --null-model: r00 asked for twice"},
      {"bees.csv", {"--null-model", "r00", "--burn-in", "10"}, "vandrel: --burn-in sets the curveball chain's trades, and curveball is not among"},
      {"bees.csv", {"--thin", "2"}, "vandrel: --thin sets the curveball chain's trades"},
      {"bees.csv", {"--null-model", "curveball", "--thin", "0"}, "vandrel: --thin: "},
      {"bees.csv", {"--null-model", "curveball", "--burn-in", "-1"}, "vandrel: --burn-in: "},
      {"bees.csv", {"--null-model", "r2dtable"}, "vandrel: bees.csv: null model r2dtable draws tables of counts, and every pair of this web is linked once"},
      {"counts.csv", {"--null-model", "r00,r2dtable"}, "vandrel: counts.csv: null model r2dtable draws tables of counts"},
      {"bees.csv", {"--alternative", "above"}, "vandrel: --alternative: expected two-sided, greater or less, got \"above\""},
      {"bees.csv", {"--null-model", "c0", "--keep", "kept"}, "vandrel: --keep writes the assembly null's replicates"},
      {"bees.csv", {"--null-model", "r0", "-L", "9"}, "vandrel: -L sets the links of the assembly null's replicates"},
      // --measures: summarize's words, then what a comparison cannot take.
      {"bees.csv", {"--measures", "nodf,nestedness"}, "vandrel: --measures: \"nestedness\" is not a measure; the measures are default, sizes, links"},
      {"bees.csv", {"--measures", "nodf,,modularity"}, "vandrel: --measures: an empty name in \"nodf,,modularity\""},
      {"bees.csv", {"--measures", "nodf,growth"}, "vandrel: --measures: growth (new_supplier_share) is what the run that grew a web knows"},
      {"bees.csv", {"--measures", "capped_customers"}, "vandrel: --measures: growth (capped_customers)"},
      {"counts.csv", {"--counts", "--null-model", "assembly,curveball", "--measures", "nodf,wnodf,dprime"}, "vandrel: --measures: wnodf, dprime are measures of a web's counts, and null model curveball draws 0/1 webs"},
      {"counts.csv", {"--counts", "--null-model", "r00", "--measures", "h2prime"}, "vandrel: --measures: h2prime is a measure of a web's counts, and null model r00 draws 0/1 webs"},
      {"counts.csv", {"--counts", "--null-model", "r2dtable,r0", "--measures", "wmodules"}, "vandrel: --measures: wmodularity is a measure of a web's counts, and null model r0 draws 0/1 webs"},
      {"counts.csv", {"--counts", "--null-model", "c0", "--measures", "dprime_suppliers"}, "vandrel: --measures: dprime is a measure of a web's counts, and null model c0"},
      {"bees.csv", {"--measures", "wnodf"}, "vandrel: bees.csv: measures: wnodf is a measure of a web's counts, and a matrix read without them holds one link for every non-zero cell; read it with --counts"},
      {"counts.csv", {"--null-model", "r2dtable", "--measures", "nodf,h2prime"}, "vandrel: counts.csv: measures: h2prime is a measure of a web's counts, and a matrix read without them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir dir;
    write(dir / "bees.csv", kMatrix);
    write(dir / "counts.csv", kCounts);  // read without --counts: a 0/1 web
    write(dir / "null.csv", "kept\n");
    std::vector<std::string> args = {"compare", "--seed", "1", "-n", "5", "--null", "null.csv", "--picture", "p.svg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.emplace_back(c.web);
    const auto r = run_vandrel(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "null.csv"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "p.svg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "kept"));
  }
}

// The shards of one call, merged, are the call: its --null file, table
// (CSV and JSON) and picture, byte for byte, for every split and jobs
// count; curveball's chain gives a late shard the replicates it has in the
// whole call.
TEST(CompareNulls, ShardsMergeIntoTheOneCall) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  write(dir / "counts.csv", kCounts);
  const struct {
    std::vector<std::string> args;
    const char* web;
    int shards;
  } cases[] = {
      {{}, "bees.csv", 2},
      {{"--null-model", "curveball"}, "bees.csv", 4},
      {{"--null-model", "assembly,r00,c0,curveball", "--alternative", "greater"}, "bees.csv", 3},
      {{"--null-model", "r2dtable,r0", "--counts"}, "counts.csv", 5},
      {{"--null-model", "curveball", "--measures", "nodf,temperature,modularity"}, "bees.csv", 3},
      {{"--measures", "modularity,nodf_rows,checkerboards"}, "bees.csv", 2},  // the one-null form: the run's summary
      {{"--null-model", "assembly,r2dtable", "--counts", "--measures", "wnodf,dprime,wmodularity"}, "counts.csv", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shards) + " shards " + (c.args.empty() ? "" : c.args[1]));
    TempDir run;
    std::filesystem::copy_file(dir / c.web, run / c.web);
    std::vector<std::string> common = {"compare", "--seed", "13", "-n", "37", "-q"};
    common.insert(common.end(), c.args.begin(), c.args.end());
    auto one = common;
    for (const char* a : {"--null", "one.csv", "--picture", "one.svg", c.web}) one.emplace_back(a);
    const auto whole = run_vandrel(one, {.cwd = run.path()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    auto json = common;
    json.insert(json.end(), {"--json", c.web});
    const auto whole_json = run_vandrel(json, {.cwd = run.path()});
    for (int k = 1; k <= c.shards; ++k) {
      auto part = common;
      for (const std::string& a : {std::string("--shard"), std::to_string(k) + "/" + std::to_string(c.shards),
                                  std::string("-j"), std::to_string(k % 3 + 1), std::string("--null"),
                                  std::string("null.csv"), std::string(c.web)})
        part.push_back(a);
      const auto r = run_vandrel(part, {.cwd = run.path()});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(run / "null.csv"));  // the shards write their parts only
    const auto merged = run_vandrel({"merge", "--compare", "null.csv", "--picture", "null.svg"}, {.cwd = run.path()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_EQ(read_file(run / "null.csv"), read_file(run / "one.csv"));
    EXPECT_EQ(read_file(run / "null.svg"), read_file(run / "one.svg"));
    const auto merged_json = run_vandrel({"merge", "--compare", "null.csv", "--json"}, {.cwd = run.path()});
    ASSERT_EQ(merged_json.status, 0) << merged_json.err;
    EXPECT_EQ(merged_json.out, whole_json.out);
  }
}

TEST(CompareNulls, ShardsOfDifferentCallsOrMissingOnesAreRefused) {
  TempDir dir;
  write(dir / "bees.csv", kMatrix);
  const auto shard = [&](const std::string& k, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"compare", "--seed", "13", "-n", "30", "-q", "--null-model", "r00",
                                     "--shard", k, "--null", "null.csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.emplace_back("bees.csv");
    return run_vandrel(args, {.cwd = dir.path()});
  };
  const auto merge = [&] { return run_vandrel({"merge", "--compare", "null.csv"}, {.cwd = dir.path()}); };
  const auto refused = [](const vandrel::test::ProcessResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  };
  refused(merge(), "no compare shards named like");
  ASSERT_EQ(shard("1/3").status, 0);
  ASSERT_EQ(shard("3/3").status, 0);
  refused(merge(), "shard 2 of 3 is missing");
  ASSERT_EQ(shard("2/3", {"--alternative", "less"}).status, 0);
  refused(merge(), "are shards of different compare calls");
  ASSERT_EQ(shard("2/3", {"--measures", "nodf"}).status, 0);
  refused(merge(), "are shards of compare calls of different measures (--measures)");
  ASSERT_EQ(shard("2/3").status, 0);
  ASSERT_EQ(merge().status, 0);
  write(dir / "null.shard-2-of-3.csv", "null_model,replicate\nr00,11\n");
  refused(merge(), "have different columns");
  EXPECT_EQ(read_file(dir / "null.csv").rfind("null_model,replicate,links,", 0), 0u);  // the earlier merge, kept

  const struct {
    std::vector<std::string> args;
    const char* message;
  } refusals[] = {
      {{"--shard", "2/3", "bees.csv"}, "--shard writes its replicates' null values to --null FILE"},
      {{"--shard", "1/2", "--null", "n.csv", "--picture", "p.svg", "--seed", "1", "bees.csv"}, "--shard draws no picture"},
      {{"--shard", "1/2", "--null", "n.csv", "bees.csv"}, "--shard: the shards of one call draw from one seed"},
      {{"--shard", "4/3", "--null", "n.csv", "--seed", "1", "bees.csv"}, "vandrel: "},
      {{"--shard", "1/40", "--null", "n.csv", "--seed", "1", "-n", "30", "bees.csv"}, "vandrel: "},
  };
  for (const auto& c : refusals) {
    std::vector<std::string> args = {"compare", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_vandrel(args, {.cwd = dir.path()});
    SCOPED_TRACE(c.message);
    refused(r, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "p.svg"));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind("n.", 0), std::string::npos) << e.path();
  }
}

#ifndef _WIN32
// A stop from outside during a standard model ends as a run does: exit
// 128 + the signal, a message naming the model and the last replicate, no
// table, and the --null rows of exactly the replicates done (those of a
// comparison of just that many), no temporary left.
TEST(CompareNulls, StoppedModelKeepsTheRowsDone) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    write(dir / "bees.csv", kMatrix);
    // Once the rows' temporary is made, the chain of replicates is about to start.
    const auto started = [&] {
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(".null.csv.", 0) == 0) return true;
      return false;
    };
    const auto run = vandrel::test::stop_compare(dir.path(),
                                                 {"compare", "--seed", "77", "-n", "5000000", "--null-model", "r0",
                                                  "--null", "null.csv", "-j", "2", "bees.csv"},
                                                 signal, started, std::chrono::milliseconds(200));
    ASSERT_TRUE(run.exited) << "ended by signal " << run.status;
    EXPECT_EQ(run.status, 128 + signal);
    const std::string& said = run.err;
    const std::string stopped = " received: stopped after replicate ";
    const auto at = said.find(stopped);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.find(" of null model r0; no table"), std::string::npos) << said;
    EXPECT_EQ(run.out, "");
    const int last = std::stoi(said.substr(at + stopped.size()));
    ASSERT_GE(last, 1);
    const auto whole = run_vandrel({"compare", "--seed", "77", "-n", std::to_string(last), "--null-model", "r0",
                                    "--null", "whole.csv", "-q", "bees.csv"},
                                   {.cwd = dir.path()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(read_file(dir / "null.csv"), read_file(dir / "whole.csv"));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " left behind";
  }
}
#endif

}  // namespace
