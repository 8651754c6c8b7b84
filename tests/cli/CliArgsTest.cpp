// The command line of mekoru-cli: usage errors with their exit status and reason, and the help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Cli.h"
#include "cli/CliArgs.h"
#include "cli/commands/Command.h"

namespace {

using clitest::Fixture;
using clitest::Lines;

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string reason;  // the whole line after "mekoru-cli: "
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitTwoWithOneLineReason) {
  Fixture run;
  const UsageCase& c = GetParam();
  const clitest::Result r = run(c.args);
  EXPECT_EQ(r.status, cli::kExitUsage) << r;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"mekoru-cli: " + c.reason})) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "no command given"},
        UsageCase{"UnknownCommand", {"reformat", "x.mcr"}, "unknown command 'reformat'"},
        UsageCase{"OptionBeforeCommand",
                  {"--json", "list", "x"},
                  "unknown option '--json' before the command"},
        UsageCase{"UnknownOption", {"list", "x.mcr", "--colour"}, "unknown option '--colour'"},
        UsageCase{"ShortOption", {"list", "x.mcr", "-j"}, "unknown option '-j'"},
        UsageCase{"OptionOfAnotherCommand",
                  {"list", "x.mcr", "--entry", "1"},
                  "option --entry does not apply to list"},
        UsageCase{"YesOnAReadingCommand",
                  {"backup", "x.mcr", "--yes"},
                  "option --yes does not apply to backup"},
        UsageCase{"MissingOperand", {"list"}, "list needs an operand (mekoru-cli list --help)"},
        UsageCase{"MissingOperands",
                  {"copy", "a.mcr", "--entry", "1"},
                  "copy needs 2 operands (mekoru-cli copy --help)"},
        UsageCase{"TooManyOperands",
                  {"delete", "a.mcr", "b.mcr", "--entry", "1"},
                  "too many operands for delete: 'b.mcr'"},
        UsageCase{"EntryMissing", {"delete", "a.mcr"}, "delete needs --entry"},
        UsageCase{"DeviceOfNoForm",
                  {"list", "card", "--device", "foo"},
                  "--device takes direct, a device path (/dev/parport0), virtual:IMAGE, "
                  "memcarduino:LINE, ps1cardlink:LINE[#2], unirom:LINE[#2] (LINE: TTY[@BAUD] or "
                  "tcp:HOST:PORT), dexdrive:TTY or ps3mca[:BUS:ADDRESS], or auto; not "
                  "'foo'"},
        UsageCase{"DeviceWithoutItsPath",
                  {"backup", "x.mcr", "--device=memcarduino:"},
                  "--device takes direct, a device path (/dev/parport0), virtual:IMAGE, "
                  "memcarduino:LINE, ps1cardlink:LINE[#2], unirom:LINE[#2] (LINE: TTY[@BAUD] or "
                  "tcp:HOST:PORT), dexdrive:TTY or ps3mca[:BUS:ADDRESS], or auto; not "
                  "'memcarduino:'"},
        UsageCase{"EntryZero",
                  {"delete", "a.mcr", "--entry", "0"},
                  "--entry takes an entry number from 1 to 15, not '0'"},
        UsageCase{"EntrySixteen",
                  {"delete", "a.mcr", "--entry=16"},
                  "--entry takes an entry number from 1 to 15, not '16'"},
        UsageCase{"EntryNotANumber",
                  {"copy", "a", "b", "--entry", "3x"},
                  "--entry takes an entry number from 1 to 15, not '3x'"},
        UsageCase{
            "EntryWithoutValue", {"copy", "a", "b", "--entry"}, "option --entry needs a value"},
        UsageCase{"FlagWithValue", {"list", "a", "--json=yes"}, "option --json takes no value"},
        UsageCase{"RetriesNegative",
                  {"backup", "o.mcr", "--retries", "-1"},
                  "--retries takes a number from 0 to 1000, not '-1'"},
        UsageCase{"DeviceTwice",
                  {"backup", "o.mcr", "--device", "direct", "--device", "/dev/parport1"},
                  "option --device given twice"},
        UsageCase{"IconNeedsOut", {"icon", "a.mcr", "--entry", "1"}, "icon needs --out FILE.png"},
        UsageCase{"IconOneEntry",
                  {"icon", "a.mcr", "--entry", "1", "--entry", "2", "--out", "i.png"},
                  "icon takes one --entry"},
        UsageCase{"CopyCardToCard",
                  {"copy", "card", "card", "--entry", "1", "--yes"},
                  "copy needs two different cards: SOURCE and TARGET are both the memory card"},
        UsageCase{
            "BackupToTheCardWord",
            {"backup", "card"},
            "backup OUT: OUT is the image file to write (write ./card for a file named card)"},
        UsageCase{"RestoreFromTheCardWord",
                  {"restore", "card", "--yes"},
                  "restore IN: IN is an image file (write ./card for a file named card)"},
        UsageCase{"HelpForUnknownCommand", {"help", "frobnicate"}, "unknown command 'frobnicate'"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(Cli, OptionsStandAnywhereAndDoubleDashEndsThem) {
  const cli::ParsedArgs p = cli::ParseArgs(
      {"copy", "--entry=3", "a.mcr", "--yes", "b.mcr", "--entry", "1", "--retries", "0"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.operands, (std::vector<std::string>{"a.mcr", "b.mcr"}));
  EXPECT_EQ(p.options.entries, (std::vector<std::uint8_t>{3, 1}));
  EXPECT_TRUE(p.options.yes);
  EXPECT_EQ(p.options.retries, 0);

  const cli::ParsedArgs s = cli::ParseArgs({"search", "dir", "--", "-odd-", "--json"});
  EXPECT_EQ(s.error, "too many operands for search: '--json'");
  const cli::ParsedArgs t = cli::ParseArgs({"search", "dir", "--json", "--", "-odd-"});
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.options.operands, (std::vector<std::string>{"dir", "-odd-"}));
  EXPECT_EQ(cli::ParseArgs({"backup", "o"}).options.retries, 3);
}

TEST(Cli, CommandNamesAndEmptyValuesAreOperandsAndValues) {
  // After the command, another command's name is an operand (a file of that name).
  const cli::ParsedArgs p = cli::ParseArgs({"copy", "list", "help", "--entry", "1"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.command, "copy");
  EXPECT_EQ(p.options.operands, (std::vector<std::string>{"list", "help"}));
  // "--NAME=" gives the empty value; the next word stays an operand.
  const cli::ParsedArgs m = cli::ParseArgs({"search", "dir", "--mask=", "PAT"});
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.options.mask, std::optional<std::string>(""));
  EXPECT_EQ(m.options.operands, (std::vector<std::string>{"dir", "PAT"}));
  // A value may look like an option.
  const cli::ParsedArgs d = cli::ParseArgs({"export", "card", "--entry", "1", "--out", "--json"});
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.options.out, std::optional<std::string>("--json"));
  EXPECT_FALSE(d.options.json);

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"--", "list", "x"}, "unknown option '--' before the command"},
           {{"help", "--help"}, "unknown command '--help'"},
           {{"list", "x", "--version"}, "unknown option '--version'"},
           {{"list", "x", "--json", "--json=1"}, "option --json takes no value"},
           {{"list", "x", "--entry"}, "option --entry does not apply to list"},
       })
    EXPECT_EQ(cli::ParseArgs(c.args).error, c.error) << c.args.front();
}

