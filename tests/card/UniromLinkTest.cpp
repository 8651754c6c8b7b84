// Unirom on a console as a reader of whole cards, over our model of its serial protocol (on a
// pseudo-terminal, or behind a serial bridge on the loopback address): a card read out whole
// from either slot, a card written and read back, in each protocol Unirom offers; and every
// fault failing in bounded time with a reason that names the device.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/SerialForms.h"
#include "device/UniromLink.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/TempDir.h"

namespace {

using testsupport::CardBuilder;
using testsupport::ModelLine;
using testsupport::UniromModel;

// Short waits where a test waits for a silence; the wait for the model to store a card (a sync
// of every frame's file write) stays long, since a loaded machine takes seconds for it.
constexpr card::UniromTiming kQuick{.answerMs = 300, .openMs = 500, .cardMs = 30000};

CardBuilder First() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "SLOT ONE", .iconFrames = 2, .dataSeed = 3});
  b.AddSave({.entries = {4, 5}, .title = "ALSO SLOT ONE", .iconFrames = 1, .dataSeed = 8});
  return b;
}

CardBuilder Second() {
  CardBuilder b;
  b.AddSave({.entries = {2}, .title = "SLOT TWO", .iconFrames = 3, .dataSeed = 11});
  return b;
}

struct Console {
  explicit Console(ModelLine::Transport transport = ModelLine::Transport::Pty, int protocol = 3,
                   bool second = true) {
    First().WriteRaw(dir.File("one.mcr"));
    Second().WriteRaw(dir.File("two.mcr"));
    model = std::make_unique<UniromModel>(dir.File("one.mcr"), second ? dir.File("two.mcr") : "",
                                          transport, protocol);
  }
  std::unique_ptr<card::UniromLink> Open(const std::string& suffix, std::string& reason) {
    return card::OpenUniromForm(model->Device() + suffix, reason, kQuick);
  }
  std::vector<std::uint8_t> File(int slot) const {
    return CardBuilder::ReadFile(dir.File(slot ? "two.mcr" : "one.mcr"));
  }
  testsupport::TempDir dir;
  std::unique_ptr<UniromModel> model;
};

const char* Name(ModelLine::Transport t) { return t == ModelLine::Transport::Tcp ? "tcp" : "pty"; }

TEST(UniromLink, ReadsAndWritesWholeCardsInEachSlotAndProtocol) {
  for (const auto transport : {ModelLine::Transport::Pty, ModelLine::Transport::Tcp}) {
    for (const int protocol : {1, 2, 3}) {
      for (const int slot : {0, 1}) {
        SCOPED_TRACE(std::string(Name(transport)) + " V" + std::to_string(protocol) + " slot " +
                     std::to_string(slot + 1));
        Console console(transport, protocol);
        std::string reason;
        auto link = console.Open(slot ? "#2" : "", reason);
        ASSERT_TRUE(link) << reason;
        std::vector<std::uint8_t> card;
        std::size_t last = 0;
        ASSERT_TRUE(link->ReadCard(card, reason, [&](std::size_t done, std::size_t total) {
          EXPECT_EQ(total, std::size_t{card::kCardSize});
          EXPECT_GT(done, last);
          last = done;
        })) << reason;
        EXPECT_EQ(last, std::size_t{card::kCardSize});
        EXPECT_EQ(card, console.File(slot));
        EXPECT_EQ(link->Protocol(), protocol);

        // The other slot's card written onto this one, read back and compared.
        const std::vector<std::uint8_t> other = console.File(1 - slot);
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(link->WriteCard(other, back, reason)) << reason;
        EXPECT_EQ(back, other);
        EXPECT_EQ(console.File(slot), other);
        EXPECT_EQ(console.model->Uploads(), 1);
        EXPECT_EQ(console.model->Dumps(), 2);
      }
    }
  }
}

// A chunk that arrives damaged is sent again when Unirom checks each chunk (V2 and later); one
// that keeps arriving damaged stops the write before Unirom writes anything.
TEST(UniromLink, DamagedChunksAreSentAgain) {
  Console console;
  std::string reason;
  auto link = console.Open("", reason);
  ASSERT_TRUE(link) << reason;
  const std::vector<std::uint8_t> other = console.File(1);
  console.model->DamageChunksOnce(2);
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(link->WriteCard(other, back, reason)) << reason;
  EXPECT_EQ(console.model->RefusedChunks(), 2);
  EXPECT_EQ(console.File(0), other);

  const std::vector<std::uint8_t> first = First().RawBytes();
  console.model->DamageChunksOnce(3);
  EXPECT_FALSE(link->WriteCard(first, back, reason));
  EXPECT_EQ(reason, "(" + console.model->Device() +
                        ": the chunk at byte 0 arrived damaged 3 times; the card was not written)");
  EXPECT_EQ(console.File(0), other);
}

