// The main of every test program. A test program run by hand behaves as it does under ctest:
// without QT_QPA_PLATFORM it uses Qt's offscreen platform (no display needed; set
// QT_QPA_PLATFORM=xcb to watch the windows), the sanitizers take the leak suppressions of
// tests/lsan.supp and print a stack for undefined behaviour. The window test programs also save
// a screenshot of every window shown when a test first fails, into $MEKORU_TEST_SHOTS. The
// write history of everything a test runs goes into a directory of the test program's own
// (XDG_STATE_HOME), removed when it ends: never into the user's own history.
#include <gtest/gtest.h>

#include <cstdlib>

#include "LsanSuppressions.h"
#include "support/TempDir.h"
#if MEKORU_TEST_WIDGETS
#include "support/FailureShots.h"
#endif

// Read by the sanitizer runtimes at start-up (programs built without them never call these);
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still apply on top.
// NOLINTBEGIN(bugprone-reserved-identifier): the names the runtimes look for
extern "C" const char* __lsan_default_suppressions() { return testsupport::kLsanSuppressions; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// NOLINTEND(bugprone-reserved-identifier)

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  const testsupport::TempDir state;
  ::setenv("XDG_STATE_HOME", state.Path().c_str(), /*overwrite=*/1);
  testing::InitGoogleTest(&argc, argv);
#if MEKORU_TEST_WIDGETS
  testsupport::SaveShotsOnFailure();
#endif
  return RUN_ALL_TESTS();
}
