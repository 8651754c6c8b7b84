#pragma once
// A card on the adapter's lines for the link tests. It decodes the bytes the host clocks out
// (select low on data port bit 1, clock on bit 0, command on bit 7, least significant bit
// first; the card's bit goes out on the falling clock edge) and answers each byte of a
// selection from a responder, so a test can make the card answer anything at any byte. The
// card's data appears inverted on status bit busyBit, its acknowledge as it is on ackBit.
//
// It also watches the bracketing of transfers: every access outside a Claim / Release pair is
// counted in accessesOutsideClaim.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/ports/PortIO.h"
#include "layout/CardLayout.h"

namespace linktest {

class BusCard final : public platform::PortIO {
 public:
  // The answer to byte `index` of the running selection; `sent` holds the bytes the host sent
  // before it in this selection.
  using Responder =
      std::function<std::uint8_t(std::size_t index, const std::vector<std::uint8_t>& sent)>;

  BusCard(std::uint16_t dataPort = 0x378, std::uint16_t statusPort = 0x379,
          std::uint8_t busyBit = 7, std::uint8_t ackBit = 6)
      : data_(dataPort),
        status_(statusPort),
        busyMask_(static_cast<std::uint8_t>(1u << busyBit)),
        ackMask_(static_cast<std::uint8_t>(1u << ackBit)) {}

  Responder respond = [](std::size_t, const std::vector<std::uint8_t>&) -> std::uint8_t {
    return 0xFF;
  };
  // Level of the acknowledge line at the n-th status read (0-based over the card's life);
  // true = high. Always high when not set.
  std::function<bool(std::uint64_t n)> ackHigh;
  // When not empty, Claim fails with this reason.
  std::string claimFailure;

  // The bytes the host sent in each selection in which the clock ran.
  std::vector<std::vector<std::uint8_t>> transfers;
  std::uint64_t accesses = 0;
  std::uint64_t statusReads = 0;
  int claims = 0;
  int releases = 0;
  std::uint64_t accessesOutsideClaim = 0;

  std::uint16_t In16(std::uint16_t port) override {
    Count();
    if (port == data_) return last_;
    if (port != status_) return 0xFF;
    const bool ack = !ackHigh || ackHigh(statusReads);
    ++statusReads;
    std::uint8_t s = line_ ? 0 : busyMask_;
    if (ack) s |= ackMask_;
    return s;
  }

  void Out16(std::uint16_t port, std::uint16_t value) override {
    Count();
    if (port != data_) return;
    const auto v = static_cast<std::uint8_t>(value);
    const std::uint8_t old = last_;
    last_ = v;
    if (v & 0x02) {  // select high: the selection ends
      selected_ = false;
      running_ = false;
      line_ = true;
      return;
    }
    if (!selected_) {  // the selecting write itself carries no edge
      selected_ = true;
      return;
    }
    const bool wasHigh = old & 1;
    const bool isHigh = v & 1;
    if (wasHigh == isHigh) return;
    if (!running_) {
      running_ = true;
      transfers.emplace_back();
      bit_ = 0;
      shift_ = 0;
    }
    std::vector<std::uint8_t>& sent = transfers.back();
    if (!isHigh) {
      if (bit_ == 0) answer_ = respond(sent.size(), sent);
      line_ = (answer_ >> bit_) & 1;
      return;
    }
    if (v & 0x80) shift_ |= static_cast<std::uint8_t>(1u << bit_);
    if (++bit_ == 8) {
      sent.push_back(shift_);
      bit_ = 0;
      shift_ = 0;
    }
  }

  bool Claim(std::string* reason) override {
    if (!claimFailure.empty()) {
      *reason = claimFailure;
      return false;
    }
    ++claims;
    claimed_ = true;
    return true;
  }
  void Release() override {
    ++releases;
    claimed_ = false;
  }

