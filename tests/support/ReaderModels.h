#pragma once
// Our own models of the card readers people own, for tests. Each drives the product's real
// reader code (card/SerialReader, card/Ps3mcaReader); only the byte transport is ours:
//   - SerialReaderModel: a MemCARDuino / PS1CardLink or a DexDrive on a pseudo-terminal; the
//     reader opens SlavePath() as it would /dev/ttyACM0 ("memcarduino:" + SlavePath()). A thread
//     answers the commands as the reader's firmware does, at the real baud rate when asked.
//   - FakeUsbAdaptor: the PS3 memory card adaptor behind the USB transport seam
//     (card::SetUsbOpener), passing the card bus bytes through.
// Both are backed by a ModelCard: a card image file, read when the model starts and written in
// place, frame by frame, when the card accepts a write.
//
// Faults (ModelCard, set from the test thread at any time):
//   BadChecksumOnce(n): the frame after n more frames (reads or writes) answers a wrong check byte
//   (a write:
//     the reader's end byte "bad checksum"), then all is well again;
//   FailReads(sector): every read of that frame answers a wrong check byte, for good (a worn
//     frame);
//   FailReadOnce(sector, answered): the read of that frame after the next `answered` reads of it
//     answers a wrong check byte, then all is well again;
//   SetNoCard: no card in the reader (the card bus reads 0xFF);
//   SetSilent: the reader answers nothing at all;
//   CorruptNextWrite: the next accepted write stores its frame with byte 0x10 changed, and
//     still answers good;
//   PullOutAfter(n): the next answer stops after n bytes, and the card is gone from then on
//     (SetNoCard(true) from then on).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/ports/UsbTransport.h"
#include "layout/CardLayout.h"

namespace testsupport {

class ModelCard {
 public:
  explicit ModelCard(std::string imagePath);

  // The end byte of a read (with the frame and its check byte) / of a write (checkOk: the
  // host's check byte matched).
  std::uint8_t Read(std::uint16_t sector, card::Frame& data, std::uint8_t& check);
  std::uint8_t Write(std::uint16_t sector, const card::Frame& data, bool checkOk);

  void BadChecksumOnce(long afterReads = 0) { badChecksumIn_ = afterReads; }
  void FailReads(std::uint16_t sector) {
    std::lock_guard lock(mutex_);
    failingReads_.insert(sector);
  }
  void FailReadOnce(std::uint16_t sector, int answered) {
    std::lock_guard lock(mutex_);
    failingOnce_[sector] = answered;
  }
  // Called on the model's thread with the frame's sector before each write the card accepts is
  // stored (the host waits for the answer meanwhile); set it before the host starts writing.
  void BeforeEachWrite(std::function<void(std::uint16_t sector)> hook) {
    std::lock_guard lock(mutex_);
    beforeWrite_ = std::move(hook);
  }
  void SetNoCard(bool on) { noCard_ = on; }
  void SetSilent(bool on) { silent_ = on; }
  void CorruptNextWrite() { corruptWrite_ = true; }
  void PullOutAfter(std::size_t bytes) { pullOutAfter_ = static_cast<long>(bytes); }

  bool NoCard() const { return noCard_; }
  bool Silent() const { return silent_; }
  // How many bytes of an answer of n bytes go out; a pull-out takes the card away.
  std::size_t AnswerBytes(std::size_t n);
  // Frames read / written so far.
  std::uint64_t Reads() const { return reads_; }
  std::uint64_t Writes() const { return writes_; }

 private:
  std::string path_;
  std::mutex mutex_;
  std::vector<std::uint8_t> image_;
  std::set<std::uint16_t> failingReads_;
  std::map<std::uint16_t, int> failingOnce_;  // the sector, and the reads still answered well
  std::function<void(std::uint16_t)> beforeWrite_;
  bool TakeBadChecksum() { return badChecksumIn_ >= 0 && badChecksumIn_-- == 0; }

  std::atomic<long> badChecksumIn_{-1};
  std::atomic<bool> noCard_{false}, silent_{false}, corruptWrite_{false};
  std::atomic<long> pullOutAfter_{-1};
  std::atomic<std::uint64_t> reads_{0}, writes_{0};
};

// The line a model reader answers on: a pseudo-terminal (Path() the slave's path, as a reader
// opens /dev/ttyACM0), or a TCP listener on the loopback address standing for a serial bridge
// (Path() "tcp:127.0.0.1:PORT"; each connection in turn is the line, until it closes).
class ModelLine {
 public:
  enum class Transport { Pty, Tcp };
  explicit ModelLine(Transport transport);
  ~ModelLine();
  ModelLine(const ModelLine&) = delete;
  ModelLine& operator=(const ModelLine&) = delete;

