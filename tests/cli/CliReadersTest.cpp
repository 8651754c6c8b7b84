// mekoru-cli over the card readers people own, each through our model of it (MemCARDuino and
// DexDrive on a pseudo-terminal, the PS3 adaptor behind the fake USB transport): backup,
// restore --yes and copy ... card give the same images and the same output as over the virtual
// card; faults fail the same way; verified writes catch a frame the reader stored wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Png.h"
#include "device/FrameReader.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/TransferCards.h"

namespace {

using clitest::Fixture;
using clitest::Lines;
using testsupport::CardBuilder;
using testsupport::OnTheCard;
using testsupport::ReaderName;
namespace fs = std::filesystem;

// The file the copies and restores take from: two saves.
CardBuilder InTheFile() { return testsupport::InTheFileAndAnother(); }

using Kind = testsupport::ReaderKind;
// Virtual is left out because it is the reference the others are held against.
constexpr Kind kReaders[] = {Kind::Memcarduino, Kind::DexDrive, Kind::Ps3mca};

// A card in one kind of reader; the card's image file is cardPath.
struct ReaderRun : Fixture {
  explicit ReaderRun(Kind kind, const CardBuilder& card = OnTheCard()) {
    card.WriteRaw(cardPath);
    reader = std::make_unique<testsupport::ModelReader>(kind, cardPath);
    device = reader->Device();
  }
  testsupport::ModelCard& Card() { return reader->Card(); }
  std::vector<std::uint8_t> CardBytes() const { return CardBuilder::ReadFile(cardPath); }
  clitest::Result operator()(std::vector<std::string> args) {
    args.insert(args.end(), {"--device", device});
    return Fixture::operator()(args);
  }

