#include "device/ports/RecordingPort.h"

namespace platform {

std::uint16_t RecordingPort::In16(std::uint16_t port) {
  std::uint16_t value = DefaultRead;
  auto q = queued_.find(port);
  if (q != queued_.end() && !q->second.empty()) {
    value = q->second.front();
    q->second.pop_front();
  } else if (Answer) {
    value = Answer(port);
  } else if (auto f = fixed_.find(port); f != fixed_.end()) {
    value = f->second;
  }
  log_.push_back({false, port, value});
  return value;
}

void RecordingPort::Out16(std::uint16_t port, std::uint16_t value) {
  log_.push_back({true, port, value});
}

std::vector<std::uint16_t> RecordingPort::WritesTo(std::uint16_t port) const {
  std::vector<std::uint16_t> out;
  for (const auto& a : log_)
    if (a.write && a.port == port) out.push_back(a.value);
  return out;
}

std::size_t RecordingPort::ReadsOf(std::uint16_t port) const {
  std::size_t n = 0;
  for (const auto& a : log_)
    if (!a.write && a.port == port) ++n;
  return n;
}

}  // namespace platform
