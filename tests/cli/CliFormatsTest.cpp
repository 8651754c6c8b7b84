// mekoru-cli with the layouts of other tools: convert, export, import, undelete and format, each
// round trip checked on the bytes of the files, and their refusals.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "card/CardFormat.h"
#include "card/ImageFormats.h"
#include "device/virtual/VirtualCard.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using clitest::ImageFromFile;
using testsupport::CardBuilder;
using testsupport::SameImage;
using Bytes = std::vector<std::uint8_t>;

// The sample card the tests start from: a live save chained over entries 2, 5, 3, a live one-block
// save at 7 and a deleted one at 9. Later tests rely on these positions, on 1 being free and on
// the live count of 2, so moving a save here changes their expected numbers. Calling it again
// builds an equal card, which lets a test compare with a fresh one.
CardBuilder Source() {
  CardBuilder b;
  // The chain runs 2, 5, 3, not in ascending order, so code that walks the blocks by number
  // instead of by pointer puts them in the wrong order. Entry 2 is the first block, 5 the middle
  // one and 3 the last.
  b.AddSave({.entries = {2, 5, 3},
             .title = "LONG ONE",
             .iconFrames = 3,
             .fileName = "BASLUS-01234LONG",
             .dataSeed = 3});
  b.AddSave({.entries = {7},
             .title = "SHORT",
             .iconFrames = 1,
             .fileName = "BESCES-00007SHORT",
             .dataSeed = 9});
  // Its block counts as free, yet a whole-image comparison still covers it, so a conversion has to
  // carry deleted saves over too.
  b.AddSave({.entries = {9}, .title = "GONE", .deleted = true, .dataSeed = 4});
  return b;
}

