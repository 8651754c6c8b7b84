// The host side of the card link against whatever the card answers. The card accessor runs a
// few operations (LoadCard, frame reads and writes, block frame reads and writes, directory and
// icon reads) over a port whose status register answers from the fuzz input; the data, control
// and mode registers keep what is written. Every transfer must:
//   - touch the port only between Claim and Release, and only the data, status, control and
//     PC-98 mode ports;
//   - end within a bound of port accesses worked out from the timing rules (acknowledge
//     windows, settling rounds, bytes per command, the give-up limit of the waits);
//   - drive the data lines only with the values of the signalling rules, select and release the
//     card once, and clock out exactly the command bytes of its kind;
//   - answer an error text made of the step codes only, empty exactly when Ok.
//
// Input: byte 0 and 1 choose the settings, byte 2 the operations, then the status stream as
// (value, repeat) pairs: repeat r < 0x80 gives r + 1 reads, else (r - 0x7F) x 256 reads. Past
// its end the status reads 0xFF, or (byte 0 bit 4) the stream starts over, so a card that never
// acknowledges can be played.
#include <array>
#include <memory>
#include <optional>
#include <regex>
#include <vector>

#include "FuzzSupport.h"
#include "card/TMko_M_Ac.h"
#include "device/CardBus.h"
#include "robust/LinkBounds.h"

namespace {

constexpr std::uint16_t kModePort = card::bus::kPc98ModePort;

struct Run {
  std::uint8_t value;
  std::uint32_t count;
};

// The bytes a transfer clocked out, from its data port writes: select (S x 0x83, S x 0x81),
// then per byte 8 pairs (b x 0x80, b x 0x80 + 1), then release (S x 0x81, S x 0x83, S x 0x00).
std::optional<std::vector<std::uint8_t>> SentBytes(const std::vector<std::uint8_t>& writes,
                                                   unsigned select) {
  if (writes.size() < 5u * select) return std::nullopt;
  for (unsigned i = 0; i < select; ++i) {
    if (writes[i] != 0x83 || writes[select + i] != 0x81) return std::nullopt;
    const std::size_t tail = writes.size() - 3 * select;
    if (writes[tail + i] != 0x81 || writes[tail + select + i] != 0x83 ||
        writes[tail + 2 * select + i] != 0x00)
      return std::nullopt;
  }
  const std::size_t body = writes.size() - 5u * select;
  if (body % 16 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 2u * select; at < 2u * select + body; at += 16) {
    std::uint8_t b = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      const std::uint8_t low = writes[at + 2 * bit], high = writes[at + 2 * bit + 1];
      if ((low != 0x00 && low != 0x80) || high != (low | 1)) return std::nullopt;
      if (low == 0x80) b |= static_cast<std::uint8_t>(1u << bit);
    }
    bytes.push_back(b);
  }
  return bytes;
}

class FuzzPort final : public platform::PortIO {
 public:
  FuzzPort(std::vector<Run> runs, bool cycle, const card::TLinkSettings& s, int claimFailEvery)
      : runs_(std::move(runs)), cycle_(cycle), s_(s), claimFailEvery_(claimFailEvery) {}

  std::uint16_t In16(std::uint16_t port) override {
    Touch(port);
    if (port == s_.state_io) return NextStatus();
    if (port == s_.data_io) return data_;
    if (port == Control()) return control_;
    if (port == kModePort) return mode_;
    FUZZ_CHECK(false, "read of a port the link does not use");
    return 0xFF;
  }

  void Out16(std::uint16_t port, std::uint16_t value) override {
    Touch(port);
    FUZZ_CHECK((value & 0xFF00) == 0, "a write with a high byte");
    if (port == s_.data_io && port != s_.state_io) {
      data_ = static_cast<std::uint8_t>(value);
      dataWrites_.push_back(data_);
    } else if (port == Control()) {
      control_ = static_cast<std::uint8_t>(value);
    } else if (port == kModePort) {
      mode_ = static_cast<std::uint8_t>(value);
    } else {
      FUZZ_CHECK(false, "write to a port the link does not use");
    }
  }

  bool Claim(std::string* reason) override {
    FUZZ_CHECK(!inTransfer_, "a transfer began inside another");
    ++claims_;
    lastClaimFailed_ =
        claimFailEvery_ != 0 && claims_ % static_cast<unsigned>(claimFailEvery_) == 0;
    if (lastClaimFailed_) {
      if (reason != nullptr) *reason = "claimed by another program";
      return false;
    }
    inTransfer_ = true;
    accesses_ = 0;
    dataWrites_.clear();
    return true;
  }