  // The frame addresses (block, frame) the read commands of the transfers asked for, in order.
  std::vector<std::pair<int, int>> ReadAddresses() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& t : transfers)
      if (t.size() > 5 && t[1] == 0x52)
        out.emplace_back((t[4] * 256 + t[5]) / 64, (t[4] * 256 + t[5]) % 64);
    return out;
  }

 private:
  void Count() {
    ++accesses;
    if (!claimed_) ++accessesOutsideClaim;
  }

  std::uint16_t data_, status_;
  std::uint8_t busyMask_, ackMask_;
  std::uint8_t last_ = 0;
  bool selected_ = false;
  bool running_ = false;
  bool claimed_ = false;
  unsigned bit_ = 0;
  std::uint8_t shift_ = 0;
  std::uint8_t answer_ = 0xFF;
  bool line_ = true;
};

// The 140 answers of a sound read of a frame with address bytes hi, lo.
inline std::vector<std::uint8_t> ReadAnswers(std::uint8_t hi, std::uint8_t lo,
                                             const card::Frame& data) {
  std::vector<std::uint8_t> a = {0xFF, 0x08, 0x5A, 0x5D, 0x00, hi, 0x5C, 0x5D, hi, lo};
  std::uint8_t sum = hi ^ lo;
  for (const std::uint8_t b : data) {
    a.push_back(b);
    sum ^= b;
  }
  a.push_back(sum);
  a.push_back(0x47);
  return a;
}

// The 138 answers of a sound write (the card echoes the byte before).
inline std::vector<std::uint8_t> WriteAnswers() {
  std::vector<std::uint8_t> a = {0xFF, 0x08, 0x5A, 0x5D, 0x00};
  a.resize(135, 0x00);
  a.push_back(0x5C);
  a.push_back(0x5D);
  a.push_back(0x47);
  return a;
}

inline BusCard::Responder Script(std::vector<std::uint8_t> answers) {
  return [answers = std::move(answers)](std::size_t i,
                                        const std::vector<std::uint8_t>&) -> std::uint8_t {
    return i < answers.size() ? answers[i] : 0xFF;
  };
}

// A formatted card behind the bus: answers read commands from image and stores the frames of
// write commands whose checksum matches.
inline BusCard::Responder ImageCard(card::CardImage& image) {
  return [&image](std::size_t i, const std::vector<std::uint8_t>& sent) -> std::uint8_t {
    if (i == 0) return 0xFF;
    if (sent[0] != 0x81) return 0xFF;
    if (i == 1) return 0x08;
    const bool read = sent[1] == 0x52;
    if (i == 2) return 0x5A;
    if (i == 3) return 0x5D;
    if (i == 4) return 0x00;
    if (i == 5) return sent[4];
    const std::size_t address = (sent[4] * 256u + sent[5]) % 1024u;
    const std::uint8_t* frame = image.data() + address * card::kFrameSize;
    std::uint8_t sum = sent[4] ^ sent[5];
    if (read) {
      if (i == 6) return 0x5C;
      if (i == 7) return 0x5D;
      if (i == 8) return sent[4];
      if (i == 9) return sent[5];
      if (i < 138) return frame[i - 10];
      for (int k = 0; k < card::kFrameSize; ++k) sum ^= frame[k];
      if (i == 138) return sum;
      return i == 139 ? 0x47 : 0xFF;
    }
    if (i <= 135) {
      if (i == 135) {  // the checksum byte has come in
        for (int k = 0; k < card::kFrameSize; ++k) sum ^= sent[6 + static_cast<std::size_t>(k)];
        if (sum == sent[134])
          std::copy(sent.begin() + 6, sent.begin() + 134,
                    image.begin() + static_cast<std::ptrdiff_t>(address * card::kFrameSize));
        return 0x5C;
      }
      return sent[i - 1];
    }
    if (i == 136) return 0x5D;
    if (i == 137) {
      for (int k = 0; k < card::kFrameSize; ++k) sum ^= sent[6 + static_cast<std::size_t>(k)];
      return sum == sent[134] ? 0x47 : 0x4E;
    }
    return 0xFF;
  };
}

}  // namespace linktest
