#pragma once
// VirtualCard: the parallel-port adapter with a PlayStation memory card in it, as a port backend.
//
// Wiring model. The card sees only the port accesses; it has no clock of its own, so a given
// sequence of accesses always gives the same answers.
//   - Data port (written by the host): bit 0 clock, bit 1 select (0 = selected), bit 7 command.
//     A read answers the last value written.
//   - While select is low, a rising clock edge shifts the command bit in (least significant bit
//     first); a falling edge puts the card's next answer bit on its data line. An edge that comes
//     in the same write that pulls select low is not counted, so the idle state with every line
//     low starts no command. Select going high ends whatever command was running and releases
//     both card lines.
//   - Status port (read by the host): bit busy_bit carries the card's data line, inverted, as on
//     the BUSY pin: a 1 bit from the card, and the released (pulled-up) line, read as 0. Bit
//     ack_bit carries the acknowledge line as it is: 1 while released, 0 while the card
//     acknowledges. Every other status bit reads 0.
//   - Acknowledge: after every byte of a command but its last the card holds the line low for
//     kAckPulseReads status reads. After the 0x5C of a read it holds it low for BusyTime() further
//     reads (the card fetching the sector). A host that waits for the line to read 1 over a window
//     of samples therefore passes at its first window between transfers, and at a later one right
//     after an acknowledged byte.
//   - Control port (data port + 2) and the PC-98 mode port 0x149 keep what is written to them;
//     every other port reads 0xFF and ignores writes. A 16-bit read answers the register in the
//     low byte and 0 in the high byte.
//
// The card. Read 'R', write 'W' and get-ID 'S' commands at card address 0x81, with the FLAG byte
// (0x08 until the first accepted write; bit 2 on the command after a write that could not be
// stored), the 0x5A 0x5D / 0x5C 0x5D acknowledge bytes, the confirmed address, the checksum and the
// end byte (0x47 good, 0x4E bad checksum, 0xFF bad sector). A read of a sector beyond 0x3FF
// confirms 0xFFFF and then stops answering. A first byte other than 0x81 gets no answer at all,
// an unknown command none after its FLAG byte. The card is an image file (a BackingFile: see
// CardImageFile.h), opened and locked by Open and kept open while the card lives; each accepted
// write (when the checksum byte has come in) puts its frame into the file in place and syncs it
// before the card answers. If the frame cannot be stored there (a write-protected card, a file
// that was removed or replaced, a write the system refuses) the sector is not taken, the end byte
// is 0xFF and LastSaveError() tells why, naming the file.
//
// Faults, for tests. Line faults stay until changed: SetNoCard (the card does not answer or
// acknowledge and takes no command; its data line is stuck high, every byte reads 0xFF, or stuck
// low, every byte reads 0x00), SetAckFault (acknowledge stuck low or high), SetBusyTime. Counters()
// tells the port accesses seen and the commands completed. One-shot faults arm for the next command
// (the next selection in which the clock runs) and are dropped when it ends: FlipBitAt (answer byte
// n of that command xored with a mask), ForceEndByte (only the byte on the line changes: a write is
// still stored or refused as its checksum says), PullOutAfter (after byte n the card is gone: both
// lines released until InsertCard, which brings it back with FLAG 0x08). ClearFaults undoes them
// all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/CardBus.h"
#include "device/ports/PortIO.h"
#include "device/virtual/CardImageFile.h"

namespace vcard {

// Where the adapter is wired: the ports and the two status bits the card drives.
struct Wiring {
  std::uint16_t dataPort = 0x378;
  std::uint16_t statusPort = 0x379;
  std::uint8_t busy_bit = 7;
  std::uint8_t ack_bit = 6;
};

enum class NoCard { Off, LineHigh, LineLow };
enum class AckFault { None, StuckLow, StuckHigh };

struct CardCounters {
  std::uint64_t portAccesses = 0;       // every In16 and Out16
  std::uint64_t commandsCompleted = 0;  // commands clocked through to their last byte
};

class VirtualCard final : public platform::PortIO {
 public:
  static constexpr std::size_t kImageSize = kRawImageSize;
  static constexpr unsigned kAckPulseReads = 4;
  static constexpr std::uint16_t kLastSector = 0x3FF;

  explicit VirtualCard(const Wiring& wiring);

  // Loads the card from a raw 131072-byte image, waiting up to lockWait for another writer of
  // that file. Answers false with the reason otherwise; the card then stays empty (no card in
  // the adapter).
  bool Open(const std::string& imagePath, std::string& reason,
            std::chrono::milliseconds lockWait = platform::kLockWait);

