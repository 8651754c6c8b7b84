// Writes the seed corpora of the fuzz targets, one directory per target, from the test card
// image builder and the damaged cards of the robustness tests:
//   mekoru_fuzz_seeds <corpus root>
// The link seeds are recorded: the card accessor talks to the virtual card holding a built card,
// and the status register values it reads become the seed's status stream, so the fuzzer
// starts from exchanges that succeed.
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "card/ImageFormats.h"
#include "card/TMko_M_Ac.h"
#include "device/virtual/VirtualCard.h"
#include "robust/DamagedCards.h"
#include "robust/ReferenceCard.h"
#include "support/CardBuilder.h"
#include "support/DamageCorpus.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path root;
int written = 0;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = root / target;
  fs::create_directories(dir);
  std::string file;
  for (const char c : name) file += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  std::ofstream out(dir / file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (dir / file).c_str());
    std::exit(1);
  }
  ++written;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The card image a damaged file loads as, when it loads.
bool Loaded(const Bytes& file, card::CardImage& image) {
  return robust::ExpectedLoad(file.data(), file.size(), image);
}

void ImageSeeds(const std::vector<robust::DamagedFamily>& families) {
  for (const auto& family : families) {
    const bool whole = family.name == "truncated files" || family.name == "PSV files" ||
                       family.name == "filled images";
    for (std::size_t i = 0; i < family.cards.size(); ++i)
      if (whole || i < 3)
        Seed("fuzz_image_file", family.name + " " + family.cards[i].name, family.cards[i].File());
  }
}

// Every layout of the format table, as our own writers write it: a whole card, and a save of it
// for the single-save layouts.
void FormatSeeds() {
  testsupport::CardBuilder b;
  b.AddSave({.entries = {4, 2},
             .title = "SEED",
             .iconFrames = 2,
             .fileName = "BASLUS-00001SEED",
             .dataSeed = 3});
  b.AddSave({.entries = {7}, .title = "ONE", .fileName = "BESLES-00002ONE", .dataSeed = 5});
  const std::optional<card::SingleSave> save = card::SaveAt(b.Image(), 4);
  for (const card::ImageFormat& format : card::ImageFormats()) {
    if (format.write)
      Seed("fuzz_image_file", "layout " + std::string(format.name), format.write(b.Image()));
    if (format.writeSave && save)
      Seed("fuzz_image_file", "save " + std::string(format.name), format.writeSave(*save));
  }
}

void DirectorySeeds(const std::vector<robust::DamagedFamily>& families) {
  auto image = std::make_unique<card::CardImage>();
  for (const auto& family : families) {
    for (std::size_t i = 0; i < family.cards.size(); ++i) {
      if (!Loaded(family.cards[i].File(), *image)) continue;
      const bool sweep = family.cards.size() > 100;
      if (sweep && i % 24 != 0) continue;
      const Bytes compact = fuzz::CompactOf(*image);
      Seed("fuzz_directory", family.name + " " + family.cards[i].name, compact);
      Seed("fuzz_card_check", family.name + " " + family.cards[i].name, compact);
      if (!sweep || i % 96 == 0)
        Seed("fuzz_card_directory", family.name + " " + family.cards[i].name, compact);
    }
  }
}

// The damaged-card corpus of the check's tests: every error the check knows, one card each.
void CheckSeeds() {
  for (const testsupport::Damage& d : testsupport::Damages())
    Seed("fuzz_card_check", std::string("damage ") + d.name,
         fuzz::CompactOf(testsupport::Damaged(d).Image()));
}

