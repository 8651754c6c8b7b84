// mekoru-cli on card image files: list, copy, delete, icon, make-sample and search, checked on
// the bytes of the files; refusals with their exit status and message, the target unchanged.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"
#include "card/CardFormat.h"
#include "card/SampleCard.h"
#include "core/SaveSearch.h"
#include "platform/BinaryFile.h"
#include "platform/DirectoryWalk.h"

namespace {

using card::GetFrame;
using card::PutFrame;
using clitest::Fixture;
using clitest::HasLine;
using clitest::ImageFromFile;
using clitest::Lines;
using testsupport::CardBuilder;
using testsupport::CopyBlock;
using testsupport::SameImage;
using testsupport::WithByte;
namespace fs = std::filesystem;

// The names are sorted because a directory iterator gives them in no set order. The copy tests
// compare the result with a fixed list, so a temporary file left beside the images would show.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- list --------------------------------------------------------------------------------------

CardBuilder ListedCard() {
  // Three kinds of save: a chain of two blocks in rising order, a chain that runs back from 7 to 4
  // under a title with outer spaces and a Shift-JIS character, and a deleted one. The live saves
  // take blocks 2, 3, 4 and 7, which leaves 11 of 15 free.
  CardBuilder b;
  b.AddSave({.entries = {2, 3}, .title = "ABC", .iconFrames = 3});
  b.AddSave({.entries = {7, 4}, .title = "  \x82\xA0 X  ", .iconFrames = 1});
  b.AddSave({.entries = {9}, .title = "GONE", .deleted = true});
  return b;
}

// The hex digits of the bytes, followed by the given number of zero bytes. The title field of a
// first block is 92 bytes long, so callers pass 92 less the title's length: 89 for "ABC", 84 for
// the eight bytes of the Shift-JIS title.
std::string Hex(const std::string& bytes, std::size_t zeros) {
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  // Taken as unsigned, a byte such as 0x82 shifts down to 8; as a negative char it would index
  // outside kDigits.
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + std::string(2 * zeros, '0');
}

TEST(CliList, JsonHasTheFifteenEntries) {
  Fixture run;
  ListedCard().WritePsv(run.File("card.psv"));
  const clitest::Result r = run({"list", run.File("card.psv"), "--json"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  // One opening line, fifteen entries and one closing line, so lines[n] is entry n.
  ASSERT_EQ(lines.size(), 17u) << r.out;
  EXPECT_EQ(lines[0],
            "{\"source\": \"" + run.File("card.psv") +
                "\", \"format\": \"psv-header\", \"signature\": \"none\", \"entries\": [");
  const std::string free =
      "\"kind\": \"free\", \"title\": \"\", \"title_hex\": \"\", \"link\": 0, \"blocks\": null, "
      "\"next\": null, \"head\": null, \"icon_frames\": null, \"deleted\": false, \"name\": null, "
      "\"product_code\": null, \"region\": null, \"comment\": null},";
  // A deleted save is free, with the title undelete would bring back.
  const std::string deleted =
      "\"kind\": \"free\", \"title\": \"GONE\", \"title_hex\": \"" + Hex("GONE", 88) +
      "\", \"link\": 0, \"blocks\": null, "
      "\"next\": null, \"head\": null, \"icon_frames\": null, \"deleted\": true, \"name\": null, "
      "\"product_code\": null, \"region\": null, \"comment\": null},";
  const auto named = [](const std::string& head) {
    return ", \"deleted\": false, \"name\": \"BISLPS-" + head + "\", \"product_code\": \"SLPS-" +
           head + "\", \"region\": \"Japan\", \"comment\": null},";
  };
  // A continuation has no name, code or region of its own; the save's first block carries them.
  const std::string continuation =
      ", \"deleted\": false, \"name\": null, \"product_code\": null, \"region\": null, "
      "\"comment\": null},";
  EXPECT_EQ(lines[1], "  {\"entry\": 1, " + free);
  EXPECT_EQ(
      lines[2],
      "  {\"entry\": 2, \"kind\": \"first\", \"title\": \"ABC\", \"title_hex\": \"" +
          Hex("ABC", 89) +
          "\", \"link\": 66050, \"blocks\": 2, \"next\": 3, \"head\": null, \"icon_frames\": 3" +
          named("2"));
  // The title of a continuation is made up from its head, so title_hex is just that text with no
  // zero bytes after it. The frame count is the head's: 3 here, and 1 for entry 4.
  EXPECT_EQ(
      lines[3],
      "  {\"entry\": 3, \"kind\": \"continuation\", \"title\": \"(Link With 2)\", \"title_hex\": \"" +
          Hex("(Link With 2)", 0) +
          "\", \"link\": 1049343, \"blocks\": null, \"next\": null, \"head\": 2, \"icon_frames\": 3" +
          continuation);
  EXPECT_EQ(
      lines[4],
      "  {\"entry\": 4, \"kind\": \"continuation\", \"title\": \"(Link With 7)\", \"title_hex\": \"" +
          Hex("(Link With 7)", 0) +
          "\", \"link\": 1050623, \"blocks\": null, \"next\": null, \"head\": 7, \"icon_frames\": 1" +
          continuation);
  // The title is shown in UTF-8 without its outer spaces, while title_hex keeps the bytes as they
  // lie on the card, spaces included. The chain goes to a lower number, so next is 4.
  EXPECT_EQ(
      lines[7],
      "  {\"entry\": 7, \"kind\": \"first\", \"title\": \"\xE3\x81\x82 X\", \"title_hex\": \"" +
          Hex("  \x82\xA0 X  ", 84) +
          "\", \"link\": 66307, \"blocks\": 2, \"next\": 4, \"head\": null, \"icon_frames\": 1" +
          named("7"));
  EXPECT_EQ(lines[9], "  {\"entry\": 9, " + deleted);
  // The last entry of the array has no comma after it, so the final character of the shared text
  // is cut off.
  EXPECT_EQ(lines[15], "  {\"entry\": 15, " + free.substr(0, free.size() - 1));
  EXPECT_EQ(lines[16], "]}");
}

// Whether every byte of text is part of a well-formed UTF-8 sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The length comes from the top bits of the lead byte. Zero stands for a byte that cannot
    // start a sequence: a continuation byte (10xxxxxx), or 0xF8 and above.
    const std::size_t n = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
    if (n == 0 || i + n > text.size()) return false;
    // 0x7F >> n leaves the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3 and
    // 4. For E3 81 82 the value goes 0x03, 0xC1, 0x3042.
    std::uint32_t cp = n == 1 ? c : c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3Fu);
    }
    // The lowest code point that needs n bytes, indexed by n. C0 80 decodes to 0, which is below
    // 0x80 and so is refused as overlong.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// A path that is not UTF-8, a lead byte followed by a byte that cannot continue it, still gives
// valid UTF-8 JSON: the lead byte shows as U+FFFD (as itself or escaped), the byte after it stays.
TEST(CliList, JsonStaysUtf8ForAPathThatIsNot) {
  Fixture run;
  const std::string path = run.File("\xC3(.mcr");
  ListedCard().WriteRaw(path);
  const clitest::Result r = run({"list", path, "--json"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_TRUE(ValidUtf8(r.out)) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // File("") gives the directory with its separator, so what follows the prefix, up to the closing
  // quote and comma, is the file name alone.
  const std::string prefix = "{\"source\": \"" + run.File("");
  ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
  const std::string name =
      lines[0].substr(prefix.size(), lines[0].find("\", ", prefix.size()) - prefix.size());
  EXPECT_TRUE(name == "\xEF\xBF\xBD(.mcr" || name == "\\ufffd(.mcr" || name == "\\uFFFD(.mcr")
      << name;
}

TEST(CliList, TextShowsOneLinePerEntry) {
  Fixture run;
  ListedCard().WriteRaw(run.File("card.mcr"));
  const clitest::Result r = run({"list", run.File("card.mcr")});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // Two heading lines come first, so entry n is on lines[n + 1]. The table of names after the
  // entries is left to the next test; here the count is a lower bound.
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 17u);
  EXPECT_EQ(lines[0], run.File("card.mcr") + " (raw)");
  // Blocks 2, 3, 4 and 7 are in use. Block 9 belongs to the deleted save and is counted as free
  // although its line says deleted.
  EXPECT_EQ(lines.back(), "11 of 15 blocks free");
  EXPECT_EQ(lines[1], "ENTRY  KIND          BLOCKS  NEXT  HEAD  FRAMES  TITLE");
  EXPECT_EQ(lines[2], "    1  free               -     -     -       -");
  EXPECT_EQ(lines[3], "    2  first              2     3     -       3  ABC");
  EXPECT_EQ(lines[4], "    3  continuation       -     -     2       3  (Link With 2)");
  EXPECT_EQ(lines[8], "    7  first              2     4     -       1  \xE3\x81\x82 X");
  // A deleted save's first block: its size and title, what undelete brings back.
  EXPECT_EQ(lines[10], "    9  deleted            1     -     -       -  GONE");
}

// After the entries, each save's region, product code and identifier from its file name, and the
// blocks free (a deleted save's count as free).
TEST(CliList, TextShowsTheSavesNamesAndTheFreeBlocks) {
  Fixture run;
  CardBuilder b;
  b.AddSave({.entries = {2, 3}, .title = "A", .fileName = "BASLUS-01234LONG"});
  b.AddSave({.entries = {5}, .title = "B", .fileName = "BESCES-00007"});
  b.AddSave({.entries = {8}, .title = "C", .fileName = "BISLPM-86123ID"});
  b.AddSave({.entries = {9}, .title = "GONE", .deleted = true, .fileName = "BASLUS-99999X"});
  b.WriteRaw(run.File("card.mcr"));
  const clitest::Result r = run({"list", run.File("card.mcr")});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  const std::vector<std::string> lines = Lines(r.out);
  // Two headings, fifteen entries, the heading of the second table, three saves and the total make
  // 22. The deleted save at entry 9 gets no line in the second table.
  ASSERT_EQ(lines.size(), 22u) << r.out;
  EXPECT_EQ(lines[17], "ENTRY  REGION   PRODUCT     IDENTIFIER");
  // The file name is cut by position: two characters of region, ten of product code, and the rest
  // is the identifier. BASLUS-01234LONG gives BA, SLUS-01234 and LONG.
  EXPECT_EQ(lines[18], "    2  BA       SLUS-01234  LONG");
  // With nothing after the product code the identifier is empty, and the column gap before it
  // stays as trailing spaces.
  EXPECT_EQ(lines[19], "    5  BE       SCES-00007  ");
  EXPECT_EQ(lines[20], "    8  BI       SLPM-86123  ID");
  EXPECT_EQ(lines[21], "11 of 15 blocks free");
}

// A file that is no card image fails with the loader's own reason after the window's boxes.
// A file that is refused is one line, naming the file (or standard input) and the reason, with
// the texts of the boxes the window shows after it; for every command that reads a file.
TEST(CliList, FileThatIsNotACardImageIsOneLineWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string reason;
    std::string window;
  };
  const std::string notACard = "; the window: \"Not PS_Data File !!\", \"Assign Failed!!\"";
  // The first file has the size of a raw card, so its content must be what refuses it, and the
  // second has just the two letters a raw card begins with. The FIFO has no writer: a plain
  // blocking open for reading would hang there, so the loader has to find out what it is first.
  // The last two cannot be read as files at all, so the text about the data is missing from their
  // message.
  const std::vector<Case> cases = {
      {"no layout",
       [](const std::string& path) {
         CardBuilder::WriteFile(path, std::vector<std::uint8_t>(131072, 0x41));
       },
       "not a card image of any layout that is read", notACard},
      {"cut short",
       [](const std::string& path) {
         CardBuilder::WriteFile(path, {'M', 'C'});
       },
       "the file is cut short: 2 bytes, where the layout needs 131072", notACard},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       "not an ordinary file", notACard},
      {"no such file", [](const std::string&) {}, "No such file or directory",
       "; the window: \"Assign Failed!!\""},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       "Is a directory", "; the window: \"Assign Failed!!\""},
  };
  // The command's name is kept apart from its arguments because the expected message begins with
  // it. Five files times seven command lines give 35 rounds, each with a fixture of its own.
  const struct {
    const char* command;
    std::vector<std::string> args;  // FILE: the refused file; OK: a card image
  } commands[] = {
      {"list", {"list", "FILE"}},
      {"list", {"list", "FILE", "--json"}},
      {"copy", {"copy", "FILE", "OK", "--entry", "1"}},
      {"compare", {"compare", "OK", "FILE"}},
      {"convert", {"convert", "FILE", "OUT.gme"}},
      {"export", {"export", "FILE", "--entry", "1", "--out", "OUT.mcs"}},
      {"icon", {"icon", "FILE", "--entry", "1", "--out", "OUT.png"}},
  };
  for (const Case& c : cases) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(c.name) + ": " + command.args[0]);
      Fixture run;
      c.make(run.File("junk.mcr"));
      // A valid empty card, so that in copy and compare the refused file is the one that cannot be
      // loaded.
      CardBuilder().WriteRaw(run.File("ok.mcr"));
      // A copy, because the table is used again for the next file and must keep its placeholders.
      std::vector<std::string> args = command.args;
      for (std::string& a : args) {
        if (a == "FILE") a = run.File("junk.mcr");
        if (a == "OK") a = run.File("ok.mcr");
        if (a.starts_with("OUT")) a = run.File(a);
      }
      const clitest::Result r = run(args);
      EXPECT_EQ(r.status, cli::kExitUnreadable);
      EXPECT_EQ(r.out, "");
      // The whole of standard error is compared, so a second message, or a box's text printed on a
      // line of its own, would fail the test.
      EXPECT_EQ(Lines(r.err),
                (std::vector<std::string>{"mekoru-cli: " + std::string(command.command) +
                                          ": cannot load " + run.File("junk.mcr") +
                                          " as a card image: " + c.reason + c.window}));
    }
  }
}

