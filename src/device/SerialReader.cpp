#include "device/SerialReader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "device/CardBus.h"

namespace card {

namespace {

constexpr std::uint8_t kGetId = 0xA0;
constexpr std::uint8_t kGetVersion = 0xA1;
constexpr std::uint8_t kSetSlot = 0xA4;  // PS1CardLink 1.1: + 0 or 1, no answer
// MemCARDuino 0.8: the PocketStation's commands.
constexpr std::uint8_t kPsInfo = 0xB0;  // answers the info's length (0x12) and its bytes
constexpr std::uint8_t kPsBios = 0xB1;  // + part: 05, 80, 128 bytes of the BIOS, 0x47
constexpr std::uint8_t kPsTime = 0xB2;  // answers 00, 08; then 8 BCD bytes; answers 0x47
constexpr std::uint8_t kBiosParameters = 0x05;
constexpr std::uint8_t kReadCommand = 0xA2;
constexpr std::uint8_t kWriteCommand = 0xA3;
constexpr std::size_t kReadAnswer = kFrameSize + 2;  // data, check byte, end byte

// DexDrive commands and answers (after the "IAI" that starts each).
constexpr std::uint8_t kDexInit = 0x00;
constexpr std::uint8_t kDexRead = 0x02;
constexpr std::uint8_t kDexWrite = 0x04;
constexpr std::uint8_t kDexLight = 0x07;
constexpr std::uint8_t kDexHandshake = 0x27;
constexpr std::uint8_t kDexNoCard = 0x22;
constexpr std::uint8_t kDexWriteOk = 0x28;
constexpr std::uint8_t kDexWriteSame = 0x29;
constexpr std::uint8_t kDexData = 0x41;
constexpr std::array<std::uint8_t, 3> kIai = {'I', 'A', 'I'};
// The wake-up's 17 bytes: any key the drive accepts; the answer names the drive's kind.
constexpr std::array<std::uint8_t, 17> kDexKey = {0x10, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                                                  0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                                                  0xFF, 0xAA, 0xBB, 0xCC, 0xDD};

std::uint8_t Reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= static_cast<std::uint8_t>(0x80u >> i);
  return r;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// --- SerialReader ----------------------------------------------------------------------------

int SerialReader::AnswerMs(std::size_t n) const {
  const unsigned baud = std::max(line_ ? line_->Baud() : 0u, 1u);
  return timing_.answerMs + static_cast<int>((n * 10 * 1000 + baud - 1) / baud);
}

std::string SerialReader::Problem(const std::string& what) const {
  return "(" + device_ + ": " + what + ")";
}

bool SerialReader::Send(const std::uint8_t* bytes, std::size_t n, TMem_data& r) {
  std::string reason = "not open";
  if (!line_) {
    ran_ = false;
    r.Ok = false;
    r.ErrText += Problem(reason);
    return false;
  }
  line_->DiscardInput();
  if (line_->Write(bytes, n, AnswerMs(n), reason)) return true;
  if (line_->Gone()) ran_ = false;
  r.Ok = false;
  r.ErrText += Problem(reason);
  return false;
}

bool SerialReader::Receive(std::uint8_t* bytes, std::size_t n, TMem_data& r) {
  std::size_t got = 0;
  std::string reason = "not open";
  const int wait = AnswerMs(n);
  if (!line_ || !line_->Read(bytes, n, wait, got, reason)) {
    r.Ok = false;
    r.ErrText += Problem(reason);
    return false;
  }
  if (got == n) return true;
  r.Ok = false;
  r.ErrText += Problem(got == 0 ? "no answer within " + std::to_string(wait) + " ms"
                                : "the answer stopped after " + std::to_string(got) + " of " +
                                      std::to_string(n) + " bytes");
  return false;
}

bool SerialReader::OpenLine(const std::string& path, unsigned baud, std::string& reason) {
  line_ = platform::OpenByteLine(path, baud, timing_.openMs, reason);
  return line_ != nullptr;
}

bool SerialReader::LineUsable() const { return line_ && line_->IsOpen() && !line_->Gone(); }

// --- MemCARDuino / PS1CardLink -------------------------------------------------------------

bool MemcarduinoReader::Open(const std::string& path, unsigned baud, std::string& reason,
                             int slot) {
  if (!OpenLine(path, baud, reason)) return false;
  // Opening the line resets an Arduino; its boot loader ignores what comes in the first second
  // or two. Ask again until the answer comes or the time is up.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.openMs);
  std::string last;
  for (;;) {
    line_->DiscardInput();
    std::string why;
    if (!line_->Write(&kGetId, 1, timing_.pollMs, why)) {
      reason = why;
      return false;
    }
    std::array<std::uint8_t, 7> id{};
    std::size_t got = 0;
    if (!line_->Read(id.data(), 6, timing_.pollMs, got, why)) {
      reason = why;
      return false;
    }
    const std::string text(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(got));
    if (text == "MCDINO") {
      identifier_ = text;
      break;
    }
    if (text == "PS1CLN") {
      std::size_t more = 0;
      if (line_->Read(id.data() + 6, 1, timing_.pollMs, more, why) && more == 1 && id[6] == 'K') {
        identifier_ = "PS1CLNK";
        break;
      }
    }
    if (got > 0) last = HexBytes(id.data(), got);
    if (std::chrono::steady_clock::now() >= deadline) {
      reason = last.empty() ? "no answer to GETID within " + std::to_string(timing_.openMs) + " ms"
                            : "GETID answered " + last + ", not a MemCARDuino or PS1CardLink";
      return false;
    }
  }
  line_->DiscardInput();
  if (!SelectSlot(slot, reason)) return false;
  ran_ = true;
  return true;
}

bool MemcarduinoReader::SelectSlot(int slot, std::string& reason) {
  slot_ = slot;
  if (identifier_ != "PS1CLNK") {
    if (slot == 0) return true;
    reason = "a MemCARDuino has one card slot (slot 2 is a PS1CardLink's)";
    return false;
  }
  // PS1CardLink 1.1 and later take the slot; an earlier one uses the slot chosen on the
  // console's screen, the first unless the pad changed it.
  std::uint8_t version = 0;
  if (!FirmwareVersion(version, reason)) return false;
  if (version < kPs1CardLinkSlots) {
    if (slot == 0) return true;
    reason = "PS1CardLink " + VersionText(version) +
             " reads the slot chosen on the console only; " + "choosing slot 2 needs PS1CardLink " +
             VersionText(kPs1CardLinkSlots) + " or later";
    return false;
  }
  const std::array<std::uint8_t, 2> command = {kSetSlot, static_cast<std::uint8_t>(slot)};
  return line_->Write(command.data(), command.size(), AnswerMs(command.size()), reason);
}

std::string MemcarduinoReader::VersionText(std::uint8_t version) {
  return std::to_string(version >> 4) + "." + std::to_string(version & 0x0F);
}

bool MemcarduinoReader::Take(std::uint8_t* answer, std::size_t n, const char* what,
                             std::string& reason) {
  std::size_t got = 0;
  const int wait = AnswerMs(n);
  if (!line_ || !line_->Read(answer, n, wait, got, reason)) return false;
  if (got == n) return true;
  reason = got == 0
               ? std::string("no answer to ") + what + " within " + std::to_string(wait) + " ms"
               : std::string("the answer to ") + what + " stopped after " + std::to_string(got) +
                     " of " + std::to_string(n) + " bytes";
  return false;
}

bool MemcarduinoReader::Ask(const std::uint8_t* command, std::size_t n, std::uint8_t* answer,
                            std::size_t m, const char* what, std::string& reason) {
  if (!line_) {
    reason = "not open";
    return false;
  }
  line_->DiscardInput();
  if (!line_->Write(command, n, AnswerMs(n), reason)) return false;
  return Take(answer, m, what, reason);
}

bool MemcarduinoReader::FirmwareVersion(std::uint8_t& version, std::string& reason) {
  return Ask(&kGetVersion, 1, &version, 1, "GETVER", reason);
}

bool MemcarduinoReader::PocketStationInfo(std::array<std::uint8_t, kInfoSize + 1>& info,
                                          std::string& reason) {
  return Ask(&kPsInfo, 1, info.data(), info.size(), "the PocketStation's info command", reason);
}

bool MemcarduinoReader::PocketStationBios(std::uint8_t part, Frame& data, std::string& reason) {
  const std::array<std::uint8_t, 2> command = {kPsBios, part};
  std::array<std::uint8_t, 2> sizes{};
  // The firmware stops after a size it does not expect: the sizes come first, on their own.
  if (!Ask(command.data(), command.size(), sizes.data(), 1, "the BIOS read", reason)) return false;
  if (sizes[0] != kBiosParameters) {
    reason = "the BIOS read answered " + HexByte(sizes[0]) + ", not a PocketStation's " +
             HexByte(kBiosParameters);
    return false;
  }
  if (!Take(sizes.data() + 1, 1, "the BIOS read", reason)) return false;
  if (sizes[1] != kFrameSize) {
    reason = "the BIOS read offered " + std::to_string(sizes[1]) + " bytes, not " +
             std::to_string(kFrameSize);
    return false;
  }
  std::array<std::uint8_t, kFrameSize + 1> answer{};
  if (!Take(answer.data(), answer.size(), "the BIOS read", reason)) return false;
  std::copy_n(answer.begin(), kFrameSize, data.begin());
  if (answer[kFrameSize] != bus::kEndGood) {
    reason = "the BIOS read ended with " + HexByte(answer[kFrameSize]) + ", not " +
             HexByte(bus::kEndGood);
    return false;
  }
  return true;
}

bool MemcarduinoReader::PocketStationSetClock(const std::array<std::uint8_t, 8>& bcd,
                                              std::string& reason) {
  std::uint8_t size = 0;
  if (!Ask(&kPsTime, 1, &size, 1, "the clock setting", reason)) return false;
  if (size != 0) {
    reason = "the clock setting answered " + HexByte(size) + ", not a PocketStation's 00";
    return false;
  }
  if (!Take(&size, 1, "the clock setting", reason)) return false;
  if (size != bcd.size()) {
    reason = "the clock setting asked for " + std::to_string(size) + " bytes, not 8";
    return false;
  }
  if (!line_->Write(bcd.data(), bcd.size(), AnswerMs(bcd.size()), reason)) return false;
  std::uint8_t end = 0;
  if (!Take(&end, 1, "the clock setting", reason)) return false;
  if (end != bus::kEndGood) {
    reason = "the clock setting ended with " + HexByte(end) + ", not " + HexByte(bus::kEndGood);
    return false;
  }
  return true;
}

TMem_data MemcarduinoReader::ReadFrame(std::uint8_t block, std::uint8_t frame,
                                       const TLinkSettings& /*settings*/) {
  TMem_data r;
  ran_ = LineUsable();
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  const std::array<std::uint8_t, 3> command = {kReadCommand, hi, lo};
  if (!Send(command.data(), command.size(), r)) return r;
  std::array<std::uint8_t, kReadAnswer> answer{};
  const bool whole = Receive(answer.data(), answer.size(), r);
  std::copy_n(answer.begin(), kFrameSize, r.Data.begin());
  if (!whole) return r;
  std::uint8_t sum = hi ^ lo;
  for (const std::uint8_t b : r.Data) sum ^= b;
  r.CheckByte = answer[kFrameSize];
  r.EndByte = answer[kFrameSize + 1];
  if (answer[kFrameSize] != sum) FailStep(r, bus::kStepChecksum, answer[kFrameSize]);
  JudgeEndByte(r, answer[kFrameSize + 1]);
  return r;
}

TMem_data MemcarduinoReader::WriteFrame(std::uint8_t block, std::uint8_t frame,
                                        const TMem_data& source,
                                        const TLinkSettings& /*settings*/) {
  TMem_data r;
  ran_ = LineUsable();
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  std::array<std::uint8_t, 3 + kFrameSize + 1> command{};
  command[0] = kWriteCommand;
  command[1] = hi;
  command[2] = lo;
  std::uint8_t sum = command[1] ^ command[2];
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    command[3 + i] = source.Data[i];
    sum ^= source.Data[i];
  }
  command.back() = sum;
  if (!Send(command.data(), command.size(), r)) return r;
  std::uint8_t end = 0;
  if (!Receive(&end, 1, r)) return r;
  r.EndByte = end;
  JudgeEndByte(r, end);
  return r;
}

// --- DexDrive --------------------------------------------------------------------------------

bool DexDriveReader::Open(const std::string& path, std::string& reason) {
  if (!OpenLine(path, kBaud, reason)) return false;
  // The drive answers only after RTS has gone low and high again; DTR feeds it.
  line_->SetModemLines(false, true);
  Sleep(timing_.pollMs);
  line_->SetModemLines(true, true);
  Sleep(timing_.pollMs);

  std::string why;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.openMs);
  std::array<std::uint8_t, 3> hello{};
  for (;;) {
    line_->DiscardInput();
    const std::array<std::uint8_t, 5> probe = {'X', 'X', 'X', 'X', 'X'};
    std::size_t got = 0;
    if (!line_->Write(probe.data(), probe.size(), timing_.pollMs, why) ||
        !line_->Read(hello.data(), hello.size(), timing_.pollMs, got, why)) {
      reason = why;
      return false;
    }
    if (got == hello.size() && hello == kIai) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      reason = got == 0 ? "no answer within " + std::to_string(timing_.openMs) + " ms"
                        : "answered " + HexBytes(hello.data(), got) + ", not a DexDrive";
      return false;
    }
  }

  std::array<std::uint8_t, 4 + kDexKey.size()> init{'I', 'A', 'I', kDexInit};
  std::copy(kDexKey.begin(), kDexKey.end(), init.begin() + 4);
  line_->DiscardInput();
  std::array<std::uint8_t, 9> id{};
  std::size_t got = 0;
  if (!line_->Write(init.data(), init.size(), timing_.pollMs, why) ||
      !line_->Read(id.data(), id.size(), timing_.answerMs, got, why)) {
    reason = why;
    return false;
  }
  if (got < id.size() || id[5] != 'P' || id[6] != 'S' || id[7] != 'X') {
    reason = got == 0 ? "no answer to the wake-up"
                      : "answered " + HexBytes(id.data(), got) + ", not a PlayStation DexDrive";
    return false;
  }
  greeting_ = HexBytes(id.data(), id.size());
  for (int i = 0; i < 10; ++i) {
    const std::array<std::uint8_t, 4> handshake{'I', 'A', 'I', kDexHandshake};
    if (!line_->Write(handshake.data(), handshake.size(), timing_.pollMs, why)) {
      reason = why;
      return false;
    }
  }
  const std::array<std::uint8_t, 5> light{'I', 'A', 'I', kDexLight, 1};
  if (!line_->Write(light.data(), light.size(), timing_.pollMs, why)) {
    reason = why;
    return false;
  }
  // Let the drive finish with the handshake before the first frame's answer is awaited.
  Sleep(50);
  line_->DiscardInput();
  ran_ = true;
  return true;
}

