#pragma once
// The card accessor for the physical memory card on the parallel-port adapter. It keeps no copy
// of the card: every operation fetches the frames it needs over the link, one frame transfer
// each, built from three port primitives (SetSelect, ExchangeByte, WaitAck).
//
// Port access: the backend named by PortDevice ("direct", a ppdev path such as
// "/dev/parport0", or "virtual:" + image path) is opened by LoadCard. Until a backend is open
// no transfer touches any port: ReadFrame / WriteFrame answer Ok false with kNoPortCode, and
// ReadBlockFrame / WriteBlockFrame answer kNoPortError. Tests may hand in a port of their own
// with SetPort. Every frame transfer claims the port first and releases it at its end; a claim
// that fails fails that transfer ("Cannot claim port (" + reason + ")") without any access.
//
// Settings: the primitives read only Settings, through EffectiveLink(), which is the one place
// that makes out-of-range values safe (see there).
//
// Acknowledge waits: where the exchange waits for the card (the command acknowledge of a read,
// the write command's acknowledge, the settling after a write) it gives up after
// kAckWaitLimit failed windows, records kAckTimeoutCode followed by the last status byte read
// (two hexadecimal digits) in ErrText, sets Ok false and goes on with the exchange.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "card/LinkSettings.h"
#include "card/TMko_Act.h"
#include "platform/PortIO.h"

namespace card {

class TMko_M_Ac : public TMko_Act {
 public:
  // Failed acknowledge windows after which a wait gives up. One window is at least 266 status
  // samples (about 0.27 ms on a real port at 1 us per access), so this allows a card that is
  // busy for well over a quarter of a second even at the shortest window, more than a hundred
  // times what a real card takes to fetch or store a sector.
  static constexpr int kAckWaitLimit = 1024;
  // Step name of a wait that gave up; followed by the last status byte read.
  static constexpr const char* kAckTimeoutCode = "ACK";
  // Answer of a frame transfer / of ReadBlockFrame and WriteBlockFrame without an open port.
  static constexpr const char* kNoPortCode = "No port open";
  static constexpr const char* kNoPortError = "No port open ERROR(m)";

  TMko_M_Ac(const void* owner, bool ntUse);
  ~TMko_M_Ac() override;

  bool LoadCard(const TLinkSettings& settings);
  void ApplyLinkSettings(const TLinkSettings& settings);
  // ErrText empty means success; only then is data written.
  void ReadBlockFrame(std::uint8_t block, std::uint8_t frame, Frame& data, std::string& errText);
  void WriteBlockFrame(std::uint8_t block, std::uint8_t frame, const Frame& data, std::string& errText);

  bool ReadDirEntry(std::uint8_t entry) override;
  bool ClearDirEntries() override;
  std::uint8_t LoadIconStrip(std::uint8_t entry) override;
  bool SelectIconFrame(std::uint8_t frame) override;

  // Frame protocol.
  TMem_data ReadFrame(std::uint8_t block, std::uint8_t frame);
  TMem_data WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source);

  // Port signalling. Called on their own (tests) they do nothing without an open port.
  void SetSelect(bool on);
  std::uint8_t ExchangeByte(std::uint8_t value);
  bool WaitAck();

  // Asked, with the failure text of the transfer (its codes followed by "ERROR(m)"), when a
  // transfer of a directory frame that ReadDirEntry needs (the header frame included) failed:
  // true reads the frame again. Without it a failed frame is not read again. A frame whose
  // transfer still fails is recorded (UnreadDirFrame) and ends the entry's decoding.
  std::function<bool(const std::string& errText)> RetryDirRead;

  // The port backend opened at the next LoadCard.
  std::string PortDevice = "/dev/parport0";
  // Uses this port instead of opening PortDevice (tests, benchmarks). LoadCard keeps it.
  void SetPort(std::unique_ptr<platform::PortIO> port);
  platform::PortIO* Port() const { return port_.get(); }

  TLinkSettings Settings = TLinkSettings::Zero();
  std::uint8_t SavedControl = 0;
  std::uint8_t SavedExtMode = 0;
  bool NtUse = false;

  // The link as the primitives drive it: Settings made safe, with the loop counts worked out.
  struct Link {
    std::uint16_t data = 0;     // data port
    std::uint16_t status = 0;   // status port
    std::uint16_t control = 0;  // data port + 2
    std::uint8_t busyMask = 0;  // card data, read inverted
    std::uint8_t ackMask = 0;   // card acknowledge
    std::int32_t wait = 1;      // the delay factor in force
    std::uint8_t selectWrites = 0;    // S: writes per select / release phase
    std::uint16_t settleRounds = 0;   // P: settling rounds before a byte (1..256)
    std::uint8_t spinSteps = 0;       // B: spin steps before each data-port write
    std::uint64_t window = 0;         // A: acknowledge window in status samples
    std::uint16_t writeSettle = 0;    // successful windows after a write
    bool dosV = false;
    bool ackUse = false;
    bool modeChange = false;
    bool efCheck = false;
  };
  Link EffectiveLink() const;

  // Spin steps taken so far (every step of every spin is counted once, as it is taken).
  std::uint64_t SpinStepsTaken() const { return spinStepsTaken_; }

 protected:
  Frame FetchFrame(std::uint8_t block, std::uint8_t frame) override;
  bool FetchDirFrame(std::uint8_t frame, Frame& data) override;

 private:
  std::uint8_t In(std::uint16_t port) { return static_cast<std::uint8_t>(port_->In16(port) & 0xFF); }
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
  // Reads frame (0, 0): true when a transfer took place; header tells whether it reads "MC".
  bool CheckHeader(bool& header);

  std::unique_ptr<platform::PortIO> port_;
  bool injected_ = false;
  bool lastTransferRan_ = false;
  std::uint8_t lastAckStatus_ = 0;
  std::uint64_t spinStepsTaken_ = 0;
};

}  // namespace card
