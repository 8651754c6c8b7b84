// Directory decoding: how the entry tables are built from the directory block, on sound cards
// and on damaged ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "card/TMko_F_Ac.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::ScriptedMessages;

// A back end over a card image that records every frame the shared decoding asks for.
class RecordingAccessor final : public card::TMko_Act {
 public:
  explicit RecordingAccessor(const card::CardImage& image)
      : TMko_Act(nullptr, false), image_(image) {}

  bool ReadDirEntry(std::uint8_t entry) override {
    DecodeDirEntry(entry, "(cont " + std::to_string(entry) + ")");
    return true;
  }
  bool ClearDirEntries() override {
    ClearTables();
    return true;
  }
  std::uint8_t LoadIconStrip(std::uint8_t entry) override { return DecodeIconStrip(entry); }
  bool SelectIconFrame(std::uint8_t frame) override { return SelectFrame(frame, "none", "range"); }

  std::vector<std::pair<int, int>> fetched;

 protected:
  card::Frame FetchFrame(std::uint8_t block, std::uint8_t frame) override {
    fetched.emplace_back(block, frame);
    if (block >= 16 || frame >= 64) return card::Frame{};
    return card::GetFrame(image_, block, frame);
  }

 private:
  const card::CardImage& image_;
};

std::string Title(const std::string& text) {
  std::string t = text;
  t.resize(92, '\0');
  return t;
}

std::string LinkWith(int head) { return "(Link With " + std::to_string(head) + ")"; }

// A card with several saves: a chain out of entry order, one in reverse order, a chain that
// ends before its block count, a deleted save, a one-block save without icons, a head whose
// block count is 1 although it names a next block, and two free entries (8, 15).
CardBuilder SeveralSaves() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "ONE", .iconFrames = 0});
  b.AddSave({.entries = {2, 4}, .title = "GONE", .deleted = true});
  b.AddSave({.entries = {7, 3, 9}, .title = "\x83Q\x81[\x83\x80", .iconFrames = 3});
  b.AddSave({.entries = {5, 6}, .title = "SHORT", .blockCount = 4});
  b.AddSave({.entries = {12, 11, 10}, .title = "BACKWARDS"});
  b.AddSave({.entries = {13, 14}, .title = "", .blockCount = 1});
  return b;
}

TEST(DirectoryDecoding, CardWithSeveralSaves) {
  ScriptedMessages boxes;
  const CardBuilder b = SeveralSaves();
  card::TMko_F_Ac acc(nullptr, false);
  acc.Image = b.Image();
  ASSERT_TRUE(acc.ClearDirEntries());
  for (int e = 1; e <= 15; ++e) ASSERT_TRUE(acc.ReadDirEntry(static_cast<std::uint8_t>(e))) << e;

  struct Expected {
    std::uint32_t link;
    std::string title;
  };
  const std::vector<Expected> expected = {
      {},                                                // index 0, never written
      {0x1FFFF, Title("ONE")},                           // 1: one block
      {0, ""},                                           // 2: deleted head (0xA1)
      {0x100708, LinkWith(7)},                           // 3: middle of 7 -> 3 -> 9
      {0, ""},                                           // 4: deleted
      {0x10000 + 5 * 257, Title("SHORT")},               // 5: count 4, chain of 2
      {0x1005FF, LinkWith(5)},                           // 6: marked again for the steps left
      {0x10000 + 2 * 257, Title("\x83Q\x81[\x83\x80")},  // 7: head out of entry order
      {0, ""},                                           // 8: free
      {0x1007FF, LinkWith(7)},                           // 9: last of 7's chain
      {0x100CFF, LinkWith(12)},                          // 10: last of 12 -> 11 -> 10
      {0x100C09, LinkWith(12)},                          // 11
      {0x10000 + 10 * 257, Title("BACKWARDS")},          // 12
      {0x10000 + 13 * 257, Title("")},                   // 13: count 1 records only the head
      {0, ""},                                           // 14: not marked
      {0, ""},                                           // 15: free
  };
  for (int e = 1; e <= 15; ++e) {
    EXPECT_EQ(acc.BlockInf.Links[e], expected[e].link) << "entry " << e;
    EXPECT_EQ(acc.BlockInf.Titles[e], expected[e].title) << "entry " << e;
  }
  EXPECT_EQ(acc.BlockInf.Titles[13].size(), 92u) << "an all-zero title is 92 NULs";
}

TEST(DirectoryDecoding, FetchesTheFramesOfTheWalkInOrder) {
  const CardBuilder b = SeveralSaves();
  RecordingAccessor acc(b.Image());
  acc.ReadDirEntry(5);  // 5 -> 6, block count 4: three steps, the last two on entry 6 again
  const std::vector<std::pair<int, int>> walk = {{0, 5}, {5, 0}, {0, 5}, {0, 6}, {0, 6}, {0, 6}};
  EXPECT_EQ(acc.fetched, walk);

  acc.fetched.clear();
  acc.ReadDirEntry(1);  // one block: the directory frame and the title only
  EXPECT_EQ(acc.fetched, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));

  acc.fetched.clear();
  acc.ReadDirEntry(8);  // free
  EXPECT_EQ(acc.fetched, (std::vector<std::pair<int, int>>{{0, 8}}));
}

