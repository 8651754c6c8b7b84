#include "device/Ps3mcaReader.h"

#include <algorithm>
#include <vector>

#include "device/CardBus.h"

namespace card {

namespace {

constexpr std::uint8_t kCommand = 0xAA;
constexpr std::uint8_t kPassThrough = 0x42;
constexpr std::uint8_t kCardType = 0x40;
constexpr std::uint8_t kAnswer = 0x55;
constexpr std::uint8_t kAnswerOk = 0x5A;
constexpr std::uint8_t kPlayStationCard = 0x01;
constexpr std::uint8_t kPlayStation2Card = 0x02;
constexpr std::size_t kHeader = 4;  // command, kind, length low, length high

UsbOpener& Opener() {
  static UsbOpener opener;
  return opener;
}

}  // namespace

UsbOpener SetUsbOpener(UsbOpener opener) {
  UsbOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

std::unique_ptr<platform::UsbTransport> OpenUsb(
    const std::optional<platform::UsbLocation>& location, std::string& reason) {
  if (Opener()) return Opener()(location, reason);
  return platform::OpenLibusbTransport(Ps3mcaReader::kVendor, Ps3mcaReader::kProduct, location,
                                       Ps3mcaReader::kOutEndpoint, Ps3mcaReader::kInEndpoint,
                                       Ps3mcaReader::kTimeoutMs, reason);
}

bool Ps3mcaReader::Check(std::string& reason) {
  const std::uint8_t ask[2] = {kCommand, kCardType};
  std::uint8_t answer[64] = {};
  std::size_t got = 0;
  if (!usb_->Send(ask, sizeof ask, reason) || !usb_->Receive(answer, sizeof answer, got, reason))
    return false;
  if (got >= 2 && answer[0] == kAnswer && answer[1] == kPlayStationCard) {
    ran_ = true;
    return true;
  }
  if (got >= 2 && answer[0] == kAnswer && answer[1] == kPlayStation2Card)
    reason = "the card in the adaptor is a PlayStation 2 card";
  else if (got >= 1 && answer[0] == kAnswer)
    reason = "no PlayStation memory card in the adaptor";
  else
    reason = "the adaptor answered " + (got ? HexBytes(answer, got) : std::string("nothing"));
  return false;
}

bool Ps3mcaReader::Exchange(const std::vector<std::uint8_t>& command,
                            std::vector<std::uint8_t>& answers, TMem_data& r) {
  std::vector<std::uint8_t> packet(kHeader + command.size());
  packet[0] = kCommand;
  packet[1] = kPassThrough;
  packet[2] = static_cast<std::uint8_t>(command.size() & 0xFF);
  packet[3] = static_cast<std::uint8_t>(command.size() >> 8);
  std::copy(command.begin(), command.end(), packet.begin() + kHeader);
  std::vector<std::uint8_t> in(packet.size() + 64);
  std::size_t got = 0;
  std::string reason;
  ran_ = !usb_->Gone();
  const bool ok = usb_->Send(packet.data(), packet.size(), reason) &&
                  usb_->Receive(in.data(), in.size(), got, reason);
  if (!ok && usb_->Gone()) ran_ = false;
  if (ok && (got != packet.size() || in[0] != kAnswer || in[1] != kAnswerOk))
    reason = got == 0
                 ? "no answer"
                 : "the adaptor answered " + HexBytes(in.data(), std::min<std::size_t>(got, 4)) +
                       " (" + std::to_string(got) + " bytes)";
  else if (ok) {
    answers.assign(in.begin() + kHeader, in.begin() + static_cast<std::ptrdiff_t>(packet.size()));
    return true;
  }
  r.Ok = false;
  r.ErrText += "(" + device_ + ": " + reason + ")";
  return false;
}

TMem_data Ps3mcaReader::ReadFrame(std::uint8_t block, std::uint8_t frame,
                                  const TLinkSettings& /*settings*/) {
  using bus::ReadBytes;
  TMem_data r;
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  std::vector<std::uint8_t> command(ReadBytes::kLength, bus::kFill);
  command[0] = bus::kCardAddress;
  command[ReadBytes::kCommand] = bus::kRead;
  command[ReadBytes::kAddressHigh] = hi;
  command[ReadBytes::kAddressLow] = lo;
  std::vector<std::uint8_t> a;
  if (!Exchange(command, a, r)) return r;
  const auto expect = [&](std::size_t at, std::uint8_t wanted, const char* step) {
    if (a[at] != wanted) FailStep(r, step, a[at]);
  };
  expect(ReadBytes::kId1, bus::kId1, bus::kStepId1);
  expect(ReadBytes::kId2, bus::kId2, bus::kStepId2);
  expect(ReadBytes::kCmdAck1, bus::kCmdAck1, bus::kStepCmdAck1);
  expect(ReadBytes::kCmdAck2, bus::kCmdAck2, bus::kStepCmdAck2);
  expect(ReadBytes::kConfirmHigh, hi, bus::kStepAddressHigh);
  expect(ReadBytes::kConfirmLow, lo, bus::kStepAddressLow);
  // The check byte is over the address bytes as received.
  std::uint8_t sum = a[ReadBytes::kConfirmHigh] ^ a[ReadBytes::kConfirmLow];
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    r.Data[i] = a[ReadBytes::kData + i];
    sum ^= r.Data[i];
  }
  r.CheckByte = a[ReadBytes::kChecksum];
  r.EndByte = a[ReadBytes::kEnd];
  expect(ReadBytes::kChecksum, sum, bus::kStepChecksum);
  JudgeEndByte(r, a[ReadBytes::kEnd]);
  return r;
}

TMem_data Ps3mcaReader::WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source,
                                   const TLinkSettings& /*settings*/) {
  using bus::WriteBytes;
  TMem_data r;
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  std::vector<std::uint8_t> command(WriteBytes::kLength, bus::kFill);
  command[0] = bus::kCardAddress;
  command[WriteBytes::kCommand] = bus::kWrite;
  command[WriteBytes::kAddressHigh] = hi;
  command[WriteBytes::kAddressLow] = lo;
  std::uint8_t sum = hi ^ lo;
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    command[WriteBytes::kData + i] = source.Data[i];
    sum ^= source.Data[i];
  }
  command[WriteBytes::kChecksum] = sum;
  std::vector<std::uint8_t> a;
  if (!Exchange(command, a, r)) return r;
  const auto expect = [&](std::size_t at, std::uint8_t wanted, const char* step) {
    if (a[at] != wanted) FailStep(r, step, a[at]);
  };
  expect(WriteBytes::kId1, bus::kId1, bus::kStepId1);
  expect(WriteBytes::kId2, bus::kId2, bus::kStepId2);
  expect(WriteBytes::kCmdAck1, bus::kCmdAck1, bus::kStepWriteAck1);
  expect(WriteBytes::kCmdAck2, bus::kCmdAck2, bus::kStepWriteAck2);
  r.EndByte = a[WriteBytes::kEnd];
  JudgeEndByte(r, a[WriteBytes::kEnd]);
  return r;
}

}  // namespace card
