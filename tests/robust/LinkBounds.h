#pragma once
// How long the card link may take, in port accesses, worked out from its timing rules, and a
// port that holds a card view to such a budget. Every loop of the link is counted and the
// acknowledge waits give up after a fixed number of windows, so every frame transfer ends within
// TransferBound accesses; an operation of the view makes a known largest number of transfers.
// BudgetPort stops the process with a message as soon as an operation goes past its budget, so
// a link that would run on for ever shows as a failure instead of a hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/ports/PortIO.h"

namespace robust {

// The most port accesses one frame transfer may make (a write when write is true).
inline std::uint64_t TransferBound(const card::TLinkSettings& s, bool write) {
  const std::uint64_t w = static_cast<std::uint64_t>(s.wait_c < 1 ? 1 : s.wait_c);
  const std::uint64_t select = (4 * w + 1) % 256;
  std::uint64_t settle = s.dos_v ? (8 * w + 9) % 256 : (w + 1) % 256;
  if (!s.dos_v && settle == 0) settle = 256;
  const std::uint64_t window = (s.dos_v ? 639 * (w + 1) : 266 * w) % 65536;
  const std::uint64_t limit = card::TMko_M_Ac::kAckWaitLimit;
  const std::uint64_t windows = write ? 1 + limit + (8 * w + 1) % 65536 + limit : 1 + limit;
  const std::uint64_t bytes = write ? 138 : 140;
  return windows * window + bytes * (2 * settle + 48) + 5 * select + 8;
}

// Largest numbers of frame transfers of the card view's operations.
inline constexpr std::uint64_t kDecodeTransfers =
    20 + 15 * 18 + 15 * 17;  // the broken-frame list, ReadDirEntry + LoadIconStrip, all entries
inline constexpr std::uint64_t kLoadTransfers = 1 + kDecodeTransfers;
inline constexpr std::uint64_t kCopySaveTransfers =
    2 + 15 * 2 + 15 * 64 * 2 + 15 + 15 * 64 + kDecodeTransfers;
inline constexpr std::uint64_t kDeleteTransfers = std::uint64_t{15} * 3;
inline constexpr std::uint64_t kCopyAllTransfers = std::uint64_t{1024} * 2 + kDecodeTransfers;

// Passes every access on to the card behind it and counts them against the budget of the
// operation under way. Retries answered Yes multiply an operation's transfers; Allow() sets the
// budget for each operation.
class BudgetPort final : public platform::PortIO {
 public:
  explicit BudgetPort(std::unique_ptr<platform::PortIO> inner) : inner_(std::move(inner)) {}
  platform::PortIO& Inner() { return *inner_; }

  // The budget of the next operation: transfers x the largest transfer.
  void Allow(std::uint64_t transfers, const card::TLinkSettings& s, std::string what) {
    used_ = 0;
    budget_ = transfers * TransferBound(s, true);
    what_ = std::move(what);
  }
  std::uint64_t Used() const { return used_; }
  // Called as each frame transfer begins (tests give faults to transfers here).
  std::function<void()> OnClaim;

  std::uint16_t In16(std::uint16_t port) override {
    Count();
    return inner_->In16(port);
  }
  void Out16(std::uint16_t port, std::uint16_t value) override {
    Count();
    inner_->Out16(port, value);
  }
  bool Claim(std::string* reason) override {
    if (OnClaim) OnClaim();
    return inner_->Claim(reason);
  }
  void Release() override { inner_->Release(); }

 private:
  void Count() {
    if (++used_ > budget_) {
      std::fprintf(stderr, "the link ran past its budget of %llu port accesses in: %s\n",
                   static_cast<unsigned long long>(budget_), what_.c_str());
      std::abort();
    }
  }

  std::unique_ptr<platform::PortIO> inner_;
  std::uint64_t used_ = 0;
  std::uint64_t budget_ = 0;
  std::string what_ = "(no operation)";
};

}  // namespace robust
