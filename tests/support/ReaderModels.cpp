#include "support/ReaderModels.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "device/Ps3mcaReader.h"

namespace testsupport {

namespace {

constexpr std::uint8_t kGood = 0x47;
constexpr std::uint8_t kBadChecksum = 0x4E;
constexpr std::uint8_t kBadSector = 0xFF;
constexpr std::uint16_t kLastSector = 0x3FF;
constexpr std::size_t kCorruptAt = 0x10;

using Clock = std::chrono::steady_clock;

}  // namespace

// --- ModelCard -------------------------------------------------------------------------------

ModelCard::ModelCard(std::string imagePath) : path_(std::move(imagePath)) {
  std::ifstream in(path_, std::ios::binary);
  image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (image_.size() != 131072)
    throw std::runtime_error("model card: " + path_ + " is not a card image");
}

std::size_t ModelCard::AnswerBytes(std::size_t n) {
  const long after = pullOutAfter_.exchange(-1);
  if (after < 0) return n;
  noCard_ = true;
  return std::min<std::size_t>(n, static_cast<std::size_t>(after));
}

std::uint8_t ModelCard::Read(std::uint16_t sector, card::Frame& data, std::uint8_t& check) {
  ++reads_;
  if (sector > kLastSector) {
    data.fill(0xFF);
    check = 0xFF;
    return kBadSector;
  }
  bool worn = false;
  {
    std::lock_guard lock(mutex_);
    std::copy_n(image_.begin() + std::ptrdiff_t{sector} * card::kFrameSize, card::kFrameSize,
                data.begin());
    worn = failingReads_.count(sector) > 0;
    if (const auto it = failingOnce_.find(sector); it != failingOnce_.end() && it->second-- == 0) {
      worn = true;
      failingOnce_.erase(it);
    }
  }
  check = static_cast<std::uint8_t>((sector >> 8) ^ (sector & 0xFF));
  for (const std::uint8_t b : data) check ^= b;
  if (TakeBadChecksum() || worn) check ^= 0x5A;
  return kGood;
}

std::uint8_t ModelCard::Write(std::uint16_t sector, const card::Frame& data, bool checkOk) {
  if (sector > kLastSector) return kBadSector;
  if (!checkOk || TakeBadChecksum()) return kBadChecksum;
  card::Frame stored = data;
  if (corruptWrite_.exchange(false)) stored[kCorruptAt] ^= 0xA5;
  std::function<void(std::uint16_t)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = beforeWrite_;
  }
  if (hook) hook(sector);
  std::lock_guard lock(mutex_);
  std::copy(stored.begin(), stored.end(),
            image_.begin() + std::ptrdiff_t{sector} * card::kFrameSize);
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return kBadSector;
  const bool ok =
      ::pwrite(fd, stored.data(), stored.size(), static_cast<off_t>(sector) * card::kFrameSize) ==
      static_cast<ssize_t>(stored.size());
  ::close(fd);
  ++writes_;
  return ok ? kGood : kBadSector;
}

// --- ModelLine -------------------------------------------------------------------------------

ModelLine::ModelLine(Transport transport) : transport_(transport) {
  if (transport == Transport::Tcp) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      throw std::runtime_error("model reader: no loopback listener");
    path_ = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    return;
  }
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("model reader: no pseudo-terminal");
  path_ = ::ptsname(master_);
  // The model keeps the line open itself, so the reader may close and open it again (each card
  // read opens it) without the master side seeing a hang-up.
  slaveHold_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  ::tcgetattr(slaveHold_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slaveHold_, TCSANOW, &tio);
}

ModelLine::~ModelLine() { Close(); }

