// "-" as an operand: standard input where a command reads a whole file, standard output where it
// writes one; a command that would change it in place refuses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Png.h"
#include "support/CardBuilder.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using testsupport::CardBuilder;
using Bytes = std::vector<std::uint8_t>;

CardBuilder Card() {
  CardBuilder b;
  b.AddSave({.entries = {2, 3}, .title = "FROM A PIPE", .iconFrames = 2, .dataSeed = 5});
  b.AddSave({.entries = {6}, .title = "ANOTHER", .iconFrames = 1, .dataSeed = 7});
  return b;
}

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Replaces every FILE, OUT... and CARD of args by the test's files; IN is "-" or the file.
std::vector<std::string> Args(const Fixture& run, std::vector<std::string> args,
                              const std::string& in) {
  for (std::string& a : args) {
    if (a == "IN") a = in;
    if (a == "CARD") a = "virtual:" + run.File("card.mcr");
    if (a.starts_with("OUT") || a.starts_with("FILE")) a = run.File(a);
  }
  return args;
}

// Each command that reads a whole file gives, from standard input, what it gives from the file
// itself: the same output (the file's name aside) and the same file written.
TEST(CliStandardStreams, DashReadsStandardInputWhereAWholeFileIsRead) {
  const struct Case {
    std::vector<std::string> args;
    const char* written;                            // a file the command writes, or ""
    enum { kCard, kSave, kPicture } input = kCard;  // what standard input holds
  } cases[] = {
      {{"list", "IN"}, ""},
      {{"list", "IN", "--json"}, ""},
      {{"check", "IN"}, ""},
      {{"compare", "IN", "FILE.mcr"}, ""},
      {{"convert", "IN", "OUT.gme"}, "OUT.gme"},
      {{"export", "IN", "--entry", "2", "--out", "OUT.mcs"}, "OUT.mcs"},
      {{"copy", "IN", "OUT.mcr", "--entry", "2", "--entry", "6"}, "OUT.mcr"},
      {{"icon", "IN", "--entry", "2", "--out", "OUT.png"}, "OUT.png"},
      {{"restore", "IN", "--yes", "--device", "CARD"}, "card.mcr"},
      {{"import", "IN", "OUT.mcr"}, "OUT.mcr", Case::kSave},
      {{"icon-set", "FILE.mcr", "--entry", "6", "--from", "IN"}, "FILE.mcr", Case::kPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : std::string()));
    Bytes results[2];
    std::string outs[2];
    for (const bool piped : {false, true}) {
      Fixture run;
      Card().WriteRaw(run.File("FILE.mcr"));
      Card().WriteRaw(run.File("in.mcr"));
      CardBuilder().WriteRaw(run.File("card.mcr"));
      std::string input = run.File("in.mcr");
      if (c.input == Case::kSave) {
        ASSERT_EQ(run({"export", input, "--entry", "2", "--out", run.File("in.mcs")}).status,
                  cli::kExitOk);
        input = run.File("in.mcs");
      } else if (c.input == Case::kPicture) {
        input = run.File("in.png");  // an icon frame all red
        CardBuilder::WriteFile(input,
                               cli::EncodePng(16, 16, std::vector<std::uint32_t>(256, 0xF80000)));
      }
      std::istringstream in(Text(CardBuilder::ReadFile(input)));
      run.env.standardInput = &in;
      const clitest::Result r = run(Args(run, c.args, piped ? "-" : input));
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      // The names aside: the input file's (or standard input's), the test's directory.
      std::string out = r.out;
      const auto replace = [&out](const std::string& what, const std::string& by) {
        for (std::size_t at; (at = out.find(what)) != std::string::npos;)
          out.replace(at, what.size(), by);
      };
      replace(piped ? std::string("standard input") : input, "-");
      replace(run.dir.Path(), "DIR");
      outs[piped ? 1 : 0] = out;
      if (*c.written) {
        results[piped ? 1 : 0] = CardBuilder::ReadFile(run.File(c.written));
      }
    }
    EXPECT_EQ(outs[1], outs[0]);
    EXPECT_EQ(results[1], results[0]);
    if (*c.written) {
      EXPECT_FALSE(results[1].empty());
    }
  }
}

