#include "cli/Console.h"

namespace cli {

void Console::Line(std::string_view text) {
  EndProgress();
  err_ << text << '\n';
  err_.flush();
}

void Console::Progress(std::string_view text) {
  if (!progress_) return;
  err_ << '\r' << text;
  // Blanks over what a longer earlier line left on the right.
  if (text.size() < progressWidth_)
    err_ << std::string(progressWidth_ - text.size(), ' ') << '\r' << text;
  progressWidth_ = text.size();
  progressOpen_ = true;
  err_.flush();
}

void Console::EndProgress() {
  if (!progressOpen_) return;
  err_ << '\n';
  err_.flush();
  progressOpen_ = false;
  progressWidth_ = 0;
}

}  // namespace cli
