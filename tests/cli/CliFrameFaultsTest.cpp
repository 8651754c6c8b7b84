// One frame of the virtual card that fails, for every kind of frame a command reads: directory
// frames, title frames, icon frames and data frames. A frame read again after one failure gives
// the same result as a card without fault; a frame that keeps failing fails the command with the
// frame named, and nothing the command could not read is compared, written or drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "support/TransferCards.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using clitest::ImageFromFile;
using testsupport::CardBuilder;
using testsupport::SameImage;
namespace fs = std::filesystem;

// On the card: a one-block save with two icon frames at entry 1, a two-block save at 3-4, a
// deleted save at entry 6. In the file: a save at entry 9 and a copy of the card's entry 1.
CardBuilder OnTheCard() {
  // The qualified name matters: a plain OnTheCard() here would find this function itself and
  // recurse without end.
  CardBuilder b = testsupport::OnTheCard();
  // Entry 6 gives the undelete rows a save to bring back. Its title frame is block 6, frame 0,
  // which those rows make fail.
  b.AddSave({.entries = {6}, .title = "DELETED", .deleted = true, .dataSeed = 7});
  return b;
}

// Entry 9 has a title the card lacks, so a copy of it goes ahead and lands in entry 2, the first
// free one between the saves at 1 and 3-4. Entry 10 repeats the card's entry 1, so a copy of it
// ends in "same file already exist " once the card's titles can be read. Changing its title, icon
// frames or seed would break that row.
CardBuilder InTheFile() {
  CardBuilder b;
  b.AddSave({.entries = {9}, .title = "FROM THE FILE", .dataSeed = 9});
  b.AddSave({.entries = {10}, .title = "ON THE CARD", .iconFrames = 2, .dataSeed = 2});
  return b;
}

// In the table, Directory frames are in block 0, a Title is frame 0 of a save's first block, Icon
// frames follow it in the same block, and the Data frame is frame 10 of block 4, the second block
// of the save at 3-4.
enum class Kind : std::uint8_t { Directory, Title, Icon, Data };

// One row of the table: a command line, the one frame that fails while it runs, and what must be
// true afterwards. A row holds a single expected line, so a command whose standard output and
// standard error both matter takes two rows with the same fault, as the listing with entry 3's
// title frame does.
struct Case {
  const char* name;
  Kind kind;                      // what the failing frame is, for the reader of the table
  // Each word is compared whole with the file names, so "OUT" and "OUT.mcs" are different files
  // here. Other words reach the command as written.
  std::vector<std::string> args;  // IN, OUT, PNG stand for files; the device is added
  // Entry n has its directory frame at block 0, frame n, and its title frame at block n, frame 0.
  // So 0, 4 is the directory frame of entry 4, and 3, 0 is the title of the save that starts at
  // entry 3.
  int block, frame;               // the frame whose reads fail
  // Rows with 1 leave the retries at their default, which must allow at least one more read. Rows
  // with -1 pass --retries 1, so the second read fails as well and the command has to give up.
  int failures;                   // reads that fail (-1: every one)
  // A directory or broken-frame list frame that is never read gives kExitUnreadable. A title, icon
  // or data frame that is never read gives kExitFailed, except when copying from the card and the
  // bad title belongs to a save that was not asked for.
  int status;
  // May hold DEVICE, OUT.mcs, OUT or PNG, which are replaced by the real names before the
  // comparison.
  std::string line;  // a line of standard output or standard error
  bool cardChanged;  // the card's image is not the one it began with
  bool outWritten;   // OUT or PNG exists afterwards
};

// Puts the device string into an expected line, and gives a line without DEVICE back unchanged.
std::string Dev(const std::string& text, const std::string& device) {
  std::string s = text;
  // The 6 is the length of "DEVICE". Only the first occurrence is replaced, so an expected line
  // can name the device once.
  if (const auto at = s.find("DEVICE"); at != std::string::npos) s.replace(at, 6, device);
  return s;
}

