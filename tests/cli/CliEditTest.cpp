// mekoru-cli edit: a save's file name rewritten in its directory frame, on image files of
// several layouts and on the virtual card; the refusals, which leave the target as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "card/CardFormat.h"
#include "card/ImageFormats.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using clitest::ImageFromFile;
using testsupport::CardBuilder;
using Bytes = std::vector<std::uint8_t>;

// The tests here run mekoru-cli edit on cards built by Names() and judge the result from the bytes
// on disk as well as from the exit status and messages. Names() gives the same two saves at every
// call, so a fresh call also serves as the expected card. NameAt() reads a name back from the raw
// image instead of asking the program under test. An accepted edit is followed through the renamed
// frame, the kept layout, the history and undo, while a refused one must leave every byte of the
// file in place.
constexpr std::size_t kFrame = 128;

CardBuilder Names() {
  CardBuilder b;
  // Two blocks, so that entry 3 is a continuation, which the refusals need. The name splits into
  // region BA, product code SLUS-01234 and identifier LONG, the three parts the options replace
  // one by one.
  b.AddSave({.entries = {2, 3}, .title = "LONG", .fileName = "BASLUS-01234LONG", .dataSeed = 3});
  // The second save is there to be collided with: renaming entry 2 to this name must be refused.
  b.AddSave({.entries = {5}, .title = "SHORT", .fileName = "BESCES-00007SHORT", .dataSeed = 9});
  return b;
}

// The name bytes (up to the first zero) of entry e's directory frame, and whether its check
// byte holds.
std::string NameAt(const card::CardImage& image, std::uint8_t e, bool& checked) {
  card::Frame dir{};
  // The directory frame of entry e is frame e of block 0.
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(card::FrameOffset(0, e)), kFrame,
              dir.begin());
  // A rename that left the old check byte behind would still return the right name here, so
  // callers have to test this flag too.
  checked = card::FrameChecksum(dir) == dir[card::kDirChecksum];
  const auto* at = dir.data() + 10;
  // The search ends after 20 bytes, so a name that fills its field and has no zero after it comes
  // back whole, as BASLPM-8612345678901 does.
  return {at, std::find(at, at + 20, std::uint8_t{0})};
}

