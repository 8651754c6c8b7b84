// The save-file search without its page: title matching, the file lists of one directory and of
// a directory tree, and the search over generated card images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/SaveSearch.h"
#include "platform/Errors.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/SearchCards.h"
#include "support/TempDir.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::MixedCard;
using testsupport::TempDir;
namespace fs = std::filesystem;

// --- MatchWildcard -----------------------------------------------------------------------------

struct WildcardCase {
  const char* name;
  std::string text;
  std::string pattern;
  bool match;
};

class MatchWildcardTable : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(MatchWildcardTable, Matches) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(core::MatchWildcard(c.text, c.pattern), c.match)
      << "text \"" << c.text << "\" pattern \"" << c.pattern << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    SaveSearch, MatchWildcardTable,
    ::testing::Values(
        WildcardCase{"EmptyPatternEmptyText", "", "", true},
        WildcardCase{"EmptyPatternNeedsEmptyText", "A", "", false},
        WildcardCase{"StarMatchesEmpty", "", "*", true},
        WildcardCase{"StarMatchesAnything", "ANY TITLE", "*", true},
        WildcardCase{"LiteralWhole", "ABC", "ABC", true},
        WildcardCase{"LiteralIsNotSubstring", "XABCX", "ABC", false},
        WildcardCase{"SearchPatternFindsInside", "XABCX", "*ABC*", true},
        WildcardCase{"QuestionNeedsOneMoreByte", "XYAB", "*AB?*", false},
        WildcardCase{"QuestionTakesOneByte", "XYABZ", "*AB?*", true},
        WildcardCase{"QuestionIsExactlyOneByte", "AB", "A?B", false},
        WildcardCase{"CaseSensitive", "AB", "*ab*", false},
        WildcardCase{"CaseSensitiveOtherWay", "ab", "*AB*", false},
        WildcardCase{"StarBetweenLetters", "xAyyyBz", "*A*B*", true},
        WildcardCase{"StarBetweenLettersKeepsOrder", "xByyyAz", "*A*B*", false},
        WildcardCase{"StarBetweenAdjacentLetters", "AB", "*A*B*", true},
        // Shift-JIS: あい is 82 A0 82 A2, a two-byte character is two bytes for "?".
        WildcardCase{"ShiftJisCharacterFound", "\x82\xA0\x82\xA2", "*\x82\xA2*", true},
        WildcardCase{"ShiftJisTwoQuestionsPerCharacter", "\x82\xA0\x82\xA2", "??\x82\xA2", true},
        WildcardCase{"ShiftJisOneQuestionIsHalf", "\x82\xA0\x82\xA2", "?\x82\xA2", false},
        WildcardCase{"ShiftJisTrailByteAlone", "\x82\xA0\x82\xA2", "*\xA0*", true},
        // Both strings end at their first NUL byte.
        WildcardCase{"TextEndsAtNul", std::string("AB\0CD", 5), "*CD*", false},
        WildcardCase{"PatternEndsAtNul", "AB", std::string("AB\0CD", 5), true},
        WildcardCase{"AllNulTitleIsEmptyText", std::string(92, '\0'), "**", true},
        WildcardCase{"ManyStarsNoMatch", std::string(92, 'a'), "*a*a*a*a*a*a*a*a*a*a*a*a*b*",
                     false}),
    [](const ::testing::TestParamInfo<WildcardCase>& info) {
      return std::string(info.param.name);
    });

// The matching rule as it reads, recursively, for comparison on many small cases.
bool RecursiveMatch(const char* t, const char* p) {
  if (*p == '\0') return *t == '\0';
  if (*p == '*') {
    if (RecursiveMatch(t, p + 1)) return true;
    if (*t == '\0') return false;
    return RecursiveMatch(t + 1, p);
  }
  if (*p == '?') return *t != '\0' && RecursiveMatch(t + 1, p + 1);
  return *p == *t && RecursiveMatch(t + 1, p + 1);
}

TEST(SaveSearch, MatchWildcardAgreesWithTheRecursiveRule) {
  std::mt19937 random(20240501);
  const std::string textAlphabet = "ab";
  const std::string patternAlphabet = "ab*?";
  for (int n = 0; n < 20000; ++n) {
    std::string text, pattern;
    for (int i = static_cast<int>(random() % 8); i > 0; --i)
      text += textAlphabet[random() % textAlphabet.size()];
    for (int i = static_cast<int>(random() % 7); i > 0; --i)
      pattern += patternAlphabet[random() % patternAlphabet.size()];
    ASSERT_EQ(core::MatchWildcard(text, pattern), RecursiveMatch(text.c_str(), pattern.c_str()))
        << "text \"" << text << "\" pattern \"" << pattern << "\"";
  }
}