// Every card layout OUT can name, and back to raw: the same card byte for byte.
TEST(CliConvert, EveryCardLayoutRoundTrips) {
  Fixture run;
  Source().WriteRaw(run.File("in.mcr"));
  const struct {
    const char* out;
    std::vector<std::string> extra;
    const char* format;
  } cases[] = {
      {"out.gme", {}, "gme"},
      {"out.vgs", {}, "vgs"},
      {"out.mem", {}, "vgs"},
      {"out.vmp", {}, "vmp"},
      {"out.mcd", {}, "raw"},
      {"out.srm", {}, "raw"},
      {"out.x", {"--format", "psv-header"}, "psv-header"},
      {"out.bin", {"--format", "gme"}, "gme"},
      {"out.bin", {"--format", "mcx-card"}, "mcx-card"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {"convert", run.File("in.mcr"), run.File(c.out)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // Taken before the run, because convert itself creates the file. The second out.bin case finds
    // the gme card of the first and must print no "created" line.
    const bool isNew = !std::filesystem::exists(run.File(c.out));  // out.bin is written twice
    const clitest::Result r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_EQ(r.out, (isNew ? "created " + run.File(c.out) + "\n" : std::string()) + "converted " +
                         run.File("in.mcr") + " (raw) to " + run.File(c.out) + " (" + c.format +
                         ")\n");
    // list gets no --format, and out.bin holds first a gme and then an mcx-card under the same
    // name, so the layout reported has to come from the contents.
    const clitest::Result listed = run({"list", run.File(c.out), "--json"});
    ASSERT_EQ(listed.status, cli::kExitOk) << listed;
    EXPECT_NE(listed.out.find("\"format\": \"" + std::string(c.format) + "\""), std::string::npos)
        << listed.out;
    // Convert back is not told the layout of its input either; it has to recognise what the first
    // convert wrote.
    const clitest::Result back = run({"convert", run.File(c.out), run.File("back.mcr")});
    ASSERT_EQ(back.status, cli::kExitOk) << back;
    EXPECT_TRUE(SameImage(ImageFromFile(run.File("back.mcr")), Source().Image()));
  }
}

// The other tools' raw card names are raw without --format; a .bin is raw unless the file there
// already holds the PocketStation card layout, which it then keeps.
TEST(CliConvert, RawCardExtensions) {
  Fixture run;
  Source().WriteRaw(run.File("in.mcr"));
  const struct {
    const char* out;
    const char* format;
  } cases[] = {
      {"out.vm1", "raw"}, {"out.vmc", "raw"}, {"out.sav", "raw"},         {"out.psm", "raw"},
      {"out.mci", "raw"}, {"out.ddf", "raw"}, {"out.mc", "raw"},          {"out.srm", "raw"},
      {"OUT.VMC", "raw"}, {"new.bin", "raw"}, {"pocket.BIN", "mcx-card"},
  };
  // This must come before the loop: there pocket.BIN is converted again without --format, and
  // mcx-card is expected only because the file already has that layout. new.bin has no earlier
  // file and so becomes raw. The capitals in pocket.BIN and OUT.VMC also check that the case of an
  // extension does not matter.
  ASSERT_EQ(
      run({"convert", run.File("in.mcr"), run.File("pocket.BIN"), "--format", "mcx-card"}).status,
      cli::kExitOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const clitest::Result r = run({"convert", run.File("in.mcr"), run.File(c.out)});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    // One line is looked for rather than the whole output, since a "created" line comes as well
    // when the target is new, and pocket.BIN is not.
    EXPECT_TRUE(HasLine(r.out, "converted " + run.File("in.mcr") + " (raw) to " + run.File(c.out) +
                                   " (" + c.format + ")"))
        << r;
    const clitest::Result listed = run({"list", run.File(c.out), "--json"});
    EXPECT_NE(listed.out.find("\"format\": \"" + std::string(c.format) + "\""), std::string::npos)
        << listed.out;
  }
}

// Two kinds of refusal: an extension that names no layout is a failure of the command, while a
// wrong word after --format or the card as OUT is a usage error with its own exit status.
TEST(CliConvert, Refusals) {
  Fixture run;
  Source().WriteRaw(run.File("in.mcr"));
  const struct {
    std::vector<std::string> args;
    int status;
    const char* line;
  } cases[] = {
      {{"convert", "IN", "OUT.txt"},
       cli::kExitFailed,
       "mekoru-cli: convert: the layout of OUT.txt is not named by its extension (.mcr .mcd .mc .srm .bin .ddf .ps "
       ".mko .vm1 .vmc .sav .psm .mci .gme .mem .vgs .vmp); give --format"},
      {{"convert", "IN", "OUT.mcr", "--format", "mcs"},
       cli::kExitUsage,
       "mekoru-cli: convert: --format takes raw, psv-header, gme, vgs, vmp or mcx-card, not 'mcs'"},
      {{"convert", "IN", "card"},
       cli::kExitUsage,
       "mekoru-cli: convert IN OUT: OUT is the image file to write (restore writes the card)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The table cannot know the fixture's directory, so IN and names beginning with OUT stand for
    // paths and are filled in here. "card" is left alone, because it must reach the command as the
    // word for the memory card.
    for (std::string& a : args) {
      if (a == "IN") a = run.File("in.mcr");
      if (a.starts_with("OUT")) a = run.File(a);
    }
    std::string line = c.line;
    // Only the first message quotes a path. The 7 is the length of "OUT.txt"; the bare OUT in the
    // third message is part of the usage text and must stay.
    if (const auto at = line.find("OUT.txt"); at != std::string::npos)
      line.replace(at, 7, run.File("OUT.txt"));
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_TRUE(HasLine(r.err, line)) << r;
  }
}

// A save out into each single-save layout and into an empty image again: the same blocks and
// file name in entry 1; the file read as a card holding just the save.
TEST(CliExportImport, EverySingleSaveLayoutRoundTrips) {
  const struct {
    const char* name;
    std::vector<std::string> extra;
    const char* format;
  } cases[] = {
      {"save.mcs", {}, "mcs"},
      {"save.ps1", {}, "mcs"},
      {"save.psx", {}, "ar"},
      {"save.mcb", {}, "ar"},
      {"save.mcx", {}, "ar"},
      {"save.pda", {}, "ar"},
      {"save.psv", {}, "psv"},
      {"save.bin", {"--format", "mcs"}, "mcs"},
      // A raw save is named by its file, as the save's own name.
      {"BASLUS-01234LONG", {"--format", "raw-save"}, "raw-save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so new.gme does not exist yet and import has to create it and
    // use entry 1. With a shared one, the second case would find the save already there and be
    // refused.
    Fixture run;
    const CardBuilder source = Source();
    source.WriteRaw(run.File("in.mcr"));
    const std::string file = run.File(c.name);
    // Entry 2 is the three-block save, so the layouts are tried on a chain of several blocks,
    // which lay out of order on the card.
    std::vector<std::string> args = {"export", run.File("in.mcr"), "--entry", "2", "--out", file};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const clitest::Result r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_EQ(r.out, "exported entry 2 (3 block(s)) to " + file + " (" + c.format + ")\n");
    const clitest::Result listed = run({"list", file});
    ASSERT_EQ(listed.status, cli::kExitOk) << listed;
    const clitest::Result in = run({"import", file, run.File("new.gme")});
    ASSERT_EQ(in.status, cli::kExitOk) << in;
    EXPECT_EQ(in.out, "created " + run.File("new.gme") + "\nimported " + file + " to entry 1 of " +
                          run.File("new.gme") + " (3 block(s))\n");
    // Import wrote a gme file; it is turned into raw first, the layout the tests give to
    // ImageFromFile.
    const clitest::Result back = run({"convert", run.File("new.gme"), run.File("new.mcr")});
    ASSERT_EQ(back.status, cli::kExitOk) << back;
    const card::CardImage image = ImageFromFile(run.File("new.mcr"));
    const auto copied = card::SaveAt(image, 1);
    const auto original = card::SaveAt(source.Image(), 2);
    // Both results are dereferenced below, so the test has to stop here if either card has no save
    // at that entry.
    ASSERT_TRUE(copied && original);
    // The blocks lay at 2, 5, 3 and now lie in entries 1 to 3, so they compare equal only if they
    // were gathered in chain order on both sides.
    EXPECT_EQ(copied->blocks, original->blocks);
    // Bytes 10 to 29 of the directory frame hold the file name. The bytes before them are left out
    // because the pointer to the next block there depends on the entries the save lies in, and
    // those have changed.
    EXPECT_TRUE(std::equal(copied->directory.begin() + 10, copied->directory.begin() + 30,
                           original->directory.begin() + 10));
    // Frame 4 of block 0 is the directory frame of entry 4, and its first byte is the state; 0xA0
    // means free. A three-block save put in at entry 1 must not reach this far.
    EXPECT_EQ(image[card::FrameOffset(0, 4)], 0xA0) << "only entries 1..3 in use";
  }
}

TEST(CliExportImport, ImportFollowsTheRulesOfACopy) {
  Fixture run;
  Source().WriteRaw(run.File("in.mcr"));
  // The save is taken from in.mcr, which keeps it. Importing it there again meets its own file
  // name, while full.mcr has another reason to refuse it.
  ASSERT_EQ(
      run({"export", run.File("in.mcr"), "--entry", "7", "--out", run.File("short.mcs")}).status,
      cli::kExitOk);
  CardBuilder full;
  // Fifteen one-block saves fill all the entries of a card, so even the one-block import finds no
  // room.
  for (int e = 1; e <= 15; ++e)
    full.AddSave({.entries = {e}, .title = "FULL " + std::to_string(e)});
  full.WriteRaw(run.File("full.mcr"));
  const Bytes before = CardBuilder::ReadFile(run.File("in.mcr"));
  const struct {
    const char* target;
    const char* box;
  } cases[] = {{"in.mcr", "same file already exist "}, {"full.mcr", "not enough free block "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Read just before the import, so that the comparison after it shows the refusal wrote nothing
    // to this target.
    const Bytes was = CardBuilder::ReadFile(run.File(c.target));
    const clitest::Result r = run({"import", run.File("short.mcs"), run.File(c.target)});
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_TRUE(HasLine(r.err, c.box)) << r;
    EXPECT_EQ(CardBuilder::ReadFile(run.File(c.target)), was);
  }
  // A card image is no single save; writing the card needs --yes.
  const clitest::Result notSingle = run({"import", run.File("in.mcr"), run.File("new.mcr")});
  EXPECT_EQ(notSingle.status, cli::kExitFailed);
  EXPECT_TRUE(
      HasLine(notSingle.err,
              "mekoru-cli: import: " + run.File("in.mcr") +
                  " is a card image (raw), not a single save; copy takes saves out of card images"))
      << notSingle;
  EXPECT_EQ(run({"import", run.File("short.mcs"), "card"}).status, cli::kExitFailed);
  // .gme is a layout convert knows, but it holds a whole card, so export must not accept it from
  // the extension.
  const clitest::Result noLayout =
      run({"export", run.File("in.mcr"), "--entry", "7", "--out", run.File("x.gme")});
  EXPECT_EQ(noLayout.status, cli::kExitFailed);
  EXPECT_TRUE(HasLine(noLayout.err, "mekoru-cli: export: the single-save layout of " +
                                        run.File("x.gme") +
                                        " is not named by its extension (.mcs .ps1 .psx .mcb "
                                        ".mcx .pda .psv); give --format"))
      << noLayout;
  // The same layout given by --format is a usage error, not a failure: the word itself is one
  // export does not take.
  const clitest::Result wholeCard = run(
      {"export", run.File("in.mcr"), "--entry", "7", "--out", run.File("x"), "--format", "gme"});
  EXPECT_EQ(wholeCard.status, cli::kExitUsage);
  EXPECT_TRUE(HasLine(wholeCard.err,
                      "mekoru-cli: export: --format takes mcs, psv, ar or raw-save, not 'gme'"))
      << wholeCard;
}

// One name for each layout, the same in --help, convert's and export's --format and their
// output, and list (its first line and --json); the names scripts gave before still taken
// (convert --format psv: the card behind a "PSV" header; export --format ps3: the PS3 save),
// never shown.
TEST(CliLayoutNames, OneNameEverywhere) {
  Fixture run;
  Source().WriteRaw(run.File("in.mcr"));
  const std::string help = run({"--help"}).out;
  const struct {
    // The same word can mean two layouts: "psv" is the PS3 save for export but psv-header for
    // convert, which is why singleSave is needed to choose the command.
    const char* given;  // to --format
    const char* name;   // shown
    bool singleSave;
  } cases[] = {
      {"raw", "raw", false},        {"psv-header", "psv-header", false},
      {"gme", "gme", false},        {"vgs", "vgs", false},
      {"vmp", "vmp", false},        {"mcx-card", "mcx-card", false},
      {"mcs", "mcs", true},         {"psv", "psv", true},
      {"ar", "ar", true},           {"raw-save", "raw-save", true},
      {"psv", "psv-header", false}, {"ps3", "psv", true},
  };
  std::vector<std::string> named;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given) + (c.singleSave ? " (export)" : " (convert)"));
    // Only rows whose given word is also the shown name are collected, which leaves ten names; the
    // last two rows are former names and must be missing from the help. The std::string makes this
    // compare text instead of pointers.
    if (std::string(c.given) == c.name) named.emplace_back(c.name);
    // The name has no extension, so --format alone decides the layout. The suffix keeps export's
    // psv and convert's psv in separate files.
    const std::string out = run.File(std::string("out-") + c.given + (c.singleSave ? "-s" : "-c"));
    const clitest::Result r =
        c.singleSave
            ? run({"export", run.File("in.mcr"), "--entry", "7", "--out", out, "--format", c.given})
            : run({"convert", run.File("in.mcr"), out, "--format", c.given});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_NE(r.out.find(" to " + out + " (" + c.name + ")\n"), std::string::npos) << r;
    const clitest::Result listed = run({"list", out});
    ASSERT_EQ(listed.status, cli::kExitOk) << listed;
    // For some layouts list adds a note on the signature after the name, so the name may be
    // followed by a closing bracket or by that note.
    EXPECT_TRUE(listed.out.starts_with(out + " (" + c.name + ")\n") ||
                listed.out.starts_with(out + " (" + c.name + ", signature"))
        << listed.out;
    const clitest::Result json = run({"list", out, "--json"});
    EXPECT_NE(json.out.find("\"format\": \"" + std::string(c.name) + "\""), std::string::npos)
        << json.out;
    // --help lists the layout by the name shown, at the start of its line.
    EXPECT_NE(help.find("\n  " + std::string(c.name) + " "), std::string::npos) << help;
  }
  // The help lists these layouts and no others, in this order; the former names never.
  std::vector<std::string> listed;
  // Reads from the "Layouts" heading to the end of the help. If the heading is gone, find gives
  // npos and substr throws, which fails the test.
  std::istringstream lines(help.substr(help.find("\nLayouts")));
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line.starts_with("  ") && line[2] != ' ')
      listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  // Equal vectors mean the same names in the same order, so a layout added to the help needs a row
  // in the table above, at the matching place.
  EXPECT_EQ(listed, named);
}

// Delete, then undelete: the file is byte for byte what it was; refused once a block is taken.
TEST(CliUndelete, BringsBackWhatDeleteTookAndNoMore) {
  Fixture run;
  Source().WriteRaw(run.File("card.mcr"));
  const Bytes original = CardBuilder::ReadFile(run.File("card.mcr"));
  ASSERT_EQ(run({"delete", run.File("card.mcr"), "--entry", "2"}).status, cli::kExitOk);
  // Entry 5 was the middle block of the deleted chain. It is listed as free with no title of its
  // own, and its deleted flag is what tells it from a block that was not in use.
  const clitest::Result listed = run({"list", run.File("card.mcr"), "--json"});
  EXPECT_NE(
      listed.out.find(
          "{\"entry\": 5, \"kind\": \"free\", \"title\": \"\", \"title_hex\": \"\", \"link\": 0, "
          "\"blocks\": null, \"next\": null, \"head\": null, \"icon_frames\": null, \"deleted\": true"),
      std::string::npos)
      << listed.out;
  const clitest::Result r = run({"undelete", run.File("card.mcr"), "--entry", "2"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.out, "brought back the save at entry 2 (3 block(s))\n");
  EXPECT_EQ(CardBuilder::ReadFile(run.File("card.mcr")), original);

  // Deleted again, and a new save takes the lowest free entries, 1 and 2.
  ASSERT_EQ(run({"delete", run.File("card.mcr"), "--entry", "2"}).status, cli::kExitOk);
  CardBuilder other;
  // Two blocks, so the copy takes entries 1 and 2 and writes over the directory frame of the
  // deleted save's first block. Entry 2 then starts no deleted save, whatever is left at 5 and 3.
  other.AddSave({.entries = {1, 4}, .title = "NEWCOMER"});
  other.WriteRaw(run.File("other.mcr"));
  ASSERT_EQ(run({"copy", run.File("other.mcr"), run.File("card.mcr"), "--entry", "1"}).status,
            cli::kExitOk);
  const Bytes taken = CardBuilder::ReadFile(run.File("card.mcr"));
  const clitest::Result refused = run({"undelete", run.File("card.mcr"), "--entry", "2"});
  EXPECT_EQ(refused.status, cli::kExitFailed);
  EXPECT_TRUE(
      HasLine(refused.err,
              "mekoru-cli: undelete: the save at entry 2 of " + run.File("card.mcr") +
                  " cannot be brought back: entry 2 holds no deleted save; nothing was changed"))
      << refused;
  // The copy took entries 1 and 2, so block 9 is still untouched and its save can come back.
  const clitest::Result gone = run({"undelete", run.File("card.mcr"), "--entry", "9"});
  EXPECT_EQ(gone.status, cli::kExitOk) << gone;  // the save deleted in the builder
  // Entry 5 is a middle block left over from the deleted chain, and a save can only be named by
  // its first block.
  const clitest::Result chain = run({"undelete", run.File("card.mcr"), "--entry", "5"});
  EXPECT_EQ(chain.status, cli::kExitFailed);
  // 131072 bytes is a whole raw card: 16 blocks of 8192, the directory's block and the 15 for
  // saves.
  EXPECT_EQ(taken.size(), 131072u);
}

// A deleted save one of whose blocks another save took since, as its first, a middle or its
// last block: the refusal names the block in use, and the file is left as it was.
TEST(CliUndelete, ABlockAnotherSaveTookIsNamedInUse) {
  const struct {
    const char* name;
    std::vector<int> live;  // the other save's entries, one of them 6
  } cases[] = {{"first block", {6}}, {"middle block", {2, 6, 8}}, {"last block", {2, 6}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture run;
    CardBuilder b;
    // Added before the other save, so that the later one writes over entry 6 and the deleted chain
    // 4, 6, 7 leads into a live block. In the other order entry 6 would end up deleted.
    b.AddSave({.entries = {4, 6, 7}, .title = "GONE", .deleted = true});
    b.AddSave({.entries = c.live, .title = "TAKER"});
    b.WriteRaw(run.File("card.mcr"));
    const clitest::Result r = run({"undelete", run.File("card.mcr"), "--entry", "4"});
    EXPECT_EQ(r.status, cli::kExitFailed);
    // The whole of stderr is compared, so the refusal has to be this single line.
    EXPECT_EQ(clitest::Lines(r.err),
              (std::vector<std::string>{
                  "mekoru-cli: undelete: the save at entry 4 of " + run.File("card.mcr") +
                  " cannot be brought back: block 6 of its chain is in use by another save; "
                  "nothing was changed"}))
        << r;
    EXPECT_EQ(CardBuilder::ReadFile(run.File("card.mcr")), b.RawBytes());
  }
}

// A save deleted by a tool that clears every block's pointer: undelete rebuilds its chain from
// the blocks' states and its size field, and says so; the file is what it was before the delete.
TEST(CliUndelete, RebuildsAChainWhosePointersWereCleared) {
  Fixture run;
  Source().WriteRaw(run.File("card.mcr"));
  const Bytes original = CardBuilder::ReadFile(run.File("card.mcr"));
  // A second builder, since the card on disk must start without pointers while "original" keeps
  // the bytes from before the deletion to compare with.
  CardBuilder cleared = Source();
  for (const int e : {2, 5, 3}) {
    // Keeps the low digit, which tells first, middle and last block apart, and sets the high digit
    // to deleted: 0x51, 0x52 and 0x53 become 0xA1, 0xA2 and 0xA3. This digit is what the
    // rebuilding has to go by once the pointers are gone.
    cleared.SetDirState(e, static_cast<std::uint8_t>(0xA0 | (cleared.DirFrame(e)[0] & 0x0F)));
    cleared.SetDirNext(e, 0xFF);
    // Byte 9 is the upper half of the 16-bit pointer. With both halves 0xFF it reads as the end of
    // a chain, so entry 2 no longer leads to 5.
    cleared.SetDirByte(e, 9, 0xFF);
  }
  cleared.WriteRaw(run.File("card.mcr"));
  // The block count of 3 cannot come from following pointers here; it has to come from the size
  // field.
  const clitest::Result listed = run({"list", run.File("card.mcr")});
  EXPECT_TRUE(HasLine(listed.out, "    2  deleted            3     -     -       -  LONG ONE"))
      << listed.out;
  const clitest::Result r = run({"undelete", run.File("card.mcr"), "--entry", "2"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // With a single middle block the ascending order leaves no choice, so the result equals the
  // original. A save with several middle blocks that lay out of order could come back with them
  // swapped, which is why the message names the rule and the entries used.
  EXPECT_EQ(r.out,
            "brought back the save at entry 2 (3 block(s)); its chain's pointers were gone and "
            "were rebuilt from the blocks' states (the middle blocks in ascending order): "
            "entries 2 5 3\n");
  EXPECT_EQ(CardBuilder::ReadFile(run.File("card.mcr")), original);

  // Short of blocks: refused with the reason, nothing written.
  cleared.SetDirState(5, 0xA0);
  cleared.WriteRaw(run.File("card.mcr"));
  const Bytes before = CardBuilder::ReadFile(run.File("card.mcr"));
  const clitest::Result refused = run({"undelete", run.File("card.mcr"), "--entry", "2"});
  EXPECT_EQ(refused.status, cli::kExitFailed);
  EXPECT_NE(refused.err.find("its chain's pointers are gone, and the card holds fewer than the 1 "
                             "deleted middle block(s) and the deleted last block its size field "
                             "asks for"),
            std::string::npos)
      << refused;
  EXPECT_EQ(CardBuilder::ReadFile(run.File("card.mcr")), before);
}

TEST(CliFormat, MakesTheFormattedCardInEachLayout) {
  Fixture run;
  const auto formatted = std::make_unique<card::CardImage>();
  // The expected card comes from FormatCard itself, so the loop checks that the command and the
  // layouts deliver that card, not what a formatted card looks like.
  card::FormatCard(*formatted);
  for (const char* name : {"f.mcr", "f.gme", "f.vmp", "f.mem"}) {
    SCOPED_TRACE(name);
    // The bytes are raw under any of these names. That the refusal below can still count the saves
    // shows the existing file is read by its contents and not by its extension.
    Source().WriteRaw(run.File(name));  // an existing file holding saves is replaced with --yes
    const clitest::Result refused = run({"format", run.File(name)});
    EXPECT_EQ(refused.status, cli::kExitFailed);
    // Two, because the deleted save at entry 9 does not count as one that would be lost.
    EXPECT_TRUE(clitest::HasLine(refused.err, "mekoru-cli: format: " + run.File(name) + " holds " +
                                                  "2" +
                                                  " save(s): formatting it needs --yes; nothing "
                                                  "was written"))
        << refused;
    const clitest::Result r = run({"format", run.File(name), "--yes"});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    ASSERT_EQ(run({"convert", run.File(name), run.File("raw.mcr")}).status, cli::kExitOk);
    EXPECT_TRUE(SameImage(ImageFromFile(run.File("raw.mcr")), *formatted));
  }
  // .mcs holds a single save, so there is no card to format in that layout.
  EXPECT_EQ(run({"format", run.File("f.mcs")}).status, cli::kExitFailed);
  const clitest::Result card = run({"format", "card"});
  EXPECT_EQ(card.status, cli::kExitFailed);
  EXPECT_TRUE(HasLine(
      card.err, "mekoru-cli: format: writing to the memory card needs --yes; nothing was written"))
      << card;
}

// Backing images of the virtual card that hold no formatted card: a format takes each, every
// other command refuses it.
struct UnformattedCard {
  const char* name;
  Bytes bytes;
};

// googletest finds this by the type's namespace and prints the name when a case fails; without it
// the 131072 bytes would be dumped as values.
void PrintTo(const UnformattedCard& card, std::ostream* os) { *os << card.name; }

std::vector<UnformattedCard> UnformattedCards() {
  Bytes garbage(131072);
  // A fixed start value gives the same bytes on each run, so a failure can be repeated. The
  // unsigned arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a
  // generator repeat after a short cycle.
  std::uint32_t x = 0x2545F491;
  for (std::uint8_t& b : garbage) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  garbage[0] = 'M';  // a near miss: the header must read "MC", not "M" and anything
  garbage[1] = 'c';
  // A card with saves on it whose header frame was overwritten: the directory and saves stay.
  Bytes damaged = Source().RawBytes();
  // Covers just the 128 bytes of the first frame. The first two become 0xC3 and 0xC2, so the "MC"
  // of the header is gone.
  for (std::size_t i = 0; i < 128; ++i) damaged[i] = static_cast<std::uint8_t>(0xC3 ^ i);
  // The all-zero card must stay first: another test takes it with front() as its blank card.
  return {{"all 0x00", Bytes(131072, 0x00)},
          {"all 0xFF", Bytes(131072, 0xFF)},
          {"random bytes", garbage},
          {"damaged header frame", damaged}};
}

struct VirtualCardRun : Fixture {
  // Must be declared before device, which is built from it; members are initialised in the order
  // of declaration. The virtual card keeps its contents in this file, so a test can set up and
  // check the card by its bytes.
  std::string cardPath = File("card.mcr");
  std::string device = "virtual:" + cardPath;
};

class CliFormatUnformatted : public ::testing::TestWithParam<UnformattedCard> {};

TEST_P(CliFormatUnformatted, FormatCardMakesTheFormattedCard) {
  const UnformattedCard& c = GetParam();
  VirtualCardRun run;
  CardBuilder::WriteFile(run.cardPath, c.bytes);
  // The file does not exist yet, so this format needs no --yes. It gives the raw card that the
  // backing file is compared with below.
  ASSERT_EQ(run({"format", run.File("expected.mcr")}).status, cli::kExitOk);

  const clitest::Result r = run({"format", "card", "--yes", "--device", run.device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.out, "formatted the memory card\n");
  // The boxes other commands show for an unformatted card must not appear when formatting is what
  // was asked for.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), CardBuilder::ReadFile(run.File("expected.mcr")));

  const clitest::Result listed = run({"list", "card", "--device", run.device});
  ASSERT_EQ(listed.status, cli::kExitOk) << listed;
  const std::vector<std::string> lines = clitest::Lines(listed.out);
  // Two lines at the top, one for each of the 15 entries and the count of free blocks at the end
  // make 18.
  ASSERT_EQ(lines.size(), 18u) << listed;
  EXPECT_EQ(lines[0], "card (card)");
  EXPECT_EQ(lines[17], "15 of 15 blocks free");
  for (int e = 1; e <= 15; ++e) {
    // Entry 1 is on lines[2] and entry 15 on lines[16], hence the + 1.
    const std::string& line = lines[static_cast<std::size_t>(e) + 1];
    // Reading by words ignores the width of the columns, so only the first three values count
    // here.
    std::istringstream row(line);
    int entry = 0;
    std::string kind, blocks;
    row >> entry >> kind >> blocks;
    EXPECT_EQ(entry, e) << line;
    EXPECT_EQ(kind, "free") << line;
    EXPECT_EQ(blocks, "-") << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Backing, CliFormatUnformatted, ::testing::ValuesIn(UnformattedCards()),
                         [](const ::testing::TestParamInfo<UnformattedCard>& info) {
                           // Test names may hold only letters, digits and underscores, so "all
                           // 0x00" becomes "all_0x00". Names in the list must still differ after
                           // this. The cast is needed because isalnum is undefined for negative
                           // values.
                           std::string name;
                           for (const char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// Only a format takes an unformatted card (and a backup, which copies it as it lies): every other
// command that opens the card refuses it as before, with the same messages, and leaves it as it
// was; a format needs --yes.
TEST(CliFormat, OtherCommandsStillRefuseAnUnformattedCard) {
  VirtualCardRun run;
  const Bytes blank = UnformattedCards().front().bytes;
  CardBuilder::WriteFile(run.cardPath, blank);
  Source().WriteRaw(run.File("image.mcr"));
  // The two boxes in the order they are shown; the command's own line follows them.
  const std::vector<std::string> refused = {"This Card is not formated!!", "Assign Failed!!"};
  const std::string unread = "the memory card on " + run.device + " could not be read";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> err;
  } cases[] = {
      {{"format", "card"},
       {"mekoru-cli: format: writing to the memory card needs --yes; nothing was written"}},
      {{"restore", run.File("image.mcr"), "--yes"},
       {refused[0], refused[1], "mekoru-cli: restore: " + unread}},
      {{"copy", run.File("image.mcr"), "card", "--entry", "2", "--yes"},
       {refused[0], refused[1], "mekoru-cli: copy: " + unread}},
      {{"copy", "card", run.File("out.mcr"), "--entry", "2"},
       {refused[0], refused[1], "mekoru-cli: copy: " + unread}},
      {{"list", "card"}, {refused[0], refused[1], "mekoru-cli: list: " + unread}},
      {{"delete", "card", "--entry", "2", "--yes"},
       {refused[0], refused[1], "mekoru-cli: delete: " + unread}},
      {{"import", run.File("save.mcs"), "card", "--yes"},
       {refused[0], refused[1], "mekoru-cli: import: " + unread}},
  };
  // The import case needs a valid save.mcs before the loop, so that the card is what makes it fail
  // and not a missing file.
  ASSERT_EQ(
      run({"export", run.File("image.mcr"), "--entry", "7", "--out", run.File("save.mcs")}).status,
      cli::kExitOk);
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--device", run.device});
    SCOPED_TRACE(args[0] + " " + args[1]);
    const clitest::Result r = run(args);
    // Format stops for want of --yes, which is a plain failure; the others try to read the card
    // and report it as unreadable.
    EXPECT_EQ(r.status, args[0] == "format" ? cli::kExitFailed : cli::kExitUnreadable) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(clitest::Lines(r.err), c.err) << r;
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), blank);
    // Copying from the card must not leave an empty or partial target behind when the read fails.
    EXPECT_FALSE(std::filesystem::exists(run.File("out.mcr")));
  }
}

// A card that does not answer is not formatted: the command fails at once, naming the device,
// and writes nothing.
TEST(CliFormat, ACardThatDoesNotAnswerIsNotFormatted) {
  const struct {
    const char* name;
    std::optional<vcard::NoCard> noCard;  // nullopt: the device itself cannot be opened
  } cases[] = {{"no card, data line high", vcard::NoCard::LineHigh},
               {"no card, data line low", vcard::NoCard::LineLow},
               {"no such device", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualCardRun run;
    // An all-zero card is one that format accepts when the card answers, so a failure here comes
    // from the missing answer and not from the contents.
    const Bytes blank(131072, 0x00);
    CardBuilder::WriteFile(run.cardPath, blank);
    std::string device = run.device;
    if (c.noCard) {
      // Replaces how the run opens its port. The wiring comes from the link settings, so the
      // virtual card listens on the lines the driver uses. The lambda holds c by reference, which
      // is fine because run ends with the same pass of the loop.
      run.env.openPort = [&c](const std::string& dev,
                              const card::TLinkSettings& s) -> std::unique_ptr<platform::PortIO> {
        auto port = std::make_unique<vcard::VirtualCard>(
            vcard::Wiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit});
        std::string reason;
        // Opens the backing file named after the "virtual:" prefix. This has to succeed: the card
        // is made silent only afterwards, so the case is a working port with no card and not a
        // device that cannot be opened.
        EXPECT_TRUE(port->Open(dev.substr(std::string("virtual:").size()), reason)) << reason;
        port->SetNoCard(*c.noCard);
        return port;
      };
    } else {
      device = "virtual:" + run.File("missing.mcr");
    }
    const clitest::Result r = run({"format", "card", "--yes", "--device", device});
    EXPECT_EQ(r.status, cli::kExitUnreadable) << r;
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = clitest::Lines(r.err);
    // The last two lines are read by index below, and size() - 2 would wrap round with fewer.
    // Lines before them are left open, since the causes differ.
    ASSERT_GE(lines.size(), 2u) << r;
    EXPECT_EQ(lines.back(),
              "mekoru-cli: format: the memory card on " + device + " could not be read");
    EXPECT_EQ(lines[lines.size() - 2], "Assign Failed!!");
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), blank);
    // Opening a device whose backing file is missing must not create that file.
    EXPECT_FALSE(std::filesystem::exists(run.File("missing.mcr")));
  }
}

}  // namespace
