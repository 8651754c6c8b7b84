#include "device/PortDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "device/virtual/CardImageFile.h"
#include "device/virtual/VirtualCard.h"
#include "support/TempDir.h"

namespace {

TEST(OpenPortDevice, NamesThatAreNoBackend) {
  for (const std::string device : {"", "Direct", "direct ", "parport0", "dev/parport0", "virtual",
                                   "Virtual:/tmp/card.mcr", "lpt1"}) {
    SCOPED_TRACE(device);
    std::string reason;
    EXPECT_EQ(card::OpenPortDevice(device, card::TLinkSettings{}, reason), nullptr);
    EXPECT_EQ(reason, "unknown port device");
  }
}

TEST(OpenPortDevice, FailuresGiveTheSystemReason) {
  testsupport::TempDir dir;
  struct Case {
    std::string device;
    std::string reason;
  };
  const Case cases[] = {
      {"/dev/parport99", std::strerror(ENOENT)},
      {"virtual:" + dir.File("missing.mcr"), std::strerror(ENOENT)},
      {"virtual:", std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    std::string reason;
    EXPECT_EQ(card::OpenPortDevice(c.device, card::TLinkSettings{}, reason), nullptr);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(OpenPortDevice, VirtualCardIsWiredToTheLinkSettings) {
  testsupport::TempDir dir;
  const std::string image = dir.File("card.mcr");
  std::ofstream(image, std::ios::binary) << std::string(vcard::kRawImageSize, '\0');
  card::TLinkSettings settings;
  settings.data_io = 0x278;
  settings.state_io = 0x27C;
  settings.busy_bit = 3;
  settings.ack_bit = 1;
  std::string reason;
  auto port = card::OpenPortDevice("virtual:" + image, settings, reason);
  ASSERT_NE(port, nullptr) << reason;
  auto* card = dynamic_cast<vcard::VirtualCard*>(port.get());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->ImagePath(), image);
  // Unselected: only the acknowledge bit (released) is set on the status port.
  EXPECT_EQ(port->In16(0x27C), 1u << 1);
  EXPECT_EQ(port->In16(0x379), 0xFF);  // not a port of this wiring
}

}  // namespace
