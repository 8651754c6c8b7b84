// mekoru-cli history and undo: every writing command records what it replaced, over the virtual
// card (its image file whole) and over a card reader (the card's frames read first); undo puts
// it back to the byte, refuses a target changed since and another card; a frame that cannot be
// read first refuses the write unless --history-gaps; --no-history and Keep=0 record nothing; a
// history that cannot be written stops the command before it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Cli.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/TransferCards.h"

namespace {

using clitest::Fixture;
using clitest::Lines;
using testsupport::CardBuilder;
using testsupport::InTheFile;
using testsupport::OnTheCard;

// A run whose history is in its own directory.
struct HistoryRun : Fixture {
  std::string history = File("history");
  std::string cardPath = File("card.mcr");
  explicit HistoryRun(const std::string& more = "") {
    CardBuilder::WriteFile(File("Mekoru.ini"), [&] {
      const std::string ini = "[History]\nDir=" + history + "\n" + more;
      return std::vector<std::uint8_t>(ini.begin(), ini.end());
    }());
    OnTheCard().WriteRaw(cardPath);
    InTheFile().WriteRaw(File("in.mcr"));
  }
  std::vector<std::string> HistoryLines() const { return Lines((*this)({"history"}).out); }
};

// The commands that write the card, each undone to the byte, and the undo undone in turn, over the
// virtual card and over the MemCARDuino model, on a card whose broken-frame list names no frame
// and on one whose list names a frame of block 3 and one of block 5.
TEST(CliHistory, EveryCardWriteIsUndoneToTheByte) {
  for (const auto& [reader, broken] :
       {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    struct Case {
      std::string name;
      std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"copy", {"copy", "IN", "card", "--entry", "4"}},
        {"delete", {"delete", "card", "--entry", "3"}},
        {"restore", {"restore", "IN"}},
        {"format", {"format", "card"}},
        {"undelete", {"undelete", "card", "--entry", "3"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE((reader ? "reader: " : "virtual card: ") + c.name +
                   (broken ? ", broken frames" : ""));
      HistoryRun run;
      if (broken) OnTheCard().BreakFrame(0, 3, 7).BreakFrame(1, 5, 2).WriteRaw(run.cardPath);
      if (c.name == "undelete") {
        ASSERT_EQ(run({"delete", run.cardPath, "--entry", "3", "--no-history"}).status,
                  cli::kExitOk);
      }
      const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
      std::unique_ptr<testsupport::SerialReaderModel> model;
      std::string device = "virtual:" + run.cardPath;
      if (reader) {
        model = std::make_unique<testsupport::SerialReaderModel>(
            testsupport::SerialReaderModel::Kind::Memcarduino, run.cardPath);
        device = model->Device();
      }
      std::vector<std::string> args = c.args;
      for (std::string& a : args)
        if (a == "IN") a = run.File("in.mcr");
      args.insert(args.end(), {"--yes", "--device", device});
      const clitest::Result wrote = run(args);
      ASSERT_EQ(wrote.status, cli::kExitOk) << wrote;
      const std::vector<std::uint8_t> after = CardBuilder::ReadFile(run.cardPath);
      ASSERT_NE(after, before);
      const std::vector<std::string> listed = run.HistoryLines();
      ASSERT_EQ(listed.size(), 1U);
      EXPECT_NE(listed[0].find("  " + c.args[0] + "  "), std::string::npos) << listed[0];
      EXPECT_NE(listed[0].find(reader ? device : run.cardPath), std::string::npos) << listed[0];

      const clitest::Result undone = run({"undo", "card", "--yes", "--device", device});
      ASSERT_EQ(undone.status, cli::kExitOk) << undone;
      EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
      // The undo is recorded in turn, and can itself be undone.
      ASSERT_EQ(run.HistoryLines().size(), 2U);
      EXPECT_NE(run.HistoryLines()[0].find("  undo  "), std::string::npos);
      const clitest::Result redone = run({"undo", "card", "--yes", "--device", device});
      ASSERT_EQ(redone.status, cli::kExitOk) << redone;
      EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), after);
    }
  }
}

TEST(CliHistory, AFileWriteIsUndoneByFileOrByIdAndAChangedFileIsRefused) {
  HistoryRun run;
  const std::string target = run.File("target.vmp");
  ASSERT_EQ(run({"convert", run.cardPath, target}).status, cli::kExitOk);
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(target);
  ASSERT_EQ(run({"copy", run.File("in.mcr"), target, "--entry", "4"}).status, cli::kExitOk);
  const std::vector<std::uint8_t> after = CardBuilder::ReadFile(target);
  ASSERT_NE(after, before);

  // Changed since: refused, and nothing is written.
  CardBuilder::WriteFile(target, std::vector<std::uint8_t>(after.begin(), after.end() - 1));
  const clitest::Result refused = run({"undo", target});
  EXPECT_EQ(refused.status, cli::kExitFailed);
  EXPECT_NE(refused.err.find("was changed since the write"), std::string::npos) << refused;
  EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused;
  EXPECT_EQ(CardBuilder::ReadFile(target).size(), after.size() - 1);

  CardBuilder::WriteFile(target, after);
  const std::string id = Lines(run({"history", target}).out).at(0).substr(0, 1);
  const clitest::Result undone = run({"undo", id});
  ASSERT_EQ(undone.status, cli::kExitOk) << undone;
  EXPECT_EQ(CardBuilder::ReadFile(target), before);
}

TEST(CliHistory, AnUndoOntoAnotherCardIsRefused) {
  HistoryRun run;
  const std::string device = "virtual:" + run.cardPath;
  testsupport::SerialReaderModel model(testsupport::SerialReaderModel::Kind::Memcarduino,
                                       run.cardPath);
  ASSERT_EQ(
      run({"copy", run.File("in.mcr"), "card", "--entry", "4", "--yes", "--device", model.Device()})
          .status,
      cli::kExitOk);
  CardBuilder other;
  other.AddSave({.entries = {2}, .title = "ANOTHER CARD", .dataSeed = 9});
  other.WriteRaw(run.File("other.mcr"));
  testsupport::SerialReaderModel otherModel(testsupport::SerialReaderModel::Kind::Memcarduino,
                                            run.File("other.mcr"));
  const clitest::Result r = run({"undo", "1", "--yes", "--device", otherModel.Device()});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_NE(r.err.find("is not the card entry 1"), std::string::npos) << r;
  EXPECT_EQ(CardBuilder::ReadFile(run.File("other.mcr")), other.RawBytes());
  // --force does not change that.
  EXPECT_EQ(run({"undo", "1", "--yes", "--force", "--device", otherModel.Device()}).status,
            cli::kExitFailed);
}

// A card entry is found on another device string of the same kind of reader when the card there
// is the one it wrote to (the reader plugged in again: pts/5, then pts/4), a write cut short in
// the directory too; the undo says where the entry was recorded. Another card on that kind of
// reader has no entry.
TEST(CliHistory, ACardsEntriesAreFoundWhenItsReaderIsPluggedInAgain) {
  using Model = testsupport::SerialReaderModel;
  for (const int cutAfter : {-1, 5}) {  // the writes the card takes before it is gone
    SCOPED_TRACE(cutAfter);
    HistoryRun run;
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    std::string first;
    {
      Model model(Model::Kind::Memcarduino, run.cardPath);
      first = model.Device();
      int writes = 0;
      if (cutAfter >= 0)
        model.Card().BeforeEachWrite([&model, &writes, cutAfter](std::uint16_t) {
          if (++writes == cutAfter) model.Card().SetNoCard(true);
        });
      const clitest::Result wrote =
          run({"restore", run.File("in.mcr"), "--yes", "--retries", "0", "--device", first});
      ASSERT_EQ(wrote.status, cutAfter < 0 ? cli::kExitOk : cli::kExitFailed) << wrote;
      ASSERT_NE(CardBuilder::ReadFile(run.cardPath), before);
      // Plugged in again: the same card on another line, while the first is still there.
      Model again(Model::Kind::Memcarduino, run.cardPath);
      const std::string second = again.Device();
      ASSERT_NE(second, first);
      const std::vector<std::string> listed =
          Lines(run({"history", "card", "--device", second}).out);
      ASSERT_EQ(listed.size(), 1U);
      EXPECT_NE(listed[0].find("  restore  " + first + "  "), std::string::npos) << listed[0];

      const clitest::Result undone = run({"undo", "card", "--yes", "--device", second});
      ASSERT_EQ(undone.status, cli::kExitOk) << undone;
      EXPECT_NE(undone.out.find(", recorded on " + first + ": "), std::string::npos) << undone;
      EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);

      // Another card in that kind of reader (on a third line) is not that card: no entry of it.
      CardBuilder other;
      other.AddSave({.entries = {2}, .title = "ANOTHER CARD", .dataSeed = 9});
      other.WriteRaw(run.File("other.mcr"));
      Model otherModel(Model::Kind::Memcarduino, run.File("other.mcr"));
      EXPECT_EQ(run({"history", "card", "--device", otherModel.Device()}).out, "");
      const clitest::Result none = run({"undo", "card", "--yes", "--device", otherModel.Device()});
      EXPECT_EQ(none.status, cli::kExitFailed) << none;
      EXPECT_NE(none.err.find("the history has no entry for " + otherModel.Device()),
                std::string::npos)
          << none;
      EXPECT_EQ(CardBuilder::ReadFile(run.File("other.mcr")), other.RawBytes());
    }
  }
}