// --- copy --------------------------------------------------------------------------------------

// A source with a three-block save 7 -> 3 -> 9, a single block at 5, and a header of its own.
CardBuilder CopySource() {
  CardBuilder b;
  // One byte of the header is changed and its checksum worked out again, so the frame stays valid
  // but can be told from the header of a fresh card. The copy tests use it to see whose header the
  // target ends up with.
  card::Frame header = b.FrameAt(0, 0);
  header[2] = 0x5A;
  header[card::kDirChecksum] = CardBuilder::Checksum(header);
  b.SetFrame(0, 0, header);
  // The chain goes 7, 3, 9, neither rising nor falling, so a copy or a delete that takes blocks by
  // number and not by link gives a different result.
  b.AddSave({.entries = {7, 3, 9}, .title = "CHAIN", .iconFrames = 2, .dataSeed = 7});
  b.AddSave({.entries = {5}, .title = "SINGLE", .dataSeed = 5});
  return b;
}

// Entries 1 and 3 are taken, so the lowest free ones are 2, 4, 5 and 6. A chain of three copied
// here has to step over entry 3.
CardBuilder CopyTarget() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "USED ONE", .dataSeed = 1});
  b.AddSave({.entries = {3}, .title = "USED THREE", .dataSeed = 3});
  return b;
}

