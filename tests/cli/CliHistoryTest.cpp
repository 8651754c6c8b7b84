// mekoru-cli history and undo: every writing command records what it replaced, over the virtual
// card (its image file whole) and over a card reader (the card's frames read first); undo puts
// it back to the byte, refuses a target changed since and another card; a frame that cannot be
// read first refuses the write unless --history-gaps; --no-history and Keep=0 record nothing; a
// history that cannot be written stops the command before it writes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Cli.h"
#include "platform/BinaryFile.h"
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

// The commands that write the card, each undone to the byte, over the virtual card and over the
// MemCARDuino model.
TEST(CliHistory, EveryCardWriteIsUndoneToTheByte) {
  for (const bool reader : {false, true}) {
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
      SCOPED_TRACE((reader ? "reader: " : "virtual card: ") + c.name);
      HistoryRun run;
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
      ASSERT_NE(CardBuilder::ReadFile(run.cardPath), before);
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
    const auto delete_ = [&](const std::string& e) {
      std::vector<std::string> args = {"delete"};
      args.insert(args.end(), target.begin(), target.end());
      args.insert(args.end(), {"--entry", e});
      return run(args).status;
    };
    ASSERT_EQ(delete_("1"), cli::kExitOk);
    ASSERT_EQ(delete_("3"), cli::kExitOk);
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