void ModelLine::Close() {
  for (int* fd : {&master_, &slaveHold_, &conn_, &listen_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int ModelLine::Io() {
  if (transport_ == Transport::Pty) return master_;
  if (conn_ < 0 && listen_ >= 0) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return conn_;
}

bool ModelLine::Pending(int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const int fd = Io();
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) return true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (Clock::now() >= end) return false;
  }
}

bool ModelLine::ReadByte(std::uint8_t& b, const std::atomic<bool>& stop) {
  while (!stop) {
    const int fd = Io();
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t r = ::read(fd, &b, 1);
    if (r == 1) return true;
    if (transport_ == Transport::Tcp && r <= 0) {
      // The host closed its connection: the next one is the line.
      ::close(conn_);
      conn_ = -1;
    }
  }
  return false;
}

bool ModelLine::Write(const std::uint8_t* bytes, std::size_t n) {
  const int fd = Io();
  std::size_t sent = 0;
  while (fd >= 0 && sent < n) {
    const ssize_t w = transport_ == Transport::Tcp
                          ? ::send(fd, bytes + sent, n - sent, MSG_NOSIGNAL)
                          : ::write(fd, bytes + sent, n - sent);
    if (w <= 0) return false;
    sent += static_cast<std::size_t>(w);
  }
  return sent == n;
}

// --- SerialReaderModel -----------------------------------------------------------------------

SerialReaderModel::SerialReaderModel(Kind kind, const std::string& imagePath, unsigned paceBaud,
                                     ModelLine::Transport transport,
                                     const std::string& secondImagePath)
    : kind_(kind),
      version_(kind == Kind::Ps1CardLink ? 0x11 : 0x09),
      paceBaud_(paceBaud),
      line_(transport) {
  cards_[0] = std::make_unique<ModelCard>(imagePath);
  if (!secondImagePath.empty()) cards_[1] = std::make_unique<ModelCard>(secondImagePath);
  thread_ = std::thread([this] { Serve(); });
}

SerialReaderModel::~SerialReaderModel() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string SerialReaderModel::Device() const {
  return (kind_ == Kind::DexDrive ? "dexdrive:" : "memcarduino:") + line_.Path();
}

void SerialReaderModel::Unplug() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  line_.Close();  // the line hangs up: the reader's side reads EIO (or the end) from now on
}

bool SerialReaderModel::ReadByte(std::uint8_t& b) {
  if (!line_.ReadByte(b, stop_)) return false;
  ++in_;
  return true;
}

bool SerialReaderModel::ReadBytes(std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!ReadByte(b[i])) return false;
  return true;
}

void SerialReaderModel::Answer(const std::vector<std::uint8_t>& bytes, bool cardAnswer) {
  std::vector<std::uint8_t> out = bytes;
  if (cardAnswer) {
    // A card pulled out: the rest of the answer is what the bus reads without a card.
    const std::size_t n = Card().AnswerBytes(out.size());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0xFF);
  }
  const Clock::time_point start = Clock::now();
  std::size_t sent = 0;
  while (sent < out.size() && !stop_) {
    std::size_t chunk = out.size() - sent;
    if (paceBaud_) {
      chunk = std::min<std::size_t>(chunk, 8);
      const auto due =
          start + std::chrono::nanoseconds(static_cast<std::int64_t>((sent + chunk) * 10) *
                                           1'000'000'000 / paceBaud_);
      std::this_thread::sleep_until(due);
    }
    if (!line_.Write(out.data() + sent, chunk)) return;
    sent += chunk;
    out_ += chunk;
  }
}

void SerialReaderModel::Serve() {
  std::uint8_t b = 0;
  while (ReadByte(b)) {
    if (kind_ == Kind::DexDrive)
      ServeDexDrive(b);
    else if (b >= 0xB0 && b <= 0xB2 && kind_ == Kind::Memcarduino && version_ >= 0x08)
      ServePocketStation(b);
    else
      ServeMemcarduino(b);
  }
}