  std::uint16_t In16(std::uint16_t port) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;
  // Status reads in a row answered at once: the acknowledge line is the only thing reads change.
  std::uint32_t SampleStatus(std::uint16_t port, std::uint8_t mask, std::uint32_t count,
                             std::uint8_t& last) override;
  std::string WriteRefusal() const override { return saveError_; }

  // The card's contents and state.
  const std::vector<std::uint8_t>& Image() const { return image_; }
  const std::string& ImagePath() const { return path_; }
  const std::string& LastSaveError() const { return saveError_; }
  // A read-only image: every write is refused (Protection() tells why).
  bool WriteProtected() const { return file_.WriteProtected(); }
  const std::string& Protection() const { return file_.Protection(); }
  std::string WriteProtection() const override { return Protection(); }
  bool CardPresent() const { return present_; }
  const CardCounters& Counters() const { return counters_; }
  void ResetCounters() { counters_ = {}; }

  // Faults.
  void SetNoCard(NoCard fault) { noCard_ = fault; }
  void SetAckFault(AckFault fault) { ackFault_ = fault; }
  void SetBusyTime(unsigned statusReads) { busyTime_ = statusReads; }
  unsigned BusyTime() const { return busyTime_; }
  void FlipBitAt(std::size_t byteIndex, std::uint8_t mask = 0x01);
  void ForceEndByte(std::uint8_t value);
  void PullOutAfter(std::size_t byteIndex);
  void InsertCard();
  void ClearFaults();
  // A card that holds half of what it claims, as fakes do: sector s and s + 0x200 are one and the
  // same frame of storage (the first half of the image file), so the upper 64 KiB mirror the
  // lower. Stays until changed; not undone by ClearFaults.
  void SetHalfCapacity(bool on) { halfCapacity_ = on; }

 private:
  enum class Command { Address, Dispatch, Read, Write, GetId, Silent };

  struct OneShot {
    std::optional<std::size_t> flipAt;
    std::uint8_t flipMask = 0;
    std::optional<std::uint8_t> endByte;
    std::optional<std::size_t> pullOutAfter;
  };

  std::uint8_t Status();
  // The status byte while the card holds the acknowledge line low (pulse) or not.
  std::uint8_t StatusValue(bool pulse) const;
  void WriteData(std::uint8_t value);
  void Deselect();
  void Leave();
  void StartCommand();
  void ByteDone(std::uint8_t received);
  // Takes byte index_ of the command; answers whether the card acknowledges it.
  bool Receive(std::uint8_t received);
  // The card's answer for byte index_ of the running command.
  std::uint8_t Answer() const;
  std::size_t LastByte() const;
  std::uint8_t EndByte() const;
  void CommitWrite();
  bool DataLineHigh() const;
  bool Responding() const { return present_ && noCard_ == NoCard::Off; }
  // The byte offset in the image where sector's frame is stored.
  std::ptrdiff_t StorageOffset(std::uint16_t sector) const;

  Wiring wiring_;
  std::vector<std::uint8_t> image_;
  BackingFile file_;
  std::string path_;
  std::string saveError_;
  bool present_ = false;
  std::uint8_t flag_ = card::bus::kFlagUnwritten;
  bool writeError_ = false;  // reported in the next FLAG byte

  // Port registers.
  std::uint8_t data_ = 0x00;
  std::uint8_t control_ = 0x0C;
  std::uint8_t mode_ = 0x00;

  // Command state.
  bool selected_ = false;
  bool running_ = false;  // the clock has run since select went low
  Command command_ = Command::Address;
  std::size_t index_ = 0;   // byte of the command being exchanged
  unsigned bit_ = 0;        // bit of that byte
  std::uint8_t shift_ = 0;  // bits received so far
  std::uint8_t answer_ = card::bus::kReleased;
  bool line_ = true;  // the card's data line (true = high, released)
  // The card leaves at the next falling clock edge (or release): it holds the last bit of the
  // byte it was pulled out after through the high clock phase, as a real card does.
  bool leaving_ = false;
  unsigned ackLow_ = 0;        // status reads the acknowledge line stays low
  std::uint8_t previous_ = 0;  // last byte received
  std::uint16_t sector_ = 0;
  bool sectorOk_ = false;
  std::uint8_t checksum_ = 0;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(128);
  std::uint8_t endByte_ = card::bus::kEndGood;

  // Faults.
  NoCard noCard_ = NoCard::Off;
  AckFault ackFault_ = AckFault::None;
  unsigned busyTime_ = 0;
  bool halfCapacity_ = false;
  OneShot armed_;
  OneShot active_;

  CardCounters counters_;
};

}  // namespace vcard
