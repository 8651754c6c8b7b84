#pragma once
// Standard error as mekoru-cli uses it: whole lines (message box texts, reasons), and one
// progress line that is rewritten in place while a card transfer runs on a terminal. A whole
// line written while the progress line shows first ends the progress line, so nothing is
// written over.
#include <ostream>
#include <string>
#include <string_view>

namespace cli {

// The progress line of a transfer: "COMMAND: block B/N, frame F/64", then a bar of its frames,
// the share done, the frames a second and the time left once a second has gone by (before that
// the rate says little).
std::string ProgressText(std::string_view command, int block, int blocks, int frame,
                         int framesPerBlock, double seconds);

class Console {
 public:
  // progress: whether progress lines are shown at all (standard error is a terminal and
  // --quiet was not given).
  Console(std::ostream& err, bool progress) : err_(err), progress_(progress) {}

  void Line(std::string_view text);
  // Replaces the progress line by text (nothing when progress lines are off).
  void Progress(std::string_view text);
  // Ends the progress line, if one shows.
  void EndProgress();

 private:
  std::ostream& err_;
  bool progress_;
  bool progressOpen_ = false;
  std::size_t progressWidth_ = 0;
};

}  // namespace cli
