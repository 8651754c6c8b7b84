#pragma once
// The PlayStation 3 memory card adaptor (USB 054c:02ea) as a frame reader. The adaptor passes
// the card's own bus exchange through: a packet 0xAA 0x42 LEN(16 bits, low byte first) followed
// by the LEN bytes the host sends on the card bus (0x81 'R' ... for a read, 0x81 'W' ... for a
// write) answers 0x55 0x5A LEN and the LEN bytes the card answered. The card's answers are then
// judged step by step exactly as over the parallel port (ID1, ID2, CMD, DH, add_h, add_l, XOR,
// EF when reading; ID1, ID2, ES1, ES2, EF when writing). 0xAA 0x40 asks what card is in it:
// 0x55 0x01 is a PlayStation card.
//
// A transport that fails gives "(" + device + ": " + reason + ")"; one that has gone away (the
// adaptor unplugged) makes LastTransferRan() false.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/FrameReader.h"
#include "device/ports/UsbTransport.h"

namespace card {

class Ps3mcaReader final : public FrameReader {
 public:
  static constexpr std::uint16_t kVendor = 0x054C;
  static constexpr std::uint16_t kProduct = 0x02EA;
  static constexpr std::uint8_t kOutEndpoint = 0x02;
  static constexpr std::uint8_t kInEndpoint = 0x81;
  static constexpr unsigned kTimeoutMs = 1000;

  Ps3mcaReader(std::string device, std::unique_ptr<platform::UsbTransport> transport)
      : device_(std::move(device)), usb_(std::move(transport)) {}

  // Asks the adaptor which card it holds; false with the reason unless a PlayStation card.
  bool Check(std::string& reason);

  TMem_data ReadFrame(std::uint8_t block, std::uint8_t frame,
                      const TLinkSettings& settings) override;
  TMem_data WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source,
                       const TLinkSettings& settings) override;
  bool LastTransferRan() const override { return ran_; }

 private:
  // Sends a command's bus bytes (device/CardBus.h) in a pass-through packet and receives the
  // card's answers into answers (same length); false with r failed when the adaptor did not
  // answer as it should.
  bool Exchange(const std::vector<std::uint8_t>& command, std::vector<std::uint8_t>& answers,
                TMem_data& r);

  std::string device_;
  std::unique_ptr<platform::UsbTransport> usb_;
  bool ran_ = false;
};

// Opens the transport of a PS3 adaptor; tests put a fake in place of libusb with SetUsbOpener.
using UsbOpener = std::function<std::unique_ptr<platform::UsbTransport>(
    const std::optional<platform::UsbLocation>& location, std::string& reason)>;
// Replaces the opener (an empty one restores libusb); answers the one it replaced.
UsbOpener SetUsbOpener(UsbOpener opener);
std::unique_ptr<platform::UsbTransport> OpenUsb(
    const std::optional<platform::UsbLocation>& location, std::string& reason);

}  // namespace card
