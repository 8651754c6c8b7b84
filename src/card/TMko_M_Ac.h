#pragma once
// The card accessor for the physical memory card. It keeps no copy of the card: every operation
// fetches the frames it needs through a frame reader (device/FrameReader.h), one frame transfer
// each.
//
// The reader is named by PortDevice and opened by LoadCard through the device factory
// (device/PortDevice.h): the parallel-port link (PortLink: "direct", a ppdev path such as
// "/dev/parport0", "virtual:" + image path) or a serial or USB card reader ("memcarduino:",
// "dexdrive:", "ps3mca"); the accessor treats them all alike. Until a reader is open no transfer
// touches anything: ReadFrame / WriteFrame answer Ok false with kNoPortCode, and ReadBlockFrame /
// WriteBlockFrame answer kNoPortError. Tests may hand in a reader of their own with SetReader,
// or a port for the parallel-port link with SetPort; LoadCard then keeps it.
//
// Settings, the link settings LoadCard and ApplyLinkSettings take, go to the reader with every
// transfer.
//
// Verified writes: with Verify set (the default) WriteBlockFrame reads every frame it wrote
// back through the same reader and compares it (WriteVerified); a difference fails the frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "card/TMko_Act.h"
#include "device/FrameReader.h"
#include "device/LinkSettings.h"
#include "device/PortDevice.h"
#include "device/PortLink.h"
#include "device/ports/PortIO.h"

namespace card {

class TMko_M_Ac : public TMko_Act {
 public:
  static constexpr int kAckWaitLimit = PortLink::kAckWaitLimit;
  static constexpr const char* kAckTimeoutCode = PortLink::kAckTimeoutCode;
  // Answer of a frame transfer / of ReadBlockFrame and WriteBlockFrame without an open reader.
  static constexpr const char* kNoPortCode = PortLink::kNoPortCode;
  static constexpr const char* kNoPortError = "No port open ERROR(m)";

  TMko_M_Ac(const void* owner, bool ntUse);
  ~TMko_M_Ac() override;

  // What LoadCard takes: only a formatted card (its header frame begins with "MC"), or any card
  // that answers, whatever its header frame holds (blank, never formatted, damaged): for a write
  // of the whole card that needs nothing of what is on it.
  enum class Takes : std::uint8_t { FormattedCard, AnyAnsweringCard };
  // Opens the device and reads the header frame. A transfer that fails is refused with its error
  // text whatever takes says; a header that is not "MC" is refused with "This Card is not
  // formated!!" unless takes is AnyAnsweringCard.
  bool LoadCard(const TLinkSettings& settings, Takes takes = Takes::FormattedCard);
  void ApplyLinkSettings(const TLinkSettings& settings);
  // ErrText empty means success; only then is data written.
  void ReadBlockFrame(std::uint8_t block, std::uint8_t frame, Frame& data, std::string& errText);
  void WriteBlockFrame(std::uint8_t block, std::uint8_t frame, const Frame& data,
                       std::string& errText);

  // The list the last ReadBrokenFrameList read. ReadBlockFrame, WriteBlockFrame and the
  // directory and icon decoding take a frame it names at its replacement (FollowBrokenFrames).
  BrokenFrames BrokenFrameList() const override { return brokenFrames_; }
  void ReadBrokenFrameList() override;
  // Where frame (block, frame) lies on the card, the place ReadBlockFrame and WriteBlockFrame
  // take it at: through the broken-frame list while FollowBrokenFrames is set.
  std::pair<std::uint8_t, std::uint8_t> Place(std::uint8_t block, std::uint8_t frame) const;

  bool ReadDirEntry(std::uint8_t entry) override;
  bool ClearDirEntries() override;
  std::uint8_t LoadIconStrip(std::uint8_t entry) override;
  bool SelectIconFrame(std::uint8_t frame) override;

  // One frame transfer through the open reader with Settings (without one: Ok false,
  // kNoPortCode).
  TMem_data ReadFrame(std::uint8_t block, std::uint8_t frame);
  TMem_data WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source);

  // Asked, with the failure text of the transfer (its codes followed by "ERROR(m)"), when a
  // transfer of a frame that ReadDirEntry or LoadIconStrip needs (directory frames, the header
  // frame, title and icon frames) failed: true reads the frame again. Without it a failed frame
  // is not read again. A frame whose transfer still fails is recorded (UnreadDirFrame,
  // TitleUnread, UnreadIconFrame) and its bytes are not used.
  std::function<bool(const std::string& errText)> RetryRead;

