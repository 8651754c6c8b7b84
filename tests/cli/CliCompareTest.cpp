// mekoru-cli compare: whole cards by their saves' file names and titles, and two saves block by
// block, over image files and the virtual card; its exit status for each outcome.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "CliTestSupport.h"

namespace {

using clitest::Fixture;
using clitest::Lines;
using testsupport::CardBuilder;

// Three saves under different file names, the second with a continuation block in entry 3. The
// seeds matter: the expected bytes further down are worked out with seed 2, the one of SECOND.
CardBuilder Base() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "FIRST", .fileName = "BISLPS-00001AAA", .dataSeed = 1});
  b.AddSave({.entries = {2, 3}, .title = "SECOND", .fileName = "BASLUS-00002BBB", .dataSeed = 2});
  b.AddSave({.entries = {5}, .title = "THIRD", .fileName = "BESLES-00003CCC", .dataSeed = 3});
  return b;
}

// One change made to a copy of the base card, with the full output expected for it. The last of
// the lines is the summary and the others stand for one save each, which the JSON test counts on.
struct CardsCase {
  const char* what;
  std::function<void(CardBuilder&)> changeB;
  int status;
  std::vector<std::string> lines;  // with A and B for the files' names
};

std::string Named(std::string line, const std::string& a, const std::string& b) {
  for (const auto& [word, name] : {std::pair<std::string, std::string>{"{A}", a}, {"{B}", b}})
    for (std::size_t at = line.find(word); at != std::string::npos; at = line.find(word))
      line.replace(at, word.size(), name);
  return line;
}

TEST(CliCompare, WholeCardsListEachSaveBySameDifferOrOneSideOnly) {
  const std::vector<CardsCase> cases = {
      {"the same card",
       [](CardBuilder&) {},
       cli::kExitOk,
       {"same (entry 1 / entry 1): BISLPS-00001AAA  FIRST",
        "same (entry 2 / entry 2): BASLUS-00002BBB  SECOND",
        "same (entry 5 / entry 5): BESLES-00003CCC  THIRD",
        "3 same, 0 differ, 0 only in {A}, 0 only in {B}"}},
      {"a byte of a continuation block",
       [](CardBuilder& b) { b.SetByte(3 * 8192 + 5 * 128 + 7, 0x99); },
       cli::kExitFailed,
       {"same (entry 1 / entry 1): BISLPS-00001AAA  FIRST",
        "differ (entry 2 / entry 2): BASLUS-00002BBB  SECOND",
        "same (entry 5 / entry 5): BESLES-00003CCC  THIRD",
        "2 same, 1 differ, 0 only in {A}, 0 only in {B}"}},
      {"a save deleted in B and one added",
       [](CardBuilder& b) {
         // Marks the entry as deleted and leaves the data in block 5, so the save must count as
         // gone by its directory state and not by its bytes.
         b.SetDirState(5, 0xA1);
         // The save takes entry 9, which is free in the base card. The expected lines give it
         // after those of A, with its entry number on B.
         b.AddSave({.entries = {9}, .title = "NEW", .fileName = "BISLPS-00009NEW"});
       },
       cli::kExitFailed,
       {"same (entry 1 / entry 1): BISLPS-00001AAA  FIRST",
        "same (entry 2 / entry 2): BASLUS-00002BBB  SECOND",
        "only in {A} (entry 5): BESLES-00003CCC  THIRD",
        "only in {B} (entry 9): BISLPS-00009NEW  NEW",
        "2 same, 0 differ, 1 only in {A}, 1 only in {B}"}},
      {"the same title under another file name",
       [](CardBuilder& b) {
         // The new save takes the entry just freed, with the same title and the same data. Nothing
         // but the file name differs, so the result shows that saves are paired by file name and
         // not by entry or title.
         b.SetDirState(1, 0xA1);
         b.AddSave(
             {.entries = {1}, .title = "FIRST", .fileName = "BISLPS-00001ZZZ", .dataSeed = 1});
       },
       cli::kExitFailed,
       {"only in {A} (entry 1): BISLPS-00001AAA  FIRST",
        "same (entry 2 / entry 2): BASLUS-00002BBB  SECOND",
        "same (entry 5 / entry 5): BESLES-00003CCC  THIRD",
        "only in {B} (entry 1): BISLPS-00001ZZZ  FIRST",
        "2 same, 0 differ, 1 only in {A}, 1 only in {B}"}},
  };
  for (const CardsCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture run;
    const std::string a = run.File("a.mcr"), b = run.File("b.gme");
    Base().WriteRaw(a);
    CardBuilder other = Base();
    c.changeB(other);
    other.WriteRaw(run.File("b.mcr"));
    // B in another layout: what is compared is the card, not the file.
    ASSERT_EQ(run({"convert", run.File("b.mcr"), b}).status, cli::kExitOk);
    const clitest::Result r = run({"compare", a, b});
    EXPECT_EQ(r.status, c.status) << r;
    std::vector<std::string> want;
    for (const std::string& line : c.lines) want.push_back(Named(line, a, b));
    // Compares all lines in order, so an extra line or another order of the saves fails too.
    EXPECT_EQ(Lines(r.out), want) << r;

    const clitest::Result json = run({"compare", a, b, "--json"});
    EXPECT_EQ(json.status, c.status) << json;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["same"], c.status == cli::kExitOk);
    // One less than the text has lines, as the summary is no save: five lines in the case with an
    // added save give four entries here.
    EXPECT_EQ(doc["saves"].size(), c.lines.size() - 1);
  }
}