// The virtual card's undo is a write of the card: it needs --yes, named as the card or by its
// entry's id, and puts the image file back in place (its hard links see it), as the card's own
// writes do.
TEST(CliHistory, TheVirtualCardsUndoNeedsYesAndWritesItsImageInPlace) {
  for (const std::string& how : {std::string("card"), std::string("ID"), std::string("")}) {
    SCOPED_TRACE("undo " + how);
    HistoryRun run;
    const std::string device = "virtual:" + run.cardPath;
    const std::string hard = run.File("hard.mcr");
    ASSERT_EQ(::link(run.cardPath.c_str(), hard.c_str()), 0);
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    ASSERT_EQ(run({"delete", "card", "--entry", "1", "--yes", "--device", device}).status,
              cli::kExitOk);
    const std::vector<std::uint8_t> deleted = CardBuilder::ReadFile(run.cardPath);
    ASSERT_EQ(CardBuilder::ReadFile(hard), deleted);  // the delete went in place
    std::vector<std::string> args = {"undo"};
    if (how == "card") args.insert(args.end(), {"card", "--device", device});
    if (how == "ID") args.push_back("1");

    const clitest::Result refused = run(args);
    EXPECT_EQ(refused.status, cli::kExitFailed) << refused;
    EXPECT_TRUE(clitest::HasLine(refused.err,
                                 "mekoru-cli: undo: writing to the memory card needs "
                                 "--yes; nothing was written"))
        << refused;
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), deleted);
    EXPECT_EQ(run.HistoryLines().size(), 1U);

    args.push_back("--yes");
    const clitest::Result undone = run(args);
    ASSERT_EQ(undone.status, cli::kExitOk) << undone;
    // Only the frame the delete changed (entry 1's directory frame) is written.
    EXPECT_NE(undone.out.find(": 1 frames of the memory card put back"), std::string::npos)
        << undone;
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
    EXPECT_EQ(CardBuilder::ReadFile(hard), before);
    // Recorded in turn, frame by frame as the card's writes are, and undone the same way.
    const std::vector<std::string> listed = run.HistoryLines();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_NE(listed[0].find("  undo  " + run.cardPath + "  "), std::string::npos) << listed[0];
    ASSERT_EQ(run({"undo", "card", "--yes", "--device", device}).status, cli::kExitOk);
    EXPECT_EQ(CardBuilder::ReadFile(hard), deleted);
  }
}

