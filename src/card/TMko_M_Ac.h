#pragma once
// The card accessor for the physical memory card on the parallel-port adapter. It keeps no copy
// of the card: every operation fetches the frames it needs over the link, one frame transfer
// each, built from three port primitives (SetSelect, ExchangeByte, WaitAck).
//
// Port access: the backend named by PortDevice ("direct", a ppdev path such as
// "/dev/parport0", or "virtual:" + image path) is opened by LoadCard. Until a backend is open
// no transfer touches any port. Tests may hand in a port of their own with SetPort.
#include <cstdint>
#include <memory>
#include <string>

#include "card/LinkSettings.h"
#include "card/TMko_Act.h"
#include "platform/PortIO.h"

namespace card {

class TMko_M_Ac : public TMko_Act {
 public:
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

  // Port signalling.
  void SetSelect(bool on);
  std::uint8_t ExchangeByte(std::uint8_t value);
  bool WaitAck();

  // The port backend opened at the next LoadCard.
  std::string PortDevice = "/dev/parport0";
  // Uses this port instead of opening PortDevice (tests, benchmarks). LoadCard keeps it.
  void SetPort(std::unique_ptr<platform::PortIO> port);
  platform::PortIO* Port() const { return port_.get(); }

  TLinkSettings Settings = TLinkSettings::Zero();
  std::uint8_t SavedControl = 0;
  std::uint8_t SavedExtMode = 0;
  bool NtUse = false;

 protected:
  Frame FetchFrame(std::uint8_t block, std::uint8_t frame) override;

 private:
  std::unique_ptr<platform::PortIO> port_;
  bool injected_ = false;
};

}  // namespace card