// Each case edits a new copy of the card, so every old name is BASLUS-01234LONG. Parts not given
// are kept, and a short product code is padded to 10 characters: SCPS-1 gets four spaces before
// LONG, so the identifier still starts at the 13th byte.
TEST(CliEdit, RewritesTheNameInTheDirectoryFrame) {
  // One text serves all the cases, as those that change the region all go from BA to BE.
  const std::string regionNote =
      "the region is now BE (was BA): the game may not load the save in another region";
  const struct {
    std::vector<std::string> options;
    const char* name;
    bool regionChanged;
  } cases[] = {
      {{"--region", "BE"}, "BESLUS-01234LONG", true},
      {{"--product-code", "SLES-99999"}, "BASLES-99999LONG", false},
      {{"--identifier", "SHORTER"}, "BASLUS-01234SHORTER", false},
      {{"--identifier", ""}, "BASLUS-01234", false},
      {{"--product-code", "SCPS-1"}, "BASCPS-1    LONG", false},
      {{"--region", "BE", "--product-code", "SLES-00001", "--identifier", "X"},
       "BESLES-00001X",
       true},
      {{"--name", "BASLPM-8612345678901"}, "BASLPM-8612345678901", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture run;
    const std::string path = run.File("card.mcr");
    Names().WriteRaw(path);
    std::vector<std::string> args = {"edit", path, "--entry", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const clitest::Result r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_TRUE(HasLine(
        r.out, "renamed the save at entry 2 from BASLUS-01234LONG to " + std::string(c.name)))
        << r;
    // Checked both ways: the note must also be absent when the region stays, as with the whole
    // name BASLPM-8612345678901, which still begins with BA.
    EXPECT_EQ(r.out.find("may not load") != std::string::npos, c.regionChanged) << r;
    if (c.regionChanged) {
      EXPECT_TRUE(HasLine(r.out, regionNote)) << r;
    }
    const card::CardImage after = ImageFromFile(path);
    bool checked = false;
    EXPECT_EQ(NameAt(after, 2, checked), c.name);
    EXPECT_TRUE(checked);
    // Nothing else of the card changed.
    card::CardImage expected = Names().Image();
    // Only the frame of entry 2 is left out of the comparison. Entry 3, the second block of the
    // same save, is in it, so a rename that touched the continuation's frame would fail.
    for (std::size_t at = 0; at < expected.size(); ++at)
      if (at < card::FrameOffset(0, 2) || at >= card::FrameOffset(0, 3)) {
        ASSERT_EQ(after[at], expected[at]) << at;
      }
  }
}

// The status tells two kinds of refusal apart. kExitFailed is for what the card holds: a name
// already taken, a continuation, a free entry. kExitUsage is for options that are wrong in
// themselves or make an impossible name, such as 12 bytes of region and code plus the 10 of
// ABCDEFGHIJ, which is 22 where 20 fit.
TEST(CliEdit, Refusals) {
  const struct {
    std::vector<std::string> args;
    int status;
    // CARD stands for the image's path, which is known only once the fixture exists.
    const char* line;
  } cases[] = {
      {{"--entry", "2", "--name", "BESCES-00007SHORT"},
       cli::kExitFailed,
       "mekoru-cli: edit: the save at entry 5 is named BESCES-00007SHORT already; nothing was "
       "written"},
      {{"--entry", "2", "--region", "BE", "--product-code", "SCES-00007", "--identifier", "SHORT"},
       cli::kExitFailed,
       "mekoru-cli: edit: the save at entry 5 is named BESCES-00007SHORT already; nothing was "
       "written"},
      {{"--entry", "2", "--region", "BX"},
       cli::kExitUsage,
       "mekoru-cli: edit: --region takes BI, BA or BE, not 'BX'"},
      {{"--entry", "2", "--product-code", "SLUS-0123456"},
       cli::kExitUsage,
       "mekoru-cli: edit: --product-code takes 1 to 10 printable ASCII characters (give the whole "
       "name with --name for a longer one), not 'SLUS-0123456'"},
      {{"--entry", "2", "--identifier", "ABCDEFGHIJ"},
       cli::kExitUsage,
       "mekoru-cli: edit: the name 'BASLUS-01234ABCDEFGHIJ' is 22 bytes, where a save's name "
       "holds 20"},
      {{"--entry", "2", "--name", "BASLUS-01234567890123"},
       cli::kExitUsage,
       "mekoru-cli: edit: --name takes 1 to 20 printable ASCII characters, not "
       "'BASLUS-01234567890123'"},
      // The directory holds the name in ASCII: the first byte that is not is named.
      {{"--entry", "2", "--identifier", "\xEF\xBC\xB3\xEF\xBC\xB4"},  // "ＳＴ" in UTF-8
       cli::kExitUsage,
       "mekoru-cli: edit: --identifier takes printable ASCII only, not the byte 0xEF (byte 1 of "
       "the value)"},
      {{"--entry", "2", "--product-code", "SLUS\t0123"},
       cli::kExitUsage,
       "mekoru-cli: edit: --product-code takes printable ASCII only, not the byte 0x09 (byte 5 of "
       "the value)"},
      {{"--entry", "2", "--name", "BASLUS-01234\x7F"},
       cli::kExitUsage,
       "mekoru-cli: edit: --name takes printable ASCII only, not the byte 0x7F (byte 13 of the "
       "value)"},
      {{"--entry", "2", "--name", "X", "--region", "BA"},
       cli::kExitUsage,
       "mekoru-cli: --name gives the whole name: not with --region, --product-code or "
       "--identifier"},
      {{"--entry", "2"},
       cli::kExitUsage,
       "mekoru-cli: edit needs --region, --product-code, --identifier or --name"},
      {{"--entry", "3", "--region", "BE"},
       cli::kExitFailed,
       "mekoru-cli: edit: entry 3 of CARD is a continuation of the save at entry 2, not the first "
       "block of a save; nothing was done"},
      {{"--entry", "9", "--region", "BE"},
       cli::kExitFailed,
       "mekoru-cli: edit: entry 9 of CARD is a free entry, not the first block of a save; nothing "
       "was done"},
  };
  // One file serves all the cases, which works only because none of them may change it; the
  // comparison at the end of each pass holds them to that.
  Fixture run;
  const std::string path = run.File("card.mcr");
  Names().WriteRaw(path);
  const Bytes before = CardBuilder::ReadFile(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    if (const auto at = line.find("CARD"); at != std::string::npos) line.replace(at, 4, path);
    std::vector<std::string> args = {"edit", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_TRUE(HasLine(r.err, line)) << r;
    EXPECT_EQ(CardBuilder::ReadFile(path), before);
  }
}

// Each layout is kept (a .gme's comments, a .vmp signed anew); the edit is a write of the
// history, which undo takes back.
TEST(CliEdit, KeepsTheLayoutAndIsUndone) {
  for (const char* format : {"gme", "vmp", "vgs"}) {
    SCOPED_TRACE(format);
    Fixture run;
    // The layout's name is also its file extension, except for vgs, whose files end in .mem.
    const std::string path =
        run.File(std::string("card.") + (std::string(format) == "vgs" ? "mem" : format));
    const Bytes before = card::FindImageFormat(format)->write(Names().Image());
    CardBuilder::WriteFile(path, before);
    if (std::string(format) == "gme") {
      ASSERT_EQ(run({"comment", path, "--entry", "2", "--set", "kept"}).status, cli::kExitOk);
    }
    // Taken after the comment was set, not before: undo takes back one write, the edit, so the
    // .gme must come back with its comment still in it.
    const Bytes commented = CardBuilder::ReadFile(path);
    clitest::Result r = run({"edit", path, "--entry", "2", "--identifier", "NEW"});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    r = run({"list", path, "--json"});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_NE(r.out.find("\"format\": \"" + std::string(format) + "\""), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"BASLUS-01234NEW\""), std::string::npos) << r.out;
    if (std::string(format) == "vmp") {
      EXPECT_NE(r.out.find("\"signature\": \"ok\""), std::string::npos);
    }
    // The comment belongs to entry 2, the save just renamed, so it has to survive the rewriting of
    // that very save.
    if (std::string(format) == "gme") {
      r = run({"comment", path, "--entry", "2"});
      EXPECT_EQ(r.out, "kept\n");
    }
    r = run({"history", path});
    EXPECT_NE(r.out.find("edit"), std::string::npos) << r;
    r = run({"undo", path});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_EQ(CardBuilder::ReadFile(path), commented);
  }
}

// The same command runs twice, without and then with --yes, so the flag alone decides whether the
// card is written. The virtual device keeps its card in a raw image file, which lets the test read
// the card's bytes directly.
TEST(CliEdit, OnTheCardNeedsYes) {
  Fixture run;
  const std::string cardPath = run.File("card.mcr");
  Names().WriteRaw(cardPath);
  const std::string device = "virtual:" + cardPath;
  clitest::Result r = run({"edit", "card", "--entry", "5", "--region", "BA", "--device", device});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_TRUE(HasLine(
      r.err, "mekoru-cli: edit: writing to the memory card needs --yes; nothing was written"))
      << r;
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), Names().RawBytes());
  r = run({"edit", "card", "--entry", "5", "--region", "BA", "--device", device, "--yes"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_TRUE(HasLine(
      r.out, "the region is now BA (was BE): the game may not load the save in another region"))
      << r;
  bool checked = false;
  EXPECT_EQ(NameAt(ImageFromFile(cardPath), 5, checked), "BASCES-00007SHORT");
  EXPECT_TRUE(checked);
  // No path is given, as the edit went to the card and not to an image file named on the command
  // line.
  r = run({"history"});
  EXPECT_NE(r.out.find("edit"), std::string::npos) << r;
}

}  // namespace
