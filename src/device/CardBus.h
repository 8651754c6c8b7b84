#pragma once
// The memory card's bus, as every side of it speaks it: the parallel-port link (PortLink) clocks
// these bytes one exchange at a time, the PS3 adaptor (Ps3mcaReader) sends a whole command in one
// packet and gets the card's answers back at the same positions, and the virtual card
// (device/virtual) answers them. A command is a run of byte exchanges: in exchange i the host
// sends byte i and the card answers byte i at once; the positions below count the exchanges of a
// command from 0, the card address.
//
// Step names: where an answer is not the one the command expects, a reader records the step's
// name followed by the byte received as two hexadecimal digits (FailStep in FrameReader.h), so
// "ID15A" .. "EF4E" tell which exchange failed and how.
//
// The header uses nothing but the standard library, so the port back ends and the virtual card,
// below the readers, share it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace card::bus {

// --- Bytes ----------------------------------------------------------------------------------

// What the host sends.
inline constexpr std::uint8_t kCardAddress = 0x81;  // the memory card (not a controller)
inline constexpr std::uint8_t kRead = 0x52;         // 'R': read a frame
inline constexpr std::uint8_t kWrite = 0x57;        // 'W': write a frame
inline constexpr std::uint8_t kGetId = 0x53;        // 'S': the card's identification
inline constexpr std::uint8_t kFill = 0x00;         // sent where only the answer counts

// What the card answers.
inline constexpr std::uint8_t kId1 = 0x5A;  // its ID, to the two bytes after the command
inline constexpr std::uint8_t kId2 = 0x5D;
inline constexpr std::uint8_t kCmdAck1 = 0x5C;  // the command acknowledge
inline constexpr std::uint8_t kCmdAck2 = 0x5D;
inline constexpr std::uint8_t kEndGood = 0x47;  // 'G': the frame went through
inline constexpr std::uint8_t kEndBadChecksum =
    0x4E;                                            // 'N': a written frame's check byte was wrong
inline constexpr std::uint8_t kEndBadSector = 0xFF;  // the frame does not exist or was not stored
// An end byte the parallel-port link lets pass unless both the DOS/V layout and the strong
// end-flag check are on.
inline constexpr std::uint8_t kEndLoose = 0xC7;
// What the host reads while the card does not drive the data line.
inline constexpr std::uint8_t kReleased = 0xFF;
// The FLAG byte, the card's answer to the command byte: kFlagUnwritten until the card has taken
// its first write, kFlagWriteError on the command after a write it could not store.
inline constexpr std::uint8_t kFlagUnwritten = 0x08;
inline constexpr std::uint8_t kFlagWritten = 0x00;
inline constexpr std::uint8_t kFlagWriteError = 0x04;
// The card's answer to kGetId after its ID: the acknowledge bytes and the card's size.
inline constexpr std::array<std::uint8_t, 8> kIdAnswer = {kId1, kId2, kCmdAck1, kCmdAck2,
                                                          0x04, 0x00, 0x00,     0x80};

// --- Positions ------------------------------------------------------------------------------

// Read: the host sends address, kRead, two fill bytes, the frame address (high, low), then fill
// bytes to the end; the card answers FLAG, ID, the acknowledge, the confirmed address, the data,
// their check byte (XOR of the confirmed address and the data) and the end byte.
struct ReadBytes {
  static constexpr std::size_t kCommand = 1;
  static constexpr std::size_t kId1 = 2;
  static constexpr std::size_t kId2 = 3;
  static constexpr std::size_t kAddressHigh = 4;
  static constexpr std::size_t kAddressLow = 5;
  static constexpr std::size_t kCmdAck1 = 6;
  static constexpr std::size_t kCmdAck2 = 7;
  static constexpr std::size_t kConfirmHigh = 8;
  static constexpr std::size_t kConfirmLow = 9;
  static constexpr std::size_t kData = 10;
  static constexpr std::size_t kChecksum = kData + 128;  // 138
  static constexpr std::size_t kEnd = kChecksum + 1;     // 139
  static constexpr std::size_t kLength = kEnd + 1;       // 140
};

// Write: the host sends address, kWrite, two fill bytes, the frame address, the data and their
// check byte (XOR of the address and the data), then fill bytes; the card answers FLAG, ID, the
// acknowledge after the check byte and the end byte.
struct WriteBytes {
  static constexpr std::size_t kCommand = 1;
  static constexpr std::size_t kId1 = 2;
  static constexpr std::size_t kId2 = 3;
  static constexpr std::size_t kAddressHigh = 4;
  static constexpr std::size_t kAddressLow = 5;
  static constexpr std::size_t kData = 6;
  static constexpr std::size_t kChecksum = kData + 128;   // 134
  static constexpr std::size_t kCmdAck1 = kChecksum + 1;  // 135
  static constexpr std::size_t kCmdAck2 = kChecksum + 2;  // 136
  static constexpr std::size_t kEnd = kChecksum + 3;      // 137
  static constexpr std::size_t kLength = kEnd + 1;        // 138
};

// Get-ID: the card answers FLAG and then kIdAnswer from kAnswer on.
struct IdBytes {
  static constexpr std::size_t kAnswer = 2;
  static constexpr std::size_t kEnd = kAnswer + kIdAnswer.size() - 1;  // 9
};

// --- Step names -----------------------------------------------------------------------------

inline constexpr const char* kStepId1 = "ID1";            // read, write: the first ID byte
inline constexpr const char* kStepId2 = "ID2";            // read, write: the second ID byte
inline constexpr const char* kStepCmdAck1 = "CMD";        // read: the first acknowledge byte
inline constexpr const char* kStepCmdAck2 = "DH";         // read: the second acknowledge byte
inline constexpr const char* kStepAddressHigh = "add_h";  // read: the confirmed address
inline constexpr const char* kStepAddressLow = "add_l";
inline constexpr const char* kStepChecksum = "XOR";   // read: the check byte
inline constexpr const char* kStepWriteAck1 = "ES1";  // write: the acknowledge bytes
inline constexpr const char* kStepWriteAck2 = "ES2";
inline constexpr const char* kStepEnd = "EF";  // read, write: the end byte

// --- The adapter ----------------------------------------------------------------------------

// Data port bits: the clock, select (low = selected) and the command bit the host sends.
inline constexpr std::uint8_t kDataClock = 0x01;
inline constexpr std::uint8_t kDataSelect = 0x02;
inline constexpr std::uint8_t kDataCommand = 0x80;

// The PC-98 data ports and their extended mode port, which the link switches for them.
inline constexpr std::uint16_t kPc98Data40 = 0x40;
inline constexpr std::uint16_t kPc98Data140 = 0x140;
inline constexpr std::uint16_t kPc98ModePort = 0x149;
constexpr bool IsPc98DataPort(std::uint16_t data) {
  return data == kPc98Data40 || data == kPc98Data140;
}

}  // namespace card::bus