TEST(SaveSearch, SearchStringIsWrappedInStars) {
  EXPECT_EQ(core::SearchPattern("AB?"), "*AB?*");
  EXPECT_EQ(core::SearchPattern(""), "**");
  EXPECT_TRUE(core::MatchWildcard("ANY", core::SearchPattern("")));
}

// --- Searching images --------------------------------------------------------------------------

struct Hit {
  std::string title;
  std::string file;
  int entry;
  friend bool operator==(const Hit&, const Hit&) = default;
};

std::ostream& operator<<(std::ostream& os, const Hit& h) {
  return os << "{\"" << h.title << "\", " << h.file << ", " << h.entry << "}";
}

std::vector<Hit> Search(const std::vector<std::string>& entries, const std::string& dir,
                        const std::string& searchString, int* events = nullptr) {
  std::vector<Hit> hits;
  core::SearchHooks hooks;
  hooks.onHit = [&hits](const core::SearchHit& h) {
    hits.push_back({std::string(h.title), std::string(h.file), h.entry});
  };
  if (events) hooks.processEvents = [events] { ++*events; };
  const std::size_t n = core::SearchFiles(entries, dir, searchString, hooks);
  EXPECT_EQ(n, hits.size());
  return hits;
}

TEST(SaveSearch, StarListsFirstBlocksAndContinuationsAfterTheirFirstBlock) {
  testsupport::ScriptedMessages boxes;
  TempDir dir;
  MixedCard().WriteRaw(dir.File("one.ps"));
  CardBuilder second;
  second.AddSave({.entries = {1}, .title = "OTHER FILE"});
  second.WritePsv(dir.File("two.ps"));

  const std::vector<Hit> expected = {
      {"ALPHA \x82\xA0\x82\xA2", "one.ps", 2},
      {"(Link With 2)", "one.ps", 3},
      {"BETA ab", "one.ps", 7},
      {"GAMMA AB", "one.ps", 9},
      {"OTHER FILE", "two.ps", 1},
  };
  int events = 0;
  EXPECT_EQ(Search({"one.ps", "two.ps"}, dir.Path(), "*", &events), expected);
  EXPECT_EQ(events, 30);  // after each of the 15 entries of both files
  EXPECT_EQ(Search({"one.ps", "two.ps"}, dir.Path(), ""), expected);
}

TEST(SaveSearch, SearchStringRules) {
  testsupport::ScriptedMessages boxes;
  TempDir dir;
  MixedCard().WriteRaw(dir.File("one.ps"));
  const auto titles = [&](const std::string& s) {
    std::vector<std::string> out;
    for (const Hit& h : Search({dir.File("one.ps")}, "/unused", s)) out.push_back(h.title);
    return out;
  };
  EXPECT_EQ(titles("ab"), (std::vector<std::string>{"BETA ab"}));
  EXPECT_EQ(titles("AB"), (std::vector<std::string>{"GAMMA AB"}));
  // "BETA ab" ends right after "ab" (NULs follow); in "  GAMMA AB\t" the tab takes the "?".
  EXPECT_EQ(titles("ab?"), (std::vector<std::string>{}));
  EXPECT_EQ(titles("AB?"), (std::vector<std::string>{"GAMMA AB"}));
  EXPECT_EQ(titles("\x82\xA2"), (std::vector<std::string>{"ALPHA \x82\xA0\x82\xA2"}));
  EXPECT_EQ(titles("A*b"), (std::vector<std::string>{"BETA ab"}));
  EXPECT_EQ(titles("Link"), (std::vector<std::string>{"(Link With 2)"}));
}

TEST(SaveSearch, FilesThatAreNotCardImagesAreReportedAndPassedOver) {
  testsupport::ScriptedMessages boxes;
  TempDir dir;
  CardBuilder::WriteFile(dir.File("junk.ps"), std::vector<std::uint8_t>(131072, 0x20));
  CardBuilder::WriteFile(dir.File("single.ps"), {'P', 'S', 'X', 0, 0, 0});
  CardBuilder good;
  good.AddSave({.entries = {5}, .title = "FOUND"});
  good.WriteRaw(dir.File("good.ps"));

  boxes.Expect(BoxKind::Error, "Not PS_Data File !!");
  boxes.Expect(BoxKind::Error, "No such file or directory: " + dir.File("gone.ps"));
  boxes.Expect(BoxKind::Plain, "Not Support Single-PSX Format. Sorry!!");
  int events = 0;
  EXPECT_EQ(Search({"junk.ps", "gone.ps", "single.ps", "good.ps"}, dir.Path(), "*", &events),
            (std::vector<Hit>{{"FOUND", "good.ps", 5}}));
  EXPECT_EQ(events, 3 + 15);
  boxes.ExpectDone();
}

