#include "device/PortLink.h"

#include <algorithm>

#include "device/CardBus.h"
#include "platform/Messages.h"

namespace card {

namespace {

using namespace bus;  // the card's bus bytes and step names

// Data port values.
constexpr std::uint8_t kSelectHigh = kDataCommand | kDataSelect | kDataClock;  // 0x83
constexpr std::uint8_t kSelectLow = kDataCommand | kDataClock;                 // 0x81
constexpr std::uint8_t kIdle = 0x00;
constexpr std::uint8_t kDirectionBit = 0xDF;  // control port AND mask clearing bit 5

// PC-98 extended mode port values.
constexpr std::uint8_t kMode40 = 0x00;
constexpr std::uint8_t kMode140 = 0x10;

// The widest acknowledge window that can still pass: its sample counter is 16 bits wide.
constexpr std::uint64_t kWindowLimit = 65536;

bool IsParallelPort(std::uint16_t data) { return data == 0x278 || data == 0x378 || data == 0x3BC; }

// The acknowledge window for a delay factor w, in status samples.
constexpr std::uint64_t Window(bool dosV, std::int64_t w) {
  return dosV ? static_cast<std::uint64_t>(639 * (w + 1)) : static_cast<std::uint64_t>(266 * w);
}

// The largest delay factors whose acknowledge window can still pass.
constexpr std::int32_t kWidestWaitDosV = 101;
constexpr std::int32_t kWidestWaitPc98 = 246;
static_assert(Window(true, kWidestWaitDosV) < kWindowLimit);
static_assert(Window(true, kWidestWaitDosV + 1) >= kWindowLimit);
static_assert(Window(false, kWidestWaitPc98) < kWindowLimit);
static_assert(Window(false, kWidestWaitPc98 + 1) >= kWindowLimit);

}  // namespace

// This is the one place where settings a hand-edited settings file may carry are made safe.
// They are clamped, never refused, so the link keeps working with the nearest sound value:
//   - busy_bit and ack_bit above 7 count as 7 (a mask of 0 would make every card bit read 1
//     and every acknowledge window fail);
//   - wait_c below 1 counts as 1;
//   - with ack_use, wait_c counts as at most the largest factor whose acknowledge window stays
//     below 65536 samples (101 with dos_v, 246 without), since a wider window can never pass.
// The settings themselves keep the values as given. Without ack_use a large wait_c is allowed:
// every delay is then taken modulo the width of its counter, as the counts below say.
PortLink::Link PortLink::EffectiveLink(const TLinkSettings& s) {
  Link l;
  l.data = s.data_io;
  l.status = s.state_io;
  l.control = static_cast<std::uint16_t>(s.data_io + 2);
  l.busyMask = static_cast<std::uint8_t>(1u << std::min<unsigned>(s.busy_bit, 7));
  l.ackMask = static_cast<std::uint8_t>(1u << std::min<unsigned>(s.ack_bit, 7));
  l.dosV = s.dos_v;
  l.ackUse = s.ack_use;
  l.modeChange = s.Mode_Change;
  l.efCheck = s.EF_Check;

  std::int32_t w = std::max<std::int32_t>(s.wait_c, 1);
  if (s.ack_use) w = std::min(w, s.dos_v ? kWidestWaitDosV : kWidestWaitPc98);
  l.wait = w;

  // The 8-bit counts are worked out from the low byte of w, as 8-bit values.
  const auto low = static_cast<std::uint8_t>(w);
  l.selectWrites = static_cast<std::uint8_t>(4 * low + 1);
  if (s.dos_v) {
    l.settleRounds = static_cast<std::uint8_t>(8 * low + 9);
    l.spinSteps = static_cast<std::uint8_t>(15 * low + 17);
  } else {
    const auto rounds = static_cast<std::uint8_t>(low + 1);
    l.settleRounds = rounds == 0 ? 256 : rounds;
    l.spinSteps = static_cast<std::uint8_t>(11 * low + 1);
  }
  l.window = Window(s.dos_v, w);
  l.writeSettle = static_cast<std::uint16_t>(8 * static_cast<std::uint16_t>(w) + 1);
  return l;
}

// An empty countdown the compiler must run step by step: the asm statement takes the counter
// as an operand it may change, so no iteration can be folded away.
void PortLink::Spin(std::uint8_t steps) {
  for (unsigned n = steps; n != 0; --n) __asm__ __volatile__("" : "+r"(n));
  spinStepsTaken_ += steps;
}

// --- Port signalling ---------------------------------------------------------------------

void PortLink::SetSelect(const TLinkSettings& settings, bool on) {
  if (port_) SetSelect(EffectiveLink(settings), on);
}

std::uint8_t PortLink::ExchangeByte(const TLinkSettings& settings, std::uint8_t value) {
  return port_ ? ExchangeByte(EffectiveLink(settings), value) : kReleased;
}

bool PortLink::WaitAck(const TLinkSettings& settings) {
  return port_ ? WaitAck(EffectiveLink(settings)) : false;
}

void PortLink::SetSelect(const Link& l, bool on) {
  if (on) {
    if (IsParallelPort(l.data) && l.modeChange) {
      savedControl_ = In(l.control);
      Out(l.control, savedControl_ & kDirectionBit);
    } else if (l.data == kPc98Data40) {
      savedExtMode_ = In(kPc98ModePort);
      Out(kPc98ModePort, kMode40);
    } else if (l.data == kPc98Data140) {
      savedExtMode_ = In(kPc98ModePort);
      Out(kPc98ModePort, kMode140);
      savedControl_ = In(l.control);
      Out(l.control, savedControl_ & kDirectionBit);
    }
    for (unsigned i = 0; i < l.selectWrites; ++i) Out(l.data, kSelectHigh);
    for (unsigned i = 0; i < l.selectWrites; ++i) Out(l.data, kSelectLow);
  } else {
    for (unsigned i = 0; i < l.selectWrites; ++i) Out(l.data, kSelectLow);
    for (unsigned i = 0; i < l.selectWrites; ++i) Out(l.data, kSelectHigh);
    for (unsigned i = 0; i < l.selectWrites; ++i) Out(l.data, kIdle);
    if (IsParallelPort(l.data) && l.modeChange)
      Out(l.control, savedControl_);
    else if (IsPc98DataPort(l.data))
      Out(kPc98ModePort, savedExtMode_);  // 0x140 leaves its control port as the select set it
  }
}

std::uint8_t PortLink::ExchangeByte(const Link& l, std::uint8_t value) {
  for (unsigned i = 0; i < l.settleRounds; ++i) {
    In(l.data);
    In(l.status);
  }
  std::uint8_t received = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const auto bit = static_cast<std::uint8_t>(((value >> i) & 1) * kDataCommand);
    Spin(l.spinSteps);
    Out(l.data, bit);  // clock low, command bit, select low
    In(l.data);
    In(l.status);
    Spin(l.spinSteps);
    Out(l.data, bit | kDataClock);  // clock high: the card's bit is on the line
    const std::uint8_t s = In(l.status);
    In(l.data);
    if ((s & l.busyMask) == 0) received |= static_cast<std::uint8_t>(1u << i);
  }
  return received;
}

