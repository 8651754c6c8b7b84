// mekoru-cli check: the findings over the damaged-card corpus and their exit statuses, --repair
// (the target checks clean after it, whole saves stay byte for byte, a second repair and a card
// with nothing wrong write nothing), --deep over a reader whose frames fail, --capacity on a
// half-capacity virtual card, and odd directory bytes that the other commands leave alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "card/ImageFormats.h"
#include "support/CardBuilder.h"
#include "support/DamageCorpus.h"
#include "support/ReaderModels.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using testsupport::CardBuilder;

// A file's inode and modification time, set far in the past first: any write shows.
struct Untouched {
  explicit Untouched(std::string p) : path(std::move(p)) {
    const struct utimbuf old { 1000000000, 1000000000 };
    EXPECT_EQ(::utime(path.c_str(), &old), 0);
    // Read only after the time is set back, so before holds the old time. st_mtime counts whole
    // seconds, and a write in the same second as the test's own would not show against a fresh
    // time.
    before = Stat();
  }
  struct stat Stat() const {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st;
  }
  // A write in place moves the modification time, and a file put in its place by a rename has
  // another inode, so both are compared. Reading the file changes neither.
  bool Holds() const {
    const struct stat now = Stat();
    return now.st_ino == before.st_ino && now.st_mtime == before.st_mtime;
  }
  std::string path;
  struct stat before {};
};

// Gives nullopt when no save can be had at head. Two nullopts compare equal, so a caller that
// wants a real comparison has to rule that case out first, as the repair test does.
std::optional<std::vector<std::uint8_t>> SaveBlocks(const card::CardImage& image, int head) {
  const auto save = card::SaveAt(image, static_cast<std::uint8_t>(head));
  if (!save) return std::nullopt;
  return save->blocks;
}

TEST(CliCheck, ExitStatuses) {
  Fixture run;
  testsupport::Healthy().WriteRaw(run.File("healthy.mcr"));
  testsupport::Damaged(testsupport::Damages().front()).WriteRaw(run.File("damaged.mcr"));
  // 1000 bytes are far fewer than the 131072 of a whole card, so this file stands for one that is
  // no card image at all, as against a card with errors in it.
  CardBuilder::WriteFile(run.File("short.mcr"), std::vector<std::uint8_t>(1000, 0x11));
  // The statuses keep apart a card without errors, a card with errors, options that do not go
  // together, and a target that cannot be read. A dry run of --repair still counts as failed,
  // since the errors stay on the card, while --dry-run without --repair is a usage error.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"check", run.File("healthy.mcr")}, cli::kExitOk},
      {{"check", run.File("healthy.mcr"), "--deep", "--json"}, cli::kExitOk},
      {{"check", run.File("damaged.mcr")}, cli::kExitFailed},
      {{"check", run.File("damaged.mcr"), "--repair", "--dry-run"}, cli::kExitFailed},
      {{"check"}, cli::kExitUsage},
      {{"check", run.File("healthy.mcr"), "--dry-run"}, cli::kExitUsage},
      {{"check", run.File("healthy.mcr"), "--capacity", "--yes"}, cli::kExitUsage},
      {{"check", run.File("healthy.mcr"), "--entry", "1"}, cli::kExitUsage},
      {{"check", run.File("missing.mcr")}, cli::kExitUnreadable},
      {{"check", run.File("short.mcr")}, cli::kExitUnreadable},
      {{"check", run.dir.Path()}, cli::kExitUnreadable},
      {{"check", "card", "--device", "virtual:" + run.File("missing.mcr")}, cli::kExitUnreadable},
  };
  for (const auto& c : cases) {
    const clitest::Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r;
  }
}

