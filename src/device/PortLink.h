#pragma once
// The parallel-port adapter as a frame reader: three port primitives (SetSelect, ExchangeByte,
// WaitAck) and the read and write frame exchanges built from them, over a port backend
// (platform::PortIO). The device factory (device/PortDevice.h) opens it for "direct", a ppdev
// path and "virtual:" + image.
//
// Ownership: the link owns its port. It keeps no settings of its own: every transfer and every
// primitive is handed the link settings in force and works them out afresh (EffectiveLink). The
// only state it carries from one call to the next is the port's own: the control and PC-98 mode
// port values saved at select and put back at release (SavedControl, SavedExtMode), the spin
// steps taken and the last acknowledge status.
//
// Without a port no transfer touches anything: ReadFrame / WriteFrame answer Ok false with
// kNoPortCode. Every frame transfer claims the port first and releases it at its end; a claim
// that fails fails that transfer ("Cannot claim port (" + reason + ")") without any access.
//
// Acknowledge waits: where the exchange waits for the card (the command acknowledge of a read,
// the write command's acknowledge, the settling after a write) it gives up after
// kAckWaitLimit failed windows, records kAckTimeoutCode followed by the last status byte read
// (two hexadecimal digits) in ErrText, sets Ok false and goes on with the exchange.
#include <cstdint>
#include <memory>

#include "device/FrameReader.h"
#include "device/LinkSettings.h"
#include "device/ports/PortIO.h"

namespace card {

class PortLink final : public FrameReader {
 public:
  // Failed acknowledge windows after which a wait gives up. One window is at least 266 status
  // samples (about 0.27 ms on a real port at 1 us per access), so this allows a card that is
  // busy for well over a quarter of a second even at the shortest window, more than a hundred
  // times what a real card takes to fetch or store a sector.
  static constexpr int kAckWaitLimit = 1024;
  // Step name of a wait that gave up; followed by the last status byte read.
  static constexpr const char* kAckTimeoutCode = "ACK";
  // Answer of a frame transfer without an open port.
  static constexpr const char* kNoPortCode = "No port open";

  explicit PortLink(std::unique_ptr<platform::PortIO> port) : port_(std::move(port)) {}

  platform::PortIO* Port() const { return port_.get(); }

  TMem_data ReadFrame(std::uint8_t block, std::uint8_t frame,
                      const TLinkSettings& settings) override;
  TMem_data WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source,
                       const TLinkSettings& settings) override;
  bool LastTransferRan() const override { return lastTransferRan_; }

  // Port signalling with the given settings. Called on their own (tests) they do nothing
  // without a port.
  void SetSelect(const TLinkSettings& settings, bool on);
  std::uint8_t ExchangeByte(const TLinkSettings& settings, std::uint8_t value);
  bool WaitAck(const TLinkSettings& settings);

  // The link as the primitives drive it: the settings made safe, with the loop counts worked out.
  struct Link {
    std::uint16_t data = 0;          // data port
    std::uint16_t status = 0;        // status port
    std::uint16_t control = 0;       // data port + 2
    std::uint8_t busyMask = 0;       // card data, read inverted
    std::uint8_t ackMask = 0;        // card acknowledge
    std::int32_t wait = 1;           // the delay factor in force
    std::uint8_t selectWrites = 0;   // S: writes per select / release phase
    std::uint16_t settleRounds = 0;  // P: settling rounds before a byte (1..256)
    std::uint8_t spinSteps = 0;      // B: spin steps before each data-port write
    std::uint64_t window = 0;        // A: acknowledge window in status samples
    std::uint16_t writeSettle = 0;   // successful windows after a write
    bool dosV = false;
    bool ackUse = false;
    bool modeChange = false;
    bool efCheck = false;
  };
  static Link EffectiveLink(const TLinkSettings& settings);

  // Spin steps taken so far (every step of every spin is counted once, as it is taken).
  std::uint64_t SpinStepsTaken() const { return spinStepsTaken_; }
  // The control port and the PC-98 mode port as the last select found them.
  std::uint8_t SavedControl() const { return savedControl_; }
  std::uint8_t SavedExtMode() const { return savedExtMode_; }

 private:
  std::uint8_t In(std::uint16_t port) {
    return static_cast<std::uint8_t>(port_->In16(port) & 0xFF);
  }
  void Out(std::uint16_t port, std::uint8_t value) { port_->Out16(port, value); }
  void Spin(std::uint8_t steps);

  void SetSelect(const Link& link, bool on);
  std::uint8_t ExchangeByte(const Link& link, std::uint8_t value);
  bool WaitAck(const Link& link);
  // WaitAck until it passes, at most kAckWaitLimit failed windows; a wait that gives up is
  // recorded in r.
  void AwaitAck(const Link& link, TMem_data& r);
  // The acknowledge check before a transfer ("Access Faled !!" on failure).
  void CheckAccess(const Link& link, TMem_data& r);
  // Receives the end flag and judges it, the same for reads and writes.
  void JudgeEndFlag(const Link& link, TMem_data& r);

  // Claims the port for one transfer; false (with the reason in r) when none can happen.
  bool BeginTransfer(TMem_data& r);
  void EndTransfer();

  std::unique_ptr<platform::PortIO> port_;
  std::uint8_t savedControl_ = 0;
  std::uint8_t savedExtMode_ = 0;
  bool lastTransferRan_ = false;
  std::uint8_t lastAckStatus_ = 0;
  std::uint64_t spinStepsTaken_ = 0;
};

}  // namespace card