  const std::string& Path() const { return path_; }
  // One byte from the host; false once stop is set.
  bool ReadByte(std::uint8_t& b, const std::atomic<bool>& stop);
  // Whether a byte from the host comes within ms.
  bool Pending(int ms);
  // Writes all n bytes (false when the line is gone).
  bool Write(const std::uint8_t* bytes, std::size_t n);
  // The line goes away: the pseudo-terminal hangs up, the bridge closes the connection and
  // stops listening.
  void Close();

 private:
  int Io();
  Transport transport_;
  int master_ = -1, slaveHold_ = -1;  // Pty
  int listen_ = -1, conn_ = -1;       // Tcp
  std::string path_;
};

class SerialReaderModel {
 public:
  enum class Kind { Memcarduino, Ps1CardLink, DexDrive };
  // paceBaud: 0 answers as fast as the line goes; otherwise every byte of an answer goes out
  // no sooner than its time on a wire at that rate (10 bits a byte). secondImagePath: the card
  // in a PS1CardLink's second slot (none when empty).
  SerialReaderModel(Kind kind, const std::string& imagePath, unsigned paceBaud = 0,
                    ModelLine::Transport transport = ModelLine::Transport::Pty,
                    const std::string& secondImagePath = {});
  ~SerialReaderModel();
  SerialReaderModel(const SerialReaderModel&) = delete;
  SerialReaderModel& operator=(const SerialReaderModel&) = delete;

  // The pseudo-terminal's path, or "tcp:127.0.0.1:PORT".
  const std::string& SlavePath() const { return line_.Path(); }
  // The device string for the port device setting.
  std::string Device() const;
  // The card of the slot the reader uses now (a PS1CardLink's second slot once chosen).
  ModelCard& Card() { return *cards_[slot_]; }
  ModelCard& CardIn(int slot) { return *cards_[slot]; }
  int Slot() const { return slot_; }
  // The version byte GETVER answers (MemCARDuino 0x09, PS1CardLink 0x11 unless set).
  void SetVersion(std::uint8_t version) { version_ = version; }
  // A PocketStation in the MemCARDuino: its serial number's letter and number, its BIOS
  // (16384 bytes) and its clock (BCD day, month, year, century, second, minute, hour, day of the
  // week: the order the clock setting sends and the info answers, from its 11th byte). Without
  // one the PocketStation commands find a plain memory card.
  struct PocketStation {
    char letter = 'A';
    std::uint32_t number = 0;
    std::vector<std::uint8_t> bios;
    std::array<std::uint8_t, 8> clock{};  // as the clock setting takes it
  };
  void InsertPocketStation(const PocketStation& ps) {
    std::lock_guard lock(psMutex_);
    pocketStation_ = ps;
  }
  // The PocketStation's clock bytes as last set (all zero before).
  std::array<std::uint8_t, 8> PocketStationClock() {
    std::lock_guard lock(psMutex_);
    return pocketStation_ ? pocketStation_->clock : std::array<std::uint8_t, 8>{};
  }
  // The reader is unplugged: the line goes away.
  void Unplug();
  // Bytes that crossed the line each way.
  std::uint64_t BytesIn() const { return in_; }
  std::uint64_t BytesOut() const { return out_; }

 private:
  void Serve();
  bool ReadByte(std::uint8_t& b);
  bool ReadBytes(std::uint8_t* b, std::size_t n);
  void Answer(const std::vector<std::uint8_t>& bytes, bool cardAnswer);
  void ServeMemcarduino(std::uint8_t command);
  void ServePocketStation(std::uint8_t command);
  void ServeDexDrive(std::uint8_t first);

  Kind kind_;
  std::unique_ptr<ModelCard> cards_[2];
  std::atomic<int> slot_{0};
  std::atomic<std::uint8_t> version_;
  unsigned paceBaud_;
  ModelLine line_;
  std::mutex psMutex_;
  std::optional<PocketStation> pocketStation_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> in_{0}, out_{0};
  std::thread thread_;
};

// Unirom on a console with a card in each slot (the second optional), as its serial protocol
// answers (device/UniromLink.h): PING, MCDN with DUMP, MCUP; the protocol it offers (1: none,
// 2 "OKV2", 3 "OKV3"). Faults, set from the test thread at any time:
//   SetOld: a Unirom before the memory card commands: MCDN and MCUP get no answer at all;
//   SetDebugMode: the card commands answer "UNSP";
//   SetSilent: nothing is answered;
//   DamageDumpOnce: the next dump's checksum does not match its bytes;
//   DamageChunksOnce(n): the next n chunks of an upload arrive with a byte changed (a V2 or V3
//     Unirom answers "ERR!" and takes the chunk again; a V1 one cannot tell);
//   StoreWrongOnce: the next card written is stored with byte 0x10 of frame 1 of block 3
//     changed, as a card that took a write wrong;
//   StopDumpAfter(n): the next dump stops after n bytes.
class UniromModel {
 public:
  UniromModel(const std::string& imagePath, const std::string& secondImagePath = {},
              ModelLine::Transport transport = ModelLine::Transport::Pty, int protocol = 3);
  ~UniromModel();
  UniromModel(const UniromModel&) = delete;
  UniromModel& operator=(const UniromModel&) = delete;