TEST(Cli, HelpDescribesEveryCommandAndOption) {
  Fixture run;
  const clitest::Result all = run({"--help"});
  EXPECT_EQ(all.status, cli::kExitOk);
  EXPECT_EQ(all.err, "");
  for (const char* word :
       {"list SOURCE", "backup OUT", "restore IN --yes", "copy SOURCE TARGET --entry N",
        "delete TARGET --entry N", "search DIR [PATTERN]", "icon SOURCE --entry N --out FILE",
        "make-sample OUT", "compare A B", "--device DEV", "--retries N", "--yes", "--quiet",
        "--json", "Mekoru.ini", "Exit status"})
    EXPECT_NE(all.out.find(word), std::string::npos) << word;

  for (const char* command : {"list", "backup", "restore", "copy", "delete", "search", "icon",
                              "make-sample", "compare"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command}}) {
      const clitest::Result r = run(args);
      EXPECT_EQ(r.status, cli::kExitOk) << command;
      EXPECT_TRUE(r.out.starts_with(std::string("Usage: mekoru-cli ") + command + " ")) << r.out;
    }
  }
  // The help is wanted even when the rest of the line is wrong.
  EXPECT_EQ(run({"copy", "--help", "--entry", "99"}).status, cli::kExitOk);
  EXPECT_EQ(run({"--version"}).out, "mekoru-cli 1.1\n");
}

