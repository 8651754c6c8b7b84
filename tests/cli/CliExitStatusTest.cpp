// One exit-status table for every command: 2 for a wrong command line, 3 for a target that
// could not be read, 1 for a refused or failed action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Cli.h"

namespace {

using clitest::Fixture;
using testsupport::CardBuilder;

// A command line whose words may name the test's files: "@NAME" is the file NAME of the test's
// directory, "@DEV" the virtual card's device.
struct StatusCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> args;
  int status;
};

// The files every row may name, made anew for each test: a good image, a file that is no card
// image, and a virtual card that fails to answer. Names such as @missing.mcr work because nothing
// creates them.
struct StatusRun : Fixture {
  // Initialised after the Fixture base, whose File() it calls, and before the constructor body
  // that writes to it.
  std::string cardPath = File("card.mcr");
  StatusRun() {
    CardBuilder b;
    // The save sits at entry 1, so rows with --entry 1 name a real save and fail for the reason
    // they are meant to show.
    b.AddSave({.entries = {1}, .title = "A SAVE", .dataSeed = 1});
    b.WriteRaw(File("good.mcr"));
    // The virtual card holds a valid image too: what makes it unreadable is the fault set below,
    // not its contents.
    b.WriteRaw(cardPath);
    // Ten bytes of text: the file exists and opens, which sets this case apart from a missing file
    // though both give kExitUnreadable.
    CardBuilder::WriteFile(File("junk.mcr"), {'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'r', 'd'});
    // The card does not answer: its header frame fails every time.
    UseFaultyCard([](clitest::FaultyCard& card) { card.FailFrame('R', 0, 0, -1); });
  }
  std::vector<std::string> Expand(const std::vector<std::string>& args) const {
    std::vector<std::string> out;
    for (const std::string& a : args) {
      // Tested before the general "@" rule, which would otherwise turn @DEV into a file called
      // DEV. A bare "@" passes an empty name to File(), for the search rows that take a directory.
      if (a == "@DEV")
        out.push_back("virtual:" + cardPath);
      else if (a.starts_with("@"))
        out.push_back(File(a.substr(1)));
      else
        out.push_back(a);
    }
    return out;
  }
};

// Empty on purpose: it only carries the parameter. The files come from the StatusRun made in the
// test body.
class ExitStatus : public ::testing::TestWithParam<StatusCase> {};

// Runs once per row, each with its own StatusRun, so a file written by one command cannot change
// the outcome of another.
TEST_P(ExitStatus, FollowsTheTable) {
  StatusRun run;
  const StatusCase& c = GetParam();
  const clitest::Result r = run(run.Expand(c.args));
  EXPECT_EQ(r.status, c.status) << r;
  // Holds for the whole table because each row expects a failure; a row expecting kExitOk would
  // not belong here.
  EXPECT_NE(r.err, "") << "a failure says why";
}

// Short names keep the rows of the table readable.
constexpr int kUsage = cli::kExitUsage;
constexpr int kUnread = cli::kExitUnreadable;
constexpr int kFailed = cli::kExitFailed;

// A row should have one thing wrong that decides its status. The --colour rows carry an unknown
// option, which must give kUsage even where --yes or --entry is absent as well. The rows that
// would write to the silent card pass --yes, since without it the refusal could come first and
// give kFailed, as CardWriteWithoutYes shows; BackupNoCard only reads the card and passes none. A
// new command needs a row in the first group and, if it reads a target, one in the second.
INSTANTIATE_TEST_SUITE_P(
    Cli, ExitStatus,
    ::testing::Values(
        // A wrong command line, for every command.
        StatusCase{"ListUsage", {"list", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"BackupUsage", {"backup", "@out.mcr", "--colour"}, kUsage},
        StatusCase{"RestoreUsage", {"restore", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"CopyUsage", {"copy", "@good.mcr", "@t.mcr", "--colour"}, kUsage},
        StatusCase{"DeleteUsage", {"delete", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"SearchUsage", {"search", "@", "--colour"}, kUsage},
        StatusCase{"IconUsage", {"icon", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"MakeSampleUsage", {"make-sample", "@s.mcr", "--colour"}, kUsage},
        StatusCase{"ConvertUsage", {"convert", "@good.mcr", "@t.gme", "--colour"}, kUsage},
        StatusCase{"ExportUsage", {"export", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"ImportUsage", {"import", "@s.mcs", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"UndeleteUsage", {"undelete", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"FormatUsage", {"format", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"CheckUsage", {"check", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"DevicesUsage", {"devices", "--colour"}, kUsage},
        StatusCase{"ConfigUsage", {"config", "get", "--colour"}, kUsage},
        StatusCase{"CommentUsage", {"comment", "@good.mcr", "--colour"}, kUsage},
        StatusCase{"BadDevice", {"list", "card", "--device", "foo"}, kUsage},
        // The target could not be read: no such file, no card image, no card answering.
        StatusCase{"ListNoFile", {"list", "@missing.mcr"}, kUnread},
        StatusCase{"ListNoCardImage", {"list", "@junk.mcr"}, kUnread},
        StatusCase{"ListNoCard", {"list", "card", "--device", "@DEV"}, kUnread},
        StatusCase{"BackupNoCard", {"backup", "@out.mcr", "--device", "@DEV"}, kUnread},
        StatusCase{
            "RestoreNoFile", {"restore", "@missing.mcr", "--yes", "--device", "@DEV"}, kUnread},
        StatusCase{"RestoreNoCard", {"restore", "@good.mcr", "--yes", "--device", "@DEV"}, kUnread},
        StatusCase{"CopyNoSource", {"copy", "@missing.mcr", "@t.mcr", "--entry", "1"}, kUnread},
        StatusCase{"CopyNoCardImage", {"copy", "@good.mcr", "@junk.mcr", "--entry", "1"}, kUnread},
        StatusCase{"DeleteNoCardImage", {"delete", "@junk.mcr", "--entry", "1"}, kUnread},
        StatusCase{"SearchNoDir", {"search", "@missing"}, kUnread},
        StatusCase{
            "IconNoFile", {"icon", "@missing.mcr", "--entry", "1", "--out", "@i.png"}, kUnread},
        StatusCase{"ConvertNoFile", {"convert", "@missing.mcr", "@t.gme"}, kUnread},
        StatusCase{
            "ExportNoFile", {"export", "@missing.mcr", "--entry", "1", "--out", "@s.mcs"}, kUnread},
        StatusCase{"ImportNoFile", {"import", "@missing.mcs", "@good.mcr"}, kUnread},
        StatusCase{"UndeleteNoCardImage", {"undelete", "@junk.mcr", "--entry", "1"}, kUnread},
        StatusCase{"FormatNoCard", {"format", "card", "--yes", "--device", "@DEV"}, kUnread},
        StatusCase{"CheckNoFile", {"check", "@missing.mcr"}, kUnread},
        StatusCase{"CommentNoFile", {"comment", "@missing.gme", "--entry", "1"}, kUnread},
        // The action refused or failed.
        StatusCase{"CardWriteWithoutYes", {"delete", "card", "--entry", "1"}, kFailed},
        StatusCase{"OutputInNoDirectory", {"convert", "@good.mcr", "@no/such/dir/t.gme"}, kFailed},
        StatusCase{
            "SearchNoMatch", {"search", "@", "NOTHING LIKE IT", "--mask", "*.mcr"}, kFailed}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
