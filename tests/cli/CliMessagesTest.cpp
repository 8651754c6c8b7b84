// The message service of mekoru-cli: box texts on standard error, and how many times the retry
// prompt is answered Yes for one frame as a transfer goes on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/CliMessages.h"
#include "cli/Console.h"

namespace {

using platform::BoxKind;
using Mode = cli::CliMessages::Mode;

// One step of a transfer as the message service sees it.
enum Step : char {
  // The letters are what RetryCase::steps is spelled with, so "pfp" reads as prompt, frame done,
  // prompt.
  kPrompt = 'p',  // a retry prompt (its answer is recorded)
  kFrame = 'f',   // OnFlameLooped
  kBlock = 'b',   // OnBlockLooped
  kBegin = 's',   // a new save / operation
};

// One row of the table: a script of events and the answers it must produce.
struct RetryCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
  // only characters that googletest accepts there.
  const char* name;
  Mode mode;
  // The number of Yes answers one frame may get: 3 gives YYYN for four prompts, 0 gives N at the
  // first.
  int retries;
  std::string steps;    // the Step letters in order
  // Needs exactly one letter for each 'p' in steps, since the whole strings are compared.
  std::string answers;  // 'Y' / 'N' for each prompt, in order
};

class RetryAnswers : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryAnswers, FollowTheFrame) {
  const RetryCase& c = GetParam();
  std::ostringstream err;
  cli::Console console(err, false);
  // The last argument is false here, yet the rows still expect Yes: retry prompts follow the
  // count, not this flag.
  cli::CliMessages messages(console, c.retries, false);
  messages.BeginOperation(c.mode);
  std::string answers;
  for (const char step : c.steps) {
    switch (step) {
      case kPrompt:
        answers += messages.Show(BoxKind::Retry, "ID1FFERROR(m). Retry This Flame ?") ? 'Y' : 'N';
        break;
      case kFrame:
        messages.FrameDone();
        break;
      case kBlock:
        messages.BlockDone();
        break;
      case kBegin:
        messages.BeginOperation(c.mode);
        break;
      default:
        // FAIL returns from the test body, so a mistyped letter stops the case before the answers
        // are compared.
        FAIL() << "unknown step " << step;
    }
  }
  EXPECT_EQ(answers, c.answers);
  // GaveUp must reflect the last prompt: true after "YYN", false after "YY".
  EXPECT_EQ(messages.GaveUp(), c.answers.ends_with('N'));
}

// Forward rows renew the count at the next finished frame. In StepBack rows the first 'f' after a
// Yes is the repeated frame, so in StepBackThenPastTheFrame only the later ones get past the
// failure and earn a second Yes with a limit of 1. With no frame finished yet there is nothing to
// step back to, so in "pfpf" the first 'f' already renews it.
INSTANTIATE_TEST_SUITE_P(
    Cli, RetryAnswers,
    ::testing::Values(RetryCase{"NoRetriesAllowed", Mode::Forward, 0, "p", "N"},
                      RetryCase{"SameFrameGetsN", Mode::Forward, 3, "pppp", "YYYN"},
                      RetryCase{"NextFrameStartsAgain", Mode::Forward, 1, "pfpfpf", "YYY"},
                      RetryCase{"FramesWithoutEventsShareTheCount", Mode::Forward, 2, "ppp", "YYN"},
                      RetryCase{"NewSaveStartsAgain", Mode::Forward, 1, "psp", "YY"},
                      RetryCase{"NewBlockStartsAgain", Mode::StepBack, 1,
                                "fffpfb"
                                "p",
                                "YY"},
                      // A whole-card copy steps back one frame after a Yes and copies that frame
                      // again first: that copy does not count as getting further.
                      RetryCase{"StepBackCopyIsNotProgress", Mode::StepBack, 2,
                                "fffff"
                                "pf"
                                "pf"
                                "p",
                                "YYN"},
                      RetryCase{"StepBackThenPastTheFrame", Mode::StepBack, 1,
                                "fffff"
                                "pf"
                                "ff"
                                "pf"
                                "ff",
                                "YY"},
                      RetryCase{"StepBackAtTheStartOfABlock", Mode::StepBack, 2, "ppp", "YYN"},
                      RetryCase{"StepBackAtTheStartThenOn", Mode::StepBack, 1,
                                "pf"
                                "pf",
                                "YY"}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// Both services write to one stream, so the expected list also fixes the order. Boxes that ask
// nothing get no answer suffix.
TEST(CliMessages, EveryBoxIsOneLineOnStandardError) {
  std::ostringstream err;
  cli::Console console(err, false);
  cli::CliMessages yes(console, 1, true);
  yes.Show(BoxKind::Error, "Assign Failed!!");
  yes.Show(BoxKind::Information, "Not Ini File for this Version");
  yes.Show(BoxKind::Plain, "Title Not Matched");
  EXPECT_TRUE(yes.Show(BoxKind::Confirm, "Delete Data(s) in card"));
  // Answering Yes to everything still leaves retries limited: with a count of 1 the second
  // identical prompt is refused.
  EXPECT_TRUE(yes.Show(BoxKind::Retry, "False. Retry This Flame ?"));
  EXPECT_FALSE(yes.Show(BoxKind::Retry, "False. Retry This Flame ?"));
  cli::CliMessages no(console, 1, false);
  EXPECT_FALSE(no.Show(BoxKind::Confirm, "End of Operation,O.K ?"));
  EXPECT_EQ(clitest::Lines(err.str()),
            (std::vector<std::string>{
                "Assign Failed!!", "Not Ini File for this Version", "Title Not Matched",
                "Delete Data(s) in card -> Yes", "False. Retry This Flame ? -> Yes (retry 1 of 1)",
                "False. Retry This Flame ? -> No", "End of Operation,O.K ? -> No"}));
}

TEST(CliMessages, ProgressLineIsEndedBeforeALineAndOverwrittenInPlace) {
  std::ostringstream err;
  cli::Console console(err, true);
  console.Progress("copy: block 1/2, frame 10/64");
  // One character shorter than the text before, so a blank must cover the leftover digit, and the
  // text is then written again to leave the cursor at its end.
  console.Progress("copy: block 1/2, frame 9/64");
  console.Line("False. Retry This Flame ? -> Yes (retry 1 of 3)");
  console.Progress("copy: block 2/2, frame 64/64");
  console.EndProgress();
  // The second call finds no open progress line and must not add another newline.
  console.EndProgress();
  EXPECT_EQ(err.str(),
            "\rcopy: block 1/2, frame 10/64"
            "\rcopy: block 1/2, frame 9/64 \rcopy: block 1/2, frame 9/64\n"
            "False. Retry This Flame ? -> Yes (retry 1 of 3)\n"
            "\rcopy: block 2/2, frame 64/64\n");

  // With progress turned off, EndProgress must stay silent too, or a stray newline would reach the
  // output.
  std::ostringstream quiet;
  cli::Console off(quiet, false);
  off.Progress("copy: block 1/1, frame 1/64");
  off.EndProgress();
  EXPECT_EQ(quiet.str(), "");
}

}  // namespace
