// Shared set-up of the control-kit tests: one QApplication per test program on Qt's offscreen
// platform (unless a platform was chosen, e.g. xcb under xvfb-run), created before the first test.
#pragma once

#include <QApplication>
#include <QTest>
#include <cstdlib>

#include <gtest/gtest.h>

// The leak checker of the sanitizer build reads this: fontconfig keeps its caches (allocated
// for Qt's font database) until the process ends, which is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace uitest {

inline QApplication* App() {
  static int argc = 1;
  static char name[] = "brivane-ui-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

// Runs pending events (posted events, deferred layouts, timers due now).
inline void Pump(int ms = 0) {
  App()->processEvents();
  if (ms > 0) QTest::qWait(ms);
  App()->processEvents();
}

class UiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { App(); }
};

}  // namespace uitest