TEST(DirectoryDecoding, FreeEntryLeavesItsTableEntriesAlone) {
  ScriptedMessages boxes;
  card::TMko_F_Ac acc(nullptr, false);
  acc.Image = SeveralSaves().Image();
  acc.BlockInf.Titles[8] = "kept";
  acc.BlockInf.Links[8] = 0x1234;
  EXPECT_TRUE(acc.ReadDirEntry(8));
  EXPECT_EQ(acc.BlockInf.Titles[8], "kept");
  EXPECT_EQ(acc.BlockInf.Links[8], 0x1234u);

  EXPECT_TRUE(acc.ClearDirEntries());
  for (int e = 1; e <= 15; ++e) {
    EXPECT_EQ(acc.BlockInf.Titles[e], "");
    EXPECT_EQ(acc.BlockInf.Links[e], 0u);
  }
}

TEST(DirectoryDecoding, RefusalsAndTheirMessages) {
  struct Case {
    const char* name;
    bool formatted;
    int entry;
    const char* message;
  } const cases[] = {
      {"no card header", false, 1, "Not assigned File !!"},
      {"no card header wins over a bad entry", false, 0, "Not assigned File !!"},
      {"entry 0", true, 0, "id number faled!!"},
      {"entry 16", true, 16, "id number faled!!"},
      {"entry 255", true, 255, "id number faled!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, c.message);
    card::TMko_F_Ac acc(nullptr, false);
    if (c.formatted) acc.Image = SeveralSaves().Image();
    EXPECT_FALSE(acc.ReadDirEntry(static_cast<std::uint8_t>(c.entry)));
    for (int e = 1; e <= 15; ++e) EXPECT_EQ(acc.BlockInf.Links[e], 0u);
  }
}

TEST(DirectoryDecoding, ChecksumPatchOfAChangedByte) {
  card::Frame dir{};
  dir[8] = 0x03;
  dir[127] = 0x5A;
  card::PatchDirByte(dir, 8, 0xFF);
  EXPECT_EQ(dir[8], 0xFF);
  EXPECT_EQ(dir[127], 0xA6);

  // A correct check byte stays correct through any number of patches.
  CardBuilder b;
  b.AddSave({.entries = {3, 4}, .title = "X"});
  card::Frame head = b.DirFrame(3);
  card::PatchDirByte(head, 0, 0xA1);
  card::PatchDirByte(head, 8, 0xFF);
  card::PatchDirByte(head, 8, 0x07);
  EXPECT_EQ(head[127], CardBuilder::Checksum(head));
}

// Damaged directories. Whatever the bytes, the walk reads only directory frames 1..15 and
// title frames, ends, and writes only entries 1..15.
struct DamageCase {
  const char* name;
  void (*damage)(CardBuilder&);
  int entry;                                         // the entry decoded
  std::vector<std::pair<int, std::uint32_t>> links;  // every non-zero link word afterwards
  std::size_t fetches;                               // frames the walk reads
};

void CheckWalk(const RecordingAccessor& acc) {
  EXPECT_LE(acc.fetched.size(), 17u) << "a walk runs on";
  for (const auto& [block, frame] : acc.fetched) {
    if (block == 0)
      EXPECT_TRUE(frame >= 1 && frame <= 15) << "directory frame " << frame;
    else
      EXPECT_TRUE(block <= 15 && frame == 0) << "frame (" << block << ", " << frame << ")";
  }
  EXPECT_EQ(acc.BlockInf.Links[0], 0u);
  EXPECT_EQ(acc.BlockInf.Titles[0], "");
}

TEST(DirectoryDecoding, DamagedChainsEndTheWalk) {
  const std::vector<DamageCase> cases = {
      {"head's next names no entry (20)",
       [](CardBuilder& b) { b.AddSave({.entries = {3}, .blockCount = 2}).SetDirNext(3, 20); },
       3,
       {{3, 0x10000 + 20 * 257}},
       3},
      {"head's next is 254",
       [](CardBuilder& b) { b.AddSave({.entries = {3}, .blockCount = 9}).SetDirNext(3, 254); },
       3,
       {{3, 0x10000 + 254 * 257}},
       3},
      {"continuation's next names no entry (15)",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4}, .blockCount = 3}).SetDirNext(4, 15);
       },
       3,
       {{3, 0x10303}, {4, 0x10030F}},
       4},
      {"next 14 names entry 15, the last one",
       [](CardBuilder& b) {
         b.AddSave({.entries = {2, 15}});
       },
       2,
       {{2, 0x10E0E}, {15, 0x1002FF}},
       4},
      {"head points at itself",
       [](CardBuilder& b) { b.AddSave({.entries = {6}, .blockCount = 3}).SetDirNext(6, 5); },
       6,
       {{6, 0x10505}},
       3},
      {"chain loops back to its head",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4}, .blockCount = 15}).SetDirNext(4, 2);
       },
       3,
       {{3, 0x10303}, {4, 0x100302}},
       4},
      {"chain loops inside",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4, 5}, .blockCount = 15}).SetDirNext(5, 3);
       },
       3,
       {{3, 0x10303}, {4, 0x100304}, {5, 0x100303}},
       5},
      {"block count 15 on a chain of 3 marks the last again",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4, 5}, .blockCount = 15});
       },
       3,
       {{3, 0x10303}, {4, 0x100304}, {5, 0x1003FF}},
       17},
      {"block count 16 still follows the chain, at most 15 blocks",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4, 5}, .blockCount = 16});
       },
       3,
       {{3, 0x10303}, {4, 0x100304}, {5, 0x1003FF}},
       17},
      {"block count 255 still follows the chain, at most 15 blocks",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4, 5}, .blockCount = 255});
       },
       3,
       {{3, 0x10303}, {4, 0x100304}, {5, 0x1003FF}},
       17},
      {"block count 255 on a loop ends at the loop",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4, 5}, .blockCount = 255}).SetDirNext(5, 2);
       },
       3,
       {{3, 0x10303}, {4, 0x100304}, {5, 0x100302}},
       5},
      {"size bits above 20 wrap the count to 0",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4}}).SetBlockCount(3, 0).SetDirByte(3, 6, 0x20);
       },
       3,
       {{3, 0x10303}},
       3},
      {"continuation whose own state is not a save is still marked",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4}}).SetDirState(4, 0x00);
       },
       3,
       {{3, 0x10303}, {4, 0x1003FF}},
       4},
      {"state 0xA1 with a good chain is not a save",
       [](CardBuilder& b) {
         b.AddSave({.entries = {3, 4}, .deleted = true});
       },
       3,
       {},
       1},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    CardBuilder b;
    c.damage(b);
    RecordingAccessor acc(b.Image());
    acc.ReadDirEntry(static_cast<std::uint8_t>(c.entry));
    CheckWalk(acc);
    std::vector<std::pair<int, std::uint32_t>> links;
    for (int e = 1; e <= 15; ++e)
      if (acc.BlockInf.Links[e] != 0) links.emplace_back(e, acc.BlockInf.Links[e]);
    EXPECT_EQ(links, c.links);
    EXPECT_EQ(acc.fetched.size(), c.fetches);
  }
}