void TransferSeeds() {
  const auto a = std::make_unique<card::CardImage>(robust::BaseCard().Image());
  const auto full = std::make_unique<card::CardImage>(robust::FullCard().Image());
  const auto loop = std::make_unique<card::CardImage>(robust::BaseCard().SetDirNext(5, 2).Image());
  const auto empty = std::make_unique<card::CardImage>(testsupport::CardBuilder().Image());
  struct Pair {
    const char* name;
    const card::CardImage* first;
    const card::CardImage* second;
    std::array<std::uint8_t, 8> ops;
  };
  const std::vector<Pair> pairs = {
      {"base into empty", a.get(), empty.get(), {7, 0, 2, 3, 6, 0, 0, 1}},
      {"base and full", a.get(), full.get(), {0, 3, 1, 4, 4, 0, 5, 0}},
      {"loop into base", loop.get(), a.get(), {0, 3, 2, 3, 6, 0, 1, 1}},
      {"delete and copy back", a.get(), empty.get(), {0, 9, 3, 1, 6, 0, 1, 1}},
  };
  for (const Pair& p : pairs) {
    Bytes seed(p.ops.begin(), p.ops.end());
    const Bytes first = fuzz::CompactOf(*p.first), second = fuzz::CompactOf(*p.second);
    seed.push_back(static_cast<std::uint8_t>(first.size() & 0xFF));
    seed.push_back(static_cast<std::uint8_t>(first.size() >> 8));
    seed.insert(seed.end(), first.begin(), first.end());
    seed.insert(seed.end(), second.begin(), second.end());
    Seed("fuzz_transfers", p.name, seed);
  }
}

// A port that passes every access to the virtual card and keeps the status values read.
class Recorder final : public platform::PortIO {
 public:
  Recorder(std::unique_ptr<vcard::VirtualCard> card, std::uint16_t status,
           std::vector<std::uint8_t>& log)
      : card_(std::move(card)), status_(status), log_(log) {}
  std::uint16_t In16(std::uint16_t port) override {
    const std::uint16_t v = card_->In16(port);
    if (port == status_) log_.push_back(static_cast<std::uint8_t>(v));
    return v;
  }
  void Out16(std::uint16_t port, std::uint16_t value) override { card_->Out16(port, value); }

 private:
  std::unique_ptr<vcard::VirtualCard> card_;
  std::uint16_t status_;
  std::vector<std::uint8_t>& log_;
};

// The (value, repeat) pairs of the link target for a run of status values.
void Encode(const std::vector<std::uint8_t>& values, Bytes& out) {
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    std::size_t count = j - i;
    while (count > 0) {
      if (count >= 256) {
        const std::size_t k = std::min<std::size_t>(count / 256, 128);
        out.insert(out.end(), {values[i], static_cast<std::uint8_t>(0x7F + k)});
        count -= k * 256;
      } else {
        const std::size_t k = std::min<std::size_t>(count, 128);
        out.insert(out.end(), {values[i], static_cast<std::uint8_t>(k - 1)});
        count -= k;
      }
    }
    i = j;
  }
}