TEST(CliCheck, ADirectoryFrameTheCardCannotReadMakesItUnreadable) {
  Fixture run;
  testsupport::Healthy().WriteRaw(run.File("card.mcr"));
  // Frame 5 of block 0 is the directory frame of entry 5. The card itself is healthy, so the
  // status below comes from the failed read alone and not from a finding.
  run.UseFaultyCard([](clitest::FaultyCard& c) { c.FailFrame('R', 0, 5, -1); });
  const clitest::Result r =
      run({"check", "card", "--device", "virtual:" + run.File("card.mcr"), "--retries", "1"});
  EXPECT_EQ(r.status, cli::kExitUnreadable) << r;
  EXPECT_TRUE(HasLine(r.err, "mekoru-cli: check: the directory of the memory card on virtual:" +
                                 run.File("card.mcr") +
                                 " could not be read at block 0, frame 5; nothing was checked"))
      << r;
}

TEST(CliCheck, EachDamageIsFoundAndRepaired) {
  const auto healthy = std::make_unique<card::CardImage>(testsupport::Healthy().Image());
  for (const testsupport::Damage& d : testsupport::Damages()) {
    SCOPED_TRACE(d.name);
    // A new fixture for each damage, so that no repair carries over into the next round.
    Fixture run;
    const std::string path = run.File("card.mcr");
    const CardBuilder damaged = testsupport::Damaged(d);
    damaged.WriteRaw(path);

    clitest::Result r = run({"check", path, "--json"});
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    // Asks only that the expected finding is among those listed, by kind, severity and entry. One
    // damage may lead to more than one finding, which is also why the error count below is tested
    // with "at least 1".
    const bool found = std::any_of(doc["findings"].begin(), doc["findings"].end(), [&](auto& f) {
      return f["kind"] == card::KindName(d.kind) && f["severity"] == "error" &&
             f["entry"] == d.entry;
    });
    EXPECT_TRUE(found) << r.out;
    EXPECT_GE(doc["errors"].get<int>(), 1);

    // The text names the place of each finding.
    r = run({"check", path});
    EXPECT_EQ(r.status, cli::kExitFailed);
    // Entry 0 stands for the header frame, since frame 0 of block 0 is the header and the frames
    // of the entries start at 1.
    const std::string place =
        d.entry == 0 ? "the header frame" : "entry " + std::to_string(d.entry);
    EXPECT_NE(r.out.find("error " + place + ": "), std::string::npos) << r.out;

    // A dry run writes nothing.
    std::string plan;
    {
      // Setting the time back and testing it both happen inside this block, so it covers the dry
      // run alone and ends before the real repair writes the same file.
      const Untouched file(path);
      r = run({"check", path, "--repair", "--dry-run"});
      EXPECT_EQ(r.status, cli::kExitFailed) << r;
      EXPECT_TRUE(HasLine(r.out, "dry run: nothing was written")) << r.out;
      EXPECT_TRUE(file.Holds());
      // Kept so that the changes announced here can be held against what the real repair does to
      // the same bytes.
      plan = r.out;
    }

    r = run({"check", path, "--repair"});
    // A repair that succeeds ends with the ok status although errors were found at its start,
    // because the status tells how the card is left.
    EXPECT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_TRUE(HasLine(r.out, path + " now checks with no errors")) << r.out;
    const card::CardImage repaired = clitest::ImageFromFile(path);
    // The plan named every frame the repair wrote, with the bytes it changed.
    for (int f = 0; f <= card::kEntryCount; ++f) {
      const card::Frame was = card::GetFrame(damaged.Image(), 0, f);
      const card::Frame now = card::GetFrame(repaired, 0, f);
      if (was == now) continue;
      // Needs no bound: the two frames are known to differ here, so the search stops inside them.
      // Only the first changed byte is looked up. If byte 8 of frame 3 went from 0x01 to 0xFF, the
      // text sought would be "change: block 0, frame 3: byte 8 0x01 -> 0xFF".
      std::size_t i = 0;
      while (was[i] == now[i]) ++i;
      char text[80];
      std::snprintf(text, sizeof text, "change: block 0, frame %d: byte %zu 0x%02X -> 0x%02X", f, i,
                    was[i], now[i]);
      // Searched for as a part of the plan and not as a whole line, so the line may go on with
      // further changed bytes.
      EXPECT_NE(plan.find(text), std::string::npos) << text << "\n" << plan;
      EXPECT_TRUE(HasLine(r.out, "wrote block 0, frame " + std::to_string(f))) << r.out;
    }
    for (const int head : testsupport::kHealthyHeads) {
      const auto before = SaveBlocks(damaged.Image(), head);
      // Only a save that is still whole after the damage has to survive unchanged. One that cannot
      // be had any more, or whose blocks already differ from the healthy card's, is one the repair
      // may have to alter, so it is passed over.
      if (!before || before != SaveBlocks(*healthy, head)) continue;
      EXPECT_EQ(SaveBlocks(repaired, head), before) << "save at " << head;
    }
    // Save blocks and the broken-frame list are as they were.
    const auto from = static_cast<std::ptrdiff_t>(card::FrameOffset(0, 16));
    EXPECT_TRUE(
        std::equal(damaged.Image().begin() + from, damaged.Image().end(), repaired.begin() + from));

    EXPECT_EQ(run({"check", path}).status, cli::kExitOk);
    // Made after the repair, so that it watches the second --repair alone, which has to find
    // nothing and leave the file as it is.
    const Untouched file(path);
    r = run({"check", path, "--repair"});
    EXPECT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_TRUE(HasLine(r.out, "nothing to repair; " + path + " was not written")) << r.out;
    EXPECT_TRUE(file.Holds());
  }
}

