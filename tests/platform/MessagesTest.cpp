// The message service in force when neither a window nor a test has installed one.
#include <gtest/gtest.h>

#include <string>

#include "platform/Messages.h"
#include "support/ScriptedMessages.h"

namespace {

using platform::BoxKind;

// Without a window, nothing can be asked: every question is answered No, so no operation goes
// on (or retries) on its own; the other boxes are acknowledged. Each box is one line on
// standard error.
TEST(DefaultMessages, AnswerNoToQuestionsAndOkToTheRest) {
  struct Case {
    BoxKind kind;
    bool answer;
    const char* line;
  } const cases[] = {
      {BoxKind::Retry, false, "retry: the text\n"},
      {BoxKind::Confirm, false, "confirm: the text\n"},
      {BoxKind::Error, true, "error: the text\n"},
      {BoxKind::Information, true, "information: the text\n"},
      {BoxKind::Plain, true, "message: the text\n"},
  };
  // The default is what is left once an installed service is taken away again.
  { testsupport::ScriptedMessages scripted; }
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::BoxKindName(c.kind));
    testing::internal::CaptureStderr();
    const bool answer = platform::messages().Show(c.kind, "the text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace
