#pragma once
// A message service for tests: records the kind and exact text of every box and answers from a
// queue of expected boxes. A box that nobody expected fails the test. Install it for a scope:
//   ScriptedMessages boxes;            // installs itself, restores the previous service at exit
//   boxes.Expect(BoxKind::Retry, "False. Retry This Flame ?", false);
//   ... run the code ...
//   boxes.ExpectDone();                // every expected box was shown
#include <deque>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace testsupport {

class ScriptedMessages final : public platform::Messages {
 public:
  struct Box {
    platform::BoxKind kind;
    std::string text;
    friend bool operator==(const Box&, const Box&) = default;
  };

  ScriptedMessages();
  ~ScriptedMessages() override;

  // Expects the next box to be of this kind and text, and answers it (Yes = true).
  void Expect(platform::BoxKind kind, const std::string& text, bool answer = true);
  // Expects a box of this kind with any text.
  void ExpectAny(platform::BoxKind kind, bool answer = true);
  // Lets any box through without failing, answering `answer` (for tests that only look at Shown).
  void AllowAll(bool answer) {
    allowAll_ = true;
    allowAnswer_ = answer;
  }

  bool Show(platform::BoxKind kind, const std::string& text) override;

  const std::vector<Box>& Shown() const { return shown_; }
  void ClearShown() { shown_.clear(); }
  // Fails the test when expected boxes were not shown.
  void ExpectDone();

 private:
  struct Expected {
    platform::BoxKind kind;
    std::string text;
    bool anyText;
    bool answer;
  };
  std::deque<Expected> queue_;
  std::vector<Box> shown_;
  bool allowAll_ = false;
  bool allowAnswer_ = false;
  platform::Messages* previous_ = nullptr;
};

}  // namespace testsupport