// A frame that cannot be read first refuses the write before anything is written: a whole-card
// write (the frame anywhere on the card) and a copy (the frame in the last block it takes, so
// that a copy reading each frame just before its write would stop part way).
TEST(CliHistory, AFrameThatCannotBeReadFirstRefusesTheWriteUnlessHistoryGaps) {
  struct Case {
    std::string command;
    std::vector<std::string> args;  // IN: the image file
    std::uint16_t unreadable;       // the frame (block * 64 + frame)
  };
  const std::vector<Case> cases = {
      {"restore", {"restore", "IN"}, 9 * 64 + 12},
      {"copy", {"copy", "IN", "card", "--entry", "4"}, 5 * 64 + 63},  // into entries 2 and 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    HistoryRun run;
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    testsupport::SerialReaderModel model(testsupport::SerialReaderModel::Kind::Memcarduino,
                                         run.cardPath);
    model.Card().FailReads(c.unreadable);
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "IN") a = run.File("in.mcr");
    args.insert(args.end(), {"--yes", "--retries", "0", "--device", model.Device()});
    const clitest::Result refused = run(args);
    EXPECT_EQ(refused.status, cli::kExitFailed);
    EXPECT_TRUE(clitest::HasLine(refused.err, "mekoru-cli: " + c.command +
                                                  ": 1 frames of the card could not be read "
                                                  "first, so this write cannot be undone in full; "
                                                  "--history-gaps writes anyway; nothing was "
                                                  "written"))
        << refused;
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
    EXPECT_EQ(model.Card().Writes(), 0U);
    EXPECT_TRUE(run.HistoryLines().empty());

    args.insert(args.end(), {"--no-verify", "--history-gaps"});
    const clitest::Result gaps = run(args);
    ASSERT_EQ(gaps.status, cli::kExitOk) << gaps;
    const std::vector<std::string> listed = run.HistoryLines();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_NE(listed[0].find("(1 frames could not be read first)"), std::string::npos) << listed[0];
  }
}