// One window: that many status samples in a row (the port backend may answer them at once).
// Without ack_use the samples are only a delay, and the window always passes.
bool PortLink::WaitAck(const Link& l) {
  const auto samples = static_cast<std::uint32_t>(l.window % kWindowLimit);
  if (!l.ackUse) {
    std::uint8_t unused = 0;
    port_->SampleStatus(l.status, 0, samples, unused);
    return true;
  }
  // With ack_use the window is below kWindowLimit, so samples is the whole window.
  const std::uint32_t high = port_->SampleStatus(l.status, l.ackMask, samples, lastAckStatus_);
  return high == l.window;
}

void PortLink::AwaitAck(const Link& l, TMem_data& r) {
  for (int failed = 0; failed < kAckWaitLimit; ++failed)
    if (WaitAck(l)) return;
  FailStep(r, kAckTimeoutCode, lastAckStatus_);
}

// --- Frame protocol ----------------------------------------------------------------------

bool PortLink::BeginTransfer(TMem_data& r) {
  lastTransferRan_ = false;
  if (!port_) {
    r.Ok = false;
    r.ErrText = kNoPortCode;
    return false;
  }
  std::string reason;
  if (!port_->Claim(&reason)) {
    r.Ok = false;
    r.ErrText = "Cannot claim port (" + reason + ")";
    return false;
  }
  lastTransferRan_ = true;
  return true;
}

