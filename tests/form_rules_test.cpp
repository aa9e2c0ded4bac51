/*
 * Checks three pure functions against tables of literal inputs and expected results, so a changed
 * rule shows up as a named row.
 */
#include "app/platform/form_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace rxk::platform {
namespace {

struct TextCase {
  const char* message;
  const char* shown;
};

TEST(ErrorBoxText, AddsAFullStopUnlessTheTextEndsAtOrBelowFullStop) {
  // The last byte must be compared as unsigned: as a signed char, 0xA9 would be negative, sort
  // below '.', and get no full stop.
  const TextCase cases[] = {
      {"File not found", "File not found."},
      {"Read beyond end of file", "Read beyond end of file."},
      {"I/O error 131", "I/O error 131."},  // '1' lies above '.'
      {"Done.", "Done."},
      {"(3)", "(3)"},      // ')' lies below '.'
      {"over-", "over-"},  // '-' lies below '.'
      {"a/b", "a/b."},     // '/' lies just above '.'
      {"trailing ", "trailing "},
      {"ends in \xC3\xA9", "ends in \xC3\xA9."},  // bytes above 127 are above '.'
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message;
}

struct TitleCase {
  const char* path;
  const char* title;
};

TEST(ApplicationTitle, IsTheFileNameCutBeforeItsFirstDotWithTheRestInLowerCase) {
  // The folder goes before the dot is sought, or "/a.b/Tool.v2.exe" would be cut inside "a.b". The
  // first letter keeps its case.
  const TitleCase cases[] = {
      {"/usr/bin/rxk", "rxk"},
      {"rxk", "rxk"},
      {"/opt/RXK.EXE", "Rxk"},
      {"/opt/Project1.exe", "Project1"},
      {"/a.b/Tool.v2.exe", "Tool"},
      {"/opt/.hidden", ""},
      {"/home/me/RXK_Window", "Rxk_window"},
  };
  for (const TitleCase& c : cases) EXPECT_EQ(applicationTitle(c.path), c.title) << c.path;
}

TEST(AutoSizeClientArea, ReachesTheFurthestRightAndBottomEdges) {
  const std::vector<TBounds> window{{0, 0, 153, 201}, {160, 8, 97, 25}, {160, 48, 97, 25}};
  // Width comes from the second and third boxes (160 + 97 = 257), height from the first (0 + 201).
  EXPECT_EQ(autoSizeClientArea(window), (TClientSize{257, 201}));
  EXPECT_EQ(autoSizeClientArea({}), (TClientSize{0, 0}));
}

}  // namespace
}  // namespace rxk::platform