void SerialReaderModel::ServeMemcarduino(std::uint8_t command) {
  const Clock::time_point start = Clock::now();
  // The host's bytes take their time on the wire too.
  const auto arrived = [&](std::size_t n) {
    if (paceBaud_)
      std::this_thread::sleep_until(
          start +
          std::chrono::nanoseconds(static_cast<std::int64_t>(n * 10) * 1'000'000'000 / paceBaud_));
  };
  switch (command) {
    case 0xA0: {
      if (Card().Silent()) return;
      const std::string id = kind_ == Kind::Ps1CardLink ? "PS1CLNK" : "MCDINO";
      Answer({id.begin(), id.end()}, false);
      return;
    }
    case 0xA1:
      if (!Card().Silent()) Answer({version_}, false);
      return;
    case 0xA4: {
      if (kind_ != Kind::Ps1CardLink || version_ < 0x11) break;
      std::uint8_t slot = 0;
      if (!ReadBytes(&slot, 1)) return;
      // Slot 2 without a card stays the first slot's card here.
      slot_ = slot >= 1 && cards_[1] ? 1 : 0;
      return;
    }
    case 0xA2: {
      std::uint8_t address[2];
      if (!ReadBytes(address, 2)) return;
      arrived(3);
      if (Card().Silent()) return;
      std::vector<std::uint8_t> answer(card::kFrameSize + 2, 0xFF);
      if (!Card().NoCard()) {
        card::Frame data{};
        std::uint8_t check = 0;
        const std::uint8_t end =
            Card().Read(static_cast<std::uint16_t>(address[0] << 8 | address[1]), data, check);
        std::copy(data.begin(), data.end(), answer.begin());
        answer[card::kFrameSize] = check;
        answer[card::kFrameSize + 1] = end;
      }
      Answer(answer, true);
      return;
    }
    case 0xA3: {
      std::uint8_t rest[2 + card::kFrameSize + 1];
      if (!ReadBytes(rest, sizeof rest)) return;
      arrived(1 + sizeof rest);
      if (Card().Silent()) return;
      if (Card().NoCard()) {
        Answer({0xFF}, true);
        return;
      }
      card::Frame data{};
      std::copy_n(rest + 2, card::kFrameSize, data.begin());
      std::uint8_t sum = rest[0] ^ rest[1];
      for (const std::uint8_t x : data) sum ^= x;
      Answer({Card().Write(static_cast<std::uint16_t>(rest[0] << 8 | rest[1]), data,
                           sum == rest[sizeof rest - 1])},
             true);
      return;
    }
    default:
      break;
  }
  if (!Card().Silent()) Answer({0xE0}, false);
}

void SerialReaderModel::ServePocketStation(std::uint8_t command) {
  std::lock_guard lock(psMutex_);
  const PocketStation* ps = pocketStation_ ? &*pocketStation_ : nullptr;
  switch (command) {
    case 0xB0: {
      // The firmware passes on the length and 18 bytes, whatever the card is.
      std::vector<std::uint8_t> answer(1 + 0x12, 0xFF);
      if (ps) {
        answer.assign(1 + 0x12, 0x00);
        answer[0] = 0x12;
        answer[1 + 6] = static_cast<std::uint8_t>(ps->number);
        answer[1 + 7] = static_cast<std::uint8_t>(ps->number >> 8);
        answer[1 + 8] = static_cast<std::uint8_t>(ps->number >> 16);
        answer[1 + 9] = static_cast<std::uint8_t>(ps->letter);
        std::copy(ps->clock.begin(), ps->clock.end(), answer.begin() + 1 + 10);
      }
      Answer(answer, false);
      return;
    }
    case 0xB1: {
      std::uint8_t part = 0;
      if (!ReadBytes(&part, 1)) return;
      if (!ps) {
        Answer({0xFF}, false);  // the parameter size of no PocketStation: the firmware stops
        return;
      }
      std::vector<std::uint8_t> answer{0x05, 0x80};
      const auto from = ps->bios.begin() + std::ptrdiff_t{part} * 128;
      answer.insert(answer.end(), from, from + 128);
      answer.push_back(kGood);
      Answer(answer, true);
      return;
    }
    case 0xB2: {
      if (!ps) {
        Answer({0xFF}, false);
        return;
      }
      Answer({0x00, 0x08}, false);
      std::array<std::uint8_t, 8> clock{};
      // The firmware waits 30 ms for the bytes, then gives up without a word.
      for (std::uint8_t& b : clock) {
        if (!line_.Pending(30) || !ReadByte(b)) return;
      }
      pocketStation_->clock = clock;
      Answer({kGood}, false);
      return;
    }
    default:
      return;
  }
}

void SerialReaderModel::ServeDexDrive(std::uint8_t first) {
  static constexpr std::uint8_t kIai[] = {'I', 'A', 'I'};
  if (first != 'I') {
    // Not a command: the drive says so once, then waits for one.
    if (!Card().Silent()) Answer({'I', 'A', 'I', 0x21}, false);
    std::uint8_t b = first;
    while (b != 'I') {
      if (!line_.Pending(20)) return;
      if (!ReadByte(b)) return;
    }
  }
  std::uint8_t head[3];
  if (!ReadBytes(head, 3) || head[0] != 'A' || head[1] != 'I') return;
  if (Card().Silent()) return;
  const std::uint8_t command = head[2];
  const auto reply = [&](std::vector<std::uint8_t> body, bool cardAnswer) {
    body.insert(body.begin(), std::begin(kIai), std::end(kIai));
    Answer(body, cardAnswer);
  };
  switch (command) {
    case 0x00: {
      std::uint8_t key[17];
      if (!ReadBytes(key, sizeof key)) return;
      reply({0x40, 0x00, 'P', 'S', 'X', 0x25}, false);
      return;
    }
    case 0x07: {
      std::uint8_t on;
      ReadBytes(&on, 1);
      return;
    }
    case 0x27:
      return;
    case 0x02: {
      std::uint8_t address[2];  // low byte first
      if (!ReadBytes(address, 2)) return;
      if (Card().NoCard()) {
        reply({0x22}, false);
        return;
      }
      card::Frame data{};
      std::uint8_t check = 0;
      const std::uint8_t end =
          Card().Read(static_cast<std::uint16_t>(address[1] << 8 | address[0]), data, check);
      if (end != kGood) {
        reply({0x21}, false);
        return;
      }
      std::vector<std::uint8_t> body{0x41};
      body.insert(body.end(), data.begin(), data.end());
      body.push_back(check);
      reply(body, true);
      return;
    }
    case 0x04: {
      std::uint8_t rest[4 + card::kFrameSize + 1];
      if (!ReadBytes(rest, sizeof rest)) return;
      if (Card().NoCard()) {
        reply({0x22}, false);
        return;
      }
      card::Frame data{};
      std::copy_n(rest + 4, card::kFrameSize, data.begin());
      std::uint8_t sum = rest[0] ^ rest[1] ^ rest[2] ^ rest[3];
      for (const std::uint8_t x : data) sum ^= x;
      const std::uint8_t end = Card().Write(static_cast<std::uint16_t>(rest[0] << 8 | rest[1]),
                                            data, sum == rest[sizeof rest - 1]);
      reply({static_cast<std::uint8_t>(end == kGood ? 0x28 : 0x21)}, true);
      return;
    }
    default:
      reply({0x21}, false);
      return;
  }
}

// --- UniromModel -----------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kRamAddress = 0x80100000;
constexpr std::size_t kUniromChunk = 2048;

std::uint32_t ByteSum(const std::uint8_t* b, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += b[i];
  return sum;
}

std::uint32_t Djb2(const std::uint8_t* b, std::size_t n) {
  std::uint32_t hash = 5381;
  for (std::size_t i = 0; i < n; ++i) hash = ((hash << 5) + hash) ^ b[i];
  return hash;
}

}  // namespace

UniromModel::UniromModel(const std::string& imagePath, const std::string& secondImagePath,
                         ModelLine::Transport transport, int protocol)
    : line_(transport), protocol_(protocol) {
  cards_[0] = std::make_unique<ModelCard>(imagePath);
  if (!secondImagePath.empty()) cards_[1] = std::make_unique<ModelCard>(secondImagePath);
  thread_ = std::thread([this] { Serve(); });
}

UniromModel::~UniromModel() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void UniromModel::Unplug() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  line_.Close();
}