// Every row of the command table is a command of the program: found by its name, its help shown
// both ways with its own usage line, a line of its own in the program's help, and its operands
// asked for.
TEST(Cli, EveryCommandOfTheTableHasItsHelpAndItsLine) {
  Fixture run;
  const std::string all = run({"--help"}).out;
  for (const cli::Command* c : cli::Commands()) {
    const std::string name(c->name);
    SCOPED_TRACE(name);
    EXPECT_EQ(cli::FindCommand(name), c);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{name, "--help"}, std::vector<std::string>{"help", name}}) {
      const clitest::Result r = run(args);
      EXPECT_EQ(r.status, cli::kExitOk);
      EXPECT_TRUE(r.out.starts_with("Usage: mekoru-cli " + name + " ")) << r.out.substr(0, 80);
    }
    std::string line = "\n  " + name;
    if (!c->synopsis.empty()) line += " " + std::string(c->synopsis);
    const std::size_t at = all.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    // The summary follows the synopsis, on its line or the next.
    const std::size_t gapStart = at + line.size();
    const std::size_t summary = all.find(std::string(c->summary), gapStart);
    ASSERT_NE(summary, std::string::npos);
    EXPECT_EQ(all.substr(gapStart, summary - gapStart).find_first_not_of(" \n"), std::string::npos)
        << all.substr(at, summary - at);
    if (c->minOperands > 0) {
      EXPECT_TRUE(cli::ParseArgs({name}).error.starts_with(name + " needs ")) << name;
    }
  }
}

// The commands that read or write the card frame by frame with a progress line each have a line
// in their help for every card option they take (the bash completion offers what the help
// lists).
TEST(Cli, CardCommandsListTheCardOptionsTheyTake) {
  const struct {
    cli::Option bit;
    const char* line;  // how the option's line of the help begins, after its indent
  } options[] = {
      {cli::kDevice, "--device"}, {cli::kRetries, "--retries"},
      {cli::kQuiet, "--quiet"},   {cli::kVerbose, "-v, --verbose"},
      {cli::kYes, "--yes"},       {cli::kNoVerify, "--no-verify"},
  };
  for (const char* name : {"backup", "restore", "copy", "convert", "export", "edit"}) {
    SCOPED_TRACE(name);
    const cli::Command* command = cli::FindCommand(name);
    ASSERT_NE(command, nullptr);
    const std::vector<std::string> help = Lines(cli::HelpText(name));
    for (const auto& option : options) {
      if (!(command->options & option.bit)) continue;
      EXPECT_TRUE(std::any_of(help.begin(), help.end(), [&](const std::string& line) {
        const std::size_t text = line.find_first_not_of(' ');
        return text > 0 && text != std::string::npos &&
               line.compare(text, std::strlen(option.line), option.line) == 0;
      })) << option.line;
    }
  }
}

// Each command's help lists every option the command takes, each on a line of its own as the
// bash completion reads them ("  --NAME ..." or "  -X, --NAME ..."), and no option it does not
// take.
TEST(Cli, EveryCommandsHelpListsTheOptionsItTakes) {
  const std::regex optionLine("^  (?:-[a-zA-Z], )?(--[a-z][a-z-]*)");
  for (const cli::Command* c : cli::Commands()) {
    SCOPED_TRACE(std::string(c->name));
    std::set<std::string> listed;
    std::istringstream help{std::string(c->help)};
    for (std::string line; std::getline(help, line);)
      if (std::smatch m; std::regex_search(line, m, optionLine)) listed.insert(m[1]);
    const std::vector<std::string> taken = cli::OptionNames(c->options);
    EXPECT_EQ(listed, std::set<std::string>(taken.begin(), taken.end()));
  }
}

// A write to standard output that fails is reported with the system's reason and fails the
// command; a closed pipe ends it without a word.
// Standard output on a device that takes nothing: what is written waits in the buffer, and the
// flush fails with error (as a file stream's does on a full disk).
class FailingOutput : public std::streambuf {
 public:
  explicit FailingOutput(int error) : error_(error) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int sync() override {
    errno = error_;
    return -1;
  }

 private:
  int error_;
};

TEST(Cli, WriteErrorsOfStandardOutputAreReported) {
  struct Case {
    int error;
    int status;  // the command's own
    int expected;
    std::string message;
  } const cases[] = {
      {ENOSPC, cli::kExitOk, cli::kExitFailed,
       "mekoru-cli: cannot write to standard output: No space left on device\n"},
      {EIO, cli::kExitUsage, cli::kExitUsage,
       "mekoru-cli: cannot write to standard output: Input/output error\n"},
      {EPIPE, cli::kExitOk, cli::kExitFailed, ""},
  };
  for (const Case& c : cases) {
    FailingOutput full(c.error);
    std::ostream out(&full);
    std::ostringstream err;
    out << "ENTRY  KIND\n";
    EXPECT_EQ(cli::FinishOutput(out, err, c.status), c.expected) << c.error;
    EXPECT_EQ(err.str(), c.message) << c.error;
  }
  std::ostringstream fine, err;
  fine << "all written\n";
  EXPECT_EQ(cli::FinishOutput(fine, err, cli::kExitOk), cli::kExitOk);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
