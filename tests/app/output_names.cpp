// File names of each format and naming scheme, and back to the replicate.

#include "vandrel/files/output_names.hpp"

#include <gtest/gtest.h>

using vandrel::Compression;
using vandrel::Format;
using vandrel::NameScheme;
using vandrel::OutputNames;

TEST(OutputNames, NamesOfEachFormatSchemeAndCompression) {
  const struct {
    Format f;
    Compression c;
    NameScheme s;
    // The highest replicate of the run. In the padded scheme its digits set the width: 1000 makes
    // replicate 1 "0001", while 9 leaves 9 as it is.
    std::int32_t last;
    // 0 derives the width from `last`; another value replaces it, so 5 turns 42 into "00042"
    // although 100 has only three digits.
    int width;
    std::int32_t r;
    const char* name;
  } cases[] = {
      {Format::edges, Compression::none, NameScheme::brackets, 100, 0, 7, "matrix[7].txt"},  // today's name
      {Format::edges, Compression::gz, NameScheme::brackets, 100, 0, 100, "matrix[100].txt.gz"},
      {Format::edges, Compression::zst, NameScheme::padded, 1000, 0, 1, "matrix_0001.txt.zst"},
      {Format::edges, Compression::none, NameScheme::padded, 100, 0, 100, "matrix_100.txt"},
      {Format::edges, Compression::none, NameScheme::padded, 9, 0, 9, "matrix_9.txt"},
      {Format::edges, Compression::none, NameScheme::padded, 10, 0, 3, "matrix_03.txt"},
      {Format::edges, Compression::none, NameScheme::padded, 100, 5, 42, "matrix_00042.txt"},  // a width given
      {Format::matrix, Compression::none, NameScheme::brackets, 100, 0, 3, "matrix[3].csv"},
      {Format::matrix, Compression::zst, NameScheme::padded, 250, 0, 3, "matrix_003.csv.zst"},
  };
  for (const auto& c : cases) {
    const OutputNames names = OutputNames::make(c.f, c.c, c.s, c.last, c.width);
    EXPECT_EQ(names.replicate_file(c.r), c.name);
    // The same row is checked in both directions, so a change to how names are built must be
    // matched in how they are read.
    EXPECT_EQ(names.replicate_of(c.name), c.r) << c.name;
  }
}

TEST(OutputNames, OnlyTheRunsOwnNamesMapBack) {
  const OutputNames brackets = OutputNames::make(Format::edges, Compression::none, NameScheme::brackets, 100);
  const OutputNames padded = OutputNames::make(Format::edges, Compression::gz, NameScheme::padded, 100);
  // Reading the digits is not enough: 07 and +7 both mean 7, yet replicate 7 is written as
  // "matrix[7].txt". The last name holds a number too large for 32 bits.
  for (const char* other : {"matrix[0].txt", "matrix[07].txt", "matrix[+7].txt", "matrix[7].txt.gz", "matrix[].txt",
                            "matrix[7].csv", ".matrix[7].txt.partial", "matrix_007.txt", "matrix[99999999999].txt"})
    EXPECT_FALSE(brackets.replicate_of(other)) << other;
  // The run's width is 3, so 07 is too short and 0007 too long; the other two have the wrong
  // suffix or scheme.
  for (const char* other : {"matrix_07.txt.gz", "matrix_007.txt", "matrix_0007.txt.gz", "matrix[7].txt.gz"})
    EXPECT_FALSE(padded.replicate_of(other)) << other;
  // A replicate past the padded width keeps all its digits and maps back.
  EXPECT_EQ(padded.replicate_file(1234), "matrix_1234.txt.gz");
  EXPECT_EQ(padded.replicate_of("matrix_1234.txt.gz"), 1234);
}

TEST(OutputNames, TheCsvTableOfARangeCarriesTheRange) {
  const OutputNames b = OutputNames::make(Format::csv, Compression::none, NameScheme::brackets, 100);
  // The csv format puts a whole range into one table, so its file is named by range.
  EXPECT_FALSE(b.per_replicate());
  // The last argument decides, not the numbers: 1 to 100 gives the plain name with true and
  // "links[1-100].csv" with false.
  EXPECT_EQ(b.range_file(1, 100, true), "links.csv");
  EXPECT_EQ(b.range_file(1, 100, false), "links[1-100].csv");  // -n 1-100: a shard, named as one
  EXPECT_EQ(b.range_file(51, 100, false), "links[51-100].csv");
  const OutputNames p = OutputNames::make(Format::csv, Compression::zst, NameScheme::padded, 100);
  EXPECT_EQ(p.range_file(1, 100, true), "links.csv.zst");
  // Both ends are padded to the width of 100, so 51 becomes 051.
  EXPECT_EQ(p.range_file(51, 100, false), "links_051-100.csv.zst");
  // The stem has neither format nor compression suffix, and it is available even though this
  // format writes no file per replicate.
  EXPECT_EQ(p.replicate_stem(5), "matrix_005");
}
