// The virtual card fed arbitrary port access sequences: raw register reads and writes, whole
// bytes clocked the way a host does, select and release, complete read, write and get-ID
// commands, and every fault the card can be given, in any order. Throughout:
//   - the status register shows only the card's two lines (busy_bit, ack_bit), the data,
//     control and mode registers read back what was written, every other port reads 0xFF;
//   - the image changes only through accepted write commands: never more sectors than there
//     were selections, and the image file holds what the card holds.
// Afterwards, with the faults cleared and the card put back, a real host (the card accessor)
// must read and write it correctly at once: whatever came before, a release ends it.
#include <algorithm>
#include <memory>

#include "FuzzSupport.h"
#include "card/TMko_M_Ac.h"
#include "device/CardBus.h"
#include "device/virtual/VirtualCard.h"

namespace {

constexpr vcard::Wiring kWiring{};
constexpr std::uint16_t kControl = kWiring.dataPort + 2;

class Driver {
 public:
  explicit Driver(vcard::VirtualCard& card) : card_(card) {}

  void Write(std::uint16_t port, std::uint16_t value) {
    card_.Out16(port, value);
    if (port == kWiring.dataPort) {
      // Select low after high begins a selection; only within one can a write be stored.
      const bool low = (value & 0x02) == 0;
      if (low && !selected_) ++selections;
      selected_ = low;
    }
    if (port == kWiring.dataPort)
      data_ = static_cast<std::uint8_t>(value);
    else if (port == kControl)
      control_ = static_cast<std::uint8_t>(value);
    else if (port == card::bus::kPc98ModePort)
      mode_ = static_cast<std::uint8_t>(value);
  }

  std::uint8_t Read(std::uint16_t port) {
    const std::uint16_t v = card_.In16(port);
    FUZZ_CHECK((v & 0xFF00) == 0, "a read with a high byte");
    if (port == kWiring.statusPort) {
      const std::uint8_t lines = (1u << kWiring.busy_bit) | (1u << kWiring.ack_bit);
      FUZZ_CHECK((v & ~lines & 0xFF) == 0, "a status bit the card does not drive reads 1");
    } else if (port == kWiring.dataPort) {
      FUZZ_CHECK(v == data_, "the data register does not read back");
    } else if (port == kControl) {
      FUZZ_CHECK(v == control_, "the control register does not read back");
    } else if (port == card::bus::kPc98ModePort) {
      FUZZ_CHECK(v == mode_, "the mode register does not read back");
    } else {
      FUZZ_CHECK(v == 0xFF, "an unused port does not read 0xFF");
    }
    return static_cast<std::uint8_t>(v);
  }

  std::uint8_t Exchange(std::uint8_t out, unsigned ackReads) {
    std::uint8_t in = 0;
    for (unsigned i = 0; i < 8; ++i) {
      const std::uint8_t cmd = ((out >> i) & 1) ? 0x80 : 0x00;
      Write(kWiring.dataPort, cmd);
      Write(kWiring.dataPort, cmd | 0x01);
      if ((Read(kWiring.statusPort) & (1u << kWiring.busy_bit)) == 0)
        in |= static_cast<std::uint8_t>(1u << i);
    }
    for (unsigned k = 0; k < ackReads; ++k) Read(kWiring.statusPort);
    return in;
  }

  void Select() {
    Write(kWiring.dataPort, 0x83);
    Write(kWiring.dataPort, 0x81);
  }
  void Release() {
    Write(kWiring.dataPort, 0x83);
    Write(kWiring.dataPort, 0x00);
  }

  std::uint64_t selections = 0;