TEST(CliCheck, ARepairedImageKeepsItsLayout) {
  Fixture run;
  const testsupport::Damage& d = testsupport::Damages().front();
  const auto gme = card::FindImageFormat("gme");
  CardBuilder::WriteFile(run.File("card.gme"), gme->write(testsupport::Damaged(d).Image()));
  const clitest::Result r = run({"check", run.File("card.gme"), "--repair"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  const std::vector<std::uint8_t> bytes = CardBuilder::ReadFile(run.File("card.gme"));
  // Compares the whole file with the healthy card written in the same layout. That shows at once
  // that the directory was mended and that the file did not turn into a raw image.
  EXPECT_TRUE(bytes == gme->write(testsupport::Healthy().Image()));
}

// A header frame without "MC" is found and mended alike in an image file and on the card, which
// is read whatever its header frame holds.
TEST(CliCheck, AHeaderWithoutMcIsCheckedAndRepaired) {
  Fixture run;
  const std::string path = run.File("card.mcr");
  // Both targets reach the same bytes at path, once as a file and once through the virtual card.
  // The card's arguments hold --yes from the start, because the repair needs it and the plain
  // check accepts it, so one list serves both runs.
  for (const std::vector<std::string>& target :
       {std::vector<std::string>{path}, {"card", "--yes", "--device", "virtual:" + path}}) {
    SCOPED_TRACE(target.front());
    // Built and written anew for each target, since the round before has mended the file at path.
    CardBuilder b = testsupport::Healthy();
    b.SetHeader('X', 'X');
    b.WriteRaw(path);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), target.begin(), target.end());
    clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_TRUE(HasLine(r.out, "error the header frame: it does not begin with \"MC\"")) << r.out;
    args.emplace_back("--repair");
    r = run(args);
    EXPECT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(HasLine(r.out, "wrote block 0, frame 0")) << r.out;
    EXPECT_TRUE(clitest::ImageFromFile(path) == testsupport::Healthy().Image());
  }
}

// The fixture's base is built before these members, and cardPath before device, so each
// initializer can use what comes before it. That order has to stay. Neither member creates the
// file: a test writes a card to cardPath before it runs a command on the device.
struct CardRun : Fixture {
  std::string cardPath = File("card.mcr");
  std::string device = "virtual:" + cardPath;
};

