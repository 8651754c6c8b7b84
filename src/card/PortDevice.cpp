#include "card/PortDevice.h"

#include "platform/DirectPort.h"
#include "platform/PpdevPort.h"
#include "vcard/VirtualCard.h"

namespace card {

std::unique_ptr<platform::PortIO> OpenPortDevice(const std::string& device,
                                                 const TLinkSettings& settings,
                                                 std::string& reason) {
  const std::string virtual_prefix = kVirtualPrefix;
  if (device == kDirectDevice) {
    auto port = std::make_unique<platform::DirectPort>();
    if (!port->Open(settings.data_io, settings.state_io, reason)) return nullptr;
    return port;
  }
  if (device.starts_with("/")) {
    auto port = std::make_unique<platform::PpdevPort>();
    if (!port->Open(device, settings.data_io, settings.state_io, reason)) return nullptr;
    return port;
  }
  if (device.starts_with(virtual_prefix)) {
    const vcard::TWiring wiring{settings.data_io, settings.state_io, settings.busy_bit,
                                settings.ack_bit};
    auto card = std::make_unique<vcard::VirtualCard>(wiring);
    if (!card->Open(device.substr(virtual_prefix.size()), reason)) return nullptr;
    return card;
  }
  reason = "unknown port device";
  return nullptr;
}

}  // namespace card
