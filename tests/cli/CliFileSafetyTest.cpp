// mekoru-cli and the files around a command: an image file that may only be read is read by
// every command that only reads it, and refused by those that would write it, with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "CliTestSupport.h"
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
