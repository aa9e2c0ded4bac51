// The window tests run on Qt's offscreen platform: real widgets and Qt's own
// file dialog, no display needed.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/platform/forms.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);  // made here so that it outlives every test's window
  rxk::platform::Application->Initialize();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