TEST(CliCheck, RepairOnTheCardNeedsYesAndACleanCardIsNeverWritten) {
  CardRun run;
  // Picked by its place in the list, and the frame 3 expected below belongs to this damage, so a
  // change in the order of Damages() has to be followed here.
  const testsupport::Damage& d = testsupport::Damages()[4];  // a chain loop
  testsupport::Damaged(d).WriteRaw(run.cardPath);
  {
    const Untouched card(run.cardPath);
    const clitest::Result r = run({"check", "card", "--repair", "--device", run.device});
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_NE(r.err.find("writing to the memory card needs --yes; nothing was written"),
              std::string::npos)
        << r;
    EXPECT_TRUE(card.Holds());
  }
  clitest::Result r = run({"check", "card", "--repair", "--yes", "--device", run.device});
  EXPECT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_TRUE(HasLine(r.out, "wrote block 0, frame 3")) << r.out;
  EXPECT_TRUE(clitest::ImageFromFile(run.cardPath) == testsupport::Healthy().Image());

  // The card is whole from here on, so even --repair with --yes must leave the file alone, and
  // --deep must not bring up anything to write.
  const Untouched card(run.cardPath);
  r = run({"check", "card", "--repair", "--yes", "--deep", "--device", run.device});
  EXPECT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_TRUE(HasLine(r.out, "nothing to repair; the memory card was not written")) << r.out;
  EXPECT_TRUE(card.Holds());
}

TEST(CliCheck, DeepOverAReaderWhoseFramesFailNamesThem) {
  Fixture run;
  const std::string path = run.File("card.mcr");
  testsupport::Healthy().WriteRaw(path);
  using M = testsupport::SerialReaderModel;
  M reader(M::Kind::Memcarduino, path);
  // Both frames lie in save blocks, outside the directory in block 0, so a check can judge the
  // directory in spite of them.
  reader.Card().FailReads(card::FrameAddress(2, 17));
  reader.Card().FailReads(card::FrameAddress(12, 63));

  clitest::Result r = run({"check", "card", "--device", reader.Device(), "--retries", "1"});
  EXPECT_EQ(r.status, cli::kExitOk) << r;
  // Without --deep the two bad frames do not show. The one note is there without them, which gives
  // the count for the run below: 1 + 2 = 3 notes.
  EXPECT_TRUE(HasLine(r.out, "the memory card (card): 0 error(s), 1 note(s)")) << r.out;

  r = run({"check", "card", "--deep", "--device", reader.Device(), "--retries", "1"});
  // A frame that cannot be read outside the directory is a note and not an error, so the status
  // stays ok.
  EXPECT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_TRUE(HasLine(r.out, "note  block 2, frame 17: the frame could not be read")) << r.out;
  EXPECT_TRUE(HasLine(r.out, "note  block 12, frame 63: the frame could not be read")) << r.out;
  EXPECT_TRUE(HasLine(r.out, "the memory card (card): 0 error(s), 3 note(s)")) << r.out;
}

// The virtual card, made to hold half of what it claims when half is set.
void UseVirtualCard(Fixture& run, bool half) {
  // Each open builds a new VirtualCard on the same file, so what one run writes reaches the next
  // through the file and not through the object. The lambda outlives this call and therefore holds
  // half by value.
  run.env.openPort = [half](const std::string& device,
                            const card::TLinkSettings& s) -> std::unique_ptr<platform::PortIO> {
    auto card = std::make_unique<vcard::VirtualCard>(
        vcard::Wiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit});
    std::string reason;
    // Cuts off the prefix: "virtual:/tmp/card.mcr" opens "/tmp/card.mcr".
    EXPECT_TRUE(card->Open(device.substr(std::string("virtual:").size()), reason)) << reason;
    card->SetHalfCapacity(half);
    return card;
  };
}

