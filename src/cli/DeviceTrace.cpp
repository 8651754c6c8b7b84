#include "cli/DeviceTrace.h"

#include "cli/Console.h"
#include "device/FrameReader.h"

namespace cli {

using Kind = card::TMko_M_Ac::TraceEvent::Kind;

std::string TraceText(const card::TMko_M_Ac::TraceEvent& event, int tryNumber) {
  if (event.kind == Kind::Opened)
    return event.greeting.empty() ? "opened" : "opened, greeting " + event.greeting;
  std::string text = (event.kind == Kind::Read ? "read block " : "write block ") +
                     std::to_string(event.block) + ", frame " + std::to_string(event.frame) + ": ";
  const card::TMem_data& r = *event.result;
  text += r.Ok ? "ok" : (r.ErrText.empty() ? "failed" : r.ErrText);
  if (r.CheckByte >= 0) text += ", check " + card::HexByte(static_cast<std::uint8_t>(r.CheckByte));
  if (r.EndByte >= 0) text += ", end " + card::HexByte(static_cast<std::uint8_t>(r.EndByte));
  if (r.CheckByte < 0 && r.EndByte < 0 && r.Ok) text += ", no answer bytes";
  if (tryNumber > 1) text += " (try " + std::to_string(tryNumber) + ")";
  return text;
}

void DeviceTrace::Attach(card::TMko_M_Ac& card) {
  card.Trace = [this](const card::TMko_M_Ac::TraceEvent& event) { Event(event); };
}

void DeviceTrace::Event(const card::TMko_M_Ac::TraceEvent& event) {
  int tryNumber = 1;
  if (event.kind != Kind::Opened) {
    const int key = (event.kind == Kind::Read ? 0 : 1) << 16 | event.block << 8 | event.frame;
    const auto failed = failures_.find(key);
    if (failed != failures_.end()) tryNumber += failed->second;
    if (event.result->Ok) {
      if (failed != failures_.end()) failures_.erase(failed);
    } else {
      ++failures_[key];
    }
  }
  console_.Line("mekoru-cli: " + device_ + ": " + TraceText(event, tryNumber));
}

}  // namespace cli