TEST(UniromLink, FaultsFailInBoundedTimeNamingTheDevice) {
  const std::string ping =
      "no answer to PING within 500 ms: is Unirom (8.0.E or later) running on the console, at "
      "115200 baud?";
  const struct Case {
    const char* name;
    bool second;  // a card in the second slot
    std::string slot;
    void (*arm)(UniromModel&);
    enum Step { Open, Read, Write } failsAt;
    std::string reason;  // after "(DEVICE: ", or the whole reason at Open
  } cases[] = {
      {"silent", true, "", [](UniromModel& m) { m.SetSilent(true); }, Case::Open, ping},
      {"older than 8.0.E", true, "", [](UniromModel& m) { m.SetOld(true); }, Case::Read,
       "Unirom answers PING but not MCDN: reading a card needs Unirom 8.0.E or later"},
      {"older than 8.0.E, writing", true, "", [](UniromModel& m) { m.SetOld(true); }, Case::Write,
       "Unirom answers PING but not MCUP: writing a card needs Unirom 8.0.E or later"},
      {"in debug mode", true, "", [](UniromModel& m) { m.SetDebugMode(true); }, Case::Read,
       "Unirom refuses this while it is in debug mode"},
      {"no card in slot 2", false, "#2", [](UniromModel&) {}, Case::Read,
       "Unirom could not read the card in slot 2 (no card there?)"},
      {"a damaged dump", true, "", [](UniromModel& m) { m.DamageDumpOnce(); }, Case::Read,
       "the card's bytes arrived damaged (checksum "},
      {"a dump cut short", true, "", [](UniromModel& m) { m.StopDumpAfter(5000); }, Case::Read,
       "the card's bytes stopped after 5000 of 131072"},
      {"a card that took the write wrong", true, "", [](UniromModel& m) { m.StoreWrongOnce(); },
       Case::Write,
       "the card read back differs from what was sent, first at frame 1 of block 3 (byte "
       "24720)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console(ModelLine::Transport::Pty, 3, c.second);
    c.arm(*console.model);
    const std::string device = console.model->Device() + c.slot;
    const auto start = std::chrono::steady_clock::now();
    std::string reason;
    auto link = console.Open(c.slot, reason);
    if (c.failsAt == Case::Open) {
      EXPECT_FALSE(link);
      EXPECT_EQ(reason, c.reason);
    } else {
      ASSERT_TRUE(link) << reason;
      std::vector<std::uint8_t> card, back;
      const bool ok = c.failsAt == Case::Read ? link->ReadCard(card, reason)
                                              : link->WriteCard(console.File(1), back, reason);
      EXPECT_FALSE(ok);
      EXPECT_TRUE(reason.starts_with("(" + device + ": " + c.reason)) << reason;
      EXPECT_TRUE(card.empty());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  }
}

TEST(UniromLink, ABridgeThatGoesAwayIsNamed) {
  Console console(ModelLine::Transport::Tcp);
  std::string reason;
  auto link = console.Open("", reason);
  ASSERT_TRUE(link) << reason;
  const std::string device = console.model->Device();
  console.model->Unplug();
  std::vector<std::uint8_t> card;
  EXPECT_FALSE(link->ReadCard(card, reason));
  EXPECT_TRUE(reason.starts_with("(" + device + ": ")) << reason;
  // Nothing listens there any more.
  EXPECT_FALSE(card::OpenUniromForm(device, reason, kQuick));
  EXPECT_EQ(reason, "Connection refused");
}

TEST(UniromLink, TheChecksumsAreUniromsOwn) {
  const std::uint8_t bytes[] = {'U', 'n', 'i', 0x00, 0xFF};
  EXPECT_EQ(card::UniromLink::Sum(bytes, sizeof bytes), 0x55u + 0x6E + 0x69 + 0xFF);
  // DJB2 with xor: h = h * 33 ^ c, from 5381.
  std::uint32_t h = 5381;
  for (const std::uint8_t b : bytes) h = (h * 33) ^ b;
  EXPECT_EQ(card::UniromLink::Djb2(bytes, sizeof bytes), h);
  EXPECT_EQ(card::UniromLink::Djb2(bytes, 0), 5381u);
}

}  // namespace