TEST(CliCheck, CapacityTellsAHalfCapacityCardAndLeavesBothAsTheyWere) {
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "half" : "whole");
    CardRun run;
    CardBuilder b;
    b.AddSave({.entries = {1}, .title = "LOW", .dataSeed = 1});
    // Blocks 9..15 of a half card are blocks 1..7 again; a whole card's hold other bytes.
    if (!half) b.AddSave({.entries = {11}, .title = "HIGH", .dataSeed = 11});
    b.WriteRaw(run.cardPath);
    // The capacity check does write to the card and then puts the frame back, so an unchanged
    // modification time cannot be asked for. The bytes before and after are compared instead.
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    UseVirtualCard(run, half);

    clitest::Result r = run({"check", "card", "--capacity", "--device", run.device});
    // Without --yes the command is refused before it writes, for the whole card as well as for the
    // half one.
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_NE(r.err.find("it needs --yes, nothing was written"), std::string::npos) << r;

    r = run({"check", "card", "--capacity", "--yes", "--device", run.device});
    EXPECT_EQ(r.status, half ? cli::kExitFailed : cli::kExitOk) << r;
    EXPECT_NE(
        r.out.find(half ? "the card holds half of what it claims" : "the card holds all 128 KiB"),
        std::string::npos)
        << r.out;
    // Entry 1 is taken, so block 2 is the lowest free block, and 63 is the last of its 64 frames.
    // On the half card the same place also answers as block 10, since blocks 9 to 15 are 1 to 7
    // again.
    EXPECT_TRUE(HasLine(r.out, "capacity: block 2, frame 63 was put back as it was")) << r.out;
    EXPECT_TRUE(CardBuilder::ReadFile(run.cardPath) == before);
  }
}

TEST(CliCheck, CapacityNeedsAFreeBlockInTheLowerHalf) {
  CardRun run;
  CardBuilder b;
  // Takes blocks 1 to 7, all of the lower half besides the directory in block 0. Blocks 8 to 15
  // are free but do not count, and the command must stop before its first write even though --yes
  // is given.
  b.AddSave({.entries = {1, 2, 3, 4, 5, 6, 7}, .title = "LOW HALF"});
  b.WriteRaw(run.cardPath);
  const Untouched card(run.cardPath);
  const clitest::Result r = run({"check", "card", "--capacity", "--yes", "--device", run.device});
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_NE(r.err.find("needs a free block in the lower half"), std::string::npos) << r;
  EXPECT_TRUE(card.Holds());
}

// A card made odd on purpose: bytes no rule of the directory reads, a free entry with a wrong
// check byte, a state of no kind, a deleted entry pointing off the card, a broken-frame list
// entry, bytes in the header frame beyond "MC".
CardBuilder OddCard() {
  CardBuilder b;
  b.AddSave({.entries = {1, 2}, .title = "KEEP ME", .dataSeed = 1});
  b.AddSave({.entries = {3}, .title = "DELETE ME", .dataSeed = 3});
  // The last argument leaves the check byte as it was, which makes this the free entry whose check
  // byte is wrong.
  b.SetDirByte(13, 0x40, 0x99, false);
  b.SetDirState(14, 0x00);
  b.AddSave({.entries = {10}, .title = "ODD DELETED", .deleted = true}).SetDirNext(10, 0x42);
  b.SetDirByte(1, 0x60, 0xEE);
  b.SetByte(card::FrameOffset(0, 0) + 0x50, 0x77);
  // Frame 20 is the fifth of the broken-frame list, which takes frames 16 to 35. Read low byte
  // first, the four bytes 05 00 00 00 name frame 5.
  b.SetByte(card::FrameOffset(0, 20), 0x05).SetByte(card::FrameOffset(0, 20) + 1, 0x00);
  b.SetByte(card::FrameOffset(0, 20) + 2, 0x00).SetByte(card::FrameOffset(0, 20) + 3, 0x00);
  return b;
}