// Each command that writes a whole file writes to standard output what it writes into a file,
// and nothing else there; standard output that is a terminal is refused.
TEST(CliStandardStreams, DashWritesStandardOutputWhereAWholeFileIsWritten) {
  const struct {
    std::vector<std::string> args;  // OUT: "-" or the file
  } cases[] = {
      {{"convert", "FILE.mcr", "OUT", "--format", "gme"}},
      {{"convert", "FILE.mcr", "OUT", "--format", "psv-header"}},
      {{"export", "FILE.mcr", "--entry", "2", "--out", "OUT", "--format", "mcs"}},
      {{"export", "FILE.mcr", "--entry", "2", "--out", "OUT", "--format", "psv"}},
      {{"backup", "OUT", "--device", "CARD"}},
      {{"make-sample", "OUT"}},
      {{"icon", "FILE.mcr", "--entry", "2", "--out", "OUT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    Fixture run;
    Card().WriteRaw(run.File("FILE.mcr"));
    Card().WriteRaw(run.File("card.mcr"));
    std::vector<std::string> toFile = c.args, toOut = c.args;
    for (std::string& a : toFile)
      if (a == "OUT") a = run.File("out.bin");
    for (std::string& a : toOut)
      if (a == "OUT") a = "-";
    const clitest::Result file = run(Args(run, toFile, ""));
    ASSERT_EQ(file.status, cli::kExitOk) << file;
    const clitest::Result piped = run(Args(run, toOut, ""));
    ASSERT_EQ(piped.status, cli::kExitOk) << piped;
    EXPECT_EQ(piped.out, Text(CardBuilder::ReadFile(run.File("out.bin"))));
    EXPECT_EQ(piped.err, "");
    EXPECT_FALSE(std::filesystem::exists(run.File("-")));

    run.env.stdoutIsTerminal = true;
    const clitest::Result terminal = run(Args(run, toOut, ""));
    EXPECT_EQ(terminal.status, cli::kExitFailed) << terminal;
    EXPECT_EQ(terminal.out, "");
    EXPECT_TRUE(HasLine(terminal.err, "mekoru-cli: " + c.args[0] +
                                          ": - writes the file to standard output, which is a "
                                          "terminal: redirect it (> FILE or | COMMAND)"))
        << terminal;
  }
}

// backup - and make-sample - write the card in the layout --format names, as convert IN - does;
// standard output has no name to take a layout from, so without --format convert and export
// refuse it as the usage error it is, and a file OUT takes no --format.
TEST(CliStandardStreams, TheLayoutOnStandardOutputIsGivenByFormat) {
  for (const char* format : {"gme", "vgs", "psv-header"}) {
    SCOPED_TRACE(format);
    Fixture run;
    Card().WriteRaw(run.File("card.mcr"));
    ASSERT_EQ(run({"make-sample", run.File("sample.mcr")}).status, cli::kExitOk);
    for (const auto& [command, image] :
         {std::pair<std::vector<std::string>, std::string>{
              {"backup", "-", "--device", "virtual:" + run.File("card.mcr")}, "card.mcr"},
          {{"make-sample", "-"}, "sample.mcr"}}) {
      SCOPED_TRACE(command.front());
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--format", format});
      const clitest::Result r = run(args);
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, run({"convert", run.File(image), "-", "--format", format}).out);
    }
  }
  Fixture run;
  Card().WriteRaw(run.File("card.mcr"));
  const std::string card = run.File("card.mcr");
  const struct {
    std::vector<std::string> args;
    std::string line;
  } refused[] = {
      {{"convert", card, "-"},
       "mekoru-cli: convert: the layout written to standard output (OUT -) is given by --format: "
       "raw, psv-header, gme, vgs, vmp or mcx-card"},
      {{"export", card, "--entry", "2", "--out", "-"},
       "mekoru-cli: export: the layout written to standard output (--out -) is given by --format: "
       "mcs, psv, ar or raw-save"},
      {{"make-sample", "-", "--format", "mcs"},
       "mekoru-cli: make-sample: --format takes raw, psv-header, gme, vgs, vmp or mcx-card, not "
       "'mcs'"},
      {{"make-sample", run.File("out.gme"), "--format", "gme"},
       "mekoru-cli: make-sample: --format gives the layout written to standard output (OUT -); " +
           run.File("out.gme") + " is written in the layout its name asks for"},
      {{"backup", run.File("out.gme"), "--format", "gme", "--device", "virtual:" + card},
       "mekoru-cli: backup: --format gives the layout written to standard output (OUT -); " +
           run.File("out.gme") + " is written in the layout its name asks for"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args.front());
    const clitest::Result r = run(c.args);
    EXPECT_EQ(r.status, cli::kExitUsage) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_FALSE(std::filesystem::exists(run.File("out.gme")));
  }
}

// A command that changes a file in place takes no "-": a usage error, and standard input is not
// read.
TEST(CliStandardStreams, ACommandThatChangesAFileInPlaceRefusesDash) {
  const std::vector<std::vector<std::string>> cases = {
      {"copy", "FILE.mcr", "-", "--entry", "2"},
      {"delete", "-", "--entry", "2"},
      {"undelete", "-", "--entry", "2"},
      {"format", "-", "--yes"},
      {"check", "-", "--repair"},
      {"icon-set", "-", "--entry", "2", "--from", "FILE.png"},
      {"import", "FILE.mcs", "-"},
      {"comment", "-", "--entry", "2", "--set", "x"},
      {"undo", "-", "--yes"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    Fixture run;
    Card().WriteRaw(run.File("FILE.mcr"));
    std::istringstream in(Text(CardBuilder::ReadFile(run.File("FILE.mcr"))));
    run.env.standardInput = &in;
    const clitest::Result r = run(Args(run, args, ""));
    EXPECT_EQ(r.status, cli::kExitUsage) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(HasLine(r.err, "mekoru-cli: " + args[0] +
                                   ": - (standard input) cannot be changed in place; write it "
                                   "into a file first (mekoru-cli convert - FILE)"))
        << r;
    EXPECT_EQ(in.tellg(), 0) << "standard input was read";
  }
}

}  // namespace
