// Titles matched as people type them (mekoru-cli search --fold): case and width folded, by
// characters. Titles and patterns are Shift-JIS bytes, as the search takes them.
#include <gtest/gtest.h>

#include <string>

#include "core/FoldedMatch.h"
#include "core/SaveSearch.h"

namespace {

struct FoldCase {
  const char* name;
  std::string title;
  std::string pattern;
  bool folded;  // FoldedTitleMatcher's answer
  bool bytes;   // the byte rule's answer (the search page's), for comparison
};

class FoldedMatch : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldedMatch, MatchesAsTyped) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(core::FoldedTitleMatcher(c.pattern).Matches(c.title), c.folded);
  EXPECT_EQ(core::MatchWildcard(c.title, core::SearchPattern(c.pattern)), c.bytes);
}

// "ＳＴＡＧＥ　１２！" in full-width characters.
const std::string kFullStage =
    "\x82\x72\x82\x73\x82\x60\x82\x66\x82\x64\x81\x40\x82\x50\x82\x51\x81\x49";
// "ステージ" and "パ" in full-width katakana, "ｽﾃｰｼﾞ" and "ﾊﾟ" in half-width.
const std::string kStage = "\x83\x58\x83\x65\x81\x5b\x83\x57";
const std::string kHalfStage = "\xbd\xc3\xb0\xbc\xde";
const std::string kPa = "\x83\x70";
const std::string kHalfPa = "\xca\xdf";
// "レース"
const std::string kRace = "\x83\x8c\x81\x5b\x83\x58";

INSTANTIATE_TEST_SUITE_P(
    Cases, FoldedMatch,
    ::testing::Values(
        FoldCase{"CaseOfAscii", "PUZZLE STAGE", "stage", true, false},
        FoldCase{"CaseOfAsciiTitle", "puzzle stage", "STAGE", true, false},
        FoldCase{"AsciiTitleFullWidthLowerCasePattern", "stage 12", "\x82\x93\x82\x94\x82\x81",
                 true, false},
        FoldCase{"QuestionMarkIsOneAsciiCharacter", "STAGE 12", "stage ?2", true, false},
        FoldCase{"AsciiTitleCutAtNul", std::string("STAGE\0 12", 9), "12", false, false},
        FoldCase{"FullWidthLettersAsAscii", kFullStage, "STAGE", true, false},
        FoldCase{"FullWidthLowerCaseAsAscii", kFullStage, "\x82\x93\x82\x94\x82\x81", true, false},
        FoldCase{"FullWidthDigitsSpaceAndSymbols", kFullStage, "e 12!", true, false},
        FoldCase{"AsciiTitleFullWidthPattern", "STAGE 12", kFullStage.substr(0, 10), true, false},
        FoldCase{"HalfWidthKanaAsFullWidth", "X" + kHalfStage, kStage, true, false},
        FoldCase{"FullWidthKanaAsHalfWidth", kStage + " 2", kHalfStage, true, false},
        FoldCase{"SemiVoicedMarkJoinsItsKana", kHalfPa, kPa, true, false},
        FoldCase{"AMarkWithoutItsVoicedFormDoesNot", kStage, "\x83\x58\x83\x65\x81\x5b\x83\x56",
                 false, false},
        FoldCase{"HiraganaIsNotKatakana", kStage, "\x82\xb7\x82\xc4\x81\x5b\x82\xb6", false, false},
        FoldCase{"QuestionMarkIsOneTwoByteCharacter", kRace, "\x83\x8c?\x83\x58", true, false},
        FoldCase{"QuestionMarkIsOneHalfWidthKana", kHalfStage, "?\xc3", true, true},
        FoldCase{"QuestionMarkIsNotTwoCharacters", kRace, "\x83\x8c?\x81\x5b", false, false},
        FoldCase{"StarAnyRun", kFullStage, "S*12", true, false},
        FoldCase{"FullWidthStarIsAStarToo", "STAGE 12",
                 "S\x81\x96"
                 "12",
                 true, false},
        FoldCase{"EmptyPatternMatchesAnyTitle", kRace, "", true, true},
        FoldCase{"NoMatch", "PUZZLE", "racing", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FoldShiftJis, GivesOneCharacterForEachFoldedOne) {
  EXPECT_EQ(core::FoldShiftJis(kFullStage), U"STAGE 12!");
  EXPECT_EQ(core::FoldShiftJis(kHalfStage), U"\u30b9\u30c6\u30fc\u30b8");
  EXPECT_EQ(core::FoldShiftJis(std::string("ab\0cd", 5)), U"AB");  // cut at the NUL byte
}

}  // namespace
