#include "device/virtual/VirtualCard.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "device/virtual/CardImageFile.h"

namespace vcard {

namespace {

constexpr std::uint8_t kCardAddress = 0x81;
constexpr std::uint8_t kReadCommand = 0x52;   // 'R'
constexpr std::uint8_t kWriteCommand = 0x57;  // 'W'
constexpr std::uint8_t kIdCommand = 0x53;     // 'S'
constexpr std::uint8_t kAck1 = 0x5A;
constexpr std::uint8_t kAck2 = 0x5D;
constexpr std::uint8_t kCommandAck = 0x5C;
constexpr std::uint8_t kEndGood = 0x47;
constexpr std::uint8_t kEndBadChecksum = 0x4E;
constexpr std::uint8_t kEndBadSector = 0xFF;
constexpr std::uint8_t kReleased = 0xFF;  // what the host reads while the card does not drive
constexpr std::uint8_t kFlagWriteError = 0x04;
constexpr std::size_t kFrameBytes = 128;

// Byte positions within the commands.
constexpr std::size_t kAddrMsb = 4;
constexpr std::size_t kAddrLsb = 5;
constexpr std::size_t kReadLateAck = 6;     // the byte answered 0x5C
constexpr std::size_t kReadConfirmLsb = 9;  // last byte of a read of a sector that does not exist
constexpr std::size_t kReadData = 10;
constexpr std::size_t kReadChecksum = kReadData + kFrameBytes;  // 138
constexpr std::size_t kReadEnd = kReadChecksum + 1;             // 139
constexpr std::size_t kWriteData = 6;
constexpr std::size_t kWriteChecksum = kWriteData + kFrameBytes;  // 134
constexpr std::size_t kWriteEnd = kWriteChecksum + 3;             // 137
constexpr std::size_t kIdEnd = 9;
constexpr std::array<std::uint8_t, 8> kIdAnswer = {kAck1, kAck2, kCommandAck, kAck2,
                                                   0x04,  0x00,  0x00,        0x80};

constexpr std::uint8_t Mask(std::uint8_t bit) {
  return bit < 8 ? static_cast<std::uint8_t>(1u << bit) : 0;
}

}  // namespace

VirtualCard::VirtualCard(const TWiring& wiring) : wiring_(wiring) {}

bool VirtualCard::Open(const std::string& image_path, std::string& reason,
                       std::chrono::milliseconds lockWait) {
  std::vector<std::uint8_t> image;
  if (!file_.Open(image_path, image, reason, lockWait)) return false;
  path_ = image_path;
  image_ = std::move(image);
  save_error_.clear();
  InsertCard();
  return true;
}

std::uint16_t VirtualCard::In16(std::uint16_t port) {
  ++counters_.port_accesses;
  if (port == wiring_.status_port) return Status();
  if (port == wiring_.data_port) return data_;
  if (port == static_cast<std::uint16_t>(wiring_.data_port + 2)) return control_;
  if (port == kModePort) return mode_;
  return 0xFF;
}

void VirtualCard::Out16(std::uint16_t port, std::uint16_t value) {
  ++counters_.port_accesses;
  const auto byte = static_cast<std::uint8_t>(value & 0xFF);
  if (port == wiring_.data_port)
    WriteData(byte);
  else if (port == static_cast<std::uint16_t>(wiring_.data_port + 2))
    control_ = byte;
  else if (port == kModePort)
    mode_ = byte;
}

void VirtualCard::FlipBitAt(std::size_t byte_index, std::uint8_t mask) {
  armed_.flip_at = byte_index;
  armed_.flip_mask = mask;
}

void VirtualCard::ForceEndByte(std::uint8_t value) { armed_.end_byte = value; }

void VirtualCard::PullOutAfter(std::size_t byte_index) { armed_.pull_out_after = byte_index; }

void VirtualCard::InsertCard() {
  if (image_.size() != kRawImageSize) return;  // nothing to insert before Open
  present_ = true;
  leaving_ = false;  // put back before it had gone: it stays
  flag_ = 0x08;
  write_error_ = false;
  // A card that arrives while selected waits for the next selection.
  if (selected_) {
    running_ = true;
    command_ = Command::Silent;
  }
}

void VirtualCard::ClearFaults() {
  no_card_ = NoCard::Off;
  ack_fault_ = AckFault::None;
  busy_time_ = 0;
  armed_ = {};
  active_ = {};
  leaving_ = false;
}

bool VirtualCard::DataLineHigh() const {
  switch (no_card_) {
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
  const bool pulse = ack_low_ > 0;
  if (pulse) --ack_low_;
  return StatusValue(pulse);
}

std::uint32_t VirtualCard::SampleStatus(std::uint16_t port, std::uint8_t mask, std::uint32_t count,
                                        std::uint8_t& last) {
  if (port != wiring_.status_port || count == 0)
    return PortIO::SampleStatus(port, mask, count, last);
  counters_.port_accesses += count;
  // The first reads come while the pulse lasts, the rest after it.
  const std::uint32_t during = std::min<std::uint32_t>(ack_low_, count);
  ack_low_ -= during;
  const std::uint8_t inPulse = StatusValue(true);
  const std::uint8_t afterPulse = StatusValue(false);
  last = during == count ? inPulse : afterPulse;
  return ((inPulse & mask) != 0 ? during : 0) + ((afterPulse & mask) != 0 ? count - during : 0);
}

std::uint8_t VirtualCard::StatusValue(bool pulse) const {
  bool ack_high = !(Responding() && pulse);
  if (ack_fault_ == AckFault::StuckLow) ack_high = false;
  if (ack_fault_ == AckFault::StuckHigh) ack_high = true;

  std::uint8_t status = DataLineHigh() ? 0 : Mask(wiring_.busy_bit);
  if (ack_high)
    status |= Mask(wiring_.ack_bit);
  else
    status &= static_cast<std::uint8_t>(~Mask(wiring_.ack_bit));
  return status;
}

void VirtualCard::WriteData(std::uint8_t value) {
  const std::uint8_t old = data_;
  data_ = value;
  const bool select_low = (value & 0x02) == 0;
  if (!select_low) {
    if (selected_) Deselect();
    return;
  }
  if (!selected_) {
    selected_ = true;  // a clock edge in the selecting write itself is not counted
    return;
  }
  if (!Responding()) return;
  const bool was_high = (old & 0x01) != 0;
  const bool is_high = (value & 0x01) != 0;
  if (was_high == is_high) return;
  if (!is_high && leaving_) {
    Leave();
    return;
  }
  if (!running_) StartCommand();
  if (!is_high) {
    // Falling edge: the card puts out its next bit.
    line_ = ((answer_ >> bit_) & 1) != 0;
    return;
  }
  // Rising edge: the host's bit comes in.
  if (value & 0x80) shift_ |= static_cast<std::uint8_t>(1u << bit_);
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
  ack_low_ = 0;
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
  if (active_.flip_at && *active_.flip_at == index_) answer_ ^= active_.flip_mask;
}

void VirtualCard::ByteDone(std::uint8_t received) {
  const bool ack = Receive(received);
  const bool last = index_ == LastByte();
  if (last) {
    ++counters_.commands_completed;
    command_ = Command::Silent;
  } else if (ack) {
    ack_low_ = kAckPulseReads;
    if (command_ == Command::Read && index_ == kReadLateAck) ack_low_ += busy_time_;
  }
  if (active_.pull_out_after && *active_.pull_out_after == index_) {
    leaving_ = true;
    ack_low_ = 0;
    command_ = Command::Silent;
  }
  previous_ = received;
  ++index_;
  bit_ = 0;
  shift_ = 0;
  answer_ = Answer();
  if (active_.flip_at && *active_.flip_at == index_) answer_ ^= active_.flip_mask;
}

bool VirtualCard::Receive(std::uint8_t received) {
  switch (command_) {
    case Command::Address:
      command_ = received == kCardAddress ? Command::Dispatch : Command::Silent;
      return command_ == Command::Dispatch;
    case Command::Dispatch:
      write_error_ = false;  // it went out in this FLAG byte
      end_byte_ = kEndGood;
      sector_ok_ = false;
      if (received == kReadCommand)
        command_ = Command::Read;
      else if (received == kWriteCommand)
        command_ = Command::Write;
      else if (received == kIdCommand)
        command_ = Command::GetId;
      else
        command_ = Command::Silent;
      return command_ != Command::Silent;
    case Command::Read:
    case Command::Write:
      if (index_ == kAddrLsb) {
        sector_ = static_cast<std::uint16_t>(previous_ << 8 | received);
        sector_ok_ = sector_ <= kLastSector;
        checksum_ = static_cast<std::uint8_t>(previous_ ^ received);
        if (command_ == Command::Read && sector_ok_) {
          const auto first = image_.begin() + StorageOffset(sector_);
          std::copy(first, first + kFrameBytes, buffer_.begin());
          for (const auto b : buffer_) checksum_ ^= b;
        }
      } else if (command_ == Command::Write && index_ >= kWriteData && index_ < kWriteChecksum) {
        buffer_[index_ - kWriteData] = received;
        checksum_ ^= received;
      } else if (command_ == Command::Write && index_ == kWriteChecksum) {
        if (!sector_ok_)
          end_byte_ = kEndBadSector;
        else if (received != checksum_)
          end_byte_ = kEndBadChecksum;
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
      return sector_ok_ || index_ < kAddrLsb ? kReadEnd : kReadConfirmLsb;
    case Command::Write:
      return kWriteEnd;
    case Command::GetId:
      return kIdEnd;
    case Command::Address:
    case Command::Dispatch:
    case Command::Silent:
      break;
  }
  return SIZE_MAX;  // not known yet, or nothing left to answer
}

std::uint8_t VirtualCard::EndByte() const {
  return active_.end_byte ? *active_.end_byte : end_byte_;
}

std::uint8_t VirtualCard::Answer() const {
  if (!present_) return kReleased;
  const std::size_t i = index_;
  switch (command_) {
    case Command::Address:
    case Command::Silent:
      return kReleased;
    case Command::Dispatch:
      return static_cast<std::uint8_t>(flag_ | (write_error_ ? kFlagWriteError : 0));
    case Command::GetId:
      return i >= 2 && i <= kIdEnd ? kIdAnswer[i - 2] : kReleased;
    case Command::Read:
      if (i == 2) return kAck1;
      if (i == 3) return kAck2;
      if (i == kAddrMsb) return 0x00;
      if (i == kAddrLsb) return previous_;
      if (i == kReadLateAck) return kCommandAck;
      if (i == 7) return kAck2;
      if (i == 8) return sector_ok_ ? static_cast<std::uint8_t>(sector_ >> 8) : 0xFF;
      if (i == kReadConfirmLsb)
        return sector_ok_ ? static_cast<std::uint8_t>(sector_ & 0xFF) : 0xFF;
      if (!sector_ok_) return kReleased;
      if (i < kReadChecksum) return buffer_[i - kReadData];
      if (i == kReadChecksum) return checksum_;
      if (i == kReadEnd) return EndByte();
      return kReleased;
    case Command::Write:
      if (i == 2) return kAck1;
      if (i == 3) return kAck2;
      if (i == kAddrMsb) return 0x00;
      if (i <= kWriteChecksum) return previous_;
      if (i == kWriteChecksum + 1) return kCommandAck;
      if (i == kWriteChecksum + 2) return kAck2;
      if (i == kWriteEnd) return EndByte();
      return kReleased;
  }
  return kReleased;
}

std::ptrdiff_t VirtualCard::StorageOffset(std::uint16_t sector) const {
  constexpr std::uint16_t kHalfSectors = (kLastSector + 1) / 2;
  const std::uint16_t stored = half_capacity_ ? sector % kHalfSectors : sector;
  return static_cast<std::ptrdiff_t>(stored * kFrameBytes);
}

void VirtualCard::CommitWrite() {
  const auto offset = StorageOffset(sector_);
  std::vector<std::uint8_t> before(image_.begin() + offset, image_.begin() + offset + kFrameBytes);
  std::copy(buffer_.begin(), buffer_.end(), image_.begin() + offset);
  std::string reason;
  if (!file_.WriteFrame(static_cast<std::size_t>(offset), buffer_, reason)) {
    std::copy(before.begin(), before.end(), image_.begin() + offset);
    save_error_ = reason;
    write_error_ = true;
    end_byte_ = kEndBadSector;
    return;
  }
  save_error_.clear();
  flag_ = 0x00;
}

}  // namespace vcard
