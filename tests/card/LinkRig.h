#pragma once
// A card accessor wired to a recording port, for the link tests: the accessor holds the link,
// the link the port, and the test reaches both.
#include <cstdint>
#include <memory>
#include <utility>

#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/PortLink.h"
#include "device/ports/RecordingPort.h"

namespace linktest {

struct Rig {
  explicit Rig(const card::TLinkSettings& s) {
    auto p = std::make_unique<platform::RecordingPort>();
    port = p.get();
    auto l = std::make_unique<card::PortLink>(std::move(p));
    link = l.get();
    ac.SetReader(std::move(l));
    ac.ApplyLinkSettings(s);
  }
  // The link's primitives with the settings the accessor hands to every transfer.
  void SetSelect(bool on) { link->SetSelect(ac.Settings, on); }
  std::uint8_t ExchangeByte(std::uint8_t value) { return link->ExchangeByte(ac.Settings, value); }
  bool WaitAck() { return link->WaitAck(ac.Settings); }
  card::TMko_M_Ac ac{nullptr, false};
  card::PortLink* link = nullptr;
  platform::RecordingPort* port = nullptr;
};

}  // namespace linktest
