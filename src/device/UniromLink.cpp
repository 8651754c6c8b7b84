#include "device/UniromLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "layout/CardLayout.h"

namespace card {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 2048;
constexpr std::size_t kCardBytes = kCardSize;
constexpr int kChunkTries = 3;

int MillisLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::uint32_t Little32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::string Hex32(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// A word of the answers as the messages show it: printable characters as they are.
std::string Shown(const std::string& word) {
  std::string shown;
  for (const char c : word) {
    if (c >= 0x20 && c < 0x7F) {
      shown += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      shown += hex;
    }
  }
  return shown;
}

}  // namespace

std::string UniromWholeCardsOnly() {
  return "Unirom moves whole cards only (it streams a card out and takes one in, with no access "
         "to single frames): only backup and restore work over it";
}

UniromLink::UniromLink(std::string device, int slot, UniromTiming timing)
    : device_(std::move(device)), slot_(slot), timing_(timing) {}

UniromLink::~UniromLink() = default;

std::uint32_t UniromLink::Sum(const std::uint8_t* bytes, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  return sum;
}

std::uint32_t UniromLink::Djb2(const std::uint8_t* bytes, std::size_t n) {
  std::uint32_t hash = 5381;
  for (std::size_t i = 0; i < n; ++i) hash = ((hash << 5) + hash) ^ bytes[i];
  return hash;
}

std::string UniromLink::Problem(const std::string& what) const {
  return "(" + device_ + ": " + what + ")";
}

bool UniromLink::Send(const void* bytes, std::size_t n, std::string& reason) {
  std::string why = "not open";
  if (line_ &&
      line_->Write(static_cast<const std::uint8_t*>(bytes), n, timing_.answerMs + 1000, why))
    return true;
  reason = Problem(why);
  return false;
}

bool UniromLink::Send32(std::uint32_t value, std::string& reason) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return Send(bytes, sizeof bytes, reason);
}

bool UniromLink::Receive(std::uint8_t* bytes, std::size_t n, int waitMs, std::string& reason) {
  std::size_t got = 0;
  std::string why = "not open";
  if (!line_ || !line_->Read(bytes, n, waitMs, got, why)) {
    reason = Problem(why);
    return false;
  }
  if (got == n) return true;
  reason = Problem(got == 0 ? "no answer within " + std::to_string(waitMs) + " ms"
                            : "the answer stopped after " + std::to_string(got) + " of " +
                                  std::to_string(n) + " bytes");
  return false;
}

bool UniromLink::AwaitWord(const std::vector<std::string>& expect, int waitMs, std::string& which,
                           std::string& reason) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  std::string window;
  std::string heard;  // the last bytes that came, for the message
  for (;;) {
    std::uint8_t b = 0;
    std::size_t got = 0;
    std::string why;
    if (!line_->Read(&b, 1, MillisLeft(deadline), got, why)) {
      reason = Problem(why);
      return false;
    }
    if (got == 0) {
      std::string wanted;
      for (const std::string& e : expect) wanted += (wanted.empty() ? "" : " or ") + e;
      reason = Problem("no " + wanted + " within " + std::to_string(waitMs) + " ms" +
                       (heard.empty() ? "" : " (it answered " + Shown(heard) + ")"));
      return false;
    }
    window += static_cast<char>(b);
    heard += static_cast<char>(b);
    if (heard.size() > 16) heard.erase(0, heard.size() - 16);
    if (window.size() > 4) window.erase(0, 1);
    if (window == "UNSP") {
      reason = Problem("Unirom refuses this while it is in debug mode");
      return false;
    }
    if (window == "HECK") {
      reason = Problem("Unirom could not read the card in slot " + std::to_string(slot_ + 1) +
                       " (no card there?)");
      return false;
    }
    if ((window == "OKV2" || window == "OKV3") && protocol_ == 1) {
      protocol_ = window[3] - '0';
      const std::string take = "UPV" + window.substr(3);
      if (!Send(take.data(), take.size(), reason)) return false;
      window.clear();
      continue;
    }
    if (std::find(expect.begin(), expect.end(), window) != expect.end()) {
      which = window;
      return true;
    }
  }
}

bool UniromLink::Command(const char* command, int waitMs, std::string& reason) {
  protocol_ = 1;
  line_->DiscardInput();
  if (!Send(command, 4, reason)) return false;
  std::string which;
  return AwaitWord({"OKAY"}, waitMs, which, reason);
}

bool UniromLink::Open(const std::string& line, unsigned baud, std::string& reason) {
  std::string why;
  line_ = platform::OpenByteLine(line, baud, timing_.openMs, why);
  if (!line_) {
    reason = why;
    return false;
  }
  line_->DiscardInput();
  if (!Send("PING", 4, reason)) return false;
  std::string which;
  if (!AwaitWord({"PONG"}, timing_.openMs, which, why)) {
    reason = "no answer to PING within " + std::to_string(timing_.openMs) + " ms: is Unirom (" +
             kUniromCardVersion + " or later) running on the console, at " + std::to_string(baud) +
             " baud?";
    return false;
  }
  return true;
}