// The undo of a write that made a file removes it, and that removal is recorded (the file's
// contents first), so it is undone in turn: the file is made again, to the byte. A file changed
// since is removed only with --force, and that is recorded too; a file already gone is said to be,
// and nothing is done or recorded.
TEST(CliHistory, AnUndoThatRemovesAFileIsRecordedAndRefusedOverAChangedFile) {
  struct Case {
    std::string name;
    bool changed;  // the file was changed since the write that made it
    bool gone;     // the file was removed since
  };
  for (const Case& c : {Case{"as the write left it", false, false},
                        Case{"changed since", true, false}, Case{"already gone", false, true}}) {
    SCOPED_TRACE(c.name);
    HistoryRun run;
    const std::string made = run.File("made.mcr");
    ASSERT_EQ(run({"copy", run.File("in.mcr"), made, "--entry", "4"}).status, cli::kExitOk);
    if (c.changed) CardBuilder::WriteFile(made, CardBuilder::ReadFile(run.cardPath));
    if (c.gone) ASSERT_EQ(std::remove(made.c_str()), 0);
    const bool there = platform::FileExists(made);
    const std::vector<std::uint8_t> held =
        there ? CardBuilder::ReadFile(made) : std::vector<std::uint8_t>{};

    if (c.gone) {
      for (const std::string& force : {"", "--force"}) {
        std::vector<std::string> args = {"undo", made};
        if (!force.empty()) args.push_back(force);
        const clitest::Result r = run(args);
        EXPECT_EQ(r.status, cli::kExitOk) << r;
        EXPECT_TRUE(clitest::HasLine(r.out, "nothing to undo: " + made +
                                                " is not there, as it was not there before the "
                                                "write"))
            << r;
        EXPECT_EQ(r.out.find("is removed"), std::string::npos) << r;
        EXPECT_FALSE(platform::FileExists(made));
        EXPECT_EQ(run.HistoryLines().size(), 1U);  // nothing was recorded
      }
      continue;
    }
    if (c.changed) {
      const clitest::Result refused = run({"undo", made});
      EXPECT_EQ(refused.status, cli::kExitFailed) << refused;
      EXPECT_NE(refused.err.find("was changed since the write"), std::string::npos) << refused;
      EXPECT_EQ(CardBuilder::ReadFile(made), held);
      EXPECT_EQ(run.HistoryLines().size(), 1U);
    }
    std::vector<std::string> args = {"undo", made};
    if (c.changed) args.push_back("--force");
    const clitest::Result removed = run(args);
    ASSERT_EQ(removed.status, cli::kExitOk) << removed;
    EXPECT_NE(removed.out.find(made + " is removed, as it was not there before"), std::string::npos)
        << removed;
    EXPECT_FALSE(platform::FileExists(made));
    const std::vector<std::string> listed = run.HistoryLines();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_NE(listed[0].find("  undo  " + made + "  "), std::string::npos) << listed[0];

    // The removal is undone: the file is back as it was when it was removed.
    const clitest::Result back = run({"undo", made});
    ASSERT_EQ(back.status, cli::kExitOk) << back;
    EXPECT_EQ(CardBuilder::ReadFile(made), held);
    // A file made anew since the removal is not replaced by the removal's undo without --force.
    const std::vector<std::uint8_t> anew = {'a', 'n', 'e', 'w'};
    CardBuilder::WriteFile(made, anew);
    const clitest::Result again = run({"undo", "2"});
    EXPECT_EQ(again.status, cli::kExitFailed) << again;
    EXPECT_NE(again.err.find(made + " is there again since the write removed it"),
              std::string::npos)
        << again;
    EXPECT_EQ(CardBuilder::ReadFile(made), anew);
  }
}

