// The application title from Windows paths: a backslash separates folders
// too, and a drive letter is part of the path, not of the name.
#include <gtest/gtest.h>

#include "app/platform/form_rules.h"

namespace rxk::platform {
namespace {

TEST(ApplicationTitleOnWindows, TakesTheNameAfterTheLastSlashOrBackslash) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\Program Files\\rxk\\rxk.exe", "rxk"}, {"C:\\Tools\\RXK.EXE", "Rxk"},
      {"Z:\\a.b\\Tool.v2.exe", "Tool"},           {"C:/mixed\\dir/RxK.exe", "Rxk"},
      {"\\\\server\\share\\rxk.exe", "rxk"},
  };
  for (const auto& c : cases) EXPECT_EQ(applicationTitle(c.path), c.title) << c.path;
}

}  // namespace
}  // namespace rxk::platform