 private:
  bool selected_ = false;
  vcard::VirtualCard& card_;
  std::uint8_t data_ = 0x00;
  std::uint8_t control_ = 0x0C;
  std::uint8_t mode_ = 0x00;
};

void Command(Driver& d, fuzz::Bytes& in, std::uint8_t kind) {
  const std::uint16_t sector =
      static_cast<std::uint16_t>(in.Next16() & 0x07FF);  // beyond 0x3FF too
  const auto hi = static_cast<std::uint8_t>(sector >> 8), lo = static_cast<std::uint8_t>(sector);
  d.Select();
  switch (kind % 3) {
    case 0: {  // read
      for (const std::uint8_t b :
           {std::uint8_t{0x81}, std::uint8_t{0x52}, std::uint8_t{0}, std::uint8_t{0}, hi, lo})
        d.Exchange(b, 6);
      for (int i = 0; i < 134; ++i) d.Exchange(0, 6);
      break;
    }
    case 1: {  // write, with a good or a bad checksum
      const std::uint8_t seed = in.Next();
      const bool good = (in.Next() & 1) == 0;
      for (const std::uint8_t b :
           {std::uint8_t{0x81}, std::uint8_t{0x57}, std::uint8_t{0}, std::uint8_t{0}, hi, lo})
        d.Exchange(b, 6);
      std::uint8_t sum = hi ^ lo;
      for (int i = 0; i < 128; ++i) {
        const auto b = static_cast<std::uint8_t>(seed + i * 37);
        d.Exchange(b, 6);
        sum ^= b;
      }
      d.Exchange(good ? sum : static_cast<std::uint8_t>(sum ^ 0x40), 6);
      for (int i = 0; i < 3; ++i) d.Exchange(0, 6);
      break;
    }
    default:  // get ID
      for (const std::uint8_t b : {std::uint8_t{0x81}, std::uint8_t{0x53}}) d.Exchange(b, 6);
      for (int i = 0; i < 8; ++i) d.Exchange(0, 6);
      break;
  }
  d.Release();
}

void Fault(vcard::VirtualCard& card, fuzz::Bytes& in, std::uint8_t which) {
  switch (which % 10) {
    case 0:
      card.SetNoCard(vcard::NoCard::Off);
      break;
    case 1:
      card.SetNoCard(vcard::NoCard::LineHigh);
      break;
    case 2:
      card.SetNoCard(vcard::NoCard::LineLow);
      break;
    case 3:
      card.SetAckFault(static_cast<vcard::AckFault>(in.Next() % 3));
      break;
    case 4:
      card.SetBusyTime(in.Next());
      break;
    case 5: {
      const std::uint8_t at = in.Next();
      card.FlipBitAt(at, in.Next());
      break;
    }
    case 6:
      card.ForceEndByte(in.Next());
      break;
    case 7:
      card.PullOutAfter(in.Next());
      break;
    case 8:
      card.InsertCard();
      break;
    default:
      card.ClearFaults();
      break;
  }
}

std::size_t ChangedSectors(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t n = 0;
  for (std::size_t s = 0; s < a.size(); s += card::kFrameSize)
    if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(s),
                    a.begin() + static_cast<std::ptrdiff_t>(s + card::kFrameSize),
                    b.begin() + static_cast<std::ptrdiff_t>(s)))
      ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSilentMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFile file("vcard.mcr");
  static const std::vector<std::uint8_t> start = [] {
    std::vector<std::uint8_t> image(card::kCardSize);
    for (std::size_t i = 0; i < image.size(); ++i)
      image[i] = static_cast<std::uint8_t>((i * 131) >> 3);
    image[0] = 'M';
    image[1] = 'C';
    return image;
  }();
  file.Write(start.data(), start.size());

  auto owned = std::make_unique<vcard::VirtualCard>(kWiring);
  vcard::VirtualCard& card = *owned;
  std::string reason;
  FUZZ_CHECK(card.Open(file.Path(), reason), reason);
  Driver d(card);

  fuzz::Bytes in(data, size);
  for (int steps = 0; !in.Done() && steps < 4096; ++steps) {
    const std::uint8_t op = in.Next();
    const std::uint8_t arg = op & 0x1F;
    switch (op >> 5) {
      case 0:
        d.Write(kWiring.dataPort, in.Next());
        break;
      case 1:
        for (unsigned i = 0; i <= arg; ++i) d.Read(kWiring.statusPort);
        break;
      case 2: {
        static constexpr std::uint16_t kPorts[] = {
            kWiring.dataPort, kControl, card::bus::kPc98ModePort, 0x37A + 1, 0x3BC, 0};
        const std::uint16_t port = kPorts[arg % 6];
        if (arg & 0x10)
          d.Write(port, in.Next());
        else
          d.Read(port);
        break;
      }
      case 3:
        d.Exchange(in.Next(), arg);
        break;
      case 4:
        if (arg & 1)
          d.Release();
        else
          d.Select();
        break;
      case 5:
        Fault(card, in, arg);
        break;
      case 6:
        Command(d, in, arg);
        break;
      default: {
        const std::uint16_t port = in.Next16();
        if (arg & 1)
          d.Write(port, in.Next16());
        else
          d.Read(port);
        break;
      }
    }
  }

  FUZZ_CHECK(card.Image().size() == card::kCardSize, "the card changed size");
  // A write is stored when its checksum byte comes in, at most one per selection.
  FUZZ_CHECK(ChangedSectors(start, card.Image()) <= d.selections,
             "sectors changed without a write command");
  const std::vector<std::uint8_t> onDisk = file.Read();
  FUZZ_CHECK(card.LastSaveError().empty(), card.LastSaveError());
  FUZZ_CHECK(onDisk == card.Image(), "the image file does not hold the card");

  // Back to a sound card: the host reads and writes it correctly at once.
  card.ClearFaults();
  card.SetNoCard(vcard::NoCard::Off);
  card.SetAckFault(vcard::AckFault::None);
  card.SetBusyTime(0);
  card.InsertCard();
  const std::vector<std::uint8_t> before = card.Image();
  card::TMko_M_Ac host(nullptr, false);
  card::TLinkSettings s;
  s.dos_v = false;
  host.ApplyLinkSettings(s);
  host.SetPort(std::move(owned));
  const auto sector = static_cast<std::uint16_t>((size * 2654435761u) % 1024);
  const auto block = static_cast<std::uint8_t>(sector / 64),
             frame = static_cast<std::uint8_t>(sector % 64);
  const card::TMem_data r = host.ReadFrame(block, frame);
  FUZZ_CHECK(r.Ok, "a sound card read failed after the sequence: " + r.ErrText);
  FUZZ_CHECK(std::equal(r.Data.begin(), r.Data.end(), before.begin() + sector * card::kFrameSize),
             "a sound card read gave other bytes than the card holds");
  card::TMem_data w;
  for (std::size_t i = 0; i < w.Data.size(); ++i) w.Data[i] = static_cast<std::uint8_t>(i ^ size);
  const card::TMem_data wr = host.WriteFrame(block, frame, w);
  FUZZ_CHECK(wr.Ok, "a sound card write failed after the sequence: " + wr.ErrText);
  const auto* vc = static_cast<const vcard::VirtualCard*>(host.Port());
  FUZZ_CHECK(
      std::equal(w.Data.begin(), w.Data.end(), vc->Image().begin() + sector * card::kFrameSize),
      "a sound card write did not store the frame");
  FUZZ_CHECK(file.Read() == vc->Image(), "the image file does not hold the written frame");
  return 0;
}