TMem_data DexDriveReader::ReadFrame(std::uint8_t block, std::uint8_t frame,
                                    const TLinkSettings& /*settings*/) {
  TMem_data r;
  ran_ = LineUsable();
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  const std::array<std::uint8_t, 6> command = {'I', 'A', 'I', kDexRead, lo, hi};
  if (!Send(command.data(), command.size(), r)) return r;
  std::array<std::uint8_t, 4> head{};
  if (!Receive(head.data(), head.size(), r)) return r;
  r.EndByte = head[3];
  if (!std::equal(kIai.begin(), kIai.end(), head.begin()) || head[3] != kDexData) {
    r.Ok = false;
    r.ErrText += Problem(head[3] == kDexNoCard ? "no card in the drive"
                                               : "answered " + HexBytes(head.data(), head.size()));
    return r;
  }
  std::array<std::uint8_t, kFrameSize + 1> answer{};
  const bool whole = Receive(answer.data(), answer.size(), r);
  std::copy_n(answer.begin(), kFrameSize, r.Data.begin());
  if (!whole) return r;
  std::uint8_t sum = hi ^ lo;
  for (const std::uint8_t b : r.Data) sum ^= b;
  r.CheckByte = answer[kFrameSize];
  if (answer[kFrameSize] != sum) FailStep(r, bus::kStepChecksum, answer[kFrameSize]);
  return r;
}

TMem_data DexDriveReader::WriteFrame(std::uint8_t block, std::uint8_t frame,
                                     const TMem_data& source, const TLinkSettings& /*settings*/) {
  TMem_data r;
  ran_ = LineUsable();
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  std::array<std::uint8_t, 8 + kFrameSize + 1> command{'I', 'A', 'I',          kDexWrite,
                                                       hi,  lo,  Reversed(hi), Reversed(lo)};
  std::uint8_t sum = hi ^ lo ^ Reversed(hi) ^ Reversed(lo);
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    command[8 + i] = source.Data[i];
    sum ^= source.Data[i];
  }
  command.back() = sum;
  if (!Send(command.data(), command.size(), r)) return r;
  std::array<std::uint8_t, 4> answer{};
  if (!Receive(answer.data(), answer.size(), r)) return r;
  r.EndByte = answer[3];
  if (std::equal(kIai.begin(), kIai.end(), answer.begin()) &&
      (answer[3] == kDexWriteOk || answer[3] == kDexWriteSame))
    return r;
  r.Ok = false;
  r.ErrText +=
      Problem(answer[3] == kDexNoCard ? "no card in the drive"
                                      : "answered " + HexBytes(answer.data(), answer.size()));
  return r;
}

}  // namespace card
