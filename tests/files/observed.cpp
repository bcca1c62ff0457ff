// Reading observed networks: the three formats, how the format is told,
// and what is refused.

#include "vandrel/files/observed.hpp"

#include <gtest/gtest.h>

#include "vandrel/analysis/measures.hpp"

namespace {

using vandrel::analysis::EdgeListError;
using vandrel::analysis::ObservedFormat;
using vandrel::analysis::ReadOptions;
using vandrel::analysis::read_observed_text;

// One small web, three bees on four plants (the last plant unvisited in
// the pairs, so the pairs have one supplier fewer):
//            clover daisy thistle heather
//   Apis        1     1      0       0
//   Bombus      1     0      1       0
//   "Osmia, sp" 0     0      1       0
struct Form {
  // Names the form in the trace of a failed check.
  const char* name;
  const char* text;
  // Sizes are given for the edge list alone. It needs A = 4 from here, since supplier 7, heather,
  // has no link and the text would give only 3.
  ReadOptions options;
  // What the reader must find from the content; no form sets the format in its options.
  ObservedFormat format;
};

// The tests below pick forms 1 and 3 by index, so the order matters. In the weighted matrix each
// non-zero cell, 0.5 and -1 included, is one link, and 0.0 is none. Where tabs separate the
// fields, the comma in "Osmia, sp" needs no quotes.
const Form kForms[] = {
    {"edge list", "P  A\n1   4\n1   5\n2   4\n2   6\n3   6\n", {.P = 3, .A = 4}, ObservedFormat::edge_list},
    {"write.csv matrix",
     "\"\",\"clover\",\"daisy\",\"thistle\",\"heather\"\n\"Apis\",1,1,0,0\n\"Bombus\",1,0,1,0\n"
     "\"Osmia, sp\",0,0,1,0\n",
     {},
     ObservedFormat::matrix},
    {"write.table matrix, tabs, CR LF, no corner, weights",
     "clover\tdaisy\tthistle\theather\r\nApis\t3\t0.5\t0\t0\r\nBombus\t1e+02\t0\t-1\t0\r\nOsmia, sp\t0\t0.0\t2\t0\r\n",
     {},
     ObservedFormat::matrix},
    {"pairs with a header, a byte-order mark and a repeated link",
     "\xEF\xBB\xBF" "bee,plant\nApis,clover\nApis,daisy\nBombus,clover\nBombus,thistle\n\"Osmia, sp\",thistle\n"
     "Apis,clover\n\n",
     {},
     ObservedFormat::pairs},
    {"pairs, tabs, no header", "Apis\tclover\nApis\tdaisy\nBombus\tclover\nBombus\tthistle\nOsmia, sp\tthistle",
     {},
     ObservedFormat::pairs},
};

TEST(ReadObserved, EachFormatGivesTheSameNetwork) {
  // The quoted matrix is the reference because it holds all names, heather's too.
  const auto reference = read_observed_text(kForms[1].text, "web.csv");
  EXPECT_EQ(reference.customers, (std::vector<std::string>{"Apis", "Bombus", "Osmia, sp"}));
  EXPECT_EQ(reference.suppliers, (std::vector<std::string>{"clover", "daisy", "thistle", "heather"}));
  // Apis and Bombus have two links each and Osmia one, so the offsets are 0, 2, 4 and 5.
  EXPECT_EQ(reference.network.offsets, (std::vector<std::int64_t>{0, 2, 4, 5}));
  // Suppliers are numbered after the three customers: clover is 4, daisy 5, thistle 6 and heather
  // 7.
  EXPECT_EQ(reference.network.partners, (std::vector<std::int32_t>{4, 5, 4, 6, 6}));
  const auto expected = vandrel::analysis::measure(reference.network.view());

  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const auto o = read_observed_text(form.text, "web", form.options);
    EXPECT_EQ(o.format, form.format);
    auto m = vandrel::analysis::measure(o.network.view());
    if (form.format == ObservedFormat::pairs) {
      // Heather, never visited, is not in the pairs: one supplier fewer.
      EXPECT_EQ(o.network.A, 3);
      EXPECT_EQ(o.suppliers, (std::vector<std::string>{"clover", "daisy", "thistle"}));
      EXPECT_EQ(o.customers, reference.customers);
      // Distinct pairs are five in each form, as the repeated link adds none.
      EXPECT_EQ(m.distinct_pairs, expected.distinct_pairs);
      // Only one of the two pair forms has a header line, and its text tells which.
      EXPECT_EQ(o.header, std::string(form.text).find("bee,plant") != std::string::npos);
      // The checks below do not suit pairs: they have a supplier fewer, and one form has a sixth
      // link, so offsets and measures differ from the reference.
      continue;
    }
    EXPECT_EQ(o.network.offsets, reference.network.offsets);
    EXPECT_EQ(o.network.partners, reference.network.partners);
    // Both rows get the same name, so they can differ only in the measures.
    EXPECT_EQ(vandrel::analysis::csv_row("x", m), vandrel::analysis::csv_row("x", expected));
    // An edge list holds no names; the node numbers, as text, serve as labels.
    if (form.format == ObservedFormat::edge_list)
      EXPECT_EQ(o.suppliers, (std::vector<std::string>{"4", "5", "6", "7"}));
    else
      EXPECT_EQ(o.customers, reference.customers);
  }
  // The repeated pair is kept as a repeated link.
  const auto pairs = read_observed_text(kForms[3].text, "web");
  // Apis,clover stands on the first and the last link line: six links on five pairs.
  EXPECT_EQ(vandrel::analysis::measure(pairs.network.view()).repeated_links, 1);
}

