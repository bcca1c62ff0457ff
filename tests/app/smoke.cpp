/*
 * Runs vandrel without arguments on one input line, expecting status 0.
 */
#include <gtest/gtest.h>

#include "process.hpp"

TEST(Smoke, ProgramStarts) {
  const auto r = vandrel::test::run_vandrel({}, {.input = std::string("0 0 0\n")});
  EXPECT_EQ(r.status, 0);
}