// Directory blocks of random bytes: every entry of every card decodes within bounds, and
// every link word and title written has one of the forms the tables allow.
TEST(DirectoryDecoding, RandomDirectoriesStayInsideTheTables) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    CardBuilder b;
    for (int e = 1; e <= 15; ++e) {
      const auto r = random();
      b.SetDirState(e, (r & 1) ? 0x51 : static_cast<std::uint8_t>(r >> 8));
      // Mostly small next indices, so that chains form, loops included.
      const std::uint8_t next =
          (r & 6) ? static_cast<std::uint8_t>((r >> 16) % 16) : static_cast<std::uint8_t>(r >> 16);
      b.SetDirNext(e, next == 15 ? 0xFF : next);
      b.SetDirByte(e, 5, static_cast<std::uint8_t>(random()));
      b.SetDirByte(e, 6, static_cast<std::uint8_t>(random() % ((r & 8) ? 256 : 3)));
    }
    card::TMko_F_Ac acc(nullptr, false);
    acc.Image = b.Image();
    RecordingAccessor spy(b.Image());
    for (int e = 1; e <= 15; ++e) {
      ASSERT_TRUE(acc.ReadDirEntry(static_cast<std::uint8_t>(e)));
      spy.fetched.clear();
      spy.ReadDirEntry(static_cast<std::uint8_t>(e));
      CheckWalk(spy);
      if (testing::Test::HasFailure()) FAIL() << "round " << round << " entry " << e;
    }
    for (int e = 1; e <= 15; ++e) {
      const std::uint32_t link = acc.BlockInf.Links[e];
      const std::string& title = acc.BlockInf.Titles[e];
      if (link == 0) {
        EXPECT_EQ(title, "");
      } else if (card::IsFirstBlock(link)) {
        EXPECT_EQ(link, card::FirstBlockLink(card::LinkNext(link)));
        EXPECT_EQ(title.size(), 92u);
      } else {
        ASSERT_TRUE(card::IsContinuation(link)) << std::hex << link;
        const int head = card::LinkHead(link);
        EXPECT_TRUE(head >= 1 && head <= 15);
        EXPECT_EQ(title, LinkWith(head));
      }
    }
  }
}

}  // namespace
