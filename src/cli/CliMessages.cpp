#include "cli/CliMessages.h"

#include "cli/Console.h"

namespace cli {

bool CliMessages::Show(platform::BoxKind kind, const std::string& text) {
  switch (kind) {
    case platform::BoxKind::Retry: {
      if (count_ >= retries_) {
        console_.Line(text + " -> No");
        gaveUp_ = true;
        return false;
      }
      ++count_;
      if (mode_ == Mode::StepBack && position_ > 0) --position_;
      console_.Line(text + " -> Yes (retry " + std::to_string(count_) + " of " +
                    std::to_string(retries_) + ")");
      return true;
    }
    case platform::BoxKind::Confirm:
      console_.Line(text + (yes_ ? " -> Yes" : " -> No"));
      return yes_;
    case platform::BoxKind::Error:
    case platform::BoxKind::Information:
    case platform::BoxKind::Plain:
      break;
  }
  if (held_)
    held_->push_back(text);
  else
    console_.Line(text);
  return true;
}

std::vector<std::string> CliMessages::Release() {
  std::vector<std::string> texts = held_.value_or(std::vector<std::string>{});
  held_.reset();
  return texts;
}

void CliMessages::BeginOperation(Mode mode) {
  mode_ = mode;
  gaveUp_ = false;
  count_ = 0;
  position_ = 0;
  furthest_ = 0;
}

void CliMessages::FrameDone() {
  ++position_;
  if (position_ > furthest_) {
    furthest_ = position_;
    count_ = 0;
  }
}

void CliMessages::BlockDone() {
  count_ = 0;
  position_ = 0;
  furthest_ = 0;
}

}  // namespace cli
