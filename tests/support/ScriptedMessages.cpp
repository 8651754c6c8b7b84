#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace testsupport {

ScriptedMessages::ScriptedMessages() : previous_(platform::InstallMessages(this)) {}

ScriptedMessages::~ScriptedMessages() {
  platform::InstallMessages(previous_);
  EXPECT_TRUE(queue_.empty()) << queue_.size() << " expected box(es) never shown, first: \""
                              << (queue_.empty() ? "" : queue_.front().text) << "\"";
}

void ScriptedMessages::Expect(platform::BoxKind kind, const std::string& text, bool answer) {
  queue_.push_back({kind, text, false, answer});
}

void ScriptedMessages::ExpectAny(platform::BoxKind kind, bool answer) {
  queue_.push_back({kind, std::string(), true, answer});
}

bool ScriptedMessages::Show(platform::BoxKind kind, const std::string& text) {
  shown_.push_back({kind, text});
  if (queue_.empty()) {
    if (allowAll_) return allowAnswer_;
    ADD_FAILURE() << "unexpected " << platform::BoxKindName(kind) << " box: \"" << text << "\"";
    return false;
  }
  Expected e = queue_.front();
  queue_.pop_front();
  EXPECT_EQ(platform::BoxKindName(e.kind), std::string(platform::BoxKindName(kind)))
      << "box \"" << text << "\"";
  if (!e.anyText) {
    EXPECT_EQ(e.text, text);
  }
  return e.answer;
}

void ScriptedMessages::ExpectDone() {
  EXPECT_TRUE(queue_.empty()) << queue_.size() << " expected box(es) never shown";
  queue_.clear();
}

}  // namespace testsupport