bool UniromModel::ReadBytes(std::uint8_t* b, std::size_t n, int ms) {
  for (std::size_t i = 0; i < n; ++i)
    if (!line_.Pending(ms) || !line_.ReadByte(b[i], stop_)) return false;
  return true;
}

bool UniromModel::Read32(std::uint32_t& value) {
  std::uint8_t b[4];
  if (!ReadBytes(b, 4, 2000)) return false;
  value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return true;
}

void UniromModel::Say(const std::string& word) {
  line_.Write(reinterpret_cast<const std::uint8_t*>(word.data()), word.size());
}

void UniromModel::Say32(std::uint32_t value) {
  const std::uint8_t b[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  line_.Write(b, 4);
}

int UniromModel::Offer() {
  const int offered = protocol_;
  commandProtocol_ = 1;
  if (offered >= 2) {
    Say("OKV" + std::to_string(offered));
    std::uint8_t b[4];
    if (ReadBytes(b, 4, 200) && std::string(b, b + 4) == "UPV" + std::to_string(offered))
      commandProtocol_ = offered;
  }
  Say("OKAY");
  return commandProtocol_;
}

void UniromModel::Serve() {
  std::string window;
  std::uint8_t b = 0;
  while (line_.ReadByte(b, stop_)) {
    window += static_cast<char>(b);
    if (window.size() > 4) window.erase(0, 1);
    if (silent_) continue;
    if (window == "PING") {
      Say("PONG");
    } else if (window == "MCDN" || window == "MCUP") {
      if (old_) {
        window.clear();
        continue;
      }
      if (debug_) {
        Say("UNSP");
      } else if (window == "MCDN") {
        CardDown();
      } else {
        CardUp();
      }
    } else if (window == "DUMP") {
      Dump();
    } else {
      continue;
    }
    window.clear();
  }
}

void UniromModel::CardDown() {
  Offer();
  std::uint32_t slot = 0;
  if (!Read32(slot)) return;
  ModelCard* card = slot < 2 ? cards_[slot].get() : nullptr;
  if (!card || card->NoCard()) {
    Say("HECK");
    return;
  }
  ram_.assign(card::kCardSize, 0);
  for (std::uint16_t sector = 0; sector < card::kCardSize / card::kFrameSize; ++sector) {
    card::Frame data{};
    std::uint8_t check = 0;
    card->Read(sector, data, check);
    std::copy(data.begin(), data.end(), ram_.begin() + std::ptrdiff_t{sector} * card::kFrameSize);
  }
  ++dumps_;
  Say("MCRD");
  Say32(kRamAddress);
  Say32(static_cast<std::uint32_t>(ram_.size()));
}

void UniromModel::Dump() {
  const int protocol = Offer();
  std::uint32_t address = 0, size = 0;
  if (!Read32(address) || !Read32(size)) return;
  std::vector<std::uint8_t> bytes(size, 0);
  if (address == kRamAddress && size <= ram_.size()) std::copy_n(ram_.begin(), size, bytes.begin());
  const long stopAfter = stopDumpAfter_.exchange(-1);
  for (std::size_t at = 0; at < size; at += kUniromChunk) {
    const std::size_t n = std::min<std::size_t>(kUniromChunk, size - at);
    if (stopAfter >= 0 && at + n > static_cast<std::size_t>(stopAfter)) {
      line_.Write(bytes.data() + at, static_cast<std::size_t>(stopAfter) - at);
      return;
    }
    line_.Write(bytes.data() + at, n);
    if (n == kUniromChunk) {
      std::uint8_t more[4];
      if (!ReadBytes(more, 4, 2000) || std::string(more, more + 4) != "MORE") return;
    }
  }
  std::uint32_t check = protocol == 3 ? Djb2(bytes.data(), size) : ByteSum(bytes.data(), size);
  if (damageDump_.exchange(false)) check ^= 0x00010000;
  Say32(check);
}

void UniromModel::CardUp() {
  const int protocol = Offer();
  std::uint32_t slot = 0, size = 0, check = 0;
  if (!Read32(slot) || !Read32(size) || !Read32(check)) return;
  std::vector<std::uint8_t> bytes(size, 0);
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min<std::size_t>(kUniromChunk, size - at);
    if (!ReadBytes(bytes.data() + at, n, 2000)) return;
    if (damageChunks_ > 0) {
      --damageChunks_;
      bytes[at + n / 2] ^= 0x20;
    }
    if (protocol >= 2) {
      Say("CHEK");
      std::uint32_t sum = 0;
      if (!Read32(sum)) return;
      if (sum != ByteSum(bytes.data() + at, n)) {
        ++refusedChunks_;
        Say("ERR!");
        continue;
      }
      Say("MORE");
    }
    at += n;
  }
  const std::uint32_t whole =
      protocol == 3 ? Djb2(bytes.data(), size) : ByteSum(bytes.data(), size);
  ModelCard* card = slot < 2 ? cards_[slot].get() : nullptr;
  // A card whose bytes arrived damaged is not written (Unirom says so on its screen).
  if (whole != check || size != card::kCardSize || !card || card->NoCard()) return;
  if (storeWrong_.exchange(false)) bytes[card::FrameOffset(3, 1) + 0x10] ^= 0xA5;
  for (std::uint16_t sector = 0; sector < card::kCardSize / card::kFrameSize; ++sector) {
    card::Frame data{};
    std::copy_n(bytes.begin() + std::ptrdiff_t{sector} * card::kFrameSize, card::kFrameSize,
                data.begin());
    card->Write(sector, data, true);
  }
  ++uploads_;
}