// A damaged entry (cut short, garbage, what it kept not matching its hash) is listed as damaged
// and never put back, --force or not: the file and the card stay as they are.
TEST(CliHistory, ADamagedEntryIsListedAsDamagedAndNeverPutBack) {
  using Spoil = std::function<void(std::string&)>;
  // Flips a byte of what the record tag kept, skip bytes into it.
  const auto flipIn = [](const std::string& tag, std::size_t skip) {
    return [=](std::string& text) {
      const std::size_t at = text.find('\n', text.find(tag + " ")) + 1 + skip;
      ASSERT_LT(at, text.size());
      text[at] = static_cast<char>(text[at] ^ 0x5A);
    };
  };
  struct Case {
    std::string name;
    bool onCard;
    Spoil spoil;
    std::string damage;  // the reason named
  };
  const std::vector<Case> cases = {
      {"cut short in what it kept", false, [](std::string& t) { t.resize(1000); },
       "it is cut short: what the write replaced is not in it in full"},
      {"garbage", false, [](std::string& t) { t = "\x01\x02 not an entry\nat all"; },
       "its record at byte 0 cannot be read"},
      {"empty", false, [](std::string& t) { t.clear(); }, "it is empty"},
      {"the file kept not matching its hash", false, flipIn("before", 300),
       "does not match its hash"},
      {"a card frame kept not matching its hash", true, flipIn("frame", 3 + 10),
       "what it kept of block 0, frame 3 does not match its hash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryRun run;
    std::unique_ptr<testsupport::SerialReaderModel> model;
    std::vector<std::string> target = {run.cardPath};
    if (c.onCard) {
      model = std::make_unique<testsupport::SerialReaderModel>(
          testsupport::SerialReaderModel::Kind::Memcarduino, run.cardPath);
      target = {"card", "--yes", "--device", model->Device()};
    }
    const auto deleteEntry = [&](const std::string& e) {
      std::vector<std::string> args = {"delete"};
      args.insert(args.end(), target.begin(), target.end());
      args.insert(args.end(), {"--entry", e});
      return run(args).status;
    };
    ASSERT_EQ(deleteEntry("1"), cli::kExitOk);
    ASSERT_EQ(deleteEntry("3"), cli::kExitOk);
    ASSERT_EQ(run.HistoryLines().size(), 2U);
    const std::string entryFile = run.history + "/2.entry";
    const std::vector<std::uint8_t> kept = CardBuilder::ReadFile(entryFile);
    std::string text(kept.begin(), kept.end());
    c.spoil(text);
    CardBuilder::WriteFile(entryFile, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);

    const std::vector<std::string> listed = run.HistoryLines();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].substr(0, 3), "2  ") << listed[0];
    EXPECT_NE(listed[0].find("(damaged: "), std::string::npos) << listed[0];
    EXPECT_NE(listed[0].find(c.damage), std::string::npos) << listed[0];
    EXPECT_EQ(listed[1].find("damaged"), std::string::npos) << listed[1];
    const std::string json = run({"history", "--json"}).out;
    EXPECT_NE(json.find(c.damage), std::string::npos) << json;

    for (const std::vector<std::string>& undo :
         {std::vector<std::string>{"undo", "2"}, {"undo", "2", "--force"}, {"undo", "--force"}}) {
      std::vector<std::string> args = undo;
      if (c.onCard) args.insert(args.end(), {"--yes", "--device", model->Device()});
      const clitest::Result r = run(args);
      EXPECT_EQ(r.status, cli::kExitFailed) << r;
      EXPECT_NE(r.err.find(": the entry is damaged ("), std::string::npos) << r;
      EXPECT_NE(r.err.find(c.damage), std::string::npos) << r;
      EXPECT_NE(r.err.find("; nothing was written"), std::string::npos) << r;
      EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
    }
    // Its target's newest entry is the damaged one: refused too, not the one before it.
    std::vector<std::string> byTarget = {"undo"};
    byTarget.insert(byTarget.end(), target.begin(), target.end());
    if (c.name != "garbage" && c.name != "empty") {
      EXPECT_EQ(run(byTarget).status, cli::kExitFailed);
      EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
    }
  }
}