void LinkSeeds(const std::string& imagePath) {
  struct Op {
    std::uint8_t code, a, b;
  };
  struct Plan {
    const char* name;
    std::uint8_t config;  // bit 0 dos_v, bit 1 ack_use, bit 2 EF_Check
    std::vector<Op> ops;
  };
  const std::vector<Plan> plans = {
      {"load read dir icons", 0x04, {{0, 0, 0}, {1, 0, 1}, {5, 3, 0}, {6, 3, 0}}},
      {"load read dir icons with ack", 0x07, {{0, 0, 0}, {1, 0, 1}, {5, 3, 0}, {6, 3, 0}}},
      {"write then read back", 0x04, {{2, 2, 5}, {3, 2, 5}}},
      {"write then read back with ack", 0x03, {{4, 6, 1}, {3, 6, 1}, {3, 16, 0}}},
      {"whole directory", 0x05, {{7, 0, 0}}},
  };
  card::Frame payload{};
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>(i * 3 + 1);
  for (const Plan& plan : plans) {
    card::TLinkSettings s;
    s.dos_v = (plan.config & 1) != 0;
    s.ack_use = (plan.config & 2) != 0;
    s.EF_Check = (plan.config & 4) != 0;
    s.Mode_Change = false;
    s.wait_c = 1;
    auto card = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
    std::string reason;
    if (!card->Open(imagePath, reason)) {
      std::fprintf(stderr, "virtual card: %s\n", reason.c_str());
      std::exit(1);
    }
    std::vector<std::uint8_t> statuses;
    card::TMko_M_Ac link(nullptr, false);
    link.SetPort(std::make_unique<Recorder>(std::move(card), s.state_io, statuses));
    link.ApplyLinkSettings(s);
    for (const Op& op : plan.ops) {
      switch (op.code) {
        case 0:
          link.LoadCard(s);
          break;
        case 1:
          link.ReadFrame(op.a, op.b);
          break;
        case 2: {
          card::TMem_data d;
          d.Data = payload;
          link.WriteFrame(op.a, op.b, d);
          break;
        }
        case 3: {
          card::Frame f{};
          std::string err;
          link.ReadBlockFrame(op.a, op.b, f, err);
          break;
        }
        case 4: {
          std::string err;
          link.WriteBlockFrame(op.a, op.b, payload, err);
          break;
        }
        case 5:
          link.ReadDirEntry(op.a);
          break;
        case 6:
          link.LoadIconStrip(op.a);
          break;
        default:
          link.ClearDirEntries();
          for (std::uint8_t e = 1; e <= 15; ++e) link.ReadDirEntry(e);
          break;
      }
    }
    Bytes seed = {plan.config, 0x37, static_cast<std::uint8_t>(plan.ops.size() - 1)};
    for (const Op& op : plan.ops) seed.insert(seed.end(), {op.code, op.a, op.b});
    seed.insert(seed.end(), payload.begin(), payload.end());
    Encode(statuses, seed);
    Seed("fuzz_link", plan.name, seed);
  }
  // A card that never acknowledges: the status stream (all zero) starts over for ever, so only
  // the give-up limit of the waits ends the read and the write.
  for (const std::uint8_t code : {std::uint8_t{1}, std::uint8_t{2}}) {
    Bytes seed = {0x12, 0x37, 0x00, code, 0, 0};
    seed.insert(seed.end(), payload.begin(), payload.end());
    seed.insert(seed.end(), {0x00, 0x00});
    Seed("fuzz_link", code == 1 ? "never acknowledged read" : "never acknowledged write", seed);
  }
}

void VirtualCardSeeds() {
  // Operation bytes of the virtual card target: 0xC0 + kind runs a whole command (sector as two
  // bytes; a write adds a data seed and a checksum choice), 0x80 selects, 0x81 releases, 0x60 +
  // n clocks one byte and watches n status reads, 0xA0 + n gives fault n.
  Seed("fuzz_vcard", "read sector 0", {0xC0, 0x00, 0x00});
  Seed("fuzz_vcard", "write sector 5 then read", {0xC1, 0x05, 0x00, 0x11, 0x00, 0xC0, 0x05, 0x00});
  Seed("fuzz_vcard", "write with a bad checksum", {0xC1, 0x07, 0x00, 0x22, 0x01, 0xC0, 0x07, 0x00});
  Seed("fuzz_vcard", "get id", {0xC2, 0x00, 0x00});
  Seed("fuzz_vcard", "read beyond the card", {0xC0, 0x00, 0x04});
  Seed("fuzz_vcard", "flip a bit then read", {0xA5, 0x20, 0x04, 0xC0, 0x01, 0x00});
  Seed("fuzz_vcard", "pulled out during a write",
       {0xA7, 0x40, 0xC1, 0x03, 0x00, 0x33, 0x00, 0xA8, 0xC1, 0x03, 0x00, 0x33, 0x00});
  Seed("fuzz_vcard", "forced end byte", {0xA6, 0x4E, 0xC1, 0x09, 0x00, 0x44, 0x00});
  Seed("fuzz_vcard", "no card then card", {0xA1, 0xC0, 0x00, 0x00, 0xA0, 0xC0, 0x00, 0x00});
  Seed("fuzz_vcard", "ack stuck and busy", {0xA3, 0x01, 0xA4, 0x40, 0xC0, 0x02, 0x00});
  Seed("fuzz_vcard", "by hand",
       {0x80, 0x66, 0x81, 0x66, 0x52, 0x66, 0x00, 0x66, 0x00, 0x66, 0x00, 0x66, 0x01, 0x81});
  Seed("fuzz_vcard", "release inside a command",
       {0x80, 0x66, 0x81, 0x66, 0x57, 0x81, 0xC0, 0x00, 0x00});
}

