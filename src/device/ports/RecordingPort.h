#pragma once
// A port backend for tests: records every access in order and answers reads from a script.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "device/ports/PortIO.h"

namespace platform {

class RecordingPort final : public PortIO {
 public:
  struct Access {
    bool write;
    std::uint16_t port;
    std::uint16_t value;  // the value written, or the value answered to a read
    friend bool operator==(const Access&, const Access&) = default;
  };

  std::uint16_t In16(std::uint16_t port) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;

  // What a read of a port answers, in this order of preference: the next queued value for that
  // port, the answer function, the fixed value for that port, then DefaultRead.
  void QueueRead(std::uint16_t port, std::uint16_t value) { queued_[port].push_back(value); }
  void SetRead(std::uint16_t port, std::uint16_t value) { fixed_[port] = value; }
  std::function<std::uint16_t(std::uint16_t port)> Answer;
  std::uint16_t DefaultRead = 0;

  const std::vector<Access>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // The values written to one port, in order.
  std::vector<std::uint16_t> WritesTo(std::uint16_t port) const;
  std::size_t ReadsOf(std::uint16_t port) const;

 private:
  std::vector<Access> log_;
  std::map<std::uint16_t, std::deque<std::uint16_t>> queued_;
  std::map<std::uint16_t, std::uint16_t> fixed_;
};

}  // namespace platform
