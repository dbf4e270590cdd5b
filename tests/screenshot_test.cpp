// The screenshot tool end to end: it writes the 1x and 2x pictures of a
// situation with the real drawing, and refuses a situation it does not know.
#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"
#include "ui/png.h"

namespace {

std::string screenshotTool() {
  const std::string launcher = LAUNCHER_EXE;
  return launcher.substr(0, launcher.rfind('/') + 1) + "screenshot";
}

// Colour of a physical pixel of a picture as r, g, b.
std::array<int, 3> pixel(SDL_Surface* surface, int x, int y) {
  Uint8 r = 0, g = 0, b = 0, a = 0;
  SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a);
  return {r, g, b};
}

}  // namespace

TEST(Screenshot, WritesBothSizesOfARunningBuild) {
  test::TempDir dir;
  const std::string file = dir / "build.png";
  const test::RunResult run = test::runProgram({screenshotTool(), "build", file});
  ASSERT_EQ(run.status, 0) << run.err;
  struct Case {
    std::string path;
    int w, h, scale;
  } cases[] = {{file, 640, 400, 1}, {dir / "build@2x.png", 1280, 800, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SDL_Surface* picture = loadPng(c.path.c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w, c.w);
    EXPECT_EQ(picture->h, c.h);
    // The progress strip's Cancel button at (564, 337, 56, 16).
    EXPECT_TRUE(test::near(pixel(picture, 566 * c.scale, 339 * c.scale), test::kDanger));
    SDL_DestroySurface(picture);
  }
}

TEST(Screenshot, RefusesAnUnknownSituation) {
  test::TempDir dir;
  const test::RunResult run = test::runProgram({screenshotTool(), "nowhere", dir / "x.png"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("no situation named nowhere"), std::string::npos);
  EXPECT_FALSE(test::fileExists(dir / "x.png"));
}