void PortLink::EndTransfer() { port_->Release(); }

void PortLink::CheckAccess(const Link& l, TMem_data& r) {
  if (!WaitAck(l)) {
    platform::messages().Error("Access Faled !!");
    r.Ok = false;  // no step code: the text may stay empty
  }
}

void PortLink::JudgeEndFlag(const Link& l, TMem_data& r) {
  const std::uint8_t end = ExchangeByte(l, kFill);
  r.EndByte = end;
  // 0xC7 passes unless both the DOS/V layout and the strong end-flag check are on.
  if (end != kEndGood && !(end == kEndLoose && !(l.dosV && l.efCheck))) FailStep(r, kStepEnd, end);
}

TMem_data PortLink::ReadFrame(std::uint8_t block, std::uint8_t frame,
                              const TLinkSettings& settings) {
  TMem_data r;
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  if (!BeginTransfer(r)) return r;
  const Link l = EffectiveLink(settings);
  const auto expect = [&](std::uint8_t wanted, const char* step) {
    const std::uint8_t got = ExchangeByte(l, kFill);
    if (got != wanted) FailStep(r, step, got);
  };

  CheckAccess(l, r);
  SetSelect(l, true);
  ExchangeByte(l, kCardAddress);
  ExchangeByte(l, kRead);
  expect(kId1, kStepId1);
  expect(kId2, kStepId2);
  ExchangeByte(l, hi);
  ExchangeByte(l, lo);
  expect(kCmdAck1, kStepCmdAck1);
  AwaitAck(l, r);
  expect(kCmdAck2, kStepCmdAck2);
  const std::uint8_t rh = ExchangeByte(l, kFill);
  if (rh != hi) FailStep(r, kStepAddressHigh, rh);
  const std::uint8_t rl = ExchangeByte(l, kFill);
  if (rl != lo) FailStep(r, kStepAddressLow, rl);
  std::uint8_t sum = rh ^ rl;  // over the address bytes as received
  for (auto& byte : r.Data) {
    byte = ExchangeByte(l, kFill);
    sum ^= byte;
  }
  const std::uint8_t check = ExchangeByte(l, kFill);
  r.CheckByte = check;
  if (check != sum) FailStep(r, kStepChecksum, check);
  JudgeEndFlag(l, r);
  SetSelect(l, false);
  EndTransfer();
  return r;
}

TMem_data PortLink::WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source,
                               const TLinkSettings& settings) {
  TMem_data r;
  const auto [hi, lo] = FrameAddressBytes(block, frame);
  if (!BeginTransfer(r)) return r;
  const Link l = EffectiveLink(settings);
  const auto expect = [&](std::uint8_t wanted, const char* step) {
    const std::uint8_t got = ExchangeByte(l, kFill);
    if (got != wanted) FailStep(r, step, got);
  };

  CheckAccess(l, r);
  SetSelect(l, true);
  ExchangeByte(l, kCardAddress);
  ExchangeByte(l, kWrite);
  AwaitAck(l, r);
  expect(kId1, kStepId1);
  expect(kId2, kStepId2);
  ExchangeByte(l, hi);
  ExchangeByte(l, lo);
  std::uint8_t sum = hi ^ lo;
  for (const std::uint8_t byte : source.Data) {
    ExchangeByte(l, byte);
    sum ^= byte;
  }
  ExchangeByte(l, sum);
  expect(kCmdAck1, kStepWriteAck1);
  expect(kCmdAck2, kStepWriteAck2);
  JudgeEndFlag(l, r);
  SetSelect(l, false);

  // Settle: the card stores the sector now; wait for that many quiet windows.
  int failed = 0;
  for (unsigned passed = 0; passed < l.writeSettle;) {
    if (WaitAck(l)) {
      ++passed;
    } else if (++failed == kAckWaitLimit) {
      FailStep(r, kAckTimeoutCode, lastAckStatus_);
      break;
    }
  }
  EndTransfer();
  return r;
}

}  // namespace card