TEST(CliCopy, CopiesSavesInTheOrderGivenIntoTheLowestFreeEntries) {
  Fixture run;
  const CardBuilder source = CopySource();
  const CardBuilder target = CopyTarget();
  source.WriteRaw(run.File("src.mcr"));
  target.WriteRaw(run.File("dst.mcr"));
  // The mode is set to 0640 and looked at again after the copy: a write that puts a new file in
  // the old one's place has to carry the mode over.
  ASSERT_EQ(::chmod(run.File("dst.mcr").c_str(), 0640), 0);

  const clitest::Result r =
      run({"copy", run.File("src.mcr"), run.File("dst.mcr"), "--entry", "7", "--entry", "5"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"copied entry 7 to entry 2 (3 block(s))",
                                                    "copied entry 5 to entry 6 (1 block(s))"}));

  // The result is built by hand on top of the target's image, so the comparison also covers the
  // saves that were there before and the blocks that stay free.
  card::CardImage expected = target.Image();
  PutFrame(expected, 0, 0, source.FrameAt(0, 0));  // a file target takes the source's header
  // The link on the card counts from 0 while entries count from 1. Entry 2 is followed by entry 4,
  // stored as 3; entry 4 by entry 5, stored as 4; 0xFF ends the chain.
  PutFrame(expected, 0, 2, WithByte(source.DirFrame(7), card::kDirNext, 3));
  PutFrame(expected, 0, 4, WithByte(source.DirFrame(3), card::kDirNext, 4));
  PutFrame(expected, 0, 5, WithByte(source.DirFrame(9), card::kDirNext, 0xFF));
  PutFrame(expected, 0, 6, source.DirFrame(5));
  // The blocks follow the chain: 7 goes to 2, 3 to 4 and 9 to 5. The single block of entry 5 comes
  // after them in 6, because it was named second.
  CopyBlock(expected, 2, source.Image(), 7);
  CopyBlock(expected, 4, source.Image(), 3);
  CopyBlock(expected, 5, source.Image(), 9);
  CopyBlock(expected, 6, source.Image(), 5);
  EXPECT_TRUE(SameImage(ImageFromFile(run.File("dst.mcr")), expected));
  EXPECT_TRUE(SameImage(ImageFromFile(run.File("src.mcr")), source.Image()));

  struct stat st {};
  ASSERT_EQ(::stat(run.File("dst.mcr").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing but the two images is in the directory afterwards, so no temporary or lock file stays
  // behind.
  EXPECT_EQ(FilesIn(run.dir.Path()), (std::vector<std::string>{"dst.mcr", "src.mcr"}));
}

// The target comes in with a PSV header and goes out without one, under the same name. Entry 5 is
// a save of one block with no link to rewrite, so its directory frame arrives unchanged in entry
// 2, the lowest free one.
TEST(CliCopy, PsvTargetIsWrittenRaw) {
  Fixture run;
  CopySource().WriteRaw(run.File("src.mcr"));
  CopyTarget().WritePsv(run.File("dst.psv"));
  ASSERT_EQ(run({"copy", run.File("src.mcr"), run.File("dst.psv"), "--entry", "5"}).status,
            cli::kExitOk);
  const card::CardImage written = ImageFromFile(run.File("dst.psv"));  // exactly 131072 bytes
  EXPECT_EQ(GetFrame(written, 0, 2), CopySource().DirFrame(5));
}

TEST(CliCopy, NewTargetFileIsMadeFromTheCopiedSave) {
  Fixture run;
  const CardBuilder source = CopySource();
  source.WriteRaw(run.File("src.mcr"));
  const clitest::Result r = run({"copy", run.File("src.mcr"), run.File("new.mcr"), "--entry", "5"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // With no target file, the command starts from a freshly formatted card. The source's header and
  // the save are laid over it, the save in entry 1, the first entry of an empty card.
  card::CardImage expected{};
  card::FormatCard(expected);
  PutFrame(expected, 0, 0, source.FrameAt(0, 0));
  PutFrame(expected, 0, 1, source.DirFrame(5));
  CopyBlock(expected, 1, source.Image(), 5);
  EXPECT_TRUE(SameImage(ImageFromFile(run.File("new.mcr")), expected));
}

// Two writers of one image: a copy waits for the writer that holds the file and then works on
// what that writer left there, so neither writer's save is lost.
TEST(CliCopy, WaitsForAnotherWriterOfTheTargetAndKeepsItsWork) {
  Fixture run;
  CopySource().WriteRaw(run.File("src.mcr"));
  CopyTarget().WriteRaw(run.File("dst.mcr"));
  CardBuilder other;
  other.AddSave({.entries = {1}, .title = "THE OTHER WRITER'S"});
  // The lock is held in an optional so that the other thread can let go of it with reset() while
  // this function is still waiting inside the command.
  std::optional<platform::BinaryFile> holder(
      platform::BinaryFile::OpenLocked(run.File("dst.mcr"), platform::BinaryFile::Mode::ReadOnly));
  // The thread keeps the lock for 300 ms, which gives the copy below time to start and run into
  // it.
  std::thread otherWriter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::uint8_t> bytes = other.RawBytes();
    // The new content is written before the lock is released. The other way round, the copy could
    // read the old card in between and the test would depend on timing.
    platform::WriteFileAtomically(run.File("dst.mcr"), bytes);
    holder.reset();
  });
  const clitest::Result r = run({"copy", run.File("src.mcr"), run.File("dst.mcr"), "--entry", "5"});
  // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the program.
  otherWriter.join();
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"copied entry 5 to entry 2 (1 block(s))"}));
  const card::CardImage written = ImageFromFile(run.File("dst.mcr"));
  EXPECT_EQ(GetFrame(written, 0, 1), other.DirFrame(1)) << "the other writer's save is kept";
  EXPECT_EQ(GetFrame(written, 0, 2), CopySource().DirFrame(5)) << "and so is this one's";
}

// A writer that keeps the file past the wait makes the command fail, naming the file, with the
// file as that writer has it.
TEST(CliCopy, ATargetHeldByAnotherWriterIsRefused) {
  Fixture run;
  // The wait is cut to 100 ms because the holder keeps the file to the end of the test, so each of
  // the three commands waits the full time.
  run.env.lockWait = std::chrono::milliseconds(100);
  CopySource().WriteRaw(run.File("src.mcr"));
  CopyTarget().WriteRaw(run.File("dst.mcr"));
  const platform::BinaryFile holder =
      platform::BinaryFile::OpenLocked(run.File("dst.mcr"), platform::BinaryFile::Mode::ReadOnly);
  // Three commands that write, by different routes: into a card, within a card, and a whole new
  // card. args[0] is the command's name, which the message repeats.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"copy", run.File("src.mcr"), run.File("dst.mcr"), "--entry", "5"},
        std::vector<std::string>{"delete", run.File("dst.mcr"), "--entry", "3"},
        std::vector<std::string>{"make-sample", run.File("dst.mcr")}}) {
    SCOPED_TRACE(args[0]);
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitFailed);
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{"mekoru-cli: " + args[0] + ": " + run.File("dst.mcr") +
                                        " is in use by another writer; nothing was done"}));
    EXPECT_EQ(r.out, "");
    // This matters most for make-sample, which would have replaced the whole file without needing
    // its old content.
    EXPECT_TRUE(SameImage(ImageFromFile(run.File("dst.mcr")), CopyTarget().Image()));
  }
}

// The expected lines hold SRC and DST because the paths are not known until the fixture exists;
// the test puts them in. target is the card as it stands before the copy.
struct RefusalCase {
  const char* name;
  std::vector<std::string> entries;
  CardBuilder target;
  bool junkSource = false;
  std::vector<std::string> err;  // with SRC and DST for the file paths
};

