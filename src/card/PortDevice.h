#pragma once
// Opens the port backend named by the "Device" key of the "Port" section:
//   "direct"            x86 port I/O on the ports of the link settings (ioperm);
//   "/dev/parport0"...  Linux ppdev on that device (any value starting with "/");
//   "virtual:" + path   the virtual card wired to the settings' data port, status port,
//                       busy_bit and ack_bit, with the card image at path.
// Answers nullptr with the reason when the backend cannot be opened: the operating system's own
// text, or "unknown port device". The caller names the device in its message.
#include <memory>
#include <string>

#include "card/LinkSettings.h"
#include "platform/PortIO.h"

namespace card {

inline constexpr const char* kDirectDevice = "direct";
inline constexpr const char* kVirtualPrefix = "virtual:";

std::unique_ptr<platform::PortIO> OpenPortDevice(const std::string& device,
                                                 const TLinkSettings& settings,
                                                 std::string& reason);

}  // namespace card
