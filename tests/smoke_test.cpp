// The build links and the test support works.
#include <gtest/gtest.h>

#include <cstring>

#include "tasks/process.h"
#include "tests/support.h"

TEST(Smoke, WrapperIsExact) { EXPECT_EQ(std::strlen(kBuildWrapper), 182u); }

TEST(Smoke, TempDirAndFiles) {
  test::TempDir dir;
  test::writeFile(dir / "a/b.txt", "x");
  EXPECT_EQ(test::readFile(dir / "a/b.txt"), "x");
  EXPECT_EQ(test::runProgram({"/bin/sh", "-c", "echo hi; exit 3"}).status, 3);
}
