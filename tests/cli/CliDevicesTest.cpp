// mekoru-cli devices, --device auto and config get / set, over a sysfs tree and settings
// directories of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Cli.h"
#include "core/SettingsFile.h"
#include "platform/AppPaths.h"
#include "platform/ProfileFile.h"
#include "support/FakeSysfs.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using clitest::Lines;
namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A machine with an Arduino on ttyACM0, a PS3 adaptor and a parallel port.
struct Machine {
  Fixture run;
  testsupport::FakeSysfs sys{run.File("sys")};
  Machine() {
    sys.Arduino(0, 2);
    sys.UsbDevice(testsupport::FakeSysfs::kBus + "/1-4", "054c", "02ea", "Sony", "", 1, 7);
    sys.Dir("class/ppdev/parport0");
    run.env.sysRoot = sys.Root();
  }
};

TEST(CliDevices, ListsWhatSysfsShowsWithTheDeviceStrings) {
  Machine m;
  const clitest::Result r = m.run({"devices"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r;
  EXPECT_TRUE(lines[0].starts_with("memcarduino:/dev/ttyACM0 ")) << lines[0];
  EXPECT_NE(lines[0].find("USB 2341:0043 Arduino (www.arduino.cc) Arduino Uno, driver cdc_acm"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("ps3mca:1:7 ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("/dev/parport0 ")) << lines[2];
  EXPECT_EQ(r.err, "");

  Fixture none;
  none.env.sysRoot = none.File("no-sys");
  const clitest::Result nothing = none({"devices"});
  EXPECT_EQ(nothing.status, cli::kExitFailed);
  EXPECT_EQ(Lines(nothing.err),
            (std::vector<std::string>{"mekoru-cli: devices: no serial port, PS3 memory card "
                                      "adaptor or parallel port found"}));
}

// --probe opens each reader and says what answered, or why nothing did; a parallel port is
// not greeted.
TEST(CliDevices, ProbeSaysWhyAReaderDidNotAnswer) {
  Machine m;
  m.sys.Arduino(9, 3);  // /dev/ttyACM9: no such device here
  const clitest::Result r = m.run({"devices", "--probe"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 8u) << r;
  EXPECT_TRUE(lines[2].starts_with("memcarduino:/dev/ttyACM9")) << lines[2];
  EXPECT_EQ(lines[3], "    no reader: No such file or directory") << r;
  EXPECT_EQ(lines[7], "    not probed: an adapter on a parallel port cannot be greeted") << r;
  EXPECT_EQ(m.run({"list", "x.mcr", "--probe"}).status, cli::kExitUsage);
}

// --device auto takes the only reader found; none, or several, is refused with what was found.
TEST(CliDevices, AutoTakesTheOnlyReader) {
  Machine m;
  fs::remove_all(m.run.File("sys/bus/usb/devices"));  // the adaptor goes: the Arduino is left
  const clitest::Result one = m.run({"list", "card", "--device", "auto"});
  EXPECT_EQ(one.status,
            cli::kExitUnreadable);  // it is not here to answer, but it was the one taken
  EXPECT_TRUE(HasLine(one.err,
                      "mekoru-cli: list: the memory card on memcarduino:/dev/ttyACM0 "
                      "could not be read"))
      << one;
  m.sys.Arduino(1, 3);
  const clitest::Result two = m.run({"list", "card", "--device", "auto"});
  EXPECT_EQ(two.status, cli::kExitFailed);
  EXPECT_EQ(Lines(two.err), (std::vector<std::string>{
                                "mekoru-cli: list: --device auto: 2 card readers found, "
                                "name one: memcarduino:/dev/ttyACM0 memcarduino:/dev/ttyACM1"}));
  Fixture none;
  none.env.sysRoot = none.File("no-sys");
  const clitest::Result nothing = none({"list", "card", "--device", "auto"});
  EXPECT_EQ(Lines(nothing.err),
            (std::vector<std::string>{"mekoru-cli: list: --device auto: no card reader found "
                                      "(mekoru-cli devices lists what there is)"}));
}

// config set writes the device into the user's own settings file, the one the window then
// reads (nothing lies beside the program); config get answers it; a file beside the program,
// read first, is named.
TEST(CliConfig, SetKeepsTheDeviceInTheUsersOwnSettingsFile) {
  Fixture run;
  run.env.paths = {run.File("program"), run.File("config"), run.File("home"), run.File("here")};
  for (const char* dir : {"program", "home", "here"}) fs::create_directory(run.File(dir));
  run.env.settingsPath.clear();  // the file the window finds
  const auto cli = [&run](const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = cli::RunCli(args, out, err, run.env);
    return clitest::Result{status, out.str(), err.str()};
  };
  const std::string userFile = run.File("config") + "/mekoru/Mekoru.ini";

  EXPECT_EQ(cli({"config", "get", "device"}).out, "/dev/parport0\n");
  const clitest::Result set = cli({"config", "set", "device", "memcarduino:/dev/ttyACM0"});
  ASSERT_EQ(set.status, cli::kExitOk) << set;
  EXPECT_EQ(set.out, "device=memcarduino:/dev/ttyACM0 written to " + userFile + "\n");
  EXPECT_EQ(set.err, "");
  EXPECT_EQ(platform::SettingsFileForReading(run.env.paths), userFile);  // the window's rule
  EXPECT_EQ(platform::ProfileFile(userFile).ReadString("Port", "Device", ""),
            "memcarduino:/dev/ttyACM0");
  // The new file is whole and of this version: the window reads it without its version notice.
  core::SettingsValues written;
  ASSERT_EQ(core::ReadSettings(platform::ProfileFile(userFile).Load(), written), std::nullopt);
  EXPECT_EQ(written.version, core::kSettingsVersion);
  EXPECT_EQ(platform::ProfileFile(userFile).ReadString("Mem Inf", "data_io", ""), "$0378");
  EXPECT_EQ(cli({"config", "get", "device"}).out, "memcarduino:/dev/ttyACM0\n");
  EXPECT_EQ(cli({"config", "get"}).out, "device=memcarduino:/dev/ttyACM0\n");

  WriteText(run.File("program/Mekoru.ini"), "[Port]\nDevice=/dev/parport1\n");
  const clitest::Result shadowed = cli({"config", "set", "device", "ps3mca"});
  EXPECT_EQ(shadowed.status, cli::kExitOk);
  EXPECT_EQ(Lines(shadowed.err),
            (std::vector<std::string>{"mekoru-cli: config: " + run.File("program/Mekoru.ini") +
                                      " is read before it and says device=/dev/parport1"}));

  struct Refused {
    std::vector<std::string> args;
    int status;
  } const refused[] = {
      {{"config", "get", "colour"}, cli::kExitFailed},
      {{"config", "set", "device", "auto"}, cli::kExitFailed},
      {{"config", "set", "device"}, cli::kExitFailed},
      {{"config", "set", "device", "bogus:x"}, cli::kExitUsage},
      {{"config", "reset"}, cli::kExitFailed},
      {{"config"}, cli::kExitUsage},
  };
  for (const Refused& r : refused) {
    const clitest::Result got = cli(r.args);
    EXPECT_EQ(got.status, r.status) << got;
    EXPECT_NE(got.err, "") << got;
  }
  // Nothing refused was kept.
  EXPECT_EQ(platform::ProfileFile(userFile).ReadString("Port", "Device", ""), "ps3mca");
}

}  // namespace