  // Every transfer: the select / bytes / release shape on the data lines, a read or write
  // command, and no more port accesses than the timing rules allow for its kind.
  void Release() override {
    FUZZ_CHECK(inTransfer_, "Release without Claim");
    inTransfer_ = false;
    ++transfers_;
    const unsigned select = (4u * static_cast<unsigned>(s_.wait_c) + 1) % 256;
    const auto sent = SentBytes(dataWrites_, select);
    FUZZ_CHECK(sent.has_value(), "the data lines broke the signalling rules");
    FUZZ_CHECK(
        sent->size() >= 2 && (*sent)[0] == 0x81 && ((*sent)[1] == 0x52 || (*sent)[1] == 0x57),
        "a transfer that is neither a read nor a write");
    const bool write = (*sent)[1] == 0x57;
    FUZZ_CHECK(sent->size() == (write ? 138u : 140u), "a command of the wrong length");
    FUZZ_CHECK(
        accesses_ <= robust::TransferBound(s_, write),
        "a transfer took " + std::to_string(accesses_) + " port accesses, more than its bound");
    lastSent_ = *sent;
  }

  std::uint16_t Control() const { return static_cast<std::uint16_t>(s_.data_io + 2); }
  std::uint64_t accesses_ = 0;
  std::uint64_t transfers_ = 0;
  std::uint64_t claims_ = 0;
  std::vector<std::uint8_t> dataWrites_;
  std::vector<std::uint8_t> lastSent_;
  bool inTransfer_ = false;
  bool lastClaimFailed_ = false;

 private:
  void Touch(std::uint16_t) {
    FUZZ_CHECK(inTransfer_, "the port was touched outside a transfer");
    ++accesses_;
  }

  std::uint8_t NextStatus() {
    while (run_ < runs_.size() && used_ >= runs_[run_].count) {
      ++run_;
      used_ = 0;
    }
    if (run_ >= runs_.size()) {
      if (!cycle_ || runs_.empty()) return 0xFF;
      run_ = 0;
      used_ = 0;
    }
    ++used_;
    return runs_[run_].value;
  }

  std::vector<Run> runs_;
  bool cycle_;
  card::TLinkSettings s_;
  int claimFailEvery_;
  std::size_t run_ = 0;
  std::uint32_t used_ = 0;
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0x0C;
  std::uint8_t mode_ = 0;
};

