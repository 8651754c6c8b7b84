#include "device/Ps3mcaReader.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

// Bus bytes of the card's read and write commands and the positions of its answers.
constexpr std::size_t kReadLength = 140;
constexpr std::size_t kWriteLength = 138;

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

bool Ps3mcaReader::Exchange(const std::vector<std::uint8_t>& bus,
                            std::vector<std::uint8_t>& answers, TMem_data& r) {
  std::vector<std::uint8_t> packet(kHeader + bus.size());
  packet[0] = kCommand;
  packet[1] = kPassThrough;
  packet[2] = static_cast<std::uint8_t>(bus.size() & 0xFF);
  packet[3] = static_cast<std::uint8_t>(bus.size() >> 8);
  std::copy(bus.begin(), bus.end(), packet.begin() + kHeader);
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

TMem_data Ps3mcaReader::ReadFrame(std::uint8_t block, std::uint8_t frame) {
  TMem_data r;
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  std::vector<std::uint8_t> bus(kReadLength, 0x00);
  bus[0] = 0x81;
  bus[1] = 0x52;  // 'R'
  bus[4] = hi;
  bus[5] = lo;
  std::vector<std::uint8_t> a;
  if (!Exchange(bus, a, r)) return r;
  const auto expect = [&](std::size_t at, std::uint8_t wanted, const char* step) {
    if (a[at] != wanted) FailStep(r, step, a[at]);
  };
  expect(2, 0x5A, "ID1");
  expect(3, 0x5D, "ID2");
  expect(6, 0x5C, "CMD");
  expect(7, 0x5D, "DH");
  expect(8, hi, "add_h");
  expect(9, lo, "add_l");
  std::uint8_t sum = a[8] ^ a[9];  // over the address bytes as received
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    r.Data[i] = a[10 + i];
    sum ^= a[10 + i];
  }
  expect(138, sum, "XOR");
  JudgeEndByte(r, a[139]);
  return r;
}

TMem_data Ps3mcaReader::WriteFrame(std::uint8_t block, std::uint8_t frame,
                                   const TMem_data& source) {
  TMem_data r;
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  std::vector<std::uint8_t> bus(kWriteLength, 0x00);
  bus[0] = 0x81;
  bus[1] = 0x57;  // 'W'
  bus[4] = hi;
  bus[5] = lo;
  std::uint8_t sum = hi ^ lo;
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    bus[6 + i] = source.Data[i];
    sum ^= source.Data[i];
  }
  bus[134] = sum;
  std::vector<std::uint8_t> a;
  if (!Exchange(bus, a, r)) return r;
  const auto expect = [&](std::size_t at, std::uint8_t wanted, const char* step) {
    if (a[at] != wanted) FailStep(r, step, a[at]);
  };
  expect(2, 0x5A, "ID1");
  expect(3, 0x5D, "ID2");
  expect(135, 0x5C, "ES1");
  expect(136, 0x5D, "ES2");
  JudgeEndByte(r, a[137]);
  return r;
}

}  // namespace card
