#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

const char* KindName(ScriptedDialogs::Kind kind) {
  return kind == ScriptedDialogs::Kind::Open ? "open" : "save";
}

}  // namespace

ScriptedDialogs::ScriptedDialogs() : previous_(platform::InstallFileDialogs(this)) {}

ScriptedDialogs::~ScriptedDialogs() {
  platform::InstallFileDialogs(previous_);
  EXPECT_TRUE(queue_.empty()) << queue_.size() << " expected dialog(s) never asked for";
}

void ScriptedDialogs::ExpectOpen(std::optional<std::string> path) {
  queue_.push_back({Kind::Open, std::move(path), 0});
}

void ScriptedDialogs::ExpectSave(std::optional<std::string> path, int filterIndex) {
  queue_.push_back({Kind::Save, std::move(path), filterIndex});
}

std::optional<ScriptedDialogs::Answer> ScriptedDialogs::Next(Kind kind) {
  if (queue_.empty()) {
    ADD_FAILURE() << "unexpected " << KindName(kind) << " dialog \"" << asked_.back().title
                  << "\" with filter \"" << asked_.back().filter << "\"";
    return std::nullopt;
  }
  Answer answer = queue_.front();
  queue_.pop_front();
  EXPECT_STREQ(KindName(answer.kind), KindName(kind)) << "dialog kind";
  if (answer.kind != kind) return std::nullopt;
  return answer;
}

std::optional<std::string> ScriptedDialogs::OpenFile(const std::string& title,
                                                     const std::string& filter,
                                                     const std::string& start) {
  asked_.push_back({Kind::Open, title, filter, start, ""});
  const auto answer = Next(Kind::Open);
  return answer ? answer->path : std::nullopt;
}

std::optional<std::string> ScriptedDialogs::SaveFile(const std::string& title,
                                                     const std::string& filter,
                                                     const std::string& defaultName,
                                                     const std::string& dir,
                                                     int* chosenFilterIndex) {
  asked_.push_back({Kind::Save, title, filter, dir, defaultName});
  const auto answer = Next(Kind::Save);
  if (!answer || !answer->path) return std::nullopt;
  if (chosenFilterIndex) *chosenFilterIndex = answer->filterIndex;
  return answer->path;
}

void ScriptedDialogs::ExpectDone() {
  EXPECT_TRUE(queue_.empty()) << queue_.size() << " expected dialog(s) never asked for";
  queue_.clear();
}

}  // namespace testsupport