bool UniromLink::Dump(std::uint32_t address, std::uint32_t size, std::vector<std::uint8_t>& bytes,
                      std::string& reason, const Progress& progress) {
  if (!Command("DUMP", timing_.answerMs, reason)) return false;
  if (!Send32(address, reason) || !Send32(size, reason)) return false;
  bytes.assign(size, 0);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = std::min(kChunk - got % kChunk, size - got);
    std::size_t came = 0;
    std::string why;
    if (!line_->Read(bytes.data() + got, n, timing_.answerMs, came, why)) {
      reason = Problem(why);
      return false;
    }
    got += came;
    if (came < n) {
      reason = Problem("the card's bytes stopped after " + std::to_string(got) + " of " +
                       std::to_string(size));
      return false;
    }
    if (got % kChunk == 0 && !Send("MORE", 4, reason)) return false;
    if (progress) progress(got, size);
  }
  std::uint8_t check[4];
  if (!Receive(check, sizeof check, timing_.answerMs, reason)) {
    reason = Problem("no checksum after the card's bytes");
    return false;
  }
  const std::uint32_t sent = Little32(check);
  if (sent != Sum(bytes.data(), bytes.size()) && sent != Djb2(bytes.data(), bytes.size())) {
    reason = Problem(
        "the card's bytes arrived damaged (checksum " + Hex32(sent) + ", counted " +
        Hex32(protocol_ == 3 ? Djb2(bytes.data(), bytes.size()) : Sum(bytes.data(), bytes.size())) +
        ")");
    return false;
  }
  return true;
}

bool UniromLink::ReadCard(std::vector<std::uint8_t>& card, std::string& reason,
                          const Progress& progress) {
  return ReadCardWithin(timing_.answerMs, card, reason, progress);
}

bool UniromLink::ReadCardWithin(int okayMs, std::vector<std::uint8_t>& card, std::string& reason,
                                const Progress& progress) {
  card.clear();
  if (!line_) {
    reason = Problem("not open");
    return false;
  }
  std::string why;
  if (!Command("MCDN", okayMs, why)) {
    reason = why.find("no OKAY within") != std::string::npos
                 ? Problem(std::string("Unirom answers PING but not MCDN: reading a card needs "
                                       "Unirom ") +
                           kUniromCardVersion + " or later")
                 : why;
    return false;
  }
  if (!Send32(static_cast<std::uint32_t>(slot_), reason)) return false;
  std::string which;
  if (!AwaitWord({"MCRD"}, timing_.cardMs, which, reason)) return false;
  std::uint8_t where[8];
  if (!Receive(where, sizeof where, timing_.answerMs, reason)) return false;
  const std::uint32_t address = Little32(where);
  const std::uint32_t size = Little32(where + 4);
  if (size != kCardBytes) {
    reason = Problem("Unirom offers " + std::to_string(size) + " bytes, not a card's " +
                     std::to_string(kCardBytes));
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!Dump(address, size, bytes, reason, progress)) return false;
  card = std::move(bytes);
  return true;
}

bool UniromLink::WriteCard(const std::vector<std::uint8_t>& card, std::vector<std::uint8_t>& back,
                           std::string& reason, const Progress& progress) {
  back.clear();
  if (!line_) {
    reason = Problem("not open");
    return false;
  }
  if (card.size() != kCardBytes) {
    reason = Problem(std::to_string(card.size()) + " bytes are not a card's " +
                     std::to_string(kCardBytes));
    return false;
  }
  std::string why;
  if (!Command("MCUP", timing_.answerMs, why)) {
    reason = why.find("no OKAY within") != std::string::npos
                 ? Problem(std::string("Unirom answers PING but not MCUP: writing a card needs "
                                       "Unirom ") +
                           kUniromCardVersion + " or later")
                 : why;
    return false;
  }
  const std::uint32_t check =
      protocol_ == 3 ? Djb2(card.data(), card.size()) : Sum(card.data(), card.size());
  if (!Send32(static_cast<std::uint32_t>(slot_), reason) ||
      !Send32(static_cast<std::uint32_t>(card.size()), reason) || !Send32(check, reason))
    return false;
  for (std::size_t at = 0; at < card.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, card.size() - at);
    for (int attempt = 1;; ++attempt) {
      if (!Send(card.data() + at, n, reason)) return false;
      if (protocol_ < 2) break;
      std::string which;
      if (!AwaitWord({"CHEK"}, timing_.answerMs, which, reason)) return false;
      if (!Send32(Sum(card.data() + at, n), reason)) return false;
      if (!AwaitWord({"MORE", "ERR!"}, timing_.answerMs, which, reason)) return false;
      if (which == "MORE") break;
      if (attempt == kChunkTries) {
        reason = Problem("the chunk at byte " + std::to_string(at) + " arrived damaged " +
                         std::to_string(kChunkTries) + " times; the card was not written");
        return false;
      }
    }
    if (progress) progress(at + n, card.size() * 2);
  }
  // Unirom writes the card now and says nothing more: the card read back shows what it holds.
  const Progress second = [&](std::size_t done, std::size_t total) {
    if (progress) progress(total + done, total * 2);
  };
  std::string readReason;
  // Unirom is writing the card now: it takes the next command once that is done.
  if (!ReadCardWithin(timing_.cardMs, back, readReason, second)) {
    reason = Problem(
                 "the card was sent, but reading it back failed, so what it holds is not "
                 "known: ") +
             readReason;
    return false;
  }
  const auto [a, b] = std::mismatch(card.begin(), card.end(), back.begin());
  if (a != card.end()) {
    const auto offset = static_cast<std::size_t>(a - card.begin());
    const std::size_t frame = offset / kFrameSize;
    reason =
        Problem("the card read back differs from what was sent, first at frame " +
                std::to_string(frame % kFramesPerBlock) + " of block " +
                std::to_string(frame / kFramesPerBlock) + " (byte " + std::to_string(offset) + ")");
    return false;
  }
  return true;
}

}  // namespace card
