#pragma once
// Unirom on a console, over its serial port (or a serial bridge), as a reader of whole cards.
//
// Unirom's memory card commands move a whole card: MCDN reads the card of a slot into the
// console's memory and offers it for a DUMP of its memory; MCUP takes a card's bytes in chunks
// of 2048 and writes them to the card. There is no command for one frame, so the frame-level
// commands cannot run over it: only a backup (ReadCard) and a restore (WriteCard, then the card
// read back whole and compared).
//
// The exchange, all numbers 32-bit little-endian:
//   every command is four ASCII characters answered by four ("OKAY"); before its answer Unirom
//   may offer a newer protocol, "OKV2" (a checksum for each chunk) or "OKV3" (and the DJB2
//   checksum in place of the sum of the bytes), taken by answering "UPV2" / "UPV3";
//   MCDN + slot: "MCRD" once the card is in memory (or "HECK": the card could not be read),
//     then the address and size of the card's bytes;
//   DUMP + address + size: the bytes, "MORE" from the host after every 2048 of them, then
//     their checksum;
//   MCUP + slot + size + checksum, then the bytes in chunks of 2048, each (V2 and later)
//     answered by "CHEK", the host's sum of the chunk, and "MORE" (or "ERR!": the chunk again).
//   "UNSP": the command is refused while Unirom is in debug mode.
// The memory card commands came with Unirom 8.0.E: an older Unirom answers PING but not MCDN.
//
// Every wait is bounded (UniromTiming); every failure names the device.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/ports/ByteLine.h"

namespace card {

struct UniromTiming {
  int answerMs = 2000;  // the longest wait for an answer, or between two bytes of a stream
  int openMs = 3000;    // the longest wait for the connection and for PONG
  int cardMs = 60000;   // the longest wait for Unirom to read a card, or to finish writing one
  int upgradeMs = 100;  // the wait after answering a protocol offer
};

// The Unirom version the memory card commands need, as its releases name it.
inline constexpr const char* kUniromCardVersion = "8.0.E";

class UniromLink {
 public:
  static constexpr unsigned kDefaultBaud = 115200;
  // Progress: bytes moved so far of total.
  using Progress = std::function<void(std::size_t done, std::size_t total)>;

  // device: the name the messages use ("unirom:/dev/ttyUSB0"); slot 0 or 1.
  UniromLink(std::string device, int slot, UniromTiming timing = {});
  ~UniromLink();
  UniromLink(const UniromLink&) = delete;
  UniromLink& operator=(const UniromLink&) = delete;

  // Opens line (a serial device, or "tcp:HOST:PORT") and checks that Unirom answers PING.
  bool Open(const std::string& line, unsigned baud, std::string& reason);
  const std::string& Device() const { return device_; }
  int Slot() const { return slot_; }
  // The protocol Unirom offered on the last command: 1, 2 or 3.
  int Protocol() const { return protocol_; }

  // The whole card of the slot (131072 bytes).
  bool ReadCard(std::vector<std::uint8_t>& card, std::string& reason,
                const Progress& progress = {});
  // Writes card (131072 bytes) to the card of the slot, then reads the card back whole and
  // compares it; back is what was read back (empty when the read-back failed).
  bool WriteCard(const std::vector<std::uint8_t>& card, std::vector<std::uint8_t>& back,
                 std::string& reason, const Progress& progress = {});

  // The checksums: the sum of the bytes (V1, V2) and DJB2 (V3).
  static std::uint32_t Sum(const std::uint8_t* bytes, std::size_t n);
  static std::uint32_t Djb2(const std::uint8_t* bytes, std::size_t n);

 private:
  // "(" + device + ": " + what + ")"
  std::string Problem(const std::string& what) const;
  bool Send(const void* bytes, std::size_t n, std::string& reason);
  bool Send32(std::uint32_t value, std::string& reason);
  bool Receive(std::uint8_t* bytes, std::size_t n, int waitMs, std::string& reason);
  // Waits for one of the four-character answers in expect (taking protocol offers on the way)
  // within waitMs; which tells which came.
  bool AwaitWord(const std::vector<std::string>& expect, int waitMs, std::string& which,
                 std::string& reason);
  // Sends command and waits for "OKAY" within waitMs.
  bool Command(const char* command, int waitMs, std::string& reason);
  // ReadCard, waiting okayMs for Unirom to take the command.
  bool ReadCardWithin(int okayMs, std::vector<std::uint8_t>& card, std::string& reason,
                      const Progress& progress);
  bool Dump(std::uint32_t address, std::uint32_t size, std::vector<std::uint8_t>& bytes,
            std::string& reason, const Progress& progress);

  std::string device_;
  int slot_;
  UniromTiming timing_;
  std::unique_ptr<platform::ByteLine> line_;
  int protocol_ = 1;
};

// The message for a frame-level command over Unirom.
std::string UniromWholeCardsOnly();

}  // namespace card