// A target with the given saves, each as its list of entries and its title, for cases where just
// the room left or the titles present matter.
CardBuilder TargetWith(const std::vector<std::pair<std::vector<int>, std::string>>& saves) {
  CardBuilder b;
  for (const auto& [entries, title] : saves) b.AddSave({.entries = entries, .title = title});
  return b;
}

class CopyRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CopyRefusals, ExitOneAndTheTargetIsUnchanged) {
  Fixture run;
  const RefusalCase& c = GetParam();
  const std::string src = run.File("src.mcr"), dst = run.File("dst.mcr");
  // A thousand bytes of 0x20, which no layout accepts. The exit status then says that a file was
  // unreadable, not that the copy failed.
  if (c.junkSource)
    CardBuilder::WriteFile(src, std::vector<std::uint8_t>(1000, 0x20));
  else
    CopySource().WriteRaw(src);
  c.target.WriteRaw(dst);
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(dst);

  std::vector<std::string> args = {"copy", src, dst};
  for (const std::string& e : c.entries) args.insert(args.end(), {"--entry", e});
  const clitest::Result r = run(args);
  EXPECT_EQ(r.status, c.junkSource ? cli::kExitUnreadable : cli::kExitFailed) << r;
  std::vector<std::string> expected;
  // Taken by value, since the placeholders are replaced in it. One replacement per key is made, so
  // a line may name SRC and DST once each.
  for (std::string line : c.err) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"SRC", src}, {"DST", dst}})
      if (const auto at = line.find(key); at != std::string::npos)
        line.replace(at, key.size(), value);
    expected.push_back(line);
  }
  EXPECT_EQ(Lines(r.err), expected);
  EXPECT_EQ(r.out, "");
  // The bytes are compared, not the decoded image, so a target written again with the same saves
  // but other bytes would fail.
  EXPECT_EQ(CardBuilder::ReadFile(dst), before);
  EXPECT_EQ(FilesIn(run.dir.Path()), (std::vector<std::string>{"dst.mcr", "src.mcr"}));
}

// The target decides most cases. "SINGLE" is already there for DuplicateTitle. Thirteen used
// blocks leave two for a save that needs three. In StopsAtTheFirstRefusal entry 5 would fit but
// entry 7 meets its own title, and the target stays unchanged, without entry 5 too. Continuation
// and FreeEntry name an entry that starts no save; the first of them puts a good entry before the
// bad one, so the entries must be checked before anything is done. The first two kinds of refusal
// print the reason and then the command's line.
INSTANTIATE_TEST_SUITE_P(
    Cli, CopyRefusals,
    ::testing::Values(
        RefusalCase{"DuplicateTitle",
                    {"5"},
                    TargetWith({{{4}, "SINGLE"}}),
                    false,
                    {"same file already exist ",
                     "mekoru-cli: copy: entry 5 of SRC was not copied; DST is unchanged"}},
        RefusalCase{"NotEnoughFreeBlocks",
                    {"7"},
                    TargetWith({{{1}, "A"},
                                {{2}, "B"},
                                {{3}, "C"},
                                {{4}, "D"},
                                {{5}, "E"},
                                {{6}, "F"},
                                {{7}, "G"},
                                {{8}, "H"},
                                {{9}, "I"},
                                {{10}, "J"},
                                {{11}, "K"},
                                {{12}, "L"},
                                {{13}, "M"}}),
                    false,
                    {"not enough free block ",
                     "mekoru-cli: copy: entry 7 of SRC was not copied; DST is unchanged"}},
        RefusalCase{"StopsAtTheFirstRefusal",
                    {"5", "7"},
                    TargetWith({{{1}, "CHAIN"}}),
                    false,
                    {"same file already exist ",
                     "mekoru-cli: copy: entry 7 of SRC was not copied; DST is unchanged"}},
        RefusalCase{
            "Continuation",
            {"5", "3"},
            CopyTarget(),
            false,
            {"mekoru-cli: copy: entry 3 of SRC is a continuation of the save at entry 7, not the first block "
             "of a save; nothing was done"}},
        RefusalCase{
            "FreeEntry",
            {"12"},
            CopyTarget(),
            false,
            {"mekoru-cli: copy: entry 12 of SRC is a free entry, not the first block of a save; nothing was done"}},
        RefusalCase{"SourceNotACardImage",
                    {"5"},
                    CopyTarget(),
                    true,
                    {"mekoru-cli: copy: cannot load SRC as a card image: not a card image of any "
                     "layout that is read; the window: \"Not PS_Data File !!\", \"Assign "
                     "Failed!!\""}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(CliCopy, TargetThatIsNotACardImageIsLeftAlone) {
  Fixture run;
  CopySource().WriteRaw(run.File("src.mcr"));
  // The size of a raw card but nothing of its content. The command must not take it for an empty
  // card and write over it.
  const std::vector<std::uint8_t> junk(131072, 0x00);
  CardBuilder::WriteFile(run.File("dst.mcr"), junk);
  const clitest::Result r = run({"copy", run.File("src.mcr"), run.File("dst.mcr"), "--entry", "5"});
  EXPECT_EQ(r.status, cli::kExitUnreadable);
  EXPECT_TRUE(HasLine(r.err, "mekoru-cli: copy: cannot load " + run.File("dst.mcr") +
                                 " as a card image: not a card image of any layout that is read; "
                                 "the window: \"Not PS_Data File !!\", \"Assign Failed!!\""))
      << r;
  EXPECT_EQ(CardBuilder::ReadFile(run.File("dst.mcr")), junk);
}

// --- delete ------------------------------------------------------------------------------------

TEST(CliDelete, MarksEveryBlockOfEachSaveDeleted) {
  Fixture run;
  const CardBuilder card = CopySource();
  card.WriteRaw(run.File("card.mcr"));
  const clitest::Result r = run({"delete", run.File("card.mcr"), "--entry", "7", "--entry", "5"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"deleted entry 7 (3 block(s))",
                                                    "deleted entry 5 (1 block(s))"}));
  card::CardImage expected = card.Image();
  // Deleting changes the state byte in the directory and leaves the data blocks as they are. The
  // first block of a save gets 0xA1, a middle one 0xA2 and the last one 0xA3, in the order of the
  // chain 7, 3, 9; a save of one block counts as a first block.
  PutFrame(expected, 0, 7, WithByte(card.DirFrame(7), card::kDirState, 0xA1));
  PutFrame(expected, 0, 3, WithByte(card.DirFrame(3), card::kDirState, 0xA2));
  PutFrame(expected, 0, 9, WithByte(card.DirFrame(9), card::kDirState, 0xA3));
  PutFrame(expected, 0, 5, WithByte(card.DirFrame(5), card::kDirState, 0xA1));
  EXPECT_TRUE(SameImage(ImageFromFile(run.File("card.mcr")), expected));
}

// Entry 5 alone could be deleted, but entry 9 is the tail of the chain from 7. The unchanged bytes
// show that the entries are checked before the first is marked.
TEST(CliDelete, RefusesWhatIsNotAWholeSaveBeforeChangingAnything) {
  Fixture run;
  CopySource().WriteRaw(run.File("card.mcr"));
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.File("card.mcr"));
  const clitest::Result r = run({"delete", run.File("card.mcr"), "--entry", "5", "--entry", "9"});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_EQ(
      Lines(r.err),
      (std::vector<std::string>{"mekoru-cli: delete: entry 9 of " + run.File("card.mcr") +
                                " is a continuation of the save at entry 7, not the first block "
                                "of a save; nothing was done"}));
  EXPECT_EQ(CardBuilder::ReadFile(run.File("card.mcr")), before);
}

// --- icon --------------------------------------------------------------------------------------

// A PNG file as libpng reads it (its chunk CRCs and zlib checksum checked).
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
};