TEST(ReadObserved, HeaderOfPairsAndExplicitFormats) {
  // Without a header line decided by content: "a,b" names no node, "x,y"
  // is a link since x is used again.
  EXPECT_TRUE(read_observed_text("from,to\nx,y\nx,z\n", "f").header);
  // Here x starts both lines, so the first is taken as a link.
  EXPECT_FALSE(read_observed_text("x,y\nx,z\n", "f").header);
  EXPECT_FALSE(read_observed_text("x,y\n", "f").header);  // a single line is a link
  // With the header denied, "from,to" becomes a link like the other line, which makes two.
  EXPECT_EQ(read_observed_text("from,to\nx,y\n", "f", {.header = false}).network.view().links(), 2);
  // With a header demanded, "x,y" is dropped although its content looks like a link, and one is
  // left.
  EXPECT_EQ(read_observed_text("x,y\nx,z\n", "f", {.header = true}).network.view().links(), 1);

  // --format overrides the content: three-field lines as pairs are ragged,
  // and a matrix of two columns whose header has a corner.
  EXPECT_EQ(read_observed_text(",s\np,1\nq,0\n", "f").format, ObservedFormat::matrix);
  // The corner "c" is not empty here, so the format is given. The corner is no supplier, which
  // leaves "s" alone and A = 1.
  EXPECT_EQ(read_observed_text("c,s\np,1\nq,0\n", "f", {.format = ObservedFormat::matrix}).network.A, 1);
  EXPECT_THROW(read_observed_text("a,b,c\n", "f", {.format = ObservedFormat::pairs}), EdgeListError);
}

TEST(ReadObserved, BadInputNamesTheLine) {
  // A name given twice is reported where it comes the second time, with both places in brackets.
  // An empty cell is refused and not read as 0. The edge list without sizes is refused with no
  // line number, as no single line is at fault.
  const struct {
    const char* text;
    ReadOptions options;
    const char* message;
  } cases[] = {
      {",a,b\np,1,0\nq,1\n", {}, "m.csv:3: expected 3 fields (a row name and 2 cells), found 2"},
      {",a,b\np,1,0\nq,1,yes\n", {}, "m.csv:3: cell 'yes' (row 'q', column 'b') is not a number"},
      {",a,b\np,1,NA\n", {}, "m.csv:2: cell 'NA' (row 'p', column 'b') is not a number"},
      {",a,b\np,1,\n", {}, "m.csv:2: cell '' (row 'p', column 'b') is not a number"},
      {",a,b,a\np,1,0,1\n", {}, "m.csv:1: column name 'a' appears twice (columns 1 and 3)"},
      {",a,b\np,1,0\nq,0,1\np,1,1\n", {}, "m.csv:4: row name 'p' appears twice (lines 2 and 4)"},
      {"\"\"\n\"p\"\n", {}, "m.csv:1: the header names no supplier column"},
      {"x,y\nx,y,z\n", {.format = ObservedFormat::pairs}, "m.csv:2: expected 2 fields (customer, supplier), found 3"},
      {"x,y\n,z\n", {}, "m.csv:2: empty customer label"},
      {"x,y\n\nx,z\n", {}, "m.csv:2: blank line followed by more lines"},
      {"x,\"y\nx,z\n", {}, "m.csv:1: unclosed double quote"},
      {"x,\"y\"z\n", {}, "m.csv:1: text after the closing quote of field 2"},
      {"", {}, "m.csv:1: empty file"},
      {"lonely\n", {}, "m.csv:1: cannot tell the format"},
      {"P  A\n1   4\n", {}, "m.csv: a vandrel edge list (header line \"P  A\") carries no sizes"},
      {"P  A\n1   2\n", {.P = 2}, "m.csv:2: supplier number 2 is not above P = 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_observed_text(c.text, "m.csv", c.options);
      ADD_FAILURE() << "accepted";
    } catch (const EdgeListError& e) {
      // The message must begin with the expected text; what follows it is left open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(ReadObserved, FileThatCannotBeOpened) {
  try {
    vandrel::analysis::read_observed("/nonexistent/web.csv");
    ADD_FAILURE() << "accepted";
  } catch (const EdgeListError& e) {
    // No line number stands between the path and the problem, since no line was read.
    EXPECT_EQ(std::string(e.what()).rfind("/nonexistent/web.csv: cannot open", 0), 0u) << e.what();
  }
}

}  // namespace