void SettingsSeeds() {
  Seed(
      "fuzz_settings", "as written",
      Text(
          "[Zelvio Version]\nVer=1.1\n\n[Main Form]\nTop=120\nLeft=80\n\n[Sel Form]\nTop=10\nLeft=20\n\n"
          "[Mem Inf]\nstate_io=$0379\ndata_io=$0378\nwait_c=1\nbusy_bit=7\nack_bit=6\ndos_v=1\nack_use=0\n"
          "Mode_Change=0\nEF_Check=1\n\n[Port]\nDevice=/dev/parport0\n"));
  Seed(
      "fuzz_settings", "value forms",
      Text(
          "; hand edited\r\n[zelvio version]\r\nver = 1.0\r\n[MEM INF]\r\nwait_c=0x10\r\nbusy_bit=abc\r\n"
          "ack_bit=$1F\r\ndata_io=888\r\nstate_io = \"$3BD\"\r\ndos_v=0X0\r\nack_use=-1\r\nEF_Check=0\r\n"
          "[Port]\r\nDevice='virtual:/tmp/card.mcr'\r\n"));
  Seed("fuzz_settings", "bad address",
       Text("[Mem Inf]\nstate_io=0x379\ndata_io=$0278\nwait_c=5\n"));
  Seed("fuzz_settings", "second data address bad",
       Text("[Mem Inf]\nstate_io=$0279\ndata_io=zz\nwait_c=5\n"));
  Seed("fuzz_settings", "twice",
       Text("[Main Form]\nTop=1\nTop=2\n[Main Form]\nLeft=3\n[Mem Inf]\nwait_c=-2147483648\n"));
  Seed("fuzz_settings", "empty", Bytes{});
}

void WildcardSeeds() {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"*ABC*", "XXABCYY"},
      {"A?C", "ABC"},
      {"*", ""},
      {"**?*", "A"},
      {"*\x82\xa0*", "\x83\x4a\x82\xa0"},
      {"*.*", "card.mcr"},
      {"*.PS", "save.ps"},
      {"a*b*c*d*e*f*", "aXbXcXdXeXfX"},
      {std::string("AB\0CD", 5), "AB"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Bytes seed = {static_cast<std::uint8_t>(cases[i].first.size())};
    seed.insert(seed.end(), cases[i].first.begin(), cases[i].first.end());
    seed.insert(seed.end(), cases[i].second.begin(), cases[i].second.end());
    Seed("fuzz_wildcard", "case " + std::to_string(i), seed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus root>\n", argv[0]);
    return 2;
  }
  root = argv[1];
  fs::create_directories(root);
  const std::vector<robust::DamagedFamily> families = robust::DamagedFamilies();
  ImageSeeds(families);
  FormatSeeds();
  DirectorySeeds(families);
  CheckSeeds();
  TransferSeeds();
  const fs::path card = root / "link-seed-card.mcr";
  robust::BaseCard().WriteRaw(card.string());
  LinkSeeds(card.string());
  fs::remove(card);
  VirtualCardSeeds();
  SettingsSeeds();
  WildcardSeeds();
  std::printf("%d seeds written under %s\n", written, root.c_str());
  return 0;
}