::testing::AssertionResult DecodePng(const std::vector<std::uint8_t>& file, DecodedPng& png) {
  png_image image{};
  // libpng's simplified reader checks this field first and refuses the image if it is not set.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    return ::testing::AssertionFailure() << "libpng: " << image.message;
  // The format is the one found in the file, and it is left as it is, so libpng converts nothing.
  // A palette, grey or alpha picture is turned down here and not quietly read as RGB. The reader's
  // state has to be freed on this path because the finishing call is not reached.
  if (image.format != PNG_FORMAT_RGB) {
    png_image_free(&image);
    return ::testing::AssertionFailure() << "not 8-bit RGB";
  }
  // Three bytes per pixel in this format, with no padding between rows: the row stride of 0 given
  // below asks for that.
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    return ::testing::AssertionFailure() << "libpng: " << image.message;
  png.width = image.width;
  png.height = image.height;
  // Three bytes go into one value with red on top, the form that Rgb gives, so the tests can
  // compare pixels directly.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    png.pixels.push_back((std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) |
                         rgb[i + 2]);
  return ::testing::AssertionSuccess();
}

std::uint32_t Rgb(std::uint16_t c) {
  // Red is in the lowest five bits of a card colour and blue in bits 10 to 14. Each is moved up by
  // three, so 31 becomes 0xF8 and 0x001F gives 0xF80000. Bit 15 falls to the masks and does not
  // change the colour.
  return (((c & 31u) << 3) << 16) | ((((c >> 5) & 31u) << 3) << 8) | (((c >> 10) & 31u) << 3);
}

TEST(CliIcon, WritesTheIconFramesSideBySide) {
  Fixture run;
  testsupport::Palette palette{};
  // 0x0421 has the lowest bit of each channel set, so slot i is a grey of level i. Slot 15 is
  // 0x3DEF with bit 15 added, 0xBDEF, and must still come out as 0x787878.
  for (int i = 0; i < 16; ++i)
    palette[static_cast<std::size_t>(i)] =
        static_cast<std::uint16_t>(0x0421 * i + (i == 15 ? 0x8000 : 0));
  // Red and blue stand among the greys because a grey looks the same when the channels are
  // swapped, and these two do not.
  palette[1] = 0x001F;  // red
  palette[2] = 0x7C00;  // blue
  testsupport::IconPicture first{}, second{};
  // The first picture has vertical stripes through the 16 slots, the second has slanted ones of
  // slots 0 to 2. They differ, so frames in the wrong order or the same frame twice would be
  // noticed.
  for (int i = 0; i < 256; ++i) {
    first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 16);
    second[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i / 16 + i) % 3);
  }
  CardBuilder b;
  b.AddSave({.entries = {4, 5},
             .title = "ICON",
             .iconFrames = 2,
             .palette = palette,
             .icons = {first, second}});
  b.WriteRaw(run.File("card.mcr"));

  const clitest::Result r =
      run({"icon", run.File("card.mcr"), "--entry", "4", "--out", run.File("icon.png")});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.out, "wrote " + run.File("icon.png") + " (2 icon frame(s))\n");
  DecodedPng png;
  ASSERT_TRUE(DecodePng(CardBuilder::ReadFile(run.File("icon.png")), png));
  ASSERT_EQ(png.width, 32u);
  ASSERT_EQ(png.height, 16u);
  // A row of the PNG is 32 pixels: columns 0 to 15 come from the first frame and 16 to 31 from the
  // second.
  for (std::size_t y = 0; y < 16; ++y)
    for (std::size_t x = 0; x < 16; ++x) {
      const std::size_t i = y * 16 + x;
      ASSERT_EQ(png.pixels[y * 32 + x], Rgb(palette[first[i]])) << x << "," << y;
      ASSERT_EQ(png.pixels[y * 32 + 16 + x], Rgb(palette[second[i]])) << x << "," << y;
    }
}

TEST(CliIcon, RefusesAContinuationAndASaveWithoutIconFrames) {
  Fixture run;
  CardBuilder b;
  b.AddSave({.entries = {4, 5}, .title = "ICON", .iconFrames = 2});
  b.AddSave({.entries = {8}, .title = "NO ICON", .iconFrames = 0});
  b.WriteRaw(run.File("card.mcr"));
  // A picture there already (the start of a PNG) is left as it is.
  const std::vector<std::uint8_t> old = {0x89, 'P',  'N', 'G', '\r', '\n',
                                         0x1a, '\n', 'o', 'l', 'd'};
  // Both refused commands below name this file as their output, so one comparison at the end shows
  // that neither opened it for writing.
  CardBuilder::WriteFile(run.File("old.png"), old);

  clitest::Result r =
      run({"icon", run.File("card.mcr"), "--entry", "5", "--out", run.File("old.png")});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_TRUE(HasLine(
      r.err,
      "mekoru-cli: icon: entry 5 of " + run.File("card.mcr") +
          " is a continuation of the save at entry 4, not the first block of a save; nothing was done"))
      << r;
  r = run({"icon", run.File("card.mcr"), "--entry", "8", "--out", run.File("old.png")});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_TRUE(HasLine(
      r.err, "mekoru-cli: icon: the save at entry 8 has no icon frames; nothing was written"))
      << r;
  EXPECT_EQ(CardBuilder::ReadFile(run.File("old.png")), old);
}

// --- make-sample -------------------------------------------------------------------------------

TEST(CliMakeSample, WritesTheSampleCard) {
  Fixture run;
  const clitest::Result r = run({"make-sample", run.File("sample.mcr")});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // The file is held against what the library builds; the listing after it shows that the card
  // also reads back through the normal path.
  EXPECT_TRUE(SameImage(ImageFromFile(run.File("sample.mcr")), card::MakeSampleCard()));
  const clitest::Result list = run({"list", run.File("sample.mcr")});
  ASSERT_EQ(list.status, cli::kExitOk) << list;
  // Index 3 is entry 2, after the two headings and entry 1. The title's ideographic spaces (E3 80
  // 80) are inside it and are kept.
  EXPECT_EQ(Lines(list.out)[3],
            "    2  first              3     3     -       3  "
            "\xE5\x86\x92\xE9\x99\xBA\xE3\x81\xAE\xE8\xA8\x98\xE9\x8C\xB2\xE3\x80\x80\xE7\xAC\xAC"
            "\xE4\xB8\x89\xE7\xAB\xA0\xE3\x80\x80\xE5\x8F\xA4\xE5\x9F\x8E");
}

// --- search ------------------------------------------------------------------------------------

struct SearchTree {
  // The directory the search tests share: a.ps with three used blocks, B.mko with a PSV header,
  // sub/c.ps one level down, and junk.ps, which matches the *.ps mask but is no card. The tests
  // expect the order a.ps, B.mko, junk.ps, where comparing the bytes of the names would put the
  // capital B first.
  Fixture run;
  SearchTree() {
    CardBuilder a;
    a.AddSave({.entries = {2, 3}, .title = "RACING \x83\x8C\x81\x5B\x83\x58"});  // RACING レース
    a.AddSave({.entries = {6}, .title = "PUZZLE"});
    a.WriteRaw(run.File("a.ps"));
    CardBuilder b;
    b.AddSave({.entries = {1}, .title = "RACING TWO"});
    b.WritePsv(run.File("B.mko"));
    fs::create_directory(run.File("sub"));
    CardBuilder c;
    c.AddSave({.entries = {4}, .title = "DEEP RACING"});
    c.WriteRaw(run.File("sub/c.ps"));
    CardBuilder::WriteFile(run.File("junk.ps"), {'j', 'u', 'n', 'k'});
  }
};