// As above, but for two saves picked by entry. Empty lines mean that only the exit status is
// tested.
struct SavesCase {
  const char* what;
  std::function<void(CardBuilder&)> changeB;
  std::vector<std::string> args;  // after A B
  int status;
  std::vector<std::string> lines;
};

TEST(CliCompare, TwoSavesAreEqualOrNameTheirDifferingBytes) {
  const std::vector<SavesCase> cases = {
      {"equal",
       [](CardBuilder&) {},
       {"--entry", "2"},
       cli::kExitOk,
       {"entry 2 of {A} and entry 2 of {B}: equal"}},
      {"one byte of the second block",
       [](CardBuilder& b) { b.SetByte(3 * 8192 + 0x205, 0x00); },
       {"--entry", "2"},
       cli::kExitFailed,
       {"entry 2 of {A} and entry 2 of {B} differ",
        "block 2, offset 0x0205 (frame 4, byte 5): 1 byte(s) differ: " +
            [] {
              // The changed byte lies at 0x205 = 517 = 4 * 128 + 5 in card block 3, hence frame 4,
              // byte 5, and block 3 is the second block of this save. The value on A's side is
              // worked out with the builder's own function from the same block, frame, byte and
              // seed.
              char hex[3];
              std::snprintf(hex, sizeof hex, "%02x", CardBuilder::DataByte(3, 4, 5, 2));
              return std::string(hex);
            }() +
            " / 00"}},
      {"a run longer than the bytes shown",
       [](CardBuilder& b) {
         // 0x300 is 768 = 6 * 128, so the run starts at byte 0 of frame 6. It is one run of ten
         // only as long as none of the ten bytes was 0xEE before.
         for (int i = 0; i < 10; ++i) b.SetByte(2 * 8192 + 0x300 + i, 0xEE);
       },
       {"--entry", "2"},
       cli::kExitFailed,
       {"entry 2 of {A} and entry 2 of {B} differ",
        [] {
          std::string line = "block 1, offset 0x0300 (frame 6, byte 0): 10 byte(s) differ:";
          // Eight of the ten bytes are shown for each side, and the dots stand for the other two.
          for (int i = 0; i < 8; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", CardBuilder::DataByte(2, 6, i, 2));
            line += hex;
          }
          return line + " ... / ee ee ee ee ee ee ee ee ...";
        }()}},
      {"another save of B by --entry-b, of another size and name",
       [](CardBuilder&) {},
       {"--entry", "2", "--entry-b", "5"},
       cli::kExitFailed,
       {}},
      {"a free entry of B",
       [](CardBuilder&) {},
       {"--entry", "2", "--entry-b", "9"},
       cli::kExitUsage,
       {}},
  };
  for (const SavesCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture run;
    const std::string a = run.File("a.mcr"), b = run.File("b.mcr");
    Base().WriteRaw(a);
    CardBuilder other = Base();
    c.changeB(other);
    other.WriteRaw(b);
    std::vector<std::string> args = {"compare", a, b};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r;
    if (c.lines.empty()) continue;
    std::vector<std::string> want;
    for (const std::string& line : c.lines) want.push_back(Named(line, a, b));
    EXPECT_EQ(Lines(r.out), want) << r;
  }
}

