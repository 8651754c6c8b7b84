#include "cli/Console.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace cli {

void Console::Line(std::string_view text) {
  EndProgress();
  err_ << text << '\n';
  err_.flush();
}

std::string ProgressText(std::string_view command, int block, int blocks, int frame,
                         int framesPerBlock, double seconds) {
  std::string text = std::string(command) + ": block " + std::to_string(block) + "/" +
                     std::to_string(blocks) + ", frame " + std::to_string(frame) + "/" +
                     std::to_string(framesPerBlock);
  const int total = blocks * framesPerBlock;
  if (total <= 0) return text;
  const int done = std::clamp((block - 1) * framesPerBlock + frame, 0, total);
  constexpr int kBarWidth = 20;
  const int filled = done * kBarWidth / total;
  text += " [" + std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " +
          std::to_string(done * 100 / total) + "%";
  if (seconds >= 1.0 && done > 0) {
    const double rate = done / seconds;
    const auto left = std::lround((total - done) / rate);
    text += ", " + std::to_string(std::lround(rate)) + " frames/s, " + std::to_string(left / 60) +
            ":" + (left % 60 < 10 ? "0" : "") + std::to_string(left % 60) + " left";
  }
  return text;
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
