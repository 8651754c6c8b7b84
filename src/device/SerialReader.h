#pragma once
// Card readers on a serial line (platform::SerialLine), as frame readers.
//
//   MemcarduinoReader: the MemCARDuino / PS1CardLink protocol, 115200 baud unless told. GETID
//     (0xA0) answers "MCDINO" or "PS1CLNK", GETVER (0xA1) the version byte (0x11: 1.1); a
//     PS1CardLink from 1.1 takes its card slot with 0xA4 + 0 or 1; read frame 0xA2 MSB LSB answers
//     the 128 data bytes, the check byte (MSB xor LSB xor data) and the card's end byte; write
//     frame 0xA3 MSB LSB + 128 data bytes + check byte answers the end byte (0x47 good, 0x4E bad
//     checksum, 0xFF bad sector or no card).
//   DexDriveReader: the DexDrive at 38400 baud. Every command and answer starts with "IAI";
//     read 0x02 LSB MSB answers 0x41 + 128 data bytes + check byte (LSB xor MSB xor data), or
//     0x22 when there is no card; write 0x04 MSB LSB MSB' LSB' (bit-reversed) + data + check
//     byte (over all four address bytes and the data) answers 0x28 or 0x29 (written, unchanged).
//
// Outcomes in ErrText: a wrong check byte is "XOR" + the byte received, a wrong end byte "EF" +
// the byte, as over the parallel port. A reader that answers nothing, answers too little or
// answers something the protocol does not know gives "(" + device + ": " + what happened + ")".
// A line that fails (the reader unplugged) ends the transfer before anything is sent or counted:
// LastTransferRan() is then false.
//
// The line is a serial device, or a TCP connection to a serial bridge when the path is
// "tcp:HOST:PORT".
//
// Open() checks that the reader is there (GETID, the DexDrive's wake-up) and fails with the
// reason when it is not; a reader that stays silent fails after SerialTiming::openMs.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/FrameReader.h"
#include "device/ports/ByteLine.h"

namespace card {

struct SerialTiming {
  int answerMs = 1000;  // the longest wait for a frame's answer, on top of its time on the wire
  int openMs = 3000;    // the longest wait for the reader at open (an Arduino resets on open)
  int pollMs = 250;     // how long one identification attempt waits before it is sent again
};

class SerialReader : public FrameReader {
 public:
  bool LastTransferRan() const override { return ran_; }
  const std::string& Device() const { return device_; }
  // The form of a path that is a TCP connection to a serial bridge: "tcp:HOST:PORT".
  static constexpr const char* kTcpPrefix = "tcp:";

 protected:
  SerialReader(std::string device, SerialTiming timing)
      : device_(std::move(device)), timing_(timing) {}
  // The wait for n bytes of answer: the answer time plus the bytes' time on the wire.
  int AnswerMs(std::size_t n) const;
  // "(" + device + ": " + what + ")"
  std::string Problem(const std::string& what) const;
  // Opens path (a serial device, or "tcp:HOST:PORT") at baud.
  bool OpenLine(const std::string& path, unsigned baud, std::string& reason);
  bool LineUsable() const;
  // Sends bytes, after dropping whatever input is pending; false (r failed, ran_ false when the
  // line is gone) when it cannot.
  bool Send(const std::uint8_t* bytes, std::size_t n, TMem_data& r);
  // Receives exactly n bytes; false (r failed) when fewer came.
  bool Receive(std::uint8_t* bytes, std::size_t n, TMem_data& r);

  std::string device_;
  SerialTiming timing_;
  std::unique_ptr<platform::ByteLine> line_;
  bool ran_ = false;
};

class MemcarduinoReader final : public SerialReader {
 public:
  static constexpr unsigned kDefaultBaud = 115200;
  // device: the name the messages use ("memcarduino:/dev/ttyACM0").
  MemcarduinoReader(std::string device, SerialTiming timing = {})
      : SerialReader(std::move(device), timing) {}
  // The PS1CardLink version that takes the card slot (0xA4).
  static constexpr std::uint8_t kPs1CardLinkSlots = 0x11;
  // The MemCARDuino version with the PocketStation's commands.
  static constexpr std::uint8_t kPocketStationFirmware = 0x08;
  // The info a PocketStation answers (after its length byte).
  static constexpr std::size_t kInfoSize = 0x12;
  // slot: 0 or 1 (a PS1CardLink's second slot; a MemCARDuino has one).
  bool Open(const std::string& path, unsigned baud, std::string& reason, int slot = 0);
  // "MCDINO" or "PS1CLNK" after a successful Open.
  const std::string& Identifier() const { return identifier_; }
  int Slot() const { return slot_; }
  // A version byte as its firmware writes it: 0x08 "0.8", 0x11 "1.1".
  static std::string VersionText(std::uint8_t version);

  // Exchanges of their own; each answers false with the reason (what the reader answered, or
  // that it answered nothing within the time).
  bool FirmwareVersion(std::uint8_t& version, std::string& reason);
  // MemCARDuino 0.8 and later. The info: its length byte (0x12 for a PocketStation) and the
  // 18 bytes the firmware passes on.
  bool PocketStationInfo(std::array<std::uint8_t, kInfoSize + 1>& info, std::string& reason);
  // One of the 128 parts of 128 bytes of the BIOS.
  bool PocketStationBios(std::uint8_t part, Frame& data, std::string& reason);
  // Sets the clock: day, month, year in the century, century, second, minute, hour, day of the
  // week, each as two BCD digits.
  bool PocketStationSetClock(const std::array<std::uint8_t, 8>& bcd, std::string& reason);
  std::string Greeting() const override { return identifier_; }

  TMem_data ReadFrame(std::uint8_t block, std::uint8_t frame,
                      const TLinkSettings& settings) override;
  TMem_data WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source,
                       const TLinkSettings& settings) override;

 private:
  bool SelectSlot(int slot, std::string& reason);
  // Sends command and receives exactly m bytes of answer (what: the exchange, for the reason).
  bool Ask(const std::uint8_t* command, std::size_t n, std::uint8_t* answer, std::size_t m,
           const char* what, std::string& reason);
  // Receives exactly n more bytes.
  bool Take(std::uint8_t* answer, std::size_t n, const char* what, std::string& reason);

  std::string identifier_;
  int slot_ = 0;
};

class DexDriveReader final : public SerialReader {
 public:
  static constexpr unsigned kBaud = 38400;
  DexDriveReader(std::string device, SerialTiming timing = {})
      : SerialReader(std::move(device), timing) {}
  bool Open(const std::string& path, std::string& reason);
  // The drive's answer to the wake-up ("IAI" ... "PSX" ...), its bytes as HexBytes gives them.
  std::string Greeting() const override { return greeting_; }

  TMem_data ReadFrame(std::uint8_t block, std::uint8_t frame,
                      const TLinkSettings& settings) override;
  TMem_data WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source,
                       const TLinkSettings& settings) override;

 private:
  std::string greeting_;
};

}  // namespace card