std::vector<std::uint8_t> ExpectedRead(std::uint8_t block, std::uint8_t frame) {
  const unsigned a = block * 64u + frame;
  std::vector<std::uint8_t> b = {
      0x81, 0x52, 0, 0, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
  b.resize(140, 0x00);
  return b;
}

std::vector<std::uint8_t> ExpectedWrite(std::uint8_t block, std::uint8_t frame,
                                        const card::Frame& data) {
  const unsigned a = block * 64u + frame;
  const auto hi = static_cast<std::uint8_t>(a >> 8), lo = static_cast<std::uint8_t>(a);
  std::vector<std::uint8_t> b = {0x81, 0x57, 0, 0, hi, lo};
  std::uint8_t sum = hi ^ lo;
  for (const std::uint8_t d : data) {
    b.push_back(d);
    sum ^= d;
  }
  b.push_back(sum);
  b.insert(b.end(), {0, 0, 0});
  return b;
}

const std::regex& ReadCodes() {
  static const std::regex r("((ID1|ID2|CMD|DH|add_h|add_l|XOR|EF|ACK)[0-9A-F]{2})*");
  return r;
}
const std::regex& WriteCodes() {
  static const std::regex r("((ID1|ID2|ES1|ES2|EF|ACK)[0-9A-F]{2})*");
  return r;
}

void CheckResult(const card::TMem_data& r, bool write) {
  FUZZ_CHECK(r.ErrText.empty() || !r.Ok, "an error text on a good transfer");
  if (r.ErrText.rfind("Cannot claim port (", 0) == 0) return;
  FUZZ_CHECK(std::regex_match(r.ErrText, write ? WriteCodes() : ReadCodes()),
             "error text '" + r.ErrText + "'");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSilentMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::uint8_t c0 = in.Next(), c1 = in.Next(), ops = in.Next();

  card::TLinkSettings s;
  s.dos_v = (c0 & 0x01) != 0;
  s.ack_use = (c0 & 0x02) != 0;
  s.EF_Check = (c0 & 0x04) != 0;
  s.Mode_Change = (c0 & 0x08) != 0;
  const bool cycle = (c0 & 0x10) != 0;
  s.wait_c = 1 + ((c0 >> 5) & 0x01);
  const int claimFailEvery = (c0 & 0x40) != 0 ? 3 : 0;
  s.busy_bit = c1 & 0x07;
  s.ack_bit = (c1 >> 3) & 0x07;
  static constexpr std::array<std::uint16_t, 4> kDataPorts = {0x378, 0x278, 0x40, 0x140};
  s.data_io = kDataPorts[(c1 >> 6) & 0x03];
  s.state_io = static_cast<std::uint16_t>(s.data_io + 1);

  // The operations: up to four, each an opcode byte and its two argument bytes.
  struct Op {
    std::uint8_t code, a, b;
  };
  std::vector<Op> list;
  for (int i = 0; i < 1 + (ops & 0x03); ++i) list.push_back({in.Next(), in.Next(), in.Next()});
  card::Frame payload{};
  for (auto& byte : payload) byte = in.Next();

  std::vector<Run> runs;
  while (!in.Done()) {
    const std::uint8_t value = in.Next(), r = in.Next();
    runs.push_back({value, r < 0x80 ? r + 1u : (r - 0x7Fu) * 256u});
  }

  auto owned = std::make_unique<FuzzPort>(std::move(runs), cycle, s, claimFailEvery);
  FuzzPort& port = *owned;
  card::TMko_M_Ac link(nullptr, false);
  link.SetPort(std::move(owned));
  link.ApplyLinkSettings(s);

  fuzz::SilentMessages& boxes = fuzz::Silent();
  // Runs one operation, which may make at most maxTransfers transfers (each is checked by the
  // port as it ends).
  const auto run = [&](auto&& operation, std::size_t maxTransfers) {
    const std::uint64_t claimsBefore = port.claims_;
    operation();
    FUZZ_CHECK(!port.inTransfer_, "a transfer was left open");
    FUZZ_CHECK(port.claims_ - claimsBefore <= maxTransfers, "too many transfers for one operation");
  };

  for (const Op& op : list) {
    boxes.recording = true;
    boxes.log.clear();
    switch (op.code % 8) {
      case 0:
        run([&] { link.LoadCard(s); }, 1);
        break;
      case 1: {
        const auto block = static_cast<std::uint8_t>(op.a & 0x0F),
                   frame = static_cast<std::uint8_t>(op.b & 0x3F);
        card::TMem_data r;
        run([&] { r = link.ReadFrame(block, frame); }, 1);
        CheckResult(r, false);
        if (port.lastClaimFailed_)
          FUZZ_CHECK(r.ErrText == "Cannot claim port (claimed by another program)", r.ErrText);
        else
          FUZZ_CHECK(port.lastSent_ == ExpectedRead(block, frame),
                     "a read clocked out the wrong bytes");
        break;
      }
      case 2: {
        const auto block = static_cast<std::uint8_t>(op.a & 0x0F),
                   frame = static_cast<std::uint8_t>(op.b & 0x3F);
        card::TMem_data source;
        source.Data = payload;
        card::TMem_data r;
        run([&] { r = link.WriteFrame(block, frame, source); }, 1);
        CheckResult(r, true);
        if (port.lastClaimFailed_)
          FUZZ_CHECK(r.ErrText == "Cannot claim port (claimed by another program)", r.ErrText);
        else
          FUZZ_CHECK(port.lastSent_ == ExpectedWrite(block, frame, payload),
                     "a write clocked out the wrong bytes");
        break;
      }
      case 3: {
        card::Frame out{};
        out.fill(0xA5);
        std::string err;
        run([&] { link.ReadBlockFrame(op.a, op.b, out, err); }, 2);
        if (!err.empty()) {
          card::Frame untouched{};
          untouched.fill(0xA5);
          FUZZ_CHECK(out == untouched, "a failed block frame read wrote the data");
        }
        if (op.a > 15 || op.b > 63) FUZZ_CHECK(!err.empty(), "an out-of-range frame was read");
        break;
      }
      case 4: {
        std::string err;
        // A verified write reads its frame back: one transfer more.
        run([&] { link.WriteBlockFrame(op.a, op.b, payload, err); }, link.Verify ? 2 : 1);
        if (op.a > 15)
          FUZZ_CHECK(err == "block Num ERROR(m)", "block range: " + err);
        else if (op.b > 63)
          FUZZ_CHECK(err == "flame Num ERROR(m)", "frame range: " + err);
        break;
      }
      case 5:
        run([&] { link.ReadDirEntry(op.a); }, 18);
        break;
      case 6:
        run([&] { link.LoadIconStrip(op.a); }, 17);
        FUZZ_CHECK(link.IconCount <= 15, "more than 15 icon frames");
        break;
      default:
        link.ClearDirEntries();
        for (std::uint8_t e = 1; e <= 15; ++e) run([&] { link.ReadDirEntry(e); }, 18);
        break;
    }
    boxes.recording = false;
    if (!s.ack_use)
      for (const auto& [kind, text] : boxes.log)
        FUZZ_CHECK(text != "Access Faled !!", "the acknowledge check failed without ack_use");
    // Every table entry stays in its range.
    const card::TBlockinf& t = link.BlockInf;
    FUZZ_CHECK(t.Links[0] == 0 && t.Titles[0].empty(), "entry 0 of the tables was written");
    for (int e = 1; e <= 15; ++e) {
      const std::uint32_t w = t.Links[static_cast<std::size_t>(e)];
      FUZZ_CHECK(w == 0 || card::IsFirstBlock(w) ||
                     (card::IsContinuation(w) && card::LinkHead(w) >= 1 && card::LinkHead(w) <= 15),
                 "a link word of no known form");
    }
  }
  return 0;
}