  std::string cardPath = File("card.mcr");
  std::string device;
  std::unique_ptr<testsupport::ModelReader> reader;
};

// What one command did: its status and output, and the card afterwards.
struct Outcome {
  int status;
  std::string out;
  std::vector<std::uint8_t> card, file;
};

Outcome RunOn(Kind kind, const std::vector<std::string>& args, const std::string& fileName) {
  ReaderRun run(kind);
  InTheFile().WriteRaw(run.File("in.mcr"));
  std::vector<std::string> full;
  full.reserve(args.size());
  for (const std::string& a : args) full.push_back(a.starts_with("@") ? run.File(a.substr(1)) : a);
  const clitest::Result r = run(full);
  EXPECT_EQ(r.err, "") << ReaderName(kind) << ": " << r;
  std::string out = r.out;
  const std::string dir = run.dir.Path();
  for (std::size_t at; (at = out.find(dir)) != std::string::npos;)
    out.replace(at, dir.size(), "DIR");
  std::vector<std::uint8_t> file;
  if (!fileName.empty() && fs::exists(run.File(fileName)))
    file = CardBuilder::ReadFile(run.File(fileName));
  return {r.status, out, run.CardBytes(), file};
}

TEST(CliReaders, CardCommandsGiveWhatTheVirtualCardGives) {
  struct Command {
    std::vector<std::string> args;
    std::string file;  // an image file the command writes
  };
  const Command commands[] = {
      {{"backup", "@backup.mcr"}, "backup.mcr"},
      {{"restore", "@in.mcr", "--yes"}, ""},
      {{"copy", "@in.mcr", "card", "--entry", "4", "--entry", "9", "--yes"}, ""},
      {{"copy", "card", "@in.mcr", "--entry", "3"}, "in.mcr"},
      {{"delete", "card", "--entry", "3", "--yes"}, ""},
  };
  for (const Command& c : commands) {
    const Outcome expected = RunOn(Kind::Virtual, c.args, c.file);
    ASSERT_EQ(expected.status, cli::kExitOk) << c.args[0] << ": " << expected.out;
    for (const Kind kind : kReaders) {
      SCOPED_TRACE(ReaderName(kind) + ": " + c.args[0]);
      const Outcome got = RunOn(kind, c.args, c.file);
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(got.out, expected.out);
      EXPECT_TRUE(got.card == expected.card) << "the card differs";
      EXPECT_TRUE(got.file == expected.file) << "the image file differs";
    }
  }
  // The backup is the card, byte for byte.
  EXPECT_EQ(RunOn(Kind::Memcarduino, commands[0].args, "backup.mcr").file, OnTheCard().RawBytes());
}

TEST(CliReaders, BadChecksumOnceIsRetriedAndTheBackupIsWhole) {
  for (const Kind kind : kReaders) {
    SCOPED_TRACE(ReaderName(kind));
    ReaderRun run(kind);
    run.Card().BadChecksumOnce(200);  // well into the frames of block 1 or 2
    const clitest::Result r = run({"backup", run.File("backup.mcr")});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r;
    EXPECT_TRUE(lines[0].ends_with("ERROR(m). Retry This Flame ? -> Yes (retry 1 of 3)"))
        << lines[0];
    EXPECT_EQ(CardBuilder::ReadFile(run.File("backup.mcr")), OnTheCard().RawBytes());
  }
}

TEST(CliReaders, CardThatCannotBeReadFailsTheSameWayAndWritesNothing) {
  for (const Kind kind : kReaders) {
    for (const bool silent : {false, true}) {
      SCOPED_TRACE(ReaderName(kind) + (silent ? ": silent after opening" : ": no card"));
      ReaderRun run(kind);
      const clitest::Result opened = run({"list", "card"});  // the reader is there
      ASSERT_EQ(opened.status, cli::kExitOk) << opened;
      if (silent)
        run.Card().SetSilent(true);
      else
        run.Card().SetNoCard(true);
      const clitest::Result r = run({"backup", run.File("backup.mcr")});
      EXPECT_EQ(r.status, cli::kExitUnreadable);
      const std::vector<std::string> lines = Lines(r.err);
      ASSERT_GE(lines.size(), 2u) << r;
      EXPECT_EQ(lines.back(),
                "mekoru-cli: backup: the memory card on " + run.device + " could not be read");
      EXPECT_EQ(lines[lines.size() - 2], "Assign Failed!!");
      EXPECT_FALSE(fs::exists(run.File("backup.mcr")));
      const std::vector<std::uint8_t> before = run.CardBytes();
      InTheFile().WriteRaw(run.File("in.mcr"));
      EXPECT_EQ(run({"restore", run.File("in.mcr"), "--yes"}).status, cli::kExitUnreadable);
      EXPECT_EQ(run.CardBytes(), before);
    }
  }
}

TEST(CliReaders, VerifiedRestoreCatchesAFrameStoredWrong) {
  for (const Kind kind : kReaders) {
    // [Port] Verify=0 in the settings file and --no-verify both turn the read-back off.
    struct Way {
      const char* name;
      std::vector<std::string> extra;
      const char* settings;
      bool verified;
    };
    const Way ways[] = {{"verified", {}, "", true},
                        {"--no-verify", {"--no-verify"}, "", false},
                        {"Verify=0", {}, "[Port]\nVerify=0\n", false},
                        {"Verify=1", {}, "[Port]\nVerify=1\n", true}};
    for (const Way& way : ways) {
      SCOPED_TRACE(ReaderName(kind) + ": " + way.name);
      ReaderRun run(kind);
      if (*way.settings)
        CardBuilder::WriteFile(
            run.env.settingsPath,
            std::vector<std::uint8_t>(way.settings, way.settings + std::strlen(way.settings)));
      InTheFile().WriteRaw(run.File("in.mcr"));
      run.Card().CorruptNextWrite();
      std::vector<std::string> args = {"restore", run.File("in.mcr"), "--yes", "--retries", "1"};
      args.insert(args.end(), way.extra.begin(), way.extra.end());
      const clitest::Result r = run(args);
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      if (way.verified) {
        ASSERT_EQ(Lines(r.err).size(), 1u) << r;
        EXPECT_EQ(
            Lines(r.err)[0].find("VERIFY10ERROR(m). Retry This Flame ? -> Yes (retry 1 of 1)") !=
                std::string::npos,
            true)
            << r.err;
        EXPECT_EQ(run.CardBytes(), InTheFile().RawBytes());
      } else {
        EXPECT_EQ(r.err, "");
        EXPECT_NE(run.CardBytes(), InTheFile().RawBytes()) << "the frame stored wrong stays";
      }
    }
  }
}

// Every command that writes frames of the card reads each back unless --no-verify: a frame the
// reader stored wrong is then caught (the command says so, or writes it again and the card holds
// what the command makes of the same image file); with --no-verify it stays wrong unnoticed.
TEST(CliReaders, NoVerifyTurnsTheReadBackOffForEveryCardWrite) {
  CardBuilder card = OnTheCard();
  card::Frame dir = card.DirFrame(1);
  dir[card::kDirChecksum] ^= 0xFF;  // a wrong check byte, for check --repair to set right
  card.SetFrame(0, 1, dir);
  const std::vector<std::vector<std::string>> commands = {
      {"edit", "TARGET", "--entry", "1", "--region", "BE"},
      {"icon-set", "TARGET", "--entry", "3", "--from", "PNG"},
      {"check", "TARGET", "--repair"},
      {"delete", "TARGET", "--entry", "3"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const auto with = [&command](const std::string& target, const std::string& png) {
      std::vector<std::string> args = command;
      for (std::string& a : args) a = a == "TARGET" ? target : a == "PNG" ? png : a;
      return args;
    };
    const auto red = cli::EncodePng(16, 16, std::vector<std::uint32_t>(256, 0xF80000));
    Fixture file;
    card.WriteRaw(file.File("card.mcr"));
    CardBuilder::WriteFile(file.File("red.png"), red);
    ASSERT_EQ(file(with(file.File("card.mcr"), file.File("red.png"))).status, cli::kExitOk);
    const std::vector<std::uint8_t> expected = CardBuilder::ReadFile(file.File("card.mcr"));
    for (const bool verify : {true, false}) {
      SCOPED_TRACE(verify ? "verified" : "--no-verify");
      ReaderRun run(Kind::Memcarduino, card);
      CardBuilder::WriteFile(run.File("red.png"), red);
      run.Card().CorruptNextWrite();
      std::vector<std::string> args = with("card", run.File("red.png"));
      args.insert(args.end(), {"--yes", "--retries", "1"});
      if (!verify) args.emplace_back("--no-verify");
      const clitest::Result r = run(args);
      const bool caught = r.err.find("VERIFY") != std::string::npos;
      if (verify) {
        EXPECT_TRUE(caught || (r.status == cli::kExitOk && run.CardBytes() == expected)) << r;
      } else {
        EXPECT_FALSE(caught) << r;
        EXPECT_NE(r.status, cli::kExitUsage) << r;
        EXPECT_NE(run.CardBytes(), card.RawBytes()) << "nothing was written";
        EXPECT_NE(run.CardBytes(), expected) << "the frame stored wrong stays";
      }
    }
  }
}

TEST(CliReaders, NoVerifyIsAnOptionOfTheCommandsThatWriteTheCard) {
  ReaderRun run(Kind::Memcarduino);
  // backup does not write the card, so the option is refused as a usage error instead of being
  // ignored.
  const clitest::Result r = run({"backup", run.File("backup.mcr"), "--no-verify"});
  EXPECT_EQ(r.status, cli::kExitUsage);
  EXPECT_EQ(r.err, "mekoru-cli: option --no-verify does not apply to backup\n");
}

// A card whose frames went bad and were replaced through its broken-frame list, on the virtual
// card and in each reader: list names the replaced frames, export takes the save as it was
// before its frames went bad, a copy onto the card writes a frame the list names into its
// replacement, and backup copies every frame where it lies.
TEST(CliReaders, TheCardsBrokenFrameListIsFollowed) {
  CardBuilder whole;
  whole.AddSave(
      {.entries = {2, 6}, .title = "MENDED", .fileName = "BASLUS-00001MEND", .dataSeed = 5});
  CardBuilder broken = whole;
  broken.BreakFrame(0, 2, 0).BreakFrame(9, 6, 40).BreakFrame(2, 1, 5);
  CardBuilder incoming;
  incoming.AddSave({.entries = {3}, .title = "INCOMING", .dataSeed = 7});
  for (const Kind kind : {Kind::Virtual, Kind::Memcarduino, Kind::DexDrive, Kind::Ps3mca}) {
    SCOPED_TRACE(ReaderName(kind));
    ReaderRun run(kind, broken);
    whole.WriteRaw(run.File("whole.mcr"));
    incoming.WriteRaw(run.File("in.mcr"));

    const clitest::Result listed = run({"list", "card"});
    ASSERT_EQ(listed.status, cli::kExitOk) << listed;
    for (const char* line :
         {"frame 0 of block 2 is replaced by frame 36 of block 0 (the card's broken-frame list)",
          "frame 5 of block 1 is replaced by frame 38 of block 0 (the card's broken-frame list)",
          "frame 40 of block 6 is replaced by frame 45 of block 0 (the card's broken-frame list)"})
      EXPECT_TRUE(clitest::HasLine(listed.out, line)) << line << "\n" << listed.out;
    EXPECT_NE(listed.out.find("MENDED"), std::string::npos) << listed.out;

    ASSERT_EQ(run({"backup", run.File("backup.mcr")}).status, cli::kExitOk);
    EXPECT_EQ(CardBuilder::ReadFile(run.File("backup.mcr")), broken.RawBytes());

    ASSERT_EQ(run({"export", "card", "--entry", "2", "--out", run.File("card.mcs")}).status,
              cli::kExitOk);
    ASSERT_EQ(run.Fixture::operator()({"export", run.File("whole.mcr"), "--entry", "2", "--out",
                                       run.File("whole.mcs")})
                  .status,
              cli::kExitOk);
    EXPECT_EQ(CardBuilder::ReadFile(run.File("card.mcs")),
              CardBuilder::ReadFile(run.File("whole.mcs")));

    const clitest::Result copied =
        run({"copy", run.File("in.mcr"), "card", "--entry", "3", "--yes"});
    ASSERT_EQ(copied.status, cli::kExitOk) << copied;
    const card::CardImage card = clitest::ImageFromFile(run.cardPath);
    EXPECT_EQ(card::GetFrame(card, 0, 38), incoming.FrameAt(3, 5)) << "at its replacement";
    EXPECT_EQ(card::GetFrame(card, 1, 5), broken.FrameAt(1, 5)) << "the damaged frame alone";
    for (int f = 0; f < 64; ++f) {
      if (f != 5) {
        EXPECT_EQ(card::GetFrame(card, 1, f), incoming.FrameAt(3, f)) << f;
      }
    }
  }
}

}  // namespace

namespace {

// -v: the trace of the device on standard error: its greeting, then a line for every frame
// transfer, with the check and end bytes it answered; a frame answered with a wrong check byte
// is traced with it, and its next try says so. Without -v there is none of it.
TEST(CliReaders, VerboseTracesEveryTransferWithTheDevicesAnswers) {
  const struct {
    Kind kind;
    const char* opened;  // the first line's text after the device
  } cases[] = {
      {Kind::Virtual, "opened"},
      {Kind::Memcarduino, "opened, greeting MCDINO"},
      {Kind::DexDrive, "opened, greeting 49 41 49"},
      {Kind::Ps3mca, "opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ReaderName(c.kind));
    ReaderRun run(c.kind);
    const std::vector<std::uint8_t> card = run.CardBytes();
    if (c.kind != Kind::Virtual) run.Card().BadChecksumOnce(200);  // a frame well into the card
    const clitest::Result r = run({"backup", run.File("b.mcr"), "-v"});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_EQ(CardBuilder::ReadFile(run.File("b.mcr")), card);
    const std::string prefix = "mekoru-cli: " + run.device + ": ";
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with(prefix + c.opened)) << lines[0];
    // The header frame, then every frame of the card, each read ok with its check byte and
    // the good end byte (a DexDrive answers its data code instead of an end byte).
    const std::string end = c.kind == Kind::DexDrive ? "end 41" : "end 47";
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < card::kFrameSize; ++i) sum ^= card[i];
    std::string first = prefix + "read block 0, frame 0: ok, check ";
    first += card::HexByte(sum);
    first += ", ";
    first += end;
    EXPECT_EQ(lines.at(1), first);
    int reads = 0, failed = 0, tries = 0;
    for (const std::string& line : lines) {
      if (!line.starts_with(prefix + "read block ")) continue;
      ++reads;
      if (line.find(": ok, check ") == std::string::npos) {
        ++failed;
        EXPECT_NE(line.find(": XOR"), std::string::npos) << line;
      }
      if (line.ends_with(" (try 2)")) ++tries;
    }
    EXPECT_GE(reads, 1024);
    EXPECT_EQ(failed, c.kind == Kind::Virtual ? 0 : 1) << r.err;
    EXPECT_EQ(tries, c.kind == Kind::Virtual ? 0 : 1) << r.err;

    ReaderRun quiet(c.kind);
    const clitest::Result plain = quiet({"backup", quiet.File("b.mcr")});
    ASSERT_EQ(plain.status, cli::kExitOk) << plain;
    EXPECT_EQ(plain.err, "");
  }
}

// A whole-card write onto the card (restore, verified or not, and format card) ends with its last
// frame, over the virtual card and a reader: the card's directory is not read again after it,
// since the command shows nothing of it.
TEST(CliReaders, AWholeCardWriteReadsNothingAfterItsLastFrame) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // IN: the image file
    const char* last;               // the last transfer traced
    bool formatted;                 // the card then holds a freshly formatted card, else IN
  } cases[] = {
      {"restore", {"restore", "IN", "--yes"}, "read block 15, frame 63: ok", false},
      {"restore --no-verify",
       {"restore", "IN", "--yes", "--no-verify"},
       "write block 15, frame 63: ok",
       false},
      {"format card", {"format", "card", "--yes"}, "read block 15, frame 63: ok", true},
  };
  CardBuilder blank;
  for (const Kind kind : {Kind::Virtual, Kind::Memcarduino}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(ReaderName(kind) + ": " + c.name);
      ReaderRun run(kind);
      InTheFile().WriteRaw(run.File("in.mcr"));
      std::vector<std::string> args = c.args;
      for (std::string& a : args)
        if (a == "IN") a = run.File("in.mcr");
      args.emplace_back("-v");
      const clitest::Result r = run(args);
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      EXPECT_EQ(run.CardBytes(), c.formatted ? blank.RawBytes() : InTheFile().RawBytes());
      const std::string prefix = "mekoru-cli: " + run.device + ": ";
      std::string last;
      for (const std::string& line : Lines(r.err))
        if (line.starts_with(prefix)) last = line;
      EXPECT_TRUE(last.starts_with(prefix + c.last)) << last;
    }
  }
}

}  // namespace
