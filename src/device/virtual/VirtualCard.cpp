#include "device/virtual/VirtualCard.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "device/CardBus.h"
#include "device/virtual/CardImageFile.h"

namespace vcard {

namespace {

using namespace card::bus;  // the card's bus bytes and their positions

constexpr std::size_t kFrameBytes = 128;
static_assert(ReadBytes::kChecksum - ReadBytes::kData == kFrameBytes);
static_assert(WriteBytes::kChecksum - WriteBytes::kData == kFrameBytes);

constexpr std::uint8_t Mask(std::uint8_t bit) {
  return bit < 8 ? static_cast<std::uint8_t>(1u << bit) : 0;
}

}  // namespace

VirtualCard::VirtualCard(const Wiring& wiring) : wiring_(wiring) {}

bool VirtualCard::Open(const std::string& imagePath, std::string& reason,
                       std::chrono::milliseconds lockWait) {
  std::vector<std::uint8_t> image;
  if (!file_.Open(imagePath, image, reason, lockWait)) return false;
  path_ = imagePath;
  image_ = std::move(image);
  saveError_.clear();
  InsertCard();
  return true;
}

std::uint16_t VirtualCard::In16(std::uint16_t port) {
  ++counters_.portAccesses;
  if (port == wiring_.statusPort) return Status();
  if (port == wiring_.dataPort) return data_;
  if (port == static_cast<std::uint16_t>(wiring_.dataPort + 2)) return control_;
  if (port == kPc98ModePort) return mode_;
  return kReleased;
}

void VirtualCard::Out16(std::uint16_t port, std::uint16_t value) {
  ++counters_.portAccesses;
  const auto byte = static_cast<std::uint8_t>(value & 0xFF);
  if (port == wiring_.dataPort)
    WriteData(byte);
  else if (port == static_cast<std::uint16_t>(wiring_.dataPort + 2))
    control_ = byte;
  else if (port == kPc98ModePort)
    mode_ = byte;
}

void VirtualCard::FlipBitAt(std::size_t byteIndex, std::uint8_t mask) {
  armed_.flipAt = byteIndex;
  armed_.flipMask = mask;
}

void VirtualCard::ForceEndByte(std::uint8_t value) { armed_.endByte = value; }

void VirtualCard::PullOutAfter(std::size_t byteIndex) { armed_.pullOutAfter = byteIndex; }

void VirtualCard::InsertCard() {
  if (image_.size() != kRawImageSize) return;  // nothing to insert before Open
  present_ = true;
  leaving_ = false;  // put back before it had gone: it stays
  flag_ = kFlagUnwritten;
  writeError_ = false;
  // A card that arrives while selected waits for the next selection.
  if (selected_) {
    running_ = true;
    command_ = Command::Silent;
  }
}

void VirtualCard::ClearFaults() {
  noCard_ = NoCard::Off;
  ackFault_ = AckFault::None;
  busyTime_ = 0;
  armed_ = {};
  active_ = {};
  leaving_ = false;
}

bool VirtualCard::DataLineHigh() const {
  switch (noCard_) {
    case NoCard::LineHigh:
      return true;
    case NoCard::LineLow:
      return false;
    case NoCard::Off:
      break;
  }
  return !present_ || !selected_ || line_;
}

std::uint8_t VirtualCard::Status() {
  const bool pulse = ackLow_ > 0;
  if (pulse) --ackLow_;
  return StatusValue(pulse);
}

std::uint32_t VirtualCard::SampleStatus(std::uint16_t port, std::uint8_t mask, std::uint32_t count,
                                        std::uint8_t& last) {
  if (port != wiring_.statusPort || count == 0)
    return PortIO::SampleStatus(port, mask, count, last);
  counters_.portAccesses += count;
  // The first reads come while the pulse lasts, the rest after it.
  const std::uint32_t during = std::min<std::uint32_t>(ackLow_, count);
  ackLow_ -= during;
  const std::uint8_t inPulse = StatusValue(true);
  const std::uint8_t afterPulse = StatusValue(false);
  last = during == count ? inPulse : afterPulse;
  return ((inPulse & mask) != 0 ? during : 0) + ((afterPulse & mask) != 0 ? count - during : 0);
}

std::uint8_t VirtualCard::StatusValue(bool pulse) const {
  bool ackHigh = !(Responding() && pulse);
  if (ackFault_ == AckFault::StuckLow) ackHigh = false;
  if (ackFault_ == AckFault::StuckHigh) ackHigh = true;

  std::uint8_t status = DataLineHigh() ? 0 : Mask(wiring_.busy_bit);
  if (ackHigh)
    status |= Mask(wiring_.ack_bit);
  else
    status &= static_cast<std::uint8_t>(~Mask(wiring_.ack_bit));
  return status;
}

void VirtualCard::WriteData(std::uint8_t value) {
  const std::uint8_t old = data_;
  data_ = value;
  const bool selectLow = (value & kDataSelect) == 0;
  if (!selectLow) {
    if (selected_) Deselect();
    return;
  }
  if (!selected_) {
    selected_ = true;  // a clock edge in the selecting write itself is not counted
    return;
  }
  if (!Responding()) return;
  const bool wasHigh = (old & kDataClock) != 0;
  const bool isHigh = (value & kDataClock) != 0;
  if (wasHigh == isHigh) return;
  if (!isHigh && leaving_) {
    Leave();
    return;
  }
  if (!running_) StartCommand();
  if (!isHigh) {
    // Falling edge: the card puts out its next bit.
    line_ = ((answer_ >> bit_) & 1) != 0;
    return;
  }
  // Rising edge: the host's bit comes in.
  if (value & kDataCommand) shift_ |= static_cast<std::uint8_t>(1u << bit_);
  if (++bit_ == 8) ByteDone(shift_);
}

void VirtualCard::Leave() {
  leaving_ = false;
  present_ = false;
  line_ = true;
}

void VirtualCard::Deselect() {
  if (leaving_) Leave();
  selected_ = false;
  running_ = false;
  command_ = Command::Address;
  index_ = 0;
  bit_ = 0;
  shift_ = 0;
  answer_ = kReleased;
  line_ = true;
  ackLow_ = 0;
  active_ = {};
}

void VirtualCard::StartCommand() {
  running_ = true;
  active_ = armed_;
  armed_ = {};
  command_ = Command::Address;
  index_ = 0;
  bit_ = 0;
  shift_ = 0;
  answer_ = Answer();
  if (active_.flipAt && *active_.flipAt == index_) answer_ ^= active_.flipMask;
}

void VirtualCard::ByteDone(std::uint8_t received) {
  const bool ack = Receive(received);
  const bool last = index_ == LastByte();
  if (last) {
    ++counters_.commandsCompleted;
    command_ = Command::Silent;
  } else if (ack) {
    ackLow_ = kAckPulseReads;
    if (command_ == Command::Read && index_ == ReadBytes::kCmdAck1) ackLow_ += busyTime_;
  }
  if (active_.pullOutAfter && *active_.pullOutAfter == index_) {
    leaving_ = true;
    ackLow_ = 0;
    command_ = Command::Silent;
  }
  previous_ = received;
  ++index_;
  bit_ = 0;
  shift_ = 0;
  answer_ = Answer();
  if (active_.flipAt && *active_.flipAt == index_) answer_ ^= active_.flipMask;
}

bool VirtualCard::Receive(std::uint8_t received) {
  switch (command_) {
    case Command::Address:
      command_ = received == kCardAddress ? Command::Dispatch : Command::Silent;
      return command_ == Command::Dispatch;
    case Command::Dispatch:
      writeError_ = false;  // it went out in this FLAG byte
      endByte_ = kEndGood;
      sectorOk_ = false;
      if (received == kRead)
        command_ = Command::Read;
      else if (received == kWrite)
        command_ = Command::Write;
      else if (received == kGetId)
        command_ = Command::GetId;
      else
        command_ = Command::Silent;
      return command_ != Command::Silent;
    case Command::Read:
    case Command::Write:
      if (index_ == ReadBytes::kAddressLow) {
        sector_ = static_cast<std::uint16_t>(previous_ << 8 | received);
        sectorOk_ = sector_ <= kLastSector;
        checksum_ = static_cast<std::uint8_t>(previous_ ^ received);
        if (command_ == Command::Read && sectorOk_) {
          const auto first = image_.begin() + StorageOffset(sector_);
          std::copy(first, first + kFrameBytes, buffer_.begin());
          for (const auto b : buffer_) checksum_ ^= b;
        }
      } else if (command_ == Command::Write && index_ >= WriteBytes::kData &&
                 index_ < WriteBytes::kChecksum) {
        buffer_[index_ - WriteBytes::kData] = received;
        checksum_ ^= received;
      } else if (command_ == Command::Write && index_ == WriteBytes::kChecksum) {
        if (!sectorOk_)
          endByte_ = kEndBadSector;
        else if (received != checksum_)
          endByte_ = kEndBadChecksum;
        else
          CommitWrite();
      }
      return true;
    case Command::GetId:
      return true;
    case Command::Silent:
      return false;
  }
  return false;
}

std::size_t VirtualCard::LastByte() const {
  switch (command_) {
    case Command::Read:
      return sectorOk_ || index_ < ReadBytes::kAddressLow ? ReadBytes::kEnd
                                                          : ReadBytes::kConfirmLow;
    case Command::Write:
      return WriteBytes::kEnd;
    case Command::GetId:
      return IdBytes::kEnd;
    case Command::Address:
    case Command::Dispatch:
    case Command::Silent:
      break;
  }
  return SIZE_MAX;  // not known yet, or nothing left to answer
}

std::uint8_t VirtualCard::EndByte() const { return active_.endByte ? *active_.endByte : endByte_; }

std::uint8_t VirtualCard::Answer() const {
  if (!present_) return kReleased;
  const std::size_t i = index_;
  switch (command_) {
    case Command::Address:
    case Command::Silent:
      return kReleased;
    case Command::Dispatch:
      return static_cast<std::uint8_t>(flag_ | (writeError_ ? kFlagWriteError : 0));
    case Command::GetId:
      return i >= IdBytes::kAnswer && i <= IdBytes::kEnd ? kIdAnswer[i - IdBytes::kAnswer]
                                                         : kReleased;
    case Command::Read:
      if (i == ReadBytes::kId1) return kId1;
      if (i == ReadBytes::kId2) return kId2;
      if (i == ReadBytes::kAddressHigh) return 0x00;
      if (i == ReadBytes::kAddressLow) return previous_;
      if (i == ReadBytes::kCmdAck1) return kCmdAck1;
      if (i == ReadBytes::kCmdAck2) return kCmdAck2;
      if (i == ReadBytes::kConfirmHigh)
        return sectorOk_ ? static_cast<std::uint8_t>(sector_ >> 8) : 0xFF;
      if (i == ReadBytes::kConfirmLow)
        return sectorOk_ ? static_cast<std::uint8_t>(sector_ & 0xFF) : 0xFF;
      if (!sectorOk_) return kReleased;
      if (i < ReadBytes::kChecksum) return buffer_[i - ReadBytes::kData];
      if (i == ReadBytes::kChecksum) return checksum_;
      if (i == ReadBytes::kEnd) return EndByte();
      return kReleased;
    case Command::Write:
      if (i == WriteBytes::kId1) return kId1;
      if (i == WriteBytes::kId2) return kId2;
      if (i == WriteBytes::kAddressHigh) return 0x00;
      if (i <= WriteBytes::kChecksum) return previous_;
      if (i == WriteBytes::kCmdAck1) return kCmdAck1;
      if (i == WriteBytes::kCmdAck2) return kCmdAck2;
      if (i == WriteBytes::kEnd) return EndByte();
      return kReleased;
  }
  return kReleased;
}

std::ptrdiff_t VirtualCard::StorageOffset(std::uint16_t sector) const {
  constexpr std::uint16_t kHalfSectors = (kLastSector + 1) / 2;
  const std::uint16_t stored = halfCapacity_ ? sector % kHalfSectors : sector;
  return static_cast<std::ptrdiff_t>(stored * kFrameBytes);
}

void VirtualCard::CommitWrite() {
  const auto offset = StorageOffset(sector_);
  std::vector<std::uint8_t> before(image_.begin() + offset, image_.begin() + offset + kFrameBytes);
  std::copy(buffer_.begin(), buffer_.end(), image_.begin() + offset);
  std::string reason;
  if (!file_.WriteFrame(static_cast<std::size_t>(offset), buffer_, reason)) {
    std::copy(before.begin(), before.end(), image_.begin() + offset);
    saveError_ = reason;
    writeError_ = true;
    endByte_ = kEndBadSector;
    return;
  }
  saveError_.clear();
  flag_ = kFlagWritten;
}

}  // namespace vcard
