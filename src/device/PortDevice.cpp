#include "device/PortDevice.h"

#include <bit>
#include <charconv>

#include "device/PortLink.h"
#include "device/Ps3mcaReader.h"
#include "device/SerialForms.h"
#include "device/SerialReader.h"
#include "device/UniromLink.h"
#include "device/ports/DirectPort.h"
#include "device/ports/PpdevPort.h"
#include "device/virtual/VirtualCard.h"

namespace card {

std::unique_ptr<platform::PortIO> OpenPortDevice(const std::string& device,
                                                 const TLinkSettings& settings,
                                                 std::string& reason) {
  const std::string virtualPrefix = kVirtualPrefix;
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
  if (device.starts_with(virtualPrefix)) {
    const vcard::Wiring wiring{settings.data_io, settings.state_io, settings.busy_bit,
                               settings.ack_bit};
    auto card = std::make_unique<vcard::VirtualCard>(wiring);
    if (!card->Open(device.substr(virtualPrefix.size()), reason)) return nullptr;
    return card;
  }
  reason = "unknown port device";
  return nullptr;
}

namespace {

bool ParseNumber(std::string_view text, unsigned& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool IsCardDeviceForm(std::string_view device) {
  const auto prefixed = [device](std::string_view prefix) {
    return device.size() > prefix.size() && device.starts_with(prefix);
  };
  return device == kDirectDevice || (device.size() > 1 && device.starts_with("/")) ||
         prefixed(kVirtualPrefix) || IsSerialForm(device) || prefixed(kDexDrivePrefix) ||
         device == kPs3mcaDevice || prefixed(std::string(kPs3mcaDevice) + ":");
}

std::unique_ptr<FrameReader> OpenCardDevice(const std::string& device,
                                            const TLinkSettings& settings, std::string& reason) {
  const std::string_view d = device;
  if (d.starts_with(kMemcarduinoPrefix) || d.starts_with(kPs1CardLinkPrefix) ||
      d.starts_with(kUniromPrefix)) {
    SerialForm form;
    if (!ParseSerialForm(d, form, reason)) return nullptr;
    if (form.prefix == kUniromPrefix) {
      reason = UniromWholeCardsOnly();
      return nullptr;
    }
    return OpenMemcarduinoForm(device, form, reason);
  }
  if (d.starts_with(kDexDrivePrefix)) {
    const std::string path(d.substr(std::string_view(kDexDrivePrefix).size()));
    if (path.empty()) {
      reason = "no serial device named";
      return nullptr;
    }
    auto reader = std::make_unique<DexDriveReader>(device);
    if (!reader->Open(path, reason)) return nullptr;
    return reader;
  }
  if (d == kPs3mcaDevice || d.starts_with(std::string(kPs3mcaDevice) + ":")) {
    std::optional<platform::UsbLocation> location;
    if (d != kPs3mcaDevice) {
      const std::string_view where = d.substr(std::string_view(kPs3mcaDevice).size() + 1);
      const std::size_t colon = where.find(':');
      unsigned bus = 0, address = 0;
      if (colon == std::string_view::npos || !ParseNumber(where.substr(0, colon), bus) ||
          !ParseNumber(where.substr(colon + 1), address)) {
        reason = "expected ps3mca:BUS:ADDRESS, the numbers lsusb shows";
        return nullptr;
      }
      location = platform::UsbLocation{static_cast<int>(bus), static_cast<int>(address)};
    }
    auto usb = OpenUsb(location, reason);
    if (!usb) return nullptr;
    auto reader = std::make_unique<Ps3mcaReader>(device, std::move(usb));
    if (!reader->Check(reason)) return nullptr;
    return reader;
  }
  const PortLink::Link link = PortLink::EffectiveLink(settings);
  TLinkSettings wired = settings;
  wired.busy_bit = static_cast<std::uint8_t>(std::countr_zero(link.busyMask));
  wired.ack_bit = static_cast<std::uint8_t>(std::countr_zero(link.ackMask));
  auto port = OpenPortDevice(device, wired, reason);
  if (!port) return nullptr;
  return std::make_unique<PortLink>(std::move(port));
}

}  // namespace card