  // Called again and again while LoadCard opens a device other than "direct" (a reader's greeting
  // waits up to its open time): the device opens on a thread of its own meanwhile, so the
  // caller's events go on being handled. Without it the device opens on the caller's thread.
  // "direct" always opens there: its port permissions belong to the thread that asks for them.
  std::function<void()> WhileOpening;

  // Called by WriteBlockFrame before a frame goes to the card, with the place on the card it goes
  // to (through the broken-frame list) and the bytes it gets: false (errText set) keeps the frame
  // from being written. The write history
  // (core/WriteHistory.h) reads and records what the frame held through it.
  std::function<bool(std::uint8_t block, std::uint8_t frame, const Frame& data,
                     std::string& errText)>
      BeforeWrite;
  // The last WriteBlockFrame was kept from the card by BeforeWrite: trying it again would not
  // reach the card either, and errText says why.
  bool WriteStopped() const { return writeStopped_; }

  // The device opened at the next LoadCard.
  std::string PortDevice = kDefaultPortDevice;
  // Reads back every frame WriteBlockFrame writes.
  bool Verify = true;
  // ReadBlockFrame checks the card's header only for the first frame it reads of a block (and
  // again after any frame that failed), not before every frame: for reading a whole card in
  // block order, where each frame's own check byte and end byte guard it. Off by default.
  bool HeaderOncePerBlock = false;
  // ReadBlockFrame refuses a frame when the card's header frame does not begin with "MC" (no
  // formatted card in the reader: "Not assigned Mem ERROR"). Off, the header frame is still read
  // before the frame, and a transfer of it that does not run still fails the frame, but what it
  // holds is taken: for reading a card whose header frame is damaged (its check and repair, a
  // backup of it). On by default.
  bool HeaderMustBeFormatted = true;
  // Whether the header frame the last LoadCard read began with "MC".
  bool LoadedFormatted() const { return loadedFormatted_; }
  // Uses this reader, or the parallel-port link over this port, instead of opening PortDevice
  // (tests, benchmarks). LoadCard keeps it; nullptr lets LoadCard open PortDevice again.
  void SetReader(std::unique_ptr<FrameReader> reader);
  void SetPort(std::unique_ptr<platform::PortIO> port);
  // The open reader; nullptr when none is.
  FrameReader* Reader() const { return reader_.get(); }
  // The port of the open reader when it is the parallel-port link; nullptr otherwise.
  platform::PortIO* Port() const;

  // A trace of the device's work (mekoru-cli -v): called when LoadCard has opened the device,
  // with what it answered to its greeting, and after every frame transfer with the device (the
  // read-backs of verified writes too), with its outcome. Unset: no trace.
  struct TraceEvent {
    enum class Kind { Opened, Read, Write };
    Kind kind = Kind::Opened;
    std::uint8_t block = 0;
    std::uint8_t frame = 0;
    const TMem_data* result = nullptr;  // Read and Write
    std::string greeting;               // Opened: Greeting() of the reader, empty for none
  };
  std::function<void(const TraceEvent&)> Trace;

  // The link settings every transfer is handed.
  TLinkSettings Settings = TLinkSettings::Zero();
  bool NtUse = false;

 protected:
  Frame FetchFrame(std::uint8_t block, std::uint8_t frame) override;
  bool FetchCheckedFrame(std::uint8_t block, std::uint8_t frame, Frame& data) override;

 private:
  // Opens PortDevice (see WhileOpening).
  std::unique_ptr<FrameReader> OpenDevice(std::string& reason);
  bool HasDevice() const { return reader_ != nullptr; }

  // The open reader, through the trace when one is set.
  FrameReader& Device();

  // A reader that hands every call on to another and reports its transfers to Trace.
  class TracedReader final : public FrameReader {
   public:
    explicit TracedReader(TMko_M_Ac& owner) : owner_(owner) {}
    void Wrap(FrameReader& inner) { inner_ = &inner; }
    TMem_data ReadFrame(std::uint8_t block, std::uint8_t frame,
                        const TLinkSettings& settings) override;
    TMem_data WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source,
                         const TLinkSettings& settings) override;
    bool LastTransferRan() const override { return inner_->LastTransferRan(); }
    std::string Greeting() const override { return inner_->Greeting(); }

   private:
    TMko_M_Ac& owner_;
    FrameReader* inner_ = nullptr;
  };

  std::unique_ptr<FrameReader> reader_;
  BrokenFrames brokenFrames_;
  TracedReader traced_{*this};
  bool injected_ = false;
  bool writeStopped_ = false;
  int headerCheckedBlock_ = -1;  // with HeaderOncePerBlock: the block whose header check passed
  bool loadedFormatted_ = false;
};

}  // namespace card