::testing::AssertionResult SameFrames(const card::CardImage& a, const card::CardImage& b,
                                      const std::set<int>& frames) {
  // Looks at frames of block 0 only, and names the lowest one that differs, as a set is walked in
  // rising order.
  for (const int f : frames)
    if (card::GetFrame(a, 0, f) != card::GetFrame(b, 0, f))
      return ::testing::AssertionFailure() << "block 0, frame " << f << " differs";
  return ::testing::AssertionSuccess();
}

TEST(CliCheck, NothingRepairsUnasked) {
  CardRun run;
  const CardBuilder odd = OddCard();
  // The comma operator writes the file first and then yields its path, so the file is there when
  // the command runs. The failed status shows that check sees the odd bytes; the steps below show
  // that other commands carry them along.
  ASSERT_EQ(run({"check", (odd.WriteRaw(run.File("odd.mcr")), run.File("odd.mcr"))}).status,
            cli::kExitFailed);
  // The odd frames: the header, entries 1, 10, 13, 14, the broken-frame list, the header copy.
  std::set<int> oddFrames = {0, 1, 10, 13, 14, 63};
  // Entries 2 and 3 stay out of the set: entry 3 is deleted further down and has to change, and
  // entry 2 is compared on its own at the end.
  for (int f = 16; f <= 35; ++f) oddFrames.insert(f);

  // convert there and back.
  ASSERT_EQ(run({"convert", run.File("odd.mcr"), run.File("odd.gme")}).status, cli::kExitOk);
  ASSERT_EQ(run({"convert", run.File("odd.gme"), run.File("back.mcr")}).status, cli::kExitOk);
  EXPECT_TRUE(clitest::ImageFromFile(run.File("back.mcr")) == odd.Image());

  // restore onto the card and back up.
  CardBuilder().WriteRaw(run.cardPath);
  ASSERT_EQ(run({"restore", run.File("odd.mcr"), "--yes", "--device", run.device}).status,
            cli::kExitOk);
  EXPECT_TRUE(clitest::ImageFromFile(run.cardPath) == odd.Image());
  ASSERT_EQ(run({"backup", run.File("backup.mcr"), "--device", run.device}).status, cli::kExitOk);
  EXPECT_TRUE(clitest::ImageFromFile(run.File("backup.mcr")) == odd.Image());

  // copy another save in, to the file and to the card; delete another save on both.
  CardBuilder other;
  other.AddSave({.entries = {1}, .title = "INCOMING", .dataSeed = 9});
  other.WriteRaw(run.File("other.mcr"));
  // Both targets start from the same bytes, because the restore above put the odd image on the
  // card. One expected image therefore serves both, apart from the header frame.
  for (const std::string& target : {run.File("odd.mcr"), std::string("card")}) {
    SCOPED_TRACE(target);
    const std::string image = target == "card" ? run.cardPath : target;
    clitest::Result r = run(
        {"copy", run.File("other.mcr"), target, "--entry", "1", "--yes", "--device", run.device});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    // A copy into an image file takes the source's header frame, as the window's copy into a
    // file view always has; nothing else of the directory but the entries it fills changes.
    card::CardImage expected = odd.Image();
    if (target != "card") card::PutFrame(expected, 0, 0, other.FrameAt(0, 0));
    // Since entries 10, 13 and 14 are in the set, this also shows that the incoming save was not
    // put into one of the odd entries.
    EXPECT_TRUE(SameFrames(clitest::ImageFromFile(image), expected, oddFrames));
    r = run({"delete", target, "--entry", "3", "--yes", "--device", run.device});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    const card::CardImage after = clitest::ImageFromFile(image);
    EXPECT_TRUE(SameFrames(after, expected, oddFrames));
    // The save kept is byte for byte as it was.
    EXPECT_EQ(SaveBlocks(after, 1), SaveBlocks(odd.Image(), 1));
    EXPECT_TRUE(card::GetFrame(after, 0, 1) == odd.DirFrame(1));
    EXPECT_TRUE(card::GetFrame(after, 0, 2) == odd.DirFrame(2));
  }
}

}  // namespace