// Every row goes through the same steps: build the card and the file, arm the fault, replace the
// placeholder names, run the command, then check the status, the line, that the fault was met, the
// card's image and the output files.
TEST(CliFrameFaults, EveryKindOfFrameEveryCommand) {
  // Shared by the four rows where copy, delete, import and undelete meet the unreadable title of
  // entry 3. None of them acts on that save, yet each must refuse, because a write to the card
  // needs its directory read in full.
  const std::string incomplete =
      "the directory of the memory card on DEVICE could not be read in full (at the title frame "
      "of entry 3 (block 3, frame 0)): read the card again before copying to it or deleting "
      "from it; nothing was written";
  // The rows that fail once come first, then those that fail for good. Most rows of the second
  // group aim at the same frames as the first, so a frame's two outcomes can be compared. A new
  // row must name a frame its command really reads, or the check on run.spoiled fails.
  const std::vector<Case> cases = {
      // Read again once: as if nothing had failed.
      {"list, a directory frame once",
       Kind::Directory,
       {"list", "card"},
       0,
       4,
       1,
       cli::kExitOk,
       "    4  continuation       -     -     3       1  (Link)",
       false,
       false},
      {"list, a title frame once",
       Kind::Title,
       {"list", "card"},
       3,
       0,
       1,
       cli::kExitOk,
       "    3  first              2     4     -       1  TWO ON THE CARD",
       false,
       false},
      {"list, an icon frame once",
       Kind::Icon,
       {"list", "card"},
       1,
       2,
       1,
       cli::kExitOk,
       "    1  first              1     -     -       2  ON THE CARD",
       false,
       false},
      {"copy onto the card, a title frame once",
       Kind::Title,
       {"copy", "IN", "card", "--entry", "9", "--yes"},
       1,
       0,
       1,
       cli::kExitOk,
       "copied entry 9 to entry 2 (1 block(s))",
       true,
       false},
      {"copy onto the card, the same save is refused after a title frame read once",
       Kind::Title,
       {"copy", "IN", "card", "--entry", "10", "--yes"},
       1,
       0,
       1,
       cli::kExitFailed,
       "same file already exist ",
       false,
       false},
      {"icon, an icon frame once",
       Kind::Icon,
       {"icon", "card", "--entry", "1", "--out", "PNG"},
       1,
       1,
       1,
       cli::kExitOk,
       "wrote PNG (2 icon frame(s))",
       false,
       true},
      {"copy from the card, a data frame once",
       Kind::Data,
       {"copy", "card", "OUT", "--entry", "3"},
       4,
       10,
       1,
       cli::kExitOk,
       "copied entry 3 to entry 1 (2 block(s))",
       false,
       true},
      {"export, a data frame once",
       Kind::Data,
       {"export", "card", "--entry", "3", "--out", "OUT.mcs"},
       4,
       10,
       1,
       cli::kExitOk,
       "exported entry 3 (2 block(s)) to OUT.mcs (mcs)",
       false,
       true},
      {"undelete, the deleted save's title frame once",
       Kind::Title,
       {"undelete", "card", "--entry", "6", "--yes"},
       6,
       0,
       1,
       cli::kExitOk,
       "brought back the save at entry 6 (1 block(s))",
       true,
       false},

      // Never read.
      {"list, a title frame",
       Kind::Title,
       {"list", "card", "--retries", "1"},
       3,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: list: the title frame of entry 3 (block 3, frame 0) could not be read",
       false,
       false},
      {"list, a title frame: the entry is unreadable",
       Kind::Title,
       {"list", "card", "--retries", "1"},
       3,
       0,
       -1,
       cli::kExitFailed,
       "    3  unreadable         2     4     -       -",
       false,
       false},
      {"list, an icon frame",
       Kind::Icon,
       {"list", "card", "--retries", "1"},
       1,
       2,
       -1,
       cli::kExitFailed,
       "mekoru-cli: list: the icon of the save at entry 1 could not be read at block 1, frame 2",
       false,
       false},
      {"list, a directory frame",
       Kind::Directory,
       {"list", "card", "--retries", "1"},
       0,
       4,
       -1,
       cli::kExitUnreadable,
       "mekoru-cli: list: the directory of the memory card on DEVICE could not be read at entry "
       "4; nothing was written",
       false,
       false},
      {"list, a frame of the broken-frame list",
       Kind::Directory,
       {"list", "card", "--retries", "1"},
       0,
       20,
       -1,
       cli::kExitUnreadable,
       "mekoru-cli: list: the directory of the memory card on DEVICE could not be read at its "
       "broken-frame list (block 0, frame 20); nothing was written",
       false,
       false},
      {"copy onto the card, a frame of the broken-frame list",
       Kind::Directory,
       {"copy", "IN", "card", "--entry", "9", "--yes", "--retries", "1"},
       0,
       35,
       -1,
       cli::kExitUnreadable,
       "mekoru-cli: copy: the directory of the memory card on DEVICE could not be read at its "
       "broken-frame list (block 0, frame 35); nothing was written",
       false,
       false},
      {"copy onto the card, the title frame of the save's twin there",
       Kind::Title,
       {"copy", "IN", "card", "--entry", "10", "--yes", "--retries", "1"},
       1,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: copy: the directory of the memory card on DEVICE could not be read in full "
       "(at the title frame of entry 1 (block 1, frame 0)): read the card again before copying "
       "to it or deleting from it; nothing was written",
       false,
       false},
      {"copy onto the card, another save's title frame",
       Kind::Title,
       {"copy", "IN", "card", "--entry", "10", "--yes", "--retries", "1"},
       3,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: copy: " + incomplete,
       false,
       false},
      {"delete, another save's title frame",
       Kind::Title,
       {"delete", "card", "--entry", "1", "--yes", "--retries", "1"},
       3,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: delete: " + incomplete,
       false,
       false},
      {"import onto the card, a title frame",
       Kind::Title,
       {"import", "IN.mcs", "card", "--yes", "--retries", "1"},
       3,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: import: " + incomplete,
       false,
       false},
      {"undelete, a live save's title frame",
       Kind::Title,
       {"undelete", "card", "--entry", "6", "--yes", "--retries", "1"},
       3,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: undelete: " + incomplete,
       false,
       false},
      {"undelete, the deleted save's title frame",
       Kind::Title,
       {"undelete", "card", "--entry", "6", "--yes", "--retries", "1"},
       6,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: undelete: the titles of the memory card could not be read; nothing was "
       "changed",
       false,
       false},
      {"copy from the card, another save's title frame",
       Kind::Title,
       {"copy", "card", "OUT", "--entry", "1", "--retries", "1"},
       3,
       0,
       -1,
       cli::kExitOk,
       "copied entry 1 to entry 1 (1 block(s))",
       false,
       true},
      {"copy from the card, the save's own title frame",
       Kind::Title,
       {"copy", "card", "OUT", "--entry", "3", "--retries", "1"},
       3,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: copy: the title frame of entry 3 of the memory card (block 3, frame 0) could "
       "not be read; nothing was done",
       false,
       false},
      {"icon, an icon frame",
       Kind::Icon,
       {"icon", "card", "--entry", "1", "--out", "PNG", "--retries", "1"},
       1,
       2,
       -1,
       cli::kExitFailed,
       "mekoru-cli: icon: the icon of the save at entry 1 could not be read at block 1, frame 2; "
       "nothing was written",
       false,
       false},
      {"icon, the save's title frame",
       Kind::Title,
       {"icon", "card", "--entry", "1", "--out", "PNG", "--retries", "1"},
       1,
       0,
       -1,
       cli::kExitFailed,
       "mekoru-cli: icon: the icon of the save at entry 1 could not be read at block 1, frame 0; "
       "nothing was written",
       false,
       false},
      {"copy from the card, a data frame",
       Kind::Data,
       {"copy", "card", "OUT", "--entry", "3", "--retries", "1"},
       4,
       10,
       -1,
       cli::kExitFailed,
       "mekoru-cli: copy: entry 3 of the memory card was not copied; OUT was not written",
       false,
       false},
      {"export, a data frame",
       Kind::Data,
       {"export", "card", "--entry", "3", "--out", "OUT.mcs", "--retries", "1"},
       4,
       10,
       -1,
       cli::kExitFailed,
       "mekoru-cli: export: the save at entry 3 could not be read; OUT.mcs was not written",
       false,
       false},
      {"backup, a data frame",
       Kind::Data,
       {"backup", "OUT", "--retries", "1"},
       4,
       10,
       -1,
       cli::kExitFailed,
       "mekoru-cli: backup: the card was not read in full; OUT was not written",
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row: the checks on output files and on run.spoiled need a run that starts
    // with no output and no failed reads.
    Fixture run;
    const std::string cardPath = run.File("card.mcr");
    const std::string device = "virtual:" + cardPath;
    OnTheCard().WriteRaw(cardPath);
    InTheFile().WriteRaw(run.File("in.mcr"));
    // Makes the single-save file for the import row from the twin at entry 10. It runs before the
    // fault is armed and reads only the image file. Being an ASSERT, a failure here ends the whole
    // test, not just this row.
    ASSERT_EQ(
        run({"export", run.File("in.mcr"), "--entry", "10", "--out", run.File("in.mcs")}).status,
        cli::kExitOk);
    // Armed last, so the command under test is the one that meets the fault. 'R' selects reads.
    run.UseFaultyCard(
        [&](clitest::FaultyCard& card) { card.FailFrame('R', c.block, c.frame, c.failures); });
    // Turns a placeholder into its path in this run, and gives any other word back as it is. It
    // serves the arguments, the expected line and the search for output files, so all three agree
    // on the paths.
    const auto file = [&](const std::string& a) {
      if (a == "IN") return run.File("in.mcr");
      if (a == "IN.mcs") return run.File("in.mcs");
      if (a == "OUT") return run.File("out.mcr");
      if (a == "OUT.mcs") return run.File("out.mcs");
      if (a == "PNG") return run.File("icon.png");
      return a;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(file(a));
    // Added to every command, also to backup, whose arguments do not say "card".
    args.insert(args.end(), {"--device", device});
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r;
    std::string line = Dev(c.line, device);
    // The order matters, since this searches inside the line. With "OUT" first, "to OUT.mcs (mcs)"
    // would become the path of out.mcr followed by ".mcs", and the export rows would never match.
    for (const char* name : {"OUT.mcs", "OUT", "PNG"})
      if (const auto at = line.find(name); at != std::string::npos)
        line.replace(at, std::string(name).size(), file(name));
    // Rows do not say which stream their line belongs to, so either one will do.
    EXPECT_TRUE(HasLine(r.out, line) || HasLine(r.err, line)) << line << '\n' << r;
    // Without this, a row that expects success would also pass if its frame were never read at
    // all.
    EXPECT_GT(run.spoiled, 0) << "the fault was never reached";
    // The image to compare with is built again from the same recipe, so a changed frame anywhere
    // on the card shows, not only in the entry the command names.
    EXPECT_EQ(!SameImage(ImageFromFile(cardPath), OnTheCard().Image()), c.cardChanged);
    // Looks for all three outputs whatever the command was, so a file written under another of
    // these names counts too.
    const bool written =
        fs::exists(file("OUT")) || fs::exists(file("OUT.mcs")) || fs::exists(file("PNG"));
    EXPECT_EQ(written, c.outWritten);
  }
}

// What a command gives after a frame read once more is what it gives on a card without fault.
TEST(CliFrameFaults, AFrameReadAgainGivesWhatAFaultlessCardGives) {
  // Hides the Case of the table above inside this test. The expected result is not in the row, as
  // it comes from the clean run.
  struct Case {
    const char* name;
    int block, frame;
    // With 0 the first read fails. With 16, reads 1 to 16 pass and the 17th fails: one by the open
    // and fifteen for the entries make 16.
    int after;  // reads of the frame that pass before the one that fails
  };
  // The header frame is read by the card's open, by the directory of each entry, then before
  // each icon: the 17th read is the first icon's.
  const std::vector<Case> cases = {{"the save's title frame", 1, 0, 0},
                                   {"an icon frame", 1, 2, 0},
                                   {"the header frame, before an icon", 0, 0, 16}};
  Fixture clean;
  OnTheCard().WriteRaw(clean.File("card.mcr"));
  const std::string cleanDevice = "virtual:" + clean.File("card.mcr");
  // The reference listing. It is in JSON and compared as a whole below, so a field that differs
  // after a retry is caught.
  const clitest::Result list = clean({"list", "card", "--json", "--device", cleanDevice});
  ASSERT_EQ(list.status, cli::kExitOk) << list;
  ASSERT_EQ(clean({"icon", "card", "--entry", "1", "--out", clean.File("icon.png"), "--device",
                   cleanDevice})
                .status,
            cli::kExitOk);
  const std::vector<std::uint8_t> png = CardBuilder::ReadFile(clean.File("icon.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture run;
    OnTheCard().WriteRaw(run.File("card.mcr"));
    const std::string device = "virtual:" + run.File("card.mcr");
    run.UseFaultyCard(
        [&](clitest::FaultyCard& card) { card.FailFrame('R', c.block, c.frame, 1, c.after); });
    const clitest::Result listed = run({"list", "card", "--json", "--device", device});
    EXPECT_EQ(listed.status, cli::kExitOk) << listed;
    EXPECT_EQ(listed.out, list.out);
    // Armed a second time because the listing used up the single failure, and the icon command
    // must meet its own.
    run.UseFaultyCard(
        [&](clitest::FaultyCard& card) { card.FailFrame('R', c.block, c.frame, 1, c.after); });
    const clitest::Result icon =
        run({"icon", "card", "--entry", "1", "--out", run.File("icon.png"), "--device", device});
    EXPECT_EQ(icon.status, cli::kExitOk) << icon;
    EXPECT_EQ(CardBuilder::ReadFile(run.File("icon.png")), png);
    // One failed read for each of the two commands. The count runs on over both armings, so a
    // total of 1 would mean that one command never met its fault.
    EXPECT_EQ(run.spoiled, 2);
  }
}

// A header frame that fails before a save's icon is read (a card pulled out while it is listed):
// "Not assigned File(m) !!", and the listing fails naming the frame, the icon not drawn.
TEST(CliFrameFaults, AHeaderFrameThatFailsWhileTheCardIsListedFailsTheListing) {
  Fixture run;
  OnTheCard().WriteRaw(run.File("card.mcr"));
  const std::string device = "virtual:" + run.File("card.mcr");
  // The first 16 reads of the header frame pass, so the open and the whole directory succeed. From
  // the 17th on each one fails, and the retry cannot help.
  run.UseFaultyCard([](clitest::FaultyCard& card) { card.FailFrame('R', 0, 0, -1, 16); });
  const clitest::Result r = run({"list", "card", "--retries", "1", "--device", device});
  // The directory was already read when the frame failed, so this is kExitFailed and not
  // kExitUnreadable.
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_TRUE(HasLine(r.err, "Not assigned File(m) !!")) << r;
  // Names block 0, frame 0, the frame that failed, although the icon's own frames are in block 1.
  EXPECT_TRUE(HasLine(r.err,
                      "mekoru-cli: list: the icon of the save at entry 1 could not be read at "
                      "block 0, frame 0"))
      << r;
  // The entry is still listed with its title, which was read. The icon column has "-" where a card
  // without fault shows 2.
  EXPECT_TRUE(HasLine(r.out, "    1  first              1     -     -       -  ON THE CARD")) << r;
}

}  // namespace