// check --repair's entry says what it mended, not the report of the check, on an image file
// and on the card, in text or JSON.
TEST(CliHistory, ARepairSaysInItsEntryWhatItMended) {
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"FILE"}, {"FILE", "--json"}, {"card", "--yes"}}) {
    SCOPED_TRACE(how.back());
    HistoryRun run;
    std::vector<std::uint8_t> bytes = CardBuilder::ReadFile(run.cardPath);
    bytes[3 * card::kFrameSize + 127] ^= 0xFF;  // entry 3's check byte
    CardBuilder::WriteFile(run.cardPath, bytes);
    std::vector<std::string> args = {"check"};
    for (const std::string& a : how) args.push_back(a == "FILE" ? run.cardPath : a);
    args.push_back("--repair");
    if (how[0] == "card") args.insert(args.end(), {"--device", "virtual:" + run.cardPath});
    const clitest::Result r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    const std::vector<std::string> listed = run.HistoryLines();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_TRUE(
        listed[0].ends_with("  " + run.cardPath + "  mended 1 directory frames (block 0, frame 3)"))
        << listed[0];
  }
}

// An image-file write that failed before it went ahead changed nothing: no entry is left of it,
// for a file that was there and for one the write would have made.
TEST(CliHistory, AFileWriteThatFailedAndChangedNothingLeavesNoEntry) {
  struct Refuse {
    Refuse() {
      platform::WholeFileWriteSeamsForTests().beforePlacing = [](const std::string& target) {
        throw platform::IoError("No space left on device: " + target);
      };
    }
    ~Refuse() { platform::WholeFileWriteSeamsForTests().beforePlacing = nullptr; }
    Refuse(const Refuse&) = delete;
    Refuse& operator=(const Refuse&) = delete;
  };
  for (const std::string& target : {std::string("card.mcr"), std::string("new.mcr")}) {
    SCOPED_TRACE(target);
    HistoryRun run;
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    clitest::Result r;
    {
      const Refuse full;
      r = run({"copy", run.File("in.mcr"), run.File(target), "--entry", "4"});
    }
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r;
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
    EXPECT_FALSE(platform::FileExists(run.File("new.mcr")));
    EXPECT_EQ(run.HistoryLines(), std::vector<std::string>{});
  }
}

TEST(CliHistory, NoHistoryAndKeepZeroRecordNothing) {
  {
    HistoryRun run;
    ASSERT_EQ(
        run({"copy", run.File("in.mcr"), run.cardPath, "--entry", "4", "--no-history"}).status,
        cli::kExitOk);
    EXPECT_TRUE(run.HistoryLines().empty());
    EXPECT_FALSE(platform::FileExists(run.history));
  }
  HistoryRun off("Keep=0\n");
  ASSERT_EQ(off({"copy", off.File("in.mcr"), off.cardPath, "--entry", "4"}).status, cli::kExitOk);
  EXPECT_TRUE(off.HistoryLines().empty());
}

TEST(CliHistory, AHistoryThatCannotBeWrittenStopsTheCommandBeforeItWrites) {
  for (const bool onCard : {false, true}) {
    HistoryRun run;
    CardBuilder::WriteFile(run.history, {'x'});  // a file where the directory would be
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    std::vector<std::string> args = {
        "copy", run.File("in.mcr"), onCard ? "card" : run.cardPath, "--entry", "4", "--retries",
        "0"};
    if (onCard) args.insert(args.end(), {"--yes", "--device", "virtual:" + run.cardPath});
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_NE(r.err.find("he history could not be written"), std::string::npos) << r;
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
  }
}

TEST(CliHistory, ANewTargetIsNamedAndAFormatOverSavesNeedsYes) {
  HistoryRun run;
  const std::string fresh = run.File("new.mcr");
  const clitest::Result made = run({"copy", run.File("in.mcr"), fresh, "--entry", "4"});
  ASSERT_EQ(made.status, cli::kExitOk) << made;
  EXPECT_EQ(Lines(made.out).at(0), "created " + fresh);
  const clitest::Result again = run({"copy", run.cardPath, fresh, "--entry", "1"});
  ASSERT_EQ(again.status, cli::kExitOk) << again;
  EXPECT_EQ(again.out.find("created"), std::string::npos) << again;

  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(fresh);
  const clitest::Result refused = run({"format", fresh});
  EXPECT_EQ(refused.status, cli::kExitFailed);
  EXPECT_TRUE(clitest::HasLine(refused.err, "mekoru-cli: format: " + fresh +
                                                " holds 2 save(s): formatting it needs --yes; "
                                                "nothing was written"))
      << refused;
  EXPECT_EQ(CardBuilder::ReadFile(fresh), before);
  ASSERT_EQ(run({"format", fresh, "--yes"}).status, cli::kExitOk);
  // A card image with no save is formatted as before.
  EXPECT_EQ(run({"format", fresh}).status, cli::kExitOk);
}

}  // namespace