TEST(SaveSearch, EntriesOfASubdirectorySearchAreUsedAsTheyStand) {
  testsupport::ScriptedMessages boxes;
  TempDir dir;
  fs::create_directory(dir.File("sub"));
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "DEEP"});
  b.WriteRaw(dir.File("sub/deep.ps"));
  std::vector<std::string> files;
  platform::CollectMatchingFiles(dir.Path(), "*.ps", files);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Search(files, "/somewhere/else", "*"),
            (std::vector<Hit>{{"DEEP", dir.Path() + "/sub/deep.ps", 1}}));
}

// A search over a source of entries searches its first files while the source is still
// handing out later ones: the first hit comes before the reading is more than the read-ahead's
// few files ahead, whatever the number of files. The files are read by more than one thread,
// yet their hits come in the source's order.
TEST(SaveSearch, SearchOverASourceStartsBeforeTheSourceEndsAndKeepsItsOrder) {
  testsupport::ScriptedMessages boxes;
  TempDir dir;
  constexpr int kFiles = 60;
  for (int i = 0; i < kFiles; ++i) {
    CardBuilder b;
    b.AddSave({.entries = {1 + i % 15}, .title = "FILE " + std::to_string(i)});
    b.WriteRaw(dir.File(std::to_string(i) + ".ps"));
  }
  class Counted final : public platform::EntrySource {
   public:
    bool Next(std::string& entry) override {
      if (given == kFiles) return false;
      entry = std::to_string(given++) + ".ps";
      return true;
    }
    std::atomic<int> given = 0;
  };
  std::vector<Hit> expected;
  expected.reserve(kFiles);
  for (int i = 0; i < kFiles; ++i)
    expected.push_back({"FILE " + std::to_string(i), std::to_string(i) + ".ps", 1 + i % 15});
  for (const unsigned threads : {0U, 1U, core::kReadAheadThreads}) {
    SCOPED_TRACE(threads);
    Counted source;
    int givenAtFirstHit = -1;
    std::vector<Hit> hits;
    core::SearchHooks hooks;
    hooks.onHit = [&](const core::SearchHit& h) {
      if (hits.empty()) givenAtFirstHit = source.given;
      hits.push_back({std::string(h.title), std::string(h.file), h.entry});
    };
    EXPECT_EQ(core::SearchFiles(source, dir.Path(), "FILE", hooks, threads), std::size_t{kFiles});
    EXPECT_EQ(hits, expected);
    EXPECT_GE(givenAtFirstHit, 1);
    EXPECT_LE(givenAtFirstHit, threads == 0 ? 1 : 20);
  }
}

}  // namespace

// Files are read ahead of the search, but everything about each one happens in list order:
// an error while reading a file (one the loader does not report) ends the search there, after
// the hits and messages of the files before it and before anything of the files after it,
// however many files follow.
TEST(SaveSearch, ReadingErrorEndsTheSearchAtItsFile) {
  const std::string failing = "/proc/self/mem";  // opens, then fails to read at offset 0
  if (::access(failing.c_str(), R_OK | W_OK) != 0) GTEST_SKIP() << failing << " cannot be opened";
  TempDir dir;
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "BEFORE"});
  b.WriteRaw(dir.File("a.ps"));
  CardBuilder::WriteFile(dir.File("junk.ps"), std::vector<std::uint8_t>(16, 0x20));
  std::vector<std::string> entries = {"a.ps", "junk.ps", failing};
  for (int i = 0; i < 20; ++i) entries.push_back(i % 2 == 0 ? "a.ps" : "junk.ps");

  for (const unsigned threads : {0U, core::kReadAheadThreads}) {
    SCOPED_TRACE(threads);
    testsupport::ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Not PS_Data File !!");
    std::vector<Hit> hits;
    core::SearchHooks hooks;
    hooks.onHit = [&hits](const core::SearchHit& h) {
      hits.push_back({std::string(h.title), std::string(h.file), h.entry});
    };
    try {
      core::SearchFiles(entries, dir.Path(), "*", hooks, threads);
      ADD_FAILURE() << "the search went past the failing file";
    } catch (const platform::IoError& error) {
      EXPECT_EQ(std::string(error.what()), platform::IoError::FromErrno(EIO, failing).what());
    }
    EXPECT_EQ(hits, (std::vector<Hit>{{"BEFORE", "a.ps", 1}}));
    boxes.ExpectDone();
  }
}
