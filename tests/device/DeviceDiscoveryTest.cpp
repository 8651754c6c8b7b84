// The card devices found from sysfs alone, over a tree of the test's own that has what a
// machine with readers plugged in shows: USB serial ports (an Arduino's CDC ACM port, a CH340
// cable), a built-in UART, one that is not there, a virtual terminal, a PS3 adaptor and other
// USB devices, and a parallel port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/DeviceDiscovery.h"
#include "support/FakeSysfs.h"
#include "support/TempDir.h"

namespace {

TEST(DeviceDiscovery, FindsTheReadersAndPortsFromSysfsAlone) {
  testsupport::TempDir dir;
  const testsupport::FakeSysfs sys(dir.Path());
  const std::string bus = testsupport::FakeSysfs::kBus;
  sys.Arduino(0, 2);  // an Arduino Uno on ttyACM0
  // A CH340 cable on ttyUSB0: the tty's device is the usb-serial port below the interface.
  sys.UsbDevice(bus + "/1-3", "1a86", "7523", "", "USB Serial", 1, 5);
  sys.Link(bus + "/1-3/1-3:1.0/ttyUSB0/driver", "bus/usb-serial/drivers/ch341-uart");
  sys.Link(bus + "/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0/device", bus + "/1-3/1-3:1.0/ttyUSB0");
  sys.Link("class/tty/ttyUSB0", bus + "/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0");
  // The machine's UART on ttyS0 and one that is not there (type 0); a virtual terminal.
  for (const char* name : {"ttyS0", "ttyS1"}) {
    const std::string n = name;
    sys.Link("devices/pnp0/00:0" + n.substr(4) + "/tty/" + n + "/device",
             "devices/pnp0/00:0" + n.substr(4));
    sys.Attribute("devices/pnp0/00:0" + n.substr(4) + "/tty/" + n, "type",
                  n == "ttyS0" ? "4" : "0");
    sys.Link("devices/pnp0/00:0" + n.substr(4) + "/driver", "bus/pnp/drivers/serial");
    sys.Link("class/tty/" + n, "devices/pnp0/00:0" + n.substr(4) + "/tty/" + n);
  }
  sys.Link("class/tty/tty0", "devices/virtual/tty/tty0");
  // A PS3 adaptor and a mouse on the bus; a parallel port through ppdev.
  sys.UsbDevice(bus + "/1-4", "054c", "02ea", "Sony", "PS3 memory card adaptor", 1, 7);
  sys.UsbDevice(bus + "/1-5", "046d", "c077", "Logitech", "USB Optical Mouse", 1, 8);
  sys.Dir("class/ppdev/parport0");

  const std::vector<card::FoundDevice> found = card::FindCardDevices(dir.Path());
  std::vector<std::string> lines;
  lines.reserve(found.size());
  for (const card::FoundDevice& f : found)
    lines.push_back(f.device + " | " + card::DescribeDevice(f));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                std::string("memcarduino:/dev/ttyACM0 | USB serial port, USB 2341:0043 Arduino "
                            "(www.arduino.cc) Arduino Uno, driver cdc_acm"),
                "dexdrive:/dev/ttyS0 | serial port, driver serial",
                std::string("memcarduino:/dev/ttyUSB0 | USB serial port, USB 1a86:7523 USB Serial, "
                            "driver ch341-uart"),
                "ps3mca:1:7 | PS3 memory card adaptor, USB 054c:02ea Sony PS3 memory card adaptor",
                "/dev/parport0 | parallel port (an adapter cannot be seen from here)"}));
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].path, "/dev/ttyACM0");
  EXPECT_TRUE(found[3].Reader());
  EXPECT_FALSE(found[4].Reader());
}

TEST(DeviceDiscovery, NoSysfsFindsNothing) {
  testsupport::TempDir dir;
  EXPECT_TRUE(card::FindCardDevices(dir.Path() + "/none").empty());
  EXPECT_TRUE(card::FindCardDevices(dir.Path()).empty());
}

// The only reader, or the reason there is none to take: a parallel port is no reader.
TEST(DeviceDiscovery, OnlyCardReaderOrWhyNot) {
  struct Case {
    const char* name;
    bool arduino, adaptor, parallel;
    const char* device;  // the reader taken, or nullptr
    const char* reason;  // the failure's reason, or ""
  };
  for (const Case& c : {
           Case{"Nothing", false, false, false, nullptr, card::kNoCardReader},
           Case{"ParallelPortOnly", false, false, true, nullptr, card::kNoCardReader},
           Case{"OneReaderBesideAParallelPort", true, false, true, "memcarduino:/dev/ttyACM0", ""},
           Case{"TheAdaptorAlone", false, true, false, "ps3mca:1:7", ""},
           Case{"TwoReaders", true, true, true, nullptr,
                "2 card readers found, name one: memcarduino:/dev/ttyACM0 ps3mca:1:7"},
       }) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const testsupport::FakeSysfs sys(dir.Path());
    if (c.arduino) sys.Arduino(0, 2);
    if (c.adaptor)
      sys.UsbDevice(std::string(testsupport::FakeSysfs::kBus) + "/1-4", "054c", "02ea", "Sony",
                    "PS3 memory card adaptor", 1, 7);
    if (c.parallel) sys.Dir("class/ppdev/parport0");
    const platform::Result<card::FoundDevice> reader = card::OnlyCardReader(dir.Path());
    EXPECT_EQ(reader.has_value(), c.device != nullptr);
    EXPECT_EQ(reader.error(), c.reason);
    if (c.device != nullptr && reader) {
      EXPECT_EQ(reader->device, c.device);
    }
  }
}

}  // namespace
