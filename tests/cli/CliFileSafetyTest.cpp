// mekoru-cli and the files around a command: an image file that may only be read is read by
// every command that only reads it, and refused by those that would write it, with the reason.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "card/ImageFormats.h"
#include "card/SampleCard.h"
#include "platform/BinaryFile.h"

namespace {

using clitest::Fixture;
using clitest::Lines;
using testsupport::CardBuilder;

constexpr uid_t kNobody = 65534;

std::vector<std::uint8_t> SampleBytes() {
  const card::CardImage image = card::MakeSampleCard();
  return {image.begin(), image.end()};
}

// A file this user may read but not write: every command that only reads it reads it (the file
// is opened for reading only), and a command that would write it says why it does not. Run
// without root's power to write any file, so that the file's permissions hold as they do for
// an ordinary user.
TEST(CliReadOnlyFiles, AreReadByEveryCommandThatOnlyReadsThem) {
  struct Kind {
    const char* name;
    unsigned mode;
    bool otherUsers;  // owned by another user (needs root to give it away)
  };
  const Kind kinds[] = {
      {"read-only file of this user", 0444, false},
      {"another user's file", 0644, true},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    if (kind.otherUsers && ::geteuid() != 0) {
      GTEST_LOG_(INFO) << "skipped \"" << kind.name << "\": needs root to give a file away";
      continue;
    }
    Fixture run;
    const std::string dir = run.File("in");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string source = dir + "/own.mcr";
    CardBuilder::WriteFile(source, SampleBytes());
    CardBuilder::WriteFile(run.File("same.mcr"), SampleBytes());
    const std::string cardPath = run.File("card.mcr");
    CardBuilder().WriteRaw(cardPath);
    if (kind.otherUsers) {
      ASSERT_EQ(::chown(source.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(source.c_str(), kind.mode), 0);

    struct Command {
      std::vector<std::string> args;
      std::string written;  // a file the command makes ("" for none)
    };
    const std::vector<Command> reads = {
        {{"list", source}, ""},
        {{"convert", source, run.File("out.gme")}, run.File("out.gme")},
        {{"compare", source, run.File("same.mcr")}, ""},
        {{"export", source, "--entry", "1", "--out", run.File("one.mcs")}, run.File("one.mcs")},
        {{"icon", source, "--entry", "1", "--out", run.File("icon.png")}, run.File("icon.png")},
        {{"check", source}, ""},
        {{"search", dir, "--mask", "*.mcr"}, ""},
        {{"copy", source, run.File("copy.mcr"), "--entry", "1"}, run.File("copy.mcr")},
        {{"restore", source, "--yes", "--no-verify", "--device", "virtual:" + cardPath}, ""},
    };
    for (const Command& c : reads) {
      SCOPED_TRACE(c.args.front());
      clitest::Result r;
      {
        testsupport::ScopedNoPermissionOverride asUser;
        r = run(c.args);
      }
      EXPECT_EQ(r.status, cli::kExitOk) << r;
      EXPECT_EQ(r.err.find("Permission denied"), std::string::npos) << r;
      if (!c.written.empty()) {
        EXPECT_TRUE(platform::FileExists(c.written)) << r;
      }
    }
    EXPECT_EQ(CardBuilder::ReadFile(cardPath), SampleBytes());  // the restore took it

    // A write is refused before anything is done, naming the file and what lets it be written.
    clitest::Result r;
    {
      testsupport::ScopedNoPermissionOverride asUser;
      r = run({"delete", source, "--entry", "1"});
    }
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    const std::string refusal = std::string("mekoru-cli: delete: ")
                                    .append(source)
                                    .append(" is read-only (chmod u+w ")
                                    .append(source)
                                    .append(" lets it be written); nothing was done");
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{refusal});
    EXPECT_EQ(CardBuilder::ReadFile(source), SampleBytes());
  }
}

}  // namespace

// A command never replaces a file that holds something else than what it writes without a
// word: a single-save file is never made a card image, a card image is never replaced by one
// save, and a file that holds no picture is replaced by an icon only with --force, which the
// write history records, so that undo puts it back.
TEST(CliOutputs, AFileHoldingSomethingElseIsNotReplacedSilently) {
  Fixture run;
  const std::string sample = run.File("sample.mcr");
  CardBuilder::WriteFile(sample, SampleBytes());
  ASSERT_EQ(run({"export", sample, "--entry", "1", "--out", run.File("save.mcs")}).status,
            cli::kExitOk);
  ASSERT_EQ(run({"export", sample, "--entry", "1", "--out", run.File("save.psx")}).status,
            cli::kExitOk);
  const std::vector<std::uint8_t> mcs = CardBuilder::ReadFile(run.File("save.mcs"));
  const std::vector<std::uint8_t> psx = CardBuilder::ReadFile(run.File("save.psx"));
  const std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  const std::vector<std::uint8_t> text = {'n', 'o', 't', 'e', 's', '\n'};
  struct Case {
    const char* name;
    std::string file;  // made with before, then the command runs
    std::vector<std::uint8_t> before;
    std::vector<std::string> args;
    std::string refusal;  // "" when the file is replaced
  };
  const auto card = [&run](const std::string& name) { return run.File(name); };
  const std::string v = card("v.mcr");
  const std::vector<Case> cases = {
      {"icon over a card image",
       v,
       SampleBytes(),
       {"icon", sample, "--entry", "1", "--out", v},
       v + " is a card image (raw), not a picture: --force replaces it; nothing was written"},
      {"icon over a single save",
       card("s.mcs"),
       mcs,
       {"icon", sample, "--entry", "1", "--out", card("s.mcs")},
       card("s.mcs") +
           " is a single save (mcs), not a picture: --force replaces it; nothing was written"},
      {"icon over some other file",
       card("notes.png"),
       text,
       {"icon", sample, "--entry", "1", "--out", card("notes.png")},
       card("notes.png") + " is not a picture: --force replaces it; nothing was written"},
      {"icon over a picture",
       card("old.png"),
       picture,
       {"icon", sample, "--entry", "1", "--out", card("old.png")},
       ""},
      {"icon over an empty file",
       card("empty.png"),
       {},
       {"icon", sample, "--entry", "1", "--out", card("empty.png")},
       ""},
      {"export over a card image",
       v,
       SampleBytes(),
       {"export", sample, "--entry", "1", "--out", v, "--format", "mcs"},
       v + " is a card image (raw), which is never replaced by one save: write the save under "
           "another name; nothing was written"},
      {"export over a single save",
       card("s.mcs"),
       mcs,
       {"export", sample, "--entry", "2", "--out", card("s.mcs")},
       ""},
      {"convert over a single save",
       card("s.mcs"),
       mcs,
       {"convert", sample, card("s.mcs"), "--format", "raw"},
       card("s.mcs") +
           " is a single save (mcs), which is never made to hold a card: write the card image "
           "under another name; nothing was written"},
      {"backup over a single save",
       card("s.psx"),
       psx,
       {"backup", card("s.psx"), "--device", "virtual:" + sample},
       card("s.psx") +
           " is a single save (ar), which is never made to hold a card: write the card image "
           "under another name; nothing was written"},
      {"make-sample over a single save",
       card("s.mcs"),
       mcs,
       {"make-sample", card("s.mcs")},
       card("s.mcs") +
           " is a single save (mcs), which is never made to hold a card: write the card image "
           "under another name; nothing was written"},
      {"convert over a card image",
       card("c.mcr"),
       SampleBytes(),
       {"convert", card("save.mcs"), card("c.mcr")},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardBuilder::WriteFile(c.file, c.before);
    const clitest::Result r = run(c.args);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, cli::kExitOk) << r;
      EXPECT_NE(CardBuilder::ReadFile(c.file), c.before);
    } else {
      EXPECT_EQ(r.status, cli::kExitFailed) << r;
      EXPECT_EQ(Lines(r.err),
                std::vector<std::string>{"mekoru-cli: " + c.args.front() + ": " + c.refusal});
      EXPECT_EQ(CardBuilder::ReadFile(c.file), c.before);
    }
  }