// --- FakeUsbAdaptor --------------------------------------------------------------------------

namespace {

class FakeTransport final : public platform::UsbTransport {
 public:
  explicit FakeTransport(FakeUsbAdaptor& adaptor) : adaptor_(adaptor) {}
  bool Send(const std::uint8_t* bytes, std::size_t n, std::string& reason) override {
    if (adaptor_.Unplugged()) {
      reason = "No such device (it may have been disconnected)";
      return false;
    }
    pending_ = adaptor_.Answer(std::vector<std::uint8_t>(bytes, bytes + n));
    return true;
  }
  bool Receive(std::uint8_t* bytes, std::size_t capacity, std::size_t& got,
               std::string& reason) override {
    got = 0;
    if (adaptor_.Unplugged()) {
      reason = "No such device (it may have been disconnected)";
      return false;
    }
    if (pending_.empty()) {
      reason = "no answer within 1000 ms";
      return false;
    }
    got = std::min(capacity, pending_.size());
    std::copy_n(pending_.begin(), got, bytes);
    pending_.clear();
    return true;
  }
  bool Gone() const override { return adaptor_.Unplugged(); }

 private:
  FakeUsbAdaptor& adaptor_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace

FakeUsbAdaptor::FakeUsbAdaptor(const std::string& imagePath) : card_(imagePath) {}

FakeUsbAdaptor::~FakeUsbAdaptor() {
  if (installed_) card::SetUsbOpener(nullptr);
}

std::unique_ptr<platform::UsbTransport> FakeUsbAdaptor::Make() {
  return std::make_unique<FakeTransport>(*this);
}

void FakeUsbAdaptor::Install() {
  installed_ = true;
  card::SetUsbOpener([this](const std::optional<platform::UsbLocation>& location,
                            std::string& reason) -> std::unique_ptr<platform::UsbTransport> {
    if (absent_ || (location && (location->bus != 1 || location->address != 7))) {
      reason = location ? "no device 054c:02ea at bus " + std::to_string(location->bus) +
                              " address " + std::to_string(location->address)
                        : "no device 054c:02ea is connected";
      return nullptr;
    }
    return Make();
  });
}

std::vector<std::uint8_t> FakeUsbAdaptor::Answer(const std::vector<std::uint8_t>& packet) {
  ++packets_;
  if (Card().Silent() || packet.size() < 2 || packet[0] != 0xAA) return {};
  if (packet[1] == 0x40) return {0x55, static_cast<std::uint8_t>(Card().NoCard() ? 0xAF : 0x01)};
  if (packet[1] != 0x42 || packet.size() < 4) return {0x55, 0xAF};
  const std::size_t length = packet[2] | packet[3] << 8;
  if (packet.size() != 4 + length || length < 6) return {0x55, 0xAF};
  const std::uint8_t* bus = packet.data() + 4;
  std::vector<std::uint8_t> answer(length, 0xFF);
  const auto reply = [&] {
    const std::size_t n = Card().AnswerBytes(answer.size());
    std::fill(answer.begin() + static_cast<std::ptrdiff_t>(n), answer.end(), 0xFF);
    std::vector<std::uint8_t> out{0x55, static_cast<std::uint8_t>(errorStatus_ ? 0xAF : 0x5A),
                                  packet[2], packet[3]};
    out.insert(out.end(), answer.begin(), answer.end());
    return out;
  };
  if (Card().NoCard() || bus[0] != 0x81) return reply();
  answer[1] = flag_;
  answer[2] = 0x5A;
  answer[3] = 0x5D;
  answer[4] = 0x00;
  answer[5] = bus[4];
  const auto sector = static_cast<std::uint16_t>(bus[4] << 8 | bus[5]);
  if (bus[1] == 'R' && length == 140) {
    answer[6] = 0x5C;
    answer[7] = 0x5D;
    card::Frame data{};
    std::uint8_t check = 0;
    const std::uint8_t end = Card().Read(sector, data, check);
    if (end == kBadSector) {
      answer[8] = answer[9] = 0xFF;
      return reply();
    }
    answer[8] = bus[4];
    answer[9] = bus[5];
    std::copy(data.begin(), data.end(), answer.begin() + 10);
    answer[138] = check;
    answer[139] = end;
    return reply();
  }
  if (bus[1] == 'W' && length == 138) {
    for (std::size_t i = 6; i <= 134; ++i) answer[i] = bus[i - 1];
    card::Frame data{};
    std::copy_n(bus + 6, card::kFrameSize, data.begin());
    std::uint8_t sum = bus[4] ^ bus[5];
    for (const std::uint8_t x : data) sum ^= x;
    answer[135] = 0x5C;
    answer[136] = 0x5D;
    answer[137] = Card().Write(sector, data, sum == bus[134]);
    if (answer[137] == kGood) flag_ = 0x00;
    return reply();
  }
  return reply();
}

std::string ReaderName(ReaderKind kind) {
  switch (kind) {
    case ReaderKind::Virtual:
      return "virtual card";
    case ReaderKind::Memcarduino:
      return "MemCARDuino";
    case ReaderKind::Ps1CardLink:
      return "PS1CardLink";
    case ReaderKind::DexDrive:
      return "DexDrive";
    case ReaderKind::Ps3mca:
      return "PS3 adaptor";
    case ReaderKind::MemcarduinoTcp:
      return "MemCARDuino behind a bridge";
    case ReaderKind::Ps1CardLinkTcp:
      return "PS1CardLink behind a bridge";
  }
  return "?";
}

ModelReader::ModelReader(ReaderKind kind, const std::string& imagePath) : imagePath_(imagePath) {
  using M = SerialReaderModel;
  switch (kind) {
    case ReaderKind::Virtual:
      break;
    case ReaderKind::Memcarduino:
      serial = std::make_unique<M>(M::Kind::Memcarduino, imagePath);
      break;
    case ReaderKind::Ps1CardLink:
      serial = std::make_unique<M>(M::Kind::Ps1CardLink, imagePath);
      break;
    case ReaderKind::DexDrive:
      serial = std::make_unique<M>(M::Kind::DexDrive, imagePath);
      break;
    case ReaderKind::Ps3mca:
      usb = std::make_unique<FakeUsbAdaptor>(imagePath);
      usb->Install();
      break;
    case ReaderKind::MemcarduinoTcp:
      serial = std::make_unique<M>(M::Kind::Memcarduino, imagePath, 0, ModelLine::Transport::Tcp);
      break;
    case ReaderKind::Ps1CardLinkTcp:
      serial = std::make_unique<M>(M::Kind::Ps1CardLink, imagePath, 0, ModelLine::Transport::Tcp);
      break;
  }
}

std::string ModelReader::Device() const {
  if (serial) return serial->Device();
  return usb ? "ps3mca" : "virtual:" + imagePath_;
}

}  // namespace testsupport
