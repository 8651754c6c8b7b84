#pragma once
// Screenshots of a failing window test. At a test's first failed check, every window shown then
// (the main window, an open dialog or message box) is saved as
//   $MEKORU_TEST_SHOTS/<Suite>.<Test>-<n>-<class>.png   (gui::Tmko_m as gui.Tmko_m)
// and its path printed after the failure. Nothing is saved while MEKORU_TEST_SHOTS is unset or
// empty; ctest sets it to <build>/test-shots.
#include <string>
#include <vector>

namespace testsupport {

// Saves every visible top-level widget as <dir>/<name>-<n>-<class>.png and answers the paths.
// Nothing without an application object or off the application's thread.
std::vector<std::string> SaveWindowShots(const std::string& dir, const std::string& name);

// Installs the test listener that calls SaveWindowShots at a test's first failure.
void SaveShotsOnFailure();

}  // namespace testsupport