TEST(CliSearch, OneDirectoryWithEveryMask) {
  SearchTree t;
  const clitest::Result r = t.run({"search", t.run.dir.Path(), "RACING", "--mask", "*.ps;*.mko"});
  // The search succeeds although junk.ps could not be read: a refused file is reported on standard
  // error and does not change the status when there are hits.
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // In a search of one directory the hits carry the bare file name, and sub/c.ps is not looked at.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"RACING \xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB9\ta.ps",
                                      "RACING TWO\tB.mko"}));
  // The loader's message says which file it is about.
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{t.run.dir.Path() + "/junk.ps: Not PS_Data File !!"}));
}

TEST(CliSearch, RecursiveGivesPathsAndJson) {
  SearchTree t;
  const std::string root = t.run.dir.Path();
  const clitest::Result r = t.run({"search", root, "--recursive", "--json"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // With no pattern each used block is a hit, so the second block of the racing save appears as
  // "(Link With 2)". B.mko is missing because no mask is given and the default does not take it.
  // The files of a directory come before those below it.
  EXPECT_EQ(r.out,
            "[\n"
            "  {\"title\": \"RACING \xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB9\", \"file\": \"" +
                root +
                "/a.ps\"},\n"
                "  {\"title\": \"(Link With 2)\", \"file\": \"" +
                root +
                "/a.ps\"},\n"
                "  {\"title\": \"PUZZLE\", \"file\": \"" +
                root +
                "/a.ps\"},\n"
                "  {\"title\": \"DEEP RACING\", \"file\": \"" +
                root +
                "/sub/c.ps\"}\n"
                "]\n");
}

// --recursive goes as deep as the window's search: the cards 63 and 64 levels down are searched,
// those 65 and 66 levels down are not.
TEST(CliSearch, RecursiveStopsAtTheWindowsDepthLimit) {
  Fixture run;
  std::string dir = run.dir.Path();
  std::vector<std::string> lines;
  for (int depth = 1; depth <= platform::kMaxSearchDepth + 2; ++depth) {
    dir += "/d";
    fs::create_directory(dir);
    // Cards are put from one level above the limit to two below it: at 63, 64, 65 and 66. The
    // levels before that are empty directories that just lead there.
    if (depth < platform::kMaxSearchDepth - 1) continue;
    const std::string title = "AT " + std::to_string(depth);
    CardBuilder b;
    b.AddSave({.entries = {1}, .title = title});
    b.WriteRaw(dir + "/card.ps");
    // The card past the limit has been written by now but is not added to the expected lines, so
    // finding it would fail the test.
    if (depth > platform::kMaxSearchDepth) continue;
    std::string line = title;
    line += '\t';
    line += dir;
    line += "/card.ps";
    lines.push_back(std::move(line));
  }
  std::vector<std::string> windowWalk;
  // The window's own walk is run on the same tree and must also find two files, so the test fails
  // if the two searches stop at different depths.
  platform::CollectMatchingFiles(run.dir.Path(), "*.ps", windowWalk);
  ASSERT_EQ(windowWalk.size(), 2u);
  const clitest::Result r = run({"search", run.dir.Path(), "--recursive"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(Lines(r.out), lines);
}

TEST(CliSearch, JsonLinesGivesAnObjectForEachHit) {
  SearchTree t;
  const std::string root = t.run.dir.Path();
  const clitest::Result r = t.run({"search", root, "RACING", "--recursive", "--json-lines"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.out, "{\"title\": \"RACING \xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB9\", \"file\": \"" +
                       root +
                       "/a.ps\"}\n"
                       "{\"title\": \"DEEP RACING\", \"file\": \"" +
                       root + "/sub/c.ps\"}\n");
  // With --json-lines no hit means no output at all, since there is no enclosing array to write as
  // --json has.
  const clitest::Result none = t.run({"search", root, "NOTHING", "--json-lines"});
  EXPECT_EQ(none.status, cli::kExitFailed);  // as grep: no match
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(HasLine(none.err, "Title Not Matched")) << none;
  const clitest::Result both = t.run({"search", root, "--json", "--json-lines"});
  EXPECT_EQ(both.status, cli::kExitUsage);
  EXPECT_TRUE(HasLine(both.err, "mekoru-cli: --json and --json-lines cannot be given together"))
      << both;
}

// Standard output and standard error written into one record in the order they arrive:
// standard output only when it is flushed, as a pipe gets it.
class ArrivalLog {
 public:
  class Out : public std::stringbuf {
   public:
    // lines: a line written in pieces stays one event (for standard error, written unbuffered).
    Out(ArrivalLog& log, const char* tag, bool lines) : log_(log), tag_(tag), lines_(lines) {}
    // Called when the stream is flushed. Until then the text stays in the buffer and is not in the
    // log, as bytes held back by a program have not reached its pipe.
    int sync() override {
      // A flush with nothing new adds no event, so the number of events counts real arrivals.
      if (str().empty()) return 0;
      std::vector<std::string>& events = log_.events;
      // Joins a piece to the last event if that came from the same stream and has not reached its
      // newline. The tag check keeps standard error from being joined to a hit; back() is in range
      // because an event holds at least its tag.
      if (lines_ && !events.empty() && events.back().starts_with(tag_) &&
          events.back().back() != '\n') {
        events.back() += str();
      } else {
        events.push_back(tag_ + str());
      }
      // Emptied so that the next flush logs the new text alone.
      str("");
      return 0;
    }

   private:
    // The log is held by reference and shared by both buffers, which is what gives the events one
    // common order; it has to outlive them.
    ArrivalLog& log_;
    std::string tag_;
    bool lines_;
  };
  std::vector<std::string> events;
};

// On a terminal each file's hits reach standard output as soon as the file has been judged,
// before the files after it are: here before the message about junk.ps, the last file of the
// directory, and, through the tree, before sub/c.ps is searched.
TEST(CliSearch, OnATerminalEachFilesHitsAreWrittenWhenItIsJudged) {
  SearchTree t;
  t.run.env.stdoutIsTerminal = true;
  ArrivalLog log;
  ArrivalLog::Out outBuf(log, "out: ", false), errBuf(log, "err: ", true);
  std::ostream out(&outBuf), err(&errBuf);
  // Makes the stream flush after each insertion, as std::cerr does. A message put together from
  // several insertions arrives in pieces, which the buffer made with lines = true joins again.
  err << std::unitbuf;
  for (const bool recursive : {false, true}) {
    for (const char* format : {"", "--json-lines", "--json"}) {
      SCOPED_TRACE(std::string(format) + (recursive ? " --recursive" : ""));
      log.events.clear();
      std::vector<std::string> args = {"search", t.run.dir.Path(), "RACING", "--mask",
                                       "*.ps;*.mko"};
      if (recursive) args.push_back("--recursive");
      if (*format != '\0') args.push_back(format);
      ASSERT_EQ(cli::RunCli(args, out, err, t.run.env), cli::kExitOk);
      // Brings out what the command may have left unflushed, so it does not slip into the next
      // round's events.
      out.flush();
      // A lower bound, because ending the output can add an event after the last hit, such as the
      // closing bracket of --json.
      ASSERT_GE(log.events.size(), recursive ? 4u : 3u);
      // a.ps, then B.mko, each flushed on its own, then junk.ps refused.
      EXPECT_NE(log.events[0].find("a.ps"), std::string::npos) << log.events[0];
      // If a.ps and B.mko arrived in one piece, the hits of the first file would have waited for
      // the second.
      EXPECT_EQ(log.events[0].find("B.mko"), std::string::npos) << log.events[0];
      EXPECT_NE(log.events[1].find("B.mko"), std::string::npos) << log.events[1];
      EXPECT_EQ(log.events[1].find("c.ps"), std::string::npos) << log.events[1];
      EXPECT_EQ(log.events[2], "err: " + t.run.dir.Path() + "/junk.ps: Not PS_Data File !!\n");
      if (recursive) {
        EXPECT_NE(log.events[3].find("/sub/c.ps"), std::string::npos) << log.events[3];
      }
    }
  }
}

// Into a pipe or a file the first file's hits are written at once and the others gathered:
// with a delay longer than the search, they come at the end, in one piece after the message
// about junk.ps, and the output is the same as on a terminal.
TEST(CliSearch, IntoAPipeHitsAfterTheFirstFilesAreGathered) {
  SearchTree t;
  ArrivalLog log;
  ArrivalLog::Out outBuf(log, "out: ", false), errBuf(log, "err: ", true);
  std::ostream out(&outBuf), err(&errBuf);
  err << std::unitbuf;
  for (const char* format : {"", "--json-lines", "--json"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"search", t.run.dir.Path(), "RACING",
                                     "--mask", "*.ps;*.mko",     "--recursive"};
    if (*format != '\0') args.push_back(format);
    std::string whole;
    // The terminal round comes first and its output is kept in whole; the second round, as into a
    // pipe, is compared with it.
    for (const bool terminal : {true, false}) {
      log.events.clear();
      t.run.env.stdoutIsTerminal = terminal;
      // An hour cannot pass during the test, so the gathered hits can come out only because the
      // search has ended, and the events do not depend on the speed of the machine.
      t.run.env.gatherDelay = std::chrono::hours(1);
      ASSERT_EQ(cli::RunCli(args, out, err, t.run.env), cli::kExitOk);
      out.flush();
      std::string all;
      // Joins the pieces of standard output without their tag of five characters, so how the
      // output was cut up does not affect the comparison.
      for (const std::string& e : log.events)
        if (e.starts_with("out: ")) all += e.substr(5);
      if (terminal) {
        whole = all;
        continue;
      }
      EXPECT_EQ(all, whole) << "the same output as on a terminal";
      // Exactly three: the hits of a.ps, the message about junk.ps, and the rest in one piece.
      // B.mko is judged before junk.ps, yet its hit arrives after the message.
      ASSERT_EQ(log.events.size(), 3u);
      EXPECT_NE(log.events[0].find("a.ps"), std::string::npos) << log.events[0];
      EXPECT_EQ(log.events[0].find("B.mko"), std::string::npos) << log.events[0];
      EXPECT_EQ(log.events[1], "err: " + t.run.dir.Path() + "/junk.ps: Not PS_Data File !!\n");
      EXPECT_NE(log.events[2].find("B.mko"), std::string::npos) << log.events[2];
      EXPECT_NE(log.events[2].find("/sub/c.ps"), std::string::npos) << log.events[2];
    }
  }
}

TEST(CliSearch, PatternTypedInUtf8MatchesShiftJisTitles) {
  SearchTree t;
  // Gives the lines found for a pattern, with no mask and without going into sub, so a.ps is the
  // one card searched.
  const auto found = [&t](const std::string& pattern) {
    return Lines(t.run({"search", t.run.dir.Path(), pattern}).out);
  };
  const std::vector<std::string> racing = {"RACING \xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB9\ta.ps"};
  // The pattern is turned into Shift-JIS and matched byte by byte, anywhere in the title. The
  // title holds 83 8C, 81 5B and 83 58, so a "?" can take the 8C alone. Between 83 8C and 81 5B
  // there is no byte left for a "?", which is why the last pattern finds nothing.
  EXPECT_EQ(found("\xE3\x83\xAC\xE3\x83\xBC"), racing);     // "レー"
  EXPECT_EQ(found("G \xE3\x83\xAC*\xE3\x82\xB9"), racing);  // "G レ*ス"
  EXPECT_EQ(found("?\xE3\x83\xBC\xE3\x82\xB9"), racing);  // "?ース": "?" is the second byte of レ
  EXPECT_EQ(found("\xE3\x83\xAC?\xE3\x83\xBC"), std::vector<std::string>{});  // "レ?ー"
  const clitest::Result none = t.run({"search", t.run.dir.Path(), "\xE3\x83\xAC?\xE3\x83\xBC"});
  EXPECT_TRUE(HasLine(none.err, "Title Not Matched")) << none;
  // A character that Shift-JIS cannot hold is a usage error, which names it.
  const clitest::Result bad = t.run({"search", t.run.dir.Path(), "RACE \xF0\x9F\x98\x80"});
  // The pattern cannot be turned into the bytes that titles are compared in, so this is a mistake
  // in the arguments and not a search without hits.
  EXPECT_EQ(bad.status, cli::kExitUsage);
  EXPECT_EQ(Lines(bad.err),
            (std::vector<std::string>{"mekoru-cli: search: PATTERN holds a character that "
                                      "Shift-JIS has no bytes for: '\xF0\x9F\x98\x80' (U+1F600)"}));
}

TEST(CliSearch, NothingToSearchAndNoDirectory) {
  SearchTree t;
  const clitest::Result none = t.run({"search", t.run.dir.Path(), "--mask", "*.psx", "--json"});
  EXPECT_EQ(none.status, cli::kExitFailed);
  // Standard output is still valid JSON, an empty array, while the status and the message on
  // standard error say that nothing was searched.
  EXPECT_EQ(none.out, "[]\n");
  // No file, so no search: not "Title Not Matched".
  EXPECT_EQ(Lines(none.err),
            (std::vector<std::string>{"mekoru-cli: search: no file matched *.psx"}));
  const clitest::Result missing = t.run({"search", t.run.File("nowhere")});
  // A directory that is not there has a status of its own, so a script can tell it from a search
  // that found nothing.
  EXPECT_EQ(missing.status, cli::kExitUnreadable);
  EXPECT_EQ(Lines(missing.err),
            (std::vector<std::string>{"mekoru-cli: search: cannot search " + t.run.File("nowhere") +
                                      ": No such file or directory"}));
}

// --fold (-i) finds what people type: full-width and half-width titles by their ASCII and
// full-width forms, letters of either case, "?" one character; without it the byte rule stays.
TEST(CliSearch, FoldFindsWhatPeopleType) {
  Fixture run;
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "\x82\x72\x82\x73\x82\x60\x82\x66\x82\x64\x81\x40\x82\x50"});
  // The last sound is written as two half-width characters, BC and DE, the second being the
  // voicing mark. Typed in full width it is a single character, and the folded search has to match
  // the two forms.
  b.AddSave({.entries = {2}, .title = "\xbd\xc3\xb0\xbc\xde"});
  b.WriteRaw(run.File("card.ps"));
  const std::string fullStage =
      "\xEF\xBC\xB3\xEF\xBC\xB4\xEF\xBC\xA1\xEF\xBC\xA7\xEF\xBC\xA5\xE3\x80\x80\xEF\xBC\x91"
      "\tcard.ps";  // ＳＴＡＧＥ　１
  const std::string halfStage =
      "\xEF\xBD\xBD\xEF\xBE\x83\xEF\xBD\xB0\xEF\xBD\xBC\xEF\xBE\x9E\tcard.ps";  // ｽﾃｰｼﾞ
  // The rows without the option find nothing, even "STAGE" in capitals, because the title's
  // letters are full-width. With it, "STAGE 1" matches although the title's space is the
  // full-width one, and the "?" in the katakana pattern stands for a whole character.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } const cases[] = {
      {{"stage"}, {}},
      {{"STAGE"}, {}},
      {{"stage", "--fold"}, {fullStage}},
      {{"-i", "STAGE 1"}, {fullStage}},
      {{"-i", "\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8"}, {halfStage}},  // ステージ
      {{"-i", "\xE3\x82\xB9?\xE3\x83\xBC"}, {halfStage}},                         // ス?ー
      {{"\xE3\x82\xB9\xE3\x83\x86"}, {}},                                         // ステ
      {{"-i", "?"}, {fullStage, halfStage}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"search", run.dir.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.back());
    const clitest::Result r = run(args);
    EXPECT_EQ(Lines(r.out), c.lines) << r;
    EXPECT_EQ(r.status, c.lines.empty() ? cli::kExitFailed : cli::kExitOk) << r;
    // The message and a hit exclude each other: it must be there when no line is expected and be
    // absent otherwise.
    EXPECT_EQ(HasLine(r.err, "Title Not Matched"), c.lines.empty()) << r;
  }
}

// Masks with ";" hold with --recursive; the mask "*" takes every file whose content is a card,
// whatever its name, and passes over the others without a word.
TEST(CliSearch, MasksOfTheRecursiveSearchAndEveryFile) {
  SearchTree t;
  const std::string root = t.run.dir.Path();
  CardBuilder n;
  n.AddSave({.entries = {1}, .title = "RACING NOEXT"});
  n.WriteRaw(t.run.File("sub/NOEXT"));
  CardBuilder::WriteFile(t.run.File("notes.txt"), {'n', 'o', 't', 'e', 's'});
  const std::string race = "RACING \xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB9\t";
  // The space after the ";" is not part of the second mask: B.mko is still found.
  const clitest::Result some =
      t.run({"search", root, "RACING", "--recursive", "--mask", "*.ps; *.mko"});
  EXPECT_EQ(some.status, cli::kExitOk) << some;
  EXPECT_EQ(Lines(some.out),
            (std::vector<std::string>{race + root + "/a.ps", "RACING TWO\t" + root + "/B.mko",
                                      "DEEP RACING\t" + root + "/sub/c.ps"}));
  // junk.ps was asked for by its mask, so its refusal is reported. With the mask "*" further down,
  // the same file is passed over and standard error stays empty.
  EXPECT_EQ(Lines(some.err), (std::vector<std::string>{root + "/junk.ps: Not PS_Data File !!"}));
  const clitest::Result every = t.run({"search", root, "RACING", "--recursive", "--mask", "*"});
  EXPECT_EQ(every.status, cli::kExitOk) << every;
  EXPECT_EQ(Lines(every.out),
            (std::vector<std::string>{race + root + "/a.ps", "RACING TWO\t" + root + "/B.mko",
                                      "DEEP RACING\t" + root + "/sub/c.ps",
                                      "RACING NOEXT\t" + root + "/sub/NOEXT"}));
  EXPECT_EQ(every.err, "");
  // Without --recursive the hit has the bare name again, here of a file with no extension at all.
  const clitest::Result top = t.run({"search", t.run.File("sub"), "NOEXT", "--mask", "*"});
  EXPECT_EQ(Lines(top.out), (std::vector<std::string>{"RACING NOEXT\tNOEXT"})) << top;
  // Files there, but none of them a card: nothing was searched.
  fs::remove(t.run.File("sub/NOEXT"));
  fs::remove(t.run.File("sub/c.ps"));
  CardBuilder::WriteFile(t.run.File("sub/other"), {'x'});
  const clitest::Result none = t.run({"search", t.run.File("sub"), "--mask", "*"});
  EXPECT_EQ(none.status, cli::kExitFailed);
  EXPECT_EQ(Lines(none.err), (std::vector<std::string>{"mekoru-cli: search: no file matched *"}));
}

}  // namespace

namespace {

// A card whose frames went bad and were replaced through its broken-frame list: list names the
// replaced frames (text and --json), export and copy take a save as it was before its frames
// went bad, and a whole-card convert keeps every frame where it lies.
TEST(CliBrokenFrames, CommandsUseTheReplacements) {
  Fixture run;
  CardBuilder whole;
  whole.AddSave(
      {.entries = {2, 6}, .title = "MENDED", .fileName = "BASLUS-00001MEND", .dataSeed = 5});
  CardBuilder broken = whole;
  // The first argument is the place in the broken-frame list and also picks the spare frame in
  // block 0: 36 + 0 = 36 for frame 0 of block 2, and 36 + 9 = 45 for frame 40 of block 6. Leaving
  // places 1 to 8 unused shows that the whole list is read and not just its start. whole is a
  // separate copy and stays intact.
  broken.BreakFrame(0, 2, 0).BreakFrame(9, 6, 40);
  whole.WriteRaw(run.File("whole.mcr"));
  broken.WriteRaw(run.File("broken.mcr"));

  const clitest::Result listed = run({"list", run.File("broken.mcr")});
  ASSERT_EQ(listed.status, cli::kExitOk) << listed;
  EXPECT_TRUE(HasLine(listed.out,
                      "frame 0 of block 2 is replaced by frame 36 of block 0 (the card's "
                      "broken-frame list)"))
      << listed.out;
  EXPECT_TRUE(HasLine(listed.out,
                      "frame 40 of block 6 is replaced by frame 45 of block 0 (the card's "
                      "broken-frame list)"))
      << listed.out;
  EXPECT_NE(listed.out.find("MENDED"), std::string::npos) << listed.out;
  const clitest::Result json = run({"list", run.File("broken.mcr"), "--json"});
  ASSERT_EQ(json.status, cli::kExitOk) << json;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_FALSE(lines.empty());
  // The replaced frames follow the array of entries on the closing line, which for a card without
  // any is just "]}".
  EXPECT_EQ(
      lines.back(),
      "], \"replaced_frames\": [{\"block\": 2, \"frame\": 0, \"replacement\": 36}, {\"block\": "
      "6, \"frame\": 40, \"replacement\": 45}]}");

  // Exported once from the intact card and once from the broken one. Equal files mean that the
  // spare frames were put in for both blocks of the save, the title frame of block 2 among them.
  for (const char* source : {"whole.mcr", "broken.mcr"}) {
    ASSERT_EQ(run({"export", run.File(source), "--entry", "2", "--out",
                   run.File(std::string(source) + ".mcs")})
                  .status,
              cli::kExitOk);
  }
  EXPECT_EQ(CardBuilder::ReadFile(run.File("broken.mcr.mcs")),
            CardBuilder::ReadFile(run.File("whole.mcr.mcs")));
  CardBuilder().WriteRaw(run.File("target.mcr"));
  ASSERT_EQ(run({"copy", run.File("broken.mcr"), run.File("target.mcr"), "--entry", "2"}).status,
            cli::kExitOk);
  const card::CardImage target = ImageFromFile(run.File("target.mcr"));
  // The target was empty, so block 2 of the source lands in block 1. Its frame 0 is one of those
  // replaced, and it must arrive with its right content in its normal place.
  for (int f = 0; f < 64; ++f) EXPECT_EQ(GetFrame(target, 1, f), whole.FrameAt(2, f)) << f;

  ASSERT_EQ(run({"convert", run.File("broken.mcr"), run.File("copy.mcr")}).status, cli::kExitOk);
  // A raw image converted to a raw image stays the same byte for byte: the broken frames, the list
  // and the spare frames are kept, not merged as export and copy do for a single save.
  EXPECT_EQ(CardBuilder::ReadFile(run.File("copy.mcr")),
            CardBuilder::ReadFile(run.File("broken.mcr")));
}

}  // namespace