TEST(CliCompare, SavesOfOtherSizesAndNamesShowBoth) {
  Fixture run;
  const std::string a = run.File("a.mcr");
  Base().WriteRaw(a);
  // The same file is given for both sides, which is allowed for an image file, so that the two
  // saves differ by their entries alone.
  const clitest::Result r = run({"compare", a, a, "--entry", "2", "--entry-b", "5"});
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  const std::vector<std::string> lines = Lines(r.out);
  // Has to stop the test if lines are missing, since the ones below are reached by index.
  ASSERT_GE(lines.size(), 4u) << r;
  EXPECT_EQ(lines[1], "file name: BASLUS-00002BBB / BESLES-00003CCC");
  EXPECT_EQ(lines[2], "blocks: 2 / 1");
  // SECOND has two blocks and THIRD one, so the second block has nothing to be compared with and
  // is named with its side.
  EXPECT_EQ(lines[3], "block 2: only in " + a);

  const clitest::Result json = run({"compare", a, a, "--entry", "2", "--entry-b", "5", "--json"});
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["equal"], false);
  EXPECT_EQ(doc["blocks_a"], 2);
  EXPECT_EQ(doc["blocks_b"], 1);
  EXPECT_FALSE(doc["differences"].empty());
}

TEST(CliCompare, TheVirtualCardAgainstItsBackup) {
  Fixture run;
  const std::string image = run.File("card.mcr");
  Base().WriteRaw(image);
  const std::string device = "virtual:" + image;
  // The backup is taken before the card's file is changed below. It is the fixed side of both
  // comparisons.
  ASSERT_EQ(run({"backup", run.File("backup.mcr"), "--device", device}).status, cli::kExitOk);
  EXPECT_EQ(run({"compare", "card", run.File("backup.mcr"), "--device", device}).status,
            cli::kExitOk);
  // The card against itself is refused at once, before the card is opened (twice).
  const clitest::Result itself = run({"compare", "card", "card", "--device", device});
  EXPECT_EQ(itself.status, cli::kExitUsage);
  EXPECT_EQ(itself.err,
            "mekoru-cli: compare card card compares the memory card with itself: give an image "
            "file (a backup of it) for A or B\n");
  CardBuilder changed = Base();
  // Block 5 holds the save of entry 5, and byte 1000 = 7 * 128 + 104 lies in its frame 7, so the
  // change falls inside the save compared next.
  changed.SetByte(5 * 8192 + 1000, 0x42);
  // The virtual card works on this file, so writing it anew changes what the next run finds on the
  // card.
  changed.WriteRaw(image);
  const clitest::Result r =
      run({"compare", "card", run.File("backup.mcr"), "--entry", "5", "--device", device});
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_EQ(Lines(r.out).front(),
            "entry 5 of the memory card and entry 5 of " + run.File("backup.mcr") + " differ");
}

TEST(CliCompare, ExitStatusOfWhatCannotBeReadOrIsMistyped) {
  Fixture run;
  const std::string a = run.File("a.mcr");
  Base().WriteRaw(a);
  CardBuilder::WriteFile(run.File("short.mcr"), {1, 2, 3});
  // An unreadable file or card on either side has its own status, apart from mistyped arguments.
  // Among the latter are a single target, --entry-b without --entry, --entry given twice, and
  // entry 16, one past the last entry of a card.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"compare", a, run.File("missing.mcr")}, cli::kExitUnreadable},
      {{"compare", run.File("short.mcr"), a}, cli::kExitUnreadable},
      {{"compare", a, "card", "--device", "virtual:" + run.File("missing.mcr")},
       cli::kExitUnreadable},
      {{"compare", a}, cli::kExitUsage},
      {{"compare", a, a, "--entry-b", "2"}, cli::kExitUsage},
      {{"compare", a, a, "--entry", "1", "--entry", "2"}, cli::kExitUsage},
      {{"compare", a, a, "--entry", "16"}, cli::kExitUsage},
      {{"compare", a, a, "--entry", "4"}, cli::kExitUsage},  // a continuation
      {{"compare", a, a, "--yes"}, cli::kExitUsage},
      {{"compare", "card", "card", "--device", "virtual:" + a}, cli::kExitUsage},
  };
  for (const auto& c : cases) {
    const clitest::Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r;
  }
}

}  // namespace
