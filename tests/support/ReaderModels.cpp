#include "support/ReaderModels.h"

#include <fcntl.h>
#include <poll.h>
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

// --- SerialReaderModel -----------------------------------------------------------------------

SerialReaderModel::SerialReaderModel(Kind kind, const std::string& imagePath, unsigned paceBaud)
    : kind_(kind), card_(imagePath), paceBaud_(paceBaud) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("model reader: no pseudo-terminal");
  slave_ = ::ptsname(master_);
  // The model keeps the line open itself, so the reader may close and open it again (each card
  // read opens it) without the master side seeing a hang-up.
  slaveHold_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  ::tcgetattr(slaveHold_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slaveHold_, TCSANOW, &tio);
  thread_ = std::thread([this] { Serve(); });
}

SerialReaderModel::~SerialReaderModel() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (slaveHold_ >= 0) ::close(slaveHold_);
}

std::string SerialReaderModel::Device() const {
  return (kind_ == Kind::DexDrive ? "dexdrive:" : "memcarduino:") + slave_;
}

void SerialReaderModel::Unplug() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(master_);  // the line hangs up: the reader's side reads EIO from now on
  master_ = -1;
  ::close(slaveHold_);
  slaveHold_ = -1;
}

bool SerialReaderModel::ReadByte(std::uint8_t& b) {
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    if (::read(master_, &b, 1) == 1) {
      ++in_;
      return true;
    }
  }
  return false;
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
    const std::size_t n = card_.AnswerBytes(out.size());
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
    const ssize_t w = ::write(master_, out.data() + sent, chunk);
    if (w <= 0) return;
    sent += static_cast<std::size_t>(w);
    out_ += static_cast<std::uint64_t>(w);
  }
}

void SerialReaderModel::Serve() {
  std::uint8_t b = 0;
  while (ReadByte(b)) {
    if (kind_ == Kind::DexDrive)
      ServeDexDrive(b);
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
      if (card_.Silent()) return;
      const std::string id = kind_ == Kind::Ps1CardLink ? "PS1CLNK" : "MCDINO";
      Answer({id.begin(), id.end()}, false);
      return;
    }
    case 0xA1:
      if (!card_.Silent()) Answer({0x07}, false);
      return;
    case 0xA2: {
      std::uint8_t address[2];
      if (!ReadBytes(address, 2)) return;
      arrived(3);
      if (card_.Silent()) return;
      std::vector<std::uint8_t> answer(card::kFrameSize + 2, 0xFF);
      if (!card_.NoCard()) {
        card::Frame data{};
        std::uint8_t check = 0;
        const std::uint8_t end =
            card_.Read(static_cast<std::uint16_t>(address[0] << 8 | address[1]), data, check);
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
      if (card_.Silent()) return;
      if (card_.NoCard()) {
        Answer({0xFF}, true);
        return;
      }
      card::Frame data{};
      std::copy_n(rest + 2, card::kFrameSize, data.begin());
      std::uint8_t sum = rest[0] ^ rest[1];
      for (const std::uint8_t x : data) sum ^= x;
      Answer({card_.Write(static_cast<std::uint16_t>(rest[0] << 8 | rest[1]), data,
                          sum == rest[sizeof rest - 1])},
             true);
      return;
    }
    default:
      if (!card_.Silent()) Answer({0xE0}, false);
      return;
  }
}

void SerialReaderModel::ServeDexDrive(std::uint8_t first) {
  static constexpr std::uint8_t kIai[] = {'I', 'A', 'I'};
  if (first != 'I') {
    // Not a command: the drive says so once, then waits for one.
    if (!card_.Silent()) Answer({'I', 'A', 'I', 0x21}, false);
    std::uint8_t b = first;
    while (b != 'I') {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) return;
      if (!ReadByte(b)) return;
    }
  }
  std::uint8_t head[3];
  if (!ReadBytes(head, 3) || head[0] != 'A' || head[1] != 'I') return;
  if (card_.Silent()) return;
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
      if (card_.NoCard()) {
        reply({0x22}, false);
        return;
      }
      card::Frame data{};
      std::uint8_t check = 0;
      const std::uint8_t end =
          card_.Read(static_cast<std::uint16_t>(address[1] << 8 | address[0]), data, check);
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
      if (card_.NoCard()) {
        reply({0x22}, false);
        return;
      }
      card::Frame data{};
      std::copy_n(rest + 4, card::kFrameSize, data.begin());
      std::uint8_t sum = rest[0] ^ rest[1] ^ rest[2] ^ rest[3];
      for (const std::uint8_t x : data) sum ^= x;
      const std::uint8_t end = card_.Write(static_cast<std::uint16_t>(rest[0] << 8 | rest[1]), data,
                                           sum == rest[sizeof rest - 1]);
      reply({static_cast<std::uint8_t>(end == kGood ? 0x28 : 0x21)}, true);
      return;
    }
    default:
      reply({0x21}, false);
      return;
  }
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
  if (card_.Silent() || packet.size() < 2 || packet[0] != 0xAA) return {};
  if (packet[1] == 0x40) return {0x55, static_cast<std::uint8_t>(card_.NoCard() ? 0xAF : 0x01)};
  if (packet[1] != 0x42 || packet.size() < 4) return {0x55, 0xAF};
  const std::size_t length = packet[2] | packet[3] << 8;
  if (packet.size() != 4 + length || length < 6) return {0x55, 0xAF};
  const std::uint8_t* bus = packet.data() + 4;
  std::vector<std::uint8_t> answer(length, 0xFF);
  const auto reply = [&] {
    const std::size_t n = card_.AnswerBytes(answer.size());
    std::fill(answer.begin() + static_cast<std::ptrdiff_t>(n), answer.end(), 0xFF);
    std::vector<std::uint8_t> out{0x55, static_cast<std::uint8_t>(errorStatus_ ? 0xAF : 0x5A),
                                  packet[2], packet[3]};
    out.insert(out.end(), answer.begin(), answer.end());
    return out;
  };
  if (card_.NoCard() || bus[0] != 0x81) return reply();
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
    const std::uint8_t end = card_.Read(sector, data, check);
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
    answer[137] = card_.Write(sector, data, sum == bus[134]);
    if (answer[137] == kGood) flag_ = 0x00;
    return reply();
  }
  return reply();
}

}  // namespace testsupport