  std::string Device() const { return "unirom:" + line_.Path(); }
  const std::string& Path() const { return line_.Path(); }
  ModelCard& CardIn(int slot) { return *cards_[slot]; }
  void SetProtocol(int protocol) { protocol_ = protocol; }
  void SetOld(bool on) { old_ = on; }
  void SetDebugMode(bool on) { debug_ = on; }
  void SetSilent(bool on) { silent_ = on; }
  void DamageDumpOnce() { damageDump_ = true; }
  void DamageChunksOnce(int n) { damageChunks_ = n; }
  void StoreWrongOnce() { storeWrong_ = true; }
  void StopDumpAfter(std::size_t n) { stopDumpAfter_ = static_cast<long>(n); }
  // Cards read out / written, and chunks refused with "ERR!".
  int Dumps() const { return dumps_; }
  int Uploads() const { return uploads_; }
  int RefusedChunks() const { return refusedChunks_; }
  void Unplug();

 private:
  void Serve();
  bool ReadBytes(std::uint8_t* b, std::size_t n, int ms);
  bool Read32(std::uint32_t& value);
  void Say(const std::string& word);
  void Say32(std::uint32_t value);
  int Offer();  // the protocol offer before "OKAY": the protocol taken
  void CardDown();
  void Dump();
  void CardUp();

  std::unique_ptr<ModelCard> cards_[2];
  ModelLine line_;
  std::atomic<int> protocol_;
  std::atomic<bool> old_{false}, debug_{false}, silent_{false}, damageDump_{false},
      storeWrong_{false};
  std::atomic<int> damageChunks_{0};
  std::atomic<long> stopDumpAfter_{-1};
  std::atomic<int> dumps_{0}, uploads_{0}, refusedChunks_{0};
  std::vector<std::uint8_t> ram_;  // the card MCDN read, for DUMP
  int commandProtocol_ = 1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The adaptor as a USB transport. Make() hands out a transport bound to this adaptor (the
// adaptor outlives it); Install() sets card::SetUsbOpener to hand out one per open and restores
// the previous opener when the adaptor goes.
class FakeUsbAdaptor {
 public:
  explicit FakeUsbAdaptor(const std::string& imagePath);
  ~FakeUsbAdaptor();
  FakeUsbAdaptor(const FakeUsbAdaptor&) = delete;
  FakeUsbAdaptor& operator=(const FakeUsbAdaptor&) = delete;

  std::unique_ptr<platform::UsbTransport> Make();
  void Install();
  ModelCard& Card() { return card_; }
  // The adaptor is unplugged: every transfer fails and the transport reports Gone().
  void Unplug() { unplugged_ = true; }
  // No adaptor is connected: opening fails as libusb would.
  void SetAbsent(bool on) { absent_ = on; }
  // The adaptor answers every pass-through with its error status (0xAF in place of 0x5A), the
  // answer otherwise whole: the card's bytes, at their full length.
  void SetErrorStatus(bool on) { errorStatus_ = on; }
  std::uint64_t Packets() const { return packets_; }

  // The adaptor's answer to one packet (empty: none).
  std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& packet);
  bool Unplugged() const { return unplugged_; }

 private:
  ModelCard card_;
  std::atomic<bool> unplugged_{false}, absent_{false}, errorStatus_{false};
  std::atomic<std::uint64_t> packets_{0};
  bool installed_ = false;
  std::uint8_t flag_ = 0x08;
};

// The kinds of reader the tests put a card in: the virtual card (no model at all), our models of
// the serial readers (the MemCARDuino and the PS1CardLink also behind a serial bridge on the
// network) and of the PS3 adaptor.
enum class ReaderKind {
  Virtual,
  Memcarduino,
  Ps1CardLink,
  DexDrive,
  Ps3mca,
  MemcarduinoTcp,
  Ps1CardLinkTcp
};
// The kind's name, for a test's trace.
std::string ReaderName(ReaderKind kind);

// A card image file in one kind of reader: the reader's model over the file (the PS3 adaptor
// installed as the USB transport), and the device string that reaches it.
class ModelReader {
 public:
  ModelReader(ReaderKind kind, const std::string& imagePath);

  std::string Device() const;
  // The model's card (not for the virtual card).
  ModelCard& Card() { return serial ? serial->Card() : usb->Card(); }

  std::unique_ptr<SerialReaderModel> serial;
  std::unique_ptr<FakeUsbAdaptor> usb;

 private:
  std::string imagePath_;
};

}  // namespace testsupport