  // With --force the card image becomes the picture, and the history holds what it was.
  CardBuilder::WriteFile(v, SampleBytes());
  clitest::Result r = run({"icon", sample, "--entry", "1", "--out", v, "--force"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_NE(CardBuilder::ReadFile(v), SampleBytes());
  r = run({"undo", v});
  EXPECT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(CardBuilder::ReadFile(v), SampleBytes());
}

// A convert that cannot write its file (here a file size limit of the process's own, as a full
// disk would stop it) does not say it created the file: only the failure is said.
TEST(CliOutputs, ConvertSaysItCreatedAFileOnlyOnceItIsThere) {
  Fixture run;
  const std::string sample = run.File("sample.mcr");
  CardBuilder::WriteFile(sample, SampleBytes());
  const std::string out = run.File("b.gme");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{rlim_t{2} * card::kBlockSize, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  clitest::Result r = run({"convert", sample, out, "--no-history"});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r;
  EXPECT_FALSE(platform::FileExists(out));

  r = run({"convert", sample, out, "--no-history"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"created " + out,
                                      "converted " + sample + " (raw) to " + out + " (gme)"}));
}

// backup and make-sample write an image file as every command does: a new one in the layout its
// extension names, an existing card image in the layout it has, its comments of the saves that
// stay with them.
TEST(CliOutputs, BackupAndMakeSampleWriteTheLayoutTheFileHasOrItsNameNames) {
  Fixture run;
  const std::string cardPath = run.File("card.mcr");
  CardBuilder::WriteFile(cardPath, SampleBytes());
  const std::string device = "virtual:" + cardPath;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string layout;
  };
  const Case cases[] = {
      {{"backup", run.File("new.gme"), "--device", device}, run.File("new.gme"), "gme"},
      {{"backup", run.File("new.vmp"), "--device", device}, run.File("new.vmp"), "vmp"},
      {{"backup", run.File("new.mcr"), "--device", device}, run.File("new.mcr"), "raw"},
      {{"make-sample", run.File("sample.mem")}, run.File("sample.mem"), "vgs"},
      {{"make-sample", run.File("sample.xyz")}, run.File("sample.xyz"), "raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const clitest::Result r = run(c.args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    const card::ImageFileRead read = card::ReadImageFile(c.out);
    ASSERT_NE(read.format, nullptr) << c.out;
    EXPECT_EQ(read.format->name, c.layout);
    EXPECT_TRUE(*read.image == card::MakeSampleCard());
  }

  // A .gme backed up again keeps its header and the comment of a save still on the card.
  const std::string gme = run.File("new.gme");
  ASSERT_EQ(run({"comment", gme, "--entry", "5", "--set", "my note"}).status, cli::kExitOk);
  const clitest::Result r = run({"backup", gme, "--device", device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  const card::ImageFileRead read = card::ReadImageFile(gme);
  ASSERT_NE(read.format, nullptr);
  EXPECT_EQ(read.format->name, "gme");
  EXPECT_EQ(card::Comment(read.layout, 5), "my note");
  // make-sample over it keeps them too: the save there is the same.
  ASSERT_EQ(run({"make-sample", gme}).status, cli::kExitOk);
  EXPECT_EQ(card::Comment(card::ReadImageFile(gme).layout, 5), "my note");
}

// search --recursive names each directory below DIR it could not read, with the reason, searches
// the others, and exits 1 for the part it could not search, whatever it found. (Run without
// root's power to read any directory.)
TEST(CliSearch, ADirectoryThatCannotBeReadIsNamedAndFailsTheSearch) {
  Fixture run;
  const std::string dir = run.File("tree");
  // "Deep" and "deep" differ in case only: the walk takes them together.
  for (const char* sub : {"", "/closed", "/open", "/Deep", "/deep"}) {
    const std::string path = dir + sub;
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    CardBuilder::WriteFile(path + "/card.mcr", SampleBytes());
  }
  const std::vector<std::string> closed = {dir + "/closed", dir + "/deep"};
  for (const std::string& path : closed) ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  clitest::Result r;
  {
    testsupport::ScopedNoPermissionOverride asUser;
    r = run({"search", dir, "HEARTBEAT", "--recursive", "--mask", "*.mcr"});
  }
  for (const std::string& path : closed) ::chmod(path.c_str(), 0755);
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "MEKORU DEMO - HEARTBEAT\t" + dir + "/card.mcr",
                              "MEKORU DEMO - HEARTBEAT\t" + dir + "/Deep/card.mcr",
                              "MEKORU DEMO - HEARTBEAT\t" + dir + "/open/card.mcr",
                          }));
  const std::string tail = ": Permission denied; the files in it were not searched";
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                              "mekoru-cli: search: cannot read directory " + closed[0] + tail,
                              "mekoru-cli: search: cannot read directory " + closed[1] + tail,
                          }));

  // Every directory read: a title found is success again.
  r = run({"search", dir, "HEARTBEAT", "--recursive", "--mask", "*.mcr"});
  EXPECT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out).size(), 5u) << r;
}
